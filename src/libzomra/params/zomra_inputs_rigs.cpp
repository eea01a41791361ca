// The rigs of the project inputs: which rig an image or camera model belongs
// to, adding and removing rigs, rig models, and the check of the camera
// models against their images.

#include "libzomra/params/zomra_inputs.h"

#include "libzomra/init/rig_image_sampling.h"

#include "libzomra/params/zomra_exif_functions.h"

#include <zomra/exif/Exif.h>
#include <zomra/log/Log.h>
#include <zomra/text/Text.h>

#include <stdexcept>
#include <string>
#include <type_traits>

namespace zomra {

// --- rig queries ------------------------------------------------------------------

const Rig& Inputs::rig(std::uint64_t i) const
{
    const std::uint64_t id = image(i).cameraId;
    for (const Rig& r : rigs)
        if (r.contains(id))
            return r;
    throw std::runtime_error("The image: " + std::to_string(i) + " is not on a rig");
}

bool Inputs::isRigStd(std::uint64_t i) const
{
    try {
        return rig(i).mode < RigCalibrate;
    } catch (const std::runtime_error&) {
        return false;
    }
}

bool Inputs::isRigSecondary(std::uint64_t i) const
{
    return rig::secondaryCameraIndex(rigs, image(i).cameraId) != kNoCameraId;
}

bool Inputs::rigCamera(std::uint64_t id, std::uint64_t& rigIndex, std::int64_t& position) const
{
    for (std::uint64_t r = 0; r < rigs.size(); ++r) {
        position = rigs[r].cameraIndex(id);
        if (position != -1) {
            rigIndex = r;
            return true;
        }
    }
    position = -1;
    return false;
}

bool Inputs::rigCamera(std::uint64_t id, std::uint64_t& rigIndex) const
{
    for (std::uint64_t r = 0; r < rigs.size(); ++r) {
        if (rigs[r].contains(id)) {
            rigIndex = r;
            return true;
        }
    }
    return false;
}

bool Inputs::rigCamera(std::uint64_t id) const
{
    std::uint64_t rigIndex = 0;
    return rigCamera(id, rigIndex);
}

bool Inputs::rigContainsAllCameraIds(const Rig& rig) const
{
    if (!cameras.contains(rig.refCamera.id))
        return false;
    for (const auto& secondary : rig.secCameras)
        if (!cameras.contains(secondary.attr.id))
            return false;
    return true;
}

// --- changing rigs ------------------------------------------------------------------

bool Inputs::replaceCameraRig(std::uint64_t r, const Rig& rig)
{
    if (r >= rigs.size())
        return false;
    rigs[r] = rig;
    return true;
}

bool Inputs::removeCameraRig(std::uint64_t r)
{
    if (r >= rigs.size())
        return false;
    const Rig& removed = rigs[r];
    if (removed.refCamera.id != kNoCameraId)
        cameras.erase(removed.refCamera.id);
    for (const auto& secondary : removed.secCameras)
        if (secondary.attr.id != kNoCameraId)
            cameras.erase(secondary.attr.id);
    rigs.erase(rigs.begin() + static_cast<std::ptrdiff_t>(r));
    return true;
}

void Inputs::setRigProcessingMode(std::uint64_t r, RigSecondaryProcType mode) { rigs.at(r).mode = mode; }

void Inputs::removeUnassignedRigCameras()
{
    for (std::size_t r = 0; r < rigs.size();) {
        Rig& current = rigs[r];
        bool lostModel = false;
        if (firstImageIndex(images, current.refCamera.id) < 0) {
            cameras.erase(current.refCamera.id);
            lostModel = true;
        }
        for (const auto& secondary : current.secCameras) {
            const std::uint64_t id = secondary.attr.id;
            if (id != kNoCameraId && firstImageIndex(images, id) < 0) {
                cameras.erase(id);
                lostModel = true;
            }
        }
        if (lostModel || current.secCameras.empty())
            rigs.erase(rigs.begin() + static_cast<std::ptrdiff_t>(r));
        else
            ++r;
    }
}

// --- calibrated rigs --------------------------------------------------------------

CameraRig Inputs::cameraRig(std::uint64_t r) const
{
    const Rig& source = rigs.at(r);
    CameraRig out(source.name, source.refCamera.id);
    const double factor = outCS.linearUnitFactor();
    for (const auto& secondary : source.secCameras) {
        if (!secondary.attr.enabled)
            continue;
        RigSecondaryCamera camera;
        camera.cameraId = secondary.attr.id;
        secondary.relatives.calcRelatives(camera.R, camera.t, camera.toleranceR, camera.toleranceT);
        // The relatives come in metres; processing works in output units.
        if (factor > 0.0) {
            camera.t /= factor;
            camera.toleranceT /= factor;
        }
        out.secondaries.push_back(camera);
    }
    return out;
}

// --- rig models ---------------------------------------------------------------------

namespace {

// Fills a rig model camera from the first image that uses camera model `id`;
// a model that no image uses leaves the camera disabled.
void describeRigCamera(const Inputs& inputs, std::uint64_t id, RigModelCameraAttr& attr)
{
    const auto model = inputs.cameras.find(id);
    if (model == inputs.cameras.end())
        return;
    const int first = firstImageIndex(inputs.images, id);
    if (first < 0)
        return;
    const ExifInfo& exif = inputs.images[static_cast<std::size_t>(first)].exif;
    attr.enabled = true;
    attr[RigKeyCameraModel] = exif.safeCameraModel();
    attr[RigKeySerialNumber] = exif.getSerialNumber();
    if (exif.cameraId.text() != model->second.name())
        attr.cameraName = model->second.name();
    if (model->second.bandsFromUser)
        attr.bands = model->second.bands;
}

} // namespace

RigModel Inputs::rig2RigModel(const Rig& rig) const
{
    RigModel model;
    model.name = QString();
    model.mode = RigOptimizeRotation;
    model.adjustRefCamera = true;
    model.cameraDetection = RigDetectionDirectory;
    model.refIndex = 0;
    model.refCamera = RigModelCameraAttr(rig_camera_filter_t(QString(), QString(), QString(), bands_t()), QString());
    model.secCameras.clear();
    model.cameraModelSource = CameraSourceProjectFile;

    model.name = rig.name;
    model.mode = rig.mode;
    model.adjustRefCamera = rig.adjustRefCamera;
    model.cameraDetection = rig.cameraDetection;
    model.refIndex = rig.refIndex;
    model.refCamera[RigKeyDetectionString] = rig.refCamera.detectionString;
    model.refCamera.enabled = false;
    describeRigCamera(*this, rig.refCamera.id, model.refCamera);

    model.secCameras.resize(rig.secCameras.size());
    for (std::size_t j = 0; j < rig.secCameras.size(); ++j) {
        RigModelCameraAttr& attr = model.secCameras[j].attr;
        attr[RigKeyDetectionString] = rig.secCameras[j].attr.detectionString;
        attr.enabled = false;
        describeRigCamera(*this, rig.secCameras[j].attr.id, attr);
        model.secCameras[j].relatives = rig.secCameras[j].relatives;
    }
    return model;
}

// --- compatibility of the camera models ----------------------------------------------

namespace {

// "[ a b c ]".
template <class List>
QString listText(const List& values)
{
    QString out = QStringLiteral("[");
    for (const auto& value : values) {
        out += QLatin1Char(' ');
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, QString>)
            out += value;
        else
            out += QString::number(value, 'g', 6);
    }
    return out + QStringLiteral(" ]");
}

// Logs why `image` does not fit `model`.
void logMisfit(const CameraData& model, const InputImage& image)
{
    const ExifInfo& exif = image.exif;
    if (!model.equalImageSize(exif.width, exif.height))
        log_error() << "Different image size for " << image.path << " and camera model " << model.name() << "!";
    if (model.bands.size() != exif.bandCount)
        log_error() << "Different number of bands for " << image.path << ": image = " << exif.bandCount
                    << ", camera model = " << static_cast<std::uint64_t>(model.bands.size()) << "!";
    bool namesDiffer = false;
    bool wavelengthsDiffer = false;
    if (!exif::compatibleBandData(exif, model, &namesDiffer, &wavelengthsDiffer)) {
        if (namesDiffer)
            log_error() << "Different names of bands for " << image.path
                        << ": image = " << listText(text::fromStringList<QString>(exif.bandsNames()))
                        << ", camera model = " << listText(text::fromStringList<QString>(model.bands.bandsNames()))
                        << "!";
        else if (wavelengthsDiffer)
            log_error() << "Different central wave lengths of the bands for " << image.path
                        << ": image = " << listText(exif.centralWaveLengths())
                        << ", camera model = " << listText(model.bands.centralWaveLengths()) << "!";
    }
}

} // namespace

