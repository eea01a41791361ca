#include <velkad/test/TestSupport.h>

#include "libzomra/params/zomra_template.h"
#include "libzomra/params/zomra_inputs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

using namespace zomra;
using velkad::test::tempPath;

namespace {

// A template file with the given content inside `information` and after it.
QString templateText(const QString& information, const QString& groups = QString())
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zomratmpl>\n<information>") + information +
           QStringLiteral("</information>\n") + groups + QStringLiteral("</zomratmpl>\n");
}

// Options that differ from the defaults in every group, in options that the
// plain (template) form of the section carries.
ProcessingOptions changedOptions()
{
    ProcessingOptions o;
    o.initial.matchStrategy = MatchCustom;
    o.initial.matchTimeNbNeighbours = 7;
    o.initial.imageScale = 0.5;
    o.initial.keypointsImageScale = FeatureScaleCustom;
    o.initial.calibrationMethod = CalibrationAlternative;
    o.initial.rematchOverlap = 0.45f;
    o.dense.pclDensity = 4;
    o.dense.meshExportDXF = true;
    o.dense.pclImageGroups = QStringList{QStringLiteral("rgb"), QStringLiteral("nir")};
    o.ortho.orthoResolution.setCm(3.5);
    o.ortho.contourSHP = true;
    o.ortho.dsmMethod = OrthoParams::Triangulation;
    o.index.indexReflectance = true;
    o.index.indexDownsamplingMethod = Median;
    return o;
}

// Inputs with the given images: each geotagged (valid WGS84 position) or
// not, oriented (yaw, pitch, roll set) or not, enabled or not.
struct ImageSpec {
    bool geotagged;
    bool oriented;
    bool enabled;
};

Inputs inputsWith(const std::vector<ImageSpec>& specs)
{
    Inputs inputs;
    int n = 0;
    for (const ImageSpec& s : specs) {
        InputImage image;
        image.setPath(QStringLiteral("/data/img%1.jpg").arg(n));
        if (s.geotagged)
            image.geo.gps = Eigen::Vector3d(450.0, 46.5 + 0.001 * n, 6.6);
        if (s.oriented)
            image.geo.ypr = YawPitchRoll(10.0, 2.0, 3.0, UnitDegrees);
        image.enabled = s.enabled;
        inputs.addImage(image);
        ++n;
    }
    return inputs;
}

} // namespace

TEST(ParamTemplateTest, ConstructionAndDeepCopy)
{
    const ParamTemplate empty;
    EXPECT_TRUE(empty.shortName().isEmpty());
    EXPECT_TRUE(empty.name().isEmpty());
    EXPECT_TRUE(empty.info().isEmpty());
    EXPECT_TRUE(empty.isUserDefined());
    EXPECT_EQ(empty.type(), TemplateType::Standard);
    EXPECT_TRUE(empty.processingOptions() == ProcessingOptions());

    ParamTemplate a(QStringLiteral("3d-maps"), QStringLiteral("3D Maps"), QStringLiteral("about"), false,
                    changedOptions());
    ParamTemplate b(a);
    b.processingOptions().dense.pclDensity = 1;
    b.setInfo(QStringLiteral("other"));
    EXPECT_EQ(a.processingOptions().dense.pclDensity, 4) << "a copy must not share the options";
    EXPECT_EQ(a.info(), QStringLiteral("about"));

    b = a;
    EXPECT_TRUE(b.isEqual(a));
    const ParamTemplate& self = b;
    b = self;
    EXPECT_TRUE(b.isEqual(a)) << "self-assignment keeps the template";
}

