#pragma once
// Identifiers of new control points, and the map from raw-track keypoints
// to the calibrated tracks that hold them.

#include "libzomra/common/zomra_vector_map.h"

#include <cstdint>
#include <vector>

namespace zomra {

class CameraImageVector;
struct PointTrackStruct;
struct PointTrackVector;
struct RawImagePoint;

// Hands out increasing ids; the most recently issued one can be taken back.
// The const operations change the next id (it is the generator's state, not
// its identity). Not thread-safe.
class IdGenerator
{
public:
    explicit IdGenerator(unsigned long start = 0) : m_next(start), m_start(start) {}

    unsigned long newId() const { return m_next++; }
    // Takes id back when it was the last issued.
    void freeId(unsigned long id) const
    {
        if (m_next != 0 && m_next == id + 1)
            m_next = id;
    }
    void setMinId(unsigned long id) const
    {
        if (m_next < id)
            m_next = id;
    }
    void reset(unsigned long start)
    {
        m_next = start;
        m_start = start;
    }

private:
    mutable unsigned long m_next;
    unsigned long m_start;
};

// For each camera, its keypoints that belong to calibrated tracks of two or
// more observations. The cameras and tracks must outlive the object and
// stay unchanged while it is used.
class InitTrackToCaliTrack
{
public:
    InitTrackToCaliTrack(const CameraImageVector& cameras, const PointTrackVector& tracks);

    bool calibratedCamera(unsigned long c) const;
    // The calibrated track holding keypoint p.feat of camera p.cam, or -1
    // (also for an uncalibrated camera).
    int caliTrackIndex(const RawImagePoint& p) const;
    // The calibrated track most observations of `raw` belong to (the greater
    // index among equal counts), or -1 (also for fewer than 2 observations).
    int caliTrackIndex(const PointTrackStruct& raw) const;

private:
    const CameraImageVector* m_cameras;
    const PointTrackVector* m_tracks;
    std::vector<VectorMap<int, int>> m_maps;
};

} // namespace zomra
