#include "libzomra/report/zomra_initial_report.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/feature/zomra_feature_manager.h"
#include "libzomra/init/zomra_bundle_rig.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_constraints.h"
#include "libzomra/init/zomra_calibration_uncertainties.h"
#include "libzomra/init/zomra_uncertainty_scaling_factor.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/init/zomra_initial_processing_core.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_exif_functions.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_ortho_params.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/report/initial_html.h"
#include "libzomra/report/initial_html_sections.h"
#include "libzomra/report/initial_stats.h"
#include "libzomra/report/initial_report_graphics.h"
#include "libzomra/report/initial_resources_generator.h"
#include "libzomra/report/zomra_failure_message.h"
#include "libzomra/report/zomra_stage_failure.h"
#include "libzomra/results/initial.h"

#include <zomra/camera/AbstractCamera.h>
#include <zomra/camera/CalibCamera.h>
#include <zomra/camera/CameraExternals.h>
#include <zomra/file/File.h>
#include <zomra/framework/ApplicationStateService.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/framework/Time.h>
#include <zomra/framework/UsageStatsService.h>
#include <zomra/log/Log.h>

#include <QDateTime>
#include <QDir>
#include <QSaveFile>
#include <QTextStream>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zomra {

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;
constexpr std::uint32_t kGreen = 0xFF3CB043u, kYellow = 0xFFF2C200u, kRed = 0xFFD62828u, kBlue = 0xFF1F5FBFu;

