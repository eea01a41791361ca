#include "libzomra/init/zomra_edge_info_matrix.h"

#include "libzomra/init/zomra_camera_image_vector.h"

#include <Eigen/LU>

namespace zomra {

namespace {

Eigen::Matrix3d inverseByCofactors(const Eigen::Matrix3d& H)
{
    Eigen::Matrix3d adj;
    adj << H(1, 1) * H(2, 2) - H(1, 2) * H(2, 1), H(0, 2) * H(2, 1) - H(0, 1) * H(2, 2),
        H(0, 1) * H(1, 2) - H(0, 2) * H(1, 1), H(1, 2) * H(2, 0) - H(1, 0) * H(2, 2),
        H(0, 0) * H(2, 2) - H(0, 2) * H(2, 0), H(0, 2) * H(1, 0) - H(0, 0) * H(1, 2),
        H(1, 0) * H(2, 1) - H(1, 1) * H(2, 0), H(0, 1) * H(2, 0) - H(0, 0) * H(2, 1),
        H(0, 0) * H(1, 1) - H(0, 1) * H(1, 0);
    return adj / H.determinant();
}

} // namespace

Eigen::Matrix3d EdgeInfoRef::homographyFrom() const
{
    const Eigen::Matrix3d H = relation->homography();
    return reversed ? inverseByCofactors(H) : H;
}

Eigen::Matrix3d EdgeInfoRef::homographyTo() const
{
    const Eigen::Matrix3d H = relation->homography();
    return reversed ? H : inverseByCofactors(H);
}

std::vector<Eigen::Vector3d> EdgeInfoRef::normalsFrom() const
{
    const auto* h = dynamic_cast<const TwoImageRelationHomography*>(relation.get());
    if (!h)
        return {};
    return reversed ? h->normalsTo() : h->normalsFrom();
}

std::vector<Eigen::Vector3d> EdgeInfoRef::normalsTo() const
{
    const auto* h = dynamic_cast<const TwoImageRelationHomography*>(relation.get());
    if (!h)
        return {};
    return reversed ? h->normalsFrom() : h->normalsTo();
}

EdgeInfoMatrix::EdgeInfoMatrix(const CameraImageVector& cameras)
{
    for (std::size_t i = 0; i < cameras.size(); ++i)
        paths.push_back(cameras[i].filePath());
}

EdgeInfoMatrix::EdgeInfoMatrix(const TwoImageRelationMatrix& relationMatrix)
    : TwoImageRelationMatrix(relationMatrix), edges(relations.size(), Eigen::Vector3d::Zero())
{
}

EdgeInfoRef EdgeInfoMatrix::operator()(std::uint32_t i, std::uint32_t j)
{
    EdgeInfoRef r;
    const std::int64_t index = pairIndex(i, j);
    if (index < 0)
        return r;
    static_cast<TwoImageRelationRef&>(r) = ref(index, i, j);
    if (static_cast<std::size_t>(index) < edges.size())
        r.edge = &edges[static_cast<std::size_t>(index)];
    return r;
}

void EdgeInfoMatrix::setPairs(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs,
                              const QStringList& imagePaths)
{
    TwoImageRelationMatrix::setPairs(pairs, imagePaths);
    edges.resize(relations.size(), Eigen::Vector3d::Zero());
}

void EdgeInfoMatrix::add(std::uint32_t i, std::uint32_t j, std::uint64_t matchCount,
                         const HomographyDecomposer& decomposer, const std::vector<std::uint64_t>& inliers,
                         const std::vector<std::uint64_t>& outliers, bool replace)
{
    auto relation = std::make_shared<TwoImageRelationHomography>();
    relation->firstImage = i;
    relation->secondImage = j;
    relation->sampleCount = matchCount;
    relation->inliers = inliers;
    relation->outliers = outliers;
    relation->status = RelationComputed;
    relation->H = decomposer.H;
    relation->solutions = decomposer.solutions;
    relation->resetSolutionIndex();
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::uint64_t index = addRelationLocked(relation, replace);
    if (index >= edges.size())
        edges.resize(index + 1, Eigen::Vector3d::Zero());
}

} // namespace zomra
