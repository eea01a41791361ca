// The parameter block of the processing log: exact lines of whole blocks
// (default and customised projects), the lines that appear only under
// conditions, and the log level of every line.

#include <velkad/test/LogCapture.h>
#include "libzomra/params/zomra_param_printer.h"

#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_ortho_params.h"
#include "libdense/zomra_dense_params.h"
#include "libzomra/params/zomra_index_params.h"
#include "libzomra/params/zomra_processing_options.h"
#include "libzomra/params/zomra_inputs.h"

#include <zomra/log/Log.h>

#include <gtest/gtest.h>

#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using namespace zomra;
using velkad::test::LogCapture;

namespace {

const QString kSepA(75, QLatin1Char('-'));
const QString kSepB(72, QLatin1Char('-'));

// Every line logged to the default source while it exists.
struct Captured {
    QStringList messages;
    std::vector<log::level> levels;
};

Captured capture(const std::function<void()>& print)
{
    LogCapture sink;
    print();
    Captured c;
    c.messages = sink.messages();
    for (const log::LogLine& l : sink.lines())
        c.levels.push_back(l.level);
    return c;
}

// Compares line by line so that a failure names the first differing line.
void expectLines(const QStringList& actual, const QStringList& expected)
{
    for (int i = 0; i < std::min(actual.size(), expected.size()); ++i)
        ASSERT_EQ(actual[i].toStdString(), expected[i].toStdString()) << "line " << i + 1;
    EXPECT_EQ(actual.size(), expected.size());
}

void expectAllInfo(const Captured& c)
{
    for (std::size_t i = 0; i < c.levels.size(); ++i)
        EXPECT_EQ(c.levels[i], log::info) << "line " << i + 1;
}

QString line(const char* label, const QString& value) { return QString::fromLatin1(label) + value + QLatin1Char('>'); }

geo::CoordSystem arbitrary(geo::LinearUnits unit, const geo::VerticalDef& vert)
{
    geo::CoordSystem cs;
    cs.setArbitraryCS(unit);
    cs.setVertDef(vert);
    return cs;
}

double rad(double degrees) { return degrees * M_PI / 180.0; }

QStringList defaultInitialLines()
{
    return {
        "Keypoint extraction",
        "Keypoint scale strategy    = <Full>",
        "Image keypoint scale       = <1>",
        "Descriptor type            = <0>",
        "Matching",
        "Strategy                   = <AutoAerial>",
        "Advanced                   = <0>",
        "Sequential                 = <2>",
        "Triangle                   = <1>",
        "Distance                   = <1.5 relative>",
        "MTP                        = <50>",
        "Similarity                 = <2>",
        "Calibration",
        "Targeted Number of Keypoints = <Automatic>",
        "Calibration method         = <Standard>",
        "Optimizer type             = <Standard>",
        "Optimize internals         = <All>",
        "Optimize externals         = <MotionModel>",
        "Rematch strategy           = <Auto>",
        "Rematch images             = <1>",
        "Do sky segmentation        = <1>",
        "Output",
        "Save camera internals and external, AAT, BBA = <1>",
        "Save undistorted images         = <0>",
        "Generate orthomosaic for report = <1>",
        "Create thumbnails               = <1>",
    };
}

QStringList defaultDenseLines()
{
    return {
        "Image scale               = <1/2 (Half image size, Default)>",
        "Multiscale                = <1>",
        "Point density             = <Optimal>",
        "Minimum number of matches = <3>",
        "Matching window size      = <7x7 pixels>",
        "Add-ons",
        "Use SGM                   = <0>",
        "Point Cloud Filters",
        "Use densification area    = <1>",
        "Use annotations           = <1>",
        "Limit camera depth        = <0>",
        "Output",
        "Save PLY                  = <0>",
        "Save XYZ                  = <0>",
        "XYZ delimiter             = <Space>",
        "Save LAS                  = <1>",
        "Save LAZ                  = <0>",
        "Merge Tiles into One File = <0>",
        "Point Cloud Classification",
        "Terrain Classifier        = <0>",
        "Minimum object length (in linearUnit) <0.1>",
        "Maximum object length (in linearUnit) <400>",
        "Minimum object height (in linearUnit) <0.1>",
        "3D Triangle Mesh",
        "Generate 3D textured mesh = <1>",
        "Resolution                = <Medium Resolution (default)>",
        "Maximum Octree Depth      = <12>",
        "Texture size              = <8192x8192>",
        "Decimation Criteria       = <Quantitative>",
        "Maximum number of triangles = <1000000>",
        "Color Balancing           = <0>",
        "Save PLY                  = <0>",
        "Save OBJ                  = <1>",
        "OBJ Tiled Texture         = <0>",
        "Save FBX                  = <1>",
        "Save DXF                  = <0>",
        "Save OSGB                 = <0>",
        "Save PDF3D                = <0>",
        "PDF3D Logo                = <>",
    };
}

QStringList defaultOrthoLines()
{
    return {
        "Resolution [cm/pixel]    = <-1>",
        "Filters",
        "Use noise filtering      = <1>",
        "Use surface smoothing    = <1>",
        "Surface smoothing type   = <Sharp>",
        "Raster DSM",
        "Save DSM TIFF            = <1>",
        "Method                   = <Inverse Distance Weighting>",
        "DSM TIFF merge tiles     = <1>",
        "GridDSM",
        "Save grid DSM XYZ        = <0>",
        "XYZ delimiter            = <Space>",
        "Save grid DSM LAS        = <0>",
        "Save grid DSM LAZ        = <0>",
        "Grid DSM spacing [cm]    = <100>",
        "Orthomosaic",
        "Save orthomosaic TIFF    = <1>",
        "Use visibility           = <1>",
        "Use color balancing      = <1>",
        "Save orthomosaic TIFF merge tiles = <1>",
        "Save orthomosaic TIFF without transparency = <0>",
        "Save KML                 = <0>",
        kSepB,
        "Additional outputs options",
        "Contour lines",
        "Save contour SHP          = <0>",
        "Save contour PDF          = <0>",
        "Save contour DXF          = <0>",
        "Contour base (in LinearUnit) = <0>",
        "Elevation interval (in LinearUnit) = <10>",
        "Resolution [cm]            = <100>",
        "Minimum line size [points] = <20>",
    };
}

QStringList defaultIndexLines()
{
    return {
        "Radiometric Calibration     = <0>",
        "Resolution [cm/pixel]       = <-1>",
        "Downsampling strategy       = <Gauss>",
        "Save reflectance map TIFF   = <0>",
        "Merge Reflectance Tiles     = <0>",
        "Save Index Grid             = <0>",
        "Save Index grid resolution  = <200>",
        "Save Index Range            = <0>",
        "Save Index Range resolution = <400>",
        "Indices to generate         = <()>",
        "Has Regions                 = <0>",
    };
}

// A project with every group changed from its defaults, GCPs, a processing
// area, two rigs and a site calibration.
Param customisedProject()
{
    Param p(QStringLiteral("bridge"), QStringLiteral("/data/survey"));

    Inputs& in = p.inputs();
    in.imgCS.setVertDef(geo::VerticalDef(geo::AltMslEgm96, 0.0));
    in.gcpCS = geo::CoordSystem(32, true, geo::VerticalDef(geo::AltGeoidHeight, 47.25));
    in.outCS = geo::OutCoordSystem(arbitrary(geo::UnitFootUS, geo::VerticalDef(geo::AltArbitrary, 0.0)),
                                   Eigen::Vector3d(1000.0, 2000.0, 0.0));
    geo::SiteCalibration site;
    site.set(geo::CoordSystem(33, true, geo::VerticalDef(geo::AltMslEgm2008, 0.0)),
             RigidTransform3D(RotationMatrix(rad(10.0), rad(-20.0), rad(30.0)),
                              Eigen::Vector3d(100.5, -200.25, 3.0), 1.0005));
    in.setSiteCalibration(site);

    in.addGCP(Gcp(QStringLiteral("g1"), Eigen::Vector3d(500.0, 600.0, 12.0), Eigen::Vector3d(12.0, 46.5, 7.2),
                  GCP_3D, 0.02, 0.02, 0));
    in.addGCP(Gcp(QStringLiteral("c1"), Eigen::Vector3d(510.0, 610.0, 13.0), Eigen::Vector3d(13.0, 46.5, 7.2),
                  CHECK_POINT, 0.02, 0.02, 1));
    p.setOutputRoi({QPointF(0.0, 0.0), QPointF(10.0, 0.0), QPointF(10.0, 10.0), QPointF(0.0, 10.0)});

    Rig rgb;
    rgb.name = QStringLiteral("RGB");
    rgb.mode = RigOptimizeRotation;
    rgb.adjustRefCamera = true;
    in.addCameraRig(rgb);
    Rig multi;
    multi.name = QStringLiteral("MultispectralFiveBandRig1"); // 25 characters
    multi.mode = RigCalibrate;
    multi.adjustRefCamera = false;
    in.addCameraRig(multi);

    InitialParams& i = p.initial();
    i.keypointsImageScale = FeatureScaleCustom;
    i.imageScale = 0.5;
    i.descriptorType = 1;
    i.matchStrategy = MatchCustom;
    i.geometricallyVerifiedMatching = 1;
    i.matchTimeNbNeighbours = 4;
    i.matchUseTriangulation = false;
    i.matchRelativeDistanceImages = 3.0;
    i.matchMtpMaxImagePair = 10;
    i.matchImageSimilarityMaxPairs = 5;
    i.keypointSelectionMethod = KeypointSelectorTargetedCount;
    i.numberOfKeypoints = 8000;
    i.calibrationMethod = CalibrationRelativePipeline;
    i.optimizerType = OptimizerGeneric;
    i.internalParamOptimization = OptimIntAllWithPriors;
    i.externalParamOptimization = OptimExtSix;
    i.rematchStrategy = RematchCustom;
    i.rematch = false;
    i.automaticSkyMasking = false;
    i.exportCameraParamsAATBBA = false;
    i.exportUndistortedImages = true;
    i.generateOrthoInReport = false;
    i.createThumbnails = false;
    i.relativePipelineGeoPairType = QStringList{QStringLiteral("Subsequent"), QStringLiteral("Delaunay")};

    DenseParams& d = p.dense();
    d.pclImageDownscaleFactor = 0;
    d.pclImageMultiscale = false;
    d.pclDensity = 4;
    d.pclMinNoMatches = 6;
    d.pclWindowSize = 9;
    d.addOnUseSGM = true;
    d.addOnSGMOptimizeForDSM = false;
    d.addOnSGMOverlapForward = 60;
    d.addOnSGMOverlapSideward = 40;
    d.pclUseProcessingArea = false;
    d.pclUseAnnotations = false;
    d.pclLimitDepthAutomatically = true;
    d.pclExportPLY = true;
    d.pclExportXYZ = true;
    d.pclExportXYZDelim = DelimComma;
    d.pclExportLAS = false;
    d.pclExportLAZ = true;
    d.pclExportMergeTiles = true;
    d.pclTerrainClassf = true;
    d.pclTerrainClassfMinLength = 0.5;
    d.pclTerrainClassfMaxLength = 250.0;
    d.pclTerrainClassfMinHeight = 0.25;
    d.meshResolution = DenseParams::Custom;
    d.meshMaxOctreeDepth = 14;
    d.meshTextureSize = 5000; // not in the table: empty display name
    d.meshDecimationCriteria = DenseParams::Qualitative;
    d.meshDecimationStrategy = 0.1f;
    d.meshTextureColorBalancing = true;
    d.meshExportPLY = true;
    d.meshExportOBJ = false;
    d.meshExportTiledOBJ = true;
    d.meshExportFBX = false;
    d.meshExportDXF = true;
    d.meshExportOSGB = true;
    d.meshExportPDF3D = true;
    d.meshExportPDF3DLogoPath = QStringLiteral("/logos/company.png");

    OrthoParams& o = p.ortho();
    o.meanResolution = OrthoResolution(1.5);
    o.orthoResolution = OrthoResolution(-2.0);
    o.dsmFilterUseNoiseFilter = false;
    o.dsmFilterUseSmoothing = false;
    o.dsmFilterSmoothingType = 0;
    o.dsmTIFF = false;
    o.dsmMethod = OrthoParams::Triangulation;
    o.dsmTIFFMergeTiles = false;
    o.gridDsmXYZ = true;
    o.gridDsmXYZDelim = DelimTab;
    o.gridDsmLAS = true;
    o.gridDsmGridSpacing = OrthoResolution(50.0);
    o.mosaicTIFF = false;
    o.mosaicVisib = false;
    o.mosaicGainc = false;
    o.mosaicTIFFMergeTiles = false;
    o.mosaicTIFFNoTransparency = true;
    o.mosaicKML = true;
    o.contourSHP = true;
    o.contourDXF = true;
    o.contourBase = 12.5;
    o.contourElevationInterval = 2.0;
    o.contourResolution = OrthoResolution(-4.0);
    o.contourMinLineSize = 30;

    IndexParams& x = p.index();
    x.radiometricCalibrations[3] = zomrf::RadiometricCalibration();
    x.indexDownsamplingMethod = Median;
    x.indexReflectance = true;
    x.indexReflectanceMergeTiles = true;
    x.indexExportPointSHP = true;
    x.indexExportPointSHPGridSize = OrthoResolution(150.0);
    x.indexExportPolygonSHP = true;
    x.indexExportPolygonSHPGridSize = OrthoResolution(-100.0);
    x.formulas.formulas().append(IndexFormula(QStringLiteral("ndvi"), QStringLiteral("(nir-red)/(nir+red)"),
                                              IndexFormula::ProjectDefined));
    IndexFormula off(QStringLiteral("red only"), QStringLiteral("red"), IndexFormula::ProjectDefined);
    off.setEnabled(false);
    x.formulas.formulas().append(off);
    x.formulas.formulas().append(
        IndexFormula(QStringLiteral("green ratio"), QStringLiteral("green/red"), IndexFormula::ProjectDefined));
    x.regions.push_back(OrthoRegion(QStringLiteral("field"), {}));
    return p;
}

} // namespace

