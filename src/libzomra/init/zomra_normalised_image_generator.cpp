#include "libzomra/init/zomra_normalised_image_generator.h"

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
#include <zomra/text/Text.h>

#include <cerrno>
#include <cstring>

namespace zomra {

namespace {

const ibox_t kWhole(ipoint_t(0, 0), ipoint_t(0, 0));

QString systemError(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

bool fail(int code, const QString& text, const QString& arg)
{
    serviceApplicationState()->setProcFailure(code, text, arg);
    ZOMRA_LOG(log::error) << failure_message::message();
    return false;
}

QString rectText(int x0, int y0, int x1, int y1)
{
    return QStringLiteral("RECT{POINT(%1, %2), POINT(%3, %4)}").arg(x0).arg(y0).arg(x1).arg(y1);
}

void saveThumbnail(const QString& path, const ColourImage& thumb)
{
    if (thumbnail::write(path, thumb))
        log_info() << "Saving thumbnail " << path;
    else
        log_warning() << "Failed to save thumbnail: " << path;
}

unsigned long workerThreads()
{
    const int c = getProcessingResources()->maxCPUs();
    return c < 1 ? 1ul : static_cast<unsigned long>(std::min(c, 4));
}

} // namespace

bool thumbnail::write(const QString& path, const ColourImage& thumb)
{
    GDALStreamer out;
    if (!out.openWrite(path, 3, DRGB, static_cast<int>(thumb.cols()), static_cast<int>(thumb.rows())))
        return false;
    const bool written = out.writeRGB(thumb, kWhole);
    return out.close() && written;
}

NormalisedImageGenerator::NormalisedImageGenerator(const Param& param, const CameraImageVector& cameras,
                                                   const image_histograms_t& histograms, OutputType outputType)
    : Worker(workerThreads()), outputType(outputType), m_param(param), m_cameras(cameras), m_histograms(histograms)
{
    const int c = std::max(0, getProcessingResources()->maxCPUs());
    managedThreads = std::max(1ul, static_cast<unsigned long>(c) / m_threads);
    double unused = 0.0;
    FeatureProcessingBase::optimalTileSize(param.inputs().cameras, getProcessingResources()->maxRamMB(),
                                           param.initial().imageScale, tileWidth, tileHeight, unused);
}

NormalisedImageGenerator::~NormalisedImageGenerator() { stopAndWait(); }

bool NormalisedImageGenerator::do_init(unsigned long& steps)
{
    m_steps.clear();
    const Inputs& inputs = m_param.inputs();
    const bool thumbnails = m_param.initial().createThumbnails;
    for (std::uint64_t i = 0; i < inputs.images.size(); ++i) {
        const InputImage& image = inputs.image(i);
        if (m_histograms.count({image.cameraId, image.dType()})) {
            m_steps.push_back({HistogramStep, i});
            continue;
        }
        const bool standard = image.isStandard();
        switch (outputType) {
        case Automatic: {
            const bool extracted = i < m_cameras.size() && m_cameras[i].enabled == 2 && !m_cameras[i].isFeatureless;
            if (extracted)
                break;
            const bool missing =
                !file::exists(imageJPEGPath(m_param, i)) || !file::exists(thumbnailImagePath(m_param, i));
            if (!missing)
                break;
            if (!standard)
                m_steps.push_back({NormaliseStep, i});
            else if (thumbnails)
                m_steps.push_back({ThumbnailStep, i});
            break;
        }
        case NormalisedOnly:
            if (!standard && !file::exists(imageJPEGPath(m_param, i)))
                m_steps.push_back({NormaliseStep, i});
            break;
        case ThumbnailsOnly:
            if (!file::exists(thumbnailImagePath(m_param, i)))
                m_steps.push_back({ThumbnailStep, i});
            break;
        }
    }
    steps = m_steps.size();
    return true;
}

bool NormalisedImageGenerator::do_step(unsigned long i)
{
    const Step& s = m_steps.at(i);
    const std::uint64_t n = s.image;
    const Inputs& inputs = m_param.inputs();
    const InputImage& image = inputs.image(n);
    switch (s.kind) {
    case HistogramStep: {
        const image_histogram_t& h = m_histograms.at({image.cameraId, image.dType()});
        return doCreateNormalisedAndThumbnails<false>(n, PixelConverterHistogram(h.bestBand, h.bands));
    }
    case NormaliseStep: {
        const CameraData& camera = inputs.camera(n);
        const std::vector<double> weights = camera.bandWeights();
        double min = 0.0, max = 0.0;
        camera.params.pixelValue(image.dType(), min, max);
        const bool stretching = camera.params.usesDynamicHistogramStreching(image.dType());
        const bool rgb = weights.size() == 3;
        if (stretching) {
            log_debug() << "Using dynamic range histogram streching.";
            const PixelConverterDynamicRange<float> converter(PixelConverter<float>(weights, 0.0f, 1.0f));
            return rgb ? doCreateNormalisedAndThumbnails<true>(n, converter)
                       : doCreateNormalisedAndThumbnails<false>(n, converter);
        }
        const PixelConverter<float> converter(weights, static_cast<float>(min), static_cast<float>(max));
        return rgb ? doCreateNormalisedAndThumbnails<true>(n, converter)
                   : doCreateNormalisedAndThumbnails<false>(n, converter);
    }
    case ThumbnailStep: {
        const std::vector<double> weights = inputs.camera(n).bandWeights();
        if (weights.size() == 3)
            return doCreateThumbnailOnlyRGB(n);
        return doCreateThumbnailOnly(n, PixelConverter<unsigned char>(weights, 0, 255));
    }
    default: return false;
    }
}

template <bool RGB, class Converter>
bool NormalisedImageGenerator::doCreateNormalisedAndThumbnails(std::uint64_t n, Converter converter)
{
    const QString path = imagePath(m_param, n);
    GDALStreamer input;
    errno = 0;
    if (!input.openRead(path))
        return fail(8, path, systemError(errno));
    const int W = input.workspace().width(), H = input.workspace().height();
    log_info() << "Create normalized/thumbnails for <" << path << "> " << text::toString(input.dataType()) << " "
               << W << "x" << H << "x" << static_cast<unsigned long>(input.bands()) << " " << converter;

    const bool thumbnails = outputType == Automatic ? m_param.initial().createThumbnails : outputType == ThumbnailsOnly;
    const bool normalised = outputType == Automatic || outputType == NormalisedOnly;

    const QString normalisedPath = normalisedImagePath(m_param, n);
    GDALStreamer output;
    if (normalised) {
        errno = 0;
        if (!output.openWrite(normalisedPath, RGB ? 3 : 1, RGB ? DRGB : DByte, W, H))
            return fail(9, normalisedPath, systemError(errno));
    }

    const double f = thumbnail::factor(W, H, static_cast<double>(InitialParams::THUMBNAIL_SIZE));
    ColourImage thumb = thumbnails ? thumbnail::blank(W, H, f) : ColourImage();

    const int tileW = std::max(1, tileWidth), tileH = std::max(1, tileHeight);
    for (int y0 = 0; y0 < H; y0 += tileH)
        for (int x0 = 0; x0 < W; x0 += tileW) {
            const int th = std::min(tileH, H - y0), tw = std::min(tileW, W - x0);
            const ibox_t box(ipoint_t(x0, y0), ipoint_t(x0 + tw, y0 + th));
            if (!converter.load(input, 1.0, box)) {
                input.close();
                output.close();
                return fail(10, path, rectText(x0, y0, x0 + tw, y0 + th));
            }
            if (normalised) {
                bool written = false;
                if constexpr (RGB) {
                    ColourImage tile(th, tw);
#pragma omp parallel for schedule(static)
                    for (int r = 0; r < th; ++r)
                        for (int c = 0; c < tw; ++c)
                            tile(r, c) = converter.rgb(static_cast<unsigned long>(c), static_cast<unsigned long>(r));
                    written = !output.files().empty() && output.writeRGB(tile, box);
                } else {
                    ByteImage tile(th, tw);
#pragma omp parallel for schedule(static)
                    for (int r = 0; r < th; ++r)
                        for (int c = 0; c < tw; ++c)
                            tile(r, c) = converter.gray8(static_cast<unsigned long>(c), static_cast<unsigned long>(r));
                    written = output.write(tile, 1, box);
                }
                if (!written) {
                    input.close();
                    output.close();
                    return fail(11, normalisedPath, QString());
                }
            }
            if (thumbnails)
                thumbnail::sampleTile(thumb, f, x0, y0, tw, th, [&converter](unsigned long c, unsigned long r) {
                    return converter.rgb(c, r);
                });
            converter.release();
        }

    input.close();
    // The picture is produced when it is closed: a failure there leaves no
    // normalised image and must not pass as success.
    if (normalised && !output.close())
        return fail(11, normalisedPath, QString());

    if (thumbnails)
        saveThumbnail(thumbnailImagePath(m_param, n), thumb);
    return true;
}

template <class Converter>
bool NormalisedImageGenerator::doCreateThumbnailOnly(std::uint64_t n, Converter converter)
{
    const QString path = imagePath(m_param, n);
    GDALStreamer input;
    errno = 0;
    if (!input.openRead(path))
        return fail(7, path, systemError(errno));
    const int W = input.workspace().width(), H = input.workspace().height();
    const double f = thumbnail::factor(W, H, static_cast<double>(InitialParams::THUMBNAIL_SIZE));
    ColourImage thumb = thumbnail::blank(W, H, f);
    const bool loaded = converter.load(input, f, kWhole);
    input.close();
    if (!loaded)
        return fail(12, path, QString());
    const long rows = std::min<long>(thumb.rows(), converter.rows());
    const long cols = std::min<long>(thumb.cols(), converter.cols());
#pragma omp parallel for schedule(static)
    for (long r = 0; r < rows; ++r)
        for (long c = 0; c < cols; ++c)
            thumb(r, c) = converter.rgb(static_cast<unsigned long>(c), static_cast<unsigned long>(r));
    saveThumbnail(thumbnailImagePath(m_param, n), thumb);
    return true;
}

bool NormalisedImageGenerator::doCreateThumbnailOnlyRGB(std::uint64_t n)
{
    const QString path = imagePath(m_param, n);
    GDALStreamer input;
    errno = 0;
    if (!input.openRead(path))
        return fail(7, path, systemError(errno));
    const int W = input.workspace().width(), H = input.workspace().height();
    const double f = thumbnail::factor(W, H, static_cast<double>(InitialParams::THUMBNAIL_SIZE));
    ColourImage thumb;
    const bool read = input.readRGB(thumb, kWhole, f, true, 0u);
    input.close();
    if (!read)
        return fail(12, path, QString());

    const QString thumbPath = thumbnailImagePath(m_param, n);
    GDALStreamer out;
    if (!out.openWrite(thumbPath, 3, DByte, static_cast<int>(thumb.cols()), static_cast<int>(thumb.rows()))) {
        log_warning() << "Unable to open thumbnail file <" << thumbPath << ">";
        return true;
    }
    if (!out.writeRGB(thumb, kWhole)) {
        log_warning() << "Unable to write to <" << thumbPath << ">";
        return true;
    }
    if (out.close())
        log_info() << "Saving thumbnail " << thumbPath;
    else
        log_warning() << "Unable to write to <" << thumbPath << ">";
    return true;
}

} // namespace zomra
