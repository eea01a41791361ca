#pragma once
// Polygons out of vector files (shapefiles in practice), through OGR.
//
// Neither reader logs; a file that cannot be opened or holds nothing usable
// gives false. A coordinate transformation that cannot be made is no error:
// the coordinates stay as stored.

#include <Eigen/Core>

#include <QString>

#include <map>
#include <vector>

namespace zomra {
namespace io {

// The outline of the first usable line string, linear ring, polygon
// (exterior ring) or multi-polygon member (the first of at least three
// vertices) of the file, every vertex including a ring's closing one, as
// (latitude, longitude, height) in WGS84, or (y, x, z) of the file's own
// coordinates when they cannot be transformed. For a polygon feature `name`
// (may be null) receives its "Name" field.
bool readSHPArea(const QString& path, std::vector<Eigen::Vector3d>& points, QString* name = nullptr);
bool readSHPArea(const QString& path, std::vector<Eigen::Vector3f>& points, QString* name = nullptr);

// Every 3D polygon of the file (2D polygons and other types are skipped),
// keyed by its "Name" field (the first polygon of a name wins): the exterior
// ring's vertices as (x, y, z) without the closing vertex, at least three.
// `targetSystem` is a well-known geographic system name such as "WGS84"
// (points then (longitude, latitude, height)) or any definition OGR reads,
// WKT included. True when at least one polygon was stored.
bool readPolygonsShp(const QString& path, const QString& targetSystem,
                     std::map<QString, std::vector<Eigen::Vector3d>>& polygons);

} // namespace io
} // namespace zomra
