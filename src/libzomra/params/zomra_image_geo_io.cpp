#include "libzomra/params/zomra_image_geo_io.h"

#include "libzomra/params/zomra_inputs.h"

#include <zomra/file/File.h>
#include <zomra/log/Log.h>
#include <zomra/text/Text.h>

#include <QSaveFile>

namespace zomra {

namespace {

QString quotedField(const QString& text, const QString& separator)
{
    const bool needsQuotes = (!separator.isEmpty() && text.contains(separator)) || text.contains(QLatin1Char('"')) ||
                             text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    if (!needsQuotes)
        return text;
    QString q = text;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// The default format of a text stream: 6 significant digits.
QString defaultNumber(double v) { return QString::number(v, 'g', 6); }

} // namespace

bool ImageGeoIO::writeGeotags(const Inputs& inputs, const QString& path, const QString& separator, bool swapXY,
                              bool withName, bool withOrientation, bool withAccuracy)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        log_warning() << "Unable to write " << path << ": " << file.errorString();
        return false;
    }
    QString text;
    for (const InputImage& image : inputs.images) {
        QStringList fields;
        if (withName)
            fields << quotedField(file::basename(image.path), separator);
        const Eigen::Vector3d& p = image.geo.xyz;
        fields << text::niceDouble(swapXY ? p.y() : p.x(), -1) << text::niceDouble(swapXY ? p.x() : p.y(), -1)
               << text::niceDouble(p.z(), -1);
        if (withOrientation) {
            OmegaPhiKappa opk = computeOPK(inputs, image.geo);
            opk.convert(UnitDegrees);
            fields << defaultNumber(opk.omega()) << defaultNumber(opk.phi()) << defaultNumber(opk.kappa());
        }
        if (withAccuracy)
            fields << defaultNumber(image.geo.accXY) << defaultNumber(image.geo.accZ);
        text += fields.join(separator);
        text += QLatin1Char('\n');
    }
    const QByteArray bytes = text.toUtf8();
    // Without commit() the temporary file is discarded and `path` stays as
    // it was.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        log_warning() << "Unable to write " << path << ": " << file.errorString();
        return false;
    }
    return true;
}

} // namespace zomra
