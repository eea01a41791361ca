#pragma once
// The road from the project inputs to the calibrated camera set: building a
// set from the inputs, keeping a set read back from results in step with
// inputs that changed since, and finding the rig instances (the images the
// cameras of one rig took together).
//
// A set built here holds one camera per input image, in input order: camera
// i belongs to input image i. Geotags are converted with the inputs' own
// coordinate converter.
//
// Everything runs on the caller's thread and changes only the given camera
// set; the inputs are only read. No state lasts from one call to the next.

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace zomra {

class CameraImageVector;
class FeatureSet;
class Inputs;
class ProcCoordConverter;
class Rig;

namespace cameraImageVectorLoader {

// Empties the set (its rig list is kept; pass a new set) and builds one camera
// per input image: camera model, geotag in the output system, pose in the
// processing frame with the orientation of the geotag, enabled state (3 for
// a radiometric calibration image), capture time; then the rigs and rig
// instances, the geotag count and the camera map.
// A camera model whose creation throws std::domain_error is logged and left
// out; an image whose camera id then has no model ends the build with an
// error line and an empty set. Other exceptions of the model factory pass.
void initFromInputs(CameraImageVector& cams, const Inputs& inputs);

// Refreshes a set read from the results from the current inputs: camera i is
// updated from input image i, gets the model of its camera id (the set's own
// calibrated model while it is of the same type and name) and the shutter
// model of the id's camera record; a disabled input makes it uncalibrated. A
// set without rigs takes the rigs and rig memberships of a set built anew
// from inputs that have rigs.
// Expects one camera per input image (run fixCameraPaths first): a camera
// beyond the input images throws std::out_of_range. Exceptions of the model
// factory pass. A camera whose camera id names no usable model keeps its
// model and shutter model.
void updateFromInputs(CameraImageVector& cams, const Inputs& inputs);

// Recomputes the geotag position of every geotagged camera from its input
// image (found by exact path) with `converter`; a camera whose image is
// missing or whose geotag does not convert gets (0, 0, 0) and loses its
// geotag. Cameras without a geotag are not touched.
void updateXYZPosFromInputs(CameraImageVector& cams, const Inputs& inputs, const ProcCoordConverter& converter);

// Matches the cameras' image paths to the inputs' image paths, camera i to
// input image i, for images that moved to another directory. `moved` is
// cleared, then receives old path -> new path for every camera re-pathed.
// Returns 2 when some camera was re-pathed, 1 when all paths already denote
// the input files, and 0 when the set does not fit the inputs (another image
// count, or a camera path that does not end with the input image's path
// relative to the inputs' base directory, at a "/"): the set is then emptied
// and must not be used.
int fixCameraPaths(CameraImageVector& cams, const Inputs& inputs, std::map<QString, QString>& moved);

namespace detail {

// The images of one rig position gathered for a rig instance: the first and
// the last image index seen; -1 for none.
struct RigSlot {
    std::int64_t first = -1;
    std::int64_t last = -1;
};
// One slot per camera position of a rig (reference and every secondary
// camera, enabled or not).
using RigSlotTable = std::vector<RigSlot>;

// Fills the set's rig list with one rig per input rig, gives the images of
// complete rig instances their rig membership, applies the rig processing
// modes and logs the rigs. The set holds one camera per input image and no
// rigs.
void addRigConstrains(CameraImageVector& cams, const Inputs& inputs);

// Closes the open instance of rig `rig`: when the reference image and an
// image of every other rig camera close enough in time are known, they
// become one rig instance; the tables then move on to the next instance.
void addRigConstrains(CameraImageVector& cams, const Inputs& inputs, std::uint64_t rig, RigSlotTable& current,
                      RigSlotTable& pending);

// Secondary images of complete instances become featureless when their rig
// relies on the relatives (mode 0), else not; then the rigs that optimise
// with a subset of secondaries (mode 2) are sub-sampled.
void applyRigProcessingOptions(CameraImageVector& cams, const std::vector<Rig>& rigs);

} // namespace detail
} // namespace cameraImageVectorLoader

// Some camera still needs keypoints: it is enabled (state 2), not
// featureless, and has none in `features`.
bool doAnyImagesNeedProcessing(const CameraImageVector& cams, const FeatureSet& features);

} // namespace zomra
