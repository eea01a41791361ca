#pragma once
// The edges of the image graph of the calibration by homographies: a
// relation matrix that keeps one 3-vector beside every relation and takes
// homography relations from several threads at once.

#include "libzomra/init/zomra_homography_decomposer.h"
#include "libzomra/init/zomra_two_image_relation.h"

#include <Eigen/Core>

#include <vector>

namespace zomra {

class CameraImageVector;

// A relation seen in the order it was asked for, with its edge vector.
// Valid while the matrix's edge-vector list is not resized.
struct EdgeInfoRef : TwoImageRelationRef
{
    // Maps the first image as asked into the second.
    Eigen::Matrix3d homographyFrom() const;
    // Maps the second image as asked into the first.
    Eigen::Matrix3d homographyTo() const;
    // The plane normals of the solutions, from the first and the second
    // image as asked (homography relations only).
    std::vector<Eigen::Vector3d> normalsFrom() const;
    std::vector<Eigen::Vector3d> normalsTo() const;
    void resetInlierOutlierIndices(const std::vector<std::uint64_t>& in, const std::vector<std::uint64_t>& out) const
    {
        relation->resetInlierOutlierIndices(in, out);
    }

    Eigen::Vector3d* edge = nullptr;
};

class EdgeInfoMatrix : public TwoImageRelationMatrix
{
public:
    // No relation over the image paths of the cameras.
    explicit EdgeInfoMatrix(const CameraImageVector& cameras);
    // The relations of `relations` (shared) with a zero edge vector each.
    explicit EdgeInfoMatrix(const TwoImageRelationMatrix& relations);

    EdgeInfoRef operator()(std::uint32_t i, std::uint32_t j);

    void setPairs(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs,
                  const QStringList& imagePaths) override;

    // Adds the homography relation of (i, j) from a decomposed fit; safe
    // from several threads at once.
    void add(std::uint32_t i, std::uint32_t j, std::uint64_t matchCount, const HomographyDecomposer& decomposer,
             const std::vector<std::uint64_t>& inliers, const std::vector<std::uint64_t>& outliers, bool replace);

    std::vector<Eigen::Vector3d> edges;
};

} // namespace zomra
