#include <gtest/gtest.h>

#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"

#include <zomra/text/Text.h>

#include <QDomDocument>

#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace {

using zomra::InitialParams;
using Mutation = std::function<void(InitialParams&)>;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The `initial` element written inside an `options` element, formatted as in
// project files (one tab per level).
QString written(const InitialParams& p, bool advanced)
{
    QString out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(-1);
    w.writeStartElement(QStringLiteral("options"));
    p.save(w, advanced);
    w.writeEndElement();
    return out;
}

// Loads `optionsXml` (a whole `options` element) into p.
void loadInto(InitialParams& p, const QString& optionsXml)
{
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(optionsXml)) << optionsXml.toStdString();
    p.load(doc.documentElement());
}

// A default group after loading an `initial` element with the given children.
InitialParams loadedFromDefault(const QString& initialChildren)
{
    InitialParams p;
    loadInto(p, QStringLiteral("<options><initial>") + initialChildren + QStringLiteral("</initial></options>"));
    return p;
}

// Equality does not look at automaticSkyMasking; the reading tests must.
bool sameOptions(const InitialParams& a, const InitialParams& b)
{
    return a == b && a.automaticSkyMasking == b.automaticSkyMasking;
}

QString joined(std::initializer_list<const char*> lines)
{
    QString out;
    for (const char* l : lines)
        out += QString::fromUtf8(l) + QLatin1Char('\n');
    out.chop(1);
    return out;
}

// Every option a file stores, changed from its default.
InitialParams allStoredChanged()
{
    InitialParams p;
    p.runStep = false;
    p.targetCameraDist = 12.5;
    p.calibrationMethod = zomra::CalibrationAlternative;
    p.optimizerType = zomra::OptimizerGeneric;
    p.matchStrategy = zomra::MatchCustom;
    p.geometricallyVerifiedMatching = 1;
    p.matchAll = true;
    p.matchTimeNbNeighbours = 7;
    p.matchUseTriangulation = false;
    p.matchRelativeDistanceImages = 3.25;
    p.matchMtpMaxImagePair = 9;
    p.matchImageSimilarityMaxPairs = 4;
    p.matchTimeMultiCamera = 1;
    p.rigMatch = false;
    p.rematchStrategy = zomra::RematchCustom;
    p.rematch = false;
    p.rematchOverlap = 0.45f;
    p.minImageDist = 0.75;
    p.exportCameraParamsAATBBA = false;
    p.exportUndistortedImages = true;
    p.saveKMLReport = true;
    p.generateOrthoInReport = false;
    p.descriptorType = 1;
    p.createThumbnails = false;
    p.automaticSkyMasking = false;
    p.keypointsImageScale = zomra::FeatureScaleCustom;
    p.imageScale = 0.125;
    p.keypointSelectionMethod = zomra::KeypointSelectorTargetedCount;
    p.numberOfKeypoints = 123456789012ull; // needs 64 bits
    p.internalParamOptimization = zomra::OptimIntAllWithPriors;
    p.externalParamOptimization = zomra::OptimExtSix;
    return p;
}

TEST(InitialParams, WritesDefaultElementInPlainForm)
{
    const QString xml = written(InitialParams(), false);
    EXPECT_TRUE(xml.contains("<rematchOverlap>0.3000000119</rematchOverlap>"));
    EXPECT_EQ(xml, joined({
                       "",
                       "<options>",
                       "\t<initial>",
                       "\t\t<runStep>true</runStep>",
                       "\t\t<!--    General    -->",
                       "\t\t<!--Keypoints Image Scale-->",
                       "\t\t<keypointsImageScale>Full</keypointsImageScale>",
                       "\t\t<imageScale>1.0000000000</imageScale>",
                       "\t\t<!--Quality report-->",
                       "\t\t<generateOrthoInReport>true</generateOrthoInReport>",
                       "\t\t<!--    Matching    -->",
                       "\t\t<!--Matching Image Pairs-->",
                       "\t\t<matchStrategy>AutoAerial</matchStrategy>",
                       "\t\t<!--Matching Strategy-->",
                       "\t\t<geometricallyVerifiedMatching>false</geometricallyVerifiedMatching>",
                       "\t\t<!--    Calibration    -->",
                       "\t\t<!--Targeted number of keypoints-->",
                       "\t\t<keypointSelectionMethod>Automatic</keypointSelectionMethod>",
                       "\t\t<numberOfKeypoints>10000</numberOfKeypoints>",
                       "\t\t<!--Method-->",
                       "\t\t<calibrationMethod>Standard</calibrationMethod>",
                       "\t\t<!--Optimizer-->",
                       "\t\t<optimizerType>Standard</optimizerType>",
                       "\t\t<!--Camera optimization-->",
                       "\t\t<internalParamOptimization>All</internalParamOptimization>",
                       "\t\t<externalParamOptimization>MotionModel</externalParamOptimization>",
                       "\t\t<!--Rematch-->",
                       "\t\t<rematchStrategy>Auto</rematchStrategy>",
                       "\t\t<rematch>true</rematch>",
                       "\t\t<rematchOverlap>0.3000000119</rematchOverlap>",
                       "\t\t<!--SkySegmentation-->",
                       "\t\t<automaticSkyMasking>true</automaticSkyMasking>",
                       "\t\t<!--Export-->",
                       "\t\t<exportCameraParamsAATBBA>true</exportCameraParamsAATBBA>",
                       "\t\t<exportUndistortedImages>false</exportUndistortedImages>",
                       "\t</initial>",
                       "</options>",
                   }));
}

