#include "libzomra/io/ZrbMatchSet.h"

#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>

#include <QStringList>

#include <stdexcept>

namespace zomra::io {

namespace {
// The oldest layout with the image list right after version and count.
constexpr int32_t kOldestVersion = 2;
// Bytes a stored string takes at least (its length word).
constexpr size_t kMinStringBytes = 4;
} // namespace

bool ZrbMatchSet::updatePathsInZrbFile(const QString& path, const std::map<QString, QString>& changes)
{
    if (changes.empty())
        return true;
    try {
        BinReader reader;
        if (!reader.open(path))
            throw std::runtime_error("cannot read " + path.toStdString());
        const int32_t version = reader.readInt32();
        if (version < kOldestVersion)
            throw std::runtime_error("unsupported matches file version " + std::to_string(version));
        const uint64_t count = reader.readUInt64();
        reader.checkCount(count, kMinStringBytes);
        QStringList images;
        for (uint64_t i = 0; i < count; ++i) {
            QString image = reader.readString();
            const auto it = changes.find(image);
            if (it != changes.end()) {
                log_info() << "MatchSet: replace '" << image << "' by '" << it->second << "'";
                image = it->second;
            }
            images.push_back(image);
        }

        // The pairs and match lists follow the image list unchanged.
        BinWriter writer;
        if (!writer.open(path))
            throw std::runtime_error("cannot write " + path.toStdString());
        writer.write(version);
        writer.write(count);
        for (const QString& image : images)
            writer.writeString(image);
        writer.writeBytes(reader.data() + reader.pos(), reader.bytesLeft());
        writer.close();
        return true;
    } catch (const std::exception& e) {
        log_info() << "Error replacing image paths in matches: " << e.what();
        return false;
    }
}

} // namespace zomra::io
