#pragma once
// The calibrated camera set of a project: one CameraImage per input image, in
// the order of the project's images, with the rigs, the GPS bias and the
// camera models by camera index.
//
// Images are addressed by their position (= input image index), camera models
// by camera index, rigs by their position in `rigs`. "None" is -1, all bits
// set for unsigned results. A primary image is one outside any rig or its
// rig's primary camera (rigIndex == -1 or rigCameraIndex == -1); a secondary
// image has both set.
//
// The set owns its images, rigs and bias by value. cameraMap shares the
// model objects of the images; it goes stale when images are added, removed
// or given new models, until computeCameraMap (copying and reading rebuild
// it). Not thread-safe for writing; const members may run concurrently.

#include "libzomra/init/zomra_camera_image.h"

#include <zomra/camera/CameraRig.h>
#include <zomra/camera/GPSBias.h>

#include <map>
#include <memory>
#include <vector>

namespace zomra {

namespace geo {
class OutCoordSystemConverter;
}

// The image positions of one rig capture, as updateRig groups them.
struct rig_cam_assign_t {
    std::vector<unsigned long> positions;

    // Whether the capture holds that image position.
    bool operator==(unsigned long position) const;
};

class CameraImageVector
{
public:
    // No images, no rigs, nrWithGeo 0, GPS bias of type None with outlier
    // probability 0, georeferenced 2, empty camera map.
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

    // Removes the images, empties the camera map, nrWithGeo = 0; rigs, GPS
    // bias and georeferenced stay.
    void clear();
    // One model per camera index, shared with the images: the model of the
    // last image (in order, whatever its state) that has the index; images
    // without a model are skipped. Logs each entry at info level.
    void computeCameraMap();
    // nrWithGeo = number of images with hasGeo.
    void computeNrWithGeo();

    // Counts over all images. Only enabled == 2 counts as enabled.
    unsigned long nrEnabled() const;
    unsigned long nrEnabledPrimary() const;
    unsigned long nrEnabledSecondary() const;
    unsigned long nrCalibrated() const;
    unsigned long nrCalibratedAndEnabled() const;
    // The same as nrCalibratedAndEnabled.
    unsigned long nrValid() const;
    unsigned long nrCalibratedAndEnabledPrimary() const;
    // Calibrated with hasGeo, whatever the enabled state.
    unsigned long nrCalibratedWithGeo() const;
    // ... and gpsInlierProbability > 0.1.
    unsigned long nrCalibratedWithInlierGeo() const;
    // The two counts above capped at 3 (3 meaning three or more).
    int hasCalibratedWithGeo() const;
    int hasCalibratedWithInlierGeo() const;
    // Distinct block values among calibrated enabled images (-1 is a block
    // like any other).
    unsigned long computeNrBlocks() const;
    // Any image's pose has a rolling shutter.
    bool hasAnyRollingShutter() const;
    double gpsOutlierProbability() const { return gpsBias.outlierProbability; }
    // Per rig, the number of images with that rigIndex, whatever their state.
    std::vector<unsigned long> rigsImageCount() const;

    // Look-ups; -1 when nothing matches.
    // First image with that camera index.
    int indexOf(unsigned long cameraIndex) const;
    // First image whose path equals `path` exactly (case-sensitive).
    int indexOfFileNameInTracks(const QString& path) const;
    // First rig with that name; -1 for an empty name.
    int indexOfRig(const QString& name) const;
    // The model's full name of the image at `position`, or its unique name
    // when a model of another camera index has the same full name. No range
    // check.
    QString cameraUniqueName(unsigned long position) const;
    // The model (shared) of the first calibrated image with that camera
    // index; empty for -1 or when none.
    std::shared_ptr<AbstractCamera> calibratedCamera(unsigned long cameraIndex) const;

    // Rig relatives of secondary camera `camera` of rig `rig`. No range
    // checks: callers pass a valid rig position and secondary index.
    void setRigRelatives(unsigned long rig, unsigned long camera, const RotationMatrix& rotation,
                         const Eigen::Vector3d& translation);
    void setRigRelatives(unsigned long rig, unsigned long camera, const RotationMatrix& rotation,
                         const Eigen::Vector3d& translation, const Eigen::Vector3d& toleranceRot,
                         const Eigen::Vector3d& toleranceTrans);
    void setRigRelativesRot(unsigned long rig, unsigned long camera, const RotationMatrix& rotation);
    void setRigRelativesToleranceRot(unsigned long rig, unsigned long camera, const Eigen::Vector3d& toleranceRot);
    void setRigRelativesToleranceTrans(unsigned long rig, unsigned long camera,
                                       const Eigen::Vector3d& toleranceTrans);
    // Replaces rig `rig` by newRig and re-assigns the rig members of its
    // images: in every capture the image of newRig's reference camera
    // becomes the primary and the others its secondaries (indexForCameraId);
    // a capture without an image of the reference camera keeps its
    // secondaries as they were. No range check.
    void updateRig(unsigned long rig, const CameraRig& newRig);

