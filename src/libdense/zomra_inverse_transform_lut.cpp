#include "libdense/zomra_inverse_transform_lut.h"

#include "libdense/zomra_dense_camera.h"
#include "libdense/zomra_dense_proc_params.h"
#include "libzomra/init/zomra_undist_processing.h"

#include <zomra/camera/Projection.h>
#include <zomra/log/Log.h>

#include <algorithm>
#include <atomic>

namespace zomra::dense {

namespace {

constexpr int kGridSize = 1000;
// Fisheye rays must land within the image grown by this share of its size.
constexpr double kFieldOfViewMargin = 0.32;

} // namespace

InverseTransformLut::InverseTransformLut(const std::shared_ptr<CalibCamera>& camera, int rows, int columns)
    : m_rows(rows), m_columns(columns)
{
    if (camera)
        computeLut(camera, rows, columns);
}

void InverseTransformLut::computeLut(const std::shared_ptr<CalibCamera>& camera, int rows, int columns)
{
    (void)rows; // the grid follows the image's aspect ratio
    const AbstractCamera* model = camera ? camera->model().get() : nullptr;
    const std::int64_t W = model ? std::int64_t(model->width()) : 0;
    const std::int64_t H = model ? std::int64_t(model->height()) : 0;
    m_columns = int(std::max<std::int64_t>(0, std::min<std::int64_t>(columns, W)));
    m_rows = W > 0 ? int(std::int64_t(m_columns) * H / W) : 0;
    m_lastRow = m_rows - 2;
    m_lastColumn = m_columns - 2;
    m_rowScale = H > 0 ? double(m_rows) / double(H) : 0.0;
    m_columnScale = W > 0 ? double(m_columns) / double(W) : 0.0;
    const std::size_t size = std::size_t(m_rows) * std::size_t(m_columns);
    m_invalid.assign(size, 0);
    m_rays.assign(size, Eigen::Vector3d::Zero());
    m_hasInvalidPixels = false;
    if (size == 0)
        return;

    const bool fisheye = model->type() == CameraFisheye;
    std::atomic<std::uint64_t> invalid{0};
#pragma omp parallel
    {
        std::uint64_t own = 0;
#pragma omp for schedule(static)
        for (int r = 0; r < m_rows; ++r)
            for (int c = 0; c < m_columns; ++c) {
                const std::size_t p = std::size_t(r) * std::size_t(m_columns) + std::size_t(c);
                const Eigen::Vector2d px(double(c) / m_columnScale, double(r) / m_rowScale);
                Eigen::Vector3d ray = Eigen::Vector3d::Zero();
                bool ok = zomra::inverseTransform(*model, px, ray);
                m_rays[p] = ray;
                if (ok && fisheye)
                    ok = projection::isInFieldOfView(*camera, ray, kFieldOfViewMargin);
                if (!ok) {
                    m_invalid[p] = 1;
                    ++own;
                }
            }
        invalid.fetch_add(own, std::memory_order_relaxed);
    }
    m_hasInvalidPixels = invalid.load() > 0;
}

bool InverseTransformLut::isUsable() const
{
    return m_rows >= 2 && m_columns >= 2 && m_rays.size() == getSize();
}

bool InverseTransformLut::cell(const Eigen::Vector2d& point, std::size_t& p, double& a, double& b) const
{
    if (!isUsable())
        return false;
    // The cell lookup of the undistortion tables: start limited to the
    // border cells, weights unlimited (linear extrapolation outside).
    long c = 0, r = 0;
    if (!undist_detail::cell(Eigen::Vector2d(point.x() * m_columnScale, point.y() * m_rowScale), m_columns, m_rows,
                             c, r, a, b))
        return false;
    p = std::size_t(r) * std::size_t(m_columns) + std::size_t(c);
    return true;
}

bool InverseTransformLut::isValid(const Eigen::Vector2d& point) const
{
    std::size_t p;
    double a, b;
    if (!cell(point, p, a, b))
        return false;
    const std::size_t C = std::size_t(m_columns);
    return !m_invalid[p] && !m_invalid[p + 1] && !m_invalid[p + C] && !m_invalid[p + C + 1];
}

bool InverseTransformLut::inverseTransform(const Eigen::Vector2d& point, Eigen::Vector3d& ray) const
{
    std::size_t p;
    double a, b;
    if (!cell(point, p, a, b))
        return false;
    const std::size_t C = std::size_t(m_columns);
    if (m_hasInvalidPixels && (m_invalid[p] || m_invalid[p + 1] || m_invalid[p + C] || m_invalid[p + C + 1]))
        return false;
    ray = (1 - a) * (1 - b) * m_rays[p] + a * (1 - b) * m_rays[p + 1] + b * (1 - a) * m_rays[p + C] +
          a * b * m_rays[p + C + 1];
    return true;
}

bool InverseTransformLut::get3DRayFromOrigin2ImagePoint(const CalibCamera& camera, const Eigen::Vector2d& point,
                                                        Eigen::Vector3d& origin, Eigen::Vector3d& direction) const
{
    Eigen::Vector3d ray;
    if (!inverseTransform(point, ray))
        return false;
    const CameraExternals& ext = camera.ext();
    if (ext.rollingShutter()) {
        const double H = camera.model() ? double(camera.model()->height()) : 0.0;
        const double t = H > 1.0 ? 2.0 * point.y() / (H - 1.0) - 1.0 : 0.0;
        origin = ext.c + ext.translationRow(t);
        direction = ext.rotationRow(t) * ray;
    } else {
        origin = ext.c;
        direction = ext.R * ray;
    }
    return true;
}

InverseTransformLutGenerator::InverseTransformLutGenerator(const DenseProcParams& params,
                                                           const std::vector<DenseCamera>& cameras)
    : Worker(static_cast<unsigned long>(std::max(1, params.maxCPUs))), m_cameras(cameras)
{
}

InverseTransformLutGenerator::~InverseTransformLutGenerator()
{
    stopAndWait();
}

bool InverseTransformLutGenerator::do_init(unsigned long& count)
{
    m_steps.clear();
    std::map<std::uint64_t, std::shared_ptr<CalibCamera>> models;
    for (const DenseCamera& c : m_cameras)
        if (c.isValid() && c.getCamera() && c.getCamera()->model())
            models[c.getCamera()->model()->cameraIndex()] = c.getCamera();
    for (const auto& [index, camera] : models)
        m_steps.push_back({index, camera});
    count = static_cast<unsigned long>(m_steps.size());
    return !m_steps.empty();
}

bool InverseTransformLutGenerator::do_step(unsigned long i)
{
    if (i >= m_steps.size())
        return false;
    const Step& step = m_steps[i];
    const AbstractCamera& model = *step.camera->model();
    log_debug() << "Computing inverse transform lut for " << model.cameraUniqueName();
    auto table = std::make_shared<InverseTransformLut>(step.camera, kGridSize, kGridSize);
    if (!table->isUsable()) {
        log_error() << "Camera model " << model.cameraUniqueName() << " of " << model.width() << " x "
                    << model.height() << " pixels is too small for an inverse transform lut";
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tables.emplace(step.cameraModelIndex, std::move(table));
    return true;
}

} // namespace zomra::dense
