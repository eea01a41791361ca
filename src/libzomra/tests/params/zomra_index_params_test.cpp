#include <velkad/test/TestSupport.h>

#include "libzomra/ortho/farming/zomra_formula_parser.h"
#include "libzomra/params/zomra_index_params.h"
#include "libzomra/params/zomra_inputs.h"
#include <velkad/test/XmlFragment.h>

#include <QDomDocument>
#include <QXmlStreamWriter>

#include <climits>
#include <cmath>
#include <functional>

using namespace zomra;
using zomrf::FormulaList;
using zomrf::RadiometricCalibration;
using zomrf::RangeInfo;

namespace {

// The element as the options section writes it (auto-formatting, tabs),
// without the line break that opens a fragment.
std::string saved(const IndexParams& p, bool onlyEnabled)
{
    return velkad::test::writtenFragment([&](QXmlStreamWriter& w) {
        p.save(w, onlyEnabled);
    }).toStdString();
}

// Loads `p` from the `index` element text inside an options element.
void loadFrom(IndexParams& p, const std::string& indexElement)
{
    QDomDocument doc;
    QString error;
    ASSERT_TRUE(doc.setContent(QStringLiteral("<options>%1</options>").arg(QString::fromStdString(indexElement)),
                               &error))
        << error.toStdString();
    p.load(doc.documentElement());
}

IndexFormula formula(const char* name, const char* text, bool enabled)
{
    IndexFormula f(QString::fromUtf8(name), QString::fromUtf8(text), IndexFormula::ProjectDefined);
    f.setEnabled(enabled);
    zomrf::FormulaEvaluator e(f.text());
    e.compile();
    f.setStatus(e.status());
    return f;
}

// Every stored option changed from its default, with two calibrations and
// formulas of each kind.
IndexParams handMade()
{
    IndexParams p;
    p.indexReflectance = true;
    p.indexReflectanceMergeTiles = true;
    p.indexExportPointSHP = true;
    p.indexExportPolygonSHP = true;
    p.indexResolution.setCm(4.25);
    p.indexExportPointSHPGridSize.setCm(150);
    p.indexExportPolygonSHPGridSize.setCm(-2);
    p.indexDownsamplingMethod = Quantile75;
    p.formulas.formulas() << formula("ndvi", "(nir - red) / (nir + red)", true)
                          << formula("ratio", "nir / red", false);
    RadiometricCalibration a;
    a.imagePath = QStringLiteral("/img/target_1.tif");
    a.pageIndex = 1;
    a.poly = {{100, 200}, {140, 200}, {140, 240}, {100, 240}};
    a.albedo = {0.47, 0.48, 0.5, 0.51};
    RadiometricCalibration b;
    b.imagePath = QStringLiteral("/img/target_2.tif");
    p.radiometricCalibrations = {{0, a}, {4, b}};
    return p;
}

// What `write` puts on a writer set up as the project file's (auto-formatting,
// one tab per level), without the line break that opens a fragment.
std::string written(const std::function<void(QXmlStreamWriter&)>& write)
{
    return velkad::test::writtenFragment([&](QXmlStreamWriter& w) {
        write(w);
    }).toStdString();
}

QDomElement parsed(const std::string& text, QDomDocument& doc)
{
    QString error;
    EXPECT_TRUE(doc.setContent(QString::fromStdString(text), &error)) << error.toStdString();
    return doc.documentElement();
}

const std::string kDefaultElement = "<index>\n"
                                    "\t<!--Resolution-->\n"
                                    "\t<indexResolution>-1.0000000000</indexResolution>\n"
                                    "\t<indexDownsamplingMethod>Gauss</indexDownsamplingMethod>\n"
                                    "\t<!--Reflectance Map-->\n"
                                    "\t<indexReflectance>false</indexReflectance>\n"
                                    "\t<indexReflectanceMergeTiles>false</indexReflectanceMergeTiles>\n"
                                    "\t<indices/>\n"
                                    "\t<!--Export-->\n"
                                    "\t<indexExportPointSHP>false</indexExportPointSHP>\n"
                                    "\t<indexExportPointSHPGridSize>200.0000000000</indexExportPointSHPGridSize>\n"
                                    "\t<indexExportPolygonSHP>false</indexExportPolygonSHP>\n"
                                    "\t<indexExportPolygonSHPGridSize>400.0000000000</indexExportPolygonSHPGridSize>\n"
                                    "</index>";

} // namespace

