#include <zomra/model/UserObject.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <set>

using namespace zomra;

namespace {

template <class T>
using Mutations = std::vector<std::pair<const char*, std::function<void(T&)>>>;

// Each mutation changes one stored value: the result must differ from base,
// a copy assignment must carry it over (name included), and a clone must be
// equal yet independent.
template <class T>
void expectValueSemantics(const T& base, const Mutations<T>& mutations)
{
    EXPECT_TRUE(base == base);
    EXPECT_TRUE(T(base) == base);
    for (const auto& [what, mutate] : mutations) {
        SCOPED_TRACE(what);
        T changed = base;
        mutate(changed);
        EXPECT_TRUE(changed != base);

        T assigned = base;
        assigned = changed;
        EXPECT_TRUE(assigned == changed);

        const UserObjectCRef asBase = std::make_shared<T>(changed);
        const std::shared_ptr<UserObject> copy = asBase->clone();
        ASSERT_NE(copy.get(), asBase.get());
        auto* typed = dynamic_cast<T*>(copy.get());
        ASSERT_NE(typed, nullptr);
        EXPECT_TRUE(*typed == changed);
        EXPECT_EQ(copy->typeName(), T::classTypeName());
        *typed = base; // changing the clone leaves the original alone
        EXPECT_TRUE(*std::static_pointer_cast<const T>(asBase) == changed);
    }
}

const Eigen::Vector3d kP(1.5, -2.25, 3.0);

} // namespace

TEST(UserObjectKinds, EqualityCoversEveryValueAndCopiesAreDeep)
{
    expectValueSemantics<RegionOfInterest>(
        RegionOfInterest("area", {{0, 0}, {1, 0}, {1, 1}}),
        {{"name", [](auto& o) { o.setName("other"); }},
         {"ring point", [](auto& o) { o.roi()[2].x() = 2; }},
         {"ring size", [](auto& o) { o.roi().pop_back(); }},
         {"altMin", [](auto& o) { o.setAltMin(10); }},
         {"altMax", [](auto& o) { o.setAltMax(20); }}});

    Linestrip strip("line", LinestripVolume);
    strip.addPoint(kP, 7);
    strip.addPoint(Eigen::Vector3d::Zero(), 8);
    expectValueSemantics<Linestrip>(
        strip, {{"name", [](auto& o) { o.setName("x"); }},
                {"vertex", [](auto& o) { o.setPoint(1, kP); }},
                {"gcp id", [](auto& o) { o.setGcpId(0, 9); }},
                {"vertex count", [](auto& o) { o.removeLastPoint(); }},
                {"type",
                 [](auto& o) {
                     Linestrip t(o.name(), LinestripPolyline);
                     t.setPoints(o.points());
                     t.setGcpIds(o.gcpIds());
                     o = t;
                 }},
                {"used for DSM", [](auto& o) { o.setUsedForDSM(true); }},
                {"auto orientation", [](auto& o) { o.setAutoOrientation(false); }},
                {"base setting", [](auto& o) { o.setBaseSetting(Linestrip::BaseFittedPlane); }},
                {"base altitude", [](auto& o) { o.setBaseAltitude(12.5); }}});

    Scale scale("scale");
    scale.setGcpIds(3, 4);
    scale.setLength(10);
    expectValueSemantics<Scale>(scale, {{"name", [](auto& o) { o.setName("x"); }},
                                        {"first point", [](auto& o) { o.setPoint(0, kP); }},
                                        {"second point", [](auto& o) { o.setPoint(1, kP); }},
                                        {"first id", [](auto& o) { o.setGcpId(0, 5); }},
                                        {"second id", [](auto& o) { o.setGcpId(1, 5); }},
                                        {"length", [](auto& o) { o.setLength(10.5); }},
                                        {"accuracy", [](auto& o) { o.setAccuracy(0.5); }}});

    expectValueSemantics<Orientation>(Orientation("ori"),
                                      {{"name", [](auto& o) { o.setName("x"); }},
                                       {"point", [](auto& o) { o.setPoints(kP, -kP); }},
                                       {"ids", [](auto& o) { o.setGcpIds(1, 2); }},
                                       {"axis", [](auto& o) { o.setAxis(static_cast<axis_t>(-AXIS_Z)); }},
                                       {"accuracy", [](auto& o) { o.setAccuracy(2.0); }}});

    Mutations<ClippingBox> box = {{"name", [](auto& o) { o.setName("x"); }},
                                  {"fresh", [](auto& o) { o.setFresh(false); }}};
    for (std::size_t i = 0; i < 7; ++i)
        box.push_back({"parameter", [i](auto& o) {
                           auto p = o.parameters();
                           p[i] += 1.0;
                           o.setParameters(p);
                       }});
    expectValueSemantics<ClippingBox>(ClippingBox("box"), box);

    Mutations<Orthoplane> plane = {
        {"name", [](auto& o) { o.setName("x"); }},
        {"resolution", [](auto& o) { o.setExtraParameters(Orthoplane::ExtraParameters(2.0)); }},
        {"output dsm", [](auto& o) { o.setExtraParameters(Orthoplane::ExtraParameters(-1, true)); }},
        {"path", [](auto& o) { o.setExtraParameters(Orthoplane::ExtraParameters(-1, false, "p")); }},
        {"surface",
         [](auto& o) { o.setExtraParameters(Orthoplane::ExtraParameters(-1, false, {}, "s")); }},
        {"aa translation",
         [](auto& o) { o.setExtraParameters(Orthoplane::ExtraParameters(-1, false, {}, {}, true)); }}};
    for (std::size_t i = 0; i < 10; ++i)
        plane.push_back({"coordinate", [i](auto& o) {
                             auto c = o.getCoordinates();
                             c[i] -= 3.0;
                             o.setCoordinates(c);
                         }});
    expectValueSemantics<Orthoplane>(Orthoplane("plane"), plane);

    expectValueSemantics<PointGroup>(PointGroup("group"),
                                     {{"name", [](auto& o) { o.setName("x"); }},
                                      {"group id", [](auto& o) { o.setGroupId(12); }},
                                      {"classification", [](auto& o) { o.setClassificationId(6); }},
                                      {"locked", [](auto& o) { o.setLocked(true); }}});
}

