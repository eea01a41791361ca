#include "libzomra/common/zomra_gauss_noise_diagonal.h"

#include <zomra/io/BinStreams.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

namespace zomra {

namespace {

// (2 pi)^n, the factor of the normalising constant of an n-dimensional
// Gaussian.
template <class T>
T twoPiPower(int n)
{
    const T twoPi = T(2) * T(3.141592653589793238462643383279502884L);
    T p = T(1);
    for (int i = 0; i < n; ++i)
        p *= twoPi;
    return p;
}

} // namespace

template <class T, int N>
GaussNoiseDiagonal<T, N>::GaussNoiseDiagonal()
    : covariance(Vector::Zero()),
      inverseCovariance(Vector::Zero()),
      weightSum(0),
      minVariance(T(0.01)),
      maxVariance(T(1e256)),
      normalizer(0)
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
    normalizer = T(1) / std::sqrt(det * twoPiPower<T>(N));
    return ok;
}

template <class T, int N>
T GaussNoiseDiagonal<T, N>::likelihood(const Vector& v) const
{
    return normalizer * std::exp(T(-0.5) * v.cwiseAbs2().dot(inverseCovariance));
}

template <class T, int N>
T GaussNoiseDiagonal<T, N>::likelihood(const DynamicVector& v) const
{
    if (v.size() != N)
        throw std::invalid_argument("GaussNoiseDiagonal::likelihood: vector of size " + std::to_string(v.size())
                                    + ", expected " + std::to_string(N));
    return likelihood(Vector(v));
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

template class GaussNoiseDiagonal<double, 3>;

GaussNoiseDiagonal<double, 3> createGCPGaussNoiseDiagonal()
{
    return GaussNoiseDiagonal<double, 3>();
}

} // namespace zomra
