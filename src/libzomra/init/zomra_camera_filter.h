#pragma once
// Thinning a dense image set by gyro rate before keypoint extraction, and
// distances between the geotags of the calibrated camera set.
//
// All functions run on the caller's thread, keep nothing between calls and
// touch only the objects given.

#include <cstdint>

namespace zomra {

class CameraImageVector;
class Inputs;
class Param;

// Lays a grid of cells of about param.initial().targetCameraDist (output
// units) over the geotags and keeps, per cell, the geotagged image whose
// platform turned slowest at capture (lowest EXIF gyro rate; the first in
// camera order among equal rates); the other images are sorted out
// (enabled 1). Camera i must belong to input image i.
//
// Only images in the states 2 (enabled) and 1 (sorted out by an earlier
// run) take part; user-disabled images (0) and radiometric calibration
// images (3) keep their state and their input flag. A participating image
// without a geotag ends sorted out. The input images of the participants get
// enabled == (state 2), so that saving the project keeps the selection. An
// axis whose geotags spread less than half a cell is one cell.
//
// Nothing is changed (and a warning says why) when a participating geotagged
// image has no gyro rate (0), when no participating image has a geotag, when
// the distance is not a positive finite number, or when the camera set and
// the inputs differ in their number of images.
void filterCamerasWithGyroRate(Param& param, CameraImageVector& cameras);

// Distance between the geotags of images i and j: x and y of the cameras'
// xyzPos and, when both input images' EXIF records carry one, the height
// value (ExifInfo::altitude). Geotag flags and enabled states are not
// checked. Throws std::out_of_range for an index beyond the camera set or
// the inputs.
double computeGEODistance(const Inputs& inputs, const CameraImageVector& cameras, std::uint64_t i, std::uint64_t j);

// The median (rank n/2 of n, no averaging) of the distances between
// consecutive eligible images (computeGEODistance), each eligible image paired
// with the next eligible one. Eligible: enabled (2), geotagged, not a
// secondary rig camera, and with an input image. 0 with fewer than 5
// distances.
double medianGPSCameraDistance(const Inputs& inputs, const CameraImageVector& cameras);

} // namespace zomra
