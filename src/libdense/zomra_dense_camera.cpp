#include "libdense/zomra_dense_camera.h"

namespace zomra::dense {

DenseCamera::DenseCamera(const MaskMap& masks, std::uint64_t cameraIndex, const std::shared_ptr<CalibCamera>& camera,
                         const std::shared_ptr<SimpleImageLoader>& imageLoader,
                         const std::shared_ptr<SimpleImageLoader>& labelLoader, const QString& filePath,
                         const QString& group, bool valid)
    : m_masks(&masks), m_cameraIndex(cameraIndex), m_camera(camera), m_imageLoader(imageLoader),
      m_labelLoader(labelLoader), m_filePath(filePath), m_group(group), m_valid(valid)
{
}

MaskImage* DenseCamera::getMask() const
{
    if (!m_camera || !m_camera->model())
        return nullptr;
    const auto it = m_masks->find(m_camera->model()->cameraUniqueName());
    return it == m_masks->end() ? nullptr : it->second;
}

} // namespace zomra::dense