TEST(InitialParams, WritesDefaultElementInAdvancedForm)
{
    EXPECT_EQ(written(InitialParams(), true),
              joined({
                  "",
                  "<options>",
                  "\t<initial>",
                  "\t\t<runStep>true</runStep>",
                  "\t\t<!--    General    -->",
                  "\t\t<!--Keypoints Image Scale-->",
                  "\t\t<keypointsImageScale>Full</keypointsImageScale>",
                  "\t\t<imageScale>1.0000000000</imageScale>",
                  "\t\t<!--Quality report-->",
                  "\t\t<generateOrthoInReport>true</generateOrthoInReport>",
                  "\t\t<!--    Matching    -->",
                  "\t\t<!--Matching Image Pairs-->",
                  "\t\t<matchStrategy>AutoAerial</matchStrategy>",
                  "\t\t<matchTimeNbNeighbours>2</matchTimeNbNeighbours>",
                  "\t\t<matchUseTriangulation>true</matchUseTriangulation>",
                  "\t\t<matchRelativeDistanceImages>-1.5000000000</matchRelativeDistanceImages>",
                  "\t\t<matchMtpMaxImagePair>50</matchMtpMaxImagePair>",
                  "\t\t<matchImageSimilarityMaxPairs>2</matchImageSimilarityMaxPairs>",
                  "\t\t<matchTimeMultiCamera>0</matchTimeMultiCamera>",
                  "\t\t<!--Matching Strategy-->",
                  "\t\t<geometricallyVerifiedMatching>false</geometricallyVerifiedMatching>",
                  "\t\t<!--    Calibration    -->",
                  "\t\t<!--Targeted number of keypoints-->",
                  "\t\t<keypointSelectionMethod>Automatic</keypointSelectionMethod>",
                  "\t\t<numberOfKeypoints>10000</numberOfKeypoints>",
                  "\t\t<!--Method-->",
                  "\t\t<calibrationMethod>Standard</calibrationMethod>",
                  "\t\t<!--Optimizer-->",
                  "\t\t<optimizerType>Standard</optimizerType>",
                  "\t\t<!--Camera optimization-->",
                  "\t\t<internalParamOptimization>All</internalParamOptimization>",
                  "\t\t<externalParamOptimization>MotionModel</externalParamOptimization>",
                  "\t\t<!--Rematch-->",
                  "\t\t<rematchStrategy>Auto</rematchStrategy>",
                  "\t\t<rematch>true</rematch>",
                  "\t\t<rematchOverlap>0.3000000119</rematchOverlap>",
                  "\t\t<!--SkySegmentation-->",
                  "\t\t<automaticSkyMasking>true</automaticSkyMasking>",
                  "\t\t<!--Export-->",
                  "\t\t<exportCameraParamsAATBBA>true</exportCameraParamsAATBBA>",
                  "\t\t<exportUndistortedImages>false</exportUndistortedImages>",
                  "\t\t<!--    Miscellaneous options    -->",
                  "\t\t<matchAll>false</matchAll>",
                  "\t\t<targetCameraDist>0.0000000000</targetCameraDist>",
                  "\t\t<descriptorType>0</descriptorType>",
                  "\t\t<minImageDist>0.0000000000</minImageDist>",
                  "\t\t<rigMatch>true</rigMatch>",
                  "\t\t<saveKMLReport>false</saveKMLReport>",
                  "\t\t<createThumbnails>true</createThumbnails>",
                  "\t\t<threshAdd>20</threshAdd>",
                  "\t\t<threshHom>10.0000000000</threshHom>",
                  "\t</initial>",
                  "</options>",
              }));
}

