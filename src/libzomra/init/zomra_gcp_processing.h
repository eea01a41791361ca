#pragma once
// Ties a reconstruction to its control points and constraints: triangulates
// the control points from their marks, estimates the similarity onto the
// surveyed positions (falling back to the geotags when reoptimising), applies
// it, refines the block with GPS, GCP and constraint terms and filters the
// tracks.
//
// All references belong to the caller and must outlive the object. Calls in
// Block mode may run on several threads at once for different blocks; each
// such call draws from a random generator of its own.

#include <zomra/math/Random.h>

#include <QStringList>

#include <cstdint>

namespace zomra {

class CameraImageVector;
class OrientationConstraintVector;
class Param;
class ProcCoordConverter;
class ScaleConstraintVector;
struct PointTrackControlVector;
struct PointTrackVector;

class GCPProcessing
{
public:
    enum ProcType : std::int32_t { Block = 0, Initial = 1, Reoptimize = 2, RematchReoptimize = 3 };

    GCPProcessing(const Param& param, const ProcCoordConverter& converter, CameraImageVector& cameras,
                  PointTrackVector& tracks, PointTrackControlVector& controls, ScaleConstraintVector& scales,
                  OrientationConstraintVector& orientations);

    // The georeferencing of the held block.
    bool transformGeoReference(ProcType mode);
    // True when a transform was estimated and applied and the refinement did
    // not fail; false when no transform was found (the rest still runs) or
    // the refinement failed (the call stops there).
    bool transformGeoReference(CameraImageVector& cameras, PointTrackVector& tracks, PointTrackControlVector& controls,
                               ScaleConstraintVector& scales, OrientationConstraintVector& orientations,
                               ProcType mode);

    // The block georeferencing (Block mode) of every block file of step 1,
    // one job per block on a keyed pool, each file rewritten whole with the
    // result as its georeferenced flag; blocks of fewer than 20 tracks keep
    // their files. Runs when the number of block files is not 1 or the
    // project has an image on a standard rig; true when it ran (also for no
    // block file). The second form takes the block files to process.
    bool transformGeoReferenceClusters();
    bool transformGeoReferenceClusters(const QStringList& blockPaths);

    // Triangulates every control point from its marks; the projected-3D flag
    // tells which got a position.
    static void bundleMTPs(const CameraImageVector& cameras, PointTrackControlVector& controls);

    // Bundle rounds for n calibrated, enabled cameras: 4000 / (n + 1) within 10 .. 40.
    static int bundleIterations(unsigned long n);

private:
    const Param& m_param;
    const ProcCoordConverter& m_converter;
    CameraImageVector& m_cameras;
    PointTrackVector& m_tracks;
    PointTrackControlVector& m_controls;
    ScaleConstraintVector& m_scales;
    OrientationConstraintVector& m_orientations;
    Random m_random;
};

} // namespace zomra
