#include "libzomra/io/zomra_feature_set_io.h"

#include "libzomra/feature/zomra_feature_set.h"

#include <zomra/framework/ProgressStatusService.h>
#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>

#include <cerrno>
#include <cstring>
#include <ios>
#include <limits>
#include <stdexcept>
#include <string>

namespace zomra::io {

namespace {

constexpr std::int32_t kVersion = 5;
// A table entry holds at least a string length and a count.
constexpr std::size_t kMinEntryBytes = 4 + 8;
constexpr std::size_t kKeypointBytes = 3 * sizeof(float);
static_assert(sizeof(Eigen::Vector3f) == kKeypointBytes, "keypoints are stored as three packed floats");

const QString kWriteText = QStringLiteral("Write Keypoints.");
const QString kReadText = QStringLiteral("Read keypoints.");

std::string where(int line)
{
    return "[" + std::string(__FILE__) + ":" + std::to_string(line) + "] ";
}

DescMat::ElemType elemTypeFor(std::int32_t version, DescriptorType type)
{
    return version == 5 && type == DescriptorFloat ? DescMat::F32 : DescMat::U8;
}

// Throws when the set cannot be written as a consistent file.
void checkWritable(const FeatureSet& set)
{
    const std::size_t n = std::size_t(set.paths().size());
    const FeatureSetSettings& s = set.settings();
    if (set.points2().size() != n)
        throw std::runtime_error(where(__LINE__) + "Found only " + std::to_string(set.points2().size())
                                 + " 2d points for " + std::to_string(n) + " images");
    if (set.histograms().size() != n || set.descriptors().size() != n || s.noImages != n)
        throw std::runtime_error(where(__LINE__) + "keypoint set of " + std::to_string(n) + " paths holds "
                                 + std::to_string(set.histograms().size()) + " histograms, "
                                 + std::to_string(set.descriptors().size()) + " descriptor matrices and "
                                 + std::to_string(s.noImages) + " images in its settings");
    const DescMat::ElemType elem = elemTypeFor(kVersion, s.descriptorType);
    for (std::size_t i = 0; i < n; ++i) {
        const DescMat& d = set.descriptors()[i];
        const std::size_t k = set.points2()[i].size();
        if (k == 0)
            continue;
        if (std::size_t(d.rows()) != k || d.cols() != s.descriptorWords || d.type() != elem)
            throw std::runtime_error(where(__LINE__) + "image " + std::to_string(i) + " has " + std::to_string(k)
                                     + " keypoints but " + std::to_string(d.rows()) + " descriptors of "
                                     + std::to_string(d.cols()) + " elements of type " + std::to_string(int(d.type())));
    }
}

// The image count stored in the header that readHeader read.
std::uint64_t storedImageCount(const BinReader& reader)
{
    const std::size_t offset = reader.version == 5 ? 12 : 4;
    if (reader.size() < offset + 8)
        throw std::runtime_error("file too small");
    std::uint64_t n = 0;
    std::memcpy(&n, reader.data() + offset, sizeof n);
    return n;
}

void logVersion(std::int32_t version)
{
    log_error() << "Reading keypoints: cannot process file version " << version << ", expecting >=4";
}

} // namespace

bool ZrbFeatureSet::write(BinWriter& writer, const FeatureSet& set)
{
    try {
        log_info() << "Writing keypoints to <" << writer.fileName() << "> ...";
        const FeatureSetSettings& s = set.settings();
        writer.write(kVersion);
        writer.write(std::int32_t(std::uint8_t(s.descriptorType)));
        writer.write(std::int32_t(5));
        writer.write(std::uint64_t(s.noImages));
        writer.write(std::int32_t(std::uint8_t(s.descriptorType)));
        writer.write(std::int32_t(s.descriptorWords));
        writer.write(std::int32_t(std::uint8_t(s.selectorType)));
        writer.write(std::uint64_t(s.targetKeypoints));

        const unsigned long n = static_cast<unsigned long>(set.paths().size());
        serviceProgress()->setProgress(0ul, n + 1, kWriteText);
        log_processing() << kWriteText;
        checkWritable(set);

        for (unsigned long i = 0; i < n; ++i) {
            writer.writeString(set.paths()[int(i)]);
            writer.write(std::uint64_t(set.points2()[i].size()));
        }
        for (unsigned long i = 0; i < n; ++i) {
            serviceProgress()->setProgress(i, n + 1, kWriteText);
            const auto& points = set.points2()[i];
            const DescMat& d = set.descriptors()[i];
            log_debug() << "write image " << set.paths()[int(i)] << "; n points & descriptors " << points.size()
                        << "; bytes of descriptors " << d.cols();
            set.histograms()[i].writeBin(writer);
            if (points.empty())
                continue;
            writer.writeBytes(points.data(), points.size() * kKeypointBytes);
            writer.writeBytes(d.data(), d.bytes());
        }
        serviceProgress()->setProgress(100, kWriteText);
        return true;
    } catch (const std::exception& e) {
        log_error() << "Unable to write keypoints: " << e.what() << ": " << std::strerror(errno);
        writer.abandon();
        return false;
    }
}

bool ZrbFeatureSet::readHeader(BinReader& reader, FeatureSetSettings& settings)
{
    try {
        log_info() << "Reading keypoints from <" << reader.fileName() << ">...";
        FeatureSetSettings read = settings;
        const std::int32_t version = reader.readInt32();
        reader.version = version;
        if (version == 5)
            reader.skip(8);
        read.noImages = reader.readUInt64();
        if (version > 4) {
            read.descriptorType = DescriptorType(std::uint8_t(reader.readInt32()));
            read.descriptorWords = reader.readInt32();
            read.selectorType = KeypointSelectorType(std::uint8_t(reader.readInt32()));
            read.targetKeypoints = reader.readUInt64();
        }
        settings = read;
        return true;
    } catch (const std::exception& e) {
        log_error() << "Unable to read keypoints header: " << e.what() << ": " << std::strerror(errno);
        return false;
    }
}

bool ZrbFeatureSet::readBody(BinReader& reader, FeatureSet& set, std::vector<std::uint64_t>* counts)
{
    serviceProgress()->setProgress(0, kReadText);
    log_processing() << kReadText;
    const std::int32_t version = reader.version;
    if (version != 4 && version != 5) {
        logVersion(version);
        serviceProgress()->setProgress(100, kReadText);
        return false;
    }
    try {
        const FeatureSetSettings& s = set.settings();
        const std::uint64_t n = s.noImages;
        const std::uint64_t stored = storedImageCount(reader);
        if (stored != n)
            throw std::runtime_error("the file holds " + std::to_string(stored) + " images, the project "
                                     + std::to_string(n));
        const DescMat::ElemType elem = elemTypeFor(version, s.descriptorType);
        const int cols = s.descriptorWords;
        if (!counts && (cols < 1 || cols > 4096))
            throw std::runtime_error("descriptor size " + std::to_string(cols) + " out of range");
        const std::size_t rowBytes = counts ? 0 : std::size_t(cols) * (elem == DescMat::F32 ? 4u : 1u);
        const std::size_t recordBytes = kKeypointBytes + rowBytes;

        reader.checkCount(n, kMinEntryBytes);
        QStringList paths;
        std::vector<std::uint64_t> keypoints(static_cast<std::size_t>(n));
        std::uint64_t blockBytes = 0;
        for (std::uint64_t i = 0; i < n; ++i) {
            paths.push_back(reader.readString());
            const std::uint64_t k = reader.readUInt64();
            reader.checkCount(k, recordBytes);
            if (k > std::uint64_t(std::numeric_limits<int>::max()))
                throw std::runtime_error("keypoint count " + std::to_string(k) + " out of range");
            keypoints[i] = k;
            blockBytes += k * recordBytes; // each term is below the file size: no overflow
        }
        if (blockBytes > reader.bytesLeft())
            throw std::runtime_error("file too small");

        if (counts) {
            set.paths() = paths;
            set.resize();
            *counts = keypoints;
            serviceProgress()->setProgress(100, kReadText);
            return true;
        }

        FeatureSet::Points2 points2(static_cast<std::size_t>(n));
        FeatureSet::Histograms histograms(static_cast<std::size_t>(n), FeatureHistogram(s.descriptorType));
        FeatureSet::Descriptors descriptors(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < std::size_t(n); ++i) {
            serviceProgress()->setProgress(static_cast<unsigned long>(i), static_cast<unsigned long>(n), kReadText);
            serviceProgress()->setCurrentImage(paths[int(i)], 1);
            histograms[i].readBin(reader);
            const std::uint64_t k = keypoints[i];
            log_debug() << "read image " << paths[int(i)] << " with " << k << " descriptors & keypoints";
            if (k == 0) {
                descriptors[i].create(0, cols, elem);
                continue;
            }
            points2[i].resize(static_cast<std::size_t>(k));
            reader.readRaw(points2[i].data(), static_cast<std::size_t>(k) * kKeypointBytes);
            descriptors[i].create(int(k), cols, elem);
            reader.readRaw(descriptors[i].data(), descriptors[i].bytes());
        }

        set.paths() = paths;
        set.points2().swap(points2);
        FeatureSet::Points3Hom(static_cast<std::size_t>(n)).swap(set.points3Hom());
        set.histograms().swap(histograms);
        set.descriptors().swap(descriptors);
        serviceProgress()->setProgress(100, kReadText);
        return true;
    } catch (const std::ios_base::failure&) {
        log_error() << "Loading keypoints from '" << reader.fileName() << "' failed: I/O error";
        return false;
    } catch (const std::exception& e) {
        log_error() << "Loading keypoints from '" << reader.fileName() << "' failed: " << e.what();
        return false;
    }
}

bool ZrbFeatureSet::read(BinReader& reader, FeatureSet& set)
{
    FeatureSetSettings settings;
    if (!readHeader(reader, settings))
        return false;
    if (settings != set.settings()) {
        log_info() << "Due to changes in the settings keypoints need to be recomputed.";
        return false;
    }
    return readBody(reader, set, nullptr);
}

bool ZrbFeatureSet::readNumberOfFeatures(BinReader& reader, FeatureSet& set, std::vector<std::uint64_t>& counts)
{
    FeatureSetSettings settings;
    if (!readHeader(reader, settings))
        return false;
    if (reader.version <= 3) {
        logVersion(reader.version);
        return false;
    }
    return readBody(reader, set, &counts);
}

} // namespace zomra::io
