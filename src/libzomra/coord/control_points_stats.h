#pragma once
// Error statistics of a project's control points, as the quality report
// shows them.
//
// Stats<T>: a running accumulator of one quantity. Its figures are the mean
// (sum / count), the population standard deviation (divisor count, not
// count - 1) and the root mean square. With a count of 0 each figure is
// 0 / 0, not a number; callers test count() first.
//
// StatsN<T, N>: N accumulators, one per axis.
//
// Position errors are signed, per axis east, north and up, in the linear
// unit of the output coordinate system; reprojection errors are in pixels.
//
// Plain values without locking: build and read one object on one thread.

#include "libzomra/coord/zomra_point_track_control.h"

#include <zomra/model/Enums.h>

#include <Eigen/Core>
#include <QString>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace zomra {

struct PointTrackControlVector;
class CameraImageVector;
class ProcCoordConverter;

template <class T>
class Stats
{
public:
    void add(T value)
    {
        ++m_count;
        m_sum += value;
        m_sumSquares += value * value;
        if (value < m_min)
            m_min = value;
        if (value > m_max)
            m_max = value;
    }

    unsigned long count() const { return m_count; }
    // The largest finite value while empty.
    T min() const { return m_min; }
    // The lowest finite value while empty.
    T max() const { return m_max; }
    T avg() const { return m_sum / static_cast<T>(m_count); }
    T stdev() const
    {
        const T n = static_cast<T>(m_count);
        T variance = (m_sumSquares - m_sum * m_sum / n) / n;
        // Equal values can leave a rounding residue just below zero; the
        // variance is then 0, not a not-a-number root. NaN (count 0) stays.
        if (variance < T(0))
            variance = T(0);
        return std::sqrt(variance);
    }
    T rms() const { return std::sqrt(m_sumSquares / static_cast<T>(m_count)); }

private:
    unsigned long m_count = 0;
    T m_sum = T(0);
    T m_sumSquares = T(0);
    T m_min = std::numeric_limits<T>::max();
    T m_max = std::numeric_limits<T>::lowest();
};

template <class T, int N>
class StatsN
{
public:
    using Vector = Eigen::Matrix<T, N, 1>;

    // The accumulator of one axis, 0 <= axis < N (not checked).
    Stats<T>& operator[](int axis) { return m_axes[static_cast<std::size_t>(axis)]; }
    const Stats<T>& operator[](int axis) const { return m_axes[static_cast<std::size_t>(axis)]; }

    Vector avg() const { return collect(&Stats<T>::avg); }
    Vector stdev() const { return collect(&Stats<T>::stdev); }
    Vector rms() const { return collect(&Stats<T>::rms); }

private:
    Vector collect(T (Stats<T>::*figure)() const) const
    {
        Vector v;
        for (int i = 0; i < N; ++i)
            v(i) = (m_axes[static_cast<std::size_t>(i)].*figure)();
        return v;
    }

    std::array<Stats<T>, N> m_axes;
};

// Reprojection errors of the manual tie points used as check points
// (MTP_CHECK_POINT): per point and per observation.
class StatsMTPCheckPoints
{
public:
    // Adds the point's `error` (its mean reprojection error).
    void addAverageReprojectionError(const PointTrackControl& p) { m_averageErrors.add(p.error); }
    Stats<double> reprojectionErrorStats() const { return m_averageErrors; }

    // Records the error of the point `label` seen from camera `cam`,
    // replacing an earlier value of the same pair.
    void addObservationReprojectionError(const QString& label, int cam, double error);
    // The recorded error of that pair; -1 and a warning when none is.
    double getObservationError(const QString& label, int cam) const;

private:
    std::map<std::pair<QString, int>, double> m_observationErrors;
    Stats<double> m_averageErrors;
};

class StatsControlPoints
{
public:
    using PointList = std::vector<PointTrackControl>;

    // Empty accumulators, and empty lists of the types 0, 1, 3, 4 and 5 in
    // both maps (see init()).
    StatsControlPoints();

    // Resets every accumulator and the tie-point statistics, and sets the
    // inlier and outlier lists of GCP_3D, GCP_2D, MANUAL_TIE_POINT,
    // CHECK_POINT and MTP_CHECK_POINT to empty, so that looking these up
    // never fails.
    void init();

    // Adds one point that counted: by its type, its xyzError to gcpError
    // (GCP_3D: x, y, z; GCP_2D: x, y), to checkPointError (CHECK_POINT: x, y,
    // z), or its error to mtpCheckPoints (MTP_CHECK_POINT); other types
    // accumulate nothing. Then appends a copy to the inlier list of its type.
    void appendTrack(const PointTrackControl& p);

    // Whether a point counts in the statistics: more than half of its marks
    // on calibrated images are inliers (integer half: 2 of 3 counts, 2 of
    // 4 does not), it has at least two observations and one inlier.
    static bool counts(const PointTrackControl& p);

    // Sorts every point of v into counted (logged with its dump, then
    // appendTrack) and not counted (a copy in `outliers`). With reset the
    // statistics are emptied first; without, the points add to them.
    void computeStats(const PointTrackControlVector& v, bool reset);

    // Re-triangulates p from its marks (robust linear triangulation, EM
    // refinement with minimum variance 16, inlier refinement) and sets
    // xyzError = surveyed position in the processing frame - p3: all axes
    // for GCP_3D and CHECK_POINT, x and y for GCP_2D, zero for the others.
    static void updateErrorWithBundle(const CameraImageVector& cams, const ProcCoordConverter& conv,
                                      PointTrackControl& p);
    // For an MTP_CHECK_POINT, records the reprojection error (pixels) of
    // each observation in mtpCheckPoints; other types are ignored.
    void computeReprojectionErrorsPerObservation(const CameraImageVector& cams, const PointTrackControl& p);
    // The re-weighted statistics: every observation weight reset to 1,
    // every point re-triangulated (updateErrorWithBundle), its projection
    // error and counters evaluated again, then computeStats without reset.
    // The points of v keep the new positions, errors, weights and counters.
    void computeReWeightedStats(const CameraImageVector& cams, const ProcCoordConverter& conv,
                                PointTrackControlVector& v);

    StatsN<double, 3> gcpError;        // GCP_3D in x, y, z; GCP_2D in x, y
    StatsN<double, 3> checkPointError; // CHECK_POINT in x, y, z
    StatsMTPCheckPoints mtpCheckPoints;
    std::map<GCPType, PointList> inliers;  // points that counted, by type, in the order added
    std::map<GCPType, PointList> outliers; // points that did not count, by type
};

} // namespace zomra