TEST(ParamTemplateTest, WrittenInformationBlockIsExact)
{
    struct Case {
        const char* typeInFile; // loaded first to set the type; null keeps standard
        const char* golden;
    };
    const Case cases[] = {
        {nullptr,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<zomratmpl>\n"
         "\t<information>\n"
         "\t\t<info>Wind &amp; rain &lt;fast&gt;</info>\n"
         "\t\t<version>3.0.17</version>\n"
         "\t\t<zrdVersion>9</zrdVersion>\n"
         "\t\t<templateType>standard</templateType>\n"
         "\t</information>\n"
         "\t<initial>\n"
         "\t\t<runStep>true</runStep>\n"},
        {"advanced",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<zomratmpl>\n"
         "\t<information>\n"
         "\t\t<info>Wind &amp; rain &lt;fast&gt;</info>\n"
         "\t\t<version>3.0.17</version>\n"
         "\t\t<zrdVersion>9</zrdVersion>\n"
         "\t\t<templateType>advanced</templateType>\n"
         "\t</information>\n"
         "\t<initial>\n"
         "\t\t<runStep>true</runStep>\n"},
    };
    for (const Case& c : cases) {
        ParamTemplate t;
        if (c.typeInFile) {
            const QString in = tempPath(QStringLiteral("in.tmpl"));
            velkad::test::putText(in, templateText(QStringLiteral("<templateType>%1</templateType>").arg(c.typeInFile)));
            ASSERT_TRUE(t.loadFromFile(in));
        }
        t.setInfo(QStringLiteral("Wind & rain <fast>"));
        const QString out = tempPath(QStringLiteral("out.tmpl"));
        ASSERT_TRUE(t.saveToFile(out));
        const std::string text = velkad::test::fileBytes(out).toStdString();
        EXPECT_EQ(text.substr(0, std::string(c.golden).size()), c.golden);

        // The options section is the plain form, directly under the root.
        EXPECT_NE(text.find("\n\t\t<rematchOverlap>0.3000000119</rematchOverlap>\n"), std::string::npos);
        for (const char* group : {"\n\t<dense>\n", "\n\t<ortho>\n", "\n\t<index>\n"})
            EXPECT_NE(text.find(group), std::string::npos) << group;
        EXPECT_EQ(text.find("Miscellaneous options"), std::string::npos);
        EXPECT_EQ(text.substr(text.size() - 13), "</zomratmpl>\n");
    }
}

TEST(ParamTemplateTest, WrittenTemplateReadsBackEqualAndRewritesIdentically)
{
    const ParamTemplate original(QStringLiteral("mine"), QStringLiteral("Mine"), QStringLiteral("line 1\nline 2"),
                                 true, changedOptions());
    const QString first = tempPath(QStringLiteral("first.tmpl"));
    ASSERT_TRUE(original.saveToFile(first));

    ParamTemplate back(QStringLiteral("mine"), QStringLiteral("Mine"), QString(), true, ProcessingOptions());
    ASSERT_TRUE(back.loadFromFile(first));
    EXPECT_TRUE(back.isEqual(original));
    EXPECT_EQ(back.info(), original.info());
    EXPECT_EQ(back.processingOptions().dense.pclImageGroups, original.processingOptions().dense.pclImageGroups);

    const QString second = tempPath(QStringLiteral("second.tmpl"));
    ASSERT_TRUE(back.saveToFile(second));
    EXPECT_EQ(velkad::test::fileBytes(second), velkad::test::fileBytes(first));
}

TEST(ParamTemplateTest, AdvancedOnlyOptionsAreNotCarried)
{
    ProcessingOptions options;
    options.initial.matchAll = true;          // expert option of the initial group
    options.initial.targetCameraDist = 12.0;  // expert option of the initial group
    options.ortho.mosaicVisib = false;        // expert option of the ortho group
    options.ortho.meanResolution.setCm(2.5);  // expert option of the ortho group
    const ParamTemplate original(QString(), QString(), QString(), true, options);
    const QString path = tempPath(QStringLiteral("t.tmpl"));
    ASSERT_TRUE(original.saveToFile(path));

    ParamTemplate back;
    ASSERT_TRUE(back.loadFromFile(path));
    EXPECT_TRUE(back.processingOptions() == ProcessingOptions());
}

