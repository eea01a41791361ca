#pragma once
// Point clouds and meshes as binary little-endian PLY files.
//
// Layout written (and the only layout read):
//   element vertex N: float x, y, z; optionally float nx, ny, nz; optionally
//     uchar red, green, blue (named diffuse_red/green/blue when written;
//     red/green/blue are read too); on reading also an optional uchar alpha
//     after the colours, which is skipped;
//   element face M (optional): list uchar int vertex_indices with 3 entries;
//     optionally list uchar float texcoord with 6 entries (u, v of corners
//     0, 1, 2).
// The file always holds single precision; the Vector3d forms convert on
// writing (nearest float) and widen on reading.
//
// Texture coordinates travel as three Vector2f per triangle, in triangle
// order.
//
// Failures are results (false); nothing is logged and no exception leaves
// these functions except std::bad_alloc.

#include <zomra/color/Color.h>
#include <zomra/geom/Geom3d.h>

#include <Eigen/Core>
#include <QString>

#include <cstdint>
#include <vector>

namespace zomra::io {

// Writes the file. Optional arrays are written when they match: normals and
// colours one per point, triangles when not empty, texture coordinates three
// per triangle; an array of another size is left out. False, without
// touching the file, when there are no points; false when a write failed.
bool writePLY(const QString& path, const std::vector<Eigen::Vector3d>& points,
              const std::vector<Eigen::Vector3d>& normals, const std::vector<color::rgb_t>& colors,
              const std::vector<geom3d::TTriangle<int>>& triangles, const std::vector<Eigen::Vector2f>& texCoords);
bool writePLY(const QString& path, const std::vector<Eigen::Vector3f>& points,
              const std::vector<Eigen::Vector3f>& normals, const std::vector<color::rgb_t>& colors,
              const std::vector<geom3d::TTriangle<int>>& triangles, const std::vector<Eigen::Vector2f>& texCoords);

// Reads the arrays the caller wants (each flag after its array); wanted
// arrays are replaced, the others untouched. False, with every array
// untouched, when the header is not of the layout above or its counts need
// more bytes than the file holds; false when the body cannot be read, a
// face is not a triangle or names a vertex index outside 0..N-1 (the arrays
// then hold what was read so far).
bool readPLY(const QString& path, std::vector<Eigen::Vector3d>& points, bool readPoints,
             std::vector<Eigen::Vector3d>& normals, bool readNormals, std::vector<color::rgb_t>& colors,
             bool readColors, std::vector<geom3d::TTriangle<int>>& triangles, bool readTriangles,
             std::vector<Eigen::Vector2f>& texCoords, bool readTexCoords);
bool readPLY(const QString& path, std::vector<Eigen::Vector3f>& points, bool readPoints,
             std::vector<Eigen::Vector3f>& normals, bool readNormals, std::vector<color::rgb_t>& colors,
             bool readColors, std::vector<geom3d::TTriangle<int>>& triangles, bool readTriangles,
             std::vector<Eigen::Vector2f>& texCoords, bool readTexCoords);

// The vertex count of a file, from its header.
bool readPLYHeader(const QString& path, uint64_t& vertexCount);

} // namespace zomra::io

namespace zomra::detail {

// Scans the header: counts, the optional parts, and the header's size in
// bytes (where the body starts). False for another format, a layout other
// than the one above, a vertex count of 0, a header without "end_header",
// or counts whose records do not fit in the bytes after the header.
bool readPLYHeader(const QString& path, uint64_t& vertexCount, uint64_t& faceCount, bool& hasNormals,
                   bool& hasColors, bool& hasAlpha, bool& hasTexCoords, uint64_t& headerSize);

} // namespace zomra::detail
