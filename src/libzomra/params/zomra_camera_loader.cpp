#include "libzomra/params/zomra_camera_loader.h"

#include "libzomra/params/zomra_exif_functions.h"
#include "libzomra/params/zomra_inputs.h"

#include <zomra/exif/Exif.h>
#include <zomra/exif/Radiometry.h>
#include <zomra/log/Log.h>

#include <ostream>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace zomra {

namespace {

// More groups of similar metadata than this make the user confirm the load.
constexpr std::size_t kMaxCameraModelGroups = 30;

const char* mismatchText(CameraMismatchAction action)
{
    switch (action) {
    case CameraMismatchNoPreference: return "no preference";
    case CameraMismatchFromProject: return "from Project file";
    case CameraMismatchFromDatabase: return "from Camera database";
    }
    return nullptr;
}

// The key of the database's EXIF-id mapping for images whose metadata give
// neither a camera model nor a focal length.
QString sizeOnlyExifId(const ExifInfo& exif)
{
    return QStringLiteral("_0.0_%1x%2").arg(exif.width).arg(exif.height);
}

// The database's name for the metadata's camera id (or the size-only key
// when that id is not valid), else that key itself.
QString nameForExif(const ExifInfo& exif, bool restricted)
{
    const QString key = exif.validCameraId() ? exif.cameraId.text() : sizeOnlyExifId(exif);
    const QString name = serviceCamDB()->exifId2cameraName(ExifID(key), restricted);
    return name.isEmpty() ? key : name;
}

std::vector<std::uint64_t> cameraIds(const CamerasData& cameras)
{
    std::vector<std::uint64_t> ids;
    ids.reserve(cameras.size());
    for (const auto& kv : cameras)
        ids.push_back(kv.first);
    return ids;
}

} // namespace

std::ostream& operator<<(std::ostream& os, CameraMismatchAction action)
{
    if (const char* text = mismatchText(action))
        return os << text;
    return os << static_cast<std::int32_t>(action);
}

log::LogStreamer& operator<<(log::LogStreamer& s, CameraMismatchAction action)
{
    if (const char* text = mismatchText(action))
        return s << text;
    return s << static_cast<std::int32_t>(action);
}

void clearIncompatibleCamera(const ExifInfo& exif, CameraData& camera)
{
    if (exif.empty() || exif::compatible(exif, camera, false))
        return;
    if (camera.params.width != 0 || camera.params.height != 0)
        log_debug() << "camera model cleared because of incompatibility with image EXIF data";
    CameraModelFromDB empty;
    empty.params.name = camera.name();
    copyCameraModelToParams(empty, camera.params.source, camera, -1);
    const QString serial = exif.getSerialNumber();
    if (validCameraName(camera.name()) && !serial.isEmpty())
        camera.serial = serial;
}

CameraLoader::CameraLoader(Inputs& inputs, CameraMismatchAction action, bool newProject,
                           bool createCamerasFromExif, const QStringList& requiredBands,
                           std::function<bool()> cancelled)
    : m_inputs(inputs)
    , m_action(action)
    , m_newProject(newProject)
    , m_createCamerasFromExif(createCamerasFromExif)
    , m_requiredBands(requiredBands)
    , m_cancelled(std::move(cancelled))
{
}

bool CameraLoader::load()
{
    try {
        splitCamerasWithDistinctExif();
        loadCameras();
        loadRigs();
    } catch (const std::exception& e) {
        log_error() << ": " << e.what();
        return false;
    }
    return !userCancelled();
}

QString CameraLoader::uniqueName(std::uint64_t id) const
{
    return m_inputs.cameras.cameraUniqueName(id);
}

bool CameraLoader::userCancelled() const
{
    return m_cancelled && m_cancelled();
}

bool CameraLoader::restricted() const
{
    return !serviceCamDB()->loadingUserDBAllowed();
}

// ---- splitting -------------------------------------------------------------------

