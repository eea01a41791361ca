#pragma once
// The project's keypoint file ("feat_<scale>.zrb"): the settings, the image
// paths with their keypoint counts, then per image its descriptor histogram,
// keypoints (x, y, scale as floats) and descriptors, little-endian and
// without gaps.
//
//   version 5 header (40 bytes): i32 5, i32 descriptor type, i32 5,
//     u64 images, i32 descriptor type, i32 descriptor size, i32 selector,
//     u64 targeted keypoints
//   version 4 header (12 bytes): i32 4, u64 images (descriptor type 0,
//     16 bytes per descriptor, automatic selection)
//   table: per image its path (BinWriter::writeString) and u64 count K
//   blocks: per image FeatureHistogram::writeBin, then, when K > 0, K x 12
//     bytes of keypoints and K descriptor rows (bytes for type 0, floats
//     for type 1)
//
// The functions work on an open writer or reader and report through the log
// and the progress service; the caller opens and closes the stream. Reading
// checks every count against the bytes left before sizing anything, refuses
// a file whose image count is not the set's, and changes the set only when
// the whole read succeeded.

#include <cstdint>
#include <vector>

namespace zomra {

class BinReader;
class BinWriter;
class FeatureSet;
struct FeatureSetSettings;

namespace io {

struct ZrbFeatureSet
{
    // Writes the set as version 5. False, with "Unable to write keypoints: "
    // logged, when the set is inconsistent (arrays that do not match its
    // paths or descriptors that do not match their keypoints or settings)
    // or a write fails; the writer is then abandoned, so the file that was
    // there stays.
    static bool write(BinWriter& writer, const FeatureSet& set);

    // Reads the header into `settings` (fields the version lacks keep their
    // values) and stores the version in the reader. False, with "Unable to
    // read keypoints header: " logged, for a header that ends early.
    static bool readHeader(BinReader& reader, FeatureSetSettings& settings);

    // Reads what follows the header by the stored version: with `counts`,
    // only the paths and keypoint counts; without, the whole set.
    static bool readBody(BinReader& reader, FeatureSet& set, std::vector<std::uint64_t>* counts);

    // Header, then the whole set when the file's settings equal the set's;
    // otherwise "Due to changes in the settings keypoints need to be
    // recomputed." and false with the set untouched.
    static bool read(BinReader& reader, FeatureSet& set);

    // Header, then the paths and the keypoint count of every image, whatever
    // the descriptor and selection settings of the file.
    static bool readNumberOfFeatures(BinReader& reader, FeatureSet& set, std::vector<std::uint64_t>& counts);
};

} // namespace io
} // namespace zomra
