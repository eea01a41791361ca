#include "libzomra/init/zomra_camera_image.h"

#include "libzomra/coord/zomra_proc_coord_converter.h"

#include <zomra/file/File.h>
#include <zomra/geo/GeoRecords.h>
#include <zomra/log/Log.h>
#include <zomra/model/InputImage.h>
#include <zomra/model/Validity.h>

#include <utility>

namespace zomra {

CameraImage::CameraImage(const CalibCamera& camera)
    : path(QStringLiteral("undefined")), fileName(QStringLiteral("undefined")),
      calibCamera(std::make_shared<CalibCamera>(camera))
{
}

CameraImage::CameraImage(const InputImage& image, CameraSource source, const CalibCamera& camera)
    : path(image.path), fileName(image.fileName), calibCamera(std::make_shared<CalibCamera>(camera)),
      source(source), xyzAccuracy(image.geo.accXY, image.geo.accXY, image.geo.accZ), time(image.time()),
      opk(image.geo.opk), enabled(image.enabled ? 2 : 0)
{
    opk.convert(UnitRadians);
}

CameraImage::CameraImage(const CameraImage& o)
    : path(o.path), fileName(o.fileName),
      calibCamera(o.calibCamera ? std::make_shared<CalibCamera>(*o.calibCamera) : nullptr), source(o.source),
      xyzPos(o.xyzPos), xyzAccuracy(o.xyzAccuracy), hasGeo(o.hasGeo), time(o.time), opk(o.opk),
      opkAccuracy(o.opkAccuracy), enabled(o.enabled), isCal(o.isCal), gpsInlierProbability(o.gpsInlierProbability),
      block(o.block), rigIndex(o.rigIndex), rigCameraIndex(o.rigCameraIndex), rigInstance(o.rigInstance),
      isFeatureless(o.isFeatureless)
{
}

CameraImage& CameraImage::operator=(CameraImage other)
{
    swap(other);
    return *this;
}

CameraImage::~CameraImage() = default;

void CameraImage::swap(CameraImage& o)
{
    using std::swap;
    swap(path, o.path);
    swap(fileName, o.fileName);
    swap(calibCamera, o.calibCamera);
    swap(source, o.source);
    swap(xyzPos, o.xyzPos);
    swap(xyzAccuracy, o.xyzAccuracy);
    swap(hasGeo, o.hasGeo);
    swap(time, o.time);
    swap(opk, o.opk);
    swap(opkAccuracy, o.opkAccuracy);
    swap(enabled, o.enabled);
    swap(isCal, o.isCal);
    swap(gpsInlierProbability, o.gpsInlierProbability);
    swap(block, o.block);
    swap(rigIndex, o.rigIndex);
    swap(rigCameraIndex, o.rigCameraIndex);
    swap(rigInstance, o.rigInstance);
    swap(isFeatureless, o.isFeatureless);
}

void CameraImage::setPath(const QString& p)
{
    path = file::cleanup(p);
    fileName = file::filename(path);
}

std::uint64_t CameraImage::cameraIndex() const
{
    return calibCamera && calibCamera->model() ? calibCamera->model()->cameraIndex() : ~std::uint64_t(0);
}

QString CameraImage::cameraUniqueName() const
{
    return calibCamera && calibCamera->model() ? calibCamera->model()->cameraUniqueName() : QString();
}

QString CameraImage::cameraName() const
{
    return calibCamera && calibCamera->model() ? calibCamera->model()->cameraName() : QString();
}

QString CameraImage::cameraFullName() const
{
    return calibCamera && calibCamera->model() ? calibCamera->model()->cameraFullName() : QString();
}

void CameraImage::setCameraModel(const std::shared_ptr<AbstractCamera>& model)
{
    calibCamera->setModel(model ? model->clone() : nullptr);
    ZOMRA_LOG(log::debug) << "CameraImage::setCamera: " << fileName << " " << (model ? model->cameraName() : QString());
}

void CameraImage::setCameraIndex(unsigned long index)
{
    if (calibCamera && calibCamera->model())
        calibCamera->model()->setCameraIndex(index);
}

void CameraImage::setCameraName(const QString& name, const QString& fullName)
{
    if (calibCamera && calibCamera->model())
        calibCamera->model()->setCameraName(name, fullName);
}

void CameraImage::setXyzPos(double x, double y, double z)
{
    setXyzPos(Eigen::Vector3d(x, y, z));
}

void CameraImage::setXyzPos(const Eigen::Vector3d& position)
{
    xyzPos = position;
    hasGeo = xyzValid(xyzPos);
}

void CameraImage::setOPK(const OmegaPhiKappa& o)
{
    opk = o;
    opk.convert(UnitRadians);
}

void CameraImage::setRig(int rigIndex_, int rigCameraIndex_, unsigned long rigInstance_)
{
    rigIndex = rigIndex_;
    rigCameraIndex = rigCameraIndex_;
    rigInstance = rigInstance_;
}

void CameraImage::update(const InputImage& image, const ProcCoordConverter& conv)
{
    log_debug() << "CameraImage::update: " << fileName;

    const bool hadValidGeo = enabled == 2 && hasGeo;
    const Eigen::Vector3d oldPos = xyzPos;

    if (!image.enabled)
        enabled = 0;
    else if (enabled != 1 && enabled != 3)
        enabled = 2;

    Eigen::Vector3d out;
    if (conv.img2out(image.geo, out)) {
        xyzPos = out;
        hasGeo = xyzValid(xyzPos);
    } else {
        xyzPos.setZero();
        hasGeo = false;
    }

    xyzAccuracy = Eigen::Vector3d(image.geo.accXY, image.geo.accXY, image.geo.accZ);

    OmegaPhiKappa o = image.geo.opk;
    if (!image.geo.opkSelected && image.geo.ypr.valid() && hasGeo)
        geo::computeOPK(conv.outCS, xyzPos, image.geo.ypr, o, image.geo.perpCamera);
    o.convert(UnitRadians);
    opk = o;

    if (enabled == 2 && hasGeo) {
        // An estimated probability stays valid only while the geotag it was
        // estimated for is exactly the one the image still has.
        if (!(hadValidGeo && xyzPos == oldPos))
            gpsInlierProbability = 1.0;
    } else {
        gpsInlierProbability = 0.0;
    }

    time = image.time();
}

Eigen::Vector3d CameraImage::xyzOutputPos() const
{
    return calibCamera->ext().c;
}

bool CameraImage::isSynchronized(const CameraImage& other, const ProcCoordConverter& conv) const
{
    if (path != other.path)
        return false;
    if (enabled != other.enabled)
        return false;
    if (enabled != 2)
        return true;
    if (hasGeo != other.hasGeo)
        return false;
    if (hasGeo && !conv.outCS.equalCoords(xyzPos, other.xyzPos, 0.01, 0.01))
        return false;
    if (static_cast<bool>(calibCamera) != static_cast<bool>(other.calibCamera))
        return false;
    if (!calibCamera)
        return true;
    const std::shared_ptr<AbstractCamera>& a = calibCamera->model();
    const std::shared_ptr<AbstractCamera>& b = other.calibCamera->model();
    if (static_cast<bool>(a) != static_cast<bool>(b))
        return false;
    if (a) {
        if (a->cameraIndex() != b->cameraIndex() || a->cameraName() != b->cameraName())
            return false;
        if (*a != *b)
            return false;
    }
    return calibCamera->ext().typeName() == other.calibCamera->ext().typeName();
}

void CameraImage::print() const
{
    log_debug() << "CameraImage " << path << " " << cameraUniqueName() << " isCal: " << isCal
                << " enabled: " << enabled << " outLierProb:" << gpsInlierProbability << " hasGeo:" << int(hasGeo)
                << " time " << time << " isFeatureless: " << isFeatureless;
    log_debug() << "GPS pos " << xyzPos.x() << "(" << xyzAccuracy.x() << ") " << xyzPos.y() << "(" << xyzAccuracy.y()
                << ") " << xyzPos.z() << "(" << xyzAccuracy.z() << ")";
    log_debug() << "ori " << opk.omega() << " " << opk.phi() << " " << opk.kappa() << "(" << opkAccuracy << ")";
    if (calibCamera)
        log_debug() << *calibCamera;
}

bool operator==(const CameraImage& a, const CameraImage& b)
{
    return file::samepath(a.path, b.path);
}

bool operator==(const CameraImage& image, const QString& path)
{
    return file::samepath(image.path, path);
}

} // namespace zomra
