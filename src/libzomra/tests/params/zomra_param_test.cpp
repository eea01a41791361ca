#include <velkad/test/LogCapture.h>
#include <gtest/gtest.h>

#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_ortho_params.h"
#include "libdense/zomra_dense_params.h"
#include "libzomra/params/zomra_index_params.h"
#include "libzomra/params/zomra_processing_options.h"
#include "libzomra/params/zomra_inputs.h"
#include <zomra/geo/CoordSystem.h>
#include <zomra/model/UserObject.h>

#include <zomra/log/Log.h>

#include <QMetaType>
#include <QStringList>
#include <QVariant>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace zomra;
using velkad::test::LogCapture;

namespace {

// Collects the warnings logged while it exists.
const QString kRoiWarning = QStringLiteral("Failed to convert the processing area to output coordinate system");

geo::OutCoordSystem utm32n()
{
    return geo::OutCoordSystem(geo::CoordSystem(32, true), Eigen::Vector3d::Zero());
}

geo::OutCoordSystem arbitrary(geo::LinearUnits unit)
{
    geo::CoordSystem local;
    local.setArbitraryCS(unit);
    return geo::OutCoordSystem(local, Eigen::Vector3d::Zero());
}

InputImage image(const char* path, const Eigen::Vector3d& gps)
{
    InputImage im;
    im.path = QString::fromUtf8(path);
    im.geo.gps = gps;
    return im;
}

std::vector<Eigen::Vector2d> ring(const RegionOfInterest& area)
{
    return area.roi();
}

TEST(Param, NewSetHoldsItsDefaults)
{
    const Param p;
    EXPECT_FALSE(p.isDefined());
    EXPECT_EQ(p.projectVersion(), QStringLiteral("3.0.17"));
    EXPECT_EQ(Param::version(), QStringLiteral("3.0.17"));
    EXPECT_TRUE(p.templateToLoad().isEmpty());
    EXPECT_FALSE(p.needsRoiConvertion());
    EXPECT_FALSE(p.hasRoi());
    EXPECT_EQ(p.outCSDef(), geo::SystemDef(QStringLiteral("WGS84"), geo::VerticalDef(geo::AltGeoidHeight, 0.0), -1, -1));
    EXPECT_TRUE(p.processingOptions() == ProcessingOptions());
    EXPECT_TRUE(p.runFirstStep());
    EXPECT_TRUE(p.runSecondStep());
    EXPECT_TRUE(p.runThirdStep());
    EXPECT_TRUE(p.emptyInputs());

    Inputs inputs;
    inputs.addImage(image("/data/a.jpg", Eigen::Vector3d(400, 47, 9)));
    const Param q(QStringLiteral("site"), QStringLiteral("/work"), inputs);
    EXPECT_TRUE(q.isDefined());
    EXPECT_EQ(q.inputs().images.size(), 1u);
}

TEST(Param, IdentityAndPaths)
{
    struct Case {
        const char* name;
        const char* workspace;
        bool defined;
        const char* path;
        const char* workspaceDir;
    };
    const Case cases[] = {
        {"site", "/work/projects", true, "/work/projects/site.zrd", "/work/projects/"},
        {"", "/work/projects", false, "/work/projects/.zrd", "/work/projects/"},
        {"site", "", false, "/site.zrd", "/"},
        {" site ", "rel/dir", true, "rel/dir/ site .zrd", "rel/dir/"},
    };
    for (const Case& c : cases) {
        Param p;
        p.setName(QString::fromUtf8(c.name));
        p.setWorkspace(QString::fromUtf8(c.workspace));
        EXPECT_EQ(p.isDefined(), c.defined) << c.path;
        EXPECT_EQ(p.path(), QString::fromUtf8(c.path));
        EXPECT_EQ(p.workspaceDir(), QString::fromUtf8(c.workspaceDir));
    }

    struct FileCase {
        const char* file;
        const char* name;
        const char* workspace;
    };
    const FileCase files[] = {
        {"/work/projects/site.zrd", "site", "/work/projects"},
        {"/work/a.b.zrd", "a.b", "/work"},
        {"/site.zrd", "site", "/"},
        {"site.zrd", "site", "."},
    };
    for (const FileCase& c : files) {
        Param p;
        p.setProjectFile(QString::fromUtf8(c.file));
        EXPECT_EQ(p.name(), QString::fromUtf8(c.name)) << c.file;
        EXPECT_EQ(p.workspaceDir(), QString::fromUtf8(c.workspace) + QLatin1Char('/')) << c.file;
    }
}

TEST(Param, ClearBringsBackANewRecord)
{
    Inputs inputs;
    inputs.addImage(image("/data/a.jpg", Eigen::Vector3d(400, 47, 9)));
    Param p(QStringLiteral("site"), QStringLiteral("/work"), inputs);
    p.setRunSecondStep(false);
    p.index().indexReflectance = true;
    p.outCSDef().setWkt(QStringLiteral("DISABLED_OUT_CS"));
    p.setOutputRoi({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1)});

