#pragma once
// Keypoint extraction of the images of a project and the keypoint stage of
// step 1.
//
// FeatureProcessing is a step worker with one step per image: every enabled
// image that still lacks keypoints and that its rig does not exclude gets
// them, read in the tiles of the memory plan, several images at once. The
// other images are skipped without reading anything.

#include "libzomra/init/zomra_feature_processing_base.h"

#include <zomra/framework/Worker.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace zomra {

class CameraImageVector;
class FeatureManager;
class FeatureSet;
class Param;

class FeatureProcessing : public FeatureProcessingBase, public Worker {
public:
    // param, cameraImages and featureSet must outlive the worker; the set
    // holds one entry per project image. Plans the tiles and the number of
    // images run at once; a thread count of 0 or less becomes half the
    // processing CPUs for each of those images, and the budget is at least 1.
    FeatureProcessing(const Param& param, const CameraImageVector& cameraImages, FeatureSet& featureSet,
                      int threads);
    ~FeatureProcessing() override;

    // One step per camera image. False when the keypoint set has fewer
    // entries than there are camera images.
    bool do_init(unsigned long& steps) override;
    bool do_step(unsigned long i) override;

    // The work of step i: chooses the source (the display JPEG for images
    // normalised from their histogram, else the image itself with its
    // camera's band weights and value range), extracts the keypoints and, on
    // success, records i in processedImages. False when the extraction
    // failed; message() then names the image.
    bool doExtractFeatures(unsigned long i);

    // A diagnostic picture: the image with a red circle of the keypoint's
    // scale around each of its keypoints, written to featureDrawingPath.
    // Nothing calls it during processing. Nothing is written when the
    // project has no results directory or the picture cannot be created.
    void showFeatures(unsigned long i);

    // Where showFeatures writes the picture of image i: the project's
    // temporary folder, "features/", the image's unique name and
    // ".feature.out.png"; never beside the image itself. Empty when the
    // project has no results directory.
    static QString featureDrawingPath(const Param& param, unsigned long i);

    const CameraImageVector& cameraImages;
    FeatureSet& featureSet;
    // The images whose keypoints were extracted, in order of completion;
    // runs append to it.
    std::vector<std::uint32_t> processedImages;
    std::mutex processedMutex;

private:
    struct ImagePaths {
        QString image;
        QString jpeg;
        QString thumbnail;
    };

    int m_workers = 1;
    // Per image, filled in do_init on the thread that runs it: the project's
    // path functions are not to be called from several threads at once.
    std::vector<ImagePaths> m_paths;
};

// The keypoint stage of step 1. The project's keypoint file is read and put
// into the order of the project's images; when that works and no enabled
// image lacks keypoints, its keypoints are used as they are. Otherwise the
// histogram, normalised-image and keypoint workers run one after another and
// the keypoint file is written. Returns the keypoint manager holding the
// keypoints of every image, with the images whose keypoints were extracted
// in this run in *processedImages (when given); null when a worker failed
// or was stopped, or the file could not be written, the failure recorded.
std::unique_ptr<FeatureManager> computeKeypoints(const Param& param, const CameraImageVector& cameras,
                                                 std::vector<std::uint32_t>* processedImages = nullptr);

} // namespace zomra
