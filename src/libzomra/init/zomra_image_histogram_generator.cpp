#include "libzomra/init/zomra_image_histogram_generator.h"

#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_feature_processing_base.h"
#include "libzomra/io/zomra_gdal_streamer.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/report/zomra_failure_message.h"

#include <zomra/file/File.h>
#include <zomra/framework/ApplicationStateService.h>
#include <zomra/framework/ProcessingResources.h>
#include <zomra/log/Log.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>

namespace zomra {

namespace {

bool isEnabled(const CameraImageVector& cameras, std::uint64_t i)
{
    return i < cameras.size() && cameras[i].enabled == 2;
}

} // namespace

ImageHistogramGenerator::ImageHistogramGenerator(const Param& param, const CameraImageVector& cameras)
    : Worker(static_cast<unsigned long>(getProcessingResources()->maxCPUs())), m_param(param), m_cameras(cameras)
{
    double unused = 0.0;
    FeatureProcessingBase::optimalTileSize(param.inputs().cameras, getProcessingResources()->maxRamMB(),
                                           param.initial().imageScale, tileWidth, tileHeight, unused);
}

ImageHistogramGenerator::~ImageHistogramGenerator() { stopAndWait(); }

bool ImageHistogramGenerator::shouldDoHistogram(const CameraData& camera, DataType type, double* min, double* max)
{
    double lo = 0.0, hi = 0.0;
    const bool known = camera.params.pixelValue(type, lo, hi);
    const bool stretching = camera.params.usesDynamicHistogramStreching(type);
    if (!known && (type == DByte || type == DUInt16 || type == DUInt12)) {
        const auto range = minMaxForPixelType(type);
        lo = range.first;
        hi = range.second;
    }
    if (min)
        *min = lo;
    if (max)
        *max = hi;
    return !stretching && lo == hi;
}

bool ImageHistogramGenerator::do_init(unsigned long& steps)
{
    histograms.clear();
    m_steps.clear();
    const Inputs& inputs = m_param.inputs();
    const std::uint64_t n = inputs.images.size();

    std::map<std::uint64_t, std::set<DataType>> needed;
    for (std::uint64_t i = 0; i < n; ++i) {
        if (!isEnabled(m_cameras, i))
            continue;
        const InputImage& image = inputs.image(i);
        if (shouldDoHistogram(inputs.camera(i), image.dType()) && !file::exists(imageJPEGPath(m_param, i)))
            needed[image.cameraId].insert(image.dType());
    }
    for (std::uint64_t j = 0; j < n; ++j) {
        if (!isEnabled(m_cameras, j))
            continue;
        const InputImage& image = inputs.image(j);
        const auto it = needed.find(image.cameraId);
        if (it != needed.end() && it->second.count(image.dType()))
            m_steps.push_back({ExtractColorHisto, j, image.dType()});
    }
    for (const auto& [cameraId, types] : needed)
        for (DataType type : types)
            m_steps.push_back({FindBestBand, cameraId, type});

    for (const auto& [id, camera] : inputs.cameras) {
        auto line = log_info();
        line << "Camera '" << camera.uniqueName() << "' has " << static_cast<unsigned long>(camera.bands.size())
             << " bands: " << camera.bands.name << ", weights: " << "[";
        for (double w : camera.bandWeights())
            line << " " << w;
        line << " ]";
    }

    steps = m_steps.size();
    return true;
}

bool ImageHistogramGenerator::do_step(unsigned long step)
{
    const Step& s = m_steps.at(step);
    switch (s.type) {
    case ExtractColorHisto: return doExtractColorHisto(s.index);
    case FindBestBand: return doFindBestBand(s.index, s.dataType);
    }
    serviceApplicationState()->setProcFailure(1, QStringLiteral("Internal error: Unrecognized step type"), QString());
    ZOMRA_LOG(log::error) << failure_message::message();
    return false;
}

bool ImageHistogramGenerator::doExtractColorHisto(std::uint64_t i)
{
    log_info() << "Examining " << imageFilename(m_param, i);
    const InputImage& image = m_param.inputs().image(i);
    image_histogram_t& histogram = histograms[{image.cameraId, image.dType()}];
    // An image that cannot be read ends the worker: its failure is recorded
    // and the normalised images are not made from an incomplete histogram.
    return extractColorhist(image.path, histogram);
}

bool ImageHistogramGenerator::extractColorhist(const QString& path, image_histogram_t& histogram)
{
    GDALStreamer raster;
    errno = 0;
    if (!raster.openRead(path, SingleFile)) {
        const int err = errno;
        serviceApplicationState()->setProcFailure(7, path, QString::fromLocal8Bit(std::strerror(err)));
        ZOMRA_LOG(log::error) << failure_message::message();
        return false;
    }
    histogram.bands.resize(raster.bands());
    const int W = raster.workspace().width(), H = raster.workspace().height();
    const int tw = std::max(1, tileWidth), th = std::max(1, tileHeight);
    QString sizes;
    for (std::size_t b = 0; b < raster.bands(); ++b) {
        auto& counts = histogram.bands[b];
        for (int y = 0; y < H; y += th)
            for (int x = 0; x < W; x += tw) {
                const int h = std::min(th, H - y), w = std::min(tw, W - x);
                FloatImage block;
                if (!raster.read(block, b + 1, ibox_t(ipoint_t(x, y), ipoint_t(x + w, y + h)), 1.0, true, 0.0f)) {
                    ZOMRA_LOG(log::error) << "Unable to read band " << static_cast<unsigned long>(b)
                                          << " from image " << path;
                    continue;
                }
                const float* v = block.data();
                for (long k = 0; k < block.size(); ++k)
                    if (!std::isnan(v[k])) // no-data samples have no place in an ordered histogram
                        counts[v[k]] += 1.0;
            }
        sizes += QString::number(counts.size()) + QLatin1Char(' ');
    }
    log_info() << path << " hist size " << sizes;
    raster.close();
    return true;
}

bool ImageHistogramGenerator::doFindBestBand(std::uint64_t cameraId, DataType type)
{
    log_info() << "Extracting band information";
    image_histogram_t& histogram = histograms[{cameraId, type}];
    if (histogram.bands.empty())
        return true;
    double best = 0.0;
    for (std::size_t b = 0; b < histogram.bands.size(); ++b) {
        auto& band = histogram.bands[b];
        double N = 0.0, sum = 0.0;
        for (const auto& [v, c] : band) {
            N += c;
            sum += static_cast<double>(v) * c;
        }
        const double mean = sum / N;
        double S = 0.0, variance = 0.0;
        for (auto& [v, c] : band) {
            const double count = c;
            S += count;
            c = S / N;
            variance += count * (static_cast<double>(v) - mean) * (static_cast<double>(v) - mean);
        }
        variance /= N;
        const double score = static_cast<double>(band.size()) * variance;
        if (score >= best) {
            histogram.bestBand = b;
            best = score;
        }
        log_debug() << "i " << static_cast<unsigned long>(b) << " mean " << mean << " std " << variance
                    << " histsize " << static_cast<unsigned long>(band.size()) << " best "
                    << static_cast<unsigned long>(histogram.bestBand);
    }
    return true;
}

} // namespace zomra