void CameraLoader::splitCamerasWithDistinctExif()
{
    std::vector<std::vector<std::uint64_t>> groups = groupSimilarExifs(m_inputs.images, false);
    if (groups.size() > kMaxCameraModelGroups) {
        emit warnTooManyCameraModels();
        if (userCancelled())
            throw std::runtime_error("camera loading cancelled because of too many camera models");
    }

    // Every camera model keeps the group of its images that fits it best;
    // the groups left over get models of their own below.
    for (const std::uint64_t id : cameraIds(m_inputs.cameras)) {
        CameraData camera = m_inputs.cameras.at(id);
        const bool validName = validCameraName(camera.name());

        using Score = std::tuple<bool, bool, bool>; // compatible, same name, same serial
        std::size_t best = groups.size();
        Score bestScore(false, false, false);
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const InputImage& first = m_inputs.images[groups[g].front()];
            if (first.cameraId != id)
                continue;
            const ExifInfo& exif = first.exif;
            const Score score(validName && exif::compatible(exif, camera, true),
                              validName && camera.name() == exif.cameraId.text(),
                              validName && camera.serial == exif.getSerialNumber());
            const bool better = best == groups.size() || bestScore < score ||
                                (score == bestScore && groups[g].size() > groups[best].size());
            if (better) {
                best = g;
                bestScore = score;
            }
        }

        if (best < groups.size()) {
            const ExifInfo& exif = m_inputs.images[groups[best].front()].exif;
            clearIncompatibleCamera(exif, camera);
            if (exif.bandCount != camera.bands.size() || !exif::compatibleBandData(exif, camera)) {
                log_debug() << "replace the camera bands with the bands in exif.";
                camera.bandsFromUser = false;
                exif::copyXmpCameraParams(exif, camera, true);
            } else {
                exif::copyXmpCameraParams(exif, camera, false);
            }
            groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(best));
        }
        m_inputs.replaceCamera(id, camera, false);
    }

    for (const std::vector<std::uint64_t>& group : groups) {
        const InputImage& first = m_inputs.images[group.front()];
        const ExifInfo exif = first.exif;
        const auto it = m_inputs.cameras.find(first.cameraId);
        if (it != m_inputs.cameras.end() && validCameraName(it->second.name()) &&
            exif::compatible(exif, it->second, true))
            continue;

        CameraData camera;
        camera.serial = exif.getSerialNumber();
        camera.setName(nameForExif(exif, false));
        camera.params.width = exif.width;
        camera.params.height = exif.height;
        exif::copyXmpCameraParams(exif, camera, true);
        const std::uint64_t newId = m_inputs.addCamera(camera);
        for (const std::uint64_t i : group)
            m_inputs.setCamera(i, newId, false);
    }
}

// ---- camera models ---------------------------------------------------------------

void CameraLoader::loadCameras()
{
    CameraModelDb* db = serviceCamDB();
    for (const std::uint64_t id : cameraIds(m_inputs.cameras)) {
        const int first = firstImageIndex(m_inputs.images, id);
        if (first < 0)
            continue;
        CameraData camera = m_inputs.cameras.at(id);
        const ExifInfo exif = m_inputs.images[std::size_t(first)].exif;

        loadCamera(exif, camera);
        if (camera.valid(true, false) && !camera.params.hasSquarePixels())
            camera.params.pixel2mm();
        camera.params.source = db->calcCameraSource(camera, exif);
        // Only a model without a correction takes the guess: a correction the
        // project chose stays.
        const RadiometricCorrectionType guess =
            exif::guessRadiometricCorrectionTypeFromImage(m_inputs.images, id);
        if (guess != RadiometricNone && camera.params.radiometricCorrection == RadiometricNone)
            camera.params.radiometricCorrection = guess;
        m_inputs.replaceCamera(id, camera, true);
    }
}

void CameraLoader::loadCamera(const ExifInfo& exif, CameraData& camera)
{
    if (validCameraName(camera.name()))
        ZOMRA_LOG(log::debug) << "Start loading camera " << camera.name();
    else
        ZOMRA_LOG(log::debug) << "Start loading new camera";
    if (!exif.empty())
        ZOMRA_LOG(log::debug) << "\twith exif id " << exif.cameraId.text();

    clearIncompatibleCamera(exif, camera);

    CameraModelFromDB model;
    bool fromDB = false;
    getCameraModelDB(camera, exif, model, fromDB);

    if (fromDB) {
        camera.setName(model.name());
    } else if (!validCameraName(camera.name())) {
        // Without a database name the metadata's own camera id names the
        // model, so that it can be stored and found again.
        camera.setName(nameForExif(exif, restricted()));
        camera.serial = exif.getSerialNumber();
    }

    if (camera.valid(false, true)) {
        if (fromDB) {
            synchronizeCameraWithDB(camera, model);
        } else if (validCameraName(model.name())) {
            log_info() << "Camera model " << model.name()
                       << " in the database is not compatible with the exif. We use the model from the project.";
        } else {
            camera.params.source = serviceCamDB()->calcCameraSource(camera, exif);
            addCameraModel(camera, exif);
            log_info() << "Add new camera model " << uniqueName(camera.id) << " to the database";
        }
    } else if (fromDB) {
        log_info() << "New camera model in the project. " << "Read the camera parameters from the database.";
        int index = -1;
        findRequiredBands(camera, model, index);
        copyCameraModelToParams(model, model.params.source, camera, index);

        bool bandsAdded = false;
        const auto addBands = [&] {
            if (addCameraBandsToDB(model, camera.bands)) {
                log_info() << "Use the camera model " << model.name()
                           << " from the database, but add the missing bands from the project.";
                bandsAdded = true;
            }
        };
        if (camera.bandsFromUser && model.bandConfigIndexByNames(camera.bands.bandsNames()) < 0) {
            addBands();
        } else if (!m_requiredBands.isEmpty() && index == -1) {
            const bands_t bands = band::makeStdBands(m_requiredBands);
            if (!bands.empty()) {
                camera.setBands(bands, false);
                addBands();
            } else {
                notifyReqBandsMissing(camera);
            }
        }
        if (!bandsAdded && model.params.source != CameraSourceInternalDB)
            log_info() << "Use the camera model " << model.name() << " from the user database.";
    } else if (m_createCamerasFromExif) {
        createCameraFromExif(exif, camera);
    } else {
        log_info() << "Camera model for exif id " << exif.cameraId.text() << " is not available.";
    }

    ZOMRA_LOG(log::debug) << "End loading camera " << camera.name();
}

