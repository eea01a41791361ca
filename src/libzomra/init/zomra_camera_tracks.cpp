#include "libzomra/init/zomra_camera_tracks.h"

#include "libzomra/common/zomra_bin_file.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_initial_processing_core.h"

#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>

#include <ios>
#include <stdexcept>

namespace zomra {

void cluster_info_t::writeBin(BinWriter& w) const
{
    w.write(static_cast<std::uint32_t>(nrCameras));
    w.write(static_cast<std::uint32_t>(nrCamerasWithGeo));
    w.write(static_cast<std::uint32_t>(nrGcps3D));
    w.write(static_cast<std::uint32_t>(nrMtps));
    w.write(static_cast<std::uint64_t>(nrTracks));
    w.write(static_cast<std::uint8_t>(georeferenced ? 1 : 0));
}

void cluster_info_t::readBin(BinReader& r)
{
    nrCameras = r.readUInt32();
    nrCamerasWithGeo = r.readUInt32();
    nrGcps3D = r.readUInt32();
    nrMtps = r.readUInt32();
    nrTracks = r.readUInt64();
    georeferenced = r.read<std::uint8_t>() != 0;
}

bool InitialProcessingCore::writeCameraTracks(const QString& path, const CameraImageVector& cams,
                                          const PointTrackVector& tracks, const PointTrackControlVector& gcps,
                                          const cluster_info_t& info)
{
    const char* stars = "***********************";
    log_info() << stars;
    log_info() << "Write camera tracks " << path;
    log_info() << "Write camera tracks " << info.nrCameras << " cams (" << info.nrCamerasWithGeo << " w/ geo), "
               << info.nrMtps << " MTPs, " << info.nrGcps3D << " 3D GCPs, " << info.nrTracks << " tracks";
    log_info() << stars;
    return writeBinFile(
        path,
        [&](BinWriter& w) {
            info.writeBin(w);
            cams.writeBin(w);
            tracks.writeBin(w);
            gcps.writeBin(w);
        },
        [&](const std::exception& e, const char* reason) {
            log_error() << "Unable to write camera tracks " << path << ": " << e.what() << ": " << reason;
        });
}

bool InitialProcessingCore::writeCameraTracks(const QString& path, CameraImageVector cams, const PointTrackVector& tracks,
                                          const PointTrackControlVector& gcps, bool georeferenced,
                                          const std::vector<int>& clusterIds)
{
    cluster_info_t info;
    if (!cams.empty()) {
        for (std::size_t i = 0; i < cams.size(); ++i) {
            CameraImage& c = cams[i];
            if (!clusterIds.empty() && i < clusterIds.size() && clusterIds[i] == -1)
                c.isCal = false;
            if (!c.isCal)
                continue;
            ++info.nrCameras;
            if (c.hasGeo && c.gpsInlierProbability > 0.1)
                ++info.nrCamerasWithGeo;
        }
    }
    for (const PointTrackControl& p : gcps.controlPoints) {
        int seen = 0;
        for (const CalibratedImagePoint& o : p.points)
            if (o.cam >= 0 && static_cast<std::size_t>(o.cam) < cams.size() &&
                cams[static_cast<std::size_t>(o.cam)].isCal && cams[static_cast<std::size_t>(o.cam)].enabled == 2)
                ++seen;
        if (seen > 1) {
            ++info.nrMtps;
            if (p.type == GCP_3D)
                ++info.nrGcps3D;
        }
    }
    info.georeferenced = georeferenced;
    info.nrTracks = tracks.tracks.size();
    return writeCameraTracks(path, cams, tracks, gcps, info);
}

bool InitialProcessingCore::readCameraTracksHeader(const QString& path, cluster_info_t& info)
{
    BinReader r;
    if (!r.open(path))
        return false;
    try {
        info.readBin(r);
    } catch (const std::ios_base::failure& e) {
        log_error() << "Unable to read camera tracks: " << e.what();
        return false;
    } catch (const std::runtime_error& e) {
        log_error() << "Unable to read camera tracks: invalid data " << e.what();
        return false;
    }
    return true;
}

bool InitialProcessingCore::readCameraTracks(const QString& path, CameraImageVector& cams, PointTrackVector& tracks,
                                         PointTrackControlVector& gcps, cluster_info_t& info)
{
    BinReader r;
    if (!r.open(path))
        return false;
    cams.clear();
    tracks.tracks.clear();
    try {
        info.readBin(r);
        cams.readBin(r);
        tracks.readBin(r, cams.size());
        gcps.readBin(r, nullptr);
    } catch (const std::ios_base::failure& e) {
        log_error() << "Unable to read camera tracks: " << e.what();
        return false;
    } catch (const std::runtime_error& e) {
        log_error() << "Unable to read camera tracks: invalid data " << e.what();
        return false;
    }
    return true;
}

} // namespace zomra
