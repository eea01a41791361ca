#include "libzomra/init/zomra_camera_image_vector.h"

namespace zomra {

CameraImageVector::CameraImageVector(const std::vector<CameraImage>& images) : cameras(images)
{
    computeNrWithGeo();
}

CameraImageVector::CameraImageVector(const CameraImageVector& o)
    : cameras(o.cameras), rigs(o.rigs), nrWithGeo(o.nrWithGeo), gpsBias(o.gpsBias), georeferenced(o.georeferenced)
{
    computeCameraMap();
}

CameraImageVector& CameraImageVector::operator=(const CameraImageVector& o)
{
    if (this != &o) {
        cameras = o.cameras;
        rigs = o.rigs;
        nrWithGeo = o.nrWithGeo;
        gpsBias = o.gpsBias;
        georeferenced = o.georeferenced;
        computeCameraMap();
    }
    return *this;
}

void CameraImageVector::clear()
{
    cameras.clear();
    cameraMap.clear();
    nrWithGeo = 0;
}

void CameraImageVector::computeCameraMap()
{
    cameraMap.clear();
    for (const CameraImage& c : cameras)
        if (c.calibCamera && c.calibCamera->model())
            cameraMap.emplace(c.cameraIndex(), c.calibCamera->model());
}

void CameraImageVector::computeNrWithGeo()
{
    nrWithGeo = 0;
    for (const CameraImage& c : cameras)
        nrWithGeo += c.hasGeo ? 1 : 0;
}

} // namespace zomra
