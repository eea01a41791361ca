#include "libzomra/common/zomra_geo_importer.h"

#include "libzomra/common/zomra_csv_dialect.h"
#include "libzomra/common/zomra_import_checks.h"
#include "libzomra/params/zomra_inputs.h"

#include <zomra/file/File.h>
#include <zomra/log/Log.h>
#include <zomra/model/InputImage.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zomra {

namespace {

// Remainder on division by 360 with the sign of the value: 400 -> 40,
// -400 -> -40, 720 -> 0.
double wrap360(double angle)
{
    return std::fmod(angle, 360.0);
}

template <class Angles, class Op>
void combineAngles(Angles& a, const Angles& b, Op op)
{
    const Angles bd = [&] {
        Angles t = b;
        t.convert(UnitDegrees);
        return t;
    }();
    a.convert(UnitDegrees);
    double x[3], y[3];
    if constexpr (std::is_same_v<Angles, OmegaPhiKappa>) {
        x[0] = a.omega(), x[1] = a.phi(), x[2] = a.kappa();
        y[0] = bd.omega(), y[1] = bd.phi(), y[2] = bd.kappa();
    } else {
        x[0] = a.yaw(), x[1] = a.pitch(), x[2] = a.roll();
        y[0] = bd.yaw(), y[1] = bd.pitch(), y[2] = bd.roll();
    }
    a.reset(wrap360(op(x[0], y[0])), wrap360(op(x[1], y[1])), wrap360(op(x[2], y[2])), UnitDegrees, a.valid());
}

template <class Angles>
void scaleAngles(Angles& a, double factor)
{
    a.convert(UnitDegrees);
    double x[3];
    if constexpr (std::is_same_v<Angles, OmegaPhiKappa>)
        x[0] = a.omega(), x[1] = a.phi(), x[2] = a.kappa();
    else
        x[0] = a.yaw(), x[1] = a.pitch(), x[2] = a.roll();
    a.reset(wrap360(x[0] * factor), wrap360(x[1] * factor), wrap360(x[2] * factor), UnitDegrees, a.valid());
}

} // namespace

// --- Geotag ----------------------------------------------------------------------

void Geotag::setLatLngAlt(double lat, double lng, double alt)
{
    latX = lat;
    lngY = lng;
    altZ = alt;
    isLatLng = true;
}

void Geotag::setXYZ(double x, double y, double z)
{
    latX = x;
    lngY = y;
    altZ = z;
    isLatLng = false;
}

void Geotag::setTolerance(double xy, double z)
{
    toleranceXY = xy;
    toleranceZ = z;
    hasTolerance = true;
}

void Geotag::setOPK(double omega, double phi, double kappa)
{
    opk.reset(omega, phi, kappa, UnitDegrees, true);
}

void Geotag::setYPR(double yaw, double pitch, double roll, bool perp)
{
    ypr.reset(yaw, pitch, roll, UnitDegrees, true);
    perpCamera = perp;
}

Geotag& Geotag::operator+=(const Geotag& o)
{
    latX += o.latX;
    lngY += o.lngY;
    altZ += o.altZ;
    toleranceXY += o.toleranceXY;
    toleranceZ += o.toleranceZ;
    const auto plus = [](double a, double b) { return a + b; };
    combineAngles(ypr, o.ypr, plus);
    combineAngles(opk, o.opk, plus);
    if (!o.hasTolerance)
        hasTolerance = false;
    return *this;
}

Geotag& Geotag::operator-=(const Geotag& o)
{
    latX -= o.latX;
    lngY -= o.lngY;
    altZ -= o.altZ;
    toleranceXY -= o.toleranceXY;
    toleranceZ -= o.toleranceZ;
    const auto minus = [](double a, double b) { return a - b; };
    combineAngles(ypr, o.ypr, minus);
    combineAngles(opk, o.opk, minus);
    if (!o.hasTolerance)
        hasTolerance = false;
    return *this;
}

Geotag& Geotag::operator*=(double factor)
{
    latX *= factor;
    lngY *= factor;
    altZ *= factor;
    toleranceXY *= factor;
    toleranceZ *= factor;
    scaleAngles(ypr, factor);
    scaleAngles(opk, factor);
    return *this;
}