TEST(InitialParams, MatchingPairKeysAndExpertOptionsDependOnFormAndStrategy)
{
    struct Case {
        bool advanced;
        int strategy;
        bool matchingKeys;
        bool expert;
    };
    for (const Case& c : {Case{false, zomra::MatchAutoAerial, false, false},
                          Case{false, zomra::MatchAutoOblique, false, false},
                          Case{false, zomra::MatchCustom, true, false},
                          Case{false, 7, false, false},
                          Case{true, zomra::MatchAutoOblique, true, true},
                          Case{true, zomra::MatchCustom, true, true}}) {
        InitialParams p;
        p.matchStrategy = static_cast<zomra::MatchingStrategy>(c.strategy);
        const QString xml = written(p, c.advanced);
        const QString where = QStringLiteral("advanced %1 strategy %2").arg(c.advanced).arg(c.strategy);
        for (const char* key : {"<matchTimeNbNeighbours>", "<matchUseTriangulation>",
                                "<matchRelativeDistanceImages>", "<matchMtpMaxImagePair>",
                                "<matchImageSimilarityMaxPairs>", "<matchTimeMultiCamera>"})
            EXPECT_EQ(xml.contains(key), c.matchingKeys) << where.toStdString() << " " << key;
        EXPECT_EQ(xml.contains("<!--    Miscellaneous options    -->"), c.expert) << where.toStdString();
        for (const char* key : {"<matchAll>", "<targetCameraDist>", "<descriptorType>", "<minImageDist>",
                                "<rigMatch>", "<saveKMLReport>", "<createThumbnails>", "<threshAdd>",
                                "<threshHom>"})
            EXPECT_EQ(xml.contains(key), c.expert) << where.toStdString() << " " << key;
        EXPECT_FALSE(xml.contains("dravelline")) << where.toStdString();
    }
}

TEST(InitialParams, AdvancedFormReadsBackEveryStoredOptionAndRewritesIdentically)
{
    const InitialParams original = allStoredChanged();
    const QString first = written(original, true);

    InitialParams back;
    loadInto(back, first);
    EXPECT_TRUE(sameOptions(back, original)) << first.toStdString();
    EXPECT_EQ(back.numberOfKeypoints, 123456789012ull);
    EXPECT_EQ(written(back, true), first);

    // Members no file holds keep the reader's values.
    InitialParams runTime;
    runTime.saveTracksAsLas = false;
    runTime.saveBlocks = true;
    runTime.keypointExtractionVariant = "Spherical";
    loadInto(runTime, first);
    EXPECT_FALSE(runTime.saveTracksAsLas);
    EXPECT_TRUE(runTime.saveBlocks);
    EXPECT_EQ(runTime.keypointExtractionVariant, "Spherical");
}

TEST(InitialParams, PlainFormLeavesExpertOptionsOfTheReader)
{
    const InitialParams original = allStoredChanged();
    InitialParams reader;
    reader.matchAll = true;
    reader.targetCameraDist = 40.0;
    reader.descriptorType = 1;
    reader.minImageDist = 2.0;
    reader.rigMatch = false;
    reader.saveKMLReport = true;
    reader.createThumbnails = false;
    loadInto(reader, written(original, false));

    InitialParams expected = original;
    expected.matchAll = true;
    expected.targetCameraDist = 40.0;
    expected.descriptorType = 1;
    expected.minImageDist = 2.0;
    expected.rigMatch = false;
    expected.saveKMLReport = true;
    expected.createThumbnails = false;
    EXPECT_TRUE(sameOptions(reader, expected));
}

TEST(InitialParams, PartialElementChangesOnlyWhatItNames)
{
    struct Case {
        const char* children;
        Mutation expected; // applied to a default group
    };
    const Case cases[] = {
        {"", [](InitialParams&) {}},
        {"<!-- a comment --><runStep>false</runStep>", [](InitialParams& p) { p.runStep = false; }},
        {"<matchStrategy>AutoOblique</matchStrategy>",
         [](InitialParams& p) { p.matchStrategy = zomra::MatchAutoOblique; }},
        {"<matchStrategy>Custom</matchStrategy>", [](InitialParams& p) { p.matchStrategy = zomra::MatchCustom; }},
        // Names compare exactly: case and surrounding text count.
        {"<matchStrategy>custom</matchStrategy>", [](InitialParams&) {}},
        {"<matchStrategy>Custom </matchStrategy>", [](InitialParams&) {}},
        {"<matchStrategy>2</matchStrategy>", [](InitialParams&) {}},
        {"<rematchStrategy></rematchStrategy>", [](InitialParams&) {}},
        {"<rematchStrategy>Custom</rematchStrategy>",
         [](InitialParams& p) { p.rematchStrategy = zomra::RematchCustom; }},
        {"<keypointsImageScale>Rapid</keypointsImageScale>",
         [](InitialParams& p) { p.keypointsImageScale = zomra::FeatureScaleRapid; }},
        {"<keypointsImageScale>rapid</keypointsImageScale>", [](InitialParams&) {}},
        {"<threshAdd>5</threshAdd><threshHom>1.5</threshHom>",
         [](InitialParams& p) {
             p.threshAdd = 5;
             p.threshHom = 1.5;
         }},
        {"<geometricallyVerifiedMatching>true</geometricallyVerifiedMatching>",
         [](InitialParams& p) { p.geometricallyVerifiedMatching = 1; }},
        {"<calibrationMethod>Alternative</calibrationMethod>",
         [](InitialParams& p) { p.calibrationMethod = zomra::CalibrationAlternative; }},
        {"<keypointSelectionMethod>CustomNumberOfKeypoints</keypointSelectionMethod>"
         "<numberOfKeypoints>5000</numberOfKeypoints>",
         [](InitialParams& p) {
             p.keypointSelectionMethod = zomra::KeypointSelectorTargetedCount;
             p.numberOfKeypoints = 5000;
         }},
        {"<rematchOverlap>0.5</rematchOverlap>", [](InitialParams& p) { p.rematchOverlap = 0.5f; }},
        {"<descriptorType>1</descriptorType>", [](InitialParams& p) { p.descriptorType = 1; }},
        {"<automaticSkyMasking>false</automaticSkyMasking>",
         [](InitialParams& p) { p.automaticSkyMasking = false; }},
        // Unreadable numbers and booleans keep the value.
        {"<imageScale>abc</imageScale><numberOfKeypoints>-3</numberOfKeypoints><rematch>maybe</rematch>"
         "<matchTimeNbNeighbours></matchTimeNbNeighbours>",
         [](InitialParams&) {}},
        // Only direct children of `initial` count.
        {"<group><runStep>false</runStep></group>", [](InitialParams&) {}},
    };
    for (const Case& c : cases) {
        InitialParams expected;
        c.expected(expected);
        EXPECT_TRUE(sameOptions(loadedFromDefault(c.children), expected)) << c.children;
    }
}