TEST(IndexParams, DefaultElementGoldenText)
{
    EXPECT_EQ(saved(IndexParams(), false), kDefaultElement);
    EXPECT_EQ(saved(IndexParams(), true), kDefaultElement);
}

TEST(IndexParams, HandMadeElementGoldenTextAndRoundTrip)
{
    const IndexParams p = handMade();
    const std::string text = saved(p, false);
    EXPECT_EQ(text, "<index>\n"
                    "\t<radiometricCalibration>\n"
                    "\t\t<camera id=\"0\" imagePath=\"/img/target_1.tif\" pageIndex=\"1\">\n"
                    "\t\t\t<poly>\n"
                    "\t\t\t\t<point x=\"100\" y=\"200\"/>\n"
                    "\t\t\t\t<point x=\"140\" y=\"200\"/>\n"
                    "\t\t\t\t<point x=\"140\" y=\"240\"/>\n"
                    "\t\t\t\t<point x=\"100\" y=\"240\"/>\n"
                    "\t\t\t</poly>\n"
                    "\t\t\t<albedo>\n"
                    "\t\t\t\t<band>0.4700000000</band>\n"
                    "\t\t\t\t<band>0.4800000000</band>\n"
                    "\t\t\t\t<band>0.5000000000</band>\n"
                    "\t\t\t\t<band>0.5100000000</band>\n"
                    "\t\t\t</albedo>\n"
                    "\t\t</camera>\n"
                    "\t\t<camera id=\"4\" imagePath=\"/img/target_2.tif\"/>\n"
                    "\t</radiometricCalibration>\n"
                    "\t<!--Resolution-->\n"
                    "\t<indexResolution>4.2500000000</indexResolution>\n"
                    "\t<indexDownsamplingMethod>75%Quantile</indexDownsamplingMethod>\n"
                    "\t<!--Reflectance Map-->\n"
                    "\t<indexReflectance>true</indexReflectance>\n"
                    "\t<indexReflectanceMergeTiles>true</indexReflectanceMergeTiles>\n"
                    "\t<indices>\n"
                    "\t\t<index name=\"ndvi\" formula=\"(nir - red) / (nir + red)\" enabled=\"true\"/>\n"
                    "\t\t<index name=\"ratio\" formula=\"nir / red\" enabled=\"false\"/>\n"
                    "\t</indices>\n"
                    "\t<!--Export-->\n"
                    "\t<indexExportPointSHP>true</indexExportPointSHP>\n"
                    "\t<indexExportPointSHPGridSize>150.0000000000</indexExportPointSHPGridSize>\n"
                    "\t<indexExportPolygonSHP>true</indexExportPolygonSHP>\n"
                    "\t<indexExportPolygonSHPGridSize>-2.0000000000</indexExportPolygonSHPGridSize>\n"
                    "</index>");

    IndexParams back;
    loadFrom(back, text);
    EXPECT_EQ(back, p);
    EXPECT_EQ(back.radiometricCalibrations.at(0).poly, p.radiometricCalibrations.at(0).poly);
    EXPECT_EQ(saved(back, false), text);
}

TEST(IndexParams, FormulasWrittenByFormAndStatus)
{
    IndexParams p;
    p.formulas.formulas() << formula("ok on", "nir - red", true) << formula("ok off", "nir + red", false)
                          << formula("broken on", "nir +", true) << formula("constant", "2 * 3", false);
    const auto indices = [](const std::string& text) {
        const auto from = text.find("\t<indices");
        return text.substr(from, text.find("\t<!--Export") - from);
    };
    EXPECT_EQ(indices(saved(p, false)), "\t<indices>\n"
                                        "\t\t<index name=\"ok on\" formula=\"nir - red\" enabled=\"true\"/>\n"
                                        "\t\t<index name=\"ok off\" formula=\"nir + red\" enabled=\"false\"/>\n"
                                        "\t</indices>\n");
    EXPECT_EQ(indices(saved(p, true)), "\t<indices>\n"
                                       "\t\t<index name=\"ok on\" formula=\"nir - red\" enabled=\"true\"/>\n"
                                       "\t\t<index name=\"broken on\" formula=\"nir +\" enabled=\"true\"/>\n"
                                       "\t</indices>\n");
}

