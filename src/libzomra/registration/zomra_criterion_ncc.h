#pragma once
// Registration criteria: how well the samples of a moving patch match those
// of a reference patch. CriterionNCC scores 1 - the normalised
// cross-correlation of normalised samples (0 a perfect match, 2 the
// inverted pattern).

#include <cstdint>

namespace zomra::regist {

class ImageData;

class Criterion
{
public:
    enum Type : std::int32_t { NCC = 1 };

    Criterion(Type type, double minValue, double maxValue) : type(type), minValue(minValue), maxValue(maxValue) {}
    virtual ~Criterion() = default;

    virtual double computeValue(const ImageData& reference, const ImageData& moving) = 0;
    // Derivative of the value by the raw moving intensity at sample j.
    virtual double computeDerivative(const ImageData& reference, const ImageData& moving, std::uint64_t j) const = 0;

    Type getType() const { return type; }
    double getMinValue() const { return minValue; }
    double getMaxValue() const { return maxValue; }

protected:
    Type type;
    double minValue;
    double maxValue;
};

class CriterionNCC : public Criterion
{
public:
    CriterionNCC() : Criterion(NCC, 0.0, 2.0) {}

    // 1 - sum r_i m_i over the reference's samples; stored in value.
    double computeValue(const ImageData& reference, const ImageData& moving) override;
    // -(r_j - (1 - value) m_j) / stddev of the moving samples: the derivative
    // of the value by the raw moving intensity at sample j.
    double computeDerivative(const ImageData& reference, const ImageData& moving, std::uint64_t j) const override;
    double getValue() const { return value; }

private:
    double value = 2.0;
};

} // namespace zomra::regist
