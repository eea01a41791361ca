#include "libzomra/io/zomra_xyz_file.h"

#include <zomra/log/Log.h>
#include <zomra/text/Text.h>

#include <QFile>
#include <QTextStream>

#include <exception>

namespace zomra {

namespace {

QChar delimiterChar(ASCIIDelimType d)
{
    switch (d) {
    case DelimTab: return QLatin1Char('\t');
    case DelimComma: return QLatin1Char(',');
    case DelimSemicolon: return QLatin1Char(';');
    default: return QLatin1Char(' ');
    }
}

template <class V>
bool writeXYZImpl(const QString& path, const std::vector<V>& points, const std::vector<color::rgb_t>& colors,
                  double ox, double oy, double oz, ASCIIDelimType delimiter)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream out(&f);
    out.setLocale(QLocale::c());
    out.setRealNumberNotation(QTextStream::FixedNotation);
    out.setRealNumberPrecision(3);
    const QChar d = delimiterChar(delimiter);
    const bool withColors = colors.size() == points.size();
    for (size_t i = 0; i < points.size(); ++i) {
        const V& p = points[i];
        out << double(p.x()) + ox << d << double(p.y()) + oy << d << double(p.z()) + oz;
        if (withColors)
            out << d << int(colors[i].r) << d << int(colors[i].g) << d << int(colors[i].b);
        out << '\n';
    }
    out.flush();
    return out.status() == QTextStream::Ok && f.error() == QFileDevice::NoError;
}

template <class V>
bool readXYZImpl(const QString& path, std::vector<V>& points, bool readPoints, std::vector<color::rgb_t>& colors,
                 bool readColors, double& ox, double& oy, double& oz)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&f);
    points.clear();
    colors.clear();
    color::rgb_t running;
    Eigen::Vector3d p;

    bool first = true;
    while (!in.atEnd()) {
        if (!detail::readLine(in, p, readPoints, running, readColors))
            continue;
        if (first) {
            first = false;
            ox = p.x();
            oy = p.y();
            oz = p.z();
            if (readPoints)
                points.emplace_back(V::Zero());
        } else if (readPoints) {
            points.push_back(Eigen::Vector3d(p.x() - ox, p.y() - oy, p.z() - oz).cast<typename V::Scalar>());
        }
        if (readColors)
            colors.push_back(running);
    }
    if (in.status() != QTextStream::Ok || f.error() != QFileDevice::NoError)
        return false;
    return !points.empty() || !colors.empty();
}

} // namespace

bool detail::readLine(QTextStream& stream, Eigen::Vector3d& point, bool readPoint, color::rgb_t& color,
                      bool readColor)
{
    if (stream.atEnd())
        return false;
    const QString line = stream.readLine();
    const QStringList fields = text::tokenize(line, QStringLiteral(" \t,;"));
    if (fields.size() < 3) {
        log_warning() << "Invalid line skipped: " << line;
        return false;
    }
    try {
        if (readPoint)
            point = Eigen::Vector3d(text::fromString<double>(fields[0]), text::fromString<double>(fields[1]),
                                    text::fromString<double>(fields[2]));
        if (readColor && fields.size() >= 6) {
            color::rgb_t c;
            c.r = static_cast<uint8_t>(text::fromString<int>(fields[3]) & 0xFF);
            c.g = static_cast<uint8_t>(text::fromString<int>(fields[4]) & 0xFF);
            c.b = static_cast<uint8_t>(text::fromString<int>(fields[5]) & 0xFF);
            color = c;
        }
    } catch (const std::exception&) {
        log_warning() << "Invalid line skipped: " << line;
        return false;
    }
    return true;
}

namespace io {

bool writeXYZ(const QString& path, const std::vector<Eigen::Vector3d>& points, const std::vector<color::rgb_t>& colors,
              double offsetX, double offsetY, double offsetZ, ASCIIDelimType delimiter)
{
    return writeXYZImpl(path, points, colors, offsetX, offsetY, offsetZ, delimiter);
}

bool writeXYZ(const QString& path, const std::vector<Eigen::Vector3f>& points, const std::vector<color::rgb_t>& colors,
              double offsetX, double offsetY, double offsetZ, ASCIIDelimType delimiter)
{
    return writeXYZImpl(path, points, colors, offsetX, offsetY, offsetZ, delimiter);
}

bool readXYZ(const QString& path, std::vector<Eigen::Vector3d>& points, bool readPoints,
             std::vector<color::rgb_t>& colors, bool readColors, double& offsetX, double& offsetY, double& offsetZ)
{
    return readXYZImpl(path, points, readPoints, colors, readColors, offsetX, offsetY, offsetZ);
}

bool readXYZ(const QString& path, std::vector<Eigen::Vector3f>& points, bool readPoints,
             std::vector<color::rgb_t>& colors, bool readColors, double& offsetX, double& offsetY, double& offsetZ)
{
    return readXYZImpl(path, points, readPoints, colors, readColors, offsetX, offsetY, offsetZ);
}

} // namespace io
} // namespace zomra
