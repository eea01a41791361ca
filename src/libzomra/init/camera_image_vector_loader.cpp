#include "libzomra/init/camera_image_vector_loader.h"

#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/rig_image_sampling.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/params/zomra_inputs.h"

#include <zomra/camera/CameraFactory.h>
#include <zomra/log/Log.h>
#include <zomra/log/LogEigen.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zomra {
namespace cameraImageVectorLoader {

namespace {

using ModelTable = std::map<std::uint64_t, std::shared_ptr<AbstractCamera>>;

constexpr std::uint64_t kNone = ~std::uint64_t(0);

// Secondary images farther than this from their reference image (both with a
// capture time) belong to no instance, seconds.
constexpr double kMaxInstanceSpread = 5.0;
// A secondary image seen after the reference only replaces one seen before it
// when the two are this close in time, seconds.
constexpr double kSameCaptureWindow = 1.0;

void setImuSamples(RollingShutterLinearIMU& pose, const ExifInfo& exif)
{
    ImageIMUSamples samples;
    initIMUSamples(samples, exif);
    pose.setIMUSamples(samples);
}

// Camera position and orientation from the geotag, for a camera whose geotag
// converts into the output system (`out`).
void placeFromGeotag(CameraImage& cam, const InputImage& image, const Inputs& inputs, const Eigen::Vector3d& out)
{
    cam.setXyzPos(out);
    log_debug() << cam.fileName << " convert to output coordinate system:" << ' ' << out.transpose();

    CameraExternals& ext = cam.calibCamera->ext();
    double* params = ext.ownParameters();
    Eigen::Vector3d proc;
    inputs.out2proc(out, proc);
    params[3] = proc.x();
    params[4] = proc.y();
    params[5] = proc.z();
    ext.initMotion();
    log_debug() << cam.fileName << " set position " << ext.c.transpose();

    RotationMatrix rotation;
    OmegaPhiKappa opk(UnitRadians);
    const GeoData& geo = image.geo;
    if (!geo.opkSelected) {
        Eigen::Vector3d e1, e2, e3;
        if (geo.ypr.valid() && inputs.getTangentAxes(geo, e1, e2, e3)) {
            rotation.setYawPitchRoll(geo.ypr.yawRad(), geo.ypr.pitchRad(), geo.ypr.rollRad(), geo.perpCamera, e1, e2,
                                     e3);
            const Eigen::Vector3d angles = rotation.getOmegaPhiKappa();
            opk = OmegaPhiKappa(angles[0], angles[1], angles[2], UnitRadians);
        }
    } else if (geo.opk.valid()) {
        opk = geo.opk;
        opk.convert(UnitRadians);
        rotation.setOmegaPhiKappa(opk.omega(), opk.phi(), opk.kappa());
    }
    cam.setOPK(opk);
    const Eigen::RowVector3d euler = rotation.eulerAngles();
    params[0] = euler[0];
    params[1] = euler[1];
    params[2] = euler[2];
    ext.initMotion();
    log_debug() << cam.fileName << " set orientation " << euler;

    if (auto* imu = dynamic_cast<RollingShutterLinearIMU*>(&ext))
        setImuSamples(*imu, image.exif);
}

void logCamera(const CameraImageVector& cams, const Inputs& inputs, std::size_t j)
{
    const CameraImage& cam = cams[j];
    if (cam.enabled != 2) {
        const char* state = cam.enabled == 1   ? "sorted out"
                            : cam.enabled == 3 ? "radiometric calibration image"
                                               : "disabled";
        log_info() << "Image <" << cam.path << "> " << state;
        return;
    }
    const InputImage& image = inputs.image(j);
    log::LogStreamer line = log_info();
    line << "Image " << j << " <" << cam.path << "> camera model <" << cam.cameraUniqueName() << "> group <"
         << image.group << ">";
    if (cam.hasGeo)
        line << " GPS tol xy " << image.geo.accXY << " z " << image.geo.accZ;
    else
        line << " no GPS";
    if (cam.rigIndex != -1) {
        line << " rig " << cam.rigIndex;
        if (cam.rigCameraIndex == -1)
            line << " primary cam";
        else
            line << " secondary cam with ref " << cam.rigInstance;
    }
}

double timeDistance(const Inputs& inputs, std::int64_t a, std::int64_t b)
{
    return std::abs(inputs.image(std::uint64_t(a)).time() - inputs.image(std::uint64_t(b)).time());
}

} // namespace

void initFromInputs(CameraImageVector& cams, const Inputs& inputs)
{
    cams.clear();
    log_info() << "Cameras with " << inputs.cameras.size() << " different camera model(s)";
    log_info() << "Cameras with " << inputs.images.size() << " different images";

    // Keyed by the models' own camera index: an image finds its model only
    // through a model that reports the image's camera id.
    ModelTable models;
    for (const auto& [id, data] : inputs.cameras) {
        (void)id;
        std::shared_ptr<AbstractCamera> model;
        try {
            model = CameraFactory::createCamera(data);
        } catch (const std::domain_error&) {
            log_error() << "Domain error while creating an abstract camera from " << data.uniqueName();
            continue;
        }
        if (model)
            models[model->cameraIndex()] = model;
    }
    log_info() << "Cameras created: " << models.size();

    cams.cameras.reserve(inputs.images.size());
    for (std::uint64_t i = 0; i < inputs.images.size(); ++i) {
        log_debug() << "--------------";
        const InputImage& image = inputs.image(i);
        const CameraData& data = inputs.camera(i);
        const auto model = models.find(image.cameraId);
        if (model == models.end()) {
            log_error() << "Camera model not found: " << data.uniqueName();
            cams.clear();
            return;
        }

        CameraImage cam(image, data.params.source, CalibCamera(model->second, data.params.shutter));
        Eigen::Vector3d out;
        if (inputs.img2out(image.geo, out))
            placeFromGeotag(cam, image, inputs, out);
        if (image.exif.calibrationImage != 0)
            cam.enabled = 3;
        log_debug() << cam.fileName << " set time " << QString::number(image.time(), 'f', 6);
        cams.cameras.push_back(std::move(cam));
    }

    detail::addRigConstrains(cams, inputs);

    cams.computeNrWithGeo();
    cams.computeCameraMap();

    for (std::size_t j = 0; j < cams.size(); ++j)
        logCamera(cams, inputs, j);
    log_info() << "nrImages with GEO " << cams.nrWithGeo;
    log_info() << "nrTotal images " << cams.size();
}

void updateFromInputs(CameraImageVector& cams, const Inputs& inputs)
{
    // Keep the calibrated model of an id while the project still describes
    // the same kind of model under the same name: it carries what the
    // calibration estimated.
    ModelTable models;
    for (const auto& [id, data] : inputs.cameras) {
        std::shared_ptr<AbstractCamera> created = CameraFactory::createCamera(data);
        if (!created)
            continue;
        std::shared_ptr<AbstractCamera> current = cams.calibratedCamera(id);
        if (current && current->typeName() == created->typeName() &&
            current->cameraName() == created->cameraName())
            models[id] = current;
        else
            models[id] = created;
    }

    for (std::size_t i = 0; i < cams.size(); ++i) {
        CameraImage& cam = cams[i];
        const InputImage& image = inputs.image(i);
        cam.update(image, inputs);
        const auto model = models.find(image.cameraId);
        const auto data = inputs.cameras.find(image.cameraId);
        if (model != models.end() && data != inputs.cameras.end()) {
            cam.setCameraModel(model->second);
            cam.calibCamera->setExt(data->second.params.shutter);
        }
        CameraExternals& ext = cam.calibCamera->ext();
        if (ext.typeName() == QLatin1String("RollingShutterLinearIMU")) {
            if (auto* imu = dynamic_cast<RollingShutterLinearIMU*>(&ext)) {
                if (cam.enabled == 2)
                    setImuSamples(*imu, image.exif);
                else
                    imu->setIMUSamples(ImageIMUSamples());
            }
        }
        if (!image.enabled)
            cam.isCal = false;
    }

    cams.computeNrWithGeo();

    if (cams.rigs.empty() && !inputs.rigs.empty()) {
        log_info() << "Param contains rigs not found in the camera vector. Create rig from param.";
        CameraImageVector fresh;
        initFromInputs(fresh, inputs);
        cams.rigs.insert(cams.rigs.end(), fresh.rigs.begin(), fresh.rigs.end());
        // The fresh build may have failed (an empty set): only cameras that
        // exist in both sets take a membership.
        const std::size_t common = std::min(cams.size(), fresh.size());
        for (std::size_t i = 0; i < common; ++i)
            cams[i].setRig(fresh[i].rigIndex, fresh[i].rigCameraIndex, fresh[i].rigInstance);
    } else if (cams.rigs.size() != inputs.rigs.size()) {
        log_warning() << "Inconsistent rigs in param and camera vector";
    }

    log_info() << "Project: Cameras updated";
}

void updateXYZPosFromInputs(CameraImageVector& cams, const Inputs& inputs, const ProcCoordConverter& converter)
{
    for (std::size_t i = 0; i < cams.size(); ++i) {
        CameraImage& cam = cams[i];
        if (!cam.hasGeo)
            continue;
        std::uint64_t index = i;
        if (i >= inputs.images.size() || inputs.images[i].path != cam.path)
            index = inputs.indexOfImage(cam.path);
        Eigen::Vector3d out = Eigen::Vector3d::Zero();
        if (index == kNone || !converter.img2out(inputs.image(index).geo, out))
            out.setZero();
        cam.setXyzPos(out);
    }
}

int fixCameraPaths(CameraImageVector& cams, const Inputs& inputs, std::map<QString, QString>& moved)
{
    moved.clear();
    if (cams.size() != inputs.images.size()) {
        log_warning() << "Different number of images in the project and results, discarding " << cams.size() << ' '
                      << inputs.images.size();
        cams.clear();
        return 0;
    }

    const QString base = inputs.baseDir();
    bool updated = false;
    for (std::size_t i = 0; i < cams.size(); ++i) {
        CameraImage& cam = cams[i];
        const QString& inputPath = inputs.image(i).path;
        if (cam == inputPath)
            continue;
        const QString relative = inputs.baseFilePath(base, i);
        // The relative path must match whole path components: "/old/xa.jpg"
        // is not the image "a.jpg" that moved.
        const QString& oldPath = cam.path;
        const bool sameTail = !relative.isEmpty() && oldPath.endsWith(relative, Qt::CaseSensitive) &&
                              (oldPath.size() == relative.size() ||
                               oldPath.at(oldPath.size() - relative.size() - 1) == QLatin1Char('/'));
        if (!sameTail) {
            log_warning() << "Result image path <" << oldPath << "> does not match image path <" << inputPath
                          << "> in the zrd file. Discarding.";
            cams.clear();
            return 0;
        }
        log_info() << "Updating camera path <" << oldPath << "> to match image path <" << inputPath << ">.";
        moved[oldPath] = inputPath;
        cam.setPath(inputPath);
        updated = true;
    }
    return updated ? 2 : 1;
}

namespace detail {

void addRigConstrains(CameraImageVector& cams, const Inputs& inputs)
{
    const std::vector<Rig>& rigs = inputs.rigs;
    std::vector<RigSlotTable> current(rigs.size());
    std::vector<RigSlotTable> pending(rigs.size());
    for (std::uint64_t r = 0; r < rigs.size(); ++r) {
        cams.rigs.push_back(inputs.cameraRig(r));
        current[r].assign(rigs[r].cameraCount(), RigSlot());
        pending[r].assign(rigs[r].cameraCount(), RigSlot());
    }
    const auto close = [&](std::uint64_t r) { addRigConstrains(cams, inputs, r, current[r], pending[r]); };

    const std::uint64_t n = inputs.images.size();
    std::uint64_t previousRig = kNone;
    for (std::uint64_t i = 0; i < n; ++i) {
        const InputImage& image = inputs.image(i);
        std::uint64_t r = kNone;
        std::int64_t position = -1;
        if (!inputs.rigCamera(image.cameraId, r, position))
            r = kNone;
        if (r != previousRig && previousRig != kNone)
            close(previousRig);

        if (r != kNone) {
            const Rig& rig = rigs[r];
            bool reference = false;
            // A damaged rig may name positions it does not have: such an
            // image takes no slot.
            const auto p = std::uint64_t(position);
            if (p < current[r].size() && rig.cameraAttr(p).enabled) {
                if (image.cameraId == rig.refCamera.id) {
                    pending[r][p].first = std::int64_t(i);
                    reference = true;
                } else {
                    const bool referenceOpen =
                        rig.refIndex < current[r].size() && current[r][rig.refIndex].first != -1;
                    RigSlot& slot = referenceOpen ? pending[r][p] : current[r][p];
                    if (slot.first == -1)
                        slot.first = std::int64_t(i);
                    slot.last = std::int64_t(i);
                }
            }
            if (i + 1 == n) {
                // The open instance, then the one whose reference came last.
                close(r);
                close(r);
            } else if (reference) {
                close(r);
            }
        }
        previousRig = r;
    }

    applyRigProcessingOptions(cams, rigs);

    log_info() << cams.rigs.size() << " rigs:";
    const std::vector<unsigned long> counts = cams.rigsImageCount();
    for (std::size_t k = 0; k < cams.rigs.size(); ++k) {
        log_info() << "Rig " << k << " with " << counts[k] << " images:";
        log_debug() << cams.rigs[k];
    }
    for (std::size_t i = 0; i < cams.size(); ++i) {
        const CameraImage& cam = cams[i];
        if (cam.rigIndex == -1)
            continue;
        if (cam.rigCameraIndex == -1)
            log_info() << "Rig " << cam.rigIndex << ' ' << inputs.imageUniqueName(i) << " (" << i
                       << ") is ref image ";
        else
            log_debug() << "Rig " << cam.rigIndex << ' ' << inputs.imageUniqueName(i) << " (" << i << ")"
                        << " is secondary image " << cam.rigCameraIndex << " with ref image "
                        << inputs.imageUniqueName(cam.rigInstance);
    }
}

void addRigConstrains(CameraImageVector& cams, const Inputs& inputs, std::uint64_t rig, RigSlotTable& current,
                      RigSlotTable& pending)
{
    const std::uint64_t q = inputs.rigs[rig].refIndex;
    if (q >= current.size() || pending.size() != current.size())
        return;

    const std::int64_t ref = current[q].first;
    if (ref != -1) {
        const InputImage& refImage = inputs.image(std::uint64_t(ref));
        std::vector<std::int64_t> members;
        for (std::uint64_t k = 0; k < current.size(); ++k) {
            if (k == q) {
                members.push_back(ref);
                continue;
            }
            RigSlot& c = current[k];
            RigSlot& n = pending[k];
            std::int64_t candidate = c.last;
            if (n.first != -1) {
                if (candidate == -1) {
                    candidate = n.first;
                } else if (timeDistance(inputs, candidate, n.first) < kSameCaptureWindow &&
                           timeDistance(inputs, n.first, ref) < timeDistance(inputs, candidate, ref)) {
                    // Of two images of one capture, the one closer to the
                    // reference; a tie keeps the one seen before it.
                    candidate = n.first;
                }
                // The taken image must not be carried as the next candidate.
                if (candidate == n.first && n.last == n.first)
                    n.last = -1;
            }
            c = RigSlot{-1, n.last};
            n = RigSlot();

            if (candidate == -1)
                continue;
            const InputImage& image = inputs.image(std::uint64_t(candidate));
            if (image.hasTime() && refImage.hasTime() &&
                std::abs(image.time() - refImage.time()) >= kMaxInstanceSpread)
                continue;
            members.push_back(candidate);
        }

        const CameraRig& cameraRig = cams.rigs[rig];
        if (members.size() == cameraRig.secondaries.size() + 1) {
            for (std::int64_t m : members) {
                CameraImage& cam = cams[std::size_t(m)];
                if (m == ref)
                    cam.setRig(int(rig), -1, std::uint64_t(ref));
                else
                    cam.setRig(int(rig), cameraRig.indexForCameraId(inputs.image(std::uint64_t(m)).cameraId),
                               std::uint64_t(ref));
            }
        }
    }

    current[q].first = pending[q].first;
    pending[q].first = -1;
}

void applyRigProcessingOptions(CameraImageVector& cams, const std::vector<Rig>& rigs)
{
    for (CameraImage& cam : cams.cameras) {
        if (cam.enabled != 2 || cam.rigIndex == -1 || cam.rigCameraIndex == -1)
            continue;
        if (cam.rigIndex < 0 || std::size_t(cam.rigIndex) >= rigs.size())
            continue;
        cam.isFeatureless = rigs[std::size_t(cam.rigIndex)].mode == RigRelyOnRelatives;
    }
    const std::vector<std::uint64_t> subset = rig::getOptimizeWithsubsetIndices(rigs);
    if (!subset.empty()) {
        rig::SamplingSettings_t settings;
        settings.pairMode = 1;
        settings.fraction = 0.1f;
        rig::subSample(cams, subset, settings);
    }
}

} // namespace detail
} // namespace cameraImageVectorLoader

bool doAnyImagesNeedProcessing(const CameraImageVector& cams, const FeatureSet& features)
{
    for (std::size_t i = 0; i < cams.size(); ++i) {
        const CameraImage& cam = cams[i];
        if (features.size(i) == 0 && cam.enabled == 2 && !cam.isFeatureless)
            return true;
    }
    return false;
}

} // namespace zomra
