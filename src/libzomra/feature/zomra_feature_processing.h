#pragma once
// Keypoints and descriptors of the images of step 1.

namespace zomra {

class CameraImageVector;
class Param;

// Computes the keypoints of every camera that needs them. False, with the
// failure recorded, when they could not be computed.
bool computeKeypoints(Param& param, CameraImageVector& cameras);

} // namespace zomra
