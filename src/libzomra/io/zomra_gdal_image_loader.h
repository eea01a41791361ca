#pragma once
// One image file loaded through the raster library as packed colour or as
// weighted grey, optionally downsampled, and written back. The loader holds
// only the path and the band weights: every call opens its own stream and
// closes it before returning, so one loader may serve several threads.

#include <zomra/io/SimpleImageLoader.h>

#include <QString>

#include <vector>

namespace zomra {

class GDALImageLoader : public SimpleImageLoader {
public:
    // The weights are normalised to sum 1; weights summing to exactly 0
    // become empty.
    GDALImageLoader(const QString& path, const std::vector<double>& weights);
    ~GDALImageLoader() override;

    const QString& getPath() const { return m_path; }
    void setPath(const QString& path) { m_path = path; }
    const std::vector<double>& weights() const { return m_weights; }

    using SimpleImageLoader::write;
    // A 3-band 8-bit image of the matrix (alpha is not written); the format
    // follows the extension. False when the file could not be produced.
    bool write(const PackedImage& image) override;
    // 1 band: grey as red = green = blue; 3 bands: alpha 255; 4 bands: RGBA.
    // Only 8-bit images.
    bool read(PackedImage& image, int factor) const override;
    // 1 band as stored; 3 or 4 bands as the weighted sum of the bands (3 or 4
    // weights needed). Only 8-bit images.
    bool readGray(GrayImage& image, int factor) const override;
    bool writeGray(const GrayImage& image) override;

private:
    QString m_path;
    std::vector<double> m_weights;
};

} // namespace zomra
