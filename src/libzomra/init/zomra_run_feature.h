#pragma once
// Keypoint extraction of one image, tile by tile. The image is read at full
// resolution in tiles that are cut on the image resampled to the keypoint
// image scale; every tile becomes a grey single-precision image at that scale
// which the keypoint set turns into keypoints and descriptors. On the same
// pass the normalised image (an 8-bit copy of the image at full resolution,
// colour or grey) and the thumbnail are written when asked for.
//
// Tiles narrower or lower than 100 pixels at the keypoint scale hold too
// little for the detector: they are not searched for keypoints, but their
// pixels still go into the normalised image and the thumbnail.
//
// Each call touches only its own image's entries of the keypoint set, its
// own streams and buffers, so calls for different images may run at once.
// The pixel loops inside a call are OpenMP loops over rows.

#include <zomra/model/Enums.h>

#include <Eigen/Core>

#include <QString>

#include <vector>

namespace zomra {

class FeatureSet;

// The keypoints of image `image` of `set`, read from the raster at `path`.
//  - scale: the keypoint image scale (1 full resolution, 0.5 half size);
//  - tileWidth, tileHeight: the tile size in pixels at that scale (> 0);
//  - weights: one per band; with an 8-bit image, three weights read the
//    image as colour and one as grey; other types combine the weighted bands
//    mapped from min..max (or, with dynamicStretch, stretched per tile);
//  - normalisedPath, thumbnailPath: the files to write, empty for none; a
//    file that exists already is left as it is;
//  - thumbnailSize: the thumbnail's longer side in pixels, 0 for none.
// True when the image was processed. False, with an error line, when the
// scale is not a positive number, the image cannot be opened or read, the normalised image cannot be created or
// finished, or anything throws (an allocation failure, weights that are all
// zero): the set then holds what had been pushed so far for the image, and
// its histogram is not refreshed. A thumbnail that cannot be written is only
// a warning.
bool extract_features(FeatureSet& set, unsigned long image, const QString& path, double scale, int tileWidth,
                      int tileHeight, const std::vector<double>& weights, DataType type, double min, double max,
                      const QString& normalisedPath, const QString& thumbnailPath, unsigned long thumbnailSize,
                      bool dynamicStretch);

namespace impl {

// The procedure of extract_features over one pixel converter; RGB selects a
// three-band colour normalised image instead of a grey one. Instantiated
// for the converters that extract_features chooses from.
template <bool RGB, class Converter>
bool extract_features(Converter converter, FeatureSet& set, unsigned long image, const QString& path, double scale,
                      int tileWidth, int tileHeight, QString normalisedPath, QString thumbnailPath,
                      unsigned long thumbnailSize);

using GreyTile = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Bilinear resampling of a full-resolution grey tile into out, whose size is
// kept: out(i, j) samples src at column j / scale, row i / scale; positions
// beyond the last but one row or column are extrapolated from the last two
// (a source of one row or column is repeated). No low-pass filter.
void resampleBilinear(const GreyTile& src, GreyTile& out, double scale);

} // namespace impl

} // namespace zomra
