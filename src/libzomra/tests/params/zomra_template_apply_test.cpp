#include <velkad/test/TestSupport.h>

#include "libzomra/params/zomra_template_apply.h"
#include "libzomra/params/zomra_inputs.h"

#include <string>
#include <vector>

using namespace zomra;

namespace {

IndexFormula formula(const char* name, bool enabled, IndexFormula::Source source = IndexFormula::ProjectDefined)
{
    IndexFormula f(QString::fromUtf8(name), QStringLiteral("red"), source);
    f.setEnabled(enabled);
    return f;
}

// A template whose options differ from the defaults, expert options
// included.
ProcessingOptions templateOptions()
{
    ProcessingOptions o;
    o.initial.matchStrategy = MatchCustom;
    o.initial.matchAll = true;
    o.initial.targetCameraDist = 12.0;
    o.initial.numberOfKeypoints = 4000;
    o.initial.relativePipelineFeaDetector = QStringLiteral("Other");
    o.dense.pclDensity = 4;
    o.dense.meshMaxNormalDeviation = 30.0f;
    o.dense.meshTextureImageGroups = QStringList{QStringLiteral("rgb")};
    o.ortho.orthoResolution.setCm(3.5);
    o.ortho.meanResolution.setCm(9.0);
    o.ortho.importedDsmPath = QStringLiteral("/template/dsm.tif");
    o.ortho.kmlMinZoom = 1;
    o.ortho.kmlMaxZoom = 2;
    o.ortho.mosaicGainc = false;
    o.index.indexReflectance = true;
    o.index.computeIndexDsm = false;
    o.index.indexResolution.setCm(7.0);
    o.index.indexDownsamplingMethod = Max;
    o.index.regions.push_back(OrthoRegion(QStringLiteral("template region"), {}));
    o.index.rangeInfos.push_back(zomrf::RangeInfo(QStringLiteral("t"), QStringLiteral("r"), 3));
    o.index.radiometricCalibrations[9] = zomrf::RadiometricCalibration();
    o.index.directSunlightFractions[BandInfo(QStringLiteral("red"), 660.0, 40.0)] = 0.1;
    return o;
}

// A project with its own values in everything a template must not touch.
ProcessingOptions projectOptions()
{
    ProcessingOptions o;
    o.ortho.meanResolution.setCm(2.5);
    o.ortho.importedDsmPath = QStringLiteral("/project/dsm.tif");
    o.ortho.kmlMinZoom = 12;
    o.ortho.kmlMaxZoom = 19;
    o.ortho.orthoResolution.setCm(1.0);
    o.index.regions.push_back(OrthoRegion(QStringLiteral("field"), {{{0, 0}, {0, 1}, {1, 1}}}));
    zomrf::RangeInfo classes(QStringLiteral("ndvi"), QStringLiteral("field"), 0);
    classes.addRange(0.5, QStringLiteral("low"));
    o.index.rangeInfos.push_back(classes);
    zomrf::RadiometricCalibration calibration;
    calibration.imagePath = QStringLiteral("/data/target.tif");
    o.index.radiometricCalibrations[0] = calibration;
    o.index.directSunlightFractions[BandInfo(QStringLiteral("nir"), 840.0, 40.0)] = 0.7;
    return o;
}

} // namespace

