#include "libvelkad/services/zomra_usage_stats.h"

#include "libvelkad/services/zomra_build_info.h"
#include "libvelkad/services/zomra_data_sender_http.h"
#include "libvelkad/services/zomra_json.h"
#include "libvelkad/services/zomra_lightweight_services.h"
#include "libvelkad/services/zomra_settings_service.h"
#include "libvelkad/services/zomra_templates_service.h"
#include "libvelkad/services/zomra_text_service.h"

#include "libdense/zomra_dense_params.h"
#include "libzomra/params/zomra_index_params.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_ortho_params.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_processing_options.h"
#include "libzomra/params/zomra_template.h"
#include "libzomra/services/param_service.h"

#include <zomra/framework/ApplicationStateService.h>
#include <zomra/framework/System.h>
#include <zomra/geo/CoordSystem.h>
#include <zomra/model/Enums.h>
#include <zomra/model/InputImage.h>
#include <zomra/model/UserObject.h>
#include <zomra/text/Text.h>

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velkad {

namespace {

const zomra::Param& currentParam() { return zomra::serviceParam()->param(); }
const zomra::Inputs& currentInputs() { return currentParam().inputs(); }

QString keyText(UsageStats::UsageKey key) { return zomra::serviceUsageStats()->value(key); }

template <class E>
QString enumText(E value)
{
    try {
        return zomra::text::toString(value);
    } catch (const std::exception&) {
        return QString();
    }
}

// Finite values only: a value that is not a number or infinite has no JSON
// form, so its item is left out.
void insertFinite(UsageStats::Items& items, const QString& name, double value)
{
    if (std::isfinite(value))
        items.insert(name, value);
}

// The resolution given by option r against the mean GSD g (both
// OrthoResolution values), and the ratio of computed to entered resolution.
void insertResolution(UsageStats::Items& items, const QString& resName, const QString& ratioName, double r, double g)
{
    insertFinite(items, resName, r > 0 ? r : -r * g);
    insertFinite(items, ratioName, r > 0 ? r / g : -r);
}

bool cameraOfFirstImageKnown(const zomra::Inputs& inputs)
{
    if (inputs.images.empty() || inputs.cameras.empty())
        return false;
    return inputs.cameras.count(inputs.image(0).cameraId) != 0;
}

// The first word of an EXIF make, in lower case ("SONY Corp." gives
// "sony"); empty when the make holds no word.
QString manufacturerOf(const QString& make)
{
    static const QRegularExpression nonWord(QStringLiteral("\\W+"));
    const QStringList words = make.split(nonWord, Qt::SkipEmptyParts);
    return words.isEmpty() ? QString() : words.first().toLower();
}

// A list of doubles, left out like a single value when one of them is not
// finite.
void insertFiniteList(UsageStats::Items& items, const QString& name, const std::vector<double>& values)
{
    QVariantList list;
    for (double v : values) {
        if (!std::isfinite(v))
            return;
        list << v;
    }
    items.insert(name, list);
}

void addExifItems(UsageStats::Items& items, const zomra::ExifInfo& exif)
{
    items.insert("camera_exif_name", exif.model);
    const QString manufacturer = manufacturerOf(exif.make);
    if (!manufacturer.isEmpty())
        items.insert("camera_manufacturer", manufacturer);
    // "camera_lens_name" stays out: the metadata record holds no lens name,
    // and its `name` is the image's file name, which must not leave the
    // machine.
    items.insert("camera_exif_id", exif.cameraId.text());
    items.insert("camera_is_sensefly", zomra::sensefly::isExifFromSensefly(exif));
}

// The model parameters of a perspective or fisheye camera; other camera
// types have none to report.
void addCameraModelParams(UsageStats::Items& items, const zomra::CameraParams& params)
{
    if (params.type == zomra::CameraPerspective) {
        const zomra::PerspectiveParams& p = params.perspective;
        insertFiniteList(items, "camera_perspective_kt", {p.R1, p.R2, p.R3, p.T1, p.T2});
        insertFinite(items, "camera_perspective_focal", p.focalLength);
    } else if (params.type == zomra::CameraFisheye) {
        const zomra::FisheyeParams& f = params.fisheye;
        std::vector<double> values{f.c(), f.d(), f.e(), f.f()};
        for (int i = 0; i <= f.degree(); ++i) // degree -1: no polynomial
            values.push_back(f.coefficient(std::size_t(i)));
        insertFiniteList(items, "camera_fisheye_params", values);
        items.insert("camera_fisheye_symmetric_affine", f.symAffine());
    }
}

bool sameCoordinate(double a, double b)
{
    if (a == b)
        return true;
    if (!std::isfinite(a) || !std::isfinite(b))
        return false;
    const double scale = std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
    return std::fabs(a - b) <= std::numeric_limits<double>::epsilon() * scale;
}

} // namespace

UsageStats::UsageStats() : m_sessionId(QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

UsageStats::~UsageStats() = default;

void UsageStats::setDataSender(std::unique_ptr<INetworkDataSender> sender) { m_sender = std::move(sender); }

void UsageStats::convertToJson(const Items& items)
{
    m_jsonItemString = zomra::Json::instance()->serialize(QVariant(items));
}

bool UsageStats::post()
{
    if (!m_jsonItemString.isEmpty() && m_sender) {
        m_sender->sendData(m_jsonItemString);
        m_jsonItemString.clear();
        return true;
    }
    m_jsonItemString.clear();
    return false;
}

void UsageStats::sendPendingReplies()
{
    if (m_sender)
        m_sender->sendPendingData();
}

void UsageStats::insertKey(Items& items, const QString& name, UsageKey key) const
{
    const QString text = keyText(key);
    if (!text.isEmpty())
        items.insert(name, text);
}

void UsageStats::addSessionItems(Items& items) const
{
    items.insert("session_id", m_sessionId);
    items.insert("use_cli", zomra::serviceApplicationState()->commandLineMode());
}

void UsageStats::addMinimalProjectItems(Items& items) const
{
    const zomra::Param& param = currentParam();
    items.insert("project_name", param.name());
    // Stable for one user and project path; only the hash leaves the machine.
    items.insert("project_id", uint(qHash(QDir::homePath() + param.path())));
}

void UsageStats::addMinimalInputsItems(Items& items) const
{
    items.insert("image_count", quint64(currentInputs().images.size()));
}

void UsageStats::addInputsItems(Items& items) const
{
    addMinimalInputsItems(items);
    const zomra::Param& param = currentParam();
    const zomra::Inputs& inputs = param.inputs();
    items.insert("geotagged_image_count", quint64(inputs.noGeotaggedImages()));
    items.insert("disabled_image_count", quint64(inputs.noDisabledImages()));
    QString matched = "No template";
    const QString name = serviceTemplates()->matchWith(param.processingOptions(), &inputs);
    if (!name.isEmpty()) {
        const zomra::ParamTemplate& t = serviceTemplates()->getTemplate(name);
        matched = t.isUserDefined() ? QStringLiteral("User Defined") : t.shortName();
    }
    items.insert("matched_template", matched);
    // The command-line arguments are not reported: they carry paths and names.
}

void UsageStats::addMinimalCoordinateSystemItems(Items& items) const
{
    items.insert("output_coordinate_system", currentInputs().outCS.name());
}

void UsageStats::addCoordinateSystemItems(Items& items) const
{
    addMinimalCoordinateSystemItems(items);
    items.insert("image_coordinate_system", currentInputs().imgCS.name());
    items.insert("gcp_coordinate_system", currentInputs().gcpCS.name());
}

void UsageStats::addGcpItems(Items& items) const
{
    int gcp3d = 0, gcp2d = 0, mtp = 0, check = 0;
    for (const auto& entry : currentInputs().gcps) {
        switch (entry.second.type) {
        case zomra::GCP_3D: ++gcp3d; break;
        case zomra::GCP_2D: ++gcp2d; break;
        case zomra::MANUAL_TIE_POINT: ++mtp; break;
        case zomra::CHECK_POINT: ++check; break;
        default: break;
        }
    }
    items.insert("3d_gcp_count", gcp3d);
    items.insert("2d_gcp_count", gcp2d);
    items.insert("mtp_count", mtp);
    items.insert("3d_checkpoint", check);
}

void UsageStats::addMinimalGcpItems(Items& items) const
{
    items.insert("gcp_count", quint64(currentInputs().gcps.size()));
}

void UsageStats::addMinimalCameraItems(Items& items) const
{
    const zomra::Inputs& inputs = currentInputs();
    if (!cameraOfFirstImageKnown(inputs))
        return;
    const zomra::CameraData& camera = inputs.camera(0);
    items.insert("camera_image_width", int(camera.params.width));
    items.insert("camera_image_height", int(camera.params.height));
    items.insert("camera_name", camera.uniqueName());
    items.insert("camera_type", enumText(camera.params.type));
}

void UsageStats::addCameraItems(Items& items) const
{
    addMinimalCameraItems(items);
    const zomra::Inputs& inputs = currentInputs();
    if (!inputs.images.empty())
        addExifItems(items, inputs.image(0).exif);
    if (!cameraOfFirstImageKnown(inputs))
        return;
    const zomra::CameraData& camera = inputs.camera(0);
    items.insert("camera_model_name", camera.name());
    const bool rigs = !inputs.rigs.empty();
    items.insert("camera_rig", rigs);
    QString bands;
    if (!rigs) {
        bands = camera.bands.name;
    } else {
        for (const auto& entry : inputs.cameras) // ascending ids
            bands += entry.second.bands.name + ",";
        bands.chop(1);
    }
    items.insert("camera_bands", bands);
    insertFinite(items, "camera_megapixel", double(camera.params.width) * 1e-6 * double(camera.params.height));
    insertFinite(items, "camera_pixel_size", camera.params.pixelSize);
    insertFinite(items, "camera_sensor_w_mm", camera.params.sensorWidth);
    insertFinite(items, "camera_sensor_h_mm", camera.params.sensorHeight);
    items.insert("camera_shutter", enumText(camera.params.shutter));
    items.insert("camera_source", enumText(camera.params.source));
    insertFinite(items, "camera_ppx", camera.params.ppx);
    insertFinite(items, "camera_ppy", camera.params.ppy);
    addCameraModelParams(items, camera.params);
}

void UsageStats::addMinimalHardwareItems(Items& items) const
{
    items.insert("cpu", zomra::system::longCpuInfo());
    items.insert("ram", zomra::system::installedRAMGB());
    // The host name is not reported: it names the machine and often its owner.
    items.insert("operating_system", zomra::system::operatingSystemInfo());
}

void UsageStats::addHardwareItems(Items& items) const
{
    addMinimalHardwareItems(items);
    items.insert("software_version", build::vendorVersion());
    items.insert("software_build", build::buildNumber());
    items.insert("software_language", serviceText()->selectedLanguage());
    const std::vector<zomra::system::gpuData_t> cards = zomra::system::graphicsCardInfo();
    if (m_activeGpuIdx < cards.size()) {
        const zomra::system::gpuData_t& card = cards[m_activeGpuIdx];
        if (!card.device.isEmpty())
            items.insert("graphic_device_name", card.device);
        if (!card.provider.isEmpty())
            items.insert("graphic_provider_name", card.provider);
        if (!card.driver.isEmpty())
            items.insert("graphic_driver_version", card.driver);
    }
}

void UsageStats::addUIRelatedItems(Items& items) const
{
    using K = zomra::UsageStatsService;
    const UsageKey order[] = {K::UiMergeZrdCount, K::ProcMergeZrdCount, K::UiVolumeCount, K::UiOrthoplaneCount,
                              K::UiLinestripCount, K::UiSurfaceCount, K::UiMosaicEditorSavedCount,
                              K::UiMosaicEditorExportCount, K::UiIndexReflGenerate, K::UiIndexIndexmapGenerate,
                              K::UiReoptimizeCount, K::UiRematchOptimizeCount, K::UiGenerateContoursCount,
                              K::UiIndexImportedRegionsCount, K::UiNewsCount, K::UiTipsCount};
    for (UsageKey key : order)
        insertKey(items, zomra::text::toString(key), key);
    items.insert("ui_email_notif_processing",
                 serviceSettings()->user(false)->value("emailNotification", false).toBool());
}

void UsageStats::addGeneralProjectItems(Items& items) const
{
    addMinimalProjectItems(items);
    addInputsItems(items);
    addCoordinateSystemItems(items);
    addGcpItems(items);
    addCameraItems(items);
}

void UsageStats::addMinimalGeneralProjectItems(Items& items) const
{
    addMinimalProjectItems(items);
    addMinimalInputsItems(items);
    addMinimalCoordinateSystemItems(items);
    addMinimalGcpItems(items);
    addMinimalCameraItems(items);
}

void UsageStats::addEssentialItems(Items& items, const QString& eventName) const
{
    items.insert("event_name", eventName);
}

// --- processing steps and results ---------------------------------------------

QString UsageStats::statusToStringHelper(bool success, bool cancelled)
{
    if (success)
        return QStringLiteral("success");
    return cancelled ? QStringLiteral("cancelled") : QStringLiteral("failure");
}

void UsageStats::addStepItems(Items& items, int step, bool success, bool cancelled)
{
    if (step < 1 || step > 3)
        return;
    using K = zomra::UsageStatsService;
    items.insert("step", step);
    items.insert("status", statusToStringHelper(success, cancelled));
    items.insert("previous_step", m_previousStep);
    insertKey(items, "error_step", K::ErrorStep);
    const UsageKey times[] = {K::StepTimeInitial, K::StepTimeDense, K::StepTimeOrtho};
    insertKey(items, "step_time", times[step - 1]);
    addEndStep1Items(items);
    if (step >= 2)
        addEndStep2Items(items);
    if (step >= 3)
        addEndStep3Items(items);
    m_previousStep = step;
}

void UsageStats::addEndStep1Items(Items& items) const
{
    const zomra::InitialParams& p = currentParam().initial();
    insertFinite(items, "option1_image_scale", p.imageScale);
    items.insert("option1_matching_image_pairs", p.matchStrategyNames.nameOf(p.matchStrategy));
    items.insert("option1_geometrically_verified_matching", p.geometricallyVerifiedMatching == 1);
    items.insert("option1_targeted_strategy", enumText(p.keypointSelectionMethod));
    items.insert("option1_targeted", quint64(p.numberOfKeypoints));
    items.insert("option1_calibration_method", enumText(p.calibrationMethod));
    items.insert("option1_internal", enumText(p.internalParamOptimization) + " ");
    items.insert("option1_external", enumText(p.externalParamOptimization) + " ");
    items.insert("option1_rematch_automatic", p.rematchStrategyNames.nameOf(p.rematchStrategy));
    items.insert("option1_rematch_enabled", p.rematch);
}

void UsageStats::addEndStep2Items(Items& items) const
{
    const zomra::DenseParams& p = currentParam().dense();
    items.insert("option2_image_scale", p.pclImageDownscaleFactorNames.nameOf(p.pclImageDownscaleFactor).split(' ').first());
    QString density;
    try {
        density = zomra::DenseParams::pclDensityToString(p.pclDensity);
    } catch (const std::exception&) {
    }
    items.insert("option2_point_density", density);
    items.insert("option2_min_matches", p.pclMinNoMatches);
    QVariantList extensions;
    for (QString ext : p.pclOutputExtensions())
        extensions << ext.remove('.');
    items.insert("option2_pointcloud_export", extensions);
    items.insert("option2_generate3dmesh", p.meshGenerate3dTexturedMesh);
    items.insert("option2_octree_depth", p.meshMaxOctreeDepth);
    items.insert("option2_texture_size", p.meshTextureSize);
    items.insert("option2_max_triangle", p.meshMaxTriangles);
    items.insert("option2_color_balance", p.meshTextureColorBalancing);
    if (p.shouldDoMeshOutput())
        items.insert("option2_mesh_export", QVariant(p.meshOutputsToList()).toList());
    items.insert("option2_matching_window", p.pclWindowSize);
    items.insert("option2_SGM", !p.addOnUseSGM ? "off" : (p.addOnSGMOptimizeForDSM ? "optimized for 2.5D" : "on"));
}

void UsageStats::addEndStep3Items(Items& items) const
{
    const zomra::OrthoParams& o = currentParam().ortho();
    const zomra::IndexParams& x = currentParam().index();
    const double g = o.meanResolution.value();
    insertResolution(items, "option3_inputed_orthodsm_res", "option3_computedvsinputed_res_ratio",
                     o.orthoResolution.value(), g);
    items.insert("option3_use_noise_filtering", o.dsmFilterUseNoiseFilter);
    items.insert("option3_use_surface_smoothing", o.dsmFilterUseSmoothing);
    items.insert("option3_rasterDSM_generate", o.dsmTIFF);
    if (o.dsmTIFF) {
        items.insert("option3_rasterDSM_method", o.dsmMethodNames.nameOf(o.dsmMethod));
        items.insert("option3_rasterDSM_merge", o.dsmTIFFMergeTiles);
    }
    items.insert("option3_orthomosaic_generate", o.mosaicTIFF);
    if (o.mosaicTIFF) {
        items.insert("option3_orthomosaic_merge_tiles", o.mosaicTIFFMergeTiles);
        items.insert("option3_orthomosaic_no_transp", o.mosaicTIFFNoTransparency);
    }
    if (o.shouldDoMosaic())
        items.insert("option3_maptiles", o.mosaicKML);
    if (o.shouldDoGridDSM())
        items.insert("option3_grid_dsm", QVariant(o.gridDSMOutputList()).toList());
    if (o.shouldDoContours())
        items.insert("option3_contourlines", QVariant(o.contourOutputList()).toList());
    insertResolution(items, "option3_inputed_ag_refl_res", "option3_inputed_ag_refl_computedvsinputed_gsd_ratio",
                     x.indexResolution.value(), g);
    items.insert("option3_ag_refl", x.indexReflectance);
    if (x.shouldDoIndices()) {
        items.insert("option3_ag_selected_indices", QVariant(x.formulas.enabledFormulaNames()).toList());
        items.insert("option3_ag_export_index", x.indexExportPointSHP);
        items.insert("option3_ag_export_values", x.indexExportPolygonSHP);
    }
}

void UsageStats::addMinimalResultItems(Items& items) const
{
    using K = zomra::UsageStatsService;
    const zomra::Param& param = currentParam();
    if (!zomra::geo::isArbitraryCS(param.inputs().outCS.wkt()) && items.value("status").toString() == "success") {
        const zomra::OrthoResolution& g = param.ortho().meanResolution;
        insertFinite(items, "mean_gsd", g.value());
        insertFinite(items, "ortho_gsd", param.ortho().orthoResolution.cm(g));
        insertKey(items, "covered_area", K::CoveredArea);
    }
    insertFinite(items, "processing_area", computeProcessingArea());
    insertKey(items, "calibrated_image_percentage", K::CalibratedImagePercentage);
}

void UsageStats::addResultItems(Items& items) const
{
    addMinimalResultItems(items);
    insertKey(items, "calibrated_image_count", zomra::UsageStatsService::CalibratedImageCount);
}

double UsageStats::computeProcessingArea() const
{
    const zomra::Param& param = currentParam();
    if (!param.hasRoi())
        return 0.0;
    std::vector<Eigen::Vector2d> ring = param.roi()->roi();
    if (ring.size() < 3)
        return 0.0;
    const Eigen::Vector2d& first = ring.front();
    const Eigen::Vector2d& last = ring.back();
    if (!sameCoordinate(first.x(), last.x()) || !sameCoordinate(first.y(), last.y()))
        ring.push_back(first);
    if (ring.size() < 4)
        return 0.0;
    auto twiceArea = [&ring] {
        double sum = 0.0;
        for (std::size_t i = 0; i + 1 < ring.size(); ++i)
            sum += ring[i].y() * ring[i + 1].x() - ring[i].x() * ring[i + 1].y();
        return sum;
    };
    double sum = twiceArea();
    if (sum / 2 < 0) {
        std::reverse(ring.begin(), ring.end());
        sum = twiceArea();
    }
    const double factor = param.unitFactor();
    return factor * factor * (sum / 2) * 1e-6;
}

} // namespace velkad