TEST(IndexParams, PartialElementsChangeOnlyWhatTheyName)
{
    const IndexParams start = handMade();
    const struct {
        const char* what;
        std::string element;
        std::function<void(IndexParams&)> expectedChange;
    } cases[] = {
        {"no index element", "<ortho/>", [](IndexParams&) {}},
        {"empty index element", "<index/>", [](IndexParams&) {}},
        {"thermal template",
         "<index><indexResolution>-1</indexResolution><indexReflectance>true</indexReflectance>"
         "<indices><index name=\"temperature [\xC2\xB0" "C]\" formula=\"thermal_ir / 100 - 100\" enabled=\"yes\"/>"
         "</indices></index>",
         [](IndexParams& p) {
             p.indexResolution.setCm(-1);
             p.formulas.formulas() = {formula("temperature [\xC2\xB0" "C]", "thermal_ir / 100 - 100", true)};
         }},
        {"zero resolution means one ground sampling distance",
         "<index><indexExportPointSHPGridSize>0</indexExportPointSHPGridSize></index>",
         [](IndexParams& p) { p.indexExportPointSHPGridSize.setCm(-1); }},
        {"empty calibration element empties the calibrations",
         "<index><radiometricCalibration/></index>", [](IndexParams& p) { p.radiometricCalibrations.clear(); }},
        {"empty indices element empties the formulas", "<index><indices/></index>",
         [](IndexParams& p) { p.formulas.formulas().clear(); }},
        {"unreadable values keep the current ones",
         "<index><indexReflectance>maybe</indexReflectance><indexResolution>fine</indexResolution></index>",
         [](IndexParams&) {}},
        {"downsampling text in any letter case", "<index><indexDownsamplingMethod>median</indexDownsamplingMethod></index>",
         [](IndexParams& p) { p.indexDownsamplingMethod = Median; }},
        {"flags", "<index><indexExportPolygonSHP>false</indexExportPolygonSHP><indexReflectanceMergeTiles>0"
                  "</indexReflectanceMergeTiles></index>",
         [](IndexParams& p) {
             p.indexExportPolygonSHP = false;
             p.indexReflectanceMergeTiles = false;
         }},
    };
    for (const auto& c : cases) {
        IndexParams p = start;
        loadFrom(p, c.element);
        IndexParams expected = start;
        c.expectedChange(expected);
        EXPECT_EQ(p, expected) << c.what;
    }

    // The thermal template read into a default group changes only the flag
    // and the formulas.
    IndexParams fresh;
    loadFrom(fresh, cases[2].element);
    IndexParams expected;
    expected.indexReflectance = true;
    expected.formulas.formulas() = {formula("temperature [\xC2\xB0" "C]", "thermal_ir / 100 - 100", true)};
    EXPECT_EQ(fresh, expected);
}

TEST(IndexParams, FormulaReaderSkipsCommentsForeignElementsAndDuplicates)
{
    IndexParams p;
    loadFrom(p, "<index><indices>"
                "<index name=\"a\" formula=\"nir\" enabled=\"true\"/>"
                "<!-- a comment does not end the list -->"
                "<note name=\"not a formula\"/>"
                "<index name=\"a\" formula=\"red\" enabled=\"true\"/>"
                "<index formula=\"red\"/>"
                "<index name=\"bad\" formula=\"nir # red\" enabled=\"1\"/>"
                "</indices></index>");
    const auto& fs = p.formulas.formulas();
    ASSERT_EQ(fs.size(), 3);
    EXPECT_EQ(fs[0], formula("a", "nir", true));
    EXPECT_EQ(fs[1], formula("Unnamed", "red", false));
    EXPECT_EQ(fs[2].status(), EvaluationStatus(EvaluationStatus::InvalidToken, QStringLiteral("#"), 4));
    EXPECT_EQ(fs[2].source(), IndexFormula::ProjectDefined);
}

