#pragma once
// Relations between two images of a project: the essential matrix or the
// homography of an image pair with its RANSAC settings and inliers, and the
// matrix that keeps one relation per image pair.
//
// A relation maps its first image to its second; asked for in the opposite
// order it is seen reversed (TwoImageRelationRef::reversed).

#include "libzomra/init/zomra_ransac.h"

#include <zomra/camera/CalibCamera.h>
#include <zomra/geom/FivePoint.h>

#include <Eigen/Core>

#include <QStringList>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <utility>
#include <vector>

namespace zomra {

enum TwoImageRelationStatus : std::int32_t {
    RelationNew = 1,                 // not estimated
    RelationFitFailed = 2,           // the estimation failed
    RelationDecompositionFailed = 3, // fitted, but its decomposition failed
    RelationComputed = 4,            // estimated
};

enum TwoImageRelationType : std::int32_t {
    RelationEssentialMatrix = 0,
    RelationHomography = 1,
};

class TwoImageRelationBase
{
public:
    TwoImageRelationBase() = default;
    virtual ~TwoImageRelationBase() = default;

    virtual std::shared_ptr<TwoImageRelationBase> clone() const = 0;
    virtual TwoImageRelationType type() const = 0;
    // The homography from the first image to the second; zero when the
    // relation has none.
    virtual Eigen::Matrix3d homography() const { return Eigen::Matrix3d::Zero(); }
    // The number of samples the relation was estimated from.
    virtual std::uint64_t count() const { return sampleCount; }
    // Marks the estimation as failed.
    virtual void fail() { status = RelationFitFailed; }

    void resetInlierOutlierIndices(const std::vector<std::uint64_t>& in, const std::vector<std::uint64_t>& out)
    {
        inliers = in;
        outliers = out;
    }
    bool valid() const { return status == RelationComputed; }
    void setRansacMethod(ransac::Method m) { ransacMethod = m; }

    std::uint64_t firstImage = 0;
    std::uint64_t secondImage = 0;
    std::uint64_t sampleCount = 0;
    std::vector<std::uint64_t> inliers;  // ascending sample positions
    std::vector<std::uint64_t> outliers;
    TwoImageRelationStatus status = RelationNew;
    double weight = 1.0;   // weight of the relation in the calibrations using it
    bool enabled = true;   // the relation takes part in the calibrations
    double confidence = RANSAC::DEFAULT_CONFIDENCE;
    std::uint64_t minIterations = 0;
    std::uint64_t maxIterations = 5000;
    ransac::Method ransacMethod = ransac::Plain;
};

// A plane-induced relation: the homography and the solutions of its
// decomposition, eighteen doubles each (doubles 4 to 12 a rotation column by
// column, 16 to 18 the plane normal seen from the first image).
class TwoImageRelationHomography : public TwoImageRelationBase
{
public:
    using Solution = std::array<double, 18>;

    std::shared_ptr<TwoImageRelationBase> clone() const override
    {
        return std::make_shared<TwoImageRelationHomography>(*this);
    }
    TwoImageRelationType type() const override { return RelationHomography; }
    Eigen::Matrix3d homography() const override { return H; }

    void resetSolutionIndex() { solutionIndex = 0; }
    // Fits the relation to merged samples (zomra_homography_relation.h).
    template <class Merged, class Selector>
    TwoImageRelationStatus calculate(const Merged& merged, std::uint64_t pair, const Selector& first,
                                     const Selector& second, double threshold, bool decompose);
    // The plane normal of every solution, seen from the first image.
    std::vector<Eigen::Vector3d> normalsFrom() const;
    // The same normals seen from the second image (rotated by R).
    std::vector<Eigen::Vector3d> normalsTo() const;

    Eigen::Matrix3d H = Eigen::Matrix3d::Zero();
    std::vector<Solution> solutions;
    std::uint64_t solutionIndex = 0;
};

enum EssentialMatrixType : std::int32_t {
    EssentialMatrixHartley = 0,
    EssentialMatrixNister = 1,
    EssentialMatrixFivePoint = 2,
};

enum ErrorEstimatorType : std::int32_t {
    ErrorTwoSidedSampson = 0,
    ErrorTwoSidedSampsonMSAC = 1,
    ErrorScalingTwoSidedSampson = 2,
    ErrorEpipolarLineDistance = 3,
};
std::ostream& operator<<(std::ostream& os, ErrorEstimatorType type);

enum MultipleSolutionErrorEstimatorType : std::int32_t {
    MultipleSolutionPlain = 0,
    PosePriorThreshold = 1,
};

struct MultipleSolutionErrorEstimatorPosePriorParams
{
    Eigen::Matrix3d rotationPrior = Eigen::Matrix3d::Identity();
    Eigen::Vector3d translationPrior = Eigen::Vector3d::Zero();
    Eigen::Vector3d firstThreshold = Eigen::Vector3d::Zero();  // rotation, radians per component
    Eigen::Vector3d secondThreshold = Eigen::Vector3d::Zero(); // translation direction, per component
};

// The essential-matrix relation of an image pair. calculate() (in
// zomra_essential_matrix_relation.h) estimates it from the pair's matches.
class TwoImageRelationEssentialMatrix : public TwoImageRelationBase
{
public:
    std::shared_ptr<TwoImageRelationBase> clone() const override
    {
        return std::make_shared<TwoImageRelationEssentialMatrix>(*this);
    }
    TwoImageRelationType type() const override { return RelationEssentialMatrix; }

