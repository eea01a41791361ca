// Consistent tracks: every keypoint of an image used by one calibrated
// track only.

#include "libzomra/common/zomra_vector_map.h"
#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_bundle.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_initial_processing.h"

#include <zomra/camera/Projection.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/log/Log.h>

namespace zomra {

namespace {

using ObservationIndex = VectorMap<std::pair<int, int>, int>;

void buildIndex(PointTrackVector& tracks, ObservationIndex& index)
{
    index.clear();
    for (std::size_t i = 0; i < tracks.tracks.size(); ++i) {
        PointTrack& t = tracks.tracks[i];
        t.sortCamIndex();
        t.index = static_cast<int>(i);
        for (const CalibratedImagePoint& o : t.points)
            index.add({o.cam, o.feat}, static_cast<int>(i));
    }
    index.sort();
}

// Reports progress before a group when the counter has just passed a
// multiple of 100.
void reportProgress(unsigned long counter, unsigned long total)
{
    if (counter % 100 == 1)
        serviceProgress()->setProgress(counter, total, QStringLiteral("Check consistency..."));
}

bool projectsNear(const CameraImageVector& cams, const Eigen::Vector3d& X, const CalibratedImagePoint& o)
{
    if (o.cam < 0 || static_cast<std::size_t>(o.cam) >= cams.size())
        return false;
    const CameraImage& c = cams[static_cast<std::size_t>(o.cam)];
    if (!c.calibCamera || !c.calibCamera->model())
        return false;
    Eigen::Vector2d px;
    if (!projection::project2(*c.calibCamera->model(), c.calibCamera->ext(), X, px))
        return false;
    return (px - o.p2).norm() <= 9.0;
}

} // namespace

void InitialProcessing::computeConsistentTracks(PointTrackVector& tracks, const CameraImageVector& cams,
                                                double maxError)
{
    serviceProgress()->setProgress(0, QStringLiteral("Check consistency."));
    log_processing() << "Check consistency.";
    log_info() << "Compute consistent tracks with error " << maxError;
    printProjectionStatistics(cams, tracks, QStringLiteral("Statistics before consistent tracks"));

    Bundle bundle(cams);
    ObservationIndex index;
    buildIndex(tracks, index);
    auto& v = tracks.tracks;

    for (;;) {
        log_info() << "Nr tracks: " << v.size() << " nr matches: " << index.size();
        const unsigned long total = 2ul * index.size();
        unsigned long counter = 0;
        bool merged = false;

        // Merge pass.
        for (auto g = index.key_begin(); g != index.key_end(); ++g) {
            reportProgress(counter, total);
            const auto first = g.begin(), end = g.groupEnd();
            counter += static_cast<unsigned long>(end - first);
            if (end - first < 2)
                continue;
            for (auto e1 = first; e1 != end; ++e1) {
                PointTrack& T1 = v[static_cast<std::size_t>(e1->second)];
                if (T1.points.empty())
                    continue;
                PointTrack W = T1;
                for (auto e2 = e1 + 1; e2 != end; ++e2) {
                    const PointTrack& T2 = v[static_cast<std::size_t>(e2->second)];
                    if (T2.points.empty() || T2.index <= T1.index)
                        continue;
                    for (const CalibratedImagePoint& o : T2.points) {
                        if (!projectsNear(cams, W.p3, o))
                            continue;
                        if (!W.addPoint(o))
                            continue;
                        bundle.bundleStr(W, 0.05, false);
                        computeProjectionError(cams, W);
                        if (maxError >= W.error) {
                            T1.addPointSort(o);
                            T1.p3 = W.p3;
                            T1.error = W.error;
                            merged = true;
                        } else {
                            W = T1;
                        }
                    }
                }
            }
        }

        // Containment pass.
        for (auto g = index.key_begin(); g != index.key_end(); ++g) {
            reportProgress(counter, total);
            const auto first = g.begin(), end = g.groupEnd();
            counter += static_cast<unsigned long>(end - first);
            if (end - first < 2)
                continue;
            for (auto e1 = first; e1 != end; ++e1) {
                PointTrack& T1 = v[static_cast<std::size_t>(e1->second)];
                for (auto e2 = e1 + 1; e2 != end && !T1.points.empty(); ++e2) {
                    PointTrack& T2 = v[static_cast<std::size_t>(e2->second)];
                    if (T2.points.empty() || &T1 == &T2)
                        continue;
                    if (T1.points.size() != T2.points.size()) {
                        PointTrack& longer = T1.points.size() > T2.points.size() ? T1 : T2;
                        PointTrack& shorter = T1.points.size() > T2.points.size() ? T2 : T1;
                        if (longer.includes(shorter))
                            shorter.points.clear();
                    } else if (T1.isSameCam(T2)) {
                        if (T1.isSameIndex(T2) || !(T2.error < T1.error))
                            T2.points.clear();
                        else
                            T1.points.clear();
                    }
                }
            }
        }

        removeTracksSize(tracks, 1);
        buildIndex(tracks, index);
        if (!merged)
            break;
    }

    log_info() << "Nr tracks: " << v.size() << " nr matches: " << index.size();
    printProjectionStatistics(cams, tracks, QStringLiteral("Statistics after consistent tracks"));

    // Uniqueness pass: each keypoint stays with the track of least error.
    unsigned long counter = 0;
    for (auto g = index.key_begin(); g != index.key_end(); ++g) {
        if (counter % 100 == 1)
            serviceProgress()->setProgress(counter, index.size(), QStringLiteral("Check consistency..."));
        const auto first = g.begin(), end = g.groupEnd();
        counter += static_cast<unsigned long>(end - first);
        if (end - first < 2)
            continue;
        for (auto e1 = first; e1 != end; ++e1) {
            PointTrack& T1 = v[static_cast<std::size_t>(e1->second)];
            if (T1.points.empty())
                continue;
            const double error1 = T1.error;
            for (auto e2 = e1 + 1; e2 != end; ++e2) {
                PointTrack& T2 = v[static_cast<std::size_t>(e2->second)];
                if (T2.points.empty() || &T1 == &T2)
                    continue;
                if (T2.error < error1)
                    T1.points.clear();
                else
                    T2.points.clear();
            }
        }
    }
    removeTracksSize(tracks, 1);
    printProjectionStatistics(cams, tracks, QStringLiteral("Statistics after remove inconsistent tracks"));
}

} // namespace zomra
