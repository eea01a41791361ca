#include "libzomra/init/zomra_georeferencing.h"

#include "libzomra/init/zomra_constraints.h"
#include "libzomra/init/zomra_gcp_processing.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/io/zomra_gdal_streamer.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/params/zomra_param_paths.h"

#include <zomra/framework/ProgressStatusService.h>
#include <zomra/framework/Time.h>
#include <zomra/log/Log.h>
#include <zomra/model/Enums.h>
#include <zomra/text/Text.h>

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace zomra {

bool processGCPs(Param& param, ProcCoordConverter& converter, CameraImageVector& cameras, PointTrackVector& tracks,
                 PointTrackControlVector& controlPoints, int type)
{
    ScaleConstraintVector scales(param.inputs());
    OrientationConstraintVector orientations(param.inputs());
    GCPProcessing gcp(param, converter, cameras, tracks, controlPoints, scales, orientations);
    // A block that no control point or geotag places stays where it is;
    // step 1 goes on with it.
    gcp.transformGeoReference(type == 2 ? GCPProcessing::Reoptimize : GCPProcessing::Initial);
    return true;
}

namespace {

const char* const kColourText = "Color automatic tie points...";
const ibox_t kWholeRaster(ipoint_t(0, 0), ipoint_t(0, 0));

struct ColourSum {
    double r = 0.0, g = 0.0, b = 0.0;
    std::int32_t count = 0;

    void add(std::uint32_t v)
    {
        r += double((v >> 16) & 0xFFu);
        g += double((v >> 8) & 0xFFu);
        b += double(v & 0xFFu);
        ++count;
    }
    void addGrey(std::uint32_t v)
    {
        r += double(v);
        g += double(v);
        b += double(v);
        ++count;
    }
};

// Truncated toward zero, then clamped to [0, n - 1].
Eigen::Index pixelIndex(double v, Eigen::Index n)
{
    if (!(v > 0.0)) // negative, and NaN
        return 0;
    if (v >= double(n - 1))
        return n - 1;
    return static_cast<Eigen::Index>(v);
}

template <class M>
typename M::Scalar sampleAt(const M& image, const Eigen::Vector2d& p, double sx, double sy)
{
    return image(pixelIndex(p.y() * sy, image.rows()), pixelIndex(p.x() * sx, image.cols()));
}

std::uint32_t channel(double sum, std::int32_t count)
{
    const double v = std::min(255.0, std::max(0.0, sum * (1.0 / double(count))));
    return static_cast<std::uint32_t>(std::floor(v + 0.5));
}

void finalColour(PointTrack& t, const ColourSum& s)
{
    const std::uint32_t alpha = t.color & 0xFF000000u;
    if (s.count > 0)
        t.color = alpha | channel(s.r, s.count) << 16 | channel(s.g, s.count) << 8 | channel(s.b, s.count);
    else
        t.color = alpha | 0x00FF0000u;
}

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Opens path as one file of unsigned 8-bit pixels; false (with the warning)
// otherwise.
bool openByteImage(GDALStreamer& raster, const QString& path)
{
    errno = 0;
    if (!raster.openRead(path, SingleFile)) {
        log_warning() << "Unable to open '" << path << "': " << errnoText();
        return false;
    }
    if (raster.dataType() != DByte) {
        log_warning() << "Image '" << path << "' has incorrect pixel type " << text::toString(raster.dataType())
                      << ". Skipping.";
        return false;
    }
    return true;
}

} // namespace

QStringList imagePaths(const CameraImageVector& cameras)
{
    QStringList paths;
    paths.reserve(static_cast<int>(cameras.size()));
    for (const CameraImage& c : cameras.cameras)
        paths.push_back(c.path);
    return paths;
}

void colorizeTracks(const Param& param, const CameraImageVector& cameras, PointTrackVector& tracks)
{
    const time::Debugger timer(QStringLiteral("colorizeTracks"));
    std::vector<PointTrack>& all = tracks.tracks;
    std::vector<ColourSum> sums(all.size());
    log_processing() << kColourText;
    const long nTracks = static_cast<long>(all.size());
    const int n = static_cast<int>(cameras.size());
    for (int j = 0; j < n; ++j) {
        const CameraImage& camera = cameras[static_cast<std::size_t>(j)];
        if (!camera.isCal)
            continue;
        serviceProgress()->setProgress(j * 100 / n, kColourText);
        log_info() << "image: " << camera.path;
        const QString path = imageJPEGPath(param, static_cast<std::uint64_t>(j));
        GDALStreamer raster;
        if (!openByteImage(raster, path))
            continue;
        RasterMatrix<std::uint32_t> image;
        bool grey = false;
        bool read = false;
        switch (raster.bands()) {
        case 1:
            grey = true;
            read = raster.read(image, 1, kWholeRaster, 1.0, true, 0u);
            break;
        case 3: read = raster.readRGB(image, kWholeRaster, 1.0, true, 0u); break;
        case 4: read = raster.readRGBA(image, kWholeRaster, 1.0, true, 0u); break;
        default: break;
        }
        if (!read || image.size() == 0)
            continue;
#pragma omp parallel for schedule(dynamic, 1024)
        for (long t = 0; t < nTracks; ++t) {
            for (const CalibratedImagePoint& p : all[static_cast<std::size_t>(t)].points) {
                if (p.cam != j)
                    continue;
                const std::uint32_t v = sampleAt(image, p.p2, 1.0, 1.0);
                if (grey)
                    sums[static_cast<std::size_t>(t)].addGrey(v);
                else
                    sums[static_cast<std::size_t>(t)].add(v);
            }
        }
    }
#pragma omp parallel for schedule(dynamic, 1024)
    for (long t = 0; t < nTracks; ++t)
        finalColour(all[static_cast<std::size_t>(t)], sums[static_cast<std::size_t>(t)]);
}

bool colorizeTracksWithThumbnails(const Param& param, const CameraImageVector& cameras, PointTrackVector& tracks)
{
    const time::Debugger timer(QStringLiteral("colorizeTracksWithThumbnails"));
    std::vector<PointTrack>& all = tracks.tracks;
    const std::size_t n = cameras.size();
    const auto excluded = [](const PointTrack& t) { return (t.color & 0xFF000000u) == 0; };

    // Per camera, its (track, observation) entries: counted, then filled.
    using Entry = std::pair<std::int32_t, std::int32_t>;
    std::vector<std::vector<Entry>> lists(n);
    {
        std::vector<std::size_t> counts(n, 0);
        // An observation of a camera the set does not hold cannot be sampled.
        const auto known = [n](int cam) { return cam >= 0 && static_cast<std::size_t>(cam) < n; };
        for (const PointTrack& t : all)
            if (!excluded(t))
                for (const CalibratedImagePoint& p : t.points)
                    if (known(p.cam))
                        ++counts[static_cast<std::size_t>(p.cam)];
        for (std::size_t j = 0; j < n; ++j)
            lists[j].reserve(counts[j]);
        for (std::size_t t = 0; t < all.size(); ++t) {
            if (excluded(all[t]))
                continue;
            const auto& points = all[t].points;
            for (std::size_t k = 0; k < points.size(); ++k)
                if (known(points[k].cam))
                    lists[static_cast<std::size_t>(points[k].cam)].emplace_back(static_cast<std::int32_t>(t),
                                                                          static_cast<std::int32_t>(k));
        }
    }

    std::vector<ColourSum> sums(all.size());
    log_processing() << kColourText;
    serviceProgress()->setProgress(0, kColourText);
    for (std::size_t j = 0; j < n; ++j) {
        const CameraImage& camera = cameras[j];
        const std::vector<Entry>& list = lists[j];
        if (!camera.isCal || camera.enabled != 2 || list.empty())
            continue;
        serviceProgress()->setProgress(static_cast<unsigned long>(j + 1), static_cast<unsigned long>(n),
                                       QString::fromLatin1(kColourText));
        const QString path = thumbnailImagePath(param, j);
        log_debug() << "Thumbnail : " << path;
        GDALStreamer raster;
        if (!openByteImage(raster, path))
            continue;
        if (raster.bands() != 3) {
            log_warning() << "Image '" << path << "' has " << static_cast<unsigned long long>(raster.bands())
                          << " bands instead of 3. Skipping.";
            continue;
        }
        RasterMatrix<std::uint32_t> thumb;
        if (!raster.readRGB(thumb, kWholeRaster, 1.0, true, 0u) || thumb.size() == 0) {
            log_warning() << "Cannot read the thumbnail '" << path << "'. Skipping.";
            continue;
        }
        const AbstractCamera* model = camera.calibCamera ? camera.calibCamera->model().get() : nullptr;
        if (!model || model->width() == 0 || model->height() == 0) {
            log_warning() << "Image '" << path << "' has no camera model size. Skipping.";
            continue;
        }
        const double sy = double(thumb.rows()) / double(model->height());
        const double sx = double(thumb.cols()) / double(model->width());
        const long entries = static_cast<long>(list.size());
        // A track has at most one observation per image: no two entries of
        // one list share a sum.
#pragma omp parallel for schedule(dynamic, 1024)
        for (long e = 0; e < entries; ++e) {
            const Entry& entry = list[static_cast<std::size_t>(e)];
            const PointTrack& t = all[static_cast<std::size_t>(entry.first)];
            sums[static_cast<std::size_t>(entry.first)].add(
                sampleAt(thumb, t.points[static_cast<std::size_t>(entry.second)].p2, sx, sy));
        }
    }
    const long nTracks = static_cast<long>(all.size());
#pragma omp parallel for schedule(dynamic, 1024)
    for (long t = 0; t < nTracks; ++t) {
        PointTrack& track = all[static_cast<std::size_t>(t)];
        if (!excluded(track))
            finalColour(track, sums[static_cast<std::size_t>(t)]);
    }
    serviceProgress()->setProgress(100, kColourText);
    return true;
}

} // namespace zomra
