#include "libzomra/common/zomra_import_checks.h"

#include <zomra/log/Log.h>
#include <zomra/model/Gcp.h>

#include <cmath>

namespace zomra::importcheck {

namespace {

QString number(double v)
{
    return QString::number(v, 'g', 17);
}

} // namespace

QString geotagProblem(const double position[3], const double* angles, int angleCount, const double* accuracies,
                      int accuracyCount)
{
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(position[k]))
            return QStringLiteral("the position is not a finite number (%1)").arg(number(position[k]));
    for (int k = 0; k < angleCount; ++k)
        if (!std::isfinite(angles[k]))
            return QStringLiteral("an angle is not a finite number (%1)").arg(number(angles[k]));
    for (int k = 0; k < accuracyCount; ++k)
        if (!(accuracies[k] >= 0.0) || !std::isfinite(accuracies[k]))
            return QStringLiteral("an accuracy is negative or not a finite number (%1)").arg(number(accuracies[k]));
    return QString();
}

void warnGeotagSkipped(const QString& where, const QString& problem)
{
    log_warning() << "Warning w0071: " << where << ": geotag skipped: " << problem;
}

QString markProblem(double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return QStringLiteral("the position (%1, %2) is not a finite number").arg(number(x), number(y));
    return QString();
}

void warnMarkSkipped(const QString& where, const QString& problem)
{
    log_warning() << "Warning w0072: " << where << ": mark skipped: " << problem;
}

double checkedMarkScale(const QString& where, double scale)
{
    const double trimmed = GcpOnImage::trimScale(scale);
    if (!(trimmed == scale))
        log_warning() << "Warning w0073: " << where << ": mark scale " << number(scale) << " trimmed to "
                      << number(trimmed);
    return trimmed;
}

} // namespace zomra::importcheck
