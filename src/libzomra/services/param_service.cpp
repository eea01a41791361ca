#include "libzomra/services/param_service.h"
#include "libzomra/bundle/zomra_bundle_generic.h"
#include "libzomra/params/zomra_inputs.h"
#include <zomra/model/UserObject.h>

#include "libzomra/io/zomra_processing_area_xml.h"
#include "libzomra/services/zomra_image_path_repair.h"
#include "libzomra/params/zomra_exif_functions.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/params/zomra_result_files.h"

#include <zomra/file/File.h>
#include <zomra/framework/ApplicationStateService.h>
#include <zomra/geo/CoordSystem.h>
#include <zomra/log/Log.h>
#include <zomra/log/LogLineFormatter.h>
#include <zomra/log/OstreamLogSink.h>
#include <zomra/model/Validity.h>

#include <QDir>
#include <QFile>

#include <cstddef>

namespace zomra {

namespace {

const char* const kLogPattern = "[%Datetime%][%Ram%][%Cpu%][%Level%]: %Message%";
const char* const kDisabledOutCS = "DISABLED_OUT_CS";

void setAppState(ApplicationStateService::State state)
{
    serviceApplicationState()->setState(state);
}

} // namespace

ParamService::ParamService(QObject* parent)
    : QObject(parent)
    , m_param(QString(), QString(), Inputs())
{
}

ParamService::~ParamService()
{
    finishLog();
}

void ParamService::emitProgress(int value)
{
    emit loadingProgress(value);
}

ProjectLoadResult ParamService::resetAppStateAndReturn(ProjectLoadResult r)
{
    m_userCancelled = false;
    return r;
}

ProjectLoadResult ParamService::parseXmlProject(const QString& path, bool check, bool initLog)
{
    if (m_projectLoaded)
        return resetAppStateAndReturn(ProjectLoadUnexpected3);

    m_userCancelled = false;
    setAppState(ApplicationStateService::Loading);

    if (!QFile::exists(path))
        return resetAppStateAndReturn(ProjectFileMissing);
    if (!hasLatestFormat(path, ZrdProjectFile))
        return resetAppStateAndReturn(ProjectFileBadFormat);

    int progress = 10;
    emitProgress(progress);

    m_param.setProjectFile(path);
    if (initLog)
        initializeLog();

    if (!m_param.loadFromFile())
        return resetAppStateAndReturn(ProjectFileBadFormat);

    QString xml;
    m_param.saveToString(xml);
    emit originalXmlContent(xml);

    progress = 15;
    emitProgress(progress);

    geo::setFootUnitPreferred(m_param.inputs().outCS.linearUnitType() == geo::UnitFootUS);

    const ProjectLoadResult exifResult = loadExif(progress);
    if (exifResult != ProjectLoaded)
        return resetAppStateAndReturn(exifResult);

    if (!loadCameras(m_param.inputs(), false, QStringList()))
        return resetAppStateAndReturn(m_userCancelled ? UserCancelled : CamerasLoadError);

    emitProgress(97);
    m_param.inputs().setDefaultGroups();

    if (!m_param.validateInputs())
        return resetAppStateAndReturn(ProjectFileBadFormat);

    // The geotag heights of these drone images are ellipsoidal even when the
    // project says WGS84 or mean sea level: read them with a geoid height of
    // 0. The first image decides; a project without images has nothing to
    // decide on (and no image 0 to read).
    Inputs& inputs = m_param.inputs();
    if (!inputs.images.empty() && sensefly::isExifFromSensefly(inputs.image(0).exif)
        && (inputs.imgCS.isWGS84() || inputs.imgCS.vertDef().ref == geo::AltMslEgm96)) {
        inputs.setImgCS(geo::SystemDef(QStringLiteral("WGS84"), geo::VerticalDef(geo::AltGeoidHeight, 0.0), -1, -1));
    }

    if (m_param.needsRoiConvertion())
        convertProcessingArea();

    m_projectLoaded = true;

    if (check) {
        const ProjectLoadResult checked = checkZrd(progress);
        if (checked != ProjectLoaded) {
            m_projectLoaded = false;
            return resetAppStateAndReturn(checked);
        }
        if (!m_param.templateToLoad().isEmpty())
            emit applyTemplate(m_param.templateToLoad());
        return resetAppStateAndReturn(ProjectLoaded);
    }

    setAppState(ApplicationStateService::Loaded);
    return resetAppStateAndReturn(ProjectLoaded);
}

void ParamService::convertProcessingArea()
{
    std::shared_ptr<RegionOfInterest>& area = m_param.roi();
    if (!area)
        return;
    if (!m_param.inputs().outCS.convertable()) {
        log_warning() << "Failed to convert the processing area to output coordinate system";
        area.reset();
        return;
    }
    // Drops the area with the same warning when a vertex does not convert,
    // rather than keeping a made-up vertex.
    io::convertRoiToOutput(m_param.inputs(), area);
}

ProjectLoadResult ParamService::loadExif(int& progress)
{
    Inputs& inputs = m_param.inputs();
    const std::vector<InputImage>& images = inputs.images;

    for (const InputImage& image : images) {
        if (file::exists(image.path))
            continue;
        m_lastInvalidImage = image.path;
        emit invalidImagePaths();
        // Observers answer inside their slots: read the answer now.
        if (m_userCancelled)
            return UserCancelled;
        if (hasInvalidImagePaths()) {
            log_error() << QStringLiteral("Information i0023:\n\nSome of the image paths stored in the project %1 "
                                          "cannot be found.\nSelect a new image directory for the image %2.")
                               .arg(m_param.name(), QDir::toNativeSeparators(m_lastInvalidImage));
            return ImagePathsNotReplaced;
        }
        break;
    }

    progress += 5;
    emitProgress(progress);

    // The observers may have replaced the image list while repairing paths.
    const std::size_t n = m_param.inputs().images.size();
    if (n > 0) {
        const int span = 95 - progress;
        const float step = static_cast<float>(span) / static_cast<float>(n);
        const std::size_t every = span > 0 ? n / static_cast<std::size_t>(span) : 0;
        float d = static_cast<float>(progress);

        if (m_userCancelled)
            return UserCancelled;

        for (std::size_t i = 0; i < n; ++i) {
            // The metadata is never stored in the project file: read it from
            // the image, and take the geotag from it when the stored one is
            // not valid.
            InputImage& image = inputs.images[i];
            readExifFromImage(image);
            if (!gpsValidAlt(image.geo.gps))
                inputs.loadExifGeo(i);
            d += step;
            if (every == 0 || i % every == 0)
                emitProgress(static_cast<int>(d));
            if (i + 1 < n && m_userCancelled)
                return UserCancelled;
        }
    }

    progress = 95;
    emitProgress(progress);
    return ProjectLoaded;
}

ProjectLoadResult ParamService::checkZrd(int& progress)
{
    if (!m_param.inputs().enoughEnabledImages())
        return ProjectLoadUnexpected4;

    if (!hasValidImgCS()) {
        emit invalidImageCS();
        if (m_userCancelled)
            return UserCancelled;
    }

    progress = 98;
    emitProgress(progress);
    progress = 99;
    emitProgress(progress);

    if (m_param.outCSDef().wkt == QLatin1String(kDisabledOutCS))
        emit disabledOutputCS();

    progress = kLoadingSteps;
    emitProgress(progress);
    setAppState(ApplicationStateService::Loaded);
    return ProjectLoaded;
}

bool ParamService::loadCameras(Inputs& inputs, bool newProject, const QStringList& requiredBands)
{
    m_userCancelled = false;
    CameraLoader loader(inputs, m_cameraMismatchAction, newProject, true, requiredBands,
                        [this] { return hasUserCancelled(); });
    connect(&loader, &CameraLoader::warnTooManyCameraModels, this, &ParamService::warnTooManyCameraModels);
    connect(&loader, &CameraLoader::warnRotatedImages, this, &ParamService::warnRotatedImages);
    connect(&loader, &CameraLoader::warnReqBandsMissing, this, &ParamService::warnReqBandsMissing);
    connect(&loader, &CameraLoader::warnEstimatedCameraParams, this, &ParamService::warnEstimatedCameraParams);
    return loader.load();
}

bool ParamService::hasInvalidImagePaths() const
{
    for (const InputImage& image : m_param.inputs().images) {
        if (!file::exists(image.path)) {
            m_lastInvalidImage = image.path;
            return true;
        }
    }
    return false;
}

bool ParamService::hasValidImgCS() const
{
    return !m_param.inputs().imgCS.def().wkt.isEmpty();
}

QString ParamService::findImageFolderForInvalidImagePath() const
{
    return zomra::findImageFolderForInvalidImagePath(m_param, m_lastInvalidImage);
}

bool ParamService::fixImagePaths(const QString& folder)
{
    return zomra::fixImagePaths(m_param, m_lastInvalidImage, folder);
}

void ParamService::initializeLog()
{
    finishLog();
    if (!m_param.isDefined())
        return;

    file::mkdir(resultDir(m_param));
    auto sink = std::make_unique<log::OstreamLogSink>(logPath(m_param));
    sink->setFormatter(log::LogLineFormatter(QString::fromLatin1(kLogPattern)));
    log::addSink(sink.get());
    m_logSink = std::move(sink);
}

void ParamService::finishLog()
{
    if (!m_logSink)
        return;
    // Leave the process log before the sink goes, so that no line reaches a
    // sink being destroyed.
    log::removeSink(m_logSink.get());
    m_logSink.reset();
}

void ParamService::closeProject()
{
    finishLog();
    const QString temp = tempDir(m_param);
    m_param.clear();
    m_projectLoaded = false;
    // An undefined set has no temporary directory: never remove "".
    if (!temp.isEmpty())
        file::remove(temp);
}

// --- the process-wide instance ------------------------------------------------

ZomraServices::ZomraServices()
    : m_paramService(new ParamService(nullptr))
{
    // The lattice solvers hand optimizer type 1 to the generic adjustment.
    bundle::registerGenericBundle();
}

ZomraServices::~ZomraServices()
{
    delete m_paramService;
}

ZomraServices* ZomraServices::instance()
{
    static ZomraServices services;
    return &services;
}

ParamService* serviceParam()
{
    return ZomraServices::instance()->paramService();
}

} // namespace zomra
