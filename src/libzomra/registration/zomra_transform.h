#pragma once
// Parametric 2D transforms of the image registration: the affine transform
// driven by the optimiser, and the affine flow transform whose displacement
// is linear in its parameters through a position-dependent design matrix.

#include <Eigen/Core>

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace zomra::regist {

class Transform
{
public:
    enum Type : std::int32_t { Affine = 0 };

    Transform(Type type, int n) : type(type), params(static_cast<std::size_t>(n), 0.0) {}
    virtual ~Transform() = default;
    Transform(const Transform&) = default;
    Transform& operator=(const Transform&) = default;

    virtual void init() = 0;
    virtual Eigen::Vector2d computeValue(const Eigen::Vector2d& p) const = 0;
    // d computeValue(p) / d params[i].
    virtual Eigen::Vector2d computeDerivative(const Eigen::Vector2d& p, int i) const = 0;

    Type getType() const { return type; }
    int getNoParams() const { return static_cast<int>(params.size()); }
    double getParam(int i) const { return params[static_cast<std::size_t>(i)]; }
    void setParam(int i, double v) { params[static_cast<std::size_t>(i)] = v; }
    // Copies the first getNoParams() values.
    void setParams(const std::vector<double>& values)
    {
        for (std::size_t i = 0; i < params.size(); ++i)
            params[i] = values[i];
    }

protected:
    Type type;
    std::vector<double> params;
};

// x' = p0 x + p1 y + p4, y' = p2 x + p3 y + p5. All parameters start at 0;
// init() sets the identity.
class TransformAffine : public Transform
{
public:
    TransformAffine() : Transform(Affine, 6) {}
    void init() override;
    Eigen::Vector2d computeValue(const Eigen::Vector2d& p) const override;
    Eigen::Vector2d computeDerivative(const Eigen::Vector2d& p, int i) const override;
};

class MatrixFlowTransform
{
public:
    enum Type : std::int32_t { FlowAffine = 1 };

    MatrixFlowTransform(Type type, int n) : type(type), params(n) {}
    virtual ~MatrixFlowTransform() = default;

    virtual void init() = 0;
    // Fits the parameters so that transform(from[j]) is about to[j].
    virtual bool init(const std::vector<Eigen::Vector2d>& from, const std::vector<Eigen::Vector2d>& to) = 0;
    virtual void transform(const Eigen::Vector2d& in, Eigen::Vector2d& out) const = 0;
    virtual void computeDesignMatrix(const Eigen::Vector2d& p, Eigen::MatrixXd& M) const = 0;
    // Only the position-dependent entries of a matrix computeDesignMatrix filled.
    virtual void updateDesignMatrix(const Eigen::Vector2d& p, Eigen::MatrixXd& M) const = 0;

    Type getType() const { return type; }
    const Eigen::VectorXd& getParams() const { return params; }

protected:
    Type type;
    Eigen::VectorXd params;
};

// The flow at (x, y) is M params with M = [dx dy 0 0 1 0; 0 0 dx dy 0 1],
// (dx, dy) = (x, y) - center; the transformed point is the point minus its
// flow. All parameters 0 is the identity.
class TransformFlowAffine : public MatrixFlowTransform
{
public:
    TransformFlowAffine();
    explicit TransformFlowAffine(const Eigen::Vector2d& center);

    void init() override;
    // False, parameters unchanged, for lists of unequal length or fewer than
    // three pairs.
    bool init(const std::vector<Eigen::Vector2d>& from, const std::vector<Eigen::Vector2d>& to) override;
    void transform(const Eigen::Vector2d& in, Eigen::Vector2d& out) const override;
    void computeDesignMatrix(const Eigen::Vector2d& p, Eigen::MatrixXd& M) const override;
    void updateDesignMatrix(const Eigen::Vector2d& p, Eigen::MatrixXd& M) const override;

    Eigen::Vector2d center{0.0, 0.0};
};

// "Affine flow transform: p0 .. p5\ncenter: cx cy".
std::ostream& operator<<(std::ostream& os, const TransformFlowAffine& t);

} // namespace zomra::regist
