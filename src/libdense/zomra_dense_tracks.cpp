#include "libdense/zomra_dense_tracks.h"

#include "libdense/zomra_dense_proc_params.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"

#include <zomra/log/Log.h>

#include <limits>

namespace zomra::dense {

DenseTrackVector::~DenseTrackVector() = default;

int cameraIndexBytes(std::uint64_t noCameras)
{
    if (noCameras <= std::numeric_limits<unsigned char>::max())
        return 1;
    if (noCameras <= std::numeric_limits<unsigned short>::max())
        return 2;
    if (noCameras <= std::numeric_limits<unsigned int>::max())
        return 4;
    return 0;
}

std::shared_ptr<DenseTrackVector> makeDenseTrackVector(std::uint64_t noCameras)
{
    std::shared_ptr<DenseTrackVector> v;
    withCameraIndexType(noCameras, [&](auto t) { v = std::make_shared<DenseTrackVectorT<decltype(t)>>(); });
    return v;
}

std::shared_ptr<DenseTrackVector> createDenseTracks(const DenseProcParams& params, const PointTrackVector& tracks,
                                                    std::uint64_t noCameras)
{
    std::shared_ptr<DenseTrackVector> dense = makeDenseTrackVector(noCameras);
    if (!dense) {
        log_error() << "Too many cameras for densification: " << noCameras;
        return nullptr;
    }
    std::uint64_t noIndices = 0;
    for (const PointTrack& t : tracks.tracks)
        noIndices += t.points.size();
    if (noIndices > std::numeric_limits<std::uint32_t>::max()) {
        log_error() << "Too many track observations for densification: " << noIndices;
        return nullptr;
    }
    withCameraIndexType(noCameras, [&](auto type) {
        using T = decltype(type);
        dense->reserve<T>(tracks.tracks.size(), noIndices);
        std::vector<T> cameras;
        for (const PointTrack& t : tracks.tracks) {
            if (t.points.size() < std::size_t(std::max(params.pclMinNoMatches, 0)))
                continue;
            const Eigen::Vector3f p = t.p3.cast<float>();
            if (!params.isInsideRoi(p))
                continue;
            cameras.clear();
            for (const CalibratedImagePoint& o : t.points)
                if (o.cam >= 0 && std::uint64_t(o.cam) < noCameras)
                    cameras.push_back(T(o.cam));
            dense->addTrack<T>(p, cameras);
        }
    });
    log_debug() << dense->getNoPoints() << " dense tracks created";
    return dense;
}

} // namespace zomra::dense
