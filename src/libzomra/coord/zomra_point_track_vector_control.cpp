#include "libzomra/coord/zomra_point_track_vector_control.h"

#include "libzomra/common/zomra_track_vector_common.h"

#include <zomra/framework/Time.h>
#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>

#include <cerrno>
#include <cstring>
#include <exception>

namespace zomra {

bool PointTrackVector::write(const QString& path) const
{
    BinWriter w;
    if (!w.open(path)) {
        const char* reason = std::strerror(errno);
        log_warning() << "Unable to write " << path << ": " << reason;
        return false;
    }
    try {
        writeBin(w);
        // Close here rather than in the destructor, so a failed flush or
        // rename is reported instead of being taken for success.
        w.close();
    } catch (const std::exception& e) {
        const char* reason = std::strerror(errno);
        log_error() << "Unable to write tracks: " << e.what() << ": " << reason;
        return false;
    }
    return true;
}

bool PointTrackVector::read(const QString& path)
{
    const time::Debugger timer(QStringLiteral("PointTrackVector::read"));
    BinReader r;
    if (!r.open(path)) {
        std::vector<PointTrack>().swap(tracks);
        return false;
    }
    try {
        readBin(r);
    } catch (const std::exception& e) {
        std::vector<PointTrack>().swap(tracks);
        log_error() << "Loading tracks failed from '" << path << "' failed: " << e.what();
        return false;
    }
    return true;
}

void PointTrackVector::writeBin(BinWriter& w) const
{
    w.write<std::int32_t>(kVersion);
    w.write<std::int32_t>(static_cast<std::int32_t>(tracks.size()));
    for (const PointTrack& t : tracks)
        t.writeBin(w);
}

void PointTrackVector::readBin(BinReader& r)
{
    r.version = r.readInt32();
    if (r.version > kVersion)
        throw file_version_error(r.version);
    const std::uint32_t n = r.readUInt32();
    // Every track record takes at least its fixed part: a count the data
    // cannot hold fails here instead of allocating n tracks.
    r.checkCount(n, io::kPointTrackHeaderBytes);
    tracks.resize(n);
    for (PointTrack& t : tracks)
        t.readBin(r);
}

void PointTrackVector::computeNrVisible(std::vector<int>& counts) const
{
    for (const PointTrack& t : tracks)
        for (const CalibratedImagePoint& p : t.points)
            if (p.cam >= 0 && static_cast<size_t>(p.cam) < counts.size())
                ++counts[static_cast<size_t>(p.cam)];
}

void PointTrackVector::computeNrMatches(std::vector<int>& counts, int cam) const
{
    for (const PointTrack& t : tracks) {
        if (!t.hasCamIndex(cam))
            continue;
        for (const CalibratedImagePoint& p : t.points)
            if (p.cam >= 0 && static_cast<size_t>(p.cam) < counts.size())
                ++counts[static_cast<size_t>(p.cam)];
    }
}

void PointTrackVector::computeTracksSizeHist(std::map<int, int>& hist) const
{
    for (const PointTrack& t : tracks)
        ++hist[static_cast<int>(t.points.size())];
}

void PointTrackVector::computeNrMatchesTrackSize(std::vector<std::map<int, int>>& m) const
{
    zomra::computeNrMatchesTrackSize(*this, m);
}

void PointTrackVector::computeNrMatches(std::vector<std::map<int, int>>& m) const
{
    zomra::computeNrMatches(*this, m);
}

} // namespace zomra