TEST(ParamPrinter, DefaultProjectPrintsTheGoldenBlock)
{
    const Param p(QStringLiteral("site"), QStringLiteral("/data/proj"));
    const QString wgs84 = geo::CoordSystem(QStringLiteral("WGS84")).wkt();
    const QString local = arbitrary(geo::UnitMeter, geo::VerticalDef()).wkt();
    ASSERT_FALSE(wgs84.isEmpty());
    ASSERT_FALSE(local.isEmpty());

    QStringList expected{
        kSepA,
        "Version                 = <3.0.17>",
        "Name                    = <site>",
        "Workspace               = </data/proj/>",
        kSepA,
        line("WKT Output              = <", local),
        line("WKT GCP                 = <", wgs84),
        line("WKT IMG                 = <", wgs84),
        "Linear unit             = <m>",
        kSepA,
        "Vert.model Output       = <geoidHeight 0>",
        "Vert.model GCP          = <geoidHeight 0>",
        "Vert.model IMG          = <geoidHeight 0>",
        kSepA, // no site calibration: the closing pair follows at once
        kSepB,
        "ResultDir               = </data/proj/site/>",
        "ReportDir               = </data/proj/site/1_initial/report/>",
        kSepB,
        "Initial processing options",
        "Processing",
    };
    expected << defaultInitialLines(); // no rig lines follow
    expected << kSepB << "Point Cloud options"
             << "Point Cloud Densification" << defaultDenseLines();
    expected << kSepB << "DSM and Orthomosaic options" << defaultOrthoLines();
    expected << kSepB << "Index options" << defaultIndexLines();
    expected << kSepB;

    const Captured c = capture([&] { ParamIO::printParam(p); });
    expectLines(c.messages, expected);
    expectAllInfo(c);
}