TEST(InitialParams, MissingElementChangesNothing)
{
    const InitialParams original = allStoredChanged();
    for (const char* xml : {"<options/>", "<options><dense><runStep>true</runStep></dense></options>",
                            "<options><group><initial><runStep>true</runStep></initial></group></options>"}) {
        InitialParams p = original;
        loadInto(p, xml);
        EXPECT_TRUE(sameOptions(p, original)) << xml;
    }
}

TEST(InitialParams, UnconvertibleEnumerationTextThrowsAfterEarlierKeys)
{
    for (const char* children : {"<calibrationMethod>alternative</calibrationMethod>",
                                 "<optimizerType></optimizerType>",
                                 "<keypointSelectionMethod>1</keypointSelectionMethod>",
                                 "<internalParamOptimization>Everything</internalParamOptimization>",
                                 "<externalParamOptimization>All</externalParamOptimization>"}) {
        InitialParams p;
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(QStringLiteral("<options><initial><runStep>false</runStep>%1</initial></options>")
                                       .arg(QString::fromUtf8(children))));
        EXPECT_THROW(p.load(doc.documentElement()), zomra::text::bad_cast) << children;
        EXPECT_FALSE(p.runStep) << children;
    }
}

TEST(InitialParams, ValuesOutsideTheirTablesAreWrittenEmptyAndReadBackAsDefaults)
{
    InitialParams p;
    p.matchStrategy = static_cast<zomra::MatchingStrategy>(7);
    p.rematchStrategy = static_cast<zomra::RematchStrategy>(-1);
    p.keypointsImageScale = static_cast<zomra::FeatureScaleStrategy>(3);
    const QString xml = written(p, true);
    for (const char* empty : {"<matchStrategy></matchStrategy>", "<rematchStrategy></rematchStrategy>",
                              "<keypointsImageScale></keypointsImageScale>"})
        EXPECT_TRUE(xml.contains(empty)) << empty;

    InitialParams back;
    loadInto(back, xml);
    EXPECT_TRUE(sameOptions(back, InitialParams()));
}

TEST(InitialParams, GeometricallyVerifiedMatchingIsStoredAsBoolean)
{
    struct Case {
        int value;
        const char* text;
        int readBack;
    };
    for (const Case& c : {Case{0, "false", 0}, Case{1, "true", 1}, Case{2, "false", 0}, Case{-1, "false", 0}}) {
        InitialParams p;
        p.geometricallyVerifiedMatching = c.value;
        const QString xml = written(p, false);
        EXPECT_TRUE(xml.contains(QStringLiteral("<geometricallyVerifiedMatching>%1</geometricallyVerifiedMatching>")
                                     .arg(c.text)))
            << c.value;
        InitialParams back;
        back.geometricallyVerifiedMatching = 5;
        loadInto(back, xml);
        EXPECT_EQ(back.geometricallyVerifiedMatching, c.readBack) << c.value;
    }
    // A missing or unreadable key keeps whatever value is held.
    for (const char* children : {"", "<geometricallyVerifiedMatching>perhaps</geometricallyVerifiedMatching>"}) {
        InitialParams p;
        p.geometricallyVerifiedMatching = 2;
        loadInto(p, QStringLiteral("<options><initial>%1</initial></options>").arg(QString::fromUtf8(children)));
        EXPECT_EQ(p.geometricallyVerifiedMatching, 2) << children;
    }
}

