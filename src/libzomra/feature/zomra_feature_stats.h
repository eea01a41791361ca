#pragma once
// Keypoint figures of the step-1 quality report: median, mean, minimum and
// maximum keypoint count per image, over all counted images and per camera
// model.

#include <cstdint>
#include <map>
#include <ostream>
#include <vector>

namespace zomra {

class CameraImageVector;
class Param;

class FeatureStats
{
public:
    struct stat_one_t
    {
        double median = 0.0; // count of rank n / 2 (0-based) in ascending order
        double mean = 0.0;
        double min = 0.0;
        double max = 0.0;
    };

    stat_one_t overall;
    // Per camera model id; only models with a counted image remain.
    std::map<unsigned long, stat_one_t> perCamera;

    // Replaces the figures by those of `keypointCounts` (element i belongs
    // to image i). An image counts when `allImages` is set or it is enabled
    // and calibrated, and it is not a rig image left out of keypoint
    // extraction. Counts beyond the images of the project are ignored.
    void compute(const Param& param, const CameraImageVector& cameraImages,
                 const std::vector<std::uint64_t>& keypointCounts, bool allImages);
    void clear();
    // No camera model and a maximum of 0.
    bool empty() const;
};

// "median <m>, mean <m>, min <m>, max <m>" in the stream's number format.
std::ostream& operator<<(std::ostream& os, const FeatureStats::stat_one_t& s);

} // namespace zomra