    p.clear();
    EXPECT_FALSE(p.isDefined());
    EXPECT_TRUE(p.name().isEmpty());
    EXPECT_TRUE(p.emptyInputs());
    EXPECT_FALSE(p.hasRoi());
    EXPECT_TRUE(p.processingOptions() == ProcessingOptions());
    EXPECT_EQ(p.outCSDef(), Param().outCSDef());
    EXPECT_EQ(p.projectVersion(), Param::version());
}

TEST(Param, RunStepFlagsAreTheGroupsFlags)
{
    const std::vector<std::pair<std::function<void(Param&, bool)>, std::function<bool(const Param&)>>> steps = {
        {[](Param& p, bool on) { p.setRunFirstStep(on); }, [](const Param& p) { return p.initial().runStep; }},
        {[](Param& p, bool on) { p.setRunSecondStep(on); }, [](const Param& p) { return p.dense().runStep; }},
        {[](Param& p, bool on) { p.setRunThirdStep(on); }, [](const Param& p) { return p.ortho().runStep; }},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        Param p;
        steps[i].first(p, false);
        const bool flags[] = {p.runFirstStep(), p.runSecondStep(), p.runThirdStep()};
        for (std::size_t j = 0; j < 3; ++j)
            EXPECT_EQ(flags[j], i != j) << "step " << i + 1 << " flag " << j + 1;
        EXPECT_FALSE(steps[i].second(p));
        steps[i].first(p, true);
        EXPECT_TRUE(steps[i].second(p));
    }
}

TEST(Param, ProjectTypeFollowsTheCalibrationMethod)
{
    const struct {
        int method;
        const char* name;
        bool alternative;
    } cases[] = {
        {0, "Standard", false},          {1, "Alternative", true},       {2, "Geolocation Based", false},
        {3, "Relative pipeline", false}, {4, "Standard", false},         {-1, "Standard", false},
    };
    for (const auto& c : cases) {
        Param p;
        p.initial().calibrationMethod = static_cast<CalibrationType>(c.method);
        EXPECT_EQ(p.projectTypeName(), QString::fromUtf8(c.name)) << c.method;
        EXPECT_EQ(p.isAlternative(), c.alternative) << c.method;
    }
}

TEST(Param, UnitsComeFromTheOutputSystem)
{
    const struct {
        const char* what;
        geo::OutCoordSystem outCS;
        const char* xy;
        const char* z;
        double factor;
        bool meters;
    } cases[] = {
        {"UTM", utm32n(), "m", "m", 1.0, true},
        {"local metres", arbitrary(geo::UnitMeter), "m", "m", 1.0, true},
        {"local US feet", arbitrary(geo::UnitFootUS), "ft", "ft", 1200.0 / 3937.0, false},
    };
    for (const auto& c : cases) {
        Param p;
        p.inputs().outCS = c.outCS;
        EXPECT_EQ(p.unitXYName(), QString::fromUtf8(c.xy)) << c.what;
        EXPECT_EQ(p.unitZName(), QString::fromUtf8(c.z)) << c.what;
        EXPECT_NEAR(p.unitFactor(), c.factor, 1e-12) << c.what;
        EXPECT_EQ(p.isMeters(), c.meters) << c.what;
    }
}

