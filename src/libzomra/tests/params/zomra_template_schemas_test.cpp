#include <velkad/test/TestSupport.h>

#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_index_params.h"
#include "libzomra/params/zomra_processing_options.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_template.h"
#include "libzomra/params/zomra_template_schemas.h"

#include <zomra/model/CameraPath.h>
#include <zomra/model/UserObject.h>
#include <zomra/xml/Xml.h>
#include <zomra/xml/XmlValidator.h>

#include <QFile>

#include <memory>

using namespace zomra;
using velkad::test::tempPath;

namespace {

const char* const kProjectSchema = "zomra.xsd";
const char* const kTemplateSchema = "template.xsd";

QString schemaPath(const char* name)
{
    initParamsResources();
    return getCurrentXsdPath() + QLatin1Char('/') + QLatin1String(name);
}

// Whether the file at path is valid against the schema; the validator's
// reasons are reported on a failure the caller did not expect.
bool valid(const char* schema, const QString& path, QString* why = nullptr)
{
    xml::XmlValidator validator;
    if (!validator.loadXsd(schemaPath(schema))) {
        ADD_FAILURE() << "schema " << schema << " does not load: " << validator.lastError().toStdString();
        return false;
    }
    const bool ok = validator.validateXml(path);
    if (why)
        *why = validator.lastError();
    return ok;
}

bool validText(const char* schema, const QString& text, QString* why = nullptr)
{
    const QString path = tempPath(QStringLiteral("doc.xml"));
    velkad::test::putText(path, text);
    return valid(schema, path, why);
}

// A project with at least one of every element the project file can hold.
Param richProject()
{
    Param p(QStringLiteral("site"), velkad::test::tempDir());
    Inputs& in = p.inputs();

    CameraData cam;
    cam.setName(QStringLiteral("MS_4.0_1280x960"));
    cam.params.width = 1280;
    cam.params.height = 960;
    cam.bands = bands_t({band_t(QStringLiteral("nir"), 840.0, 40.0, 0.5), band_t(QStringLiteral("red"), 660.0, 40.0, 0.5)},
                        QStringLiteral("nir_red"));
    const std::uint64_t camId = in.addCamera(cam);
    Rig rig(QStringLiteral("MS"), RigDetectionDirectory);
    rig.refCamera.id = camId;
    SecRigCamera<RigCameraAttr> secondary;
    secondary.attr.id = camId;
    rig.secCameras.push_back(secondary);
    in.addCameraRig(rig);

    in.siteCalibration.enable(true); // written while the output system is arbitrary
    in.addGCP(Gcp(QStringLiteral("g1"), Eigen::Vector3d(1, 2, 3), Eigen::Vector3d(400, 46.5, 6.6), GCP_3D, 0.02,
                  0.03, 0));

    InputImage a;
    a.setPath(QStringLiteral("/data/img1.tif"));
    a.group = QStringLiteral("group1");
    a.cameraId = camId;
    a.geo.gps = Eigen::Vector3d(450.0, 46.5, 6.6);
    a.geo.time = 1500000000.5;
    a.geo.ypr = YawPitchRoll(10, 2, 3, UnitDegrees);
    a.marks[0] = GcpOnImage();
    in.addImage(a);
    InputImage b;
    b.setPath(QStringLiteral("/data/img2.tif"));
    b.group = QStringLiteral("group1");
    b.cameraId = camId;
    b.enabled = false;
    b.geo.opk = OmegaPhiKappa(1, 2, 3, UnitDegrees);
    b.geo.opkSelected = true;
    in.addImage(b);

    auto area = std::make_shared<RegionOfInterest>(QStringLiteral("Processing Area"),
                                                   RegionOfInterest::Ring{{0, 0}, {0, 10}, {10, 10}, {10, 0}});
    area->setAltMin(-5);
    area->setAltMax(100);
    p.roi() = area;

    IndexParams& index = p.index();
    index.regions.push_back(OrthoRegion(QStringLiteral("field"), {{{0, 0}, {0, 1}, {1, 1}, {1, 0}}}));
    zomrf::RangeInfo classes(QStringLiteral("ndvi"), QStringLiteral("field"), 0);
    classes.setRange(0.2, 0.8);
    classes.addRange(0.5, QStringLiteral("low"));
    index.rangeInfos.push_back(classes);
    zomrf::RadiometricCalibration calibration;
    calibration.imagePath = QStringLiteral("/data/target.tif");
    calibration.pageIndex = 2;
    calibration.poly = {{1, 2}, {3, 4}, {5, 6}};
    calibration.albedo = {0.1, 0.2};
    index.radiometricCalibrations[camId] = calibration;
    index.formulas.formulas().push_back(
        IndexFormula(QStringLiteral("ndvi"), QStringLiteral("(nir - red) / (nir + red)"), IndexFormula::ProjectDefined));
    index.formulas.evaluateAll({QStringLiteral("nir"), QStringLiteral("red")});
    p.initial().matchStrategy = MatchCustom;

    auto path = std::make_shared<CameraPath>(QStringLiteral("path"));
    path->appendCameraWaypoint(CameraPath::CameraWaypoint(Eigen::Vector3d(1, 2, 3), Eigen::Vector4d(0, 0, 0, 1), 0.5));
    in.objects.add(path);
    in.objects.add(std::make_shared<ClippingBox>(QStringLiteral("box")));
    in.objects.add(std::make_shared<Orthoplane>(QStringLiteral("plane")));
    for (LinestripType type : {LinestripPolyline, LinestripPlanarSurface, LinestripVolume}) {
        auto line = std::make_shared<Linestrip>(QStringLiteral("line"), type);
        line->addPoint(0);
        line->setBaseAltitude(type == LinestripVolume ? 12.5 : std::numeric_limits<double>::quiet_NaN());
        in.objects.add(line);
    }
    in.objects.add(std::make_shared<PointGroup>(QStringLiteral("group")));
    auto scale = std::make_shared<Scale>(QStringLiteral("scale"));
    scale->setGcpIds(0, 0);
    in.objects.add(scale);
    auto orientation = std::make_shared<Orientation>(QStringLiteral("orientation"));
    orientation->setGcpIds(0, 0);
    in.objects.add(orientation);
    return p;
}

QString writtenProject(const Param& p)
{
    const QString path = tempPath(QStringLiteral("site.zrd"));
    EXPECT_TRUE(p.saveToFile(path));
    return velkad::test::fileText(path);
}

ParamTemplate richTemplate()
{
    ProcessingOptions o;
    o.initial.matchStrategy = MatchCustom; // writes the matching-pair keys too
    o.dense.pclImageGroups = QStringList{QStringLiteral("rgb"), QStringLiteral("nir")};
    o.index.formulas.formulas().push_back(
        IndexFormula(QStringLiteral("temperature [°C]"), QStringLiteral("v / 100 - 100"), IndexFormula::ProjectDefined));
    o.index.formulas.formulas().push_back(IndexFormula(QStringLiteral("ndvi & co"), QStringLiteral("a"),
                                                       IndexFormula::ProjectDefined));
    o.index.radiometricCalibrations[3] = zomrf::RadiometricCalibration();
    return ParamTemplate(QStringLiteral("s"), QStringLiteral("n"), QStringLiteral("Thermal <survey>"), true, o);
}

QString writtenTemplate(const ParamTemplate& t)
{
    const QString path = tempPath(QStringLiteral("t.tmpl"));
    EXPECT_TRUE(t.saveToFile(path));
    return velkad::test::fileText(path);
}

// The text between the markers of the part both schemas share.
QString sharedPart(const QString& schema)
{
    const int from = schema.indexOf(QStringLiteral("==== Shared types"));
    const int to = schema.indexOf(QStringLiteral("==== End of the shared part ===="));
    return from >= 0 && to > from ? schema.mid(from, to - from) : QString();
}

struct Mutation {
    const char* what;
    QString from;
    QString to;
};

} // namespace

