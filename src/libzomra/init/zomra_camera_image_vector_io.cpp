// The camera set file: reading every version the program ever wrote, writing
// the current one.

#include "libzomra/init/zomra_camera_image_vector.h"

#include <zomra/file/File.h>
#include <zomra/framework/Time.h>
#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>

#include <cerrno>
#include <cstring>
#include <ios>
#include <map>
#include <stdexcept>
#include <string>

namespace zomra {

namespace {

// The fewest bytes a camera record of version v can take: an empty path and
// the smallest calibrated camera record (no model, shutter type, empty pose
// count) plus the fixed-size fields of that version. Counts read from a file
// are checked against it before anything is reserved.
std::size_t minCameraRecordBytes(std::int32_t v)
{
    std::size_t n = 4;     // path length
    n += 1 + 4 + 4;        // calibrated camera: model flag, shutter, pose count
    n += 3 * 8;            // xyzPos
    n += v >= 10 ? 3 * 8 : (v >= 5 ? 8 : 0);
    n += 1;                // hasGeo
    n += v >= 23 ? 8 : 0;  // time
    n += v >= 6 ? 4 * 8 + 1 : 0;
    n += v >= 24 ? 4 : 0;  // block
    n += v >= 7 ? 3 * 4 : 0;
    n += v >= 25 ? 1 : 0;  // isFeatureless
    n += v >= 14 ? 4 : 1;  // enabled
    n += 1 + 8 + 4;        // isCal, gpsInlierProbability, source
    return n;
}

// Name, reference id and secondary count of an empty rig record.
constexpr std::size_t kMinRigRecordBytes = 4 + 8 + 4;

template <class T>
void put(BinWriter& w, T value)
{
    w.writeBytes(&value, sizeof value);
}

void putVector(BinWriter& w, const Eigen::Vector3d& v)
{
    w.writeBytes(v.data(), 3 * sizeof(double));
}

Eigen::Vector3d getVector(BinReader& r)
{
    Eigen::Vector3d v;
    r.readRaw(v.data(), 3 * sizeof(double));
    return v;
}

bool getFlag(BinReader& r)
{
    return r.read<std::uint8_t>() != 0;
}

} // namespace

// --- one camera record ------------------------------------------------------------

CameraImage::CameraImage(BinReader& r) : CameraImage(CalibCamera(nullptr, ShutterGlobal))
{
    readBin(r);
}

void CameraImage::writeBin(BinWriter& w) const
{
    w.writeString(path);
    if (calibCamera) {
        calibCamera->writeBin(w);
    } else {
        // A record always holds a calibrated camera; an image without one
        // is stored as one without model at the identity pose.
        CalibCamera(nullptr, ShutterGlobal).writeBin(w);
    }
    putVector(w, xyzPos);
    putVector(w, xyzAccuracy);
    put<std::uint8_t>(w, hasGeo ? 1 : 0);
    put<double>(w, time);
    put<double>(w, opk.omegaRad());
    put<double>(w, opk.phiRad());
    put<double>(w, opk.kappaRad());
    put<double>(w, opkAccuracy);
    put<std::uint8_t>(w, opk.valid() ? 1 : 0);
    put<std::int32_t>(w, block);
    put<std::int32_t>(w, rigIndex);
    put<std::int32_t>(w, rigCameraIndex);
    put<std::int32_t>(w, static_cast<std::int32_t>(static_cast<std::uint32_t>(rigInstance)));
    put<std::uint8_t>(w, isFeatureless ? 1 : 0);
    put<std::int32_t>(w, enabled);
    put<std::uint8_t>(w, isCal ? 1 : 0);
    put<double>(w, gpsInlierProbability);
    put<std::int32_t>(w, source);
}

void CameraImage::readBin(BinReader& r)
{
    const std::int32_t v = r.version;
    // Everything goes into a copy first, so a throw leaves this image alone;
    // fields the file does not hold keep their values.
    CameraImage in(*this);

    in.path = file::cleanup(file::cleanup(r.readString()));
    in.fileName = file::filename(in.path);

    auto camera = std::make_shared<CalibCamera>(nullptr, ShutterGlobal);
    camera->readBin(r);
    in.calibCamera = camera;

    in.xyzPos = getVector(r);
    if (v >= 10)
        in.xyzAccuracy = getVector(r);
    else if (v >= 5)
        in.xyzAccuracy = Eigen::Vector3d::Constant(r.readDouble());
    else
        in.xyzAccuracy = Eigen::Vector3d::Constant(5.0);

    in.hasGeo = getFlag(r);
    in.time = v >= 23 ? r.readDouble() : 0.0;

    if (v >= 6) {
        const Eigen::Vector3d a = getVector(r);
        in.opkAccuracy = r.readDouble();
        const bool valid = getFlag(r);
        in.opk.reset(a[0], a[1], a[2], UnitRadians, valid);
    } else {
        in.opk.reset(0.0, 0.0, 0.0, UnitRadians, false);
        in.opkAccuracy = 5.0;
    }

    in.block = v >= 24 ? r.readInt32() : -1;

    if (v >= 7) {
        in.rigIndex = r.readInt32();
        in.rigCameraIndex = r.readInt32();
        // Sign extension: the stored -1 becomes "none" (all bits set).
        in.rigInstance = static_cast<std::uint64_t>(static_cast<std::int64_t>(r.readInt32()));
    } else {
        in.rigIndex = -1;
        in.rigCameraIndex = -1;
        in.rigInstance = ~std::uint64_t(0);
    }

    in.isFeatureless = v >= 25 ? getFlag(r) : false;
    if (v >= 14)
        in.enabled = r.readInt32();
    else
        in.enabled = getFlag(r) ? 2 : 0;

    in.isCal = getFlag(r);
    in.gpsInlierProbability = r.readDouble();
    in.source = static_cast<CameraSource>(r.readInt32());

    swap(in);
}

// --- the whole set ------------------------------------------------------------------

void CameraImageVector::writeBin(BinWriter& w) const
{
    put<std::int32_t>(w, kFileVersion);
    gpsBias::io::writeBin(w, gpsBias);
    put<std::int32_t>(w, static_cast<std::int32_t>(static_cast<std::uint32_t>(cameras.size())));
    for (const CameraImage& c : cameras)
        c.writeBin(w);
    put<std::int32_t>(w, static_cast<std::int32_t>(rigs.size()));
    for (const CameraRig& rig : rigs)
        rig.writeBin(w);
    put<std::int32_t>(w, georeferenced);
}

bool CameraImageVector::readBin(BinReader& r)
{
    const std::int32_t v = r.readInt32();
    if (v > kFileVersion)
        throw file_version_error(v);
    if (v < 0)
        throw std::runtime_error("camera set file: invalid version " + std::to_string(v));
    r.version = v;

    if (v >= 2) {
        gpsBias::io::readBin(r, gpsBias);
        if (v == 19) {
            gpsBias.bias.readBin(r);
        } else if (v >= 16 && v <= 18) {
            gpsBias.bias.setShift(getVector(r));
        }
    }

    const std::uint32_t n = r.readUInt32();
    r.checkCount(n, minCameraRecordBytes(v));
    cameras.clear();
    cameras.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i)
        cameras.emplace_back(r);