void CameraLoader::getCameraModelDB(const CameraData& camera, const ExifInfo& exif, CameraModelFromDB& model,
                                    bool& fromDB) const
{
    const CameraModelDb* db = serviceCamDB();
    fromDB = false;
    const bool validName = validCameraName(camera.name());

    bool found = false;
    if (validName) {
        found = db->findCameraModel(camera.name(), camera.serial, false, model, restricted());
        if (found && (exif.empty() || exif::compatible(exif, model, -2))) {
            fromDB = true;
            return;
        }
    }
    if (!found)
        model = CameraModelFromDB();

    if (exif.empty())
        return;
    // The metadata is searched only for a model it could name differently
    // and that the project cannot serve by itself.
    if (camera.name() == exif.cameraId.text() || (validName && camera.valid(false, true)))
        return;

    CameraModelFromDB byExif;
    if (!db->findCameraModel(exif.cameraId, exif.getSerialNumber(), byExif, restricted()))
        return;
    if (exif::compatible(exif, byExif, -2)) {
        model = std::move(byExif);
        fromDB = true;
    } else if (!validName) {
        model = std::move(byExif);
    }
}

void CameraLoader::synchronizeCameraWithDB(CameraData& camera, CameraModelFromDB& model)
{
    if (camera.serial != model.serial && m_action != CameraMismatchFromDatabase) {
        log_info() << "Use the camera model " << uniqueName(camera.id)
                   << " from the project as it has different serial number.";
        return;
    }

    if (!camera.bands.empty() && model.bandConfigIndexByNames(camera.bands.bandsNames()) < 0 &&
        model.addBands(camera.bands) >= 0) {
        serviceCamDB()->setCameraModel(model, true);
        log_info() << "Add the bands from the project to camera model " << model.name() << " in the user database.";
    }

    if (model.contains(camera, true)) {
        log_info() << "Use the camera model " << model.name() << " from the database.";
        return;
    }

    switch (m_action) {
    case CameraMismatchFromProject:
        log_info() << "Use the camera model " << uniqueName(camera.id) << " from the project.";
        break;
    case CameraMismatchFromDatabase: {
        const int index = model.bestBandConfigIndex(camera);
        if (index >= 0) {
            CameraData withConfig = camera;
            withConfig.setBands(model.bandConfigs[std::size_t(index)], false);
            model.bandConfigs[std::size_t(index)] = withConfig.bands;
        }
        copyCameraModelToParams(model, model.params.source, camera, index);
        log_info() << "Use the camera model " << model.name() << " from the "
                   << (model.params.source == CameraSourceInternalDB ? "internal" : "user") << " database.";
        break;
    }
    default:
        log_info() << "Use temporary the camera model " << uniqueName(camera.id)
                   << " from the project. Solve the conflicts with camera database parameters!";
        break;
    }
}

bool CameraLoader::createCameraFromExif(const ExifInfo& exif, CameraData& camera)
{
    CameraData estimated;
    estimated.setName(camera.name());
    estimated.serial = camera.serial;
    bool pixelSizeDefaulted = false;
    bool focalLengthDefaulted = false;
    if (!exif::getCamera(exif, estimated, &pixelSizeDefaulted, &focalLengthDefaulted))
        return false;
    // No cancellation message belongs to this warning: a cancel set here ends
    // the load with false once it is through.
    if (pixelSizeDefaulted || focalLengthDefaulted)
        emit warnEstimatedCameraParams(estimated.name(), pixelSizeDefaulted, focalLengthDefaulted);

    CameraModelFromDB model;
    model.setParamsAndReplaceBands(estimated);
    copyCameraModelToParams(model, CameraSourceExif, camera, -1);
    if (camera.valid(true, true))
        addCameraModel(camera, exif);
    log_info() << "Create new camera model " << uniqueName(camera.id) << " from exif.";
    return true;
}

