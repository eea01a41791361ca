#include "libzomra/init/zomra_point_track_struct.h"

#include "libzomra/common/zomra_bin_file.h"
#include "libzomra/common/zomra_track_vector_common.h"

#include <zomra/framework/Time.h>
#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>

#include <ios>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace zomra {

namespace {

// Bytes a track record takes before its observations: weight and count.
constexpr size_t kTrackHeaderBytes = sizeof(double) + sizeof(std::int32_t);

bool sameCam(int cam, std::size_t camera)
{
    return static_cast<std::size_t>(static_cast<std::int64_t>(cam)) == camera;
}

} // namespace

bool PointTrackStruct::hasCamIndex(std::size_t camera, RawImagePoint& out) const
{
    for (const RawImagePoint& p : points) {
        if (sameCam(p.cam, camera)) {
            out = p;
            return true;
        }
    }
    return false;
}

bool PointTrackStruct::hasCamIndex(std::size_t camera) const
{
    for (const RawImagePoint& p : points)
        if (sameCam(p.cam, camera))
            return true;
    return false;
}

bool PointTrackStruct::addPoint(const RawImagePoint& point)
{
    for (const RawImagePoint& p : points)
        if (p.cam == point.cam)
            return false;
    points.push_back(point);
    return true;
}

void PointTrackStruct::writeBin(BinWriter& w) const
{
    w.write<double>(weight);
    w.write<std::int32_t>(static_cast<std::int32_t>(points.size()));
    for (const RawImagePoint& p : points)
        io::writeRawImagePoint(w, p);
}

void PointTrackStruct::readBin(BinReader& r, std::size_t cameraCount)
{
    const double w = r.readDouble();
    if (w < 0.0)
        throw std::runtime_error("PointTrackStruct::readBin(): read invalid weight!");
    const std::uint32_t n = r.readUInt32();
    r.checkCount(n, static_cast<size_t>(io::kRawImagePointBytes));
    // Read aside: the track must not be left half replaced, nor keep an
    // observation of a camera the project does not have.
    std::vector<RawImagePoint> read(n);
    for (RawImagePoint& p : read) {
        p = io::readRawImagePoint(r);
        if (p.cam < 0 || static_cast<std::size_t>(p.cam) >= cameraCount)
            throw std::runtime_error("PointTrackStruct::readBin(): camera index " + std::to_string(p.cam)
                                     + " out of range (" + std::to_string(cameraCount) + " cameras)");
    }
    weight = w;
    points = std::move(read);
}

void PointTrackStruct::print() const
{
    std::ostringstream os;
    os << *this;
    ZOMRA_LOG(log::info) << os.str();
}

std::ostream& operator<<(std::ostream& os, const PointTrackStruct& t)
{
    os << "pointTrackStruct wei " << t.weight << " filter " << static_cast<int>(t.filter) << ":\n";
    for (const RawImagePoint& p : t.points)
        os << p << "\n";
    return os;
}

bool PointTrackStructVector::write(const QString& path) const
{
    return writeBinFile(path, [this](BinWriter& w) { writeBin(w); },
                        [](const std::exception& e, const char* reason) {
                            log_error() << "Unable to write initial tracks: " << e.what() << ": " << reason;
                        });
}

void PointTrackStructVector::writeBin(BinWriter& w) const
{
    w.write<std::int32_t>(static_cast<std::int32_t>(size()));
    for (const PointTrackStruct& t : *this)
        t.writeBin(w);
}

void PointTrackStructVector::readBin(BinReader& r, std::size_t cameraCount)
{
    const std::uint32_t count = r.readUInt32();
    r.checkCount(count, kTrackHeaderBytes);
    resize(count);
    for (PointTrackStruct& t : *this)
        t.readBin(r, cameraCount);
}

bool PointTrackStructVector::read(const QString& path, std::size_t cameraCount)
{
    const time::Debugger timer(QStringLiteral("PointTrackStructVector::read"));
    BinReader r;
    if (!r.open(path))
        return false;
    try {
        readBin(r, cameraCount);
    } catch (const std::ios_base::failure&) {
        log_error() << "Loading initial tracks from '" << path << "' failed: I/O error";
        return false;
    } catch (const std::exception& e) {
        log_error() << "Loading initial tracks from '" << path << "' failed: " << e.what();
        return false;
    }
    return true;
}

void PointTrackStructVector::computeNrMatches(std::vector<std::map<int, int>>& m) const
{
    zomra::computeNrMatches(*this, m);
}

void PointTrackStructVector::computeNrMatchesTrackSize(std::vector<std::map<int, int>>& m) const
{
    zomra::computeNrMatchesTrackSize(*this, m);
}

std::ostream& operator<<(std::ostream& os, const PointTrackStructVector& v)
{
    for (const PointTrackStruct& t : v)
        os << t << "\n";
    return os;
}

} // namespace zomra
