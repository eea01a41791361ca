#pragma once
// Inverse-distortion lookup tables: the camera model's image-point-to-ray
// inverse sampled once per camera model on a regular grid, then
// interpolated bilinearly, so the stereo does not invert the lens model for
// every image point. A table also records the grid points that have no
// usable ray (no inverse, or a fisheye ray outside the field of view), and
// lookups whose cell touches one fail.
//
// The generator is a worker of one step per camera model of the valid dense
// cameras. Tables never change once built and may be read from any thread.

#include <zomra/camera/CalibCamera.h>
#include <zomra/framework/Worker.h>

#include <Eigen/Core>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace zomra::dense {

class DenseCamera;
class DenseProcParams;

class InverseTransformLut
{
public:
    // Grid: columns = min(requested columns, image width), rows = columns x
    // height div width (the requested row count plays no part). With a null
    // camera only the requested size is stored and every lookup fails.
    InverseTransformLut(const std::shared_ptr<CalibCamera>& camera, int rows, int columns);

    // Rebuilds the table for another camera or size by the same rule.
    void computeLut(const std::shared_ptr<CalibCamera>& camera, int rows, int columns);

    // rows x columns.
    std::uint64_t getSize() const { return std::uint64_t(std::int64_t(m_rows) * std::int64_t(m_columns)); }
    bool hasInvalidPixels() const { return m_hasInvalidPixels; }
    // Whether the table was built with a grid of at least 2 x 2 points; a
    // smaller grid has no lookup cell, and every lookup fails.
    bool isUsable() const;

    // Whether the four grid points of the point's lookup cell are valid
    // (point in pixels of the full-size image).
    bool isValid(const Eigen::Vector2d& point) const;
    // The interpolated camera-frame ray (linearly extrapolated outside the
    // grid); false, ray untouched, when a grid point of the cell is invalid.
    bool inverseTransform(const Eigen::Vector2d& point, Eigen::Vector3d& ray) const;
    // The world ray of the image point for that camera's pose: the centre
    // (at the point's row time for a moving pose) and the rotated ray, not
    // normalised; false, both untouched, when the lookup fails.
    bool get3DRayFromOrigin2ImagePoint(const CalibCamera& camera, const Eigen::Vector2d& point,
                                       Eigen::Vector3d& origin, Eigen::Vector3d& direction) const;

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    double rowScale() const { return m_rowScale; }
    double columnScale() const { return m_columnScale; }
    // The stored ray and flag of grid point (r, c).
    const Eigen::Vector3d& ray(int r, int c) const { return m_rays[std::size_t(r) * std::size_t(m_columns) + std::size_t(c)]; }
    bool isInvalid(int r, int c) const { return m_invalid[std::size_t(r) * std::size_t(m_columns) + std::size_t(c)] != 0; }

private:
    // The first flat index of the point's cell and the blend weights; false
    // when the table has no cell or the point is not finite.
    bool cell(const Eigen::Vector2d& point, std::size_t& p, double& a, double& b) const;

    std::vector<std::uint8_t> m_invalid;
    std::vector<Eigen::Vector3d> m_rays;
    int m_rows = 0;
    int m_columns = 0;
    int m_lastRow = 0;
    int m_lastColumn = 0;
    double m_rowScale = 0.0;
    double m_columnScale = 0.0;
    bool m_hasInvalidPixels = false;
};

class InverseTransformLutGenerator : public Worker
{
public:
    struct Step {
        std::uint64_t cameraModelIndex = 0;
        std::shared_ptr<CalibCamera> camera; // stands for the model
    };
    using LutMap = std::map<std::uint64_t, std::shared_ptr<InverseTransformLut>>;

    // The cameras must outlive the generator; the parameters are not kept.
    InverseTransformLutGenerator(const DenseProcParams& params, const std::vector<DenseCamera>& cameras);
    ~InverseTransformLutGenerator() override;

    // One step per camera model of the valid cameras (the last valid camera
    // of a model stands for it), in ascending model index; false when no
    // camera is valid.
    bool do_init(unsigned long& count) override;
    // Builds the table of step i (1000 x 1000 requested). False, with an
    // error, when the camera model is too small for a 2 x 2 grid.
    bool do_step(unsigned long i) override;

    // Tables by camera-model index.
    const LutMap& getInverseTransformLuts() const { return m_tables; }

private:
    const std::vector<DenseCamera>& m_cameras;
    std::mutex m_mutex; // guards m_tables while steps run
    LutMap m_tables;
    std::vector<Step> m_steps;
};

} // namespace zomra::dense
