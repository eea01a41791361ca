#pragma once
// Image patches for the registration of a small patch of one image against
// the patch of another: the intensity and gradient grid of a patch, and its
// sample points with the intensities and gradients sampled at them.
//
// Points x run along the columns, y along the rows. ImageData keeps its
// points relative to its centre; a relative point p is looked up at the grid
// position (p.x + W/2, p.y + H/2), W/2 and H/2 the integer halves of the
// patch size. Lookups are bilinear and extrapolate linearly beyond the
// border cells; a non-finite position gives non-finite values and never
// reads outside the grid.
//
// No locks: the sample points of one ImageData must not be set from two
// threads at once; const use may be shared.

#include <Eigen/Core>

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace zomra::regist {

class Transform;

using PackedPatch = Eigen::Matrix<std::uint32_t, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

class ImageDataBase
{
public:
    // A patch of packed colours (0x??RRGGBB); at least 2 x 2 pixels.
    explicit ImageDataBase(const PackedPatch& patch);

    // Rebuilds the grid: grey intensity in 0..1 and its central differences
    // along x and y (one-sided at the borders), no smoothing.
    void init(const PackedPatch& patch);

    // (I, Ix, Iy) at grid position (x, y).
    Eigen::Vector3d interpolateIDxDy(double x, double y) const;
    double interpolateI(double x, double y) const;

    // Debug pictures of the grid (intensity, x and y derivative, shifted by
    // 0.5) as im.jpg, imdx.jpg and imdy.jpg in `directory`, which must exist.
    // False when the directory is empty or a picture cannot be written.
    bool saveData(const QString& directory) const;

    std::int64_t rowCount() const { return rows; }
    std::int64_t colCount() const { return cols; }
    const std::array<double, 3>& cell(std::int64_t r, std::int64_t c) const
    {
        return cells[static_cast<std::size_t>(r * cols + c)];
    }

protected:
    std::vector<std::array<double, 3>> cells;
    std::int64_t rows = 0;
    std::int64_t cols = 0;
};

class ImageData : public ImageDataBase
{
public:
    ImageData(std::uint64_t index, const PackedPatch& patch, const Eigen::Vector2d& center);
    ImageData(const ImageData&) = delete;
    ImageData& operator=(const ImageData&) = delete;

    std::uint64_t getIndex() const { return index; }
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    const Eigen::Vector2d& getCenter() const { return center; }

    // Sample points in full-image pixels; samples them, then normalises when
    // asked.
    void setPoints(const std::vector<Eigen::Vector2d>& points, bool normalise);
    // Moves the initial points by the transform and resamples.
    void transformPoints(const Transform& transform, bool normalise);
    // Samples to zero mean and unit Euclidean norm; left raw (stddev 0) when
    // their centred sum of squares is below 1e-6.
    void normalizePoints();

    std::uint64_t getNoPoints() const { return transformedPoints.size(); }
    double getPixel(std::size_t i) const { return pixels[i]; }
    const Eigen::Vector2d& getGradient(std::size_t i) const { return gradients[i]; }
    const Eigen::Vector2d& getInitPoint(std::size_t i) const { return initPoints[i]; }
    const Eigen::Vector2d& getTransformPoint(std::size_t i) const { return transformedPoints[i]; }
    double getAvg() const { return avg; }
    double getStddev() const { return stddev; }

    // q in full-image pixels lies within the patch (borders included).
    bool isPointInside(const Eigen::Vector2d& q) const;

private:
    void sample(std::size_t i, const Eigen::Vector2d& p);

    std::uint64_t index;
    Eigen::Vector2d center;
    int width;
    int height;
    double avg = 0.0;
    double stddev = 0.0;
    std::vector<Eigen::Vector2d> initPoints;
    std::vector<Eigen::Vector2d> transformedPoints;
    std::vector<double> pixels;
    std::vector<Eigen::Vector2d> gradients;
};

} // namespace zomra::regist
