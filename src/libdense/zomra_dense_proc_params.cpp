#include "libdense/zomra_dense_proc_params.h"

#include <boost/geometry/algorithms/covered_by.hpp>
#include <boost/geometry/core/access.hpp>
#include <boost/geometry/core/coordinate_dimension.hpp>
#include <boost/geometry/core/coordinate_system.hpp>
#include <boost/geometry/core/coordinate_type.hpp>
#include <boost/geometry/core/cs.hpp>
#include <boost/geometry/core/tag.hpp>
#include <boost/geometry/geometries/register/ring.hpp>

#include <cmath>
#include <set>
#include <utility>

// The area is tested in place: its points and the vector holding them are
// registered as a Boost.Geometry point and ring (clockwise, closed).
namespace boost::geometry::traits {

template <>
struct tag<Eigen::Vector2d> {
    using type = point_tag;
};
template <>
struct coordinate_type<Eigen::Vector2d> {
    using type = double;
};
template <>
struct coordinate_system<Eigen::Vector2d> {
    using type = cs::cartesian;
};
template <>
struct dimension<Eigen::Vector2d> : boost::mpl::int_<2> {
};
template <std::size_t D>
struct access<Eigen::Vector2d, D> {
    static double get(const Eigen::Vector2d& p) { return p[Eigen::Index(D)]; }
    static void set(Eigen::Vector2d& p, double v) { p[Eigen::Index(D)] = v; }
};

} // namespace boost::geometry::traits

BOOST_GEOMETRY_REGISTER_RING(std::vector<Eigen::Vector2d>)

namespace zomra::dense {

DenseProcParams::DenseProcParams(const DenseParams& options) : DenseParams(options)
{
    const int density = pclDensity;
    const int window = pclWindowSize;
    cellSize = float(density) * std::ldexp(1.0f, pclImageDownscaleFactor);
    invCellSize = 1.0f / cellSize;
    cellMargin = (window - 1) / (2 * density) + 1;
    pixelMargin = density * cellMargin;
    invWindowSpan = 1.0f / float(window - 1);
    minOtherPhotos = std::uint64_t(pclMinNoMatches - 1);
    noWindowSamples = std::uint64_t(window) * std::uint64_t(window);
    windowArea = float(window * window);
    invNoWindowSamples = 1.0f / windowArea;
    levelScales.resize(8);
    levelCellSizes.resize(8);
    levelWindowCorners.resize(8);
    for (int i = 0; i < 8; ++i) {
        levelScales[std::size_t(i)] = std::ldexp(1.0f, -i);
        levelCellSizes[std::size_t(i)] = float(density) * std::ldexp(1.0f, i);
        const float h = float(window - 1) * 0.5f * std::ldexp(1.0f, i);
        levelWindowCorners[std::size_t(i)] = {Eigen::Vector2f(-h, -h), Eigen::Vector2f(h, -h),
                                              Eigen::Vector2f(-h, h), Eigen::Vector2f(h, h)};
    }
}

QString DenseProcParams::rawPath(const QString& group, std::uint64_t part) const
{
    return filePath(dataDir, projectName, QStringLiteral("densified_point_cloud"), group, part, QStringLiteral(".zrb"));
}

QString DenseProcParams::dataPath(const QString& group, std::uint64_t part) const
{
    return filePath(dataDir, projectName, QStringLiteral("densification_data"), group, part, QStringLiteral(".zrb"));
}

QString DenseProcParams::groupIndexPath(const QString& group) const
{
    return filePath(tempDir, projectName, QStringLiteral("gidx"), group, kNoIndex, QStringLiteral(".tmp"));
}

QString DenseProcParams::clusterIndexPath(const QString& group, std::uint64_t cluster) const
{
    return filePath(tempDir, projectName, QStringLiteral("cidx"), group, cluster, QStringLiteral(".tmp"));
}

QString DenseProcParams::clusterRawPath(const QString& group, std::uint64_t cluster) const
{
    return filePath(tempDir, projectName, QStringLiteral("raw"), group, cluster, QStringLiteral(".tmp"));
}

QString DenseProcParams::clusterDataPath(const QString& group, std::uint64_t cluster) const
{
    return filePath(tempDir, projectName, QStringLiteral("data"), group, cluster, QStringLiteral(".tmp"));
}

QString DenseProcParams::clusterTexPath(const QString& group, std::uint64_t cluster) const
{
    return filePath(tempDir, projectName, QStringLiteral("tex"), group, cluster, QStringLiteral(".tmp"));
}

QString DenseProcParams::tileRawPath(const QString& group, std::uint64_t cluster, std::uint64_t tile) const
{
    return filePath(tempDir, projectName, QStringLiteral("raw"), group, cluster, tile, QStringLiteral(".tmp"));
}

QString DenseProcParams::tileDataPath(const QString& group, std::uint64_t cluster, std::uint64_t tile) const
{
    return filePath(tempDir, projectName, QStringLiteral("data"), group, cluster, tile, QStringLiteral(".tmp"));
}

bool isUsableArea(const std::vector<Eigen::Vector2d>& ring)
{
    // Fewer than four points is less than a closed triangle.
    if (ring.size() < 4 || ring.front() != ring.back())
        return false;
    std::set<std::pair<double, double>> distinct;
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        distinct.emplace(ring[i].x(), ring[i].y());
        if (distinct.size() >= 3)
            return true;
    }
    return false;
}

bool DenseProcParams::isInsideRoi(const Eigen::Vector3f& p) const
{
    if (!pclUseProcessingArea)
        return true;
    const double z = double(p.z());
    if (z < minAltitude || z > maxAltitude)
        return false;
    if (!isUsableArea(area))
        return false;
    return boost::geometry::covered_by(Eigen::Vector2d(double(p.x()), double(p.y())), area);
}

namespace {

QString stem(const QString& folder, const QString& prefix, const QString& kind, const QString& group)
{
    QString name = folder + prefix;
    if (!group.isEmpty())
        name += QLatin1Char('_') + group;
    return name + QLatin1Char('_') + kind;
}

} // namespace

QString filePath(const QString& folder, const QString& prefix, const QString& kind, const QString& group,
                 std::uint64_t index, const QString& extension)
{
    QString name = stem(folder, prefix, kind, group);
    if (index != kNoIndex)
        name += QStringLiteral("_part_") + QString::number(index + 1);
    return name + extension;
}

QString filePath(const QString& folder, const QString& prefix, const QString& kind, const QString& group,
                 std::uint64_t index1, std::uint64_t index2, const QString& extension)
{
    return stem(folder, prefix, kind, group) + QStringLiteral("_part_") + QString::number(index1 + 1) +
           QLatin1Char('_') + QString::number(index2 + 1) + extension;
}

QString statusMessage(const QString& message, const QString& group, std::uint64_t cluster,
                      std::uint64_t noClusters)
{
    QString text = message + QLatin1Char(' ');
    if (group.isEmpty())
        return text;
    QString prefix = QStringLiteral("Group ") + group;
    if (cluster != kNoIndex) {
        prefix += QStringLiteral(", cluster ") + QString::number(cluster + 1);
        if (noClusters != kNoIndex)
            prefix += QLatin1Char('/') + QString::number(noClusters);
    }
    prefix += QStringLiteral(" : ");
    text[0] = text[0].toLower();
    return prefix + text;
}

} // namespace zomra::dense