TEST(TemplateSchemaTest, SchemasAreCompiledInAndShareTheOptionGroups)
{
    const QString project = velkad::test::fileText(schemaPath(kProjectSchema));
    const QString tmpl = velkad::test::fileText(schemaPath(kTemplateSchema));
    ASSERT_FALSE(project.isEmpty());
    ASSERT_FALSE(tmpl.isEmpty());
    EXPECT_FALSE(sharedPart(project).isEmpty());
    EXPECT_EQ(sharedPart(project), sharedPart(tmpl)) << "the option groups must be defined alike in both schemas";
}

TEST(TemplateSchemaTest, WrittenProjectFilesAreValid)
{
    struct Case {
        const char* what;
        Param param;
    };
    const Case cases[] = {
        {"empty project", Param(QStringLiteral("empty"), velkad::test::tempDir())},
        {"every element", richProject()},
    };
    for (const Case& c : cases) {
        const QString path = tempPath(QStringLiteral("site.zrd"));
        ASSERT_TRUE(c.param.saveToFile(path)) << c.what;
        QString why;
        EXPECT_TRUE(valid(kProjectSchema, path, &why)) << c.what << ": " << why.toStdString();
        EXPECT_FALSE(valid(kTemplateSchema, path)) << c.what << ": a project file is no template";
    }
}

