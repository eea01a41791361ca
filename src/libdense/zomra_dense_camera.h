#pragma once
// What the densification knows of one image: its calibrated camera, its
// image and label readers, its path and group, whether it takes part, and
// the mask of its camera model. One per project image, in image order, so
// a dense-camera index is an image index. Read-only once built; safe to
// read from any thread.

#include <zomra/camera/CalibCamera.h>
#include <zomra/io/SimpleImageLoader.h>

#include <QString>

#include <cstdint>
#include <map>
#include <memory>

namespace zomra::dense {

// Masks of the camera models, keyed by the model's unique name.
using MaskImage = SimpleImageLoader::GrayImage;
using MaskMap = std::map<QString, MaskImage*>;

class DenseCamera
{
public:
    // Only stores its arguments. The mask map (and the masks in it) must
    // outlive every copy of the camera.
    DenseCamera(const MaskMap& masks, std::uint64_t cameraIndex, const std::shared_ptr<CalibCamera>& camera,
                const std::shared_ptr<SimpleImageLoader>& imageLoader,
                const std::shared_ptr<SimpleImageLoader>& labelLoader, const QString& filePath,
                const QString& group, bool valid);

    std::uint64_t getCameraIndex() const { return m_cameraIndex; }
    const std::shared_ptr<CalibCamera>& getCamera() const { return m_camera; }
    const std::shared_ptr<SimpleImageLoader>& getImageLoader() const { return m_imageLoader; }
    const std::shared_ptr<SimpleImageLoader>& getLabelLoader() const { return m_labelLoader; }
    const QString& getFilePath() const { return m_filePath; }
    const QString& getGroup() const { return m_group; }
    bool isValid() const { return m_valid; }

    // The mask stored under the camera model's unique name; null when there
    // is none (or the camera has no model).
    MaskImage* getMask() const;

private:
    const MaskMap* m_masks;
    std::uint64_t m_cameraIndex;
    std::shared_ptr<CalibCamera> m_camera;
    std::shared_ptr<SimpleImageLoader> m_imageLoader;
    std::shared_ptr<SimpleImageLoader> m_labelLoader;
    QString m_filePath;
    QString m_group;
    bool m_valid;
};

} // namespace zomra::dense