TEST(Param, ImageQueries)
{
    const struct {
        const char* what;
        std::vector<InputImage> images;
        bool empty;
        bool noGeotagged;
    } cases[] = {
        {"no image", {}, true, true},
        {"image without geotag", {image("/d/a.jpg", Eigen::Vector3d::Zero())}, false, true},
        {"one geotagged image",
         {image("/d/a.jpg", Eigen::Vector3d::Zero()), image("/d/b.jpg", Eigen::Vector3d(420, 46.5, 7.2))},
         false,
         false},
    };
    for (const auto& c : cases) {
        Param p;
        for (const InputImage& im : c.images)
            ASSERT_TRUE(p.inputs().addImage(im));
        EXPECT_EQ(p.emptyInputs(), c.empty) << c.what;
        EXPECT_EQ(p.noGeotaggedImages(), c.noGeotagged) << c.what;
    }
}

TEST(Param, CopiesAreIndependent)
{
    Inputs inputs;
    inputs.addImage(image("/d/a.jpg", Eigen::Vector3d(420, 46.5, 7.2)));
    Param original(QStringLiteral("site"), QStringLiteral("/work"), inputs);
    original.setOutputRoi({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10)});
    original.index().regions.emplace_back(QStringLiteral("field"), OrthoRegion::Polygons{});
    const Param snapshot = original;

    const std::vector<std::pair<const char*, std::function<void(Param&)>>> changes = {
        {"name", [](Param& p) { p.setName(QStringLiteral("other")); }},
        {"workspace", [](Param& p) { p.setWorkspace(QStringLiteral("/elsewhere")); }},
        {"options", [](Param& p) { p.dense().pclImageGroups << QStringLiteral("nir"); }},
        {"index regions", [](Param& p) { p.index().regions.clear(); }},
        {"images", [](Param& p) { p.inputs().images[0].path = QStringLiteral("/d/moved.jpg"); }},
        {"output definition", [](Param& p) { p.outCSDef().wkt.clear(); }},
        {"processing area", [](Param& p) { p.setOutputRoi({QPointF(5, 5), QPointF(6, 5), QPointF(6, 6)}); }},
        {"version", [](Param& p) { p.updateProjectVersion(); }},
    };
    for (const auto& c : changes) {
        Param constructed(original);
        Param assigned(QStringLiteral("x"), QStringLiteral("/x"));
        assigned = original;
        for (Param* copy : {&constructed, &assigned}) {
            // Until replaced, the area is shared, not duplicated.
            EXPECT_EQ(copy->roi(), original.roi()) << c.first;
            EXPECT_EQ(copy->name(), original.name()) << c.first;
            c.second(*copy);
        }
        EXPECT_EQ(original.name(), snapshot.name()) << c.first;
        EXPECT_EQ(original.workspaceDir(), snapshot.workspaceDir()) << c.first;
        EXPECT_TRUE(original.processingOptions() == snapshot.processingOptions()) << c.first;
        EXPECT_EQ(original.inputs().images[0].path, QStringLiteral("/d/a.jpg")) << c.first;
        EXPECT_EQ(original.outCSDef(), snapshot.outCSDef()) << c.first;
        ASSERT_TRUE(original.hasRoi()) << c.first;
        EXPECT_EQ(original.roi(), snapshot.roi()) << c.first;
        EXPECT_EQ(ring(*original.roi()).front(), Eigen::Vector2d(0, 0)) << c.first;
    }

    Param self = original;
    self = *&self;
    EXPECT_EQ(self.name(), QStringLiteral("site"));
}