    rigs.clear();
    if (v >= 9) {
        const std::uint32_t nRigs = r.readUInt32();
        r.checkCount(nRigs, kMinRigRecordBytes);
        rigs.reserve(nRigs);
        for (std::uint32_t i = 0; i < nRigs; ++i) {
            CameraRig rig;
            rig.readBin(r);
            rigs.push_back(std::move(rig));
        }
    }

    if (v <= 7) {
        // These files stored no usable camera index: models are told apart
        // by name, numbered in order of first appearance.
        std::map<QString, unsigned long> indexByName;
        for (CameraImage& c : cameras) {
            const auto it = indexByName.emplace(c.cameraName(), indexByName.size()).first;
            c.setCameraIndex(it->second);
        }
    }

    georeferenced = v >= 22 ? r.readInt32() : 2;

    computeNrWithGeo();
    computeCameraMap();
    return true;
}

bool CameraImageVector::write(const QString& path) const
{
    BinWriter w;
    if (!w.open(path)) {
        log_warning() << "Unable to write " << path << ": " << std::strerror(errno);
        return false;
    }
    try {
        writeBin(w);
        // Closed here rather than by the destructor, so that a failed flush
        // or rename is reported instead of logged as success.
        w.close();
    } catch (const std::exception& e) {
        log_error() << "Unable to write camera vector: " << e.what() << ": " << std::strerror(errno);
        return false;
    }
    return true;
}

bool CameraImageVector::read(const QString& path)
{
    time::Debugger timer(QStringLiteral("CameraImageVector::read"));
    BinReader r;
    if (!r.open(path)) {
        clear();
        return false;
    }
    try {
        return readBin(r);
    } catch (const std::ios_base::failure&) {
        log_error() << "Loading camera image vector from '" << path << "' failed: I/O error";
    } catch (const std::exception& e) {
        log_error() << "Loading camera image vector from '" << path << "' failed: " << e.what();
    }
    clear();
    return false;
}

} // namespace zomra
