// Raw tracks meet calibrated tracks: correspondences of uncalibrated
// images, integration of raw matches, and camera blocks.

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_bundle.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_init_track_map.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/init/zomra_point_track_struct.h"

#include <zomra/camera/Projection.h>
#include <zomra/framework/Time.h>
#include <zomra/log/Log.h>
#include <zomra/math/AdjacencyMap.h>
#include <zomra/math/Random.h>

namespace zomra {

namespace {

bool calibratedAndEnabled(const CameraImageVector& cams, int cam)
{
    const CameraImage& c = cams[static_cast<std::size_t>(cam)];
    return c.isCal && c.enabled == 2 && c.calibCamera && c.calibCamera->model();
}

// The observation reprojects into its camera within 4 px of position X.
bool reprojectsNear(const CameraImageVector& cams, const Eigen::Vector3d& X, const RawImagePoint& o)
{
    Eigen::Vector2d px;
    return projection::projectCheck(*cams[static_cast<std::size_t>(o.cam)].calibCamera, X, px) &&
           (px - o.p2).norm() <= 4.0;
}

int rigKeyOf(const CameraImageVector& cams, int cam)
{
    const CameraImage& c = cams[static_cast<std::size_t>(cam)];
    if (c.rigIndex == -1 || c.rigCameraIndex == -1)
        return cam;
    return static_cast<int>(c.rigInstance);
}

} // namespace

void InitialProcessing::uncalibImageMatches(const CameraImageVector& cams, std::uint64_t cam,
                                            const PointTrackVector& tracks, const PointTrackStructVector& rawTracks,
                                            std::map<std::uint64_t, CalibratedImagePoint>& out)
{
    out.clear();
    if (cam >= cams.size() || cams[cam].isCal)
        return;
    const InitTrackToCaliTrack link(cams, tracks);
    for (const PointTrackStruct& raw : rawTracks) {
        RawImagePoint o;
        if (raw.points.size() < 2 || !raw.hasCamIndex(cam, o))
            continue;
        const int k = link.caliTrackIndex(raw);
        if (k >= 0)
            out[static_cast<std::uint64_t>(k)] = CalibratedImagePoint(o);
    }
}

void InitialProcessing::uncalibImageMatches(
    const CameraImageVector& cams, const PointTrackVector& tracks, const PointTrackStructVector& rawTracks,
    std::map<std::uint64_t, std::map<std::uint64_t, CalibratedImagePoint>>& out)
{
    for (std::size_t c = 0; c < cams.size(); ++c)
        if (!cams[c].isCal)
            out[c].clear();
    const InitTrackToCaliTrack link(cams, tracks);
    {
        const time::Debugger probe(QStringLiteral("InitialProcessing::uncalibImageMatches - findInitialTracks"));
        for (const PointTrackStruct& raw : rawTracks) {
            const int k = link.caliTrackIndex(raw);
            if (k < 0)
                continue;
            for (const RawImagePoint& o : raw.points)
                if (!cams[static_cast<std::size_t>(o.cam)].isCal)
                    out[static_cast<std::uint64_t>(o.cam)][static_cast<std::uint64_t>(k)] = CalibratedImagePoint(o);
        }
    }
    for (auto it = out.begin(); it != out.end();)
        it = it->second.empty() ? out.erase(it) : std::next(it);
}

void InitialProcessing::addMatches(const PointTrackStructVector& rawTracks, PointTrackVector& tracks,
                                   const CameraImageVector& cams)
{
    std::vector<std::map<int, int>> table(cams.size());
    for (std::size_t t = 0; t < tracks.tracks.size(); ++t) {
        const PointTrack& track = tracks.tracks[t];
        if (track.points.size() < 2)
            continue;
        for (const CalibratedImagePoint& o : track.points)
            table[static_cast<std::size_t>(o.cam)][o.feat] = static_cast<int>(t);
    }
    std::vector<std::vector<int>> links(rawTracks.size());
    for (std::size_t r = 0; r < rawTracks.size(); ++r) {
        if (rawTracks[r].points.size() < 2)
            continue;
        for (const RawImagePoint& o : rawTracks[r].points) {
            const auto& m = table[static_cast<std::size_t>(o.cam)];
            const auto it = m.find(o.feat);
            if (it == m.end())
                continue;
            tracks.tracks[static_cast<std::size_t>(it->second)].index = static_cast<int>(r);
            links[r].push_back(it->second);
        }
    }

    Bundle bundle(cams);
    Random random;
    unsigned long nrNew = 0, nrAdd = 0;
    for (std::size_t r = 0; r < rawTracks.size(); ++r) {
        const PointTrackStruct& raw = rawTracks[r];
        if (raw.points.size() < 2)
            continue;
        if (!links[r].empty()) {
            for (int ti : links[r]) {
                PointTrack& t = tracks.tracks[static_cast<std::size_t>(ti)];
                int added = 0;
                for (const RawImagePoint& o : raw.points) {
                    if (t.hasCamIndex(o.cam) || !calibratedAndEnabled(cams, o.cam) || !reprojectsNear(cams, t.p3, o))
                        continue;
                    if (t.addPoint(o)) {
                        ++added;
                        ++nrAdd;
                    }
                }
                if (added > 0) {
                    bundle.bundleStr(t, 0.05, false);
                    t.error = -1.0;
                }
            }
            continue;
        }
        PointTrack A;
        for (const RawImagePoint& o : raw.points)
            if (calibratedAndEnabled(cams, o.cam))
                A.addPoint(o);
        if (A.points.size() < 2)
            continue;
        if (A.points.size() == 2) {
            bundle::compute3DPointLinear(A, cams, false);
            if (bundle.bundleStr(A, 0.05, false) && A.error <= 0.1) {
                A.index = static_cast<int>(r);
                tracks.tracks.push_back(A);
                ++nrNew;
            }
            continue;
        }
        std::vector<std::size_t> seeds;
        random.randomIndices(0, static_cast<long long>(A.points.size()) - 1, 2, seeds);
        PointTrack B;
        B.points = {A.points[seeds[0]], A.points[seeds[1]]};
        bundle::compute3DPointLinear(B, cams, false);
        for (const CalibratedImagePoint& o : A.points)
            if (reprojectsNear(cams, B.p3, o))
                B.addPoint(o);
        if (bundle.bundleStr(B, 0.05, false) && B.error <= 0.1) {
            B.index = static_cast<int>(r);
            tracks.tracks.push_back(B);
            ++nrNew;
        }
    }
    log_info() << "nrNew: " << nrNew << " nrAdd: " << nrAdd;
}

void InitialProcessing::assignCameraBlocks(const PointTrackVector& tracks, const PointTrackControlVector& gcps,
                                           CameraImageVector& cams)
{
    std::vector<std::map<int, int>> counts(cams.size());
    for (const PointTrackControl& p : gcps.controlPoints)
        for (std::size_t a = 0; a < p.points.size(); ++a)
            for (std::size_t b = a + 1; b < p.points.size(); ++b) {
                const CalibratedImagePoint& oa = p.points[a];
                const CalibratedImagePoint& ob = p.points[b];
                if (oa.weight < 0.5 || ob.weight < 0.5 || !calibratedAndEnabled(cams, oa.cam) ||
                    !calibratedAndEnabled(cams, ob.cam))
                    continue;
                ++counts[static_cast<std::size_t>(oa.cam)][ob.cam];
                ++counts[static_cast<std::size_t>(ob.cam)][oa.cam];
            }
    tracks.computeNrMatches(counts);

    AdjacencyMap graph;
    for (std::size_t k = 0; k < cams.size(); ++k) {
        if (!calibratedAndEnabled(cams, static_cast<int>(k)))
            continue;
        const int a = rigKeyOf(cams, static_cast<int>(k));
        if (a != static_cast<int>(k) && !calibratedAndEnabled(cams, a))
            continue;
        if (k >= counts.size())
            continue;
        for (const auto& [j, n] : counts[k]) {
            (void)n;
            if (j < 0 || static_cast<std::size_t>(j) >= cams.size())
                continue;
            const int jk = rigKeyOf(cams, j);
            if (calibratedAndEnabled(cams, jk))
                graph.connect(static_cast<std::size_t>(a), static_cast<std::size_t>(jk));
        }
    }
    for (std::size_t i = 0; i < graph.blocks(); ++i)
        for (std::size_t c : graph.getBlock(i)) {
            cams[c].block = static_cast<int>(i);
            if (cams[c].rigIndex != -1 && cams[c].rigCameraIndex == -1)
                for (unsigned long s : cams.findSecondaryRigCameras(c))
                    cams[s].block = static_cast<int>(i);
        }
}

} // namespace zomra