bool Inputs::compatibleCameras(bool log) const
{
    for (const auto& entry : cameras) {
        const CameraData& model = entry.second;
        const bool valid = model.valid(true, true);
        for (const InputImage& image : images) {
            if (image.cameraId != model.id)
                continue;
            if (!valid) {
                if (log)
                    log_error() << "Invalid camera model " << model.name() << " for image " << image.path << "!";
                return false;
            }
            if (!cameraCompatibleWithImage(model, image, true)) {
                if (log)
                    logMisfit(model, image);
                return false;
            }
        }
    }
    return true;
}

// --- Sequoia ------------------------------------------------------------------------

void Inputs::patchExifSequoiaRGBforRig()
{
    const QStringList bandNames{band::normBandName(QStringLiteral("Green")), band::normBandName(QStringLiteral("Red")),
                                band::normBandName(QStringLiteral("Red edge")),
                                band::normBandName(QStringLiteral("NIR"))};
    int bandImages = 0;
    for (const InputImage& image : images) {
        if (bandImages >= 4)
            break;
        const ExifInfo& exif = image.exif;
        if (exif.rigName.compare(QLatin1String("Sequoia"), Qt::CaseInsensitive) != 0)
            continue;
        const QString& id = exif.cameraId.text();
        if (id.compare(QLatin1String("Sequoia_4.0_1280x960"), Qt::CaseInsensitive) != 0 &&
            id.compare(QLatin1String("Sequoia_4.0_1280x964"), Qt::CaseInsensitive) != 0)
            continue;
        const QString fixed = exif::fixedBands(exif) ? exif.bands.name : QString();
        if (bandNames.contains(band::normBandName(fixed)))
            ++bandImages;
    }
    if (bandImages < 4)
        return;
    for (InputImage& image : images) {
        if (image.exif.cameraId.text().compare(QLatin1String("Sequoia_4.9_4608x3456"), Qt::CaseInsensitive) != 0)
            continue;
        ExifInfo exif = image.exif;
        exif.rigName = QStringLiteral("Sequoia");
        exif.rigCameraIndex = 4;
        image.setExif(exif);
    }
}

} // namespace zomra
