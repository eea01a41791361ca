#include "libzomra/io/zomra_gdal_image_loader.h"

#include "libzomra/io/zomra_gdal_streamer.h"

#include <zomra/log/Log.h>

#include <QFileInfo>

#include <numeric>

namespace zomra {

namespace {

const ibox_t kWhole(ipoint_t(0, 0), ipoint_t(0, 0));

double scaleOf(int factor)
{
    return 1.0 / static_cast<double>(factor);
}

inline uint32_t red(uint32_t p) { return (p >> 16) & 0xFF; }
inline uint32_t green(uint32_t p) { return (p >> 8) & 0xFF; }
inline uint32_t blue(uint32_t p) { return p & 0xFF; }
inline uint32_t alpha(uint32_t p) { return (p >> 24) & 0xFF; }

} // namespace

GDALImageLoader::GDALImageLoader(const QString& path, const std::vector<double>& weights)
    : m_path(path), m_weights(weights)
{
    if (m_weights.empty())
        return;
    const double sum = std::accumulate(m_weights.begin(), m_weights.end(), 0.0);
    if (sum == 0.0) {
        m_weights.clear();
        return;
    }
    for (double& w : m_weights)
        w /= sum;
}

GDALImageLoader::~GDALImageLoader() = default;

bool GDALImageLoader::read(PackedImage& image, int factor) const
{
    if (factor < 1 || !QFileInfo(m_path).isFile())
        return false;
    GDALStreamer s;
    if (!s.openRead(m_path, SingleFile)) {
        log_debug() << "GDALImageLoader::read cannot open " << m_path;
        return false;
    }
    if (s.dataType() != DByte)
        return false;
    const double scale = scaleOf(factor);
    switch (s.bands()) {
    case 1: {
        RasterMatrix<uint8_t> grey;
        if (!s.read(grey, 1, kWhole, scale, true, uint8_t(0)))
            return false;
        image.resize(grey.rows(), grey.cols());
#pragma omp parallel for schedule(static)
        for (Eigen::Index r = 0; r < grey.rows(); ++r)
            for (Eigen::Index c = 0; c < grey.cols(); ++c) {
                const uint32_t g = grey(r, c);
                image(r, c) = 0xFF000000u | (g << 16) | (g << 8) | g;
            }
        return true;
    }
    case 3:
        return s.readRGB(image, kWhole, scale, true, 0);
    case 4:
        return s.readRGBA(image, kWhole, scale, true, 0);
    default:
        return false;
    }
}

bool GDALImageLoader::readGray(GrayImage& image, int factor) const
{
    if (factor < 1 || !QFileInfo(m_path).isFile())
        return false;
    GDALStreamer s;
    if (!s.openRead(m_path, SingleFile)) {
        log_debug() << "GDALImageLoader::readGray cannot open " << m_path;
        return false;
    }
    if (s.dataType() != DByte || s.bands() > 4) {
        log_debug() << "GDALImageLoader::readGray cannot open file with " << static_cast<qulonglong>(s.bands())
                    << " bands or data type that is not DByte";
        return false;
    }
    const double scale = scaleOf(factor);
    const std::vector<double>& w = m_weights;
    if (s.bands() == 1) {
        if (!s.read(image, 1, kWhole, scale, true, uint8_t(0))) {
            log_debug() << "GDALImageLoader::readGray reading 1-channel image failed";
            return false;
        }
        return true;
    }
    PackedImage packed;
    if (s.bands() == 3) {
        if (w.size() != 3) {
            log_debug() << "GDALImageLoader::readGray channel weights count is not 3 but "
                        << static_cast<qulonglong>(w.size());
            return false;
        }
        if (!s.readRGB(packed, kWhole, scale, true, 0))
            return false;
    } else if (s.bands() == 4) {
        if (w.size() != 4 || !s.readRGBA(packed, kWhole, scale, true, 0))
            return false;
    } else {
        return false;
    }
    image.resize(packed.rows(), packed.cols());
    const double wa = w.size() == 4 ? w[3] : 0.0;
#pragma omp parallel for schedule(static)
    for (Eigen::Index r = 0; r < packed.rows(); ++r)
        for (Eigen::Index c = 0; c < packed.cols(); ++c) {
            const uint32_t p = packed(r, c);
            const double g = w[0] * red(p) + w[1] * green(p) + w[2] * blue(p) + wa * alpha(p) + 0.5;
            image(r, c) = static_cast<uint8_t>(g);
        }
    return true;
}

bool GDALImageLoader::write(const PackedImage& image)
{
    if (image.rows() == 0 || image.cols() == 0)
        return false;
    GDALStreamer s;
    if (!s.openWrite(m_path, 3, DByte, static_cast<int>(image.cols()), static_cast<int>(image.rows())))
        return false;
    const bool written = s.writeRGB(image, kWhole);
    // The file takes its final form at the close: a failure there is a failed write.
    const bool closed = s.close();
    return written && closed;
}

bool GDALImageLoader::writeGray(const GrayImage& image)
{
    if (image.rows() == 0 || image.cols() == 0)
        return false;
    GDALStreamer s;
    if (!s.openWrite(m_path, 1, DByte, static_cast<int>(image.cols()), static_cast<int>(image.rows())))
        return false;
    const bool written = s.write(image, 1, kWhole);
    const bool closed = s.close();
    return written && closed;
}

} // namespace zomra