TEST(TemplateSchemaTest, WrittenTemplatesAreValid)
{
    struct Case {
        const char* what;
        ParamTemplate tmpl;
    };
    const Case cases[] = {
        {"default options", ParamTemplate()},
        {"every element", richTemplate()},
    };
    for (const Case& c : cases) {
        const QString path = tempPath(QStringLiteral("t.tmpl"));
        ASSERT_TRUE(c.tmpl.saveToFile(path)) << c.what;
        QString why;
        EXPECT_TRUE(valid(kTemplateSchema, path, &why)) << c.what << ": " << why.toStdString();
        EXPECT_FALSE(valid(kProjectSchema, path)) << c.what << ": a template is no project file";
    }
}

TEST(TemplateSchemaTest, TemplateSchemaAcceptsWhatTheReaderTakes)
{
    const QString cases[] = {
        // Information alone: the default options.
        QStringLiteral("<?xml version=\"1.0\"?><zomratmpl><information><version>3.0.5</version>"
                       "<zrdVersion>9</zrdVersion></information></zomratmpl>"),
        // A few options in any order, values in the readers' other spellings.
        QStringLiteral("<?xml version=\"1.0\"?><zomratmpl><ortho><mosaicKML> Yes </mosaicKML>"
                       "<orthoResolution>NaN</orthoResolution></ortho><!-- note --><information>"
                       "<templateType>advanced</templateType></information>"
                       "<initial><dravelline><relativePipelineGeoPairType>A</relativePipelineGeoPairType>"
                       "<relativePipelineGeoPairType>B</relativePipelineGeoPairType></dravelline>"
                       "<rematchOverlap>3e-1</rematchOverlap><runStep>0</runStep></initial></zomratmpl>"),
    };
    for (const QString& text : cases) {
        QString why;
        EXPECT_TRUE(validText(kTemplateSchema, text, &why)) << text.toStdString() << "\n" << why.toStdString();
    }
}