void CameraLoader::addCameraModel(const CameraData& camera, const ExifInfo& exif)
{
    CameraModelDb* db = serviceCamDB();
    if (camera.params.width < camera.params.height && !db->containsCameraModel(camera.name(), camera.serial, false)) {
        emit warnRotatedImages(camera.name());
        if (userCancelled())
            throw std::runtime_error("User canceled camera loading because of rotated images");
    }
    db->addCamera(camera, exif);
}

bool CameraLoader::addCameraBandsToDB(CameraModelFromDB& model, const bands_t& bands)
{
    if (bands.empty() || model.bandConfigIndexByNames(bands.bandsNames()) >= 0)
        return false;
    if (model.addBands(bands) < 0)
        return false;
    return serviceCamDB()->setCameraModel(model, true);
}

bool CameraLoader::findRequiredBands(const CameraData& camera, const CameraModelFromDB& model, int& index)
{
    index = -1;
    if (m_requiredBands.isEmpty())
        return true;
    if (!camera.bandsFromUser) {
        index = model.bandConfigIndexByNames(m_requiredBands);
        return index >= 0;
    }
    if (!camera.bands.sameNames(m_requiredBands))
        notifyReqBandsMissing(camera);
    return true;
}

void CameraLoader::notifyReqBandsMissing(const CameraData& camera)
{
    emit warnReqBandsMissing(camera.name());
    if (userCancelled())
        throw std::runtime_error("User canceled camera loading because of invalid band names");
}

// ---- rigs ------------------------------------------------------------------------

void CameraLoader::loadRigs()
{
    CameraModelDb* db = serviceCamDB();
    const auto withSource = [](const Rig& rig, CameraSource source) {
        Rig copy = rig;
        copy.cameraModelSource = source;
        return copy;
    };

    for (std::size_t i = 0; i < m_inputs.rigs.size(); ++i) {
        const Rig rig = m_inputs.rigs[i];
        RigModel model = m_inputs.rig2RigModel(rig);
        RigModel stored;
        if (!db->findRigModel(rig.name, stored, false)) {
            if (!m_newProject) {
                model.cameraModelSource = CameraSourceUserDB;
                db->setRigModel(model, true);
            }
            if (rig.cameraModelSource != CameraSourceUserDB)
                m_inputs.replaceCameraRig(i, withSource(rig, CameraSourceUserDB));
            continue;
        }

        model.cameraModelSource = db->calcRigSource(model);
        const rig_filter_t filter = model.makeRigFilter(false);
        Rig fromDB = rig;
        fromDB.copyData(stored, filter);
        if (rig.equal(fromDB)) {
            if (rig.cameraModelSource != model.cameraModelSource)
                m_inputs.replaceCameraRig(i, withSource(rig, model.cameraModelSource));
        } else if (!m_newProject && m_action == CameraMismatchFromDatabase) {
            m_inputs.replaceCameraRig(i, fromDB);
        } else if (rig.cameraModelSource != CameraSourceProjectFile) {
            m_inputs.replaceCameraRig(i, withSource(rig, CameraSourceProjectFile));
        }
    }
}

void CameraLoader::updateCameraSource(Inputs& inputs)
{
    const CameraModelDb* db = serviceCamDB();
    for (const std::uint64_t id : cameraIds(inputs.cameras)) {
        const CameraData& camera = inputs.cameras.at(id);
        const int first = firstImageIndex(inputs.images, id);
        const ExifInfo exif = first >= 0 ? inputs.images[std::size_t(first)].exif : ExifInfo();
        const CameraSource source = db->calcCameraSource(camera, exif);
        if (source != camera.params.source) {
            CameraData copy = camera;
            copy.params.source = source;
            inputs.replaceCamera(id, copy, true);
        }
    }
    for (std::size_t i = 0; i < inputs.rigs.size(); ++i) {
        const Rig& rig = inputs.rigs[i];
        const CameraSource source = db->calcRigSource(inputs.rig2RigModel(rig));
        if (source != rig.cameraModelSource) {
            Rig copy = rig;
            copy.cameraModelSource = source;
            inputs.replaceCameraRig(i, copy);
        }
    }
}

} // namespace zomra