    // Rig membership; no range checks.
    // Images i and j belong to the same rig capture. False when either is
    // not in a rig; a primary image is not in the same capture as itself.
    bool sameRigInstance(unsigned long i, unsigned long j) const;
    // First image with rigInstance == primary and rigCameraIndex == camera;
    // -1 (all bits set) when none.
    unsigned long findSecondaryRigCamera(unsigned long primary, unsigned long camera) const;
    // Increasing positions of the images other than `primary` with
    // rigInstance == primary.
    std::vector<unsigned long> findSecondaryRigCameras(unsigned long primary) const;
    // Pose of secondary image i from its primary image's current pose and
    // the rig's relative pose (CameraRig::secondaryCameraPose). Throws
    // std::out_of_range when image i's rig, primary image or secondary
    // camera index does not exist.
    RigCameraPose rigSecondaryCameraPose(unsigned long i) const;

    // Moves the poses of the calibrated images into another output system
    // (converter.aRot2bRot) and re-initialises their motion. The set itself
    // is const, but the poses held by its calibrated cameras change. A pose
    // that does not convert is left as it is.
    void convertProcCoords(const geo::OutCoordSystemConverter& converter) const;
    // CameraImage::print of every image.
    void print() const;

    // --- camera set file ---
    // The version the writer produces; readers take every version up to it.
    static constexpr std::int32_t kFileVersion = 26;

    // Writes the whole set to path. The file appears complete or not at all
    // (an existing file survives a failure). False, with the cause logged,
    // when the file cannot be opened or written. The set is not changed.
    bool write(const QString& path) const;
    // Replaces the set by the file's content (images, rigs, GPS bias,
    // georeferencing state; camera map and geotag count rebuilt). False, with
    // the cause logged ("Loading camera image vector from '<path>' failed:
    // ..."), for a damaged, truncated or newer file; no message when the file
    // cannot be opened. On false the set has no images, an empty camera map
    // and a geotag count of 0.
    bool read(const QString& path);

    // The file body, also embedded as it is in other files. readBin stores
    // the version it read in r.version; it returns true or throws
    // file_version_error (newer version), std::runtime_error ("file too
    // small" for a truncated body or a count larger than the bytes left) or
    // what the nested record readers throw. After a throw the set may be
    // partly replaced; read() clears it.
    void writeBin(BinWriter& w) const;
    bool readBin(BinReader& r);
    // --- end camera set file ---

    // --- geotag statistics ---
    // Geotags are compared with the calibrated pose positions in the
    // processing frame (converter.out2proc of xyzPos). None of these report
    // errors.
    //
    // Estimates the GPS bias and the inlier probability of each geotag from
    // the calibrated, enabled, geotagged images and stores them in gpsBias
    // and in those images' gpsInlierProbability (the other images keep
    // theirs). Does nothing, and logs nothing, when fewer than three images
    // are calibrated and geotagged (whatever their enabled state). `type`
    // goes to the bias estimator as it is.
    void computeNoiseDistribution(const ProcCoordConverter& converter, BiasTransform3D::Type type);
    // Geotag error statistics over the calibrated geotagged images; inliers
    // are those with gpsInlierProbability >= 0.5. Means, sigmas (divisor n)
    // and RMS are per axis over the n inliers, of the accuracies and of the
    // plain errors geotag - pose. The 12 error bins (a value v is in a bin
    // when lower < v <= upper) and the fractions within 1, 2 and 3 times the
    // accuracy use the bias-corrected error geotag - bias(pose); bin and
    // within fractions are shares (0..1) of the inliers. Bin bounds derive
    // from A, the largest accuracy of any inlier: bin 0 is (-1000 A, -1.5 A],
    // bins 1..10 split (-1.5 A, 1.5 A] evenly, bin 11 is (1.5 A, 1000 A].
    // Without inliers every statistic is 0 and only the bounds and the
    // multiples are set.
    void computeGeoTagError(const ProcCoordConverter& converter, Eigen::Vector3d& meanAccuracy,
                            Eigen::Vector3d& sigmaAccuracy, Eigen::Vector3d& rmsAccuracy,
                            std::vector<double>& binLower, std::vector<double>& binUpper,
                            std::vector<Eigen::Vector3d>& binFractions, Eigen::Vector3d& meanError,
                            Eigen::Vector3d& sigmaError, Eigen::Vector3d& rmsError,
                            std::vector<double>& accuracyMultiples, std::vector<Eigen::Vector3d>& withinMultiple,
                            std::uint64_t& nrGeotagged, std::uint64_t& nrOutliers) const;
    // RMS, in degrees, of the differences between the valid orientation tags
    // and the calibrated omega, phi, kappa of the calibrated GPS-inlier
    // images; each difference is wrapped into [-180, 180] degrees. (-1, -1, -1)
    // when no image qualifies; rms untouched when nrWithGeo is 0, so
    // nrWithGeo must be current. The converter is not used.
    void computeOriTagError(const ProcCoordConverter& converter, Eigen::Vector3d& rms) const;
    // --- end geotag statistics ---

    std::vector<CameraImage> cameras;
    std::vector<CameraRig> rigs;
    std::uint64_t nrWithGeo = 0;
    gpsBias::GPSBias gpsBias;
    // 1 georeferenced, 0 not, 2 not determined.
    int georeferenced = 2;
    std::map<std::uint64_t, std::shared_ptr<AbstractCamera>> cameraMap;
};

// For every calibrated enabled image, the first of each camera index: a new
// copy of its model, owned by the caller. Logs nothing.
std::map<unsigned long, std::shared_ptr<AbstractCamera>> createActiveCameraMap(const CameraImageVector& cams);

} // namespace zomra