TEST(IndexParams, FormulaCompileStatuses)
{
    using S = EvaluationStatus;
    const struct {
        const char* text;
        S expected;
        const char* variables;
    } cases[] = {
        {"(nir - red) / (nir + red)", S(S::Ok), "nir,red"},
        {"-nir^2 + sqrt(red) * 2", S(S::Ok), "nir,red"},
        {"a^(b^c)", S(S::Ok), "a,b,c"},
        {"a^b*c^d", S(S::Ok), "a,b,c,d"},
        {"+ thermal_ir / 1.5e2 - .5", S(S::Ok), "thermal_ir"},
        {"a_1 * Sqrt", S(S::Ok), "a_1,Sqrt"},
        {"", S(S::EmptyFormula), ""},
        {" \t\n", S(S::EmptyFormula), ""},
        {"nir +", S(S::UnexpectedEnd), ""},
        {"nir red", S(S::UnexpectedToken, QStringLiteral("red"), 4), ""},
        {"2nir", S(S::UnexpectedToken, QStringLiteral("nir"), 1), ""},
        {"foo(nir)", S(S::UndefinedFunction, QStringLiteral("foo"), 0), ""},
        {"sqrt nir", S(S::UnexpectedToken, QStringLiteral("nir"), 5), ""},
        {"2 * 3", S(S::NoVariables), ""},
        {"a^b^c", S(S::UnexpectedToken, QStringLiteral("^"), 3), ""},
        {"a*-b", S(S::UnexpectedToken, QStringLiteral("-"), 2), ""},
        {"2^-1", S(S::UnexpectedToken, QStringLiteral("-"), 2), ""},
        {"nir end", S(S::UnexpectedToken, QStringLiteral("end"), 4), ""},
        {"(nir", S(S::UnexpectedEnd), ""},
        {"nir)", S(S::UnexpectedToken, QStringLiteral(")"), 3), ""},
        {"3.5.1 * a", S(S::InvalidToken, QStringLiteral("3.5.1"), 0), ""},
        {"_a", S(S::InvalidToken, QStringLiteral("_"), 0), ""},
        {"nir # red", S(S::InvalidToken, QStringLiteral("#"), 4), ""},
        {"nir\r", S(S::InvalidToken, QStringLiteral("\r"), 3), ""},
    };
    for (const auto& c : cases) {
        zomrf::FormulaEvaluator e(QString::fromUtf8(c.text));
        EXPECT_EQ(e.compile(), c.expected.isOk()) << c.text;
        EXPECT_EQ(e.status(), c.expected) << c.text << ": " << e.status().message().toStdString();
        if (c.expected.isOk()) {
            EXPECT_EQ(e.variableNames().join(QLatin1Char(',')).toStdString(), c.variables) << c.text;
        }
    }

    zomrf::FormulaEvaluator check(QStringLiteral("nir - blue"));
    EXPECT_FALSE(check.checkUndefinedVariables({QStringLiteral("nir"), QStringLiteral("red")}));
    EXPECT_EQ(check.status(), S(S::UndefinedVariable, QStringLiteral("blue"), 6));
    EXPECT_TRUE(check.checkUndefinedVariables({QStringLiteral("nir"), QStringLiteral("blue")}));
}

TEST(IndexParams, FormulaListTemplateSettingsAndCompatibility)
{
    FormulaList project;
    project.formulas() << formula("ndvi", "(nir - red) / (nir + red)", false)
                       << formula("mine", "nir / red", true);
    project.formulas()[1].setSource(IndexFormula::UserDefined);
    FormulaList templ;
    templ.formulas() << formula("mine", "other text", true) << formula("ndvi", "x", false)
                     << formula("extra", "red", false);
    project.copyFromTemplate(templ);
    ASSERT_EQ(project.formulas().size(), 3);
    EXPECT_FALSE(project.formulas()[0].enabled());
    EXPECT_TRUE(project.formulas()[1].enabled());
    EXPECT_EQ(project.formulas()[1].source(), IndexFormula::ProjectDefined);
    EXPECT_EQ(project.formulas()[1].text(), QStringLiteral("nir / red"));
    EXPECT_EQ(project.formulas()[2], templ.formulas()[2]);
    EXPECT_EQ(project.enabledFormulaNames(), QStringList{QStringLiteral("mine")});

    // Compatibility compares the sets of enabled names only.
    FormulaList a, b;
    a.formulas() << formula("x", "nir", true) << formula("y", "red", true) << formula("z", "red", false);
    b.formulas() << formula("y", "nir + red", true) << formula("x", "red", true);
    EXPECT_TRUE(a.compatibleWith(b));
    EXPECT_NE(a, b);
    b.formulas()[0].setEnabled(false);
    EXPECT_FALSE(a.compatibleWith(b));

    // Settings: a listed formula with text wins (the user's pair is kept
    // aside), one without text is replaced at the end keeping its flag.
    FormulaList s;
    s.formulas() << formula("x", "nir", true) << formula("empty", "", true);
    s.addFormulasFromSettings({QStringLiteral("x"), QStringLiteral("red"), QStringLiteral("empty"),
                               QStringLiteral("nir * 2"), QStringLiteral("new"), QStringLiteral("red")});
    ASSERT_EQ(s.formulas().size(), 3);
    EXPECT_EQ(s.formulas()[0].text(), QStringLiteral("nir"));
    EXPECT_EQ(s.formulas()[1].name(), QStringLiteral("empty"));
    EXPECT_EQ(s.formulas()[1].text(), QStringLiteral("nir * 2"));
    EXPECT_TRUE(s.formulas()[1].enabled());
    EXPECT_EQ(s.formulas()[1].source(), IndexFormula::UserDefined);
    EXPECT_EQ(s.formulas()[2].name(), QStringLiteral("new"));
    EXPECT_EQ(s.shadowedUserFormulas(), (QStringList{QStringLiteral("x"), QStringLiteral("red")}));
    const FormulaList before = s;
    s.addFormulasFromSettings({QStringLiteral("odd")});
    EXPECT_EQ(s, before);
}