    void setEssentialMatrixAlgorithm(EssentialMatrixType t) { essentialMatrixType = t; }
    void setErrorEstimatorAlgorithm(ErrorEstimatorType t) { errorEstimatorType = t; }
    void setMultipleSolutionErrorEstimatorAlgorithm(MultipleSolutionErrorEstimatorType t) { multipleSolutionType = t; }
    void setPosePriorParams(const MultipleSolutionErrorEstimatorPosePriorParams& p) { posePrior = p; }

    template <class M>
    TwoImageRelationStatus calculate(const M& matches, double threshold, std::uint64_t divisions, bool decompose);
    template <class M, class Model>
    TwoImageRelationStatus calculateSelectErrorEstimator(Model& model, const M& matches, double threshold,
                                                         std::uint64_t divisions, bool decompose);
    template <class M, class E, class Model>
    TwoImageRelationStatus calculateSelectMultipleSolutionErrorEstimator(Model& model, const M& matches,
                                                                         const E& estimator, std::uint64_t divisions,
                                                                         bool decompose);
    template <class M, class W, class Model>
    TwoImageRelationStatus calculateEssentialMatrix(Model& model, const M& matches, W& wrapper,
                                                    std::uint64_t divisions, bool decompose);

    Eigen::Matrix3d essentialMatrix = Eigen::Matrix3d::Zero();
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
    Eigen::Vector3d secondCentre = Eigen::Vector3d::Zero(); // -R^T t
    bool refined = true; // false once estimated: the pose has not been refined since
    EssentialMatrixType essentialMatrixType = EssentialMatrixFivePoint;
    ErrorEstimatorType errorEstimatorType = ErrorTwoSidedSampson;
    MultipleSolutionErrorEstimatorType multipleSolutionType = MultipleSolutionPlain;
    MultipleSolutionErrorEstimatorPosePriorParams posePrior;
};

// A relation seen in the order it was asked for.
struct TwoImageRelationRef
{
    std::shared_ptr<TwoImageRelationBase> relation;
    bool reversed = false; // asked for as (second, first)

    explicit operator bool() const { return relation != nullptr; }
};

// One relation per image pair, addressed by a relation index and by the
// pair (either order). Relation objects are shared by copies; each copy has
// its own mutex, which guards setRelation, addPair and addRelationU.
class TwoImageRelationMatrix
{
public:
    TwoImageRelationMatrix() = default;
    TwoImageRelationMatrix(const TwoImageRelationMatrix& o);
    TwoImageRelationMatrix& operator=(const TwoImageRelationMatrix& o);
    virtual ~TwoImageRelationMatrix() = default;

    // One empty relation slot per pair, at the pair's position.
    virtual void setPairs(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs, const QStringList& paths);

    // The relation index of (i, j) or (j, i); -1 when none.
    std::int64_t pairIndex(std::uint32_t i, std::uint32_t j) const;
    TwoImageRelationRef ref(std::int64_t index, std::uint32_t i, std::uint32_t j) const;
    TwoImageRelationRef constRef(std::int64_t index, std::uint32_t i, std::uint32_t j) const { return ref(index, i, j); }
    // Indices of the relations present whose type differs, ascending.
    std::vector<std::uint64_t> relationsNotOfType(TwoImageRelationType type) const;

    // Safe from several threads at once.
    void setRelation(std::uint64_t index, std::shared_ptr<TwoImageRelationBase> relation);
    void addPair(std::uint64_t index, std::pair<std::uint32_t, std::uint32_t> pair);
    // Adds a relation for its pair and returns its index; an existing pair
    // keeps its index and gets the relation when `replace` is set.
    std::uint64_t addRelationU(std::shared_ptr<TwoImageRelationBase> relation, bool replace);

    std::size_t size() const { return relations.size(); }

    std::vector<std::shared_ptr<TwoImageRelationBase>> relations;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::int32_t> pairIndices; // (first, second) -> index
    QStringList paths;

protected:
    std::uint64_t addRelationLocked(std::shared_ptr<TwoImageRelationBase> relation, bool replace);
    mutable std::mutex m_mutex;
};

} // namespace zomra
