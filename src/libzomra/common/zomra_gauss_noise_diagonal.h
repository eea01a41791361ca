#pragma once
// A zero-mean Gaussian error model with a diagonal covariance.
//
// A model is filled by accumulating weighted residual vectors
// (addMultiplyVVtr), turned into per-axis variances by finish(), kept inside
// limits on its determinant by inverse(), and then evaluated as a density of
// residuals (likelihood). The system uses GaussNoiseDiagonal<double, 3> for
// the 3D error of control points.
//
// Despite their names, minVariance and maxVariance bound the determinant
// (the product of the variances), not a single variance.
//
// Binary record (writeBin/readBin): the tag "GaussNoise<N>" as a binary-stream
// string, the N variances as float64, then minVariance as float64. The other
// fields are not stored; readBin recomputes them.
//
// A plain value type; one thread at a time.

#include <zomra/log/Log.h>

#include <Eigen/Core>

#include <QString>

namespace zomra {

class BinReader;
class BinWriter;

template <class T, int N>
class GaussNoiseDiagonal
{
public:
    using Vector = Eigen::Matrix<T, N, 1>;
    using DynamicVector = Eigen::Matrix<T, Eigen::Dynamic, 1>;

    GaussNoiseDiagonal();

    // Adds w * v_i^2 to covariance(i) for every axis and w to weightSum.
    void addMultiplyVVtr(const Vector& v, T w);

    // Divides the accumulated sums by weightSum and calls inverse(). A weight
    // sum below 2^-52 makes the widest allowed isotropic model (every variance
    // cbrt(maxVariance)). False when the model had to be replaced or limited.
    // weightSum keeps its value.
    bool finish();

    // Clamps the determinant into (minVariance, maxVariance) and sets
    // inverseCovariance and normalizer. A determinant at or below
    // minVariance scales every variance so that it becomes minVariance
    // (keeping the axis ratios; a near-zero determinant makes the model
    // isotropic instead); one at or above maxVariance makes the model
    // isotropic at maxVariance. False when a limit was applied.
    bool inverse();

    // normalizer * exp(-0.5 * sum v_i^2 / variance_i).
    T likelihood(const Vector& v) const;
    // The same for a dynamic-size vector; throws std::invalid_argument when
    // it does not have N elements.
    T likelihood(const DynamicVector& v) const;

    // The product of the variances.
    T determinant() const;

    // "GaussNoiseDiagonal <N> determinant: <det> covariance: <variances>",
    // the variances as one row in Eigen's default matrix text format.
    QString text() const;
    // Logs text() at info level.
    void print() const;

    // "GaussNoise" followed by N in decimal.
    static QString tag();

    // Appends the model record. Throws what the writer throws.
    void writeBin(BinWriter& w) const;
    // Reads a model record. A record with another tag logs an error, leaves
    // the model unchanged with only the string consumed, and returns false.
    // A record cut short throws std::runtime_error("file too small") and
    // leaves the model unchanged. On success weightSum becomes 1 and
    // inverse() recomputes the derived fields; maxVariance is kept.
    bool readBin(BinReader& r);

    Vector covariance;        // sums while accumulating, variances after finish()
    Vector inverseCovariance; // 1 / variance per axis, set by inverse()
    T weightSum;
    T minVariance; // lower limit of the determinant
    T maxVariance; // upper limit of the determinant
    T normalizer;  // 1 / sqrt((2 pi)^N * determinant), set by inverse()
};

extern template class GaussNoiseDiagonal<double, 3>;

// The starting model of the control-point noise estimation: the default
// model (no sums, determinant limits 0.01 and 1e256).
GaussNoiseDiagonal<double, 3> createGCPGaussNoiseDiagonal();

template <class T, int N>
log::LogStreamer& operator<<(log::LogStreamer& s, const GaussNoiseDiagonal<T, N>& noise)
{
    return s << noise.text();
}

} // namespace zomra
