#pragma once
// Motion-and-structure adjustment: refines the poses of calibrated cameras
// together with the positions of the tracks they observe; every camera's
// internals stay fixed. Runs over the whole block, a chosen subset of
// cameras, or around one camera.
//
// The classic solver is damped Gauss-Newton on a sparse Cholesky
// factorisation of the normal equations, inside expectation-maximisation
// rounds that re-estimate a 2D Gaussian image-noise model and re-weight
// every observation by its inlier probability against a constant outlier
// density. Optimizer type 1 hands the same data to the generic adjustment.
//
// Everything changes in place: the adjusted poses go into the cameras'
// externals, positions into the tracks, inlier probabilities into the
// observation weights; a track's flag says on entry whether it is offered
// and on exit whether it took part. Runs on the calling thread.
//
// The four doubles mean the same everywhere: targetError (an RMS error at
// or below which a round's iterations end), minDeterminant (the smallest
// determinant allowed for the image-noise covariance), pOut (the outlier
// density of the weights), initialDamping. progress is -1 (the adjustment
// reports its own percentage) or a fixed percentage to report.

#include <zomra/model/Enums.h>

#include <QString>

#include <vector>

namespace zomra {

class CameraImageVector;
struct PointTrackVector;

class BundleMotStr
{
public:
    // All cameras. grid <= 1 offers every track; 2 and more thins the tracks
    // on per-image grids. A camera takes part when it is usable and has more
    // than one counted observation. Tracks that do not take part are
    // re-triangulated at the end. 0 when processing was stopped before the
    // adjustment, else the dispatcher's result.
    static int bundleMotStrLattice(PointTrackVector& tracks, CameraImageVector& cameras, int grid, double targetError,
                                   double minDeterminant, double pOut, double initialDamping, OptimExtType extType,
                                   int progress, const QString& text, OptimizerType optimizer);

    // The cameras whose count exceeds threshold; every track is offered.
    // 0 when processing was stopped before the adjustment, else the
    // dispatcher's result.
    static int bundleMotStrLattice(PointTrackVector& tracks, CameraImageVector& cameras,
                                   const std::vector<int>& counts, int threshold, double targetError,
                                   double minDeterminant, double pOut, double initialDamping, OptimExtType extType,
                                   int progress, const QString& text, OptimizerType optimizer);

    // The dispatcher: the classic solver for optimizer 0, the generic
    // adjustment for 1 (1 after an adjustment), 0 for any other value.
    // optVar re-triangulates the tracks that did not take part.
    static int bundleMotStrLattice(PointTrackVector& tracks, CameraImageVector& cameras,
                                   const std::vector<int>& counts, int threshold, double targetError,
                                   double minDeterminant, double pOut, double initialDamping, OptimExtType extType,
                                   bool optVar, int progress, const QString& text, OptimizerType optimizer);

    // One camera and the tracks it sees; the other cameras stay fixed.
    // 1 after an adjustment, 0 for an unsupported optimizer.
    static int bundleMotStrOne(PointTrackVector& tracks, CameraImageVector& cameras, unsigned camera,
                               double targetError, double minDeterminant, double initialDamping, OptimExtType extType,
                               int progress, const QString& text, OptimizerType optimizer);
};

// The classic solver of the lattice forms; always 1.
int bundleMotStrLatticeClassic(PointTrackVector& tracks, CameraImageVector& cameras, const std::vector<int>& counts,
                               int threshold, double targetError, double minDeterminant, double pOut,
                               double initialDamping, OptimExtType extType, bool optVar, int progress,
                               const QString& text);

} // namespace zomra