TEST(CopyTemplateOptionsTest, CopiesEverythingButWhatMakesTheProjectIndividual)
{
    const ProcessingOptions source = templateOptions();
    const ProcessingOptions before = projectOptions();
    ProcessingOptions project = before;
    copyTemplateOptions(source, project, nullptr);

    ProcessingOptions expected = source;
    expected.ortho.meanResolution = before.ortho.meanResolution;
    expected.index.regions = before.index.regions;
    expected.index.rangeInfos = before.index.rangeInfos;
    expected.index.radiometricCalibrations = before.index.radiometricCalibrations;
    EXPECT_TRUE(project == expected);

    // What equality does not look at.
    EXPECT_EQ(project.ortho.importedDsmPath, QStringLiteral("/project/dsm.tif"));
    EXPECT_EQ(project.ortho.kmlMinZoom, 12);
    EXPECT_EQ(project.ortho.kmlMaxZoom, 19);
    EXPECT_EQ(project.index.directSunlightFractions, before.index.directSunlightFractions);
    EXPECT_FALSE(project.index.computeIndexDsm);
    EXPECT_EQ(project.dense.meshMaxNormalDeviation, 30.0f);
    EXPECT_EQ(project.initial.relativePipelineFeaDetector, QStringLiteral("Other"));
    EXPECT_DOUBLE_EQ(project.ortho.orthoResolution.value(), 3.5);
    EXPECT_DOUBLE_EQ(project.ortho.meanResolution.value(), 2.5);
}

TEST(CopyTemplateOptionsTest, DefaultTemplateResetsEveryCopiedOption)
{
    ProcessingOptions project = templateOptions(); // non-default everywhere, expert options included
    copyTemplateOptions(ProcessingOptions(), project, nullptr);

    EXPECT_TRUE(project.initial == InitialParams());
    EXPECT_TRUE(project.dense == DenseParams());
    EXPECT_EQ(project.dense.meshMaxNormalDeviation, DenseParams().meshMaxNormalDeviation);
    OrthoParams ortho;
    ortho.meanResolution.setCm(9.0);
    EXPECT_TRUE(project.ortho == ortho);
    EXPECT_TRUE(project.ortho.mosaicGainc);
    EXPECT_EQ(project.index.indexDownsamplingMethod, Gauss);
    EXPECT_TRUE(project.index.computeIndexDsm);
    EXPECT_FALSE(project.index.indexReflectance);
    EXPECT_EQ(project.index.regions.size(), 1u) << "the project's regions stay";
}

TEST(CopyTemplateOptionsTest, DisplayNameTablesStayTheProjects)
{
    ProcessingOptions source;
    source.initial.matchStrategyNames = OptionMap<MatchingStrategy>{{MatchAutoAerial, QStringLiteral("T-aerial")}};
    source.initial.keypointsImageScaleNames = OptionMap<FeatureScaleStrategy>{{FeatureScaleFull, QStringLiteral("T")}};
    source.dense.pclDensityNames = OptionMap<int>{{2, QStringLiteral("T-optimal")}};
    source.dense.meshResolutionNames = OptionMap<DenseParams::MeshSettings>{};
    source.ortho.dsmMethodNames = OptionMap<OrthoParams::DSMType>{};
    source.ortho.dsmFilterSmoothingTypeNames = OptionMap<std::int32_t>{};

    ProcessingOptions project;
    const ProcessingOptions before = project;
    copyTemplateOptions(source, project, nullptr);

    EXPECT_EQ(project.initial.matchStrategyNames.names(), before.initial.matchStrategyNames.names());
    EXPECT_EQ(project.initial.rematchStrategyNames.names(), before.initial.rematchStrategyNames.names());
    EXPECT_EQ(project.initial.keypointsImageScaleNames.names(), before.initial.keypointsImageScaleNames.names());
    EXPECT_EQ(project.dense.pclDensityNames.names(), before.dense.pclDensityNames.names());
    EXPECT_EQ(project.dense.meshResolutionNames.names(), before.dense.meshResolutionNames.names());
    EXPECT_EQ(project.ortho.dsmMethodNames.names(), before.ortho.dsmMethodNames.names());
    EXPECT_EQ(project.ortho.dsmFilterSmoothingTypeNames.names(), before.ortho.dsmFilterSmoothingTypeNames.names());
}