void Geotag::toGeo(GeoData& geo, bool onlyValid) const
{
    geo.xyz = Eigen::Vector3d(latX, lngY, altZ);
    if (isLatLng)
        geo.gps = Eigen::Vector3d(altZ, latX, lngY); // altitude, latitude, longitude
    if (!onlyValid || hasTolerance) {
        geo.accXY = toleranceXY;
        geo.accZ = toleranceZ;
    }
    if (!onlyValid || ypr.valid() || opk.valid()) {
        geo.ypr = ypr;
        geo.opk = opk;
        geo.opkSelected = !ypr.valid();
        geo.perpCamera = perpCamera;
    }
}

bool Geotag::isXYZValid() const
{
    // Written so that NaN fails every comparison.
    return std::fabs(latX) >= 1e-8 && std::fabs(lngY) >= 1e-8 && std::fabs(altZ) >= 1e-8;
}

bool Geotag::hasInvalid() const
{
    return !((opk.valid() || ypr.valid()) && hasTolerance);
}

double Geotag::getValueFromName(const QString& name) const
{
    if (name == QLatin1String("lat/x"))
        return latX;
    if (name == QLatin1String("lng/y"))
        return lngY;
    if (name == QLatin1String("alt/z"))
        return altZ;
    if (name == QLatin1String("alt_amsl"))
        return altAmsl;
    if (name == QLatin1String("toleranceXY"))
        return toleranceXY;
    if (name == QLatin1String("toleranceZ"))
        return toleranceZ;
    if (name == QLatin1String("yaw"))
        return ypr.yawDeg();
    if (name == QLatin1String("pitch"))
        return ypr.pitchDeg();
    if (name == QLatin1String("roll"))
        return ypr.rollDeg();
    if (name == QLatin1String("omega"))
        return opk.omegaDeg();
    if (name == QLatin1String("phi"))
        return opk.phiDeg();
    if (name == QLatin1String("kappa"))
        return opk.kappaDeg();
    throw std::runtime_error("invalid geotag with name " + name.toStdString());
}

bool writeGeotagsToFile(const QStringList& imagePaths, const std::vector<Geotag>& geotags, const QString& path,
                        const QString& separator, const QStringList& headers, const QStringList& valueNames)
{
    if (static_cast<std::size_t>(imagePaths.size()) != geotags.size() || valueNames.isEmpty()
        || headers.size() != valueNames.size() + 1)
        return false;
    // An unknown name throws here, before the file is touched.
    const Geotag probe;
    for (const QString& name : valueNames)
        probe.getValueFromName(name);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    QStringList cells;
    for (const QString& h : headers)
        cells << csv::quoteCell(h, separator);
    out << cells.join(separator) << '\n';
    for (std::size_t i = 0; i < geotags.size(); ++i) {
        cells.clear();
        const QString& imagePath = imagePaths[static_cast<int>(i)];
        cells << csv::quoteCell(file::filename(imagePath), separator);
        for (const QString& name : valueNames)
            cells << QString::number(geotags[i].getValueFromName(name), 'f', 10);
        out << cells.join(separator) << '\n';
    }
    out.flush();
    if (out.status() != QTextStream::Ok)
        return false;
    return file.commit();
}

