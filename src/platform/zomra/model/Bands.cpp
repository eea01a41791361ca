#include <zomra/model/Bands.h>

#include <zomra/log/Log.h>
#include <zomra/text/Text.h>

#include <QSet>

#include <cmath>
#include <ostream>
#include <tuple>
#include <utility>

namespace zomra {

namespace {

// Half a nanometre: wavelengths come from metadata and configuration files
// as whole or one-decimal numbers, so closer values are the same band.
constexpr double kWaveLengthTolerance = 0.5;

struct StdBand {
    const char* name;
    double waveLength;
    double width;
};

// Centre and width (nm) of the standard bands.
const StdBand kStdBands[] = {
    {"Blue", 470.0, 60.0}, {"Green", 550.0, 60.0}, {"Red", 660.0, 60.0},
    {"RedEdge", 735.0, 10.0}, {"NIR", 790.0, 40.0},
};

const StdBand* findStdBand(const QString& name)
{
    const QString norm = band::normBandName(name);
    for (const StdBand& b : kStdBands)
        if (band::normBandName(QLatin1String(b.name)) == norm)
            return &b;
    return nullptr;
}

QString bandText(const BandInfo& b)
{
    return b.name + QLatin1String(" (") + text::niceDouble(b.centralWaveLength) + QLatin1String(" nm, ") +
           text::niceDouble(b.width) + QLatin1String(" nm)");
}

} // namespace

BandInfo::BandInfo(const QString& name, double centralWaveLength, double width)
    : centralWaveLength(centralWaveLength), width(width), name(name)
{
}

bool BandInfo::operator==(const BandInfo& o) const
{
    return centralWaveLength == o.centralWaveLength && width == o.width && name == o.name;
}

bool BandInfo::operator<(const BandInfo& o) const
{
    return std::tie(centralWaveLength, width, name) < std::tie(o.centralWaveLength, o.width, o.name);
}

std::ostream& operator<<(std::ostream& os, const BandInfo& band)
{
    return os << bandText(band).toStdString();
}

log::LogStreamer& operator<<(log::LogStreamer& s, const BandInfo& band)
{
    return s << bandText(band);
}

band_t::band_t(const QString& name, double centralWaveLength, double width, double weight)
    : BandInfo(name, centralWaveLength, width), weight(weight)
{
}

void band_t::setGarbage()
{
    name = band::garbageName();
}

bool band_t::isGarbage() const
{
    return name == band::garbageName();
}

bool band_t::operator==(const band_t& o) const
{
    return BandInfo::operator==(o) && weight == o.weight;
}

bands_t::bands_t(std::vector<band_t> bands, const QString& name) : std::vector<band_t>(std::move(bands)), name(name)
{
}

bands_t bands_t::realBands() const
{
    bands_t out(name);
    for (const band_t& b : *this)
        if (!b.isGarbage())
            out.push_back(b);
    return out;
}

std::size_t bands_t::garbageBandCount() const
{
    std::size_t n = 0;
    for (const band_t& b : *this)
        n += b.isGarbage() ? 1 : 0;
    return n;
}

void bands_t::removeGarbage()
{
    *this = realBands();
}

QStringList bands_t::bandsNames() const
{
    QStringList names;
    for (const band_t& b : *this)
        names << b.name;
    return names;
}

std::vector<double> bands_t::centralWaveLengths() const
{
    std::vector<double> out;
    out.reserve(size());
    for (const band_t& b : *this)
        out.push_back(b.centralWaveLength);
    return out;
}

int bands_t::findBand(double waveLength) const
{
    for (std::size_t i = 0; i < size(); ++i) {
        const band_t& b = (*this)[i];
        if (!b.isGarbage() && std::abs(b.centralWaveLength - waveLength) <= kWaveLengthTolerance)
            return static_cast<int>(i);
    }
    return -1;
}

bool bands_t::sameNames(const QStringList& names) const
{
    if (static_cast<std::size_t>(names.size()) != size())
        return false;
    for (std::size_t i = 0; i < size(); ++i)
        if ((*this)[i].name != names[static_cast<int>(i)])
            return false;
    return true;
}

bool bands_t::sameCentralWaveLengths(const bands_t& other) const
{
    if (other.size() != size())
        return false;
    for (std::size_t i = 0; i < size(); ++i)
        if (!(std::abs((*this)[i].centralWaveLength - other[i].centralWaveLength) <= kWaveLengthTolerance))
            return false;
    return true;
}

bool bands_t::isRGB() const
{
    static const bands_t rgb = band::makeRGBBands();
    if (size() != rgb.size())
        return false;
    for (std::size_t i = 0; i < size(); ++i)
        if ((*this)[i].name.compare(rgb[i].name, Qt::CaseInsensitive) != 0)
            return false;
    return true;
}

QString bands_t::joinBandNames(bool forDisplay) const
{
    QStringList names;
    for (const band_t& b : *this)
        if (!b.isGarbage() && !b.name.isEmpty())
            names << b.name;
    return names.join(forDisplay ? QStringLiteral(", ") : QStringLiteral("_"));
}

double bands_t::totalWeight() const
{
    double sum = 0.0;
    for (const band_t& b : *this)
        if (!b.isGarbage())
            sum += std::abs(b.weight);
    return sum;
}

bool bands_t::valid(QString& message, bool checkNames, bool checkWaveLengths, bool ignoreWeights) const
{
    message.clear();
    if (size() == garbageBandCount()) {
        message = QStringLiteral("The band list has no band that is not disabled.");
        return false;
    }
    QSet<QString> seen;
    for (std::size_t i = 0; i < size(); ++i) {
        const band_t& b = (*this)[i];
        const QString which = QStringLiteral("Band %1").arg(i + 1);
        if (!(std::isfinite(b.centralWaveLength) && b.centralWaveLength >= 0.0 && std::isfinite(b.width) &&
              b.width >= 0.0)) {
            message = which + QStringLiteral(" has an invalid wavelength or width.");
            return false;
        }
        if (b.isGarbage())
            continue;
        if (checkNames) {
            if (b.name.trimmed().isEmpty()) {
                message = which + QStringLiteral(" has no name.");
                return false;
            }
            const QString key = b.name.toLower();
            if (seen.contains(key)) {
                message = QStringLiteral("The band name %1 is used twice.").arg(b.name);
                return false;
            }
            seen.insert(key);
        }
        if (checkWaveLengths && band::zeroWaveLength(b.centralWaveLength)) {
            message = which + QStringLiteral(" has no central wavelength.");
            return false;
        }
        if (!ignoreWeights && !(std::isfinite(b.weight) && b.weight >= 0.0)) {
            message = which + QStringLiteral(" has an invalid weight.");
            return false;
        }
    }
    if (!ignoreWeights && !(std::abs(totalWeight() - 1.0) <= 1e-6)) {
        message = QStringLiteral("The band weights do not add up to 1.");
        return false;
    }
    return true;
}

void bands_t::saveXML(QXmlStreamWriter& writer) const
{
    writer.writeStartElement(QStringLiteral("bands"));
    writer.writeAttribute(QStringLiteral("name"), name);
    for (const band_t& b : *this) {
        writer.writeStartElement(QStringLiteral("band"));
        writer.writeAttribute(QStringLiteral("name"), b.name);
        writer.writeAttribute(QStringLiteral("centralWaveLength"), text::niceDouble(b.centralWaveLength));
        writer.writeAttribute(QStringLiteral("width"), text::niceDouble(b.width));
        writer.writeAttribute(QStringLiteral("weight"), text::niceDouble(b.weight));
        writer.writeEndElement();
    }
    writer.writeEndElement();
}

bool bands_t::operator==(const bands_t& o) const
{
    return name == o.name && static_cast<const std::vector<band_t>&>(*this) == o;
}

namespace band {

QString garbageName()
{
    return QStringLiteral("garbage");
}

QString normBandName(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name)
        if (!c.isSpace() && c != QLatin1Char('-') && c != QLatin1Char('_'))
            out += c.toLower();
    return out;
}

bool zeroWaveLength(double waveLength)
{
    return !(waveLength > kWaveLengthTolerance);
}

bands_t makeBands(const QString& name, double waveLength, double width, std::size_t bandCount)
{
    bands_t out(name);
    out.emplace_back(name, waveLength, width, 1.0);
    for (std::size_t i = 1; i < bandCount; ++i) {
        band_t g(QString(), 0.0, 0.0, 0.0);
        g.setGarbage();
        out.push_back(g);
    }
    return out;
}

bands_t makeStdBands(const QStringList& names)
{
    bands_t out;
    if (names.isEmpty())
        return out;
    const double w = 1.0 / names.size();
    for (const QString& n : names) {
        const StdBand* s = findStdBand(n);
        if (!s)
            return bands_t();
        out.emplace_back(QLatin1String(s->name), s->waveLength, s->width, w);
    }
    out.name = out.joinBandNames(false);
    return out;
}

bands_t makeRGBBands()
{
    bands_t out(QStringLiteral("RGB"));
    for (const char* n : {"Red", "Green", "Blue"}) {
        const StdBand* s = findStdBand(QLatin1String(n));
        out.emplace_back(QLatin1String(s->name), s->waveLength, s->width, 1.0 / 3.0);
    }
    return out;
}

bands_t makeUnknownBands(std::size_t count, bool unnamed)
{
    bands_t out;
    for (std::size_t i = 0; i < count; ++i)
        out.emplace_back(unnamed ? QString() : QStringLiteral("Band %1").arg(i + 1), 0.0, 0.0,
                         1.0 / static_cast<double>(count));
    if (!unnamed)
        out.name = out.joinBandNames(false);
    return out;
}

bool isGarbage(const band_t& band)
{
    return band.isGarbage();
}

void setGarbage(band_t& band)
{
    band.setGarbage();
}

} // namespace band

} // namespace zomra
