#pragma once
// Processing of camera rigs in step 1.

#include <zomra/model/Enums.h>

#include <cstdint>
#include <utility>

namespace zomra {

class CameraImageVector;
class Param;
class PointTrackStructVector;
class TwoImageRelationMatrix;
struct PointTrackControlVector;
struct PointTrackVector;
class ProcCoordConverter;

// The rig stage of step 1: the normal route then the relatives route for the
// standard calibration, the relatives route alone for the others. False,
// with failure 1 recorded, when the camera set's rigs and the project's rig
// definitions do not match or a callee threw.
bool processRigs(Param& param, ProcCoordConverter& converter, CameraImageVector& cameras, PointTrackVector& tracks,
                 PointTrackControlVector& controlPoints);

// Operations on the rigs of a calibrated camera set. The rigs of the camera
// set and the rig definitions of the project inputs are parallel lists.
class CameraRigProcessing
{
public:
    // The references must outlive the object.
    CameraRigProcessing(const Param& param, const ProcCoordConverter& converter, CameraImageVector& cameras,
                        PointTrackVector& tracks, PointTrackControlVector& controlPoints);

    // Places the uncalibrated secondary images, then (unless every rig
    // relies on its relatives or the calibration placed at least as many)
    // rematches the rig images and adjusts the whole reconstruction.
    void runNormal();
    // Estimates the relatives of the rigs in modes 6 and 7 and adjusts with
    // the rig override "cal_opt".
    void runEstRel();
    // Poses the uncalibrated enabled secondary images whose primary image is
    // calibrated from the rig relatives (rigs in modes 6 and 7 left out).
    // (placed, found already calibrated).
    std::pair<std::uint32_t, std::uint32_t> calibrate();
    // The rig-aware adjustment followed by the track cleaning; nothing when
    // neither internals nor externals are optimised.
    void optimise(bool calibrateRigs);
    // Logs the rigs of the camera set.
    void printRigs() const;

    // The iteration count of the adjustments: 4000 / (calibrated images + 1)
    // clamped to 30..60.
    static int iterations(unsigned long calibrated);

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

private:
    RigSecondaryProcType modeOfImage(unsigned long i) const;
    RigSecondaryProcType modeOfRig(std::size_t rig) const;

    const Param& m_param;
    const ProcCoordConverter& m_converter;
    CameraImageVector& m_cameras;
    PointTrackVector& m_tracks;
    PointTrackControlVector& m_controlPoints;
};

} // namespace zomra
