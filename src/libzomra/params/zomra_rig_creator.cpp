#include "libzomra/params/zomra_rig_creator.h"

#include "libzomra/params/zomra_tetracam_mca_reader.h"
#include "libzomra/params/zomra_inputs.h"

#include <zomra/cameradb/CameraModelDb.h>
#include <zomra/exif/Exif.h>
#include <zomra/log/Log.h>

#include <algorithm>

namespace zomra {

namespace {

constexpr std::uint64_t kNone = ~std::uint64_t(0);

// Makes the filter a fresh one of detection by metadata; both flags stay.
void resetFilter(rig_filter_t& filter)
{
    filter = rig_filter_t(0, QString(), RigDetectionMetadata);
}

RigCandidate* findInCache(std::vector<RigCandidate>& cache, const RigCandidate& candidate)
{
    for (RigCandidate& c : cache)
        if (c == candidate)
            return &c;
    return nullptr;
}

void markMakerCreated(std::vector<RigCandidate>& cache, const RigCandidate& candidate)
{
    for (RigCandidate& c : cache)
        if (c == candidate)
            c.makerCreated = true;
}

// The camera filters take the enabled flag and the bands of the model
// camera at their position.
void copyModelCameraFilters(const RigModel& model, rig_filter_t& filter)
{
    if (filter.cameras.size() != model.cameraCount() || model.refIndex > model.secCameras.size())
        return;
    for (std::size_t p = 0; p < filter.cameras.size(); ++p) {
        filter.cameras[p].enabled = model.cameraAttr(p).enabled;
        filter.cameras[p].bands = model.cameraAttr(p).bands;
    }
}

} // namespace

bool RigCandidate::operator==(const RigCandidate& o) const
{
    return filter.sameCount == o.filter.sameCount && filter.tetracam == o.filter.tetracam && filter == o.filter &&
           serialNumber == o.serialNumber;
}

// ---- free helpers ---------------------------------------------------------------

bool filterFromMultipageImage(const ExifInfo& exif, const TetracamMCAReader& reader, rig_filter_t& filter,
                              bool& tetracam)
{
    if (exif.empty() || !exif::multipageImage(exif))
        return false;
    tetracam = exif.isTetracamMCA();
    const bool useReader = reader.cameraCount() > 0 && tetracam;
    const std::uint64_t n = useReader ? reader.wavelengths().size() : exif.pageCount;
    if (n < 2 || n > kMaxRigCameras)
        return false;
    resetFilter(filter);
    filter.name = exif.rigName;
    filter.detection = RigDetectionMetadata;
    for (std::uint64_t i = 0; i < n; ++i) {
        if (!useReader || reader.cameraAvailable(i))
            filter.cameras.emplace_back(exif::getRigCameraSerialNumber(exif, i), QString(), exif.safeCameraModel(),
                                        exif::getRigCameraFixedBands(exif, i));
        else
            filter.cameras.emplace_back();
    }
    return true;
}

bool addToRigImageGroup(std::uint64_t index, const ExifInfo& exif,
                        std::map<QString, std::vector<std::uint64_t>>& groups)
{
    // The index comes from the image's metadata: a huge value must not size
    // the group.
    if (exif.rigCameraIndex >= kMaxRigCameras) {
        log_warning() << "Rig camera index " << exif.rigCameraIndex << " of image " << index
                      << " is out of range; the image is not treated as a rig image";
        return false;
    }
    std::vector<std::uint64_t>& group = groups[exif.rigName.toLower()];
    if (group.size() < exif.rigCameraIndex + 1)
        group.resize(exif.rigCameraIndex + 1, kNone);
    if (group[exif.rigCameraIndex] == kNone)
        group[exif.rigCameraIndex] = index;
    return true;
}

bool filterFromImageGroup(const std::vector<InputImage>& images, std::vector<std::uint64_t>& indexes,
                          const TetracamMCAReader& reader, rig_filter_t& filter, bool& tetracam)
{
    if (indexes.size() < 2)
        return false;
    resetFilter(filter);
    tetracam = false;
    auto valid = [&](std::uint64_t idx) { return idx != kNone && idx < images.size(); };
    if (reader.cameraCount() > 0 && reader.wavelengths().size() >= 2) {
        for (std::size_t s = 0; s < indexes.size(); ++s) {
            if (valid(indexes[s]) && reader.cameraAvailable(s)) {
                tetracam = images[indexes[s]].exif.isTetracamMCA();
                break;
            }
        }
        if (tetracam) {
            indexes.resize(reader.wavelengths().size(), kNone);
            std::size_t left = 0;
            for (std::size_t s = 0; s < indexes.size(); ++s) {
                if (!valid(indexes[s]))
                    continue;
                if (!reader.cameraAvailable(s) && images[indexes[s]].exif.isTetracamMCA())
                    indexes[s] = kNone;
                else
                    ++left;
            }
            if (left < 2)
                return false;
        }
    }
    for (std::uint64_t idx : indexes) {
        if (!valid(idx)) {
            filter.cameras.emplace_back();
            continue;
        }
        const ExifInfo& exif = images[idx].exif;
        if (filter.name.isEmpty())
            filter.name = exif.rigName;
        filter.cameras.emplace_back(exif.getSerialNumber(), QString(), exif.safeCameraModel(),
                                    exif::fixedBands(exif) ? exif.bands : bands_t());
    }
    return true;
}

void copyImageRigRelatives(const std::vector<InputImage>& images, const std::vector<std::uint64_t>& indexes,
                           RigModel& model)
{
    if (model.cameraModelSource == CameraSourceInternalDBEdited || model.cameraModelSource == CameraSourceUserDB)
        return;
    for (std::uint64_t idx : indexes) {
        if (idx == kNone || idx >= images.size())
            continue;
        const ExifInfo& exif = images[idx].exif;
        if (!exif::hasRigRelatives(exif))
            continue;
        const std::uint64_t c = exif.rigCameraIndex;
        if (c == model.refIndex || c == kNone)
            continue;
        const std::uint64_t k = c < model.refIndex ? c : c - 1;
        if (k >= model.secCameras.size())
            continue;
        rig_relatives_t& rel = model.secCameras[k].relatives;
        rel.rotX = exif.rigRelatives[0];
        rel.rotY = exif.rigRelatives[1];
        rel.rotZ = exif.rigRelatives[2];
    }
}

// ---- RigCreator -------------------------------------------------------------------

RigCreator::RigCreator(QObject* parent) : QObject(parent) {}

RigCreator::~RigCreator() = default;

void RigCreator::clear()
{
    m_makers.clear();
}

bool RigCreator::rigInExif(const Inputs& inputs)
{
    for (const InputImage& image : inputs.images)
        if (!image.exif.empty() && !image.exif.rigName.isEmpty())
            return true;
    return false;
}

bool RigCreator::readMCA(TetracamMCAReader& reader, const ExifInfo& exif) const
{
    if (m_mcaPath.isEmpty()) {
        const QString cameraModel = exif.safeCameraModel();
        if (!serviceCamDB()->containsRigModelForExifString(cameraModel)) {
            emit rigModelNotInCameraDB(cameraModel);
            return false;
        }
        emit tetracamMCAPathRequired();
        if (m_mcaPath.isEmpty()) {
            emit tetracamMCAPathMissing();
            return false;
        }
    }
    if (reader.read(m_mcaPath) && reader.cameraCount() > 0)
        return true;
    emit tetracamMCAReadFailed();
    return false;
}

bool RigCreator::lookUpRigModel(RigCandidate& candidate, std::vector<RigCandidate>& cache,
                                const TetracamMCAReader& reader, bool dbModelsOnly) const
{
    auto fromCache = [&](const RigCandidate* hit) {
        candidate.makerCreated = hit->makerCreated;
        candidate.model = hit->model;
    };
    if (const RigCandidate* hit = findInCache(cache, candidate)) {
        fromCache(hit);
        return true;
    }
    rig_filter_t& filter = candidate.filter;
    const CameraModelDb* db = serviceCamDB();
    bool found = db->findBestRigModel(filter, false, candidate.model);
    if (!found && filter.serialNumberAvail()) {
        const rig_filter_t saved = filter;
        filter.cleanKeysInCameraFilters(RigKeySerialNumber);
        if (const RigCandidate* hit = findInCache(cache, candidate)) {
            fromCache(hit);
            filter = saved;
            cache.push_back(candidate);
            return true;
        }
        found = db->findBestRigModel(filter, false, candidate.model);
        filter = saved;
        if (found && filter.cameras.size() == candidate.model.cameraCount() &&
            candidate.model.refIndex <= candidate.model.secCameras.size()) {
            for (std::size_t p = 0; p < filter.cameras.size(); ++p) {
                RigModelCameraAttr& camera = candidate.model.cameraAttr(p);
                if (filter.cameras[p].enabled && camera.enabled)
                    camera[RigKeySerialNumber] = filter.cameras[p][RigKeySerialNumber];
            }
        }
    }
    if (!found && filter.bandsAvail()) {
        const rig_filter_t saved = filter;
        filter.cleanKeysInCameraFilters(RigKeySerialNumber);
        filter.clearBands();
        if (const RigCandidate* hit = findInCache(cache, candidate)) {
            fromCache(hit);
            filter = saved;
            cache.push_back(candidate);
            return true;
        }
        found = db->findBestRigModel(filter, false, candidate.model);
        filter = saved;
    }
    if (!found && !dbModelsOnly) {
        candidate.model = RigModel::makeRigModel(filter);
        found = candidate.model.cameraCount() >= 2;
    }
    if (!found) {
        log_info() << "We cannot identify the rig model in the database for " << filter;
        return false;
    }
    if (filter.tetracam && reader.cameraCount() > 0)
        reader.updateTetracamMCACameras(candidate.model);
    log_debug() << "Detected rig model " << cameradb::rigModel2Text(candidate.model, kCameraDbVersion);
    cache.push_back(candidate);
    return true;
}

bool RigCreator::findRigs(const std::vector<InputImage>& images, Inputs* inputs, bool dbModelsOnly,
                          RigModel* firstModel, rig_filter_t* firstFilter)
{
    // With `inputs` the makers are created (and the configuration read);
    // without, the first rig found ends the search.
    const bool preview = inputs == nullptr;
    std::vector<RigCandidate> cache;
    RigImageGroups groups;
    TetracamMCAReader reader;
    bool mcaRead = false;

    auto found = [&](const RigCandidate& candidate, const rig_filter_t& before) {
        if (firstModel)
            *firstModel = candidate.model;
        if (firstFilter) {
            *firstFilter = before;
            if (candidate.filter.tetracam)
                copyModelCameraFilters(candidate.model, *firstFilter);
        }
    };

    for (std::uint64_t i = 0; i < images.size(); ++i) {
        const InputImage& image = images[i];
        const ExifInfo& exif = image.exif;
        if (exif.empty() || !exif::multipageRigImage(exif))
            continue;
        RigCandidate candidate;
        if (!preview && !mcaRead && exif.isTetracamMCA()) {
            if (!readMCA(reader, exif))
                return false;
            mcaRead = true;
        }
        if (exif.pageCount != 0) {
            if (!filterFromMultipageImage(exif, reader, candidate.filter, candidate.filter.tetracam))
                continue;
            candidate.filter.sameCount = false;
            candidate.serialNumber = exif.getSerialNumber();
            const rig_filter_t before = candidate.filter;
            if (lookUpRigModel(candidate, cache, reader, dbModelsOnly) && !candidate.makerCreated &&
                MultipageRigMaker::multipageRigImage(candidate.model, image)) {
                if (preview) {
                    found(candidate, before);
                    return true;
                }
                addMultipageRigMaker(*inputs, candidate.model);
                markMakerCreated(cache, candidate);
            }
        } else {
            addToRigImageGroup(i, exif, groups);
        }
    }

    for (auto& entry : groups) {
        std::vector<std::uint64_t> indexes = entry.second;
        RigCandidate candidate;
        candidate.filter.sameCount = false;
        if (!filterFromImageGroup(images, indexes, reader, candidate.filter, candidate.filter.tetracam))
            continue;
        const rig_filter_t before = candidate.filter;
        if (!lookUpRigModel(candidate, cache, reader, dbModelsOnly) || candidate.makerCreated)
            continue;
        std::size_t members = 0;
        bool allFit = true;
        for (std::uint64_t idx : indexes) {
            if (idx == kNone || idx >= images.size())
                continue;
            ++members;
            allFit = allFit && MultipageRigMaker::multipageRigImage(candidate.model, images[idx]);
        }
        if (!allFit || members < 2)
            continue;
        copyImageRigRelatives(images, indexes, candidate.model);
        if (preview) {
            found(candidate, before);
            return true;
        }
        addMultipageRigMaker(*inputs, candidate.model);
        markMakerCreated(cache, candidate);
    }
    return !preview && !m_makers.empty();
}

bool RigCreator::createMultipageRigMakers(Inputs& inputs, bool dbModelsOnly)
{
    clear();
    if (inputs.images.empty())
        return true;
    return findRigs(inputs.images, &inputs, dbModelsOnly, nullptr, nullptr);
}

bool RigCreator::getMultipageRigModel(const std::vector<InputImage>& images, bool dbModelsOnly, RigModel& model,
                                      rig_filter_t& filter) const
{
    // The preview creates no maker and emits nothing, so it runs on a
    // scratch creator and leaves this one untouched.
    RigCreator scratch;
    return scratch.findRigs(images, nullptr, dbModelsOnly, &model, &filter);
}

bool RigCreator::createMultipageRigMaker(Inputs& inputs, const RigModel& model)
{
    clear();
    return addMultipageRigMaker(inputs, model);
}

bool RigCreator::addMultipageRigMaker(Inputs& inputs, const RigModel& model)
{
    auto maker = std::make_shared<MultipageRigMaker>(inputs, model);
    for (const auto& m : m_makers)
        if (m->equal(*maker))
            return false;
    maker->setSplitDir(m_splitDir);
    m_makers.push_back(maker);
    return true;
}

bool RigCreator::createFileStructureRigMaker(Inputs& inputs, const RigModel& model, const QStringList& dirs)
{
    clear();
    if (std::uint64_t(dirs.size()) != model.cameraCount())
        return false;
    std::vector<std::string> directories;
    for (const QString& d : dirs)
        directories.push_back(d.toStdString());
    auto maker = std::make_shared<FileStructRigMaker>(inputs, model, directories);
    for (const auto& m : m_makers)
        if (m->equal(*maker))
            return false;
    m_makers.push_back(maker);
    return true;
}

} // namespace zomra
