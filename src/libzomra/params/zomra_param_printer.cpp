#include "libzomra/params/zomra_param_printer.h"

#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_ortho_params.h"
#include "libdense/zomra_dense_params.h"
#include "libzomra/params/zomra_index_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param_enums.h"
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
    heading("Keypoint extraction");
    valueLine("Keypoint scale strategy    = <", p.keypointsImageScaleNames.nameOf(p.keypointsImageScale));
    valueLine("Image keypoint scale       = <", p.imageScale);
    valueLine("Descriptor type            = <", static_cast<int>(p.descriptorType));

    heading("Matching");
    valueLine("Strategy                   = <", p.matchStrategyNames.nameOf(p.matchStrategy));
    valueLine("Advanced                   = <", p.geometricallyVerifiedMatching == 1);
    valueLine("Sequential                 = <", p.matchTimeNbNeighbours);
    valueLine("Triangle                   = <", p.matchUseTriangulation);
    log_info() << "Distance                   = <" << std::fabs(p.matchRelativeDistanceImages)
               << (p.matchRelativeDistanceImages < 0.0 ? " relative" : " absolute") << '>';
    valueLine("MTP                        = <", p.matchMtpMaxImagePair);
    valueLine("Similarity                 = <", p.matchImageSimilarityMaxPairs);

    heading("Calibration");
    valueLine("Targeted Number of Keypoints = <", text::toString(p.keypointSelectionMethod));
    if (p.keypointSelectionMethod == KeypointSelectorTargetedCount)
        valueLine("Number of Keypoints        = <", p.numberOfKeypoints);
    valueLine("Calibration method         = <", text::toString(p.calibrationMethod));
    valueLine("Optimizer type             = <", text::toString(p.optimizerType));
    valueLine("Optimize internals         = <", text::toString(p.internalParamOptimization));
    valueLine("Optimize externals         = <", text::toString(p.externalParamOptimization));
    valueLine("Rematch strategy           = <", p.rematchStrategyNames.nameOf(p.rematchStrategy));
    valueLine("Rematch images             = <", p.rematch);
    valueLine("Do sky segmentation        = <", p.automaticSkyMasking);

    heading("Output");
    valueLine("Save camera internals and external, AAT, BBA = <", p.exportCameraParamsAATBBA);
    valueLine("Save undistorted images         = <", p.exportUndistortedImages);
    valueLine("Generate orthomosaic for report = <", p.generateOrthoInReport);
    valueLine("Create thumbnails               = <", p.createThumbnails);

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
    valueLine("featuresToSelect = <", p.numberOfKeypoints);
    valueLine("geoPairGenerator = <", listText(p.relativePipelineGeoPairType));
}

void ParamIO::printDense(const DenseParams& p)
{
    valueLine("Image scale               = <", p.pclImageDownscaleFactorNames.nameOf(p.pclImageDownscaleFactor));
    valueLine("Multiscale                = <", p.pclImageMultiscale);
    valueLine("Point density             = <", p.pclDensityNames.nameOf(p.pclDensity));
    valueLine("Minimum number of matches = <", p.pclMinNoMatchesNames.nameOf(p.pclMinNoMatches));
    valueLine("Matching window size      = <", p.pclWindowSizeNames.nameOf(p.pclWindowSize));

    heading("Add-ons");
    valueLine("Use SGM                   = <", p.addOnUseSGM);
    if (p.addOnUseSGM) {
        valueLine("Use Optimize for 2.5D DSM = <", p.addOnSGMOptimizeForDSM);
        if (p.addOnSGMOverlapForward != -1 && p.addOnSGMOverlapSideward != -1)
            log_info() << "Overlap (forward - sideward) = <" << p.addOnSGMOverlapForward << "% - "
                       << p.addOnSGMOverlapSideward << "%>";
    }

    heading("Point Cloud Filters");
    valueLine("Use densification area    = <", p.pclUseProcessingArea);
    valueLine("Use annotations           = <", p.pclUseAnnotations);
    valueLine("Limit camera depth        = <", p.pclLimitDepthAutomatically);

    heading("Output");
    valueLine("Save PLY                  = <", p.pclExportPLY);
    valueLine("Save XYZ                  = <", p.pclExportXYZ);
    valueLine("XYZ delimiter             = <", text::toString(p.pclExportXYZDelim));
    valueLine("Save LAS                  = <", p.pclExportLAS);
    valueLine("Save LAZ                  = <", p.pclExportLAZ);
    valueLine("Merge Tiles into One File = <", p.pclExportMergeTiles);

    heading("Point Cloud Classification");
    valueLine("Terrain Classifier        = <", p.pclTerrainClassf);
    valueLine("Minimum object length (in linearUnit) <", p.pclTerrainClassfMinLength);
    valueLine("Maximum object length (in linearUnit) <", p.pclTerrainClassfMaxLength);
    valueLine("Minimum object height (in linearUnit) <", p.pclTerrainClassfMinHeight);

    heading("3D Triangle Mesh");
    valueLine("Generate 3D textured mesh = <", p.meshGenerate3dTexturedMesh);
    valueLine("Resolution                = <", p.meshResolutionNames.nameOf(p.meshResolution));
    valueLine("Maximum Octree Depth      = <", p.meshMaxOctreeDepth);
    valueLine("Texture size              = <", p.meshTextureSizeNames.nameOf(p.meshTextureSize));
    valueLine("Decimation Criteria       = <", p.meshDecimationCriteriaNames.nameOf(p.meshDecimationCriteria));
    // The setting the mesh generation uses with the criterion: the error
    // bound (strategy) for qualitative decimation, the triangle count for
    // any other criterion.
    if (p.meshDecimationCriteria == DenseParams::Qualitative)
        valueLine("Strategy                  = <", p.meshDecimationStrategyNames.nameOf(p.meshDecimationStrategy));
    else
        valueLine("Maximum number of triangles = <", p.meshMaxTriangles);
    valueLine("Color Balancing           = <", p.meshTextureColorBalancing);
    valueLine("Save PLY                  = <", p.meshExportPLY);
    valueLine("Save OBJ                  = <", p.meshExportOBJ);
    valueLine("OBJ Tiled Texture         = <", p.meshExportTiledOBJ);
    valueLine("Save FBX                  = <", p.meshExportFBX);
    valueLine("Save DXF                  = <", p.meshExportDXF);
    valueLine("Save OSGB                 = <", p.meshExportOSGB);
    valueLine("Save PDF3D                = <", p.meshExportPDF3D);
    valueLine("PDF3D Logo                = <", p.meshExportPDF3DLogoPath);
}