TEST(InitialParams, RelativePipelineNamesComeFromTheirOwnElement)
{
    const InitialParams defaults;
    const InitialParams lists = loadedFromDefault(
        "<dravelline><relativePipelineGeoPairType>A</relativePipelineGeoPairType>"
        "<relativePipelineFeaDetector>SIFTish</relativePipelineFeaDetector>"
        "<relativePipelineGeoPairType>B</relativePipelineGeoPairType>"
        "<relativePipelinePoseOptimizerType>P</relativePipelinePoseOptimizerType>"
        "<relativePipelineCameraConstraintType>Graph</relativePipelineCameraConstraintType></dravelline>");
    EXPECT_EQ(lists.relativePipelineGeoPairType, (QStringList{"A", "B"}));
    EXPECT_EQ(lists.relativePipelinePoseOptimizerType, (QStringList{"P"}));
    EXPECT_EQ(lists.relativePipelineFeaDetector, "SIFTish");
    EXPECT_EQ(lists.relativePipelineCameraConstraintType, "Graph");
    EXPECT_EQ(lists.relativePipelineImgSource, defaults.relativePipelineImgSource);

    const InitialParams noLists =
        loadedFromDefault("<dravelline><relativePipelineDescMatcher>Ratio</relativePipelineDescMatcher></dravelline>");
    EXPECT_EQ(noLists.relativePipelineGeoPairType, (QStringList{"Subsequent", "BruteForce", "Delaunay"}));
    EXPECT_EQ(noLists.relativePipelinePoseOptimizerType, (QStringList{"RotationAveraging", "EssentialMatrix"}));
    EXPECT_EQ(noLists.relativePipelineDescMatcher, "Ratio");

    // Names outside the `dravelline` element are not pipeline names.
    EXPECT_TRUE(sameOptions(loadedFromDefault("<relativePipelineFeaDetector>X</relativePipelineFeaDetector>"),
                            defaults));
}

TEST(InitialParams, ShortNameAndScaleSelection)
{
    struct Name {
        double scale;
        const char* name;
    };
    for (const Name& c : {Name{1.0, "full_1"}, Name{0.5, "full_0.5"}, Name{2.0, "full_2"}, Name{0.125, "full_0.125"},
                          Name{1.0 / 3.0, "full_0.333333"}}) {
        InitialParams p;
        p.imageScale = c.scale;
        EXPECT_EQ(p.shortName(), c.name);
        p.keypointsImageScale = zomra::FeatureScaleRapid; // the strategy does not matter
        EXPECT_EQ(p.shortName(), c.name);
    }

    struct Selection {
        double scale;
        int position;
    };
    for (const Selection& c : {Selection{0.125, 0}, Selection{0.25, 1}, Selection{0.5, 2}, Selection{1.0, 3},
                               Selection{2.0, 4}, Selection{0.3, 1}, Selection{4.0, 1}, Selection{kNaN, 1}}) {
        InitialParams p;
        p.imageScale = c.scale;
        EXPECT_EQ(p.featureScaleSelection(), c.position) << c.scale;
    }
    for (const Selection& c : {Selection{0.125, 0}, Selection{0.5, 2}, Selection{2.0, 4}, Selection{1.0, 5},
                               Selection{1.0, -1}}) {
        InitialParams p;
        p.imageScale = 0.25;
        p.setFeatureScaleSelection(c.position);
        EXPECT_EQ(p.imageScale, c.scale) << c.position;
    }

    const InitialParams p;
    EXPECT_EQ(p.imageScaleNames.size(), 5u);
    EXPECT_EQ(p.imageScaleNames.at(0.125), "1/8 (Eighth image size)");
    EXPECT_EQ(p.imageScaleNames.at(0.25), "1/4 (Quarter image size)");
    EXPECT_EQ(p.imageScaleNames.at(0.5), "1/2 (Half image size)");
    EXPECT_EQ(p.imageScaleNames.at(1.0), "1 (Original image size)");
    EXPECT_EQ(p.imageScaleNames.at(2.0), "2 (Double image size)");
}

TEST(InitialParams, CalibrationMethodDecidesPipelineAndDefaultMatching)
{
    struct Case {
        zomra::CalibrationType method;
        int verified;
        bool relative;
    };
    for (const Case& c : {Case{zomra::CalibrationStandard, 0, false}, Case{zomra::CalibrationAlternative, 1, false},
                          Case{zomra::CalibrationGeolocationBased, 0, false},
                          Case{zomra::CalibrationRelativePipeline, 0, true}}) {
        InitialParams p;
        p.calibrationMethod = c.method;
        p.geometricallyVerifiedMatching = 2;
        p.setMatchingAlgoToDefault();
        EXPECT_EQ(p.geometricallyVerifiedMatching, c.verified) << c.method;
        EXPECT_EQ(p.isRelativePipeline(), c.relative) << c.method;
    }
}

