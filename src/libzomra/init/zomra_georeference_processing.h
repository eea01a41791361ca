#pragma once
// Moving calibrated camera blocks into the processing frame of the output
// coordinate system by the geotags of their cameras: one block in memory,
// or every block file of step 1, several at a time, each rewritten in place
// (complete or not at all).
//
// The object only reads the parameters and the converter; both must outlive
// it. transformGeoReference may run on several threads at once for
// different blocks.

#include <QStringList>

namespace zomra {

class CameraImageVector;
class Param;
class ProcCoordConverter;
class Random;
struct PointTrackControlVector;
struct PointTrackVector;

class GeoreferenceProcessing
{
public:
    GeoreferenceProcessing(const Param& param, const ProcCoordConverter& converter);
    ~GeoreferenceProcessing() = default;

    // With three or more calibrated cameras whose geotag is an inlier: the
    // similarity onto the geotags is applied to tracks, control points and
    // cameras, the block refined with its geotags and the tracks filtered;
    // true. Otherwise the block is normalised in its own frame (size 10,
    // up direction checked) and the result is false. The camera set's
    // georeferenced value becomes whether the geotags reach the output
    // system (0 on the false result).
    bool transformGeoReference(CameraImageVector& cameras, PointTrackVector& tracks, PointTrackControlVector& controls,
                               Random& random);

    // transformGeoReference on every block file of step 1, one job per block
    // on a keyed pool. A block of fewer than 20 tracks, or without three good
    // geotags, keeps its file.
    void transformGeoReferenceClusters();
    void transformGeoReferenceClusters(const QStringList& blockPaths);

    // Bundle rounds for a block of n cameras: 4000 / (n + 1) within 10 .. 40.
    static int bundleIterations(unsigned long n);

private:
    const Param& m_param;
    const ProcCoordConverter& m_converter;
};

} // namespace zomra