TEST(ParamTemplateTest, LoadRefusesFilesThatAreNoCurrentTemplate)
{
    struct Case {
        const char* what;
        QString text;
        bool accepted;
    };
    const QString groups = QStringLiteral("<dense><pclDensity>Low</pclDensity></dense>");
    const Case cases[] = {
        {"version 2.0.9", templateText(QStringLiteral("<version>2.0.9</version>"), groups), false},
        {"version 1.9", templateText(QStringLiteral("<version>1.9</version>"), groups), false},
        {"empty version", templateText(QStringLiteral("<version></version>"), groups), false},
        {"version 2.1.0", templateText(QStringLiteral("<version>2.1.0</version>"), groups), true},
        {"version 3.0.5", templateText(QStringLiteral("<version>3.0.5</version>"), groups), true},
        {"no version", templateText(QString(), groups), true},
        {"no declaration", QStringLiteral("<zomratmpl><information/>%1</zomratmpl>").arg(groups), false},
        {"comment after the declaration",
         QStringLiteral("<?xml version=\"1.0\"?><!-- c --><zomratmpl><information/>%1</zomratmpl>").arg(groups), true},
        {"other root", QStringLiteral("<?xml version=\"1.0\"?><velkad><information/>%1</velkad>").arg(groups), false},
        {"no information", QStringLiteral("<?xml version=\"1.0\"?><zomratmpl>%1</zomratmpl>").arg(groups), false},
        {"not well-formed", QStringLiteral("<?xml version=\"1.0\"?><zomratmpl><information>"), false},
        {"document type", QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE zomratmpl><zomratmpl><information/>"
                                         "%1</zomratmpl>").arg(groups), false},
    };
    const QString path = tempPath(QStringLiteral("t.tmpl"));
    for (const Case& c : cases) {
        ProcessingOptions options;
        options.ortho.contourPDF = true;
        ParamTemplate t(QStringLiteral("s"), QStringLiteral("n"), QStringLiteral("info"), true, options);
        const ParamTemplate before = t;
        velkad::test::putText(path, c.text);
        EXPECT_EQ(t.loadFromFile(path), c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_EQ(t.processingOptions().dense.pclDensity, 4) << c.what;
            EXPECT_TRUE(t.processingOptions().ortho.contourPDF) << c.what << ": a missing option keeps its value";
        } else {
            EXPECT_TRUE(t.isEqual(before)) << c.what << ": a refused file changes nothing";
        }
    }
    ParamTemplate t;
    EXPECT_FALSE(t.loadFromFile(tempPath(QStringLiteral("missing.tmpl"))));
}

TEST(ParamTemplateTest, LoadSetsTypeAndInfoAsTheFileSays)
{
    struct Case {
        const char* what;
        const char* information;
        bool userDefined;
        TemplateType type;
        const char* info;
    };
    const Case cases[] = {
        {"built-in keeps its info", "<info>from file</info><templateType>advanced</templateType>", false,
         TemplateType::Advanced, "own"},
        {"user-defined takes the file's info", "<info>from file</info><templateType>advanced</templateType>", true,
         TemplateType::Advanced, "from file"},
        {"empty info is taken", "<info></info>", true, TemplateType::Standard, ""},
        {"no info keeps it", "<templateType>standard</templateType>", true, TemplateType::Standard, "own"},
        {"no type reads standard", "<version>3.0.5</version><zrdVersion>9</zrdVersion>", false,
         TemplateType::Standard, "own"},
    };
    const QString path = tempPath(QStringLiteral("t.tmpl"));
    for (const Case& c : cases) {
        // Start from an advanced template, so that "no type" visibly resets it.
        velkad::test::putText(path, templateText(QStringLiteral("<templateType>advanced</templateType>")));
        ParamTemplate t;
        ASSERT_TRUE(t.loadFromFile(path));
        t.setInfo(QStringLiteral("own"));
        t.setUserDefined(c.userDefined);

        velkad::test::putText(path, templateText(QString::fromUtf8(c.information)));
        ASSERT_TRUE(t.loadFromFile(path)) << c.what;
        EXPECT_EQ(t.type(), c.type) << c.what;
        EXPECT_EQ(t.info(), QString::fromUtf8(c.info)) << c.what;
        EXPECT_TRUE(t.processingOptions() == ProcessingOptions()) << c.what << ": no group, default options";
    }
}

