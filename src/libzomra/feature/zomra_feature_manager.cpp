#include "libzomra/feature/zomra_feature_manager.h"

#include "libzomra/params/zomra_param_paths.h"

#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>

#include <QStringList>

#include <stdexcept>

namespace zomra {

namespace {
// Header layouts: version 4 is version + image count; version 5 adds two
// words before the count and the descriptor settings after it.
constexpr int32_t kOldestVersion = 4;
constexpr int32_t kNewestVersion = 5;
constexpr size_t kSettingsBytes = 4 + 4 + 4 + 8;
// An image table entry takes at least a string length word and a count.
constexpr size_t kMinEntryBytes = 4 + 8;
} // namespace

bool FeatureManager::updatePaths(const Param& param, const std::map<QString, QString>& changes)
{
    if (changes.empty())
        return true;
    const QString path = featuresPath(param);
    BinReader reader;
    if (path.isEmpty() || !reader.open(path)) {
        log_info() << "Cannot open keypoints file " << path;
        return false;
    }
    try {
        const int32_t version = reader.readInt32();
        if (version < kOldestVersion)
            throw std::runtime_error("cannot process keypoints file version " + std::to_string(version));
        if (version > kNewestVersion)
            throw file_version_error(version);
        if (version == kNewestVersion)
            reader.skip(8);
        const uint64_t count = reader.readUInt64();
        if (version == kNewestVersion)
            reader.skip(kSettingsBytes);
        const size_t headerBytes = reader.pos();

        reader.checkCount(count, kMinEntryBytes);
        QStringList images;
        std::vector<uint64_t> keypointCounts;
        for (uint64_t i = 0; i < count; ++i) {
            QString image = reader.readString();
            const auto it = changes.find(image);
            if (it != changes.end()) {
                log_info() << "FeatureSet: replace '" << image << "' by '" << it->second << "'";
                image = it->second;
            }
            images.push_back(image);
            keypointCounts.push_back(reader.readUInt64());
        }

        // Header as it was, the new table, then the image blocks unchanged.
        BinWriter writer;
        if (!writer.open(path))
            throw std::runtime_error("cannot write " + path.toStdString());
        writer.writeBytes(reader.data(), headerBytes);
        for (int i = 0; i < images.size(); ++i) {
            writer.writeString(images.at(i));
            writer.write(keypointCounts[static_cast<size_t>(i)]);
        }
        writer.writeBytes(reader.data() + reader.pos(), reader.bytesLeft());
        writer.close();
        return true;
    } catch (const std::exception& e) {
        log_info() << "Error replacing image paths in keypoints file: " << e.what();
        return false;
    }
}

} // namespace zomra