TEST(InitialParams, EqualityAndMergeCompatibility)
{
    const float overlapNextUp = std::nextafter(0.3f, 1.0f);
    struct Case {
        const char* what;
        Mutation both;  // applied to both groups
        Mutation other; // applied to the second group only
        bool equal;
        bool compatible;
    };
    const Mutation none = [](InitialParams&) {};
    const Case cases[] = {
        {"defaults", none, none, true, true},
        {"sky masking", none, [](InitialParams& p) { p.automaticSkyMasking = false; }, true, false},
        {"extraction variant", none, [](InitialParams& p) { p.keypointExtractionVariant = "Spherical"; }, true,
         true},
        {"runStep", none, [](InitialParams& p) { p.runStep = false; }, false, true},
        {"targetCameraDist", none, [](InitialParams& p) { p.targetCameraDist = 5.0; }, false, true},
        {"minImageDist", none, [](InitialParams& p) { p.minImageDist = 1.0; }, false, true},
        {"descriptorType", none, [](InitialParams& p) { p.descriptorType = 1; }, false, true},
        {"pipeline image source", none, [](InitialParams& p) { p.relativePipelineImgSource = "X"; }, false, true},
        {"pipeline pair types", none, [](InitialParams& p) { p.relativePipelineGeoPairType = QStringList{"A"}; },
         false, true},
        {"pipeline detector", none, [](InitialParams& p) { p.relativePipelineFeaDetector = "X"; }, false, false},
        {"pipeline descriptor", none, [](InitialParams& p) { p.relativePipelineDescExtractor = "X"; }, false,
         false},
        {"saveTracksAsLas", none, [](InitialParams& p) { p.saveTracksAsLas = false; }, false, false},
        {"saveBlocks", none, [](InitialParams& p) { p.saveBlocks = true; }, false, false},
        {"threshAdd", none, [](InitialParams& p) { p.threshAdd = 21; }, false, false},
        {"threshHom NaN", none, [](InitialParams& p) { p.threshHom = kNaN; }, false, false},
        {"numberOfKeypoints", none, [](InitialParams& p) { p.numberOfKeypoints = 1; }, false, false},
        {"internal optimisation", none,
         [](InitialParams& p) { p.internalParamOptimization = zomra::OptimIntNone; }, false, false},
        {"calibration", none, [](InitialParams& p) { p.calibrationMethod = zomra::CalibrationAlternative; }, false,
         false},
        {"rigMatch", none, [](InitialParams& p) { p.rigMatch = false; }, false, false},
        {"geometric matching", none, [](InitialParams& p) { p.geometricallyVerifiedMatching = 1; }, false, false},
        // Automatic strategies: their detail options are derived, only the strategy counts.
        {"match strategy", none, [](InitialParams& p) { p.matchStrategy = zomra::MatchCustom; }, false, false},
        {"auto matching detail", none, [](InitialParams& p) { p.matchTimeNbNeighbours = 5; }, false, true},
        {"auto matching NaN distance", none, [](InitialParams& p) { p.matchRelativeDistanceImages = kNaN; }, false,
         true},
        {"rematch strategy", none, [](InitialParams& p) { p.rematchStrategy = zomra::RematchCustom; }, false,
         false},
        {"auto rematch overlap", none, [](InitialParams& p) { p.rematchOverlap = 0.5f; }, false, true},
        {"scale strategy", none, [](InitialParams& p) { p.keypointsImageScale = zomra::FeatureScaleRapid; }, false,
         false},
        {"auto image scale", none, [](InitialParams& p) { p.imageScale = 0.5; }, false, true},
        // Custom strategies on both sides: the details must agree.
        {"custom matching", [](InitialParams& p) { p.matchStrategy = zomra::MatchCustom; }, none, true, true},
        {"custom matching detail", [](InitialParams& p) { p.matchStrategy = zomra::MatchCustom; },
         [](InitialParams& p) { p.matchTimeNbNeighbours = 5; }, false, false},
        {"custom matchAll", [](InitialParams& p) { p.matchStrategy = zomra::MatchCustom; },
         [](InitialParams& p) { p.matchAll = true; }, false, false},
        {"custom overlap within epsilon", [](InitialParams& p) { p.rematchStrategy = zomra::RematchCustom; },
         [&](InitialParams& p) { p.rematchOverlap = overlapNextUp; }, false, true},
        {"custom overlap", [](InitialParams& p) { p.rematchStrategy = zomra::RematchCustom; },
         [](InitialParams& p) { p.rematchOverlap = 0.31f; }, false, false},
        {"custom rematch", [](InitialParams& p) { p.rematchStrategy = zomra::RematchCustom; },
         [](InitialParams& p) { p.rematch = false; }, false, false},
        {"custom image scale", [](InitialParams& p) { p.keypointsImageScale = zomra::FeatureScaleCustom; },
         [](InitialParams& p) { p.imageScale = 0.5; }, false, false},
        {"custom scale equal", [](InitialParams& p) { p.keypointsImageScale = zomra::FeatureScaleCustom; }, none,
         true, true},
    };
    for (const Case& c : cases) {
        InitialParams a;
        c.both(a);
        InitialParams b = a;
        c.other(b);
        EXPECT_EQ(a == b, c.equal) << c.what;
        EXPECT_EQ(b == a, c.equal) << c.what;
        EXPECT_EQ(a != b, !c.equal) << c.what;
        EXPECT_EQ(a.compatibleWith(b), c.compatible) << c.what;
        EXPECT_EQ(b.compatibleWith(a), c.compatible) << c.what;
    }

    InitialParams nan;
    nan.imageScale = kNaN;
    EXPECT_FALSE(nan == nan);
    EXPECT_TRUE(nan != nan);
}

