#pragma once
// Gradient descent of a registration criterion over the parameters of a
// transform that moves the sample points of the moving patch: full steps of
// the unscaled gradient, with a decimal line search (steps 0.1, 0.01, ...
// down to the tolerance) when a full step makes things worse. A run ends
// when the decrease falls below the tolerance, after maxIters accepted
// steps, or at the first value that is not finite: the transform then gets
// its start parameters back and the value is NaN.

#include <cstdint>

namespace zomra::regist {

class Criterion;
class ImageData;
class Transform;

class Optimizer
{
public:
    enum Type : std::int32_t { GradientDescent = 0 };

    explicit Optimizer(Type type) : type(type) {}
    virtual ~Optimizer() = default;
    // reference: normalised samples, only read; moving: at least as many
    // sample points; transform: the start parameters in, the best out.
    virtual bool run(const ImageData& reference, ImageData& moving, Transform& transform, Criterion& criterion) = 0;
    const Type& getType() const { return type; }

protected:
    Type type;
};

class OptimizerGradientDescent : public Optimizer
{
public:
    OptimizerGradientDescent(int maxIters, double tolerance)
        : Optimizer(GradientDescent), maxIters(maxIters), tolerance(tolerance)
    {
    }

    bool run(const ImageData& reference, ImageData& moving, Transform& transform, Criterion& criterion) override;
    double getValue() const { return value; }
    int getNoIters() const { return noIters; }

private:
    int maxIters;
    double tolerance;
    double value = 0.0;
    int noIters = 0;
};

} // namespace zomra::regist