TEST(IndexParams, QueriesEqualityAndCompatibility)
{
    IndexParams p;
    EXPECT_FALSE(p.shouldDoIndices());
    p.indexExportPointSHP = true;
    p.indexReflectance = true;
    EXPECT_TRUE(p.hasAnyOutputChecked());
    EXPECT_FALSE(p.shouldDoIndexGrid()); // no enabled formula
    p.formulas.formulas() << formula("ndvi", "(nir - red) / (nir + red)", true);
    EXPECT_TRUE(p.hasAnyEnabledIndex());
    EXPECT_TRUE(p.shouldDoIndexGrid());
    EXPECT_FALSE(p.shouldDoIndexRange());
    p.indexExportPolygonSHP = true;
    EXPECT_TRUE(p.shouldDoIndexRange());

    const struct {
        const char* what;
        std::function<void(IndexParams&)> change;
        bool equal, compatible, sameReflectance;
    } cases[] = {
        {"nothing", [](IndexParams&) {}, true, true, true},
        {"regions", [](IndexParams& q) { q.regions.emplace_back(QStringLiteral("r"), OrthoRegion::Polygons{}); },
         false, true, true},
        {"class ranges", [](IndexParams& q) { q.storeRangeInfo(RangeInfo(QStringLiteral("i"), QString(), 2)); },
         false, true, true},
        {"calibration", [](IndexParams& q) { q.radiometricCalibrations[3].albedo = {0.5}; }, false, true, true},
        {"sunlight fractions", [](IndexParams& q) { q.directSunlightFractions[BandInfo()] = 0.5; }, true, true, true},
        {"resolution", [](IndexParams& q) { q.indexResolution.setCm(3); }, false, false, false},
        {"merge tiles", [](IndexParams& q) { q.indexReflectanceMergeTiles = true; }, false, false, false},
        {"index DSM", [](IndexParams& q) { q.computeIndexDsm = false; }, false, false, true},
        {"downsampling", [](IndexParams& q) { q.indexDownsamplingMethod = Warp; }, false, false, true},
        {"formula disabled", [](IndexParams& q) { q.formulas.formulas()[0].setEnabled(false); }, false, false, true},
        {"formula text", [](IndexParams& q) { q.formulas.formulas()[0].setText(QStringLiteral("nir")); }, false, true,
         true},
    };
    for (const auto& c : cases) {
        IndexParams q = p;
        c.change(q);
        EXPECT_EQ(q == p, c.equal) << c.what;
        EXPECT_EQ(q != p, !c.equal) << c.what;
        EXPECT_EQ(q.compatibleWith(p), c.compatible) << c.what;
        EXPECT_EQ(q.sameReflectanceParams(p), c.sameReflectance) << c.what;
    }

    // A calibration differing only in its outline or sensitivity is equal.
    IndexParams withCal = p;
    withCal.radiometricCalibrations[3].albedo = {0.5};
    IndexParams otherOutline = withCal;
    otherOutline.radiometricCalibrations[3].poly = {{4, 4}};
    otherOutline.radiometricCalibrations[3].sensitivity = {2.0};
    EXPECT_EQ(otherOutline, withCal);
    // A NaN albedo equals nothing, itself included.
    withCal.radiometricCalibrations[3].albedo = {std::nan("")};
    EXPECT_NE(withCal, withCal);
}

