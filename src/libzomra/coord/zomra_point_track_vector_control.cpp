#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/common/zomra_bin_file.h"
#include "libzomra/common/zomra_track_vector_common.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"

#include <zomra/framework/Time.h>
#include <zomra/geo/CoordSystemConverter.h>
#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>
#include <zomra/math/GaussNoiseDiagonal.h>
#include <zomra/model/Gcp.h>
#include <zomra/model/InputImage.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <set>
#include <stdexcept>
#include <string>

namespace zomra {

bool PointTrackVector::write(const QString& path) const
{
    return writeBinFile(path, [this](BinWriter& w) { writeBin(w); },
                        [](const std::exception& e, const char* reason) {
                            log_error() << "Unable to write tracks: " << e.what() << ": " << reason;
                        });
}

bool PointTrackVector::read(const QString& path, std::size_t cameraCount)
{
    const time::Debugger timer(QStringLiteral("PointTrackVector::read"));
    BinReader r;
    if (!r.open(path)) {
        std::vector<PointTrack>().swap(tracks);
        return false;
    }
    try {
        readBin(r, cameraCount);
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

void PointTrackVector::readBin(BinReader& r, std::size_t cameraCount)
{
    r.version = r.readInt32();
    if (r.version > kVersion)
        throw file_version_error(r.version);
    const std::uint32_t n = r.readUInt32();
    // Every track record takes at least its fixed part: a count the data
    // cannot hold fails here instead of allocating n tracks.
    r.checkCount(n, io::kPointTrackHeaderBytes);
    tracks.resize(n);
    for (PointTrack& t : tracks) {
        t.readBin(r);
        for (const CalibratedImagePoint& p : t.points) {
            if (p.cam >= 0 && static_cast<std::size_t>(p.cam) < cameraCount)
                continue;
            const int cam = p.cam;
            t.points.clear();
            throw std::runtime_error("camera index " + std::to_string(cam) + " out of range ("
                                     + std::to_string(cameraCount) + " cameras)");
        }
    }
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

// ---- control points ---------------------------------------------------------

namespace zomra {

namespace {

// The smallest control point record of a GCP file of version v: the track
// header, weight, error, placeholder, xyzError, xyz, the flags and positions
// of the version, accuracy, an empty label, id and type.
size_t minControlPointBytes(int v)
{
    size_t n = io::kPointTrackHeaderBytes + 3 * sizeof(double) + 6 * sizeof(double);
    if (v >= 3)
        n += 1;
    if (v >= 4)
        n += 3 * sizeof(double) + 1;
    n += 3 * sizeof(double) + sizeof(std::uint32_t) + sizeof(std::uint32_t) + sizeof(std::int32_t);
    return n;
}

// Gives the control points the `tracks` member the pair counters expect.
struct ControlTracks
{
    const std::vector<PointTrackControl>& tracks;
};

bool isEligibleForNoise(const PointTrackControl& p)
{
    return p.type != MANUAL_TIE_POINT && p.type != CHECK_POINT && p.type != MTP_CHECK_POINT && p.points.size() >= 2;
}

} // namespace

void makeLabelUnique(QString& label, unsigned long& suffix, const std::function<bool(const QString&)>& taken)
{
    const QString base = label;
    suffix = 0;
    // Every candidate is a distinct label and only finitely many are taken,
    // so the search ends.
    while (taken(label)) {
        ++suffix;
        label = base + QLatin1Char('_') + QString::number(suffix);
    }
}

void PointTrackControlVector::init(const ProcCoordConverter& conv, const gcps_t& gcps,
                                   const std::vector<InputImage>& images)
{
    controlPoints.clear();
    for (const auto& entry : gcps) {
        const Gcp& gcp = entry.second;
        // The GCP file keeps 32 bits of the id: a larger one would come back
        // as another point's id, and the file could not be written at all.
        if (!PointTrackControl::storableId(gcp.id)) {
            log_warning() << "GCP <" << gcp.label << "> id " << static_cast<unsigned long long>(gcp.id)
                          << " does not fit the GCP file's 32-bit id field; the point is left out";
            continue;
        }
        PointTrackControl p(gcp, images);
        if (conv.convertPos(gcp, p))
            controlPoints.push_back(std::move(p));
    }
}

void PointTrackControlVector::convertProcCoords(const geo::OutCoordSystemConverter& c)
{
    for (PointTrackControl& p : controlPoints) {
        if (!p.hasValid3dPosition() && p.type != GCP_2D)
            continue;
        Eigen::Vector3d q;
        if (c.aProc2bProc(p.p3, q))
            p.p3 = q;
        else
            log_warning() << "GCP <" << p.label << "> could not be moved into the new processing frame";
    }
}

long PointTrackControlVector::countNrVisibleByCamera(int cam) const
{
    long n = 0;
    for (const PointTrackControl& p : controlPoints)
        if (p.hasCamIndex(cam))
            ++n;
    return n;
}

long PointTrackControlVector::countNrProjected3D() const
{
    long n = 0;
    for (const PointTrackControl& p : controlPoints)
        if (p.projected3dPosition)
            ++n;
    return n;
}

void PointTrackControlVector::computeNrVisible(std::vector<int>& counts) const
{
    for (const PointTrackControl& t : controlPoints)
        for (const CalibratedImagePoint& p : t.points)
            if (p.cam >= 0 && static_cast<size_t>(p.cam) < counts.size())
                ++counts[static_cast<size_t>(p.cam)];
}

int PointTrackControlVector::indexById(unsigned long id) const
{
    for (size_t i = 0; i < controlPoints.size(); ++i)
        if (controlPoints[i].id == id)
            return static_cast<int>(i);
    return -1;
}

bool PointTrackControlVector::containsGCP(unsigned long id) const { return indexById(id) >= 0; }

bool PointTrackControlVector::containsGCP(const QString& label) const
{
    for (const PointTrackControl& p : controlPoints)
        if (p.label == label)
            return true;
    return false;
}

void PointTrackControlVector::makeGCPLabelUnique(QString& label, unsigned long& suffix) const
{
    makeLabelUnique(label, suffix, [this](const QString& l) { return containsGCP(l); });
}

bool PointTrackControlVector::gcpLabelDuplicity() const
{
    std::set<QString> seen;
    for (const PointTrackControl& p : controlPoints)
        if (!seen.insert(p.label).second)
            return true;
    return false;
}

bool PointTrackControlVector::gcpLabelDuplicity(const PointTrackControlVector& other) const
{
    if (gcpLabelDuplicity() || other.gcpLabelDuplicity())
        return true;
    std::map<QString, unsigned long> ids;
    for (const PointTrackControl& p : controlPoints)
        ids.emplace(p.label, p.id);
    for (const PointTrackControl& p : other.controlPoints) {
        const auto it = ids.find(p.label);
        if (it != ids.end() && it->second != p.id)
            return true;
    }
    return false;
}

std::vector<CalibratedImagePoint> PointTrackControlVector::cameraProjections(int cam) const
{
    std::vector<CalibratedImagePoint> out;
    CalibratedImagePoint o;
    for (const PointTrackControl& p : controlPoints)
        if (p.hasCamIndex(cam, o))
            out.push_back(o);
    return out;
}

PointTrackControlVector PointTrackControlVector::cameraGCPs(int cam) const
{
    PointTrackControlVector out;
    for (const PointTrackControl& p : controlPoints)
        if (p.hasCamIndex(cam))
            out.controlPoints.push_back(p);
    return out;
}

void PointTrackControlVector::computeNoiseDistribution(const ProcCoordConverter& conv, double outlierDensity)
{
    log_info() << "GCP's computeNoiseDistribution";

    std::vector<PointTrackControl*> eligible;
    std::vector<Eigen::Vector3d> normalised;
    for (PointTrackControl& p : controlPoints) {
        p.weight = 1.0;
        if (!isEligibleForNoise(p))
            continue;
        Eigen::Vector3d surveyed;
        conv.out2proc(p.xyz, surveyed);
        const Eigen::Vector3d d = surveyed - p.p3;
        const Eigen::Vector3d r = d.cwiseQuotient(p.accuracy);
        log_debug() << p.label << " " << d.x() << "(" << p.accuracy.x() << ") " << d.y() << "(" << p.accuracy.y()
                    << ") " << d.z() << "(" << p.accuracy.z() << ") " << r.x() << " " << r.y() << " " << r.z();
        eligible.push_back(&p);
        normalised.push_back(r);
    }
    if (eligible.size() <= 2)
        return;

    GaussNoiseDiagonal<double, 3> noise = createGCPGaussNoiseDiagonal();
    for (int iteration = 0; iteration < 5; ++iteration) {
        noise.covariance.setZero();
        noise.inverseCovariance.setZero();
        noise.weightSum = 0.0;
        noise.normaliser = 0.0;
        for (size_t i = 0; i < eligible.size(); ++i)
            noise.addMultiplyVVtr(normalised[i], eligible[i]->weight);
        noise.finish();

        double believed = 0.0;
        int outliers = 0;
        const Eigen::Vector3d& inv = noise.inverseCovariance;
        for (size_t i = 0; i < eligible.size(); ++i) {
            PointTrackControl& p = *eligible[i];
            const Eigen::Vector3d& r = normalised[i];
            double exponent;
            if (p.type == GCP_3D)
                exponent = r.x() * r.x() * inv.x() + r.y() * r.y() * inv.y() + r.z() * r.z() * inv.z();
            else if (p.type == GCP_2D)
                exponent = r.x() * r.x() * inv.x() + r.y() * r.y() * inv.y();
            else
                continue;
            const double l = noise.normaliser * std::exp(-0.5 * exponent);
            p.weight = l / (l + outlierDensity);
            believed += p.weight;
            if (p.weight < 0.5)
                ++outliers;
        }
        if (believed < 1e-10) {
            for (PointTrackControl* p : eligible)
                p->weight = 1.0;
            outliers = 0;
        }
        log_info() << "Estimate gauss noise nrOutliers: " << outliers;
        noise.print();
    }
}

void PointTrackControlVector::computeNrMatchesTrackSize(std::vector<std::map<int, int>>& m) const
{
    zomra::computeNrMatchesTrackSize(ControlTracks{controlPoints}, m);
}

void PointTrackControlVector::computeNrMatches(std::vector<std::map<int, int>>& m) const
{
    zomra::computeNrMatches(ControlTracks{controlPoints}, m);
}

void PointTrackControlVector::writeBin(BinWriter& w) const
{
    w.write<std::int32_t>(kVersion);
    GaussNoiseDiagonal<double, 3> noise; // fixed values: no reader keeps them
    noise.covariance.setZero();
    noise.minVariance = 0.01;
    noise.writeBin(w);
    w.write<std::int32_t>(static_cast<std::int32_t>(controlPoints.size()));
    for (const PointTrackControl& p : controlPoints)
        p.writeBin(w);
}

bool PointTrackControlVector::write(const QString& path) const
{
    // Refused before the file is opened: a file cut short at such a point
    // must not replace a complete one.
    for (const PointTrackControl& p : controlPoints) {
        if (!PointTrackControl::storableId(p.id)) {
            log_warning() << "GCP <" << p.label << "> id " << p.id
                          << " does not fit the GCP file's 32-bit id field; " << path << " is not written";
            return false;
        }
    }
    return writeBinFile(path, [this](BinWriter& w) { writeBin(w); },
                        [](const std::exception& e, const char* reason) {
                            log_error() << "Unable to write gcps: " << e.what() << ": " << reason;
                        });
}

void PointTrackControlVector::fillVisible3DPosition(const CameraImageVector& cams)
{
    for (PointTrackControl& p : controlPoints)
        p.fillHasProjected3dPosition(cams);
}

void PointTrackControlVector::readBin(BinReader& r, const CameraImageVector* cams)
{
    r.version = r.readInt32();
    if (r.version > kVersion)
        throw file_version_error(r.version);
    if (r.version >= 2) {
        GaussNoiseDiagonal<double, 3> noise;
        noise.readBin(r);
    }
    const std::uint32_t n = r.readUInt32();
    // A count the data cannot hold fails here instead of sizing the list.
    r.checkCount(n, minControlPointBytes(r.version));
    controlPoints.resize(n);
    for (PointTrackControl& p : controlPoints)
        p.readBin(r);
    if (r.version <= 3 && cams)
        fillVisible3DPosition(*cams);
}

bool PointTrackControlVector::read(const QString& path, const CameraImageVector* cams)
{
    BinReader r;
    if (!r.open(path)) {
        std::vector<PointTrackControl>().swap(controlPoints);
        return false;
    }
    readBin(r, cams);
    return true;
}

} // namespace zomra