TEST(CopyTemplateOptionsTest, EnablesExactlyTheTemplatesFormulas)
{
    ProcessingOptions project;
    project.index.formulas.formulas() = {
        formula("ndvi", true),
        formula("grayscale", false),
        formula("mine", true, IndexFormula::UserDefined),
        formula("switched off", true),
        formula("unnamed by template", true),
    };
    ProcessingOptions source;
    source.index.formulas.formulas() = {
        formula("temperature [°C]", true),
        formula("ndvi", true),
        formula("mine", true, IndexFormula::UserDefined),
        formula("switched off", false),
        formula("new but off", false),
    };
    copyTemplateOptions(source, project, nullptr);

    struct Expected {
        const char* name;
        bool enabled;
        IndexFormula::Source source;
    };
    const std::vector<Expected> expected = {
        {"ndvi", true, IndexFormula::ProjectDefined},
        {"grayscale", false, IndexFormula::ProjectDefined},
        {"mine", true, IndexFormula::ProjectDefined},
        {"switched off", false, IndexFormula::ProjectDefined},
        {"unnamed by template", false, IndexFormula::ProjectDefined},
        {"temperature [°C]", true, IndexFormula::ProjectDefined},
        {"new but off", false, IndexFormula::ProjectDefined},
    };
    const QList<IndexFormula>& got = project.index.formulas.formulas();
    ASSERT_EQ(got.size(), static_cast<int>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const IndexFormula& f = got.at(static_cast<int>(i));
        EXPECT_EQ(f.name().toStdString(), expected[i].name) << i;
        EXPECT_EQ(f.enabled(), expected[i].enabled) << expected[i].name;
        EXPECT_EQ(f.source(), expected[i].source) << expected[i].name;
    }
}

TEST(CopyTemplateOptionsTest, InputsAddTheirCamerasBuiltInFormulas)
{
    Inputs inputs;
    CameraData camera;
    camera.setName(QStringLiteral("MS"));
    camera.params.width = 1280;
    camera.params.height = 960;
    camera.bands = bands_t({band_t(QStringLiteral("nir"), 840.0, 40.0, 0.5), band_t(QStringLiteral("red"), 660.0, 40.0, 0.5)},
                           QStringLiteral("nir_red"));
    const std::uint64_t id = inputs.addCamera(camera);
    InputImage image;
    image.setPath(QStringLiteral("/data/img.tif"));
    image.group = QStringLiteral("group1");
    image.cameraId = id;
    inputs.addImage(image);

    const ProcessingOptions source = templateOptions();
    const std::vector<const Inputs*> givens{nullptr, &inputs};
    for (const Inputs* given : givens) {
        ProcessingOptions project;
        copyTemplateOptions(source, project, given);
        const int at = project.index.formulas.indexOf(QStringLiteral("ndvi"));
        if (given) {
            ASSERT_GE(at, 0);
            EXPECT_EQ(project.index.formulas.formulas().at(at).source(), IndexFormula::BuiltIn);
        } else {
            EXPECT_EQ(at, -1);
        }
        EXPECT_DOUBLE_EQ(project.initial.targetCameraDist, 12.0) << "no subject distance in the images";
    }

    // The first image's subject distance becomes the target camera distance;
    // a zero distance (absent) keeps the template's.
    for (const auto& [distance, expected] : {std::pair<double, double>{35.5, 35.5}, {0.0, 12.0}}) {
        Inputs withDistance = inputs;
        withDistance.images.front().exif.distance = distance;
        ProcessingOptions project;
        copyTemplateOptions(source, project, &withDistance);
        EXPECT_DOUBLE_EQ(project.initial.targetCameraDist, expected) << distance;
    }

    // The automatic matching presets follow the images (none geotagged here).
    ProcessingOptions aerial;
    aerial.initial.matchTimeNbNeighbours = 2;
    for (const Inputs* given : givens) {
        ProcessingOptions project;
        copyTemplateOptions(aerial, project, given);
        EXPECT_EQ(project.initial.matchTimeNbNeighbours, given ? 3 : 2);
    }

    const ProcessingOptions specialised = specialiseTemplateOptions(source, inputs);
    EXPECT_GE(specialised.index.formulas.indexOf(QStringLiteral("ndvi")), 0);
    EXPECT_EQ(source.index.formulas.indexOf(QStringLiteral("ndvi")), -1) << "the template itself is not changed";
}