TEST(IndexParams, RangeInfoLookupAndStore)
{
    IndexParams p;
    const RangeInfo fresh = p.rangeInfo(QStringLiteral("ndvi"), QStringLiteral("r1"));
    EXPECT_EQ(fresh, RangeInfo(QStringLiteral("ndvi"), QStringLiteral("r1"), 5));
    EXPECT_TRUE(fresh.isDefault());
    EXPECT_TRUE(p.rangeInfos.empty());

    RangeInfo first = fresh;
    first.setPalette(cmap::Blues);
    p.storeRangeInfo(first);
    p.storeRangeInfo(RangeInfo(QStringLiteral("ndvi"), QStringLiteral("r2"), 3));
    RangeInfo second = fresh;
    second.setRange(5, 2);
    p.storeRangeInfo(second);
    ASSERT_EQ(p.rangeInfos.size(), 2u);
    EXPECT_EQ(p.rangeInfo(QStringLiteral("ndvi"), QStringLiteral("r1")), second);
    EXPECT_EQ(second.min(), 2);
    EXPECT_EQ(second.max(), 5);
    EXPECT_EQ(second.range1(), 5);
    EXPECT_EQ(p.rangeInfo(QStringLiteral("NDVI"), QStringLiteral("r1")).palette(), cmap::RdYlGn); // exact names

    // Default state: any user-facing change counts, names do not.
    const struct {
        const char* what;
        std::function<void(RangeInfo&)> change;
        bool isDefault;
    } cases[] = {
        {"names", [](RangeInfo& r) { r.setIndexName(QStringLiteral("x")); r.setRegionName(QStringLiteral("y")); },
         true},
        {"split mode", [](RangeInfo& r) { r.setColorMapping(SplitJenks); }, false},
        {"palette", [](RangeInfo& r) { r.setPalette(cmap::Thermal); }, false},
        {"inverted", [](RangeInfo& r) { r.setPaletteInvert(true); }, false},
        {"not clamped", [](RangeInfo& r) { r.setUseMinMax(false); }, false},
        {"range", [](RangeInfo& r) { r.setRange(0, 1); }, false},
        {"one more class", [](RangeInfo& r) { r.addRange(0, QString()); }, false},
    };
    for (const auto& c : cases) {
        RangeInfo r = fresh;
        c.change(r);
        EXPECT_EQ(r.isDefault(), c.isDefault) << c.what;
    }
    RangeInfo labelled(QString(), QString(), 0);
    for (int i = 0; i < 5; ++i)
        labelled.addRange(0, i == 3 ? QStringLiteral("label") : QString());
    EXPECT_FALSE(labelled.isDefault());
}

TEST(IndexParams, SensitivityAndSunlightLookups)
{
    IndexParams p;
    EXPECT_TRUE(p.cameraSensitivity(2).empty());
    p.radiometricCalibrations[2].sensitivity = {1.5, 2.5};
    EXPECT_EQ(p.cameraSensitivity(2), (std::vector<double>{1.5, 2.5}));
    EXPECT_TRUE(p.cameraSensitivity(3).empty());

    const bands_t bands({band_t(QStringLiteral("Green"), 550, 40, 0.3), band_t(QStringLiteral("Red"), 660, 40, 0.3),
                         band_t(QStringLiteral("NIR"), 790, 40, 0.4)},
                        QStringLiteral("Green_Red_NIR"));
    EXPECT_EQ(p.fractionOfDirectSunlight(bands), Eigen::Vector3d::Zero());
    p.directSunlightFractions[BandInfo(QStringLiteral("NIR"), 790, 40)] = 0.75;
    p.directSunlightFractions[BandInfo(QStringLiteral("Green"), 550, 40)] = 0.25;
    p.directSunlightFractions[BandInfo(QStringLiteral("Red"), 661, 40)] = 0.5; // another band
    EXPECT_EQ(p.fractionOfDirectSunlight(bands), Eigen::Vector3d(0.25, 0, 0.75));
}