namespace csv {

namespace {

constexpr int kFormatCount = 4;

QString completeBaseNameKey(const QString& name)
{
    return QFileInfo(name).completeBaseName().toLower();
}

const char* errorName(int code)
{
    switch (code) {
    case CSVImporter::ColumnsNotFound: return "no known column layout";
    case CSVImporter::FirstLineInvalid: return "first line does not fit";
    case CSVImporter::NoData: return "no geotag";
    case CSVImporter::MissingValue: return "missing value";
    case CSVImporter::WrongDataType: return "not a number or missing text";
    case CSVImporter::RowRejected: return "invalid row";
    default: return "error";
    }
}

} // namespace

Dialect geotagDialect(int format)
{
    QString names[3];
    switch (format) {
    case GeotagsImporter::LatLongAlt:
        names[0] = QStringLiteral("latitude"), names[1] = QStringLiteral("longitude");
        names[2] = QStringLiteral("altitude");
        break;
    case GeotagsImporter::LongLatAlt:
        names[0] = QStringLiteral("longitude"), names[1] = QStringLiteral("latitude");
        names[2] = QStringLiteral("altitude");
        break;
    case GeotagsImporter::YXZ:
        names[0] = QStringLiteral("y"), names[1] = QStringLiteral("x"), names[2] = QStringLiteral("z");
        break;
    default:
        names[0] = QStringLiteral("x"), names[1] = QStringLiteral("y"), names[2] = QStringLiteral("z");
        break;
    }
    Dialect d;
    d.addBlockColumn(QStringLiteral("imageName"), String, true);
    d.addBlockColumn(names[0], Double, false);
    d.addColumn(names[1], Double);
    d.addColumn(names[2], Double);
    d.addBlockColumn(QStringLiteral("omega"), Double, true);
    d.addColumn(QStringLiteral("phi"), Double);
    d.addColumn(QStringLiteral("kappa"), Double);
    d.addBlockColumn(QStringLiteral("tol1"), Double, true);
    d.addColumn(QStringLiteral("tol2"), Double);
    d.addBlockColumn(QStringLiteral("tol3"), Double, true);
    d.addCommentMarker(QStringLiteral("#"));
    d.addCommentMarker(QStringLiteral("//"));
    return d;
}

GeotagsImporter::GeotagsImporter(int format) : CSVImporter(geotagDialect(format)), m_format(format) {}

bool GeotagsImporter::setFormat(int format)
{
    if (format == m_format)
        return true;
    m_format = format;
    return setDialect(geotagDialect(format));
}

bool GeotagsImporter::isDialectValid(const Dialect& dialect) const
{
    if (dialect.searchForColumnsHeader())
        return false;
    const auto sameLayout = [](const Dialect& a, const Dialect& b) {
        const auto& ca = a.columns();
        const auto& cb = b.columns();
        if (ca.size() != cb.size())
            return false;
        for (std::size_t i = 0; i < ca.size(); ++i)
            if (ca[i].type != cb[i].type || ca[i].name.compare(cb[i].name, Qt::CaseInsensitive) != 0)
                return false;
        const ColumnBlocks& ba = a.blocks();
        const ColumnBlocks& bb = b.blocks();
        if (ba.hasPrefixBlock() != bb.hasPrefixBlock() || ba.columnCount() != bb.columnCount()
            || ba.size() != bb.size())
            return false;
        for (std::uint64_t k = 0; k < ba.size(); ++k)
            if (ba.startColumn(k) != bb.startColumn(k))
                return false;
        return true;
    };
    for (int f = 0; f < kFormatCount; ++f)
        if (sameLayout(dialect, geotagDialect(f)))
            return true;
    return false;
}

void GeotagsImporter::clear()
{
    CSVImporter::clear();
    m_geotags.clear();
    m_nameIndex.clear();
    m_skippedRows.clear();
}

bool GeotagsImporter::pushData(const std::vector<QVariant>& row)
{
    if (row.size() != dialect().columns().size() || row.size() < 10)
        return false;
    if (row[1].isNull() || row[2].isNull() || row[3].isNull())
        return false;
    const double v1 = row[1].toDouble(), v2 = row[2].toDouble(), v3 = row[3].toDouble();
    Geotag tag;
    switch (m_format) {
    case LatLongAlt: tag.setLatLngAlt(v1, v2, v3); break;
    case LongLatAlt: tag.setLatLngAlt(v2, v1, v3); break;
    case XYZ: tag.setXYZ(v1, v2, v3); break;
    case YXZ: tag.setXYZ(v2, v1, v3); break;
    default: break;
    }

    QString name;
    if (!row[0].isNull()) {
        name = row[0].toString();
        if (!Dialect::validName(name))
            return false;
    }

    // A line whose numbers cannot be a geotag is skipped with a coded
    // warning, and the parse goes on (importcheck).
    const bool hasAngles = !row[4].isNull() && !row[5].isNull() && !row[6].isNull();
    const bool hasAccuracies = !row[7].isNull() && !row[8].isNull();
    const double position[3] = {v1, v2, v3};
    double angles[3] = {0.0, 0.0, 0.0};
    double accuracies[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < 3; ++k) {
        angles[k] = row[4 + k].toDouble();
        accuracies[k] = row[7 + k].toDouble();
    }
    const QString problem = importcheck::geotagProblem(position, angles, hasAngles ? 3 : 0, accuracies,
                                                       hasAccuracies ? (row[9].isNull() ? 2 : 3) : 0);
    if (!problem.isEmpty()) {
        QString where = m_source.isEmpty() ? QStringLiteral("Geotags") : QStringLiteral("Geotag file ") + m_source;
        where += QStringLiteral(", line %1").arg(static_cast<qulonglong>(lineNumber()));
        if (!name.isNull())
            where += QStringLiteral(" [") + name + QLatin1Char(']');
        importcheck::warnGeotagSkipped(where, problem);
        // Lines without names are given to the images in order: the skipped
        // one keeps its place, so that the next line goes to the next image.
        if (name.isNull())
            m_skippedRows.push_back(m_geotags.size() + m_skippedRows.size());
        return true;
    }

    if (hasAngles) {
        static const char* const angleNames[3] = {"omega", "phi", "kappa"};
        for (int k = 0; k < 3; ++k) {
            if (angles[k] < -360.0 || angles[k] > 360.0) {
                ZOMRA_LOG(log::warning)
                              << "Detected invalid image orientation (" << angleNames[k] << ") [" << name
                              << "]. Correcting value ...";
                angles[k] = wrap360(angles[k]);
            }
        }
        tag.setOPK(angles[0], angles[1], angles[2]);
    }

    if (hasAccuracies) {
        const double t1 = accuracies[0], t2 = accuracies[1];
        if (row[9].isNull())
            tag.setTolerance(t1, t2);
        else
            tag.setTolerance((t1 + t2) * 0.5, accuracies[2]);
    }

    if (name.isNull()) {
        m_geotags.push_back(tag);
        return true;
    }
    const QString key = completeBaseNameKey(name);
    if (m_nameIndex.count(key))
        return true; // the first line of an image wins
    m_nameIndex.emplace(key, m_geotags.size());
    m_geotags.push_back(tag);
    return true;
}

bool GeotagsImporter::parse(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        log_warning() << "Cannot open geotag file " << path;
        return false;
    }
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    m_source = path;
    parseStream(stream, 0);
    m_source.clear();
    if (errorCode() == NoError)
        return true;
    if (errorCode() == NoData)
        log_warning() << "Geotag file " << path << ": no geotag found";
    else
        log_warning() << "Geotag file " << path << ", line " << static_cast<qulonglong>(lineNumber()) << ": "
                      << errorName(errorCode()) << ": " << errorLine();
    return false;
}

void GeotagsImporter::copyData(Inputs& inputs, std::vector<std::uint64_t>& indices) const
{
    indices.clear();
    for (std::uint64_t i = 0; i < inputs.images.size(); ++i) {
        InputImage& image = inputs.image(i);
        std::uint64_t row = i;
        if (!m_nameIndex.empty()) {
            const auto it = m_nameIndex.find(completeBaseNameKey(image.path));
            if (it == m_nameIndex.end())
                continue;
            row = it->second;
        } else {
            // The image of a skipped line gets nothing; later lines moved up
            // by the skipped ones before them.
            const auto skipped = std::lower_bound(m_skippedRows.begin(), m_skippedRows.end(), i);
            if (skipped != m_skippedRows.end() && *skipped == i)
                continue;
            row = i - static_cast<std::uint64_t>(skipped - m_skippedRows.begin());
        }
        if (row < m_geotags.size()) {
            m_geotags[row].toGeo(image.geo, true);
            indices.push_back(i);
        }
    }
}

} // namespace csv
} // namespace zomra