TEST(ParamTemplateTest, BadTextThrowsAndLeavesTheTemplateWhole)
{
    struct Case {
        const char* what;
        QString text;
    };
    const Case cases[] = {
        {"unknown type", templateText(QStringLiteral("<info>new</info><templateType>expert</templateType>"),
                                      QStringLiteral("<dense><pclDensity>Low</pclDensity></dense>"))},
        {"unknown DSM method", templateText(QStringLiteral("<info>new</info><templateType>advanced</templateType>"),
                                            QStringLiteral("<dense><pclDensity>Low</pclDensity></dense>"
                                                           "<ortho><dsmMethod>Kriging</dsmMethod></ortho>"))},
    };
    const QString path = tempPath(QStringLiteral("t.tmpl"));
    for (const Case& c : cases) {
        ParamTemplate t(QStringLiteral("s"), QStringLiteral("n"), QStringLiteral("own"), true, changedOptions());
        const ParamTemplate before = t;
        velkad::test::putText(path, c.text);
        EXPECT_ANY_THROW(t.loadFromFile(path)) << c.what;
        EXPECT_TRUE(t.isEqual(before)) << c.what;
        EXPECT_EQ(t.type(), TemplateType::Standard) << c.what;
    }
}

TEST(ParamTemplateTest, FailedSaveReturnsFalseAndKeepsTheOldFile)
{
    const QString dir = tempPath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString path = dir + QStringLiteral("/t.tmpl");
    const ParamTemplate good(QString(), QString(), QStringLiteral("old"), true, ProcessingOptions());
    ASSERT_TRUE(good.saveToFile(path));
    const QByteArray old = velkad::test::fileBytes(path);

    // A density with no text form makes the writer fail half-way.
    ProcessingOptions bad;
    bad.dense.pclDensity = 3;
    const ParamTemplate broken(QString(), QString(), QStringLiteral("new"), true, bad);
    EXPECT_FALSE(broken.saveToFile(path));
    EXPECT_EQ(velkad::test::fileBytes(path), old);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("t.tmpl")})
        << "no temporary file is left behind";

    EXPECT_FALSE(good.saveToFile(tempPath(QStringLiteral("missing/t.tmpl"))));
    EXPECT_FALSE(QFileInfo::exists(tempPath(QStringLiteral("missing"))));
}