TEST(ParamPrinter, CustomisedProjectPrintsTheGoldenBlock)
{
    const Param p = customisedProject();
    const Inputs& in = p.inputs();
    ASSERT_TRUE(p.hasRoi());
    ASSERT_EQ(in.gcps.size(), 2u);
    ASSERT_FALSE(in.gcpCS.wkt().isEmpty());
    ASSERT_FALSE(in.siteCalibration.projCS().wkt().isEmpty());

    QStringList expected{
        kSepA,
        "Version                 = <3.0.17>",
        "Name                    = <bridge>",
        "Workspace               = </data/survey/>",
        kSepA,
        line("WKT Output              = <", arbitrary(geo::UnitFootUS, geo::VerticalDef()).wkt()),
        line("WKT GCP                 = <", geo::CoordSystem(32, true).wkt()),
        line("WKT IMG                 = <", geo::CoordSystem(QStringLiteral("WGS84")).wkt()),
        "Linear unit             = <ft>",
        kSepA,
        "Vert.model Output       = <arbitrary 0>",
        "Vert.model GCP          = <geoidHeight 47.25>",
        "Vert.model IMG          = <egm96 0>",
        kSepA,
        "Site calibration:",
        line("Projection WKT          = <", geo::CoordSystem(33, true).wkt()),
        "Projection vert. model  = <egm2008 0>",
        "Translation             = <100.5 -200.25 3>",
        "Rotation                = <10 -20 30>",
        "Scale                   = <1.0005>",
        kSepA,
        kSepB,
        "ResultDir               = </data/survey/bridge/>",
        "ReportDir               = </data/survey/bridge/1_initial/report/>",
        kSepB,
        "Initial processing options",
        "Processing",
        "Keypoint extraction",
        "Keypoint scale strategy    = <Custom>",
        "Image keypoint scale       = <0.5>",
        "Descriptor type            = <1>",
        "Matching",
        "Strategy                   = <Custom>",
        "Advanced                   = <1>",
        "Sequential                 = <4>",
        "Triangle                   = <0>",
        "Distance                   = <3 absolute>",
        "MTP                        = <10>",
        "Similarity                 = <5>",
        "Calibration",
        "Targeted Number of Keypoints = <CustomNumberOfKeypoints>",
        "Number of Keypoints        = <8000>",
        "Calibration method         = <RelativePipeline>",
        "Optimizer type             = <CERES>",
        "Optimize internals         = <AllWithPriors>",
        "Optimize externals         = <SixParameters>",
        "Rematch strategy           = <Custom>",
        "Rematch images             = <0>",
        "Do sky segmentation        = <0>",
        "Output",
        "Save camera internals and external, AAT, BBA = <0>",
        "Save undistorted images         = <1>",
        "Generate orthomosaic for report = <0>",
        "Create thumbnails               = <0>",
        kSepB,
        "------------ Relative Pipeline Parameters  ----------------------------------",
        "imgSource     = <FilesQt>",
        "imgConverter  = <default>",
        "feaDetector   = <LDAH>",
        "feaSelector   = <SDCOri>",
        "descExtractor = <LDAH>",
        "descMatcher   = <DistFrac>",
        "featuresToSelect = <8000>",
        "geoPairGenerator = <(\"Subsequent\", \"Delaunay\")>",
        "Rig <RGB>                  = <OptimizeRelativeRotation adjust ref. camera>",
        "Rig <MultispectralFiveBandRig1> = <CalibrateRig>",
        kSepB,
        "Point Cloud options",
        "Point Cloud Densification",
        "Image scale               = <1 (Original image size, Slow)>",
        "Multiscale                = <0>",
        "Point density             = <Low (Fast)>",
        "Minimum number of matches = <6>",
        "Matching window size      = <9x9 pixels>",
        "Add-ons",
        "Use SGM                   = <1>",
        "Use Optimize for 2.5D DSM = <0>",
        "Overlap (forward - sideward) = <60% - 40%>",
        "Point Cloud Filters",
        "Use densification area    = <0>",
        "Use annotations           = <0>",
        "Limit camera depth        = <1>",
        "Output",
        "Save PLY                  = <1>",
        "Save XYZ                  = <1>",
        "XYZ delimiter             = <Comma>",
        "Save LAS                  = <0>",
        "Save LAZ                  = <1>",
        "Merge Tiles into One File = <1>",
        "Point Cloud Classification",
        "Terrain Classifier        = <1>",
        "Minimum object length (in linearUnit) <0.5>",
        "Maximum object length (in linearUnit) <250>",
        "Minimum object height (in linearUnit) <0.25>",
        "3D Triangle Mesh",
        "Generate 3D textured mesh = <1>",
        "Resolution                = <Custom>",
        "Maximum Octree Depth      = <14>",
        "Texture size              = <>",
        "Decimation Criteria       = <Qualitative>",
        "Strategy                  = <Aggressive>",
        "Color Balancing           = <1>",
        "Save PLY                  = <1>",
        "Save OBJ                  = <0>",
        "OBJ Tiled Texture         = <1>",
        "Save FBX                  = <0>",
        "Save DXF                  = <1>",
        "Save OSGB                 = <1>",
        "Save PDF3D                = <1>",
        "PDF3D Logo                = </logos/company.png>",
        kSepB,
        "DSM and Orthomosaic options",
        "Resolution [cm/pixel]    = <3>",
        "Filters",
        "Use noise filtering      = <0>",
        "Use surface smoothing    = <0>",
        "Surface smoothing type   = <Smooth>",
        "Raster DSM",
        "Save DSM TIFF            = <0>",
        "Method                   = <Triangulation>",
        "DSM TIFF merge tiles     = <0>",
        "GridDSM",
        "Save grid DSM XYZ        = <1>",
        "XYZ delimiter            = <Tab>",
        "Save grid DSM LAS        = <1>",
        "Save grid DSM LAZ        = <0>",
        "Grid DSM spacing [cm]    = <50>",
        "Orthomosaic",
        "Save orthomosaic TIFF    = <0>",
        "Use visibility           = <0>",
        "Use color balancing      = <0>",
        "Save orthomosaic TIFF merge tiles = <0>",
        "Save orthomosaic TIFF without transparency = <1>",
        "Save KML                 = <1>",
        kSepB,
        "Additional outputs options",
        "Contour lines",
        "Save contour SHP          = <1>",
        "Save contour PDF          = <0>",
        "Save contour DXF          = <1>",
        "Contour base (in LinearUnit) = <12.5>",
        "Elevation interval (in LinearUnit) = <2>",
        "Resolution [cm]            = <6>",
        "Minimum line size [points] = <30>",
        kSepB,
        "Index options",
        "Radiometric Calibration     = <1>",
        "Resolution [cm/pixel]       = <1.5>",
        "Downsampling strategy       = <Median>",
        "Save reflectance map TIFF   = <1>",
        "Merge Reflectance Tiles     = <1>",
        "Save Index Grid             = <1>",
        "Save Index grid resolution  = <150>",
        "Save Index Range            = <1>",
        "Save Index Range resolution = <150>",
        "Indices to generate         = <(\"ndvi\", \"green ratio\")>",
        "Has Regions                 = <1>",
        kSepB,
    };

    const Captured c = capture([&] { ParamIO::printParam(p); });
    expectLines(c.messages, expected);
    expectAllInfo(c);
}

