#include <zomra/model/Gcp.h>
#include <zomra/model/IndexFormula.h>
#include <zomra/model/Validity.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace zomra;

namespace {
const double nan_ = std::numeric_limits<double>::quiet_NaN();
const double inf_ = std::numeric_limits<double>::infinity();
const std::uint64_t allOnes = ~std::uint64_t(0);

Gcp makeGcp(std::uint64_t id, GCPType type, const Eigen::Vector3d& wgs84, const Eigen::Vector3d& pos = {1, 2, 3})
{
    return Gcp("p" + QString::number(id), pos, wgs84, type, 0.02, 0.02, id);
}

gcps_t makeSet(std::initializer_list<Gcp> points)
{
    gcps_t s;
    for (const Gcp& g : points)
        s[g.id] = g;
    return s;
}
} // namespace

TEST(RecordValidity, PositionTests)
{
    using V = Eigen::Vector3d;
    using Fn = std::function<bool(const V&)>;
    const Fn gps = [](const V& v) { return gpsValid(v); };
    const Fn gpsAlt = [](const V& v) { return gpsValidAlt(v); };
    const Fn xyz = [](const V& v) { return xyzValid(v); };
    const Fn xy = [](const V& v) { return xyValid(v); };
    const Fn z = [](const V& v) { return zValid(v); };
    struct Case {
        const char* name;
        Fn fn;
        V v;
        bool expected;
    } cases[] = {
        {"gps typical", gps, {480, 46.5, 6.6}, true},
        {"gps unset 0/0", gps, {480, 0, 0}, false},
        {"gps on the equator", gps, {0, 0, 6.6}, true},
        {"gps on the prime meridian", gps, {0, 46.5, 0}, true},
        {"gps limits", gps, {0, 90, 180}, true},
        {"gps negative limits", gps, {0, -90, -180}, true},
        {"gps latitude beyond 90", gps, {0, 90.000001, 1}, false},
        {"gps longitude beyond 180", gps, {0, 1, -180.000001}, false},
        {"gps NaN latitude is not zero yet invalid", gps, {0, nan_, 0}, false},
        {"gps NaN longitude", gps, {0, 10, nan_}, false},
        {"gps NaN altitude", gps, {nan_, 46.5, 6.6}, false},
        {"gps infinite altitude", gps, {inf_, 46.5, 6.6}, false},
        {"gps altitude unknown", gpsAlt, {kNoAltitude, 46.5, 6.6}, false},
        {"gps altitude just known", gpsAlt, {-9999.5, 46.5, 6.6}, true},
        {"gps altitude zero", gpsAlt, {0, 46.5, 6.6}, true},
        {"gps altitude with bad position", gpsAlt, {100, 0, 0}, false},
        {"xyz unset", xyz, {0, 0, 0}, false},
        {"xyz only z", xyz, {0, 0, 1}, true},
        {"xyz unknown z", xyz, {5, 6, kNoAltitude}, true},
        {"xyz NaN", xyz, {nan_, 0, 0}, false},
        {"xyz infinite", xyz, {1, 2, -inf_}, false},
        {"xy both zero", xy, {0, 0, 5}, false},
        {"xy one zero", xy, {1, 0, 0}, true},
        {"xy NaN", xy, {nan_, 1, 0}, false},
        {"z zero is a height", z, {0, 0, 0}, true},
        {"z unknown", z, {1, 1, kNoAltitude}, false},
        {"z NaN", z, {1, 1, nan_}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.fn(c.v), c.expected) << c.name;
    EXPECT_TRUE(gpsValidLng(-180));
    EXPECT_FALSE(gpsValidLng(nan_));
    EXPECT_FALSE(gpsValidLatLng(0.0, 0.0));
}

TEST(RecordGcp, DimensionsByTypeAndExplicitPosition)
{
    struct Case {
        GCPType type;
        bool explicit3d, ignoreTiePointPosition;
        int expected;
    } cases[] = {
        {GCP_3D, false, false, 3},           {CHECK_POINT, false, true, 3},
        {GCP_2D, false, false, 2},           {GCP_UNCONSTRAINED, true, false, 0},
        {MANUAL_TIE_POINT, false, false, 0}, {MANUAL_TIE_POINT, true, false, 3},
        {MANUAL_TIE_POINT, true, true, 0},   {MTP_CHECK_POINT, true, false, 3},
        {static_cast<GCPType>(9), true, false, 0},
    };
    for (const Case& c : cases) {
        Gcp g;
        g.type = c.type;
        g.explicit3dPosition = c.explicit3d;
        EXPECT_EQ(g.dimensions(c.ignoreTiePointPosition), c.expected) << c.type << " " << c.explicit3d;
    }
}

TEST(RecordGcp, GeotagsOfPointsAndSets)
{
    const Eigen::Vector3d good(400, 46.5, 6.6), zero(0, 0, 0);
    Gcp tie = makeGcp(3, MANUAL_TIE_POINT, good);
    EXPECT_FALSE(tie.geotagged(true)); // tie points never carry a surveyed position
    EXPECT_TRUE(makeGcp(1, GCP_3D, good).geotagged(true));
    EXPECT_FALSE(makeGcp(1, GCP_3D, zero).geotagged(true));
    EXPECT_TRUE(makeGcp(1, GCP_3D, zero).geotagged(false)); // position (1, 2, 3) in the GCP system
    EXPECT_FALSE(makeGcp(1, GCP_3D, good, zero).geotagged(false));

    const gcps_t checkOnly = makeSet({makeGcp(0, CHECK_POINT, good)});
    EXPECT_TRUE(checkOnly.hasGeotags(true, false));
    EXPECT_FALSE(checkOnly.hasGeotags(true, true));

    const gcps_t mixed = makeSet({makeGcp(0, GCP_3D, good), makeGcp(4, GCP_2D, zero), tie});
    std::uint64_t id = 77;
    EXPECT_TRUE(mixed.hasInvalidGPS(id, false));
    EXPECT_EQ(id, 4u);
    EXPECT_FALSE(mixed.allGPSsAreInvalid());
    EXPECT_TRUE(mixed.hasAnyManualTiePoint());
    EXPECT_FALSE(mixed.hasOnlyManualTiePoints());

    const gcps_t ties = makeSet({makeGcp(3, MANUAL_TIE_POINT, zero)});
    id = 77;
    EXPECT_FALSE(ties.hasInvalidGPS(id, false));
    EXPECT_EQ(id, 77u);
    EXPECT_TRUE(ties.hasInvalidGPS(id, true));
    EXPECT_TRUE(ties.hasOnlyManualTiePoints());
    EXPECT_FALSE(ties.allGPSsAreInvalid()); // nothing surveyed, nothing invalid
    EXPECT_TRUE(makeSet({makeGcp(0, GCP_3D, zero), makeGcp(1, CHECK_POINT, zero)}).allGPSsAreInvalid());
    EXPECT_FALSE(gcps_t().hasOnlyManualTiePoints());
}

TEST(RecordGcp, NewIdIsUnused)
{
    struct Case {
        std::vector<std::uint64_t> ids;
        std::uint64_t expected;
    } cases[] = {
        {{}, 0}, {{0, 1, 5}, 6}, {{7}, 8}, {{0, 1, allOnes}, 2}, {{allOnes}, 0},
    };
    for (const Case& c : cases) {
        gcps_t s;
        for (std::uint64_t id : c.ids)
            s[id] = makeGcp(id, GCP_3D, {0, 0, 0});
        EXPECT_EQ(s.genNewId(), c.expected);
        EXPECT_FALSE(s.contains(s.genNewId()));
    }
    EXPECT_THROW(gcps_t().at(3), std::out_of_range);
}

TEST(RecordGcp, TrimScaleKeepsMarksPositive)
{
    struct Case {
        double in, out;
    } cases[] = {{1, 1},       {0.25, 0.25}, {64, 64},   {0.1, 0.25}, {0, 0.25},
                 {-3, 0.25},   {1e9, 64},    {inf_, 64}, {-inf_, 0.25}, {nan_, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(GcpOnImage::trimScale(c.in), c.out) << c.in;
}

TEST(RecordIndexFormula, StatusKindsAndMessages)
{
    struct Case {
        EvaluationStatus::Status code;
        bool ok, error, warning;
    } cases[] = {
        {EvaluationStatus::NotChecked, false, false, true},
        {EvaluationStatus::Ok, true, false, false},
        {EvaluationStatus::EmptyFormula, false, true, false},
        {EvaluationStatus::UndefinedVariable, false, true, false},
        {EvaluationStatus::NoVariables, false, true, false},
        {static_cast<EvaluationStatus::Status>(42), false, true, false},
    };
    for (const Case& c : cases) {
        const EvaluationStatus s(c.code);
        EXPECT_EQ(s.isOk(), c.ok) << c.code;
        EXPECT_EQ(s.hasError(), c.error) << c.code;
        EXPECT_EQ(s.hasWarning(), c.warning) << c.code;
        EXPECT_FALSE(s.message().isEmpty());
    }
    const EvaluationStatus s(EvaluationStatus::UndefinedVariable, "red", 4);
    EXPECT_EQ(s.message(), "Undefined variable 'red'");
    EXPECT_EQ(s.position(), 4);
    EXPECT_EQ(EvaluationStatus().position(), -1);
}

TEST(RecordIndexFormula, ConstructorsAndEquality)
{
    auto fn = [](const double* v, unsigned long) { return v[0]; };
    const IndexFormula builtIn("band", "b", +fn);
    EXPECT_EQ(builtIn.source(), IndexFormula::BuiltIn);
    EXPECT_EQ(builtIn.sourceString(), "built-in");
    EXPECT_TRUE(builtIn.enabled());
    const double x = 2.5;
    EXPECT_EQ(builtIn.function()(&x, 1), 2.5);

    IndexFormula text("(nir-red)/(nir+red)");
    EXPECT_EQ(text.source(), IndexFormula::ProjectDefined);
    EXPECT_EQ(text.function(), nullptr);
    EXPECT_EQ(IndexFormula("g", "x", IndexFormula::Generated).sourceString(), "generated");

    IndexFormula other = text;
    EXPECT_EQ(other, text);
    other.setStatus(EvaluationStatus(EvaluationStatus::Ok));
    EXPECT_NE(other, text);
}