namespace {

// Adds a camera with the given bands (equal weights) and `images` images of
// it in `group`.
void addCameraImages(Inputs& inputs, const QString& group, const QStringList& bandNames, int images,
                     const QString& exifModel = QString())
{
    CameraData camera;
    camera.setName(QStringLiteral("cam_") + group);
    std::vector<band_t> bands;
    for (const QString& name : bandNames)
        bands.emplace_back(name, 500, 10, 1.0 / bandNames.size());
    camera.setBands(bands_t(bands, QStringLiteral("b")), true);
    const std::uint64_t id = inputs.addCamera(camera);
    for (int i = 0; i < images; ++i) {
        ExifInfo exif;
        exif.model = exifModel;
        ASSERT_TRUE(inputs.addImage(InputImage(QStringLiteral("/p/%1_%2.tif").arg(group).arg(i), group, GeoData(), exif,
                                               id, {})));
    }
}

// "name=text", with " [off]" for a disabled formula.
std::vector<std::string> describe(const FormulaList& list)
{
    std::vector<std::string> out;
    for (const IndexFormula& f : list.formulas())
        out.push_back((f.name() + QLatin1Char('=') + f.text() + (f.enabled() ? QString() : QStringLiteral(" [off]")))
                          .toStdString());
    return out;
}

} // namespace

TEST(IndexParams, BuiltInFormulasFromTheProjectsBands)
{
    // One multispectral group; the project already enables its own ndvi.
    Inputs multispectral;
    addCameraImages(multispectral, QStringLiteral("group1"),
                    {QStringLiteral("Green"), QStringLiteral("Red"), QStringLiteral("Red edge"), QStringLiteral("NIR")},
                    2);
    IndexParams p;
    p.formulas.formulas() << formula("ndvi", "nir / red", true) << formula("keep", "nir - red", false);
    p.addUserAndInternalFormulas({QStringLiteral("mine"), QStringLiteral("red_edge - red")}, multispectral);
    // New built-in formulas come enabled; a replaced one keeps its flag.
    EXPECT_EQ(describe(p.formulas),
              (std::vector<std::string>{"green=green", "red=red", "red_edge=red_edge", "nir=nir",
                                        "grayscale=0.25 * green + 0.25 * red + 0.25 * red_edge + 0.25 * nir",
                                        "ndvi=(nir - red) / (nir + red)", "keep=nir - red [off]",
                                        "mine=red_edge - red"}));
    for (const IndexFormula& f : p.formulas.formulas())
        EXPECT_TRUE(f.status().isOk()) << f.name().toStdString();
    EXPECT_EQ(p.formulas.formulas()[0].source(), IndexFormula::BuiltIn);
    EXPECT_EQ(p.formulas.formulas().last().source(), IndexFormula::UserDefined);

    // Two groups with the same band names (qualified by group), one thermal
    // camera, and a band whose name cannot be a variable.
    Inputs twoGroups;
    addCameraImages(twoGroups, QStringLiteral("day flight"), {QStringLiteral("Red"), QStringLiteral("NIR")}, 1);
    addCameraImages(twoGroups, QStringLiteral("g2"),
                    {QStringLiteral("Red"), QStringLiteral("NIR"), QStringLiteral("Thermal IR")}, 1);
    IndexParams q;
    q.addUserAndInternalFormulas({}, twoGroups);
    EXPECT_EQ(describe(q.formulas),
              (std::vector<std::string>{
                  "day_flight_red=day_flight_red", "day_flight_nir=day_flight_nir", "g2_red=g2_red", "g2_nir=g2_nir",
                  "g2_thermal_ir=g2_thermal_ir", "day_flight_grayscale=0.5 * day_flight_red + 0.5 * day_flight_nir",
                  "g2_grayscale=0.333333 * g2_red + 0.333333 * g2_nir + 0.333333 * g2_thermal_ir",
                  "ndvi=(g2_nir - g2_red) / (g2_nir + g2_red)"}));

    Inputs thermal;
    addCameraImages(thermal, QStringLiteral("t"), {QStringLiteral("thermal_ir")}, 1, QStringLiteral("thermoMAP"));
    addCameraImages(thermal, QStringLiteral("u"), {QStringLiteral("Red-Edge")}, 1);
    IndexParams t;
    t.addUserAndInternalFormulas({}, thermal);
    // The hyphenated band's formula does not check and is dropped.
    EXPECT_EQ(describe(t.formulas),
              (std::vector<std::string>{"thermal_ir=thermal_ir", "temperature [\xC2\xB0" "C]=thermal_ir / 100 - 100",
                                        "temperature [\xC2\xB0" "F]=1.8 * thermal_ir / 100 - 148"}));
}