// The group printers print exactly what printParam prints for the group.
TEST(ParamPrinter, GroupPrintersPrintTheGroupBlocks)
{
    const ProcessingOptions defaults;
    expectLines(capture([&] { ParamIO::printInitial(defaults.initial); }).messages, defaultInitialLines());
    expectLines(capture([&] { ParamIO::printDense(defaults.dense); }).messages, defaultDenseLines());
    expectLines(capture([&] { ParamIO::printOrtho(defaults.ortho); }).messages, defaultOrthoLines());
    expectLines(capture([&] { ParamIO::printIndex(defaults.index, defaults.ortho); }).messages,
                defaultIndexLines());
}

// Lines that appear, vanish or change form with one option. `present` must
// appear as consecutive lines; no line of `absent` may appear.
TEST(ParamPrinter, ConditionalLines)
{
    enum Group { Initial, Dense, Ortho, Index };
    struct Case {
        const char* name;
        Group group;
        std::function<void(ProcessingOptions&)> change;
        QStringList present;
        QStringList absent;
    };
    const QString numberOfKeypoints = QStringLiteral("Number of Keypoints        = <10000>");
    const QString sgmDsm = QStringLiteral("Use Optimize for 2.5D DSM = <1>");
    const char* overlapLabel = "Overlap (forward - sideward) = <";
    const std::vector<Case> cases{
        {"relative distance", Initial, [](ProcessingOptions& o) { o.initial.matchRelativeDistanceImages = -1.5; },
         {"Distance                   = <1.5 relative>"}, {}},
        {"absolute distance", Initial, [](ProcessingOptions& o) { o.initial.matchRelativeDistanceImages = 3.0; },
         {"Distance                   = <3 absolute>"}, {}},
        {"zero distance is absolute", Initial,
         [](ProcessingOptions& o) { o.initial.matchRelativeDistanceImages = 0.0; },
         {"Distance                   = <0 absolute>"}, {}},
        {"automatic keypoint count", Initial,
         [](ProcessingOptions& o) { o.initial.keypointSelectionMethod = KeypointSelectorAutomatic; },
         {"Targeted Number of Keypoints = <Automatic>", "Calibration method         = <Standard>"},
         {numberOfKeypoints}},
        {"targeted keypoint count", Initial,
         [](ProcessingOptions& o) { o.initial.keypointSelectionMethod = KeypointSelectorTargetedCount; },
         {"Targeted Number of Keypoints = <CustomNumberOfKeypoints>", numberOfKeypoints,
          "Calibration method         = <Standard>"},
         {}},
        {"geometric verification is 1 only", Initial,
         [](ProcessingOptions& o) { o.initial.geometricallyVerifiedMatching = 2; },
         {"Advanced                   = <0>"}, {}},
        {"strategy outside its table", Initial,
         [](ProcessingOptions& o) { o.initial.matchStrategy = static_cast<MatchingStrategy>(7); },
         {"Strategy                   = <>"}, {}},
        {"no relative pipeline block", Initial,
         [](ProcessingOptions& o) { o.initial.calibrationMethod = CalibrationAlternative; },
         {"Create thumbnails               = <1>"}, {kSepB, "imgSource     = <FilesQt>"}},
        {"default relative pipeline lists", Initial,
         [](ProcessingOptions& o) { o.initial.calibrationMethod = CalibrationRelativePipeline; },
         {"featuresToSelect = <10000>", "geoPairGenerator = <(\"Subsequent\", \"BruteForce\", \"Delaunay\")>"},
         {}},
        {"SGM off", Dense,
         [](ProcessingOptions& o) {
             o.dense.addOnUseSGM = false;
             o.dense.addOnSGMOverlapForward = 60;
             o.dense.addOnSGMOverlapSideward = 40;
         },
         {"Use SGM                   = <0>", "Point Cloud Filters"}, {sgmDsm, line(overlapLabel, "60% - 40%")}},
        {"SGM without forward overlap", Dense,
         [](ProcessingOptions& o) {
             o.dense.addOnUseSGM = true;
             o.dense.addOnSGMOverlapSideward = 40;
         },
         {"Use SGM                   = <1>", sgmDsm, "Point Cloud Filters"}, {}},
        {"SGM without sideward overlap", Dense,
         [](ProcessingOptions& o) {
             o.dense.addOnUseSGM = true;
             o.dense.addOnSGMOverlapForward = 60;
         },
         {sgmDsm, "Point Cloud Filters"}, {}},
        {"SGM with both overlaps", Dense,
         [](ProcessingOptions& o) {
             o.dense.addOnUseSGM = true;
             o.dense.addOnSGMOverlapForward = 60;
             o.dense.addOnSGMOverlapSideward = 40;
         },
         {sgmDsm, "Overlap (forward - sideward) = <60% - 40%>", "Point Cloud Filters"}, {}},
        {"quantitative decimation shows the triangle count", Dense,
         [](ProcessingOptions& o) {
             o.dense.meshDecimationCriteria = DenseParams::Quantitative;
             o.dense.meshMaxTriangles = 250000;
         },
         {"Decimation Criteria       = <Quantitative>", "Maximum number of triangles = <250000>",
          "Color Balancing           = <0>"},
         {"Strategy                  = <Sensitive>"}},
        {"qualitative decimation shows the strategy", Dense,
         [](ProcessingOptions& o) { o.dense.meshDecimationCriteria = DenseParams::Qualitative; },
         {"Decimation Criteria       = <Qualitative>", "Strategy                  = <Sensitive>",
          "Color Balancing           = <0>"},
         {"Maximum number of triangles = <1000000>"}},
        {"window size outside its table", Dense, [](ProcessingOptions& o) { o.dense.pclWindowSize = 8; },
         {"Matching window size      = <>"}, {}},
        {"relative ortho resolution", Ortho,
         [](ProcessingOptions& o) {
             o.ortho.orthoResolution = OrthoResolution(-2.0);
             o.ortho.meanResolution = OrthoResolution(1.5);
         },
         {"Resolution [cm/pixel]    = <3>"}, {}},
        {"absolute ortho resolution", Ortho,
         [](ProcessingOptions& o) {
             o.ortho.orthoResolution = OrthoResolution(5.0);
             o.ortho.meanResolution = OrthoResolution(1.5);
         },
         {"Resolution [cm/pixel]    = <5>"}, {}},
        {"index resolution against the ortho mean", Index,
         [](ProcessingOptions& o) {
             o.index.indexResolution = OrthoResolution(-3.0);
             o.ortho.meanResolution = OrthoResolution(2.5);
         },
         {"Resolution [cm/pixel]       = <7.5>"}, {}},
        {"disabled formulas are not listed", Index,
         [](ProcessingOptions& o) {
             IndexFormula f(QStringLiteral("ndvi"), QStringLiteral("nir"), IndexFormula::ProjectDefined);
             f.setEnabled(false);
             o.index.formulas.formulas().append(f);
         },
         {"Indices to generate         = <()>"}, {}},
    };

    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        ProcessingOptions o;
        tc.change(o);
        const QStringList lines = capture([&] {
                                      switch (tc.group) {
                                      case Initial: ParamIO::printInitial(o.initial); break;
                                      case Dense: ParamIO::printDense(o.dense); break;
                                      case Ortho: ParamIO::printOrtho(o.ortho); break;
                                      case Index: ParamIO::printIndex(o.index, o.ortho); break;
                                      }
                                  }).messages;
        const int at = lines.indexOf(tc.present.value(0));
        ASSERT_GE(at, 0) << tc.present.value(0).toStdString();
        EXPECT_EQ(lines.mid(at, tc.present.size()), tc.present);
        for (const QString& gone : tc.absent)
            EXPECT_FALSE(lines.contains(gone)) << gone.toStdString();
    }
}

