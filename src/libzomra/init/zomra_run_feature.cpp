#include "libzomra/init/zomra_run_feature.h"

#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/feature/zomra_pixel_converter.h"
#include "libzomra/init/zomra_normalised_image_generator.h"
#include "libzomra/io/zomra_gdal_streamer.h"

#include <zomra/file/File.h>
#include <zomra/framework/Time.h>
#include <zomra/log/Log.h>
#include <zomra/text/Text.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <type_traits>

namespace zomra {

namespace {

// Tiles below this many pixels (at the keypoint scale) in either direction
// are not searched for keypoints.
constexpr int kMinDetectionTile = 100;

const ibox_t kWhole(ipoint_t(0, 0), ipoint_t(0, 0));

// x * scale in double precision, rounded to single precision and truncated.
int scaledSide(int x, double scale)
{
    const float v = static_cast<float>(static_cast<double>(x) * scale);
    return std::isfinite(v) && v > 0.0f ? static_cast<int>(v) : 0;
}

// Full-resolution position of a position at the keypoint scale.
int fullSide(int x, double scale)
{
    const double v = static_cast<double>(x) / scale;
    return std::isfinite(v) && v > 0.0 ? static_cast<int>(v) : 0;
}

// Removes a normalised image that was begun but not finished, so that a
// later run does not take a partial picture for a finished one.
struct UnfinishedOutput {
    GDALStreamer& stream;
    QString path;
    bool finished = false;

