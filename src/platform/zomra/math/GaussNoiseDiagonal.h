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

#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>

#include <Eigen/Core>

#include <QString>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

namespace zomra {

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
    // inverseCovariance and normaliser. A determinant at or below
    // minVariance scales every variance so that it becomes minVariance
    // (keeping the axis ratios; a near-zero determinant makes the model
    // isotropic instead); one at or above maxVariance makes the model
    // isotropic at maxVariance. False when a limit was applied.
    bool inverse();

    // normaliser * exp(-0.5 * sum v_i^2 / variance_i).
    T likelihood(const Vector& v) const;
    // The same on the leading N components of a dynamic-size vector; throws
    // std::invalid_argument when it has fewer than N.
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
    T normaliser;  // 1 / sqrt((2 pi)^N * determinant), set by inverse()
};


namespace gauss_noise_detail {

// (2 pi)^n, the factor of the normalising constant of an n-dimensional
// Gaussian.
template <class T>
inline T twoPiPower(int n)
{
    const T twoPi = T(2) * T(3.141592653589793238462643383279502884L);
    T p = T(1);
    for (int i = 0; i < n; ++i)
        p *= twoPi;
    return p;
}

} // namespace gauss_noise_detail

template <class T, int N>
GaussNoiseDiagonal<T, N>::GaussNoiseDiagonal()
    : covariance(Vector::Zero()),
      inverseCovariance(Vector::Zero()),
      weightSum(0),
      minVariance(T(0.01)),
      maxVariance(T(1e256)),
      normaliser(0)
{
}

template <class T, int N>
void GaussNoiseDiagonal<T, N>::addMultiplyVVtr(const Vector& v, T w)
{
    covariance += w * v.cwiseAbs2();
    weightSum += w;
}

template <class T, int N>
T GaussNoiseDiagonal<T, N>::determinant() const
{
    return covariance.prod();
}

template <class T, int N>
bool GaussNoiseDiagonal<T, N>::finish()
{
    // Zero, negative and vanishing sums: dividing by them would blow the
    // variances up or flip their signs.
    if (weightSum < std::numeric_limits<double>::epsilon()) {
        log_info() << "GaussNoise: non-positive weightSum " << static_cast<double>(weightSum);
        covariance.setConstant(std::cbrt(maxVariance));
        inverseCovariance = covariance.cwiseInverse();
        inverse();
        return false;
    }
    covariance *= T(1) / weightSum;
    return inverse();
}

template <class T, int N>
bool GaussNoiseDiagonal<T, N>::inverse()
{
    bool ok = true;
    T det = determinant();
    // A NaN determinant fails both comparisons and passes through unclamped.
    if (minVariance >= det) {
        log_debug() << "Covariance " << static_cast<double>(det) << " less than minVariance "
                    << static_cast<double>(minVariance);
        if (std::abs(det) >= T(1e-10))
            covariance *= std::cbrt(minVariance / det);
        else
            covariance.setConstant(std::cbrt(minVariance));
        det = determinant();
        ok = false;
    } else if (det >= maxVariance) {
        log_debug() << "Covariance " << static_cast<double>(det) << " more than maxVariance "
                    << static_cast<double>(maxVariance);
        covariance.setConstant(std::cbrt(maxVariance));
        det = determinant();
        ok = false;
    }
    inverseCovariance = covariance.cwiseInverse();
    normaliser = T(1) / std::sqrt(det * gauss_noise_detail::twoPiPower<T>(N));
    return ok;
}

template <class T, int N>
T GaussNoiseDiagonal<T, N>::likelihood(const Vector& v) const
{
    return normaliser * std::exp(T(-0.5) * v.cwiseAbs2().dot(inverseCovariance));
}

template <class T, int N>
T GaussNoiseDiagonal<T, N>::likelihood(const DynamicVector& v) const
{
    if (v.size() < N)
        throw std::invalid_argument("GaussNoiseDiagonal::likelihood: vector of size " + std::to_string(v.size())
                                    + ", at least " + std::to_string(N) + " expected");
    return likelihood(Vector(v.template head<N>()));
}

template <class T, int N>
QString GaussNoiseDiagonal<T, N>::text() const
{
    std::ostringstream s;
    s << "GaussNoiseDiagonal " << N << " determinant: " << determinant()
      << " covariance: " << covariance.transpose();
    return QString::fromStdString(s.str());
}

template <class T, int N>
void GaussNoiseDiagonal<T, N>::print() const
{
    log_info() << text();
}

template <class T, int N>
QString GaussNoiseDiagonal<T, N>::tag()
{
    return QStringLiteral("GaussNoise") + QString::number(N);
}

template <class T, int N>
void GaussNoiseDiagonal<T, N>::writeBin(BinWriter& w) const
{
    w.writeString(tag());
    for (int i = 0; i < N; ++i)
        w.write(static_cast<double>(covariance[i]));
    w.write(static_cast<double>(minVariance));
}

template <class T, int N>
bool GaussNoiseDiagonal<T, N>::readBin(BinReader& r)
{
    const QString found = r.readString();
    const QString expected = tag();
    if (found != expected) {
        log_error() << "Cannot read a " << found << " into a " << expected;
        return false;
    }
    // Read into temporaries so that a record cut short leaves the model as
    // it was.
    Vector values;
    for (int i = 0; i < N; ++i)
        values[i] = static_cast<T>(r.readDouble());
    const T minVar = static_cast<T>(r.readDouble());

    covariance = values;
    minVariance = minVar;
    weightSum = T(1);
    inverse();
    return true;
}

// The starting model of the control-point noise estimation: the default
// model (no sums, determinant limits 0.01 and 1e256).
inline GaussNoiseDiagonal<double, 3> createGCPGaussNoiseDiagonal()
{
    return GaussNoiseDiagonal<double, 3>();
}

template <class T, int N>
log::LogStreamer& operator<<(log::LogStreamer& s, const GaussNoiseDiagonal<T, N>& noise)
{
    return s << noise.text();
}

} // namespace zomra
