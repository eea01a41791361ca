#pragma once
// Geotags of images: the value type that geolocation files and flight logs
// share, the reader of geolocation files (one image per line) and the writer
// of geotag tables.
//
// A geolocation file holds per line an optional image name, three position
// numbers in one of four orders, then optionally omega, phi, kappa in
// degrees, then optionally two accuracies (horizontal, vertical) or three
// (x, y, vertical). Accuracies are read only after the three angles. Lines
// starting with "#" or "//" are comments; up to five leading lines that do
// not fit are skipped (titles, header lines).
//
// Not thread-safe: one thread per importer.

#include "libzomra/common/zomra_csv_importer.h"

#include <zomra/math/RotationMatrix.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <vector>

namespace zomra {

class Inputs;
struct GeoData;

// The position of an image, with its accuracies and orientation. Angles are
// in degrees.
struct Geotag {
    double latX = 0.0;     // latitude, or x
    double lngY = 0.0;     // longitude, or y
    double altZ = 0.0;     // altitude, or z
    bool isLatLng = true;  // latX, lngY, altZ are latitude, longitude, altitude (else projected x, y, z)
    double toleranceXY = 5.0; // horizontal accuracy
    double toleranceZ = 10.0; // vertical accuracy
    OmegaPhiKappa opk{UnitDegrees};
    YawPitchRoll ypr{UnitDegrees};
    double altAmsl = 0.0;      // altitude above mean sea level
    bool hasTolerance = false; // the accuracies were set explicitly
    // How the camera hangs under the platform for ypr (see
    // RotationMatrix::setYawPitchRoll); passed on with the orientation.
    bool perpCamera = true;

    Geotag() = default;

    void setLatLngAlt(double lat, double lng, double alt);
    void setXYZ(double x, double y, double z);
    void setTolerance(double xy, double z);
    // Valid orientations with these angles (degrees).
    void setOPK(double omega, double phi, double kappa);
    void setYPR(double yaw, double pitch, double roll, bool perpCamera);

    // Interpolation arithmetic over flight-log samples: positions and
    // accuracies add, subtract and scale; every angle becomes the remainder
    // of the result on division by 360 (sign kept). += and -= clear
    // hasTolerance when the other has none; isLatLng, altAmsl and the
    // validity flags never change.
    Geotag& operator+=(const Geotag& other);
    Geotag& operator-=(const Geotag& other);
    Geotag& operator*=(double factor);

    // Writes into `geo`: the position (xyz, and gps as altitude, latitude,
    // longitude when isLatLng); the accuracies unless onlyValid is set and
    // they were not set explicitly; the two orientations with their validity
    // (and perpCamera) unless onlyValid is set and neither is valid, the
    // omega-phi-kappa one being selected when ypr is not valid.
    void toGeo(GeoData& geo, bool onlyValid) const;

    // All three position values have an absolute value of at least 1e-8.
    bool isXYZValid() const;
    bool isOPKValid() const { return opk.valid(); }
    bool isYPRValid() const { return ypr.valid(); }
    // False only when an orientation is valid and the accuracies were set.
    bool hasInvalid() const;

    // The value named "lat/x", "lng/y", "alt/z", "alt_amsl", "toleranceXY",
    // "toleranceZ", "yaw", "pitch", "roll", "omega", "phi" or "kappa"
    // (exact). Any other name throws std::runtime_error
    // "invalid geotag with name <name>".
    double getValueFromName(const QString& name) const;
};

// Writes a geotag table: the headers joined by `separator`, then per image
// its file name (last path component) and the values named by `valueNames`
// (Geotag::getValueFromName) in fixed notation with 10 decimals, joined by
// `separator`, each line ended by "\n". A cell holding the separator, a
// double quote or a line break is written in double quotes, inner quotes
// doubled. The file is replaced only once complete.
//
// False, nothing written, when the counts of paths and geotags differ, when
// there is no value name, when there is not exactly one header more than
// value names, or when the file cannot be written. Throws the
// std::runtime_error of getValueFromName, before touching the file, for an
// unknown value name.
bool writeGeotagsToFile(const QStringList& imagePaths, const std::vector<Geotag>& geotags, const QString& path,
                        const QString& separator, const QStringList& headers, const QStringList& valueNames);

namespace csv {

// The dialect of a geolocation file format (GeotagsImporter::Format):
// "imageName" (text, optional prefix), the three position columns
// ("latitude", "longitude", "altitude" or "x", "y", "z" in the format's
// order; numbers, mandatory), "omega", "phi", "kappa", then "tol1", "tol2",
// then "tol3" (numbers, optional blocks); separator ',', comment markers "#"
// and "//", five leading lines may be skipped, no header search. An unknown
// format gives the x, y, z columns.
Dialect geotagDialect(int format);

class GeotagsImporter : public CSVImporter
{
public:
    enum Format : std::int32_t {
        LatLongAlt = 0, // latitude, longitude, altitude
        LongLatAlt = 1, // longitude, latitude, altitude
        XYZ = 2,        // x, y, z
        YXZ = 3,        // y, x, z
    };

    explicit GeotagsImporter(int format);
    ~GeotagsImporter() override = default;

    // True at once for the current format; otherwise stores it and returns
    // the result of setDialect with its dialect.
    bool setFormat(int format);
    int format() const { return m_format; }

    // Accepts exactly the dialects of the four formats (column names
    // compared without regard to case; separator, comment markers and
    // leading-line count not compared), never one with header search.
    bool isDialectValid(const Dialect& dialect) const override;
    void clear() override;

    // Parses the file; false when it cannot be opened or a parse error is
    // recorded (errorCode(), lineNumber() and errorLine() tell which; a
    // warning is logged with them). Rows read before an error are kept.
    // A line whose position or an angle is not a finite number, or whose
    // accuracy is negative or not finite, is skipped with the coded warning
    // w0071 (zomra_import_checks.h) and the parse goes on.
    bool parse(const QString& path);

    // For each project image in index order, the geotag of its name (the
    // lower-cased complete base name of its path) or, when the file had no
    // names, of its position (the image of a skipped line gets none); it is
    // written with Geotag::toGeo(onlyValid true) and the image index
    // appended to `indices` (cleared first).
    void copyData(Inputs& inputs, std::vector<std::uint64_t>& indices) const;

    const std::vector<Geotag>& geotags() const { return m_geotags; }
    // Lower-cased complete base name -> index in geotags().
    const std::map<QString, std::uint64_t>& nameIndex() const { return m_nameIndex; }

protected:
    bool pushData(const std::vector<QVariant>& row) override;
    bool empty() const override { return m_geotags.empty(); }

private:
    int m_format;
    std::vector<Geotag> m_geotags;
    std::map<QString, std::uint64_t> m_nameIndex;
    // Places, among the lines without a name, of those skipped (ascending).
    std::vector<std::uint64_t> m_skippedRows;
    // The file parse() reads, for the warnings; empty otherwise.
    QString m_source;
};

} // namespace csv
} // namespace zomra
