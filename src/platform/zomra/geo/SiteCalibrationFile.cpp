// Site calibration text files.

#include "zomra/geo/CoordSystem.h"

#include "zomra/log/Log.h"
#include "zomra/math/RotationMatrix.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QRegularExpression>

#include <cmath>

namespace zomra::geo {

namespace {

const char kHeader[] =
    "# site calibration: rotX rotY rotZ (rad) tX tY tZ scale; projected system WKT; vertical offset";
constexpr qint64 kMaxFileSize = 1 << 20;

QString number(double v) { return QString::number(v, 'g', 17); }

} // namespace

bool writeSiteCalibration(const QString& path, const SiteCalibration& sc, char sep)
{
    if (sep == '\n' || sep == '\r' || sep == '\0' || sep == '.' || sep == '-' || sep == '+' || sep == 'e' ||
        sep == 'E' || (sep >= '0' && sep <= '9')) {
        zomra::log_error() << "Site calibration: unusable separator";
        return false;
    }
    const QString wkt = sc.projCS().wkt();
    if (wkt.isEmpty()) {
        zomra::log_error() << "Site calibration: no projected system to write";
        return false;
    }
    const Eigen::RowVector3d a = sc.transf().R.eulerAngles();
    const Eigen::Vector3d& t = sc.transf().t;
    const QStringList values{number(a[0]), number(a[1]), number(a[2]), number(t[0]),
                             number(t[1]), number(t[2]), number(sc.transf().s)};
    QString text = QString::fromLatin1(kHeader) + '\n';
    text += values.join(QChar::fromLatin1(sep)) + '\n';
    text += wkt + '\n';
    text += number(sc.projCS().vertDef().height) + '\n';

    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text)) {
        zomra::log_error() << "Site calibration: cannot write " << path << ": " << f.errorString();
        return false;
    }
    f.write(text.toUtf8());
    if (!f.commit()) {
        zomra::log_error() << "Site calibration: cannot write " << path << ": " << f.errorString();
        return false;
    }
    return true;
}

bool readSiteCalibration(const QString& path, SiteCalibration& sc)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        zomra::log_warning() << "Site calibration: cannot open " << path;
        return false;
    }
    if (f.size() > kMaxFileSize) {
        zomra::log_warning() << "Site calibration: " << path << " is too large";
        return false;
    }
    const QString text = QString::fromUtf8(f.read(kMaxFileSize + 1));
    QStringList lines;
    for (const QString& l : text.split('\n')) {
        const QString t = l.trimmed();
        if (!t.isEmpty() && !t.startsWith('#'))
            lines << t;
    }
    if (lines.size() < 2) {
        zomra::log_warning() << "Site calibration: " << path << " lacks the parameters or the WKT";
        return false;
    }
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    const QStringList fields = lines[0].split(separators, Qt::SkipEmptyParts);
    if (fields.size() != 7) {
        zomra::log_warning() << "Site calibration: " << path << ": expected 7 parameters, found " << fields.size();
        return false;
    }
    double v[7];
    for (int i = 0; i < 7; ++i) {
        bool ok = false;
        v[i] = fields[i].toDouble(&ok); // QString::toDouble uses the C locale
        if (!ok || !std::isfinite(v[i])) {
            zomra::log_warning() << "Site calibration: " << path << ": invalid number " << fields[i];
            return false;
        }
    }
    if (!(v[6] > 0)) {
        zomra::log_warning() << "Site calibration: " << path << ": the scale must be positive";
        return false;
    }
    double height = 0.0;
    if (lines.size() >= 3) {
        bool ok = false;
        height = lines[2].toDouble(&ok);
        if (!ok || !std::isfinite(height)) {
            zomra::log_warning() << "Site calibration: " << path << ": invalid vertical offset " << lines[2];
            return false;
        }
    }
    CoordSystem proj;
    if (!proj.set(lines[1], VerticalDef(AltGeoidHeight, height)) || !proj.isProjCS()) {
        zomra::log_warning() << "Site calibration: " << path << ": the WKT is not a projected system";
        return false;
    }
    SiteCalibration result;
    result.set(proj, RigidTransform3D::fromParameters(v[0], v[1], v[2], v[3], v[4], v[5], v[6]));
    sc = result;
    return true;
}

} // namespace zomra::geo
