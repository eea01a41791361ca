#include "libzomra/feature/zomra_feature_manager.h"

#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/io/zomra_feature_set_io.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param_paths.h"

#include <zomra/features/FeatureRegistry.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/framework/Time.h>
#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>

#include <QStringList>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zomra {

struct FeatureManager::Pimpl {
    // The project's option, read in place: the parameter set outlives us.
    const std::uint8_t& descriptorType;
    std::unique_ptr<FeatureSet> set;
    QString path;

    explicit Pimpl(const Param& param)
        : descriptorType(param.initial().descriptorType),
          set(std::make_unique<FeatureSet>(param.initial(), param.inputs(), DescriptorType(descriptorType))),
          path(featuresPath(param))
    {
    }
};

FeatureManager::FeatureManager(const Param& param) : m_pimpl(std::make_unique<Pimpl>(param))
{
    registerMainFeatureDetectors();
    registerMainKeypointSelectors();
    registerMainDescriptorExtractors();
    registerMainTransforms();
    registerMainDescriptorMatchers();
}

FeatureManager::FeatureManager(FeatureManager&& other) noexcept = default;

FeatureManager::~FeatureManager() = default;

FeatureSet* FeatureManager::getSet()
{
    return m_pimpl ? m_pimpl->set.get() : nullptr;
}

const FeatureSet* FeatureManager::getSet() const
{
    return m_pimpl ? m_pimpl->set.get() : nullptr;
}

void FeatureManager::clear()
{
    m_pimpl->set.reset();
}

bool FeatureManager::write() const
{
    BinWriter writer;
    if (m_pimpl->path.isEmpty() || !writer.open(m_pimpl->path)) {
        const int err = m_pimpl->path.isEmpty() ? ENOENT : errno;
        log_error() << "Writing features: failed to open <" << m_pimpl->path << "> file: " << std::strerror(err);
        return false;
    }
    if (!io::ZrbFeatureSet::write(writer, *m_pimpl->set))
        return false;
    try {
        writer.close();
    } catch (const std::exception& e) {
        log_error() << "Unable to write keypoints: " << e.what();
        return false;
    }
    return true;
}

bool FeatureManager::read()
{
    return read(nullptr);
}

bool FeatureManager::read(std::vector<std::uint64_t>* counts)
{
    time::Debugger timer(QStringLiteral("Reading keypoints"));
    BinReader reader;
    if (m_pimpl->path.isEmpty() || !reader.open(m_pimpl->path))
        return false;
    if (!counts)
        return io::ZrbFeatureSet::read(reader, *m_pimpl->set);
    return io::ZrbFeatureSet::readNumberOfFeatures(reader, *m_pimpl->set, *counts);
}

bool FeatureManager::readNumberOfFeatures(std::vector<std::uint64_t>& counts)
{
    return read(&counts);
}

bool FeatureManager::changePath(const QStringList& paths)
{
    return m_pimpl->set->setPaths(paths);
}

bool FeatureManager::reorder(const Inputs& inputs)
{
    const QString text = QStringLiteral("Analyse Keypoints.");
    serviceProgress()->setProgress(0, text);
    ZOMRA_LOG(log::processing) << text;
    std::vector<std::uint64_t> indices;
    bool ok = true;
    if (inputs.indicesForPaths(m_pimpl->set->paths(), indices)) {
        if (m_pimpl->set->reorder(indices) == 2)
            write();
    } else {
        const std::uint64_t missing = indexOf(indices, ~std::uint64_t(0));
        log_error() << "Sorting keypoints: could not find path <" << inputs.image(missing).path << ">!";
        ok = false;
    }
    serviceProgress()->setProgress(100, text);
    return ok;
}

bool FeatureManager::merge(const std::vector<Param>& projects)
{
    log_info() << "Merging keypoints from " << projects.size() << " projects ...";
    for (const Param& project : projects) {
        if (project.initial().descriptorType != m_pimpl->descriptorType) {
            log_error() << "Merging keypoints: cannot merge projects with different feature types!";
            log_error() << "Merging keypoints: invalid project <" << project.name() << ">!";
            return false;
        }
    }
    for (const Param& project : projects) {
        if (serviceProgress()->shouldStop())
            return false;
        FeatureManager other(project);
        if (!other.read()) {
            log_error() << "Merging keypoints: cannot load keypoints for project <" << project.name() << ">!";
            return false;
        }
        m_pimpl->set->merge(*other.getSet());
    }
    return true;
}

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
        // Only a file that belongs to the project's settings is rewritten; one
        // that differs is recomputed at the next run anyway and stays as it is.
        {
            const FeatureManager project(param);
            const FeatureSetSettings wanted = project.getSet()->settings();
            FeatureSetSettings stored = wanted;
            BinReader header;
            if (!header.open(path) || !io::ZrbFeatureSet::readHeader(header, stored))
                return false;
            if (stored != wanted) {
                log_info() << "Keypoints file " << path << " was computed with other settings; paths left as they are";
                return false;
            }
        }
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
