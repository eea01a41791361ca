#pragma once
// Processing of camera rigs in step 1.

#include <zomra/model/Enums.h>

namespace zomra {

class CameraImageVector;
class Param;
class PointTrackStructVector;
class TwoImageRelationMatrix;
struct PointTrackControlVector;
struct PointTrackVector;
class ProcCoordConverter;

// Estimates the rig relations and optimises the cameras of the rigs. False,
// with the failure recorded, when it failed.
bool processRigs(Param& param, ProcCoordConverter& converter, CameraImageVector& cameras, PointTrackVector& tracks,
                 PointTrackControlVector& controlPoints);

// Operations on the rigs of a calibrated camera set. The rigs of the camera
// set and the rig definitions of the project inputs are parallel lists.
class CameraRigProcessing
{
public:
    // Estimates the relative pose of every secondary rig camera from the
    // calibrated images (robust circular means of the angles, weighted means
    // of the translations, weights from five rounds of a two-Gaussian
    // outlier model), stores it with its spread in the camera set's rigs,
    // re-poses the secondary images of the estimated rigs from their primary
    // images and re-triangulates every track. `type` 0 takes each rig's
    // type from its processing mode (6 rotation and translation, 7 rotation,
    // others none); 1 or 2 applies to every rig. False, nothing changed,
    // when no rig is to be estimated.
    static bool estimateRelatives(const Param& param, CameraImageVector& cameras, PointTrackVector& tracks,
                                  OptimRigType type);

    // Moves the reference role of a rig to the camera with the highest
    // median number of tracks per image (ties keep the earlier camera, the
    // reference first). Only rigs whose definition asks for it (the adjust
    // flag in modes 1, 3, 4 and 5).
    static void setMostMatchesAsPrimary(const Param& param, CameraImageVector& cameras,
                                        const PointTrackStructVector& tracks);
    // The same for every rig, by the number of valid relations between two
    // images of the same camera.
    static void setMostTirAsPrimary(const Param& param, CameraImageVector& cameras,
                                    const TwoImageRelationMatrix& relations);
};

} // namespace zomra