    ~UnfinishedOutput()
    {
        if (finished || path.isEmpty())
            return;
        stream.close();
        file::remove(path);
    }
};

void saveThumbnail(const QString& path, const ColourImage& thumb)
{
    if (thumbnail::write(path, thumb))
        log_info() << "Saved thumbnail <" << path << ">.";
    else
        log_warning() << "Failed to save thumbnail <" << path << ">!";
}

} // namespace

namespace impl {

void resampleBilinear(const GreyTile& src, GreyTile& out, double scale)
{
    const long srows = src.rows(), scols = src.cols();
    const long rows = out.rows(), cols = out.cols();
    if (srows < 1 || scols < 1) {
        out.setZero();
        return;
    }
    const long lastRow = std::max(0L, srows - 2), lastCol = std::max(0L, scols - 2);
#pragma omp parallel for schedule(static)
    for (long i = 0; i < rows; ++i) {
        const double y = static_cast<double>(i) / scale;
        const long ry = std::min(static_cast<long>(std::floor(y)), lastRow);
        const long ry1 = std::min(ry + 1, srows - 1);
        const double fy = y - static_cast<double>(ry);
        for (long j = 0; j < cols; ++j) {
            const double x = static_cast<double>(j) / scale;
            const long rx = std::min(static_cast<long>(std::floor(x)), lastCol);
            const long rx1 = std::min(rx + 1, scols - 1);
            const double fx = x - static_cast<double>(rx);
            const double v = (1.0 - fx) * (1.0 - fy) * src(ry, rx) + fx * (1.0 - fy) * src(ry, rx1) +
                             (1.0 - fx) * fy * src(ry1, rx) + fx * fy * src(ry1, rx1);
            out(i, j) = static_cast<float>(v);
        }
    }
}

template <bool RGB, class Converter>
bool extract_features(Converter converter, FeatureSet& set, unsigned long image, const QString& path, double scale,
                      int tileWidth, int tileHeight, QString normalisedPath, QString thumbnailPath,
                      unsigned long thumbnailSize)
{
    const time::Debugger timer(QStringLiteral("Extract features"));

    GDALStreamer input;
    if (!input.openRead(path)) {
        ZOMRA_LOG(log::error) << "Unable to open image <" << path << ">";
        return false;
    }
    const int W = input.workspace().width(), H = input.workspace().height();
    const int Ws = scaledSide(W, scale), Hs = scaledSide(H, scale);

    GDALStreamer normalised;
    if (!normalisedPath.isEmpty() && file::exists(normalisedPath))
        normalisedPath.clear();
    if (!normalisedPath.isEmpty() && !normalised.openWrite(normalisedPath, RGB ? 3 : 1, RGB ? DRGB : DByte, W, H)) {
        ZOMRA_LOG(log::error) << "Unable to open normalised image <" << normalisedPath << ">";
        return false;
    }
    const bool writeNormalised = !normalisedPath.isEmpty();
    UnfinishedOutput unfinished{normalised, normalisedPath};

    double s = 0.0;
    if (!thumbnailPath.isEmpty() && file::exists(thumbnailPath))
        thumbnailPath.clear();
    if (!thumbnailPath.isEmpty())
        s = thumbnail::factor(W, H, static_cast<double>(thumbnailSize));
    if (!std::isfinite(s) || s < 0.0)
        s = 0.0;
    // Starts opaque black: pixels that no tile reaches stay black.
    ColourImage thumb = thumbnail::blank(W, H, s);
    const bool sampleThumbnail = thumb.cols() > 0 && thumb.rows() > 0;

    set.clear(image);

    const int tileW = std::max(1, tileWidth), tileH = std::max(1, tileHeight);
    for (int r0 = 0; r0 < Hs; r0 += tileH) {
        const int r1 = std::min(r0 + tileH, Hs);
        for (int c0 = 0; c0 < Ws; c0 += tileW) {
            const int c1 = std::min(c0 + tileW, Ws);
            const int cols = c1 - c0, rows = r1 - r0;
            const bool detect = cols >= kMinDetectionTile && rows >= kMinDetectionTile;
            if (!detect && !writeNormalised && !sampleThumbnail)
                continue;

            // The tile at full resolution: keypoints are taken from
            // ocols x orows pixels at (oc0, or0); the pixels read reach on
            // to the next tile (the image border for the last one), so
            // that rounding leaves no unwritten seam in the outputs.
            const int oc0 = fullSide(c0, scale), or0 = fullSide(r0, scale);
            const int ocols = fullSide(cols, scale), orows = fullSide(rows, scale);
            const int oc1 = std::min(W, c1 >= Ws ? W : fullSide(c1, scale));
            const int or1 = std::min(H, r1 >= Hs ? H : fullSide(r1, scale));
            const int lcols = std::max(ocols, oc1 - oc0), lrows = std::max(orows, or1 - or0);
            if (lcols < 1 || lrows < 1)
                continue; // an empty box would stand for the whole raster
            const ibox_t box(ipoint_t(oc0, or0), ipoint_t(oc0 + lcols, or0 + lrows));

            if (!converter.load(input, 1.0, box)) {
                ZOMRA_LOG(log::error) << "Unable to read image <" << path << "> x " << oc0 << " " << oc0 + lcols
                                      << " y " << or0 << " " << or0 + lrows;
                return false;
            }

            log_debug() << "process " << path << " original: x " << oc0 << " " << oc0 + ocols << " y " << or0 << " "
                        << or0 + orows << " size " << ocols << "x" << orows << " scaled: x " << c0 << " " << c1
                        << " y " << r0 << " " << r1 << " size " << cols << "x" << rows << " tot original size "
                        << W << "x" << H;

            GreyTile grey;
            if (detect && ocols > 0 && orows > 0) {
                grey.resize(rows, cols);
                if (scale == 1.0) {
#pragma omp parallel for schedule(static)
                    for (long r = 0; r < rows; ++r)
                        for (long c = 0; c < cols; ++c)
                            grey(r, c) = converter.gray(static_cast<unsigned long>(c), static_cast<unsigned long>(r));
                } else {
                    GreyTile full(orows, ocols);
#pragma omp parallel for schedule(static)
                    for (long r = 0; r < orows; ++r)
                        for (long c = 0; c < ocols; ++c)
                            full(r, c) = converter.gray(static_cast<unsigned long>(c), static_cast<unsigned long>(r));
                    resampleBilinear(full, grey, scale);
                }
            }

            // The part of the box inside the image.
            const int wcols = std::min(lcols, W - oc0), wrows = std::min(lrows, H - or0);
            if (writeNormalised && wcols > 0 && wrows > 0) {
                const ibox_t wbox(ipoint_t(oc0, or0), ipoint_t(oc0 + wcols, or0 + wrows));
                if constexpr (RGB) {
                    if constexpr (std::is_same_v<Converter, PixelConverterRGB>) {
                        if (wcols == lcols && wrows == lrows) {
                            normalised.writeRGB(converter.colours, wbox);
                        } else {
                            const ColourImage part = converter.colours.topLeftCorner(wrows, wcols);
                            normalised.writeRGB(part, wbox);
                        }
                    } else {
                        ColourImage tile(wrows, wcols);
#pragma omp parallel for schedule(static)
                        for (long r = 0; r < wrows; ++r)
                            for (long c = 0; c < wcols; ++c)
                                tile(r, c) = converter.rgb(static_cast<unsigned long>(c), static_cast<unsigned long>(r));
                        normalised.writeRGB(tile, wbox);
                    }
                } else {
                    ByteImage tile(wrows, wcols);
#pragma omp parallel for schedule(static)
                    for (long r = 0; r < wrows; ++r)
                        for (long c = 0; c < wcols; ++c)
                            tile(r, c) = converter.gray8(static_cast<unsigned long>(c), static_cast<unsigned long>(r));
                    if (!normalised.files().empty())
                        normalised.write(tile, 1, wbox);
                }
            }

            if (sampleThumbnail)
                thumbnail::sampleTile(thumb, s, oc0, or0, lcols, lrows, [&converter](unsigned long c, unsigned long r) {
                    return converter.rgb(c, r);
                });

            converter.release();

            if (grey.size() > 0)
                set.push(image, grey, scale, oc0, or0, H, W);
        }
    }

    input.close();
    if (writeNormalised) {
        log_info() << "Saving " << normalisedPath;
        // The picture is produced here: without it the image has no
        // display file, which must not pass unnoticed.
        if (!normalised.close()) {
            ZOMRA_LOG(log::error) << "Unable to write normalised image <" << normalisedPath << ">";
            return false;
        }
        unfinished.finished = true;
    }

    log_info() << path << " " << Ws << "x" << Hs << "x" << static_cast<unsigned long>(input.bands()) << " "
               << text::toString(input.dataType()) << " " << converter << " fscale " << scale << " no. keypoints "
               << static_cast<unsigned long>(set.size(image));

    if (!thumbnailPath.isEmpty() && s != 0.0)
        saveThumbnail(thumbnailPath, thumb);

    set.done(image);
    return true;
}

} // namespace impl

bool extract_features(FeatureSet& set, unsigned long image, const QString& path, double scale, int tileWidth,
                      int tileHeight, const std::vector<double>& weights, DataType type, double min, double max,
                      const QString& normalisedPath, const QString& thumbnailPath, unsigned long thumbnailSize,
                      bool dynamicStretch)
{
    if (!(scale > 0.0) || !std::isfinite(scale)) {
        // No tile could be cut: the outputs would be written black.
        ZOMRA_LOG(log::error) << "feature detection invalid keypoint image scale " << scale;
        return false;
    }
    try {
        const std::size_t n = weights.size();
        if (type == DByte && n == 3)
            return impl::extract_features<true>(PixelConverterRGB(weights), set, image, path, scale, tileWidth,
                                                tileHeight, normalisedPath, thumbnailPath, thumbnailSize);
        if (type == DByte && n == 1)
            return impl::extract_features<false>(PixelConverter<unsigned char>(weights, 0, 255), set, image, path,
                                                 scale, tileWidth, tileHeight, normalisedPath, thumbnailPath,
                                                 thumbnailSize);
        const bool colour = type != DByte && n == 3;
        if (dynamicStretch) {
            log_debug() << "Using dynamic downscaling.";
            PixelConverterDynamicRange<float> converter(PixelConverter<float>(weights, 0.0f, 1.0f));
            if (colour)
                return impl::extract_features<true>(std::move(converter), set, image, path, scale, tileWidth,
                                                    tileHeight, normalisedPath, thumbnailPath, thumbnailSize);
            return impl::extract_features<false>(std::move(converter), set, image, path, scale, tileWidth, tileHeight,
                                                 normalisedPath, thumbnailPath, thumbnailSize);
        }
        PixelConverter<float> converter(weights, static_cast<float>(min), static_cast<float>(max));
        if (colour)
            return impl::extract_features<true>(std::move(converter), set, image, path, scale, tileWidth, tileHeight,
                                                normalisedPath, thumbnailPath, thumbnailSize);
        return impl::extract_features<false>(std::move(converter), set, image, path, scale, tileWidth, tileHeight,
                                             normalisedPath, thumbnailPath, thumbnailSize);
    } catch (const std::exception& e) {
        ZOMRA_LOG(log::error) << "feature detection " << e.what();
        return false;
    }
}

} // namespace zomra
