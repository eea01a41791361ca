#pragma once
// LAS point-cloud files (versions 1.0 to 1.4 read, 1.2 written; point
// formats 0 to 3), plain or compressed (LAZ, see zomra_laz.h), our own
// reader and writer.
//
// The coordinate system travels as a WKT record ("LASF_Projection", 2112).
//
// Reentrant; no shared state.

#include <zomra/color/Color.h>

#include <Eigen/Core>

#include <QString>

#include <cstdint>
#include <vector>

namespace zomra {
namespace io {

enum LASCompression : std::int32_t { LASNone = 0, LASCompressed = 1 };

// Reads a LAS file. offsetX/Y/Z and wkt receive the header offset and the
// WKT record (empty without one); when wanted, each point is appended as its
// coordinates minus the header offset, its colour (formats 2 and 3 only) and
// its classification (0..31). Colours are the upper byte of each 16-bit
// channel when any component in the file reaches 256, else the stored values
// (files with 8-bit colours in the 16-bit fields). Compressed
// files are recognised by their point format byte. False, with an error
// line, for a file that cannot be opened, is not LAS, has a point format
// other than 0-3, whose counts do not fit the file, or whose compressed
// points are damaged or use a compression other than the chunked one.
bool readLAS(const QString& path, std::vector<Eigen::Vector3d>& points, bool wantPoints,
             std::vector<color::rgb_t>& colors, bool wantColors, QString& wkt, double& offsetX, double& offsetY,
             double& offsetZ, std::vector<std::uint8_t>& classes, bool wantClasses);
bool readLAS(const QString& path, std::vector<Eigen::Vector3f>& points, bool wantPoints,
             std::vector<color::rgb_t>& colors, bool wantColors, QString& wkt, double& offsetX, double& offsetY,
             double& offsetZ, std::vector<std::uint8_t>& classes, bool wantClasses);

// Writes a LAS 1.2 file of points + (offsetX, offsetY, offsetZ): point
// format 3 with one colour per point (stored times 256), else 0; scale 0.001;
// the header offset is the centre of the extent cut to a multiple of 1000;
// classification ids (one per point, else 0) keep their lower 5 bits. The
// WKT record is written only when geo::isStandardWkt accepts the text, with
// no message otherwise. LASCompressed writes the
// points compressed (LAZ, chunks of 50000 points). Written through a
// temporary file renamed into place. False, with an error line, for an empty
// point list, an extent that 32-bit coordinates at 1 mm cannot hold, or a
// write failure (an existing file then stays).
bool writeLAS(const QString& path, const std::vector<Eigen::Vector3d>& points, const std::vector<color::rgb_t>& colors,
              const QString& wkt, double offsetX, double offsetY, double offsetZ,
              const std::vector<std::uint8_t>& classes, LASCompression compression);
bool writeLAS(const QString& path, const std::vector<Eigen::Vector3f>& points, const std::vector<color::rgb_t>& colors,
              const QString& wkt, double offsetX, double offsetY, double offsetZ,
              const std::vector<std::uint8_t>& classes, LASCompression compression);

} // namespace io
} // namespace zomra
