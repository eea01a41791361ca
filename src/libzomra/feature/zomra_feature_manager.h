#pragma once
// The keypoint manager of a project: owns the project's keypoint set and
// moves it to and from the project's keypoint file ("feat_<scale>.zrb",
// featuresPath). Constructing one registers the keypoint library's main
// components, so detectors and matchers can be created by name afterwards.
//
// The parameter set given to the constructor must outlive the manager (its
// descriptor type is read in place). One thread at a time; movable, not
// copyable. A moved-from manager may only be destroyed; after clear() only
// getSet() (null) and destruction remain.

#include "libzomra/params/zomra_param.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace zomra {

class FeatureSet;
class Inputs;

class FeatureManager {
public:
    // The empty set of the project's images, the file path, the registries.
    explicit FeatureManager(const Param& param);
    FeatureManager(FeatureManager&& other) noexcept;
    FeatureManager(const FeatureManager&) = delete;
    FeatureManager& operator=(const FeatureManager&) = delete;
    FeatureManager& operator=(FeatureManager&&) = delete;
    ~FeatureManager();

    // The owned set; null after clear().
    FeatureSet* getSet();
    const FeatureSet* getSet() const;
    // Frees the set.
    void clear();

    // Writes the whole set to the keypoint file (atomically). False, with
    // "Writing features: failed to open <path> file: " logged, when the file
    // cannot be created; false when the set cannot be written.
    bool write() const;
    // Reads the whole set; false when the file is missing, unreadable, of
    // other settings or of another image count (the set is then unchanged).
    bool read();
    // With a null pointer read(); otherwise only the paths and the keypoint
    // count of every image, whatever the file's descriptor settings.
    bool read(std::vector<std::uint64_t>* counts);
    bool readNumberOfFeatures(std::vector<std::uint64_t>& counts);
    // Replaces the set's image paths; false, nothing changed, for a list of
    // another length.
    bool changePath(const QStringList& paths);
    // Puts the set into the order of the project's images and writes the
    // file when the order changed. False, with "Sorting keypoints: could not
    // find path <path>!" for the first missing image, when a project image
    // has no entry; the set is then unchanged.
    bool reorder(const Inputs& inputs);
    // Adds the keypoints of each project's keypoint file, in order (later
    // projects win). False before reading anything when a project has
    // another descriptor type; false when a file cannot be read or a stop
    // was requested (what was merged so far stays).
    bool merge(const std::vector<Param>& projects);

    // Replaces every image path of the keypoint file of param
    // (featuresPath) that is a key of changes by its value and writes the
    // file again (atomically: on any failure the old file stays). True at
    // once for an empty map and after a successful rewrite; false when the
    // file cannot be opened. A damaged or unsupported file or a failed write
    // logs "Error replacing image paths in keypoints file: " with the reason
    // at info level and gives false. Histograms, keypoints and descriptors
    // are kept byte for byte.
    static bool updatePaths(const Param& param, const std::map<QString, QString>& changes);

private:
    struct Pimpl;
    std::unique_ptr<Pimpl> m_pimpl;
};

// Position of the first element of `container` equal to `value`, or the
// value with all bits set when there is none.
template <class Container, class Value>
std::uint64_t indexOf(const Container& container, const Value& value)
{
    std::uint64_t i = 0;
    for (const auto& element : container) {
        if (element == value)
            return i;
        ++i;
    }
    return ~std::uint64_t(0);
}

} // namespace zomra
