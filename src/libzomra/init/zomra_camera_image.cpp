#include "libzomra/init/zomra_camera_image.h"

#include <zomra/file/File.h>

#include <utility>

namespace zomra {

CameraImage::CameraImage(const CalibCamera& camera)
    : path(QStringLiteral("undefined")), fileName(QStringLiteral("undefined")),
      calibCamera(std::make_shared<CalibCamera>(camera))
{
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

void CameraImage::setCameraModel(const std::shared_ptr<AbstractCamera>& model)
{
    calibCamera->setModel(model ? model->clone() : nullptr);
}

} // namespace zomra
