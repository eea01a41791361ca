#pragma once
// The calibrated camera set of a project: one CameraImage per input image, in
// the order of the project's images, with the rigs, the GPS bias and the
// camera models by camera index.

#include "libzomra/init/zomra_camera_image.h"

#include <zomra/camera/CameraRig.h>
#include <zomra/camera/GPSBias.h>

#include <map>
#include <memory>
#include <vector>

namespace zomra {

class CameraImageVector
{
public:
    CameraImageVector() = default;
    // Copies the images; nrWithGeo is counted, the camera map stays empty.
    explicit CameraImageVector(const std::vector<CameraImage>& images);
    // Deep copies; the camera map is rebuilt over the copied images.
    CameraImageVector(const CameraImageVector& other);
    CameraImageVector& operator=(const CameraImageVector& other);

    std::size_t size() const { return cameras.size(); }
    bool empty() const { return cameras.empty(); }
    CameraImage& operator[](std::size_t i) { return cameras[i]; }
    const CameraImage& operator[](std::size_t i) const { return cameras[i]; }

    // Removes the images, empties the camera map, nrWithGeo = 0.
    void clear();
    // One model per camera index: the model of the first image that has it.
    void computeCameraMap();
    void computeNrWithGeo();

    std::vector<CameraImage> cameras;
    std::vector<CameraRig> rigs;
    std::uint64_t nrWithGeo = 0;
    gpsBias::GPSBias gpsBias;
    // 1 georeferenced, 0 not, 2 not determined.
    int georeferenced = 2;
    std::map<std::uint64_t, std::shared_ptr<AbstractCamera>> cameraMap;
};

} // namespace zomra