TEST(UserObjectKinds, DefaultsReadBack)
{
    const RegionOfInterest roi;
    EXPECT_EQ(roi.altMin(), DBL_MAX); // unset limits: min above max
    EXPECT_EQ(roi.altMax(), -DBL_MAX);

    const Linestrip strip;
    EXPECT_EQ(strip.type(), LinestripPolyline);
    EXPECT_FALSE(strip.isUsedForDSM());
    EXPECT_TRUE(strip.isAutoOrientation());
    EXPECT_EQ(strip.baseSetting(), 0);
    EXPECT_TRUE(std::isnan(strip.baseAltitude()));

    EXPECT_EQ(ClippingBox().parameters(), ClippingBox::DEFAULT_COORDINATES);
    EXPECT_EQ(Orthoplane().getCoordinates(), Orthoplane::DEFAULT_COORDINATES);
    EXPECT_EQ(Orthoplane().getExtraParameters().resolution, -1.0);
    EXPECT_EQ(Orientation().accuracy(), Orientation::ACCURACY_MIN_DEG);
    EXPECT_EQ(Orientation().gcpIds()[0], NO_GCP_ID);
}

// Lengths and accuracies must survive as doubles, not as floats.
TEST(UserObjectKinds, ScaleAndOrientationKeepDoublesExactly)
{
    const double values[] = {12.3456789012, 0.1, 1e-9, 123456789.123456789};
    for (double v : values) {
        Scale s;
        s.setLength(v);
        s.setAccuracy(v / 3);
        Orientation o;
        o.setAccuracy(v * 7);
        EXPECT_EQ(s.length(), v);
        EXPECT_EQ(s.accuracy(), v / 3);
        EXPECT_EQ(o.accuracy(), v * 7);
        EXPECT_EQ(s.clone()->length(), v);
    }
    EXPECT_NE(static_cast<double>(static_cast<float>(12.3456789012)), 12.3456789012);
}

TEST(UserObjectKinds, OrientationFlipSwapsPointsWithTheirIds)
{
    Orientation o;
    o.setPoints(kP, -kP);
    o.setGcpIds(10, 20);
    o.flip();
    EXPECT_EQ(o.points()[0], -kP);
    EXPECT_EQ(o.points()[1], kP);
    EXPECT_EQ(o.gcpIds()[0], 20u);
    EXPECT_EQ(o.gcpIds()[1], 10u);
    EXPECT_THROW(o.setPoint(2, kP), std::out_of_range);
    EXPECT_THROW(o.setGcpId(2, 1), std::out_of_range);
}

