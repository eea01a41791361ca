#pragma once
// Point clouds as text, one point per line: x, y, z and optionally red,
// green, blue, separated by one delimiter character.
//
// Writing adds a caller-given offset to every coordinate and prints three
// decimals (C locale); colours are written when there is one per point.
// Reading accepts space, tab, comma and semicolon as separators, takes the
// first valid line as the offset and returns every point relative to it.
// Lines with fewer than three fields or with fields that are no numbers are
// logged as warnings ("Invalid line skipped: <line>") and skipped.
//
// No exception leaves these functions except std::bad_alloc.

#include <zomra/color/Color.h>
#include <zomra/model/Enums.h>

#include <Eigen/Core>
#include <QString>

#include <vector>

class QTextStream;

namespace zomra::io {

bool writeXYZ(const QString& path, const std::vector<Eigen::Vector3d>& points, const std::vector<color::rgb_t>& colors,
              double offsetX, double offsetY, double offsetZ, ASCIIDelimType delimiter);
bool writeXYZ(const QString& path, const std::vector<Eigen::Vector3f>& points, const std::vector<color::rgb_t>& colors,
              double offsetX, double offsetY, double offsetZ, ASCIIDelimType delimiter);

// Replaces both arrays (also one not wanted, which is emptied). True when a
// point was kept, or, with no point kept, when a colour was; false when the
// file cannot be opened or read, or holds no valid line. Offsets are the
// first valid line's coordinates (unspecified when points are not wanted).
bool readXYZ(const QString& path, std::vector<Eigen::Vector3d>& points, bool readPoints,
             std::vector<color::rgb_t>& colors, bool readColors, double& offsetX, double& offsetY, double& offsetZ);
bool readXYZ(const QString& path, std::vector<Eigen::Vector3f>& points, bool readPoints,
             std::vector<color::rgb_t>& colors, bool readColors, double& offsetX, double& offsetY, double& offsetZ);

} // namespace zomra::io

namespace zomra::detail {

// Reads and parses the next line. False at the end of the stream (nothing
// logged) and for an invalid line (logged). With fewer than six fields the
// colour keeps its value; colour values keep their low eight bits.
bool readLine(QTextStream& stream, Eigen::Vector3d& point, bool readPoint, color::rgb_t& color, bool readColor);

} // namespace zomra::detail
