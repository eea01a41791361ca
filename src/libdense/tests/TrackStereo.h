#pragma once
// A stand-in for the per-cluster stereo in tests: it "densifies" a cluster
// by writing the seed tracks of its index file as dense points, each seen by
// the track's cameras. Records the clusters it was given.

#include "libdense/zomra_cluster_stereo.h"
#include "libdense/zomra_dense_files.h"
#include "libdense/zomra_dense_proc_params.h"
#include "libdense/zomra_dense_tracks.h"

#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace velkad::test {

class TrackStereo : public zomra::dense::ClusterStereo {
public:
    // Clusters whose number is in `empty` produce no points.
    explicit TrackStereo(std::set<std::uint64_t> empty = {}) : m_empty(std::move(empty)) {}

    Outcome process(const zomra::dense::ClusterJob& job, zomra::dense::ClusterResult& result) const override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            calls.emplace_back(job.group, job.cluster);
        }
        if (m_empty.count(job.cluster))
            return Outcome::NoPoints;
        zomra::dense::IdxStreamer idx;
        std::vector<std::uint64_t> tracks;
        if (!idx.openRead(job.params.clusterIndexPath(job.group, job.cluster)) ||
            !idx.readTrackIndices(tracks, 0, 0))
            return Outcome::NoPoints;
        idx.close();
        bool ok = false;
        zomra::dense::withCameraIndexType(job.cameras.size(), [&](auto type) {
            using T = decltype(type);
            const auto& tv = dynamic_cast<const zomra::dense::DenseTrackVectorT<T>&>(job.tracks);
            zomra::dense::DensePoints pts;
            std::vector<T> counts, cams;
            for (std::uint64_t t : tracks) {
                const Eigen::Vector3f& p = tv.getPoint(t);
                pts.points.push_back(p);
                pts.normals.emplace_back(0.0f, 0.0f, 1.0f);
                pts.colors.push_back({1, 2, 3});
                result.box.extend(p);
                counts.push_back(T(tv.noCameras(t)));
                cams.insert(cams.end(), tv.cameras(t), tv.cameras(t) + tv.noCameras(t));
            }
            result.noPoints = pts.size();
            result.noIndices = cams.size();
            ok = zomra::dense::writeDensePointFile(job.params.clusterRawPath(job.group, job.cluster), pts,
                                                   result.box) &&
                 zomra::dense::writeVisibilityFile(job.params.clusterDataPath(job.group, job.cluster), counts, cams);
        });
        return ok && result.noPoints > 0 ? Outcome::Densified : Outcome::NoPoints;
    }

    mutable std::vector<std::pair<QString, std::uint64_t>> calls;

private:
    std::set<std::uint64_t> m_empty;
    mutable std::mutex m_mutex;
};

} // namespace velkad::test
