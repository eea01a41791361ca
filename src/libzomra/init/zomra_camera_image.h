#pragma once
// One image of the calibrated camera set: what the project inputs say about
// it and the calibrated camera step 1 computes for it.
//
// Frames: xyzPos (the geotag) is in the output coordinate system; the pose
// of the calibrated camera is in the processing frame (output minus the
// output system's offset, see ProcCoordConverter). opk is always held in
// radians.
//
// Copies are deep: a copy owns its own calibrated camera and camera model, so
// changing a copy's model or pose never touches the original. A plain value:
// not thread-safe for writing, const members may run concurrently.

#include <zomra/camera/CalibCamera.h>
#include <zomra/math/RotationMatrix.h>
#include <zomra/model/Enums.h>

#include <Eigen/Core>
#include <QString>

#include <cstdint>
#include <memory>

namespace zomra {

struct InputImage;
class ProcCoordConverter;

class CameraImage
{
public:
    // An image not yet tied to a file: path "undefined", enabled (2), not
    // calibrated, geotag accuracy (5, 5, 10), no rig.
    explicit CameraImage(const CalibCamera& camera);
    // The image of one project input: its path and file name, enabled 2 when
    // the input is enabled (else 0), accuracy (horizontal, horizontal,
    // vertical) of its geotag, its capture time and its omega/phi/kappa
    // converted to radians. The geotag position is not converted here:
    // xyzPos stays zero and hasGeo false until setXyzPos or update.
    CameraImage(const InputImage& image, CameraSource source, const CalibCamera& camera);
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
    // The model's name and full name; empty without a model.
    QString cameraName() const;
    QString cameraFullName() const;
    // Replaces the model held by the calibrated camera by the model's own
    // copy of `model` (none for a null pointer); nothing else changes. Logs
    // a debug line "CameraImage::setCamera: <fileName> <model name>".
    void setCameraModel(const std::shared_ptr<AbstractCamera>& model);
    // Forwarded to the camera model; no effect without a model.
    void setCameraIndex(unsigned long index);
    void setCameraName(const QString& name, const QString& fullName);

    // Geotag position (output system); hasGeo = xyzValid(position).
    void setXyzPos(double x, double y, double z);
    void setXyzPos(const Eigen::Vector3d& position);
    // Orientation tag, stored converted to radians (angles, unit and valid
    // flag all from the converted value).
    void setOPK(const OmegaPhiKappa& o);
    void setRig(int rigIndex, int rigCameraIndex, unsigned long rigInstance);

    // Refreshes the input-derived members from the project input: enabled
    // state (a disabled input gives 0; an enabled one gives 2 but keeps 1
    // and 3), geotag position through conv.img2out (zero and hasGeo false
    // when it does not convert), accuracies, orientation tag (computed from
    // yaw/pitch/roll at the new position when the input selects no
    // omega/phi/kappa and hasGeo holds), capture time, and the GPS inlier
    // probability: 0 unless enabled with a geotag; kept when the image was
    // enabled with a geotag before and the position is exactly unchanged;
    // else 1. Path, calibrated camera, source, isCal, block, rig members and
    // isFeatureless are left alone. Never fails.
    void update(const InputImage& image, const ProcCoordConverter& conv);

    // Position of the calibrated pose, processing frame (proc2out gives the
    // output position).
    Eigen::Vector3d xyzOutputPos() const;

    // Whether this image and `other` describe the same input state: same path
    // (exact string), same enabled state (true at once when neither is 2),
    // same geotag presence and positions within 0.01 in conv.outCS, same
    // presence of a calibrated camera, same model (index, name, parameters)
    // and the same pose kind.
    bool isSynchronized(const CameraImage& other, const ProcCoordConverter& conv) const;

    // Four debug lines: identity and flags, geotag with accuracies,
    // orientation tag (radians) with its accuracy, the calibrated camera.
    void print() const;

    // --- camera set file ---
    // One camera record of the camera set file. The record's layout depends
    // on the file version, which the caller stores in r.version first
    // (CameraImageVector::readBin does). Angles are radians in every version.
    // Throws std::runtime_error ("file too small" for a short record) or what
    // the calibrated camera reader throws.
    explicit CameraImage(BinReader& r);
    // Appends the record in the current file version's layout; the path goes
    // as is (fileName is not stored), rigInstance as its low 32 bits.
    void writeBin(BinWriter& w) const;
    // Replaces the stored fields by the next record; unchanged on a throw.
    void readBin(BinReader& r);
    // --- end camera set file ---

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

// The paths denote the same file (file::samepath), not a string comparison.
bool operator==(const CameraImage& a, const CameraImage& b);
bool operator==(const CameraImage& image, const QString& path);

} // namespace zomra