const char* const kStyle = R"(body { font-family: Arial; font-size: 10px; max-width: 800px; margin-left: auto; margin-right: auto; background: white; }
h1 { color: #7dba00; text-align: center; font-size: 30px; margin-bottom: 10px; }
h2 { color: black; text-align: left; font-size: 25px; font-weight: bold; border-bottom: 1px dashed #333; }
h3 { color: black; text-align: left; font-size: 14px; padding-left: 0; }
table { border: none; border-spacing: 0; margin-top: 10px; margin-left: auto; margin-right: auto; }
td { vertical-align: middle; text-align: center; font-size: 12px; padding: 2px; background: #eeeeee; border: 1px solid #CCC; }
tr { page-break-inside: avoid; }
img.logo { float: right; height: 40px; margin-left: -150px; }
#version { float: right; }
.line { border: none; height: 1px; background: #333; }
table.summary { border-collapse: collapse; width: 800px; }
table.summary td { text-align: left; padding: 3px 0 3px 10px; }
table.helpinfo_title { border-collapse: collapse; width: 800px; padding: 0; }
table.helpinfo_title td { background: white; border: none; text-align: left; }
table.helpinfo_table, table.failed { border-collapse: collapse; width: 800px; border: 1px solid #CCC; }
table.helpinfo_table td { text-align: left; padding: 4px 0 4px 10px; background: #feffef; border: none; }
table.failed td { text-align: left; padding: 4px 0 0 10px; background: #ffd9d9; border: none; }
table.helpinfo_table td:first-child, table.failed td:first-child { width: 32px; }
#quality_check { border-collapse: collapse; width: 800px; }
#quality_check td { text-align: left; padding-left: 10px; }
#quality_check .title { font-weight: bold; }
.figure { text-align: center; margin-top: 10px; }
.page-break { margin-bottom: 50px; }
@media print { .page-break { page-break-before: always; } }
a, a:link, a:visited, a:hover, a:active { color: blue; }
)";

bool writeIcon(const QString& path, std::uint32_t colour, bool disc)
{
    FigureImage icon(24, 24, disc ? 0x00FFFFFFu : colour);
    if (disc)
        icon.drawDisc(12.0, 12.0, 10.0, colour);
    return icon.writePng(path);
}

QString fixed(double v, int decimals) { return std::isfinite(v) ? QString::number(v, 'f', decimals) : QStringLiteral("-"); }

} // namespace

PrepareReport::PrepareReport(const Param& param) : m_param(param) {}

bool PrepareReport::prepare()
{
    const QString dir = htmlDir(m_param);
    if (!QDir().mkpath(dir)) {
        log_error() << "Cannot create the report folder <" << dir << ">";
        return false;
    }
    bool ok = true;
    QSaveFile css(dir + QStringLiteral("report_style.css"));
    if (css.open(QIODevice::WriteOnly) && css.write(kStyle) >= 0 && css.commit()) {
    } else {
        log_error() << "Cannot write <" << css.fileName() << ">";
        ok = false;
    }
    ok = writeIcon(dir + QStringLiteral("report_style_green.png"), kGreen, true) && ok;
    ok = writeIcon(dir + QStringLiteral("report_style_yellow.png"), kYellow, true) && ok;
    ok = writeIcon(dir + QStringLiteral("report_style_red.png"), kRed, true) && ok;
    ok = writeIcon(dir + QStringLiteral("report_tips_icon.png"), kYellow, true) && ok;
    ok = writeIcon(dir + QStringLiteral("report_info_icon.png"), kBlue, true) && ok;
    ok = writeIcon(dir + QStringLiteral("report_help_icon.png"), kBlue, true) && ok;
    ok = writeIcon(dir + QStringLiteral("user.png"), kBlue, false) && ok;
    ok = writeIcon(dir + QStringLiteral("database.png"), kGreen, false) && ok;
    FigureImage logo(120, 40, 0x00FFFFFFu);
    logo.drawDisc(20.0, 20.0, 16.0, 0xFF7DBA00u);
    logo.drawDisc(50.0, 20.0, 16.0, 0xFF5A8A00u);
    ok = logo.writePng(dir + QStringLiteral("report_logo.png")) && ok;
    return ok;
}

double internalParametersRatio(const std::shared_ptr<AbstractCamera>& initial,
                               const std::shared_ptr<AbstractCamera>& optimized)
{
    if (!initial || !optimized)
        return 1.0;
    if (optimized->type() != CameraPerspective)
        return optimized->type() == CameraSpherical ? 0.0 : 1.0;
    const double f0 = initial->focalLength();
    if (!(f0 > kEpsilon))
        return 1.0;
    return std::abs(optimized->focalLength() - f0) / f0;
}

InitialReport::InitialReport(const Param& param, const ProcCoordConverter& converter, const CameraImageVector& cameras,
                             const PointTrackVector& tracks, const PointTrackControlVector& controlPoints,
                             double meanReprojectionError, bool processingFailed)
    : m_param(param)
    , m_converter(converter)
    , m_cameras(cameras)
    , m_tracks(tracks)
    , m_controlPoints(controlPoints)
    , m_meanReprojectionError(meanReprojectionError)
    , m_processingFailed(processingFailed)
    , m_controls(controlPoints)
{
    m_calibratedModels = createActiveCameraMap(cameras);
    log_info() << "*******************************";
    log_info() << "*******InitialReport********";
    log_info() << "*******************************";
    ApplicationStateService* state = serviceApplicationState();
    if (processingFailed)
        m_failureStep = int(state->processingStep());
    state->setProcessingStep(6);

    std::vector<std::uint64_t> counts;
    FeatureManager features(param);
    if (features.readNumberOfFeatures(counts))
        m_keypointStats.compute(param, cameras, counts, processingFailed);
    computeCamerasArea(cameras, converter, m_areaMin, m_areaMax);

    m_failedReport = processingFailed && cameras.nrCalibrated() <= 2;
    m_blocks = cameras.computeNrBlocks();
    log_debug() << "resultNodes size " << m_blocks;
    if (m_failedReport) {
        initFailed();
        return;
    }
    for (std::size_t i = 0; i < cameras.size() && !m_rollingShutter; ++i)
        m_rollingShutter = cameras[i].hasGeo && cameras[i].isCal && cameras[i].enabled == 2 && cameras[i].calibCamera &&
                           cameras[i].calibCamera->ext().rollingShutter();
    computeGeolocationStatsLegacy(cameras, converter, m_controls, m_checkPoints, m_gcpError, m_statsPlain,
                                  m_statsReweighted, m_gcpCounts);
    initSuccess();
    // A computed GSD of zero: the report is that of a failed step. A GSD
    // that was never computed (negative) is shown as undefined.
    const double gsd = param.ortho().meanResolution.value();
    if (std::isfinite(gsd) && gsd >= 0.0 && gsd < kEpsilon) {
        m_failedReport = true;
        state->setProcFailure(20, QString(), QString());
        log_error() << failure_message::message();
    }
}

void InitialReport::initFailed()
{
    if (m_failureStep <= 1)
        return;
    PointTrackStructVector raw;
    if (raw.read(initTracksPath(m_param), m_cameras.size()))
        m_trackStats.compute(m_param, m_cameras, raw);
}

void InitialReport::initSuccess()
{
    sizeDrawingArea(m_areaMin, m_areaMax, m_drawWidth, m_drawHeight, m_drawDepth, m_drawScale);
    m_trackStats.compute(m_param, m_cameras, m_tracks);
    CameraImageVector initial;
    if (initial.read(initCamerasPath(m_param))) {
        const std::size_t n = std::min(initial.size(), m_cameras.size());
        for (std::size_t i = 0; i < n; ++i)
            if (initial[i].calibCamera && initial[i].calibCamera->model())
                m_initialModels[initial[i].cameraIndex()] = initial[i].calibCamera->model()->clone();
    }
    m_tracks.computeTracksSizeHist(m_trackHistogram);
    double sum = 0.0;
    int count = 0;
    for (const auto& [id, optimized] : m_calibratedModels) {
        const auto it = m_initialModels.find(id);
        if (it == m_initialModels.end())
            continue;
        sum += internalParametersRatio(it->second, optimized);
        ++count;
    }
    if (count > 0) {
        const double percent = sum * 10000.0 / double(count);
        m_cameraDifference = std::isfinite(percent) ? std::trunc(std::min(percent, 1e15)) * 0.01 : 0.0;
    }
}

void InitialReport::writeFigures()
{
    using calibrationUncertainties::CalibrationUncertaintiesEllipsoids;
    const QString dir = htmlDir(m_param);
    const DrawingBox box(m_areaMin, m_drawHeight, m_drawWidth, m_drawDepth, m_drawScale);
    CalibrationUncertaintiesEllipsoids absolute, relative;
    for (const auto& [ellipsoids, path] : {std::make_pair(&absolute, resultsAbsoluteUncertaintiesPath(m_param)),
                                           std::make_pair(&relative, resultsRelativeUncertaintiesPath(m_param))}) {
        bool read = false;
        try {
            read = readEllipsoidCovarianceData(*ellipsoids, path);
        } catch (const std::exception&) {
            *ellipsoids = CalibrationUncertaintiesEllipsoids();
        }
        if (!read)
            log_warning() << "Failed to read uncertainty data from " << path;
    }
    const InitialResources resources(box, m_cameras, m_converter, m_controls, relative, absolute);
    // A stop request ends the drawing between figures.
    ProgressStatusService* progress = serviceProgress();
    if (!m_failedReport && !progress->shouldStop()) {
        for (std::size_t i = 0; i < m_cameras.size(); ++i)
            progress->setCurrentImage(m_cameras[i].path, m_cameras[i].isCal ? 14 : 13);
        std::size_t geolocated = 0;
        for (std::size_t i = 0; i < m_cameras.size(); ++i)
            geolocated += m_cameras[i].hasGeo ? 1 : 0;
        m_gpsViews = geolocated > 0 || m_gcpCounts.sum() > 2;
        if (m_gpsViews) {
            resources.writeFlightPlanGPS(dir + QStringLiteral("geotag_position.png"));
            resources.writeGPSViews(dir);
        } else {
            writeCameraTopView(box, m_cameras, m_converter, m_tracks, dir + QStringLiteral("optimized_camera_position_XY.png"));
        }
        if (m_rollingShutter && !progress->shouldStop())
            resources.writeRollingShutterTrace(dir);
        if (progress->shouldStop())
            return;
        std::vector<std::map<int, int>> matches(m_cameras.size());
        m_tracks.computeNrMatches(matches);
        m_controlPoints.computeNrMatches(matches);
        m_maxMatches = resources.writeMatches(dir, matches);
    }
    resources.writeTiePointImages(dir, m_calibratedModels, m_tracks);
}

QString InitialReport::renderHtml() const
{
    html::Page page;
    page.failed = m_failedReport;
    page.version = Param::version();
    if (m_failedReport) {
        page.failMessage = failure_message::message();
        page.failSubstep = m_failureStep < 0 ? QStringLiteral("none") : QString::number(m_failureStep);
        failure_message::cause(page.failCause, page.failReasons);
        page.failSolutions = html::failureHints(serviceApplicationState()->procFailCode());
        page.logUrl = QUrl::fromLocalFile(logPath(m_param)).toString(QUrl::FullyEncoded);
    }

    const double unit = m_param.unitFactor();
    page.summary.push_back({QStringLiteral("Project"), m_param.name(), QString()});
    page.summary.push_back({QStringLiteral("Processed"),
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), QString()});
    QStringList names;
    for (const auto& [id, model] : m_calibratedModels) {
        const int first = m_cameras.indexOf(id);
        names << (first >= 0 ? m_cameras.cameraUniqueName(std::size_t(first)) : model->cameraUniqueName());
    }
    page.summary.push_back({QStringLiteral("Camera Model Name(s)"), names.join(QStringLiteral(", ")), QString()});
    for (const Rig& rig : m_param.inputs().rigs)
        page.rigs << rig.name;
    const double gsdCm = m_param.ortho().meanResolution.value();
    if (!m_failedReport) {
        const bool geolocated = m_cameras.nrCalibratedWithGeo() != 0;
        const QString gsd = html::gsdText(gsdCm, geolocated);
        log_info() << "RESULT for Average Ground Sampling Distances: " << gsd;
        page.summary.push_back({QStringLiteral("Average Ground Sampling Distance (GSD)"), gsd, QString()});
    }
    if (!processingTime.isEmpty()) {
        log_info() << "RESULT for time " << timedStep << " " << processingTime;
        page.summary.push_back({QStringLiteral("Time for %1 (without report)").arg(timedStep), processingTime, QString()});
    }

    html::QualityInputs q;
    q.failed = m_failedReport;
    q.keypointsEmpty = m_keypointStats.empty();
    q.keypointMedian = m_keypointStats.overall.median;
    q.matchMedian = m_trackStats.overall.median;
    q.imageScale = m_param.initial().imageScale;
    q.images = m_cameras.size();
    q.enabled = m_cameras.nrEnabled();
    q.calibratedEnabled = m_cameras.nrCalibratedAndEnabled();
    q.blocks = m_blocks;
    q.cameraDifference = m_cameraDifference;
    q.georeferenced = m_cameras.georeferenced;
    q.validUserImg2Out = m_converter.validUserImg2Out();
    q.gsd = gsdCm * 0.01 / std::max(unit, 1e-12);
    q.unit = m_converter.outCS.linearUnit().first;
    q.controlPoints = m_controlPoints.controlPoints.size();
    q.gcp2D = m_gcpCounts(0);
    q.gcp3D = m_gcpCounts(1);
    q.gcpError = m_gcpError;
    page.qualityCheck = html::qualityCheck(q);

    if (!m_failedReport) {
        for (const auto& [id, model] : m_calibratedModels)
            log_info() << "RESULT for optimized camera parameters: " << id;
        writeDetails(page);
        writeGeolocation(page);
        page.processing.push_back(html::systemInfoSection());
        page.processing.push_back(html::coordinateSystemsSection(m_cameras.nrWithGeo > 0, m_controls,
                                                                 m_converter.imgCS.name(), m_converter.gcpCS.name(),
                                                                 m_converter.outCS.name()));
        std::function<html::TemplateMatch()> match;
        if (html::TemplateMatcher matcher = html::templateMatcher())
            match = [matcher = std::move(matcher), this] { return matcher(m_param); };
        const html::SkyMaskingCheck sky = html::skyMaskingCheck();
        page.processing.push_back(html::processingOptionsSection(m_param.initial(), m_param.projectTypeName(), match,
                                                                 sky && sky(m_param), m_param.inputs().rigs));
        if (!page.details.computedFigure && QFile::exists(htmlDir(m_param) + QStringLiteral("optimized_camera_position_XY.png")))
            page.figures.push_back({QStringLiteral("optimized_camera_position_XY.png"),
                                    m_gpsViews ? QStringLiteral("Computed image and GCP positions in the top view (XY plane)")
                                               : QStringLiteral("Top view of the calibrated camera positions and the tie points")});
        const QString html = htmlDir(m_param);
        for (const char* view : {"YZ", "XZ"}) {
            const QString file = QStringLiteral("optimized_camera_position_%1.png").arg(QLatin1String(view));
            if (m_gpsViews && QFile::exists(html + file))
                page.figures.push_back({file, QStringLiteral("Figure 3: Offset between initial (blue dots) and computed (green dots) image positions "
                                                             "as well as the offset between the GCPs initial positions (blue crosses) and their "
                                                             "computed positions (green crosses) (%1)")
                                                  .arg(QLatin1String(view))});
        }
        for (const char* view : {"XY", "YZ", "XZ"}) {
            const QString file = QStringLiteral("matches_graph_%1.png").arg(QLatin1String(view));
            if (QFile::exists(htmlDir(m_param) + file))
                page.figures.push_back({file, QStringLiteral("Figure 5: Computed image positions with links between matched images. "
                                                             "The darkness of the links indicates the number of matched 2D keypoints between the images. "
                                                             "Bright links indicate weak links and require manual tie points or more images. (%1)")
                                                  .arg(QLatin1String(view))});
        }
    }
    return html::render(page);
}

void InitialReport::writeDetails(html::Page& page) const
{
    using calibrationUncertainties::CalibrationUncertaintiesReport;
    using calibrationUncertainties::computeUncertaintyScalingFactor;
    CalibrationUncertaintiesReport absolute, relative;
    for (const auto& [report, path] : {std::make_pair(&absolute, resultsAbsoluteUncertaintiesPath(m_param)),
                                       std::make_pair(&relative, resultsRelativeUncertaintiesPath(m_param))})
        if (!readUncertaintyReport(*report, path))
            log_debug() << "Reading covariance data for report failed: " << path;

    const QString unit = m_converter.outCS.linearUnit().first;
    const std::size_t images = m_param.inputs().images.size();
    const std::uint64_t geotagged = m_param.inputs().noGeotaggedImages();
    const std::uint64_t gcps = 0; // 2D and 3D GCPs of the georeferencing
    page.hasDetails = true;
    html::CalibrationDetails& d = page.details;
    d.calibrated = QStringLiteral("%1 out of %2").arg(m_cameras.nrCalibrated()).arg(images);
    d.geolocated = QStringLiteral("%1 out of %2").arg(geotagged).arg(images);
    d.geotagged = geotagged > 0;
    d.geotagFigure = QFile::exists(htmlDir(m_param) + QStringLiteral("geotag_position.png"));
    d.computedFigure = geotagged > 0 || gcps > 2;
    d.magnification = computeUncertaintyScalingFactor(m_cameras, absolute.medianTranslationSigma());
    d.redDots = m_cameras.nrCalibratedAndEnabled() != m_cameras.size();
    d.absolute = html::uncertaintyTable(m_cameras, absolute, d.magnification, unit);

    html::BundleBlock& b = page.bundle;
    std::uint64_t observations = 0, points = 0;
    for (const auto& [size, count] : m_trackHistogram) {
        const std::uint64_t n = std::uint64_t(std::max(count, 0));
        observations += std::uint64_t(std::max(size, 0)) * n;
        points += n;
    }
    b.observations = QString::number(observations);
    b.points = QString::number(points);
    b.reprojectionError = fixed(m_meanReprojectionError, 3);
    const OptimIntType type = m_param.initial().internalParamOptimization;
    for (const auto& [id, optimized] : m_calibratedModels) {
        const int first = m_cameras.indexOf(id);
        const auto initial = m_initialModels.find(id);
        if (first < 0 || initial == m_initialModels.end() || !optimized || !initial->second)
            continue;
        Eigen::VectorXd sigmas;
        if (!absolute.internalsSigma(id, sigmas) || std::size_t(sigmas.size()) != html::expectedSigmaCount(*optimized, type)) {
            sigmas.resize(0);
            log_debug() << "Failed to retrieve covariance information for camera id " << id;
        }
        b.cameras.push_back(html::cameraSummary(*initial->second, *optimized, allExifIds(m_param.inputs().images, id),
                                                m_cameras.cameraUniqueName(std::size_t(first)), sigmas, type));
    }
    page.rigSections = html::rigSections(m_converter, m_param.inputs().cameras, m_cameras, m_param.inputs().rigs, absolute);
    const FeatureStats::stat_one_t& keypoints = m_keypointStats.overall;
    const FeatureStats::stat_one_t& matched = m_trackStats.overall;
    b.keypointColumn = std::isfinite(keypoints.max) && keypoints.max > 0.0;
    const std::pair<QString, double FeatureStats::stat_one_t::*> rows[] = {
        {QStringLiteral("Median"), &FeatureStats::stat_one_t::median},
        {QStringLiteral("Min"), &FeatureStats::stat_one_t::min},
        {QStringLiteral("Max"), &FeatureStats::stat_one_t::max},
        {QStringLiteral("Mean"), &FeatureStats::stat_one_t::mean}};
    for (const auto& [label, field] : rows) {
        QStringList row{label};
        if (b.keypointColumn)
            row << QString::number(roundedStat(keypoints.*field));
        row << QString::number(roundedStat(matched.*field));
        b.keypointRows.push_back(row);
    }
    for (const auto& [size, count] : m_trackHistogram)
        b.trackRows.push_back({QString::number(size), QString::number(count)});
    b.relative = html::uncertaintyTable(m_cameras, relative,
                                        computeUncertaintyScalingFactor(m_cameras, relative.medianTranslationSigma()), unit);
}

void InitialReport::writeGeolocation(html::Page& page) const
{
    html::GeolocationFlags flags;
    flags.checkPoints = std::any_of(m_checkPoints.controlPoints.begin(), m_checkPoints.controlPoints.end(),
                                    [](const PointTrackControl& p) { return p.type == CHECK_POINT && p.points.size() > 1; });
    const RollingShutterSummary rollingShutter =
        m_cameras.hasAnyRollingShutter() ? computeRollingShutterData(m_cameras) : RollingShutterSummary();
    const ScaleConstraintVector scales(m_param.inputs());
    const OrientationConstraintVector orientations(m_param.inputs());
    flags.scaleConstraints = !scales.constraints.empty();
    flags.orientationConstraints = !orientations.constraints.empty();
    flags.geolocationVariance = m_cameras.nrCalibratedWithGeo() > 2 && int(m_param.initial().externalParamOptimization) != 0;
    flags.gcps = html::shouldWriteGCPs(m_controls);
    page.geolocation = html::geolocationSections(m_converter, m_controls, scales, orientations, m_checkPoints, m_cameras,
                                                 rollingShutter, flags);
}

bool InitialReport::doFullReport()
{
    QFile::remove(reportPDFPath(m_param));
    const QString dir = htmlDir(m_param);
    PrepareReport(m_param).prepare();
    ProgressStatusService* progress = serviceProgress();
    writeFigures();
    if (progress->shouldStop())
        return false;

    if (!m_keypointStats.empty())
        log_info() << "RESULT for Image quality: " << m_keypointStats.overall.median;
    if (!m_failedReport) {
        const int p = html::calibratedPercentage(m_cameras.nrCalibratedAndEnabled(), m_cameras.nrEnabled());
        log_info() << "RESULT for completeness: " << m_cameras.nrCalibratedAndEnabled() << "/" << m_cameras.nrEnabled();
        serviceUsageStats()->setValue(UsageStatsService::UsageKey(3), p);
        log_info() << "RESULT for Camera calibration: " << m_cameraDifference;
        serviceUsageStats()->setValue(UsageStatsService::UsageKey(5), quint64(m_cameras.nrCalibrated()));
    }
    if (!m_failedReport || !(m_processingFailed && m_failureStep <= 1))
        log_info() << "RESULT for Matching quality: " << m_trackStats.overall.median;
    if (progress->shouldStop())
        return false;

    ResultsData results;
    results.relativeDifference = m_failedReport ? -1.0 : m_cameraDifference;
    results.gcpError = m_gcpError;
    results.meanReprojectionError = m_meanReprojectionError;
    results.maxMatches = m_maxMatches;
    results.time = processingTime.toStdString();
    results.calibratedModels = &m_calibratedModels;
    results.initialModels = &m_initialModels;
    calibrationUncertainties::CalibrationUncertaintiesReport uncertainties;
    const QString covariancePath = resultsAbsoluteUncertaintiesPath(m_param);
    if (!readUncertaintyReport(uncertainties, covariancePath))
        log_debug() << "Reading covariance data for report from " << covariancePath << " failed";
    results.uncertainties = &uncertainties;
    const XmlReport xml(m_param, m_keypointStats, m_trackStats, m_trackHistogram, m_converter, m_cameras, m_gcpCounts(0),
                        m_gcpCounts(1), results);
    const bool xmlWritten = xml.writeXml(reportDir(m_param) + QStringLiteral("report.xml"));

    QSaveFile page(reportHTMLPath(m_param));
    bool htmlWritten = false;
    if (page.open(QIODevice::WriteOnly)) {
        page.write(renderHtml().toUtf8());
        htmlWritten = page.commit();
    }
    if (!htmlWritten)
        log_error() << "Cannot write the quality report <" << reportHTMLPath(m_param) << ">";
    (void)dir;
    return !m_failedReport && xmlWritten && htmlWritten;
}

void setOrthoResolutionFromTracks(OrthoParams& ortho, const PointTrackVector& tracks, const QString& unit,
                                  double factor)
{
    const double r = InitialProcessing::computeMeanResolution(tracks);
    if (!std::isfinite(r) || !std::isfinite(factor)) {
        log_error() << "InitialProcessing: cannot compute the mean resolution." << " Not enough calibrated 3D points.";
        return;
    }
    ortho.meanResolution.setCm(std::clamp(r, 0.001, 100000.0) * 100.0 * factor);
    const double cm = ortho.meanResolution.value();
    log_info() << "InitialProcessing: mean resolution is " << cm << "cm / " << cm * 0.01 / factor << unit << ".";
}

int uncertaintyThinningDivision(unsigned long calibratedAndEnabled)
{
    const unsigned long d = 4000UL / (calibratedAndEnabled + 1);
    return static_cast<int>(std::clamp(d, 10UL, 40UL));
}

bool computeUncertainties(Param& param, const CameraImageVector& cameras, PointTrackVector& tracks,
                          const PointTrackControlVector& controlPoints, const OrientationConstraintVector& orientations,
                          const ScaleConstraintVector& scales, const ProcCoordConverter& converter)
{
    const int div = uncertaintyThinningDivision(cameras.nrCalibratedAndEnabled());
    if (cameras.size() > 1000) {
        log_info() << "Not computing calibration uncertainties as the project has more than 1000 images.";
        return true;
    }
    try {
        time::TimePoint start = time::now();
        ScaleConstraintVector scaleCopy = scales;
        OrientationConstraintVector orientationCopy = orientations;
        CameraImageVector cameraCopy = cameras;
        PointTrackControlVector controlCopy = controlPoints;
        PointTrackStructVector raw;
        const std::vector<bool> mask;
        const OptimIntType intType = param.initial().internalParamOptimization;
        const OptimExtType extType = param.initial().externalParamOptimization;
        const QString title = QStringLiteral("Computing uncertainty");
        const auto run = [&](double weight) {
            bundle::bundleLatticeGPSGCPRigCovariance(param, tracks, raw, controlCopy, scaleCopy, orientationCopy,
                                                     cameraCopy, converter, intType, extType,
                                                     bundle::RigProcOverrideCalOpt, true, div, 0.1, 0.01, 0.1, 100.0,
                                                     weight, 1e-8, weight, 1e-8, 1.0, -1, title, mask);
        };
        run(1.0);
        log_info() << "Absolute uncertainty computation time: " << time::elapsedSeconds(start);
        start = time::now();
        run(0.0);
        log_info() << "Relative uncertainty computation time: " << time::elapsedSeconds(start);
    } catch (const std::bad_alloc& e) {
        log_error() << "Ran out of memory trying to compute the calibration uncertainties: " << e.what();
    }
    return true;
}

bool writeInitialQualityReport(Param& param, const ProcCoordConverter& converter, const CameraImageVector& cameras,
                               const PointTrackVector& tracks, const PointTrackControlVector& controlPoints,
                               const QString& title, const QString& elapsed, bool failed)
{
    PointTrackVector copy = tracks;
    const double error = InitialProcessingCore::computeProjectionErrorScale(cameras, copy);
    InitialReport report(param, converter, cameras, tracks, controlPoints, error, failed);
    report.processingTime = elapsed;
    report.timedStep = title;
    return report.doFullReport();
}

bool saveInitialExports(const Param& param, const ProcCoordConverter& converter, const CameraImageVector& cameras,
                        PointTrackVector& tracks, PointTrackControlVector& controlPoints)
{
    return saveParameters(param, converter, cameras, tracks, controlPoints) && saveTracks(param, converter, tracks);
}

} // namespace zomra