TEST(TemplateSchemaTest, BrokenTemplatesAreRefused)
{
    const QString good = writtenTemplate(richTemplate());
    ASSERT_TRUE(validText(kTemplateSchema, good));
    const QString information = good.mid(good.indexOf(QStringLiteral("<information>")),
                                         good.indexOf(QStringLiteral("</information>")) + 14 -
                                             good.indexOf(QStringLiteral("<information>")));
    const Mutation cases[] = {
        {"other root", QStringLiteral("zomratmpl>"), QStringLiteral("template>")},
        {"no information", information, QString()},
        {"unknown option", QStringLiteral("<ortho>"), QStringLiteral("<ortho><dsmColour>red</dsmColour>")},
        {"option in the wrong group", QStringLiteral("<ortho>"), QStringLiteral("<ortho><pclDensity>Low</pclDensity>")},
        {"repeated option", QStringLiteral("<dense>"), QStringLiteral("<dense><runStep>true</runStep>")},
        {"repeated group", QStringLiteral("</zomratmpl>"), QStringLiteral("<dense/></zomratmpl>")},
        {"project section", QStringLiteral("</zomratmpl>"), QStringLiteral("<inputs/></zomratmpl>")},
        {"flag that is no boolean", QStringLiteral("<rematch>true</rematch>"), QStringLiteral("<rematch>maybe</rematch>")},
        {"number that is no number", QStringLiteral("<imageScale>1.0000000000</imageScale>"),
         QStringLiteral("<imageScale>full</imageScale>")},
        {"fraction for an integer", QStringLiteral("<numberOfKeypoints>10000</numberOfKeypoints>"),
         QStringLiteral("<numberOfKeypoints>10000.5</numberOfKeypoints>")},
        {"unknown template type", QStringLiteral("<templateType>standard</templateType>"),
         QStringLiteral("<templateType>expert</templateType>")},
        {"formula flag", QStringLiteral("enabled=\"true\""), QStringLiteral("enabled=\"on\"")},
        {"unknown formula attribute", QStringLiteral("enabled=\"true\""), QStringLiteral("enabled=\"true\" colour=\"1\"")},
        {"group without its element", QStringLiteral("<group name=\"rgb\"/>"), QStringLiteral("<rgb/>")},
    };
    for (const Mutation& m : cases) {
        ASSERT_TRUE(good.contains(m.from)) << m.what;
        QString broken = good;
        broken.replace(m.from, m.to);
        EXPECT_FALSE(validText(kTemplateSchema, broken)) << m.what;
    }
}

TEST(TemplateSchemaTest, BrokenProjectFilesAreRefused)
{
    const QString good = writtenProject(richProject());
    ASSERT_TRUE(validText(kProjectSchema, good));
    const int inputsFrom = good.indexOf(QStringLiteral("<inputs>"));
    const QString inputs = good.mid(inputsFrom, good.indexOf(QStringLiteral("</inputs>")) + 9 - inputsFrom);
    const Mutation cases[] = {
        {"other root", QStringLiteral("velkad>"), QStringLiteral("project>")},
        {"no inputs", inputs, QString()},
        {"unknown section", QStringLiteral("</velkad>"), QStringLiteral("<results/></velkad>")},
        {"unknown element among images", QStringLiteral("<images>"), QStringLiteral("<images><note/>")},
        {"image altitude", QStringLiteral("<gps alt=\""), QStringLiteral("<gps alt=\"high")},
        {"image flag", QStringLiteral("enabled=\"false\">"), QStringLiteral("enabled=\"off\">")},
        {"GCP id", QStringLiteral("tiePoint3D=\"false\" id=\"0\""), QStringLiteral("tiePoint3D=\"false\" id=\"g\"")},
        {"unknown object attribute", QStringLiteral("locked=\"false\""), QStringLiteral("locked=\"false\" colour=\"1\"")},
        {"vertex without number", QStringLiteral("<geoCoord2D x=\"0.000000000\""),
         QStringLiteral("<geoCoord2D x=\"west\"")},
        {"option type", QStringLiteral("<pclMinNoMatches>3</pclMinNoMatches>"),
         QStringLiteral("<pclMinNoMatches>three</pclMinNoMatches>")},
        {"template section", QStringLiteral("<options>"), QStringLiteral("<options><information/>")},
    };
    for (const Mutation& m : cases) {
        ASSERT_TRUE(good.contains(m.from)) << m.what;
        QString broken = good;
        broken.replace(m.from, m.to);
        EXPECT_FALSE(validText(kProjectSchema, broken)) << m.what;
    }

    // The camera-model element is the camera library's own format: only
    // well-formedness is asked of its content.
    QString extended = good;
    extended.replace(QStringLiteral("<model "), QStringLiteral("<future level=\"2\"><x/></future><model "));
    QString why;
    EXPECT_TRUE(validText(kProjectSchema, extended, &why)) << why.toStdString();
}