// ------------------------------------------------ the radiometricCalibration child

TEST(IndexParams, CalibrationElementGoldenText)
{
    RadiometricCalibration full;
    full.imagePath = QStringLiteral("/data/img_0001_3.tif");
    full.pageIndex = 2;
    full.poly = {{10, 20}, {30, 20}, {30, 40}, {-1, 40}};
    full.albedo = {0.5, 0.125};
    full.sensitivity = {7.0}; // never written
    RadiometricCalibration bare;
    bare.imagePath = QStringLiteral("/data/b.tif");

    const std::string text = written(
        [&](QXmlStreamWriter& w) { writeRadiometricCalibration(w, {{12, bare}, {3, full}}); });
    EXPECT_EQ(text, "<radiometricCalibration>\n"
                    "\t<camera id=\"3\" imagePath=\"/data/img_0001_3.tif\" pageIndex=\"2\">\n"
                    "\t\t<poly>\n"
                    "\t\t\t<point x=\"10\" y=\"20\"/>\n"
                    "\t\t\t<point x=\"30\" y=\"20\"/>\n"
                    "\t\t\t<point x=\"30\" y=\"40\"/>\n"
                    "\t\t\t<point x=\"-1\" y=\"40\"/>\n"
                    "\t\t</poly>\n"
                    "\t\t<albedo>\n"
                    "\t\t\t<band>0.5000000000</band>\n"
                    "\t\t\t<band>0.1250000000</band>\n"
                    "\t\t</albedo>\n"
                    "\t</camera>\n"
                    "\t<camera id=\"12\" imagePath=\"/data/b.tif\"/>\n"
                    "</radiometricCalibration>");
    EXPECT_EQ(written([&](QXmlStreamWriter& w) { writeRadiometricCalibration(w, {}); }), "");
}

TEST(IndexParams, CalibrationElementRoundTripAndReaderRules)
{
    RadiometricCalibration cal;
    cal.imagePath = QStringLiteral("/a/b.tif");
    cal.pageIndex = 0;
    cal.poly = {{1, 2}, {3, 4}, {5, 6}};
    cal.albedo = {0.25, 0.5, 0.75};
    const std::map<unsigned long, RadiometricCalibration> calibrations{{7, cal}, {8, RadiometricCalibration()}};
    QDomDocument doc;
    const auto back = readRadiometricCalibration(
        parsed(written([&](QXmlStreamWriter& w) { writeRadiometricCalibration(w, calibrations); }), doc));
    EXPECT_EQ(back, calibrations);
    ASSERT_EQ(back.count(7), 1u);
    EXPECT_EQ(back.at(7).poly, cal.poly); // not part of the equality

    QDomDocument doc2;
    const auto read = readRadiometricCalibration(parsed(
        "<radiometricCalibration>"
        "<camera imagePath=\"/no/id.tif\"/>"
        "<camera id=\"5\" imagePath=\"/first.tif\"><albedo><band>0.9</band></albedo></camera>"
        "<!-- comment -->"
        "<camera id=\"5\" imagePath=\"/second.tif\">"
        "<poly><point x=\"12.9\"/><point x=\"-3.7\" y=\"nan\"/><point x=\"1e12\" y=\"-1e12\"/></poly>"
        "<albedo><band>abc</band><band> 0.5 </band></albedo>"
        "</camera>"
        "<camera id=\"x\"/>"
        "</radiometricCalibration>",
        doc2));
    ASSERT_EQ(read.size(), 1u);
    const RadiometricCalibration& second = read.at(5);
    EXPECT_EQ(second.imagePath, QStringLiteral("/second.tif"));
    EXPECT_EQ(second.pageIndex, -1);
    EXPECT_EQ(second.poly, (RadiometricCalibration::Ring{{12, 1}, {-3, 1}, {INT_MAX, INT_MIN}}));
    EXPECT_EQ(second.albedo, (std::vector<double>{0.0, 0.5}));
    EXPECT_TRUE(second.sensitivity.empty());
}
