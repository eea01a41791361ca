#include "libzomra/params/zomra_param_printer.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_ortho_params.h"
#include "libdense/zomra_dense_params.h"
#include "libzomra/params/zomra_index_params.h"
#include "libzomra/params/zomra_inputs.h"

#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_enums.h"
#include "libzomra/params/zomra_option_fields.h"
#include "libzomra/params/zomra_param_paths.h"

#include <zomra/cuda/Cuda.h>
#include <zomra/framework/ProcessingResources.h>
#include <zomra/geo/CoordSystem.h>
#include <zomra/log/Log.h>
#include <zomra/model/Enums.h>
#include <zomra/text/Text.h>

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace zomra {

namespace {

const char* const kSeparatorA = "---------------------------------------------------------------------------";
const char* const kSeparatorB = "------------------------------------------------------------------------";

// Labels of the rig lines are padded to this many characters.
constexpr int kRigNameWidth = 20;

void heading(const char* text)
{
    log_info() << text;
}

// label, value, ">".
template <class T>
void valueLine(const char* label, const T& value)
{
    log_info() << label << value << '>';
}

// label, the option's value in the form its field prints it, ">". Resolutions
// are resolved against `mean`.
template <class Group, class Member>
void optionLine(const char* label, const Group& g, Member member, const OrthoResolution& mean = OrthoResolution())
{
    log::LogStreamer line = log_info();
    line << label;
    Group::fields().of(member).print(line, g, mean);
    line << '>';
}

// ("a", "b"): quoted so that empty entries and blanks stay visible.
QString listText(const QStringList& list)
{
    QString out = QStringLiteral("(");
    for (int i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += QStringLiteral(", ");
        out += QLatin1Char('"') + list[i] + QLatin1Char('"');
    }
    out += QLatin1Char(')');
    return out;
}

// The vertical reference's text, a space and the geoid height.
void verticalLine(const char* label, const geo::VerticalDef& vert)
{
    log_info() << label << text::toString(vert.ref) << ' ' << vert.height << '>';
}

void printSiteCalibration(const geo::SiteCalibration& calibration)
{
    const RigidTransform3D& transf = calibration.transf();
    const Eigen::RowVector3d angles = transf.R.eulerAnglesAsDegree();
    log_info() << kSeparatorA;
    heading("Site calibration:");
    valueLine("Projection WKT          = <", calibration.projCS().wkt());
    verticalLine("Projection vert. model  = <", calibration.projCS().vertDef());
    log_info() << "Translation             = <" << transf.t.x() << ' ' << transf.t.y() << ' ' << transf.t.z()
               << '>';
    log_info() << "Rotation                = <" << angles(0) << ' ' << angles(1) << ' ' << angles(2) << '>';
    valueLine("Scale                   = <", transf.s);
}

void printRig(const Rig& rig)
{
    const QString padding(std::max(0, kRigNameWidth - rig.name.size()), QLatin1Char(' '));
    log_info() << "Rig <" << rig.name << '>' << padding << " = <" << text::toString(rig.mode)
               << (rig.adjustRefCamera ? " adjust ref. camera" : "") << '>';
}

} // namespace

void ParamIO::printParam(const Param& param)
{
    const Inputs& inputs = param.inputs();

    log_info() << kSeparatorA;
    valueLine("Version                 = <", Param::version());
    valueLine("Name                    = <", param.name());
    valueLine("Workspace               = <", param.workspaceDir());
    log_info() << kSeparatorA;
    valueLine("WKT Output              = <", inputs.outCS.wkt());
    valueLine("WKT GCP                 = <", inputs.gcpCS.wkt());
    valueLine("WKT IMG                 = <", inputs.imgCS.wkt());
    valueLine("Linear unit             = <", param.unitZName());
    log_info() << kSeparatorA;
    verticalLine("Vert.model Output       = <", inputs.outCS.vertDef());
    verticalLine("Vert.model GCP          = <", inputs.gcpCS.vertDef());
    verticalLine("Vert.model IMG          = <", inputs.imgCS.vertDef());
    if (inputs.siteCalibration.enabled())
        printSiteCalibration(inputs.siteCalibration);
    log_info() << kSeparatorA;

    log_info() << kSeparatorB;
    valueLine("ResultDir               = <", resultDir(param));
    valueLine("ReportDir               = <", reportDir(param));
    log_info() << kSeparatorB;

    heading("Initial processing options");
    heading("Processing");
    printInitial(param.initial());
    for (const Rig& rig : inputs.rigs)
        printRig(rig);
    log_info() << kSeparatorB;

    heading("Point Cloud options");
    heading("Point Cloud Densification");
    printDense(param.dense());
    log_info() << kSeparatorB;

    heading("DSM and Orthomosaic options");
    printOrtho(param.ortho());
    log_info() << kSeparatorB;

    heading("Index options");
    printIndex(param.index(), param.ortho());

    if (cuda::isFeatureAvailable()) {
        const ProcessingResources* resources = getProcessingResources();
        log_info() << kSeparatorB;
        valueLine("Cuda capable devices      = <", resources->gpuCount());
        for (int i = 0; i < resources->gpuCount(); ++i) {
            valueLine("  Id                      = <", i);
            valueLine("    Name                  = <", resources->gpuName(i));
            valueLine("    Enabled               = <", resources->gpuEnabled(i));
        }
    }
    log_info() << kSeparatorB;
}

void ParamIO::printInitial(const InitialParams& p)
{
    using I = InitialParams;
    heading("Keypoint extraction");
    optionLine("Keypoint scale strategy    = <", p, &I::keypointsImageScale);
    optionLine("Image keypoint scale       = <", p, &I::imageScale);
    optionLine("Descriptor type            = <", p, &I::descriptorType);

    heading("Matching");
    optionLine("Strategy                   = <", p, &I::matchStrategy);
    optionLine("Advanced                   = <", p, &I::geometricallyVerifiedMatching);
    optionLine("Sequential                 = <", p, &I::matchTimeNbNeighbours);
    optionLine("Triangle                   = <", p, &I::matchUseTriangulation);
    // A negative distance is relative to the image spacing.
    log_info() << "Distance                   = <" << std::fabs(p.matchRelativeDistanceImages)
               << (p.matchRelativeDistanceImages < 0.0 ? " relative" : " absolute") << '>';
    optionLine("MTP                        = <", p, &I::matchMtpMaxImagePair);
    optionLine("Similarity                 = <", p, &I::matchImageSimilarityMaxPairs);

    heading("Calibration");
    optionLine("Targeted Number of Keypoints = <", p, &I::keypointSelectionMethod);
    if (p.keypointSelectionMethod == KeypointSelectorTargetedCount)
        optionLine("Number of Keypoints        = <", p, &I::numberOfKeypoints);
    optionLine("Calibration method         = <", p, &I::calibrationMethod);
    optionLine("Optimizer type             = <", p, &I::optimizerType);
    optionLine("Optimize internals         = <", p, &I::internalParamOptimization);
    optionLine("Optimize externals         = <", p, &I::externalParamOptimization);
    optionLine("Rematch strategy           = <", p, &I::rematchStrategy);
    optionLine("Rematch images             = <", p, &I::rematch);
    optionLine("Do sky segmentation        = <", p, &I::automaticSkyMasking);

    heading("Output");
    optionLine("Save camera internals and external, AAT, BBA = <", p, &I::exportCameraParamsAATBBA);
    optionLine("Save undistorted images         = <", p, &I::exportUndistortedImages);
    optionLine("Generate orthomosaic for report = <", p, &I::generateOrthoInReport);
    optionLine("Create thumbnails               = <", p, &I::createThumbnails);

    // The relative-pipeline names are not stored options (they come from the
    // read-only `dravelline` child).
    if (!p.isRelativePipeline())
        return;
    log_info() << kSeparatorB;
    heading("------------ Relative Pipeline Parameters  ----------------------------------");
    valueLine("imgSource     = <", p.relativePipelineImgSource);
    valueLine("imgConverter  = <", p.relativePipelineImgConverter);
    valueLine("feaDetector   = <", p.relativePipelineFeaDetector);
    valueLine("feaSelector   = <", p.relativePipelineFeaSelector);
    valueLine("descExtractor = <", p.relativePipelineDescExtractor);
    valueLine("descMatcher   = <", p.relativePipelineDescMatcher);
    optionLine("featuresToSelect = <", p, &I::numberOfKeypoints);
    valueLine("geoPairGenerator = <", listText(p.relativePipelineGeoPairType));
}

void ParamIO::printDense(const DenseParams& p)
{
    using D = DenseParams;
    optionLine("Image scale               = <", p, &D::pclImageDownscaleFactor);
    optionLine("Multiscale                = <", p, &D::pclImageMultiscale);
    optionLine("Point density             = <", p, &D::pclDensity);
    optionLine("Minimum number of matches = <", p, &D::pclMinNoMatches);
    optionLine("Matching window size      = <", p, &D::pclWindowSize);

    heading("Add-ons");
    optionLine("Use SGM                   = <", p, &D::addOnUseSGM);
    if (p.addOnUseSGM) {
        optionLine("Use Optimize for 2.5D DSM = <", p, &D::addOnSGMOptimizeForDSM);
        if (p.addOnSGMOverlapForward != -1 && p.addOnSGMOverlapSideward != -1)
            log_info() << "Overlap (forward - sideward) = <" << p.addOnSGMOverlapForward << "% - "
                       << p.addOnSGMOverlapSideward << "%>";
    }

    heading("Point Cloud Filters");
    optionLine("Use densification area    = <", p, &D::pclUseProcessingArea);
    optionLine("Use annotations           = <", p, &D::pclUseAnnotations);
    optionLine("Limit camera depth        = <", p, &D::pclLimitDepthAutomatically);

    heading("Output");
    optionLine("Save PLY                  = <", p, &D::pclExportPLY);
    optionLine("Save XYZ                  = <", p, &D::pclExportXYZ);
    optionLine("XYZ delimiter             = <", p, &D::pclExportXYZDelim);
    optionLine("Save LAS                  = <", p, &D::pclExportLAS);
    optionLine("Save LAZ                  = <", p, &D::pclExportLAZ);
    optionLine("Merge Tiles into One File = <", p, &D::pclExportMergeTiles);

    heading("Point Cloud Classification");
    optionLine("Terrain Classifier        = <", p, &D::pclTerrainClassf);
    optionLine("Minimum object length (in linearUnit) <", p, &D::pclTerrainClassfMinLength);
    optionLine("Maximum object length (in linearUnit) <", p, &D::pclTerrainClassfMaxLength);
    optionLine("Minimum object height (in linearUnit) <", p, &D::pclTerrainClassfMinHeight);

    heading("3D Triangle Mesh");
    optionLine("Generate 3D textured mesh = <", p, &D::meshGenerate3dTexturedMesh);
    optionLine("Resolution                = <", p, &D::meshResolution);
    optionLine("Maximum Octree Depth      = <", p, &D::meshMaxOctreeDepth);
    optionLine("Texture size              = <", p, &D::meshTextureSize);
    optionLine("Decimation Criteria       = <", p, &D::meshDecimationCriteria);
    // The setting the mesh generation uses with the criterion: the error
    // bound (strategy) for qualitative decimation, the triangle count for
    // any other criterion.
    if (p.meshDecimationCriteria == DenseParams::Qualitative)
        optionLine("Strategy                  = <", p, &D::meshDecimationStrategy);
    else
        optionLine("Maximum number of triangles = <", p, &D::meshMaxTriangles);
    optionLine("Color Balancing           = <", p, &D::meshTextureColorBalancing);
    optionLine("Save PLY                  = <", p, &D::meshExportPLY);
    optionLine("Save OBJ                  = <", p, &D::meshExportOBJ);
    optionLine("OBJ Tiled Texture         = <", p, &D::meshExportTiledOBJ);
    optionLine("Save FBX                  = <", p, &D::meshExportFBX);
    optionLine("Save DXF                  = <", p, &D::meshExportDXF);
    optionLine("Save OSGB                 = <", p, &D::meshExportOSGB);
    optionLine("Save PDF3D                = <", p, &D::meshExportPDF3D);
    optionLine("PDF3D Logo                = <", p, &D::meshExportPDF3DLogoPath);
}

void ParamIO::printOrtho(const OrthoParams& p)
{
    using O = OrthoParams;
    const OrthoResolution& mean = p.meanResolution;
    optionLine("Resolution [cm/pixel]    = <", p, &O::orthoResolution, mean);

    heading("Filters");
    optionLine("Use noise filtering      = <", p, &O::dsmFilterUseNoiseFilter);
    optionLine("Use surface smoothing    = <", p, &O::dsmFilterUseSmoothing);
    optionLine("Surface smoothing type   = <", p, &O::dsmFilterSmoothingType);

    heading("Raster DSM");
    optionLine("Save DSM TIFF            = <", p, &O::dsmTIFF);
    optionLine("Method                   = <", p, &O::dsmMethod);
    optionLine("DSM TIFF merge tiles     = <", p, &O::dsmTIFFMergeTiles);

    heading("GridDSM");
    optionLine("Save grid DSM XYZ        = <", p, &O::gridDsmXYZ);
    optionLine("XYZ delimiter            = <", p, &O::gridDsmXYZDelim);
    optionLine("Save grid DSM LAS        = <", p, &O::gridDsmLAS);
    optionLine("Save grid DSM LAZ        = <", p, &O::gridDsmLAZ);
    optionLine("Grid DSM spacing [cm]    = <", p, &O::gridDsmGridSpacing, mean);

    heading("Orthomosaic");
    optionLine("Save orthomosaic TIFF    = <", p, &O::mosaicTIFF);
    optionLine("Use visibility           = <", p, &O::mosaicVisib);
    optionLine("Use color balancing      = <", p, &O::mosaicGainc);
    optionLine("Save orthomosaic TIFF merge tiles = <", p, &O::mosaicTIFFMergeTiles);
    optionLine("Save orthomosaic TIFF without transparency = <", p, &O::mosaicTIFFNoTransparency);
    optionLine("Save KML                 = <", p, &O::mosaicKML);

    log_info() << kSeparatorB;
    heading("Additional outputs options");
    heading("Contour lines");
    optionLine("Save contour SHP          = <", p, &O::contourSHP);
    optionLine("Save contour PDF          = <", p, &O::contourPDF);
    optionLine("Save contour DXF          = <", p, &O::contourDXF);
    optionLine("Contour base (in LinearUnit) = <", p, &O::contourBase);
    optionLine("Elevation interval (in LinearUnit) = <", p, &O::contourElevationInterval);
    optionLine("Resolution [cm]            = <", p, &O::contourResolution, mean);
    optionLine("Minimum line size [points] = <", p, &O::contourMinLineSize);
}

void ParamIO::printIndex(const IndexParams& p, const OrthoParams& ortho)
{
    using X = IndexParams;
    const OrthoResolution& mean = ortho.meanResolution;
    valueLine("Radiometric Calibration     = <", !p.radiometricCalibrations.empty());
    optionLine("Resolution [cm/pixel]       = <", p, &X::indexResolution, mean);
    optionLine("Downsampling strategy       = <", p, &X::indexDownsamplingMethod);
    optionLine("Save reflectance map TIFF   = <", p, &X::indexReflectance);
    optionLine("Merge Reflectance Tiles     = <", p, &X::indexReflectanceMergeTiles);
    optionLine("Save Index Grid             = <", p, &X::indexExportPointSHP);
    optionLine("Save Index grid resolution  = <", p, &X::indexExportPointSHPGridSize, mean);
    optionLine("Save Index Range            = <", p, &X::indexExportPolygonSHP);
    optionLine("Save Index Range resolution = <", p, &X::indexExportPolygonSHPGridSize, mean);
    valueLine("Indices to generate         = <", listText(p.formulas.enabledFormulaNames()));
    valueLine("Has Regions                 = <", !p.regions.empty());
}

} // namespace zomra