TEST(ParamTemplateTest, SaveIntoReadOnlyDirectoryFailsAndKeepsTheOldFile)
{
    const QString dir = tempPath(QStringLiteral("ro"));
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString path = dir + QStringLiteral("/t.tmpl");
    ASSERT_TRUE(ParamTemplate().saveToFile(path));
    const QByteArray old = velkad::test::fileBytes(path);

    ASSERT_TRUE(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
    const bool stillWritable = access(dir.toLocal8Bit().constData(), W_OK) == 0;
    if (!stillWritable) {
        const ParamTemplate changed(QString(), QString(), QStringLiteral("changed"), true, changedOptions());
        EXPECT_FALSE(changed.saveToFile(path));
        EXPECT_EQ(velkad::test::fileBytes(path), old);
    }
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (stillWritable)
        GTEST_SKIP() << "permissions do not bind this user (root)";
}

TEST(ParamTemplateTest, CanBeAppliedFollowsTheCalibrationMethod)
{
    const char* const kNotEnough = "Error e9029b: Cannot use template %1: Not enough geolocated images.";
    const char* const kNotOriented =
        "Error e9029a: Cannot use template %1: All images need to be geolocated and oriented.";
    const ImageSpec geoOri{true, true, true};
    const ImageSpec geoOnly{true, false, true};
    const ImageSpec none{false, false, true};
    const ImageSpec disabledNone{false, false, false};
    struct Case {
        const char* what;
        int method;
        std::vector<ImageSpec> images;
        const char* error; // null: applicable
    };
    const Case cases[] = {
        {"standard, no images", CalibrationStandard, {}, nullptr},
        {"standard, nothing geotagged", CalibrationStandard, {none, none}, nullptr},
        {"unknown method", 7, {none}, nullptr},
        {"alternative, two geotagged", CalibrationAlternative, {geoOnly, geoOnly}, kNotEnough},
        {"alternative, three of four geotagged", CalibrationAlternative, {geoOnly, geoOnly, geoOnly, none}, nullptr},
        {"alternative, three of five geotagged", CalibrationAlternative, {geoOnly, geoOnly, geoOnly, none, none},
         kNotEnough},
        {"alternative, disabled images do not count", CalibrationAlternative,
         {geoOnly, geoOnly, geoOnly, disabledNone, disabledNone}, nullptr},
        {"geolocation, all oriented", CalibrationGeolocationBased, {geoOri, geoOri}, nullptr},
        {"geolocation, one not oriented", CalibrationGeolocationBased, {geoOri, geoOnly}, kNotOriented},
        {"geolocation, one disabled without geotag", CalibrationGeolocationBased, {geoOri, disabledNone}, nullptr},
        {"geolocation, no images", CalibrationGeolocationBased, {}, nullptr},
        {"relative pipeline, one not geotagged", CalibrationRelativePipeline, {geoOri, none}, kNotOriented},
        {"relative pipeline, all oriented", CalibrationRelativePipeline, {geoOri}, nullptr},
    };
    for (const Case& c : cases) {
        ParamTemplate t;
        t.processingOptions().initial.calibrationMethod = static_cast<CalibrationType>(c.method);
        QString error = QStringLiteral("untouched");
        const bool ok = t.canBeApplied(inputsWith(c.images), error);
        EXPECT_EQ(ok, c.error == nullptr) << c.what;
        EXPECT_EQ(error, c.error ? QString::fromUtf8(c.error) : QStringLiteral("untouched")) << c.what;
    }
}

TEST(ParamTemplateTest, EqualityComparesEverythingButTheType)
{
    const ParamTemplate base(QStringLiteral("s"), QStringLiteral("n"), QStringLiteral("i"), true, changedOptions());
    struct Case {
        const char* what;
        void (*change)(ParamTemplate&);
        bool equal;
    };
    const Case cases[] = {
        {"copy", [](ParamTemplate&) {}, true},
        {"short name", [](ParamTemplate& t) { t.setShortName(QStringLiteral("S")); }, false},
        {"name", [](ParamTemplate& t) { t.setName(QStringLiteral("N")); }, false},
        {"info", [](ParamTemplate& t) { t.setInfo(QStringLiteral("I")); }, false},
        {"user-defined", [](ParamTemplate& t) { t.setUserDefined(false); }, false},
        {"an index option", [](ParamTemplate& t) { t.processingOptions().index.indexExportPointSHP = true; }, false},
        {"type",
         [](ParamTemplate& t) {
             const QString path = tempPath(QStringLiteral("advanced.tmpl"));
             velkad::test::putText(path, templateText(QStringLiteral("<templateType>advanced</templateType>")));
             ASSERT_TRUE(t.loadFromFile(path)); // no info and no group: only the type changes
             ASSERT_EQ(t.type(), TemplateType::Advanced);
         },
         true},
    };
    for (const Case& c : cases) {
        ParamTemplate t = base;
        c.change(t);
        EXPECT_EQ(t.isEqual(base), c.equal) << c.what;
        EXPECT_EQ(base.isEqual(t), c.equal) << c.what;
    }
}

TEST(ParamTemplateTest, CompatibilityComparesGroupsWithTheirOwnRules)
{
    struct Case {
        const char* what;
        void (*changeProject)(ProcessingOptions&);
        bool compatible;
    };
    const Case cases[] = {
        {"same options", [](ProcessingOptions&) {}, true},
        {"run flags do not count",
         [](ProcessingOptions& o) {
             o.initial.runStep = false;
             o.dense.runStep = false;
             o.ortho.runStep = false;
         },
         true},
        {"mean resolution does not count", [](ProcessingOptions& o) { o.ortho.meanResolution.setCm(9.0); }, true},
        {"calibration method", [](ProcessingOptions& o) { o.initial.calibrationMethod = CalibrationStandard; }, false},
        {"point density", [](ProcessingOptions& o) { o.dense.pclDensity = 1; }, false},
        {"orthomosaic resolution", [](ProcessingOptions& o) { o.ortho.orthoResolution.setCm(1.0); }, false},
        {"reflectance map", [](ProcessingOptions& o) { o.index.indexReflectance = false; }, false},
    };
    const ParamTemplate t(QStringLiteral("s"), QStringLiteral("n"), QString(), true, changedOptions());
    for (const Case& c : cases) {
        ProcessingOptions project = changedOptions();
        c.changeProject(project);
        EXPECT_EQ(t.isCompatibleWith(project, nullptr), c.compatible) << c.what;
    }
}
