#include "libzomra/coord/zomra_point_track_control.h"

#include "libzomra/init/zomra_initial_processing_core.h"
#include "libzomra/init/zomra_point_track_struct.h"

#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>
#include <zomra/model/Enums.h>
#include <zomra/model/Gcp.h>
#include <zomra/model/InputImage.h>

#include <algorithm>
#include <ostream>
#include <sstream>
#include <stdexcept>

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

// ---- control points ---------------------------------------------------------

namespace {

Eigen::Vector3d readVec3(BinReader& r)
{
    double v[3];
    r.readRaw(v, sizeof(v));
    return Eigen::Vector3d(v[0], v[1], v[2]);
}

void writeVec3(BinWriter& w, const Eigen::Vector3d& v)
{
    w.write<double>(v.x());
    w.write<double>(v.y());
    w.write<double>(v.z());
}

bool isTiePointType(GCPType t)
{
    return t == MANUAL_TIE_POINT || t == MTP_CHECK_POINT;
}

} // namespace

PointTrackControl::PointTrackControl(const Gcp& gcp, const std::vector<InputImage>& images)
{
    weight = 1.0;
    gcpPosition = gcp.position;
    xyz = gcp.position;
    xyzError.setZero();
    accuracy = Eigen::Vector3d(gcp.accuracyXY, gcp.accuracyXY, gcp.accuracyZ);
    nrInliers = 0;
    nrCalibratedMarks = 0;
    id = gcp.id;
    label = gcp.label;
    type = gcp.type;
    projected3dPosition = gcp.projected3dPosition;
    explicit3dPosition = gcp.explicit3dPosition;

    // wgs84Position is (altitude, latitude, longitude).
    log_info() << "MTP <" << label << "> " << id << " lat/lng/alt " << gcp.wgs84Position[1] << " "
               << gcp.wgs84Position[2] << " " << gcp.wgs84Position[0] << " xyz " << gcp.position.x() << " "
               << gcp.position.y() << " " << gcp.position.z();

    for (size_t i = 0; i < images.size(); ++i) {
        const auto it = images[i].marks.find(gcp.id);
        if (it == images[i].marks.end())
            continue;
        CalibratedImagePoint pt;
        pt.p2 = Eigen::Vector2d(it->second.x, it->second.y);
        pt.cam = static_cast<int>(i);
        pt.scale = GcpOnImage::trimScale(it->second.scale);
        pt.weight = 1.0;
        std::ostringstream os;
        os << pt;
        log_debug() << os.str();
        points.push_back(pt);
    }
    index = -1;
    useInBundle = true;
}

int PointTrackControl::dimensions(bool ignoreTiePointPosition) const
{
    switch (type) {
    case GCP_3D:
    case CHECK_POINT:
        return 3;
    case GCP_2D:
        return 2;
    case MANUAL_TIE_POINT:
    case MTP_CHECK_POINT:
        return (explicit3dPosition && !ignoreTiePointPosition) ? 3 : 0;
    default:
        return 0;
    }
}

unsigned long PointTrackControl::fillHasProjected3dPosition(const CameraImageVector& cams)
{
    const unsigned long n = InitialProcessingCore::gcpNoVisibleCams(*this, cams);
    projected3dPosition = n > 1;
    return n;
}

bool PointTrackControl::hasValidGpsPosition() const
{
    return !isTiePointType(type);
}

void PointTrackControl::print() const
{
    log_info() << "MTP <" << label << "> id " << id << " " << text::toString<GCPType>(type);
    log_info() << "xyz " << xyz.x() << "(" << accuracy.x() << ") " << xyz.y() << "(" << accuracy.y() << ") "
               << " " << xyz.z() << "(" << accuracy.z() << ")";
    log_info() << "original coord " << gcpPosition.x() << " " << gcpPosition.y() << " " << gcpPosition.z();
    log_info() << "hasValidGpsPosition " << hasValidGpsPosition();
    log_info() << "hasValid3dPosition " << hasValid3dPosition();
    log_info() << "hasExplicit3dPosition " << hasExplicit3dPosition();
    log_info() << "hasProjected3dPosition " << projected3dPosition;
    log_info() << "p3 " << p3.x() << " " << p3.y() << " " << p3.z();
    log_info() << "xyzError " << xyzError.x() << " " << xyzError.y() << " " << xyzError.z();
    log_info() << "weight:" << weight << " use:" << (nrInliers > nrCalibratedMarks / 2 ? 1 : 0)
               << " use in bundle:" << useInBundle << " error:" << error << " inliers " << nrInliers;
    for (const CalibratedImagePoint& p : points) {
        std::ostringstream os;
        os << p;
        log_debug() << os.str();
    }
}

void PointTrackControl::writeBin(BinWriter& w) const
{
    // The file's id field is 32 bits wide: a larger id would come back as a
    // different GCP's id, so the point is refused before anything is written.
    if (!storableId(id)) {
        log_warning() << "GCP <" << label << "> id " << id << " does not fit the 32-bit id field; not written";
        throw std::out_of_range("GCP id does not fit 32 bits");
    }
    PointTrack::writeBin(w);
    w.write<double>(weight);
    w.write<double>(error);
    w.write<double>(-1.0);
    writeVec3(w, xyzError);
    writeVec3(w, xyz);
    w.write<std::uint8_t>(explicit3dPosition ? 1 : 0);
    writeVec3(w, gcpPosition);
    w.write<std::uint8_t>(projected3dPosition ? 1 : 0);
    writeVec3(w, accuracy);
    w.writeString(label);
    w.write<std::uint32_t>(static_cast<std::uint32_t>(id));
    w.write<std::int32_t>(static_cast<std::int32_t>(type));
}

void PointTrackControl::readBin(BinReader& r)
{
    // Read into a copy so that a truncated record leaves this point as it was.
    PointTrackControl t(*this);
    t.PointTrack::readBin(r);
    t.weight = r.readDouble();
    t.error = r.readDouble();
    r.skip(sizeof(double));
    t.xyzError = readVec3(r);
    t.xyz = readVec3(r);
    t.explicit3dPosition = r.version >= 3 ? r.read<std::uint8_t>() != 0 : false;
    if (r.version >= 4) {
        t.gcpPosition = readVec3(r);
        t.projected3dPosition = r.read<std::uint8_t>() != 0;
    } else {
        t.gcpPosition.setZero();
        t.projected3dPosition = false;
    }
    t.accuracy = readVec3(r);
    t.label = r.readString();
    t.id = r.readUInt32();
    t.type = static_cast<GCPType>(r.readInt32());
    for (CalibratedImagePoint& p : t.points)
        p.scale = GcpOnImage::trimScale(p.scale);
    *this = std::move(t);
}

} // namespace zomra
