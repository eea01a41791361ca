#include "libzomra/init/zomra_init_track_map.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_point_track_struct.h"

#include <zomra/framework/Time.h>

#include <algorithm>
#include <map>

namespace zomra {

InitTrackToCaliTrack::InitTrackToCaliTrack(const CameraImageVector& cameras, const PointTrackVector& tracks)
    : m_cameras(&cameras), m_tracks(&tracks), m_maps(cameras.size())
{
    const time::Debugger probe(QStringLiteral("InitTrackToCaliTrack::InitTrackToCaliTrack"));
    for (std::size_t t = 0; t < tracks.tracks.size(); ++t) {
        const PointTrack& track = tracks.tracks[t];
        if (track.points.size() < 2)
            continue;
        for (const CalibratedImagePoint& o : track.points)
            if (o.cam >= 0 && static_cast<std::size_t>(o.cam) < m_maps.size())
                m_maps[static_cast<std::size_t>(o.cam)].add(o.feat, static_cast<int>(t));
    }
    for (auto& m : m_maps)
        m.sort();
}

bool InitTrackToCaliTrack::calibratedCamera(unsigned long c) const
{
    return (*m_cameras)[c].isCal;
}

int InitTrackToCaliTrack::caliTrackIndex(const RawImagePoint& p) const
{
    if (p.cam < 0 || static_cast<std::size_t>(p.cam) >= m_maps.size() ||
        !calibratedCamera(static_cast<unsigned long>(p.cam)))
        return -1;
    const auto& m = m_maps[static_cast<std::size_t>(p.cam)];
    const auto it = std::lower_bound(m.begin(), m.end(), std::make_pair(p.feat, 0), &VectorMap<int, int>::compare);
    return it != m.end() && it->first == p.feat ? it->second : -1;
}

int InitTrackToCaliTrack::caliTrackIndex(const PointTrackStruct& raw) const
{
    if (raw.points.size() < 2)
        return -1;
    std::map<int, int> votes;
    for (const RawImagePoint& p : raw.points) {
        const int k = caliTrackIndex(p);
        if (k >= 0)
            ++votes[k];
    }
    int best = -1, bestVotes = 0;
    for (const auto& [k, n] : votes)
        if (n >= bestVotes) {
            best = k;
            bestVotes = n;
        }
    return best;
}

} // namespace zomra