TEST(Param, OutputRoiTakesThePointsAsGiven)
{
    const std::vector<QVector<QPointF>> lists = {
        {QPointF(1.5, -2.25)},
        {QPointF(0, 0), QPointF(3, 4)},
        {QPointF(10, 10), QPointF(20, 10), QPointF(20, 20), QPointF(10, 10)},
    };
    for (const QVector<QPointF>& points : lists) {
        Param p;
        p.setOutputRoi(points);
        ASSERT_TRUE(p.hasRoi()) << points.size();
        const RegionOfInterest& area = *p.roi();
        EXPECT_EQ(area.name(), QStringLiteral("Processing Area"));
        ASSERT_EQ(area.roi().size(), static_cast<std::size_t>(points.size()));
        for (int i = 0; i < points.size(); ++i)
            EXPECT_EQ(area.roi()[static_cast<std::size_t>(i)], Eigen::Vector2d(points[i].x(), points[i].y()));
        EXPECT_GT(area.altMin(), area.altMax()); // no altitude limit
        EXPECT_EQ(area.altMin(), DBL_MAX);

        p.setOutputRoi({});
        EXPECT_FALSE(p.hasRoi());
    }
}

TEST(Param, RoiFromWgs84IsConvertedOrDropped)
{
    const QVector<QPointF> latLon = {QPointF(47.0, 9.0), QPointF(47.0, 9.01), QPointF(47.01, 9.01)};

    Param p;
    p.inputs().outCS = utm32n();
    {
        LogCapture warnings(log::warning);
        EXPECT_TRUE(p.setRoi(latLon));
        EXPECT_TRUE(warnings.messages().isEmpty());
    }
    ASSERT_TRUE(p.hasRoi());
    ASSERT_EQ(p.roi()->roi().size(), 3u);
    for (int i = 0; i < latLon.size(); ++i) {
        Eigen::Vector3d expected;
        ASSERT_TRUE(p.inputs().wgs842out(Eigen::Vector3d(0, latLon[i].x(), latLon[i].y()), expected));
        EXPECT_EQ(p.roi()->roi()[static_cast<std::size_t>(i)], expected.head<2>()) << i;
    }
    EXPECT_NEAR(p.roi()->roi()[0].x(), 500000.0, 1.0); // the zone's central meridian
    EXPECT_EQ(p.roi()->name(), QStringLiteral("Processing Area"));

    // One vertex that does not convert drops the area (the old one too)
    // instead of pulling a vertex to (0, 0).
    const struct {
        const char* what;
        QVector<QPointF> points;
        geo::OutCoordSystem outCS;
    } failing[] = {
        {"vertex not a number", {QPointF(47.0, 9.0), QPointF(std::nan(""), 9.0), QPointF(47.01, 9.01)}, utm32n()},
        {"latitude out of range", {QPointF(47.0, 9.0), QPointF(91.0, 9.0), QPointF(47.01, 9.01)}, utm32n()},
        {"local output system without site calibration", latLon, arbitrary(geo::UnitMeter)},
    };
    for (const auto& c : failing) {
        Param q;
        q.inputs().outCS = c.outCS;
        q.setOutputRoi({QPointF(1, 1), QPointF(2, 1), QPointF(2, 2)});
        LogCapture warnings(log::warning);
        EXPECT_FALSE(q.setRoi(c.points)) << c.what;
        EXPECT_FALSE(q.hasRoi()) << c.what;
        EXPECT_EQ(warnings.messages(), QStringList{kRoiWarning}) << c.what;
    }

    EXPECT_TRUE(p.setRoi({}));
    EXPECT_FALSE(p.hasRoi());
}

TEST(Param, TravelsAsAQtMetatype)
{
    const int id = QMetaType::type("zomra::Param");
    ASSERT_NE(id, QMetaType::UnknownType);
    EXPECT_EQ(id, qMetaTypeId<Param>());

    Param p(QStringLiteral("site"), QStringLiteral("/work"));
    p.setRunThirdStep(false);
    // What a queued connection does with an argument: a copy made through
    // the meta-type system, destroyed later.
    void* copy = QMetaType::create(id, &p);
    ASSERT_NE(copy, nullptr);
    p.setName(QStringLiteral("changed"));
    const Param& carried = *static_cast<const Param*>(copy);
    EXPECT_EQ(carried.name(), QStringLiteral("site"));
    EXPECT_FALSE(carried.runThirdStep());
    QMetaType::destroy(id, copy);

    const QVariant v = QVariant::fromValue(p);
    EXPECT_EQ(v.value<Param>().name(), QStringLiteral("changed"));
}

} // namespace
