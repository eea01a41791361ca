#pragma once
// The system's binary geometry file (.zrb): point clouds and meshes as
// arrays of a BinaryStreamer file with fixed field ids.
//
// Arrays and their elements (ids are part of the file format):
//    1 points f32 x3        2 points f64 x3
//    3 normals f32 x3       4 normals f64 x3
//    5 colours rgb_t        6 flags u8
//    7 group ids u16        8 classification ids u8 (reserved)
//    9 triangles 3 x i32   10 UVs f32 x2
//   11 densities f32       12 texture file name, UTF-8 bytes
//   13 box TBox<float>     14 offset f64 x3
// Points and normals are stored in one precision each; the Vector3f and
// Vector3d forms of the read and write functions convert from and to it.
//
// Ranges: first and count select elements first .. first + count - 1 of an
// array; count 0 means "to the end" (so 0, 0 is the whole array). A read
// replaces the vector's content with the range; a write stores the first
// count elements of the vector (all of it for count 0) at position first.
// Reading an array the file does not declare succeeds with an empty vector;
// writing one fails. A range outside the array fails, and the vector is then
// unchanged. Every operation returns success as bool.
//
// Writing: openWrite(), the make*() declarations, writeHeader(), then the
// write*() calls, then close(), which puts the file in place (see
// BinaryStreamer). Updating: openUpdate(), then write*() over the stored
// arrays; counts cannot change.

#include <zomra/PlatformExport.h>

#include <zomra/color/Color.h>
#include <zomra/geom/Geom3d.h>
#include <zomra/io/BinaryStreamer.h>

#include <Eigen/Core>
#include <QString>

#include <cstdint>
#include <vector>

namespace zomra::io {

class ZOMRA_PLATFORM_EXPORT ZRBStreamer : public BinaryStreamer {
public:
    enum FieldId : uint32_t {
        PointsF = 1,
        PointsD = 2,
        NormalsF = 3,
        NormalsD = 4,
        Colors = 5,
        Flags = 6,
        GroupIds = 7,
        ClassificationIds = 8,
        Triangles = 9,
        UVs = 10,
        Densities = 11,
        TexFile = 12,
        Box = 13,
        Offset = 14,
    };

    // Opening. openRead and openUpdate refuse a file whose major version is
    // newer than getMajor(). openWrite stamps the current version.
    bool openRead(const QString& path);
    bool openUpdate(const QString& path);
    bool openWrite(const QString& path);

    // Declarations (Write mode, before writeHeader()). Declaring points or
    // normals in one precision drops a declaration in the other.
    bool makePoints(uint64_t n, bool dbl = false);
    bool makeNormals(uint64_t n, bool dbl = false);
    bool makeColors(uint64_t n);
    bool makeFlags(uint64_t n);
    bool makeGroupIds(uint64_t n);
    bool makeTriangles(uint64_t n);
    bool makeUVs(uint64_t n);
    bool makeDensities(uint64_t n);
    bool makeTexFile(uint64_t nBytes);
    bool makeBox();
    bool makeOffset();

    bool readPoints(std::vector<Eigen::Vector3f>& v, uint64_t first = 0, uint64_t count = 0) const;
    bool readPoints(std::vector<Eigen::Vector3d>& v, uint64_t first = 0, uint64_t count = 0) const;
    bool writePoints(const std::vector<Eigen::Vector3f>& v, uint64_t first = 0, uint64_t count = 0) const;
    bool writePoints(const std::vector<Eigen::Vector3d>& v, uint64_t first = 0, uint64_t count = 0) const;
    bool readNormals(std::vector<Eigen::Vector3f>& v, uint64_t first = 0, uint64_t count = 0) const;
    bool readNormals(std::vector<Eigen::Vector3d>& v, uint64_t first = 0, uint64_t count = 0) const;
    bool writeNormals(const std::vector<Eigen::Vector3f>& v, uint64_t first = 0, uint64_t count = 0) const;
    bool writeNormals(const std::vector<Eigen::Vector3d>& v, uint64_t first = 0, uint64_t count = 0) const;
    bool readColors(std::vector<color::rgb_t>& v, uint64_t first = 0, uint64_t count = 0) const;
    bool writeColors(const std::vector<color::rgb_t>& v, uint64_t first = 0, uint64_t count = 0) const;
    bool readFlags(std::vector<uint8_t>& v, uint64_t first = 0, uint64_t count = 0) const;
    bool writeFlags(const std::vector<uint8_t>& v, uint64_t first = 0, uint64_t count = 0) const;
    bool readGroupIds(std::vector<uint16_t>& v, uint64_t first = 0, uint64_t count = 0) const;
    bool writeGroupIds(const std::vector<uint16_t>& v, uint64_t first = 0, uint64_t count = 0) const;
    bool readTriangles(std::vector<geom3d::TTriangle<int>>& v, uint64_t first = 0, uint64_t count = 0) const;
    bool writeTriangles(const std::vector<geom3d::TTriangle<int>>& v, uint64_t first = 0, uint64_t count = 0) const;
    bool readUVs(std::vector<Eigen::Vector2f>& v, uint64_t first = 0, uint64_t count = 0) const;
    bool writeUVs(const std::vector<Eigen::Vector2f>& v, uint64_t first = 0, uint64_t count = 0) const;
    bool readDensities(std::vector<float>& v, uint64_t first = 0, uint64_t count = 0) const;
    bool writeDensities(const std::vector<float>& v, uint64_t first = 0, uint64_t count = 0) const;

    // Single values. Reading one the file does not hold succeeds and leaves
    // the output as it was. writeTexFile needs exactly the declared byte count.
    bool readBox(geom3d::TBox<float>& box) const;
    bool writeBox(const geom3d::TBox<float>& box) const;
    bool readOffset(double& x, double& y, double& z) const;
    bool writeOffset(double x, double y, double z) const;
    bool readTexFile(QString& name) const;
    bool writeTexFile(const QString& name) const;

    // Element counts of the arrays (0 when not declared).
    uint64_t n_points() const;
    uint64_t n_normals() const;
    uint64_t n_colors() const { return count(Colors); }
    uint64_t n_flags() const { return count(Flags); }
    uint64_t n_groupIds() const { return count(GroupIds); }
    uint64_t n_triangles() const { return count(Triangles); }
    uint64_t n_uvs() const { return count(UVs); }
    // True when points (normals) are stored in double precision.
    bool pointsAreDouble() const { return field(PointsD).valid(); }
    bool normalsAreDouble() const { return field(NormalsD).valid(); }

    // The version of the file at path; false when it is no such file.
    static bool getVersion(const QString& path, uint16_t& major, uint16_t& minor);
    // The version this code writes.
    static uint16_t getMajor();
    static uint16_t getMinor();

private:
    bool openChecked(const QString& path, Mode mode);
};

} // namespace zomra::io
