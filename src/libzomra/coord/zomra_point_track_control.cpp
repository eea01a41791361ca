#include "libzomra/coord/zomra_point_track_control.h"

#include "libzomra/init/zomra_point_track_struct.h"

#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>

#include <algorithm>
#include <ostream>
#include <sstream>

namespace zomra {

namespace {

// Camera indices are compared as the unsigned value of the sign-extended
// int32, so -1 matches only the all-bits-set camera.
bool sameCam(int cam, unsigned long c)
{
    return static_cast<unsigned long>(static_cast<long>(cam)) == c;
}

} // namespace

namespace io {

void writeRawImagePoint(BinWriter& w, const RawImagePoint& p)
{
    w.write<double>(p.p2.x());
    w.write<double>(p.p2.y());
    w.write<double>(p.scale);
    w.write<std::int32_t>(p.cam);
    w.write<std::int32_t>(p.feat);
}

RawImagePoint readRawImagePoint(BinReader& r)
{
    // Each field is copied out only after its own bounds check, into a local
    // value: a truncated record leaves the caller's data alone.
    RawImagePoint p;
    double xy[2];
    r.readRaw(xy, sizeof(xy));
    p.p2 = Eigen::Vector2d(xy[0], xy[1]);
    p.scale = r.readDouble();
    p.cam = r.readInt32();
    p.feat = r.readInt32();
    return p;
}

void writeCalibratedImagePoint(BinWriter& w, const CalibratedImagePoint& p)
{
    writeRawImagePoint(w, p);
    w.write<double>(p.weight);
}

CalibratedImagePoint readCalibratedImagePoint(BinReader& r)
{
    CalibratedImagePoint p(readRawImagePoint(r));
    p.weight = r.readDouble();
    return p;
}

} // namespace io

std::ostream& operator<<(std::ostream& os, const RawImagePoint& p)
{
    os << "Point cam " << p.cam << " feat " << p.feat << " p2 " << p.p2.x() << "," << p.p2.y() << " p2h "
       << p.p2h.x() << "," << p.p2h.y() << "," << p.p2h.z() << " scale " << p.scale;
    return os;
}

std::ostream& operator<<(std::ostream& os, const CalibratedImagePoint& p)
{
    os << static_cast<const RawImagePoint&>(p) << " wei " << p.weight;
    return os;
}

std::ostream& operator<<(std::ostream& os, const PointTrack& t)
{
    os << "track index " << t.index << " p3 (" << t.p3.x() << " " << t.p3.y() << " " << t.p3.z()
       << ") use in bundle " << (t.useInBundle ? 1 : 0) << " error: " << t.error << "\n";
    for (const CalibratedImagePoint& p : t.points)
        os << p << "\n";
    return os;
}

PointTrack::PointTrack(const PointTrackStruct& raw)
{
    points.reserve(raw.points.size());
    for (const RawImagePoint& p : raw.points)
        points.emplace_back(p);
}

bool PointTrack::addPoint(const CalibratedImagePoint& pt)
{
    if (hasCamIndex(pt.cam))
        return false;
    points.push_back(pt);
    return true;
}

bool PointTrack::addPoint(const RawImagePoint& pt)
{
    return addPoint(CalibratedImagePoint(pt));
}

bool PointTrack::addPointSort(const CalibratedImagePoint& pt)
{
    if (!addPoint(pt))
        return false;
    sortCamIndex();
    return true;
}

void PointTrack::sortCamIndex()
{
    std::sort(points.begin(), points.end(), camIndexSort());
}

bool PointTrack::isSame(const PointTrack& o) const
{
    if (points.size() != o.points.size())
        return false;
    for (size_t i = 0; i < points.size(); ++i)
        if (points[i].cam != o.points[i].cam || points[i].feat != o.points[i].feat)
            return false;
    return true;
}

bool PointTrack::isSameCam(const PointTrack& o) const
{
    if (points.size() != o.points.size())
        return false;
    for (size_t i = 0; i < points.size(); ++i)
        if (points[i].cam != o.points[i].cam)
            return false;
    return true;
}

bool PointTrack::isSameIndex(const PointTrack& o) const
{
    if (points.size() != o.points.size())
        return false;
    for (size_t i = 0; i < points.size(); ++i)
        if (points[i].feat != o.points[i].feat)
            return false;
    return true;
}

bool PointTrack::includes(const PointTrack& o) const
{
    if (o.points.size() > points.size())
        return false;
    size_t matched = 0;
    size_t i = 0;
    size_t j = 0;
    while (i < points.size() && j < o.points.size()) {
        const int a = points[i].cam;
        const int b = o.points[j].cam;
        if (a == b) {
            ++matched;
            ++i;
            ++j;
        } else if (a > b) {
            ++j;
        } else {
            ++i;
        }
    }
    return matched == o.points.size();
}

void PointTrack::setProjection(unsigned long c, const Eigen::Vector2d& p, double s)
{
    for (CalibratedImagePoint& pt : points) {
        if (sameCam(pt.cam, c)) {
            pt.p2 = p;
            pt.p2h.setZero();
            pt.scale = s;
            return;
        }
    }
    CalibratedImagePoint pt;
    pt.cam = static_cast<int>(c);
    pt.p2 = p;
    pt.scale = s;
    points.push_back(pt);
}

bool PointTrack::eraseCamIndex(unsigned long c)
{
    auto it = std::find_if(points.begin(), points.end(), [c](const CalibratedImagePoint& pt) { return sameCam(pt.cam, c); });
    if (it == points.end())
        return false;
    points.erase(it);
    return true;
}

bool PointTrack::hasCamIndex(int c) const
{
    return std::any_of(points.begin(), points.end(), [c](const CalibratedImagePoint& pt) { return pt.cam == c; });
}

bool PointTrack::hasCamIndex(int c, CalibratedImagePoint& out) const
{
    for (const CalibratedImagePoint& pt : points) {
        if (pt.cam == c) {
            out = pt;
            return true;
        }
    }
    return false;
}

void PointTrack::changeCamIndex(const std::vector<int>& newIndex)
{
    for (CalibratedImagePoint& pt : points) {
        // A camera the table does not cover (a damaged track) is treated as
        // having no new index instead of reading past the table.
        if (pt.cam < 0 || static_cast<size_t>(pt.cam) >= newIndex.size()) {
            log_debug() << "error changeCamIndex " << pt.cam;
            continue;
        }
        const int n = newIndex[static_cast<size_t>(pt.cam)];
        if (n == -1) {
            log_debug() << "error changeCamIndex " << n;
            continue;
        }
        pt.cam = n;
    }
}

void PointTrack::changeCamIndex(int offset)
{
    for (CalibratedImagePoint& pt : points)
        pt.cam += offset;
}

void PointTrack::swap(PointTrack& o)
{
    std::swap(p3, o.p3);
    std::swap(error, o.error);
    std::swap(index, o.index);
    std::swap(color, o.color);
    points.swap(o.points);
    std::swap(useInBundle, o.useInBundle);
}

void PointTrack::print() const
{
    std::ostringstream os;
    os << *this;
    log_debug() << os.str();
}

void PointTrack::writeBin(BinWriter& w) const
{
    w.write<double>(p3.x());
    w.write<double>(p3.y());
    w.write<double>(p3.z());
    w.write<std::uint8_t>(static_cast<std::uint8_t>((color >> 16) & 0xFFu));
    w.write<std::uint8_t>(static_cast<std::uint8_t>((color >> 8) & 0xFFu));
    w.write<std::uint8_t>(static_cast<std::uint8_t>(color & 0xFFu));
    w.write<std::int32_t>(static_cast<std::int32_t>(points.size()));
    for (const CalibratedImagePoint& p : points)
        io::writeCalibratedImagePoint(w, p);
}

void PointTrack::readBin(BinReader& r)
{
    double xyz[3];
    r.readRaw(xyz, sizeof(xyz));
    p3 = Eigen::Vector3d(xyz[0], xyz[1], xyz[2]);

    std::uint8_t rgb[3];
    r.readRaw(rgb, sizeof(rgb));
    const std::uint32_t n = r.readUInt32();
    color = 0xFF000000u | (std::uint32_t(rgb[0]) << 16) | (std::uint32_t(rgb[1]) << 8) | std::uint32_t(rgb[2]);

    // The count comes from the file: make sure the records are there before
    // sizing the list from it.
    r.checkCount(n, io::kCalibratedImagePointBytes);
    points.resize(n);
    for (CalibratedImagePoint& p : points)
        p = io::readCalibratedImagePoint(r);
}

} // namespace zomra