// A complete perspective camera model of the given size.
zomra::CameraData cameraOfSize(std::uint64_t width, std::uint64_t height)
{
    zomra::CameraData c;
    c.setName(QStringLiteral("cam_%1x%2").arg(width).arg(height));
    c.params.width = width;
    c.params.height = height;
    c.params.ppx = width / 2.0;
    c.params.ppy = height / 2.0;
    c.params.pixelSize = 2.4;
    c.params.perspective.focalLengthPx = 3000.0;
    c.params.pixel2mm();
    return c;
}

struct Project {
    std::uint64_t geotagged = 0;   // enabled images with a position
    std::uint64_t plain = 0;       // enabled images without a position
    std::uint64_t disabled = 0;    // disabled images with a position
    std::vector<std::pair<std::uint64_t, std::uint64_t>> cameras{{5472, 3648}}; // 20 megapixels
    bool rig = false;
};

zomra::Inputs inputsOf(const Project& p)
{
    zomra::Inputs in;
    std::uint64_t cameraId = zomra::kNoCameraId;
    for (const auto& size : p.cameras)
        cameraId = in.addCamera(cameraOfSize(size.first, size.second));
    auto add = [&](bool positioned, bool enabled) {
        zomra::InputImage image;
        image.setPath(QStringLiteral("/data/img_%1.jpg").arg(in.images.size()));
        image.cameraId = cameraId;
        image.enabled = enabled;
        if (positioned)
            image.geo.gps = Eigen::Vector3d(430.0, 46.5, 6.6);
        in.images.push_back(image);
    };
    for (std::uint64_t i = 0; i < p.geotagged; ++i)
        add(true, true);
    for (std::uint64_t i = 0; i < p.plain; ++i)
        add(false, true);
    for (std::uint64_t i = 0; i < p.disabled; ++i)
        add(true, false);
    if (p.rig)
        in.addCameraRig(zomra::Rig(QStringLiteral("rig"), zomra::RigDetectionDirectory));
    return in;
}