TEST(UserObjectLinestrip, VerticesAndGcpIdsStayInStep)
{
    Linestrip s("l");
    s.addPoint(5);                 // linked, position later
    s.addPoint(kP);                // unlinked
    s.insertPoint(1, -kP, 7);      // takes index 1
    s.insertPoint(99, kP, 5);      // beyond the end: appended
    ASSERT_EQ(s.pointCount(), 4u);
    EXPECT_EQ(s.gcpIds(), (std::vector<std::uint64_t>{5, 7, NO_GCP_ID, 5}));
    EXPECT_EQ(s.point(1), -kP);
    EXPECT_EQ(s.point(0), Eigen::Vector3d::Zero());

    EXPECT_TRUE(s.hasGCP(5));
    EXPECT_FALSE(s.hasGCP(6));
    EXPECT_EQ(s.countGcpReferences(5), 2u);
    EXPECT_EQ(s.pointIndices(5), (std::vector<std::size_t>{0, 3}));
    EXPECT_TRUE(s.pointIndices(6).empty());

    s.removePoint(0);
    s.removePoint(17); // ignored
    EXPECT_EQ(s.gcpIds(), (std::vector<std::uint64_t>{7, NO_GCP_ID, 5}));
    EXPECT_EQ(s.point(0), -kP);

    s.setGcpIds({1, 2, 3, 4, 5}); // positions follow the count
    EXPECT_EQ(s.pointCount(), 5u);
    EXPECT_EQ(s.point(0), -kP);
    EXPECT_EQ(s.point(4), Eigen::Vector3d::Zero());

    s.setPoints({kP, kP}); // ids follow the count
    EXPECT_EQ(s.gcpIds(), (std::vector<std::uint64_t>{1, 2}));
    s.setPoints({kP, kP, kP});
    EXPECT_EQ(s.gcpId(2), NO_GCP_ID);

    EXPECT_THROW(s.setPoint(3, kP), std::out_of_range);
    EXPECT_THROW(s.gcpId(3), std::out_of_range);
    EXPECT_THROW(s.setGcpId(3, 1), std::out_of_range);
    EXPECT_THROW(s.point(3), std::out_of_range);

    while (s.pointCount() > 0)
        s.removeLastPoint();
    s.removeLastPoint(); // empty: ignored
    EXPECT_TRUE(s.gcpIds().empty());
}

TEST(UserObjectLinestrip, ClosedFollowsTheType)
{
    const std::pair<LinestripType, bool> cases[] = {{LinestripPolyline, false},
                                                    {LinestripPlanarSurface, true},
                                                    {LinestripVolume, true},
                                                    {static_cast<LinestripType>(7), false}};
    for (const auto& [type, closed] : cases) {
        const Linestrip s("l", type);
        EXPECT_EQ(s.type(), type);
        EXPECT_EQ(s.closed(), closed) << type;
        EXPECT_EQ(s.typeName(), "Linestrip");
    }
}

TEST(UserObjectPointGroup, PredefinedGroups)
{
    struct Case {
        std::uint16_t id;
        bool system, deleted;
    };
    const Case cases[] = {{0, true, false}, {1, true, true}, {2, false, false}, {0xFFFF, false, false}};
    for (const Case& c : cases) {
        PointGroup g("g");
        g.setGroupId(c.id);
        EXPECT_EQ(g.system(), c.system) << c.id;
        EXPECT_EQ(g.deleted(), c.deleted) << c.id;
        EXPECT_EQ(g.isUserDeletable(), !c.system) << c.id;
    }
}

TEST(UserObjectKinds, TypeNamesAreDistinct)
{
    const QString names[] = {RegionOfInterest::classTypeName(), Linestrip::classTypeName(),
                             Scale::classTypeName(),            Orientation::classTypeName(),
                             ClippingBox::classTypeName(),      Orthoplane::classTypeName(),
                             PointGroup::classTypeName(),       CameraPath::classTypeName()};
    const std::set<QString> unique(std::begin(names), std::end(names));
    EXPECT_EQ(unique.size(), std::size(names));
}
