#pragma once
// Point clouds (and meshes where the format has them) read, written and
// updated by the extension of the file name.
//
// A streamer is a set of bindings to caller-owned arrays and values; it owns
// none of them and keeps no file open between calls. Bind, then call the
// operation of the concrete class any number of times; the bound objects
// must outlive the calls. Unbound outputs are not touched.
//
// What each file type carries:
//   text (.xyz, .asc)  points, colours, offset; on saving also the delimiter
//   PLY               points, normals, colours, triangles, texture coords
//   LAS (.las)        points, colours, WKT, offset, classification ids
//   shapefile         points (load only: the first area of the file)
//   .zrb              points, normals, colours, flags, group ids, triangles,
//                     texture coordinates, offset, box (also updated in place)
// Every other type is refused. Points and normals travel in one precision
// at a time (see the setters).
//
// Failures are results (false, or 0 points); this layer logs nothing, the
// format readers and writers log their own causes. A streamer is used by one
// thread at a time; distinct streamers on distinct files may run together.

#include <zomra/color/Color.h>
#include <zomra/geom/Geom3d.h>
#include <zomra/model/Enums.h>

#include <Eigen/Core>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zomra {
namespace io {

// File kinds by extension. 6 is never produced.
enum PCLFileType : std::int32_t {
    PCLUnknown = 0,
    PCLText = 1, // .xyz, .asc
    PCLPLY = 2,
    PCLLAS = 3,
    PCLLAZ = 4,
    PCLSHP = 5,
    PCLDXF = 7,
    PCLKML = 8,
    PCLKMZ = 9,
    PCLDGN = 10,
    PCLZRB = 11,
};

// The type whose extension ends the path, letter case ignored (".PLY" is
// PLY; "x.ply.bak" is unknown).
PCLFileType detectFileType(const QString& path);

class PCLStreamer {
public:
    virtual ~PCLStreamer() = 0;

    // Binding double-precision points or normals unbinds both
    // single-precision arrays, and the other way round.
    void setPoints(std::vector<Eigen::Vector3d>& points);
    void setPoints(std::vector<Eigen::Vector3f>& points);
    void setNormals(std::vector<Eigen::Vector3d>& normals);
    void setNormals(std::vector<Eigen::Vector3f>& normals);
    void setColors(std::vector<color::rgb_t>& colors);
    void setFlags(std::vector<std::uint8_t>& flags);
    void setGroupIds(std::vector<std::uint16_t>& groupIds);
    void setClassificationIds(std::vector<std::uint8_t>& classes);
    void setTriangles(std::vector<geom3d::TTriangle<int>>& triangles);
    void setUVs(std::vector<Eigen::Vector2f>& uvs);
    void setWKT(QString& wkt);
    void setOffset(double& x, double& y, double& z);
    void setBox(geom3d::TBox<float>& box);
    void setDelimiter(ASCIIDelimType delimiter);

protected:
    PCLStreamer() = default;

    bool singlePrecision() const { return m_pointsF != nullptr || m_normalsF != nullptr; }
    bool offsetBound() const { return m_offsetX && m_offsetY && m_offsetZ; }
    bool boxValid() const { return m_box && m_box->valid(); }

    std::vector<Eigen::Vector3d>* m_pointsD = nullptr;
    std::vector<Eigen::Vector3f>* m_pointsF = nullptr;
    std::vector<Eigen::Vector3d>* m_normalsD = nullptr;
    std::vector<Eigen::Vector3f>* m_normalsF = nullptr;
    std::vector<color::rgb_t>* m_colors = nullptr;
    std::vector<std::uint8_t>* m_flags = nullptr;
    std::vector<std::uint16_t>* m_groupIds = nullptr;
    std::vector<std::uint8_t>* m_classes = nullptr;
    std::vector<geom3d::TTriangle<int>>* m_triangles = nullptr;
    std::vector<Eigen::Vector2f>* m_uvs = nullptr;
    QString* m_wkt = nullptr;
    double* m_offsetX = nullptr;
    double* m_offsetY = nullptr;
    double* m_offsetZ = nullptr;
    geom3d::TBox<float>* m_box = nullptr;
    ASCIIDelimType m_delimiter = DelimSpace;
};

class PCLReader : public PCLStreamer {
public:
    // Fills the bound arrays (and WKT, offset, box) from the file. After a
    // failure the arrays may hold what was read before it.
    bool load(const QString& path) const;
    // The number of points of a PLY or .zrb file without reading them; 0
    // for every other type and for a file that cannot be read.
    static std::size_t noPoints(const QString& path);
};

class PCLWriter : public PCLStreamer {
public:
    // Writes the bound arrays. Text, PLY, LAS (.laz compressed) and .zrb
    // only. An unbound offset counts as 0, an unbound WKT as
    // empty. A .zrb file gets its box only when one is bound and valid.
    bool save(const QString& path) const;
};

class PCLUpdater : public PCLStreamer {
public:
    // Overwrites, in an existing .zrb file, every bound non-empty array (its
    // count must equal the stored one), the offset when bound and the box
    // when bound and valid. Every count is checked before anything is
    // written, so a mismatch leaves the file as it was.
    bool update(const QString& path) const;
};

} // namespace io
} // namespace zomra