void ParamIO::printOrtho(const OrthoParams& p)
{
    const OrthoResolution& mean = p.meanResolution;
    valueLine("Resolution [cm/pixel]    = <", p.orthoResolution.cm(mean));

    heading("Filters");
    valueLine("Use noise filtering      = <", p.dsmFilterUseNoiseFilter);
    valueLine("Use surface smoothing    = <", p.dsmFilterUseSmoothing);
    valueLine("Surface smoothing type   = <", p.dsmFilterSmoothingTypeNames.nameOf(p.dsmFilterSmoothingType));

    heading("Raster DSM");
    valueLine("Save DSM TIFF            = <", p.dsmTIFF);
    valueLine("Method                   = <", p.dsmMethodNames.nameOf(p.dsmMethod));
    valueLine("DSM TIFF merge tiles     = <", p.dsmTIFFMergeTiles);

    heading("GridDSM");
    valueLine("Save grid DSM XYZ        = <", p.gridDsmXYZ);
    valueLine("XYZ delimiter            = <", text::toString(p.gridDsmXYZDelim));
    valueLine("Save grid DSM LAS        = <", p.gridDsmLAS);
    valueLine("Save grid DSM LAZ        = <", p.gridDsmLAZ);
    valueLine("Grid DSM spacing [cm]    = <", p.gridDsmGridSpacing.cm(mean));

    heading("Orthomosaic");
    valueLine("Save orthomosaic TIFF    = <", p.mosaicTIFF);
    valueLine("Use visibility           = <", p.mosaicVisib);
    valueLine("Use color balancing      = <", p.mosaicGainc);
    valueLine("Save orthomosaic TIFF merge tiles = <", p.mosaicTIFFMergeTiles);
    valueLine("Save orthomosaic TIFF without transparency = <", p.mosaicTIFFNoTransparency);
    valueLine("Save KML                 = <", p.mosaicKML);

    log_info() << kSeparatorB;
    heading("Additional outputs options");
    heading("Contour lines");
    valueLine("Save contour SHP          = <", p.contourSHP);
    valueLine("Save contour PDF          = <", p.contourPDF);
    valueLine("Save contour DXF          = <", p.contourDXF);
    valueLine("Contour base (in LinearUnit) = <", p.contourBase);
    valueLine("Elevation interval (in LinearUnit) = <", p.contourElevationInterval);
    valueLine("Resolution [cm]            = <", p.contourResolution.cm(mean));
    valueLine("Minimum line size [points] = <", p.contourMinLineSize);
}

void ParamIO::printIndex(const IndexParams& p, const OrthoParams& ortho)
{
    const OrthoResolution& mean = ortho.meanResolution;
    valueLine("Radiometric Calibration     = <", !p.radiometricCalibrations.empty());
    valueLine("Resolution [cm/pixel]       = <", p.indexResolution.cm(mean));
    valueLine("Downsampling strategy       = <", text::toString(p.indexDownsamplingMethod));
    valueLine("Save reflectance map TIFF   = <", p.indexReflectance);
    valueLine("Merge Reflectance Tiles     = <", p.indexReflectanceMergeTiles);
    valueLine("Save Index Grid             = <", p.indexExportPointSHP);
    valueLine("Save Index grid resolution  = <", p.indexExportPointSHPGridSize.cm(mean));
    valueLine("Save Index Range            = <", p.indexExportPolygonSHP);
    valueLine("Save Index Range resolution = <", p.indexExportPolygonSHPGridSize.cm(mean));
    valueLine("Indices to generate         = <", listText(p.formulas.enabledFormulaNames()));
    valueLine("Has Regions                 = <", !p.regions.empty());
}

} // namespace zomra