TEST(InitialParams, PresetsFromTheImagesChooseMatchingAndRematch)
{
    struct Case {
        const char* what;
        Project project;
        Mutation before;   // applied to a default group before the presets
        Mutation expected; // applied to that group to give the expected one
    };
    const Mutation none = [](InitialParams&) {};
    const auto aerialGeotagged = [](int neighbours, bool rematch) {
        return [=](InitialParams& p) {
            p.matchTimeNbNeighbours = neighbours;
            p.matchUseTriangulation = true;
            p.matchRelativeDistanceImages = 0.0;
            p.matchMtpMaxImagePair = 5;
            p.matchImageSimilarityMaxPairs = 1;
            p.rematch = rematch;
        };
    };
    const Case cases[] = {
        {"600 geotagged, 20 MP", Project{600}, none, aerialGeotagged(1, false)},
        {"500 geotagged", Project{500}, none, aerialGeotagged(2, true)},
        {"500 geotagged and 100 disabled", Project{500, 0, 100}, none, aerialGeotagged(2, true)},
        {"500 geotagged and 1 without position", Project{500, 1}, none, aerialGeotagged(1, false)},
        {"aerial without positions", Project{0, 600}, none,
         [](InitialParams& p) {
             p.matchTimeNbNeighbours = 3;
             p.matchUseTriangulation = false;
             p.matchRelativeDistanceImages = 0.0;
             p.matchMtpMaxImagePair = 5;
             p.matchImageSimilarityMaxPairs = 6;
         }},
        {"oblique geotagged", Project{20}, [](InitialParams& p) { p.matchStrategy = zomra::MatchAutoOblique; },
         [](InitialParams& p) {
             p.matchTimeNbNeighbours = 4;
             p.matchUseTriangulation = false;
             p.matchRelativeDistanceImages = -5.0;
             p.matchMtpMaxImagePair = 50;
             p.matchImageSimilarityMaxPairs = 4;
         }},
        {"oblique without positions", Project{0, 20},
         [](InitialParams& p) { p.matchStrategy = zomra::MatchAutoOblique; },
         [](InitialParams& p) {
             p.matchTimeNbNeighbours = 4;
             p.matchUseTriangulation = false;
             p.matchRelativeDistanceImages = 0.0;
             p.matchMtpMaxImagePair = 50;
             p.matchImageSimilarityMaxPairs = 6;
         }},
        {"accurate geolocation", Project{600},
         [](InitialParams& p) {
             p.calibrationMethod = zomra::CalibrationGeolocationBased;
             p.matchStrategy = zomra::MatchAutoOblique;
         },
         [](InitialParams& p) {
             p.matchTimeNbNeighbours = 0;
             p.matchUseTriangulation = true;
             p.matchRelativeDistanceImages = 0.0;
             p.matchMtpMaxImagePair = 5;
             p.matchImageSimilarityMaxPairs = 0;
             p.rematch = false;
         }},
        {"automatic strategies reset matchAll and the overlap", Project{10},
         [](InitialParams& p) {
             p.matchAll = true;
             p.matchTimeMultiCamera = 1;
             p.rematchOverlap = 0.8f;
             p.rematch = false;
         },
         [&](InitialParams& p) {
             aerialGeotagged(2, true)(p);
             p.matchAll = false;
             p.matchTimeMultiCamera = 0;
             p.rematchOverlap = 0.3f;
         }},
        {"unknown matching strategy", Project{10},
         [](InitialParams& p) {
             p.matchStrategy = static_cast<zomra::MatchingStrategy>(9);
             p.matchAll = true;
             p.matchTimeNbNeighbours = 11;
         },
         [](InitialParams& p) {
             p.matchAll = false;
             p.matchTimeNbNeighbours = 11;
         }},
        {"custom strategies keep their options", Project{600},
         [](InitialParams& p) {
             p.matchStrategy = zomra::MatchCustom;
             p.rematchStrategy = zomra::RematchCustom;
             p.keypointsImageScale = zomra::FeatureScaleCustom;
             p.matchAll = true;
             p.matchTimeNbNeighbours = 9;
             p.matchTimeMultiCamera = 1;
             p.rematchOverlap = 0.8f;
             p.imageScale = 0.3;
         },
         none},
        // Several camera models pair by capture time when nothing else can.
        {"two cameras without positions", Project{0, 10, 0, {{5472, 3648}, {4000, 3000}}}, none,
         [](InitialParams& p) {
             p.matchTimeNbNeighbours = 3;
             p.matchUseTriangulation = false;
             p.matchRelativeDistanceImages = 0.0;
             p.matchMtpMaxImagePair = 5;
             p.matchImageSimilarityMaxPairs = 6;
             p.matchTimeMultiCamera = 1;
         }},
        {"two cameras of a rig", Project{0, 10, 0, {{5472, 3648}, {4000, 3000}}, true}, none,
         [](InitialParams& p) {
             p.matchTimeNbNeighbours = 3;
             p.matchUseTriangulation = false;
             p.matchRelativeDistanceImages = 0.0;
             p.matchMtpMaxImagePair = 5;
             p.matchImageSimilarityMaxPairs = 6;
         }},
        {"two cameras with positions", Project{10, 0, 0, {{5472, 3648}, {4000, 3000}}}, none,
         aerialGeotagged(2, true)},
    };
    for (const Case& c : cases) {
        InitialParams p;
        c.before(p);
        InitialParams expected = p;
        c.expected(expected);
        p.setFromStrategy(inputsOf(c.project));
        EXPECT_TRUE(sameOptions(p, expected)) << c.what << "\n"
                                              << written(p, true).toStdString();
    }
}

TEST(InitialParams, PresetsFromTheImagesChooseTheKeypointScale)
{
    using Sizes = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    struct Case {
        const char* what;
        Sizes cameras;
        double full;
        double rapid;
    };
    const Case cases[] = {
        {"20 MP", Sizes{{5472, 3648}}, 1.0, 0.25},
        {"1.2 MP", Sizes{{1280, 960}}, 2.0, 1.0},
        {"50 MP", Sizes{{8660, 5774}}, 0.5, 0.125},
        {"no camera", Sizes{}, 2.0, 1.0},
        {"exactly 2 MP is small", Sizes{{2000, 1000}}, 2.0, 1.0},
        {"just over 2 MP", Sizes{{2001, 1000}}, 1.0, 0.25},
        {"exactly 40 MP is large", Sizes{{8000, 5000}}, 0.5, 0.125},
        {"just under 40 MP", Sizes{{7999, 5000}}, 1.0, 0.25},
        {"small and large", Sizes{{1280, 960}, {8660, 5774}}, 1.0, 0.25},
        {"small then medium", Sizes{{1280, 960}, {5472, 3648}}, 1.0, 0.25},
        {"large then medium", Sizes{{8660, 5774}, {5472, 3648}}, 1.0, 0.25},
        {"unknown size", Sizes{{0, 0}}, 2.0, 1.0},
    };
    for (const Case& c : cases) {
        Project project{5};
        project.cameras = c.cameras;
        const zomra::Inputs in = inputsOf(project);
        struct Strategy {
            int value;
            double scale;
        };
        for (const Strategy& s : {Strategy{zomra::FeatureScaleFull, c.full}, Strategy{zomra::FeatureScaleRapid, c.rapid},
                                  Strategy{7, c.full}, Strategy{zomra::FeatureScaleCustom, 0.3}}) {
            InitialParams p;
            p.keypointsImageScale = static_cast<zomra::FeatureScaleStrategy>(s.value);
            p.imageScale = 0.3;
            p.setFromStrategy(in);
            EXPECT_EQ(p.imageScale, s.scale) << c.what << " strategy " << s.value;
        }
    }
}

} // namespace
