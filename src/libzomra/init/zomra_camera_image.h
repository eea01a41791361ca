#pragma once
// One image of the calibrated camera set: what the project inputs say about
// it and the calibrated camera step 1 computes for it.
//
// Copies are deep: a copy owns its own calibrated camera and camera model.

#include <zomra/camera/CalibCamera.h>
#include <zomra/math/RotationMatrix.h>
#include <zomra/model/Enums.h>

#include <Eigen/Core>
#include <QString>

#include <cstdint>
#include <memory>

namespace zomra {

class CameraImage
{
public:
    // An image not yet tied to a file: path "undefined", enabled (2), not
    // calibrated, geotag accuracy (5, 5, 10), no rig.
    explicit CameraImage(const CalibCamera& camera);
    CameraImage(const CameraImage& other);
    CameraImage& operator=(CameraImage other);
    virtual ~CameraImage();
    void swap(CameraImage& other);

    // path = file::cleanup(p), fileName its last component.
    void setPath(const QString& p);
    const QString& filePath() const { return path; }

    // The camera model's id; all bits set without a model.
    std::uint64_t cameraIndex() const;
    QString cameraUniqueName() const;
    // Replaces the model by a copy of `model` (none for a null pointer).
    void setCameraModel(const std::shared_ptr<AbstractCamera>& model);

    QString path;
    QString fileName;
    std::shared_ptr<CalibCamera> calibCamera;
    CameraSource source = CameraSourceNone;
    Eigen::Vector3d xyzPos = Eigen::Vector3d::Zero();
    Eigen::Vector3d xyzAccuracy = Eigen::Vector3d(5.0, 5.0, 10.0);
    bool hasGeo = false;
    double time = 0.0;
    OmegaPhiKappa opk{UnitRadians};
    double opkAccuracy = 5.0;
    // 0 disabled, 1 sorted out, 2 enabled, 3 radiometric calibration image.
    int enabled = 2;
    bool isCal = false;
    double gpsInlierProbability = 1.0;
    int block = -1;
    int rigIndex = -1;
    int rigCameraIndex = -1;
    std::uint64_t rigInstance = ~std::uint64_t(0);
    bool isFeatureless = false;
};

} // namespace zomra