// A rig line pads the name to 20 characters; longer names get no padding.
TEST(ParamPrinter, RigLines)
{
    struct Case {
        QString name;
        RigSecondaryProcType mode;
        bool adjust;
        QString expected;
    };
    const std::vector<Case> cases{
        {"RGB", RigOptimizeRotation, true,
         "Rig <RGB>                  = <OptimizeRelativeRotation adjust ref. camera>"},
        {"ABCDEFGHIJKLMNOPQRS", RigFixedRelatives, false, "Rig <ABCDEFGHIJKLMNOPQRS>  = <FixedRelatives>"},
        {"ABCDEFGHIJKLMNOPQRST", RigFixedRelatives, false, "Rig <ABCDEFGHIJKLMNOPQRST> = <FixedRelatives>"},
        {"MultispectralFiveBandRig1", RigDisabled, true,
         "Rig <MultispectralFiveBandRig1> = <DisableRig adjust ref. camera>"},
        {"", RigRelyOnRelatives, false, "Rig <>                     = <RelyOnRelatives>"},
    };
    Param p(QStringLiteral("rigs"), QStringLiteral("/data"));
    for (const Case& tc : cases) {
        Rig rig;
        rig.name = tc.name;
        rig.mode = tc.mode;
        rig.adjustRefCamera = tc.adjust;
        p.inputs().addCameraRig(rig);
    }
    const QStringList lines = capture([&] { ParamIO::printParam(p); }).messages;

    // The rig lines come in list order right after the initial group's block.
    const int at = lines.indexOf(QStringLiteral("Create thumbnails               = <1>"));
    ASSERT_GE(at, 0);
    for (std::size_t k = 0; k < cases.size(); ++k)
        EXPECT_EQ(lines.value(at + 1 + static_cast<int>(k)).toStdString(), cases[k].expected.toStdString());
    EXPECT_EQ(lines.value(at + 1 + static_cast<int>(cases.size())), kSepB);
}
