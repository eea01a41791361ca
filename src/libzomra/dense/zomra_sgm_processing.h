#pragma once
// The external semi-global matching route of step 2: per selected image
// group, the engine's inputs (an image path list and a calibrated camera
// parameters file) are written to its working folder, the engine runs, and
// its coloured LAS clouds are converted into the group's raw dense files.
//
// This build carries no matching engine: init() records the coded failure
// "Semi-global matching is not available in this build." and the route
// fails there. The input writers and the conversion of the engine's results
// work without an engine.

#include <QString>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace zomra {

class CameraImageVector;
class Param;

class SGMProcessing {
public:
    // Both must outlive the route.
    SGMProcessing(const Param& param, const CameraImageVector& images);

    // The whole route; false when it fails or is stopped.
    bool process();
    // Start-up of the engine; false without one (coded failure recorded).
    bool init();
    // Processes the groups in name order.
    bool run();
    // Fills the group map from the project's images; false when a usable
    // image has no perspective camera.
    bool createGroups();
    // The engine's input files for the given images.
    bool writeImagePaths(const std::vector<unsigned long>& indices) const;
    bool writeCalibrationResults(const std::vector<unsigned long>& indices) const;
    // Hands the inputs to the engine; nothing to do without one.
    bool runSGM();
    // The engine's progress callback: true asks the engine to stop.
    static bool eventCallback(int, const char*, const double*, const int*, const char*, void*);
    // Converts the engine's LAS clouds of a group into its raw dense files
    // and, when optimising for the surface model, copies its DSM results.
    // False when no cloud was found or none could be converted.
    bool convertResults(const QString& group);

    using GroupMap = std::map<QString, std::pair<std::vector<unsigned long>, bool>>;
    const GroupMap& groups() const { return m_groups; }
    std::uint64_t totalPoints() const { return m_totalPoints; }

private:
    void copyDsmResults(const QString& group) const;

    const Param& m_param;
    const CameraImageVector& m_images;
    GroupMap m_groups;
    std::uint64_t m_totalPoints = 0;
};

} // namespace zomra
