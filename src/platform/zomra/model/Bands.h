#pragma once
// Spectral bands of a camera model.
//
// A band list (bands_t) describes the image bands of a camera in band order:
// per band its name, central wavelength and width in nanometres and the
// weight with which it enters a grey value. A band can be marked as garbage
// (a band the camera records but that carries no usable data, such as an
// unused channel of a multispectral sensor); the mark lives in the band's
// name, so giving a garbage band any other name makes it a real band again.
//
// Plain values: copies are deep and independent. No function here throws.

#include <zomra/PlatformExport.h>

#include <QString>
#include <QStringList>
#include <QXmlStreamWriter>

#include <cstddef>
#include <iosfwd>
#include <vector>

namespace zomra {

namespace log {
class LogStreamer;
}

// The identity of a band, independent of a camera: its name, central
// wavelength and width in nanometres. Ordered (for use as a map key) by
// wavelength, then width, then name.
struct ZOMRA_PLATFORM_EXPORT BandInfo {
    double centralWaveLength = 0.0; // nm
    double width = 0.0;             // nm
    QString name;

    BandInfo() = default;
    BandInfo(const QString& name, double centralWaveLength, double width);

    bool operator==(const BandInfo& o) const;
    bool operator!=(const BandInfo& o) const { return !(*this == o); }
    bool operator<(const BandInfo& o) const;
};

// "<name> (<wavelength> nm, <width> nm)", numbers as text::niceDouble.
ZOMRA_PLATFORM_EXPORT std::ostream& operator<<(std::ostream& os, const BandInfo& band);
ZOMRA_PLATFORM_EXPORT log::LogStreamer& operator<<(log::LogStreamer& s, const BandInfo& band);

// One band of a camera model: its identity and its weight. Fields in the
// order central wavelength, width, name, weight.
struct ZOMRA_PLATFORM_EXPORT band_t : BandInfo {
    double weight = 0.0;

    band_t() = default;
    band_t(const QString& name, double centralWaveLength, double width, double weight);

    // Marks the band as garbage (its name becomes the garbage mark).
    void setGarbage();
    bool isGarbage() const;

    // All four fields equal.
    bool operator==(const band_t& o) const;
    bool operator!=(const band_t& o) const { return !(*this == o); }
};

// The bands of a camera in band order, and the name of this band
// configuration.
class ZOMRA_PLATFORM_EXPORT bands_t : public std::vector<band_t>
{
public:
    QString name;

    bands_t() = default;
    explicit bands_t(const QString& name) : name(name) {}
    bands_t(std::vector<band_t> bands, const QString& name);

    // The bands that are not garbage, in order, under the same name.
    bands_t realBands() const;
    std::size_t garbageBandCount() const;
    // Drops the garbage bands.
    void removeGarbage();

    // Names of all bands, garbage included, in band order.
    QStringList bandsNames() const;
    // Central wavelengths of all bands, in band order.
    std::vector<double> centralWaveLengths() const;
    // Index of the first real band whose central wavelength is within 0.5 nm
    // of `waveLength`, or -1.
    int findBand(double waveLength) const;

    // Same number of bands and, band by band, the same name (exact).
    bool sameNames(const QStringList& names) const;
    bool sameNames(const bands_t& other) const { return sameNames(other.bandsNames()); }
    // Same number of bands and, band by band, central wavelengths within
    // 0.5 nm.
    bool sameCentralWaveLengths(const bands_t& other) const;

    // Exactly three bands named as band::makeRGBBands() names them, in that
    // order (letter case ignored).
    bool isRGB() const;

    // Names of the real bands that have one, joined with "_" (forDisplay
    // false: the name of a band configuration) or with ", " (forDisplay
    // true).
    QString joinBandNames(bool forDisplay) const;

    // Sum of the absolute weights of the real bands.
    double totalWeight() const;

    // Checks the list for use as a camera's bands; on failure `message` says
    // why (untranslated) and false is returned. Always required: at least one
    // real band; finite, non-negative wavelengths and widths.
    // checkNames: every real band has a non-empty name, unique ignoring case.
    // checkWaveLengths: every real band has a non-zero central wavelength
    //   (band::zeroWaveLength false).
    // ignoreWeights false: finite, non-negative weights whose totalWeight is
    //   1 within 1e-6.
    bool valid(QString& message, bool checkNames, bool checkWaveLengths, bool ignoreWeights) const;

    // Writes a "bands" element (attribute "name") with one "band" child per
    // band: attributes "name", "centralWaveLength", "width", "weight"
    // (numbers as text::niceDouble, exact).
    void saveXML(QXmlStreamWriter& writer) const;

    // Same bands in the same order and the same configuration name.
    bool operator==(const bands_t& o) const;
    bool operator!=(const bands_t& o) const { return !(*this == o); }
};

namespace band {

// The name a garbage band carries.
ZOMRA_PLATFORM_EXPORT QString garbageName();

// Comparison form of a band name: lower case without blanks, "-" and "_"
// ("Red edge" and "RedEdge" both give "rededge").
ZOMRA_PLATFORM_EXPORT QString normBandName(const QString& name);

// True for a wavelength that stands for "no band": not above 0.5 nm
// (zero, negative or NaN).
ZOMRA_PLATFORM_EXPORT bool zeroWaveLength(double waveLength);

// A configuration named `name` of `bandCount` bands (at least one): band 0
// is (name, waveLength, width) with weight 1; the others are garbage bands
// of weight 0.
ZOMRA_PLATFORM_EXPORT bands_t makeBands(const QString& name, double waveLength, double width, std::size_t bandCount);

// Bands for the standard names Blue, Green, Red, RedEdge and NIR (matched
// through normBandName), in the order given, with equal weights summing to
// 1; the configuration is named joinBandNames(false). Empty when `names` is
// empty or holds a name that is not standard.
ZOMRA_PLATFORM_EXPORT bands_t makeStdBands(const QStringList& names);

// Red, Green, Blue with weights 1/3 each, named "RGB".
ZOMRA_PLATFORM_EXPORT bands_t makeRGBBands();

// `count` bands of unknown wavelength with equal weights summing to 1.
// unnamed true: every name and the configuration name are empty; false:
// "Band 1", "Band 2", ... and the configuration is named
// joinBandNames(false).
ZOMRA_PLATFORM_EXPORT bands_t makeUnknownBands(std::size_t count, bool unnamed);

ZOMRA_PLATFORM_EXPORT bool isGarbage(const band_t& band);
ZOMRA_PLATFORM_EXPORT void setGarbage(band_t& band);

} // namespace band

} // namespace zomra
