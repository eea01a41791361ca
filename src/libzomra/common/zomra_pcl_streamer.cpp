#include "libzomra/common/zomra_pcl_streamer.h"

#include "libzomra/common/zomra_geom_io_shp.h"
#include "libzomra/common/zomra_las.h"
#include "libzomra/io/zomra_ply_file.h"
#include "libzomra/io/zomra_xyz_file.h"

#include <zomra/io/ZRBStreamer.h>
#include <zomra/text/Text.h>

#include <type_traits>
#include <utility>

namespace zomra {
namespace io {

PCLFileType detectFileType(const QString& path)
{
    static const std::pair<const char*, PCLFileType> kExtensions[] = {
        {".xyz", PCLText}, {".asc", PCLText}, {".ply", PCLPLY}, {".las", PCLLAS},
        {".laz", PCLLAZ},  {".shp", PCLSHP},  {".dxf", PCLDXF}, {".kml", PCLKML},
        {".kmz", PCLKMZ},  {".dgn", PCLDGN},  {".zrb", PCLZRB},
    };
    for (const auto& e : kExtensions)
        if (text::iends_with(path, QLatin1String(e.first)))
            return e.second;
    return PCLUnknown;
}

// ---------------------------------------------------------------- bindings

PCLStreamer::~PCLStreamer() = default;

// Points and normals share one precision: binding one precision unbinds the
// other's arrays.
void PCLStreamer::setPoints(std::vector<Eigen::Vector3d>& points)
{
    m_pointsF = m_normalsF = nullptr;
    m_pointsD = &points;
}

void PCLStreamer::setPoints(std::vector<Eigen::Vector3f>& points)
{
    m_pointsD = m_normalsD = nullptr;
    m_pointsF = &points;
}

void PCLStreamer::setNormals(std::vector<Eigen::Vector3d>& normals)
{
    m_pointsF = m_normalsF = nullptr;
    m_normalsD = &normals;
}

void PCLStreamer::setNormals(std::vector<Eigen::Vector3f>& normals)
{
    m_pointsD = m_normalsD = nullptr;
    m_normalsF = &normals;
}

void PCLStreamer::setColors(std::vector<color::rgb_t>& colors) { m_colors = &colors; }
void PCLStreamer::setFlags(std::vector<std::uint8_t>& flags) { m_flags = &flags; }
void PCLStreamer::setGroupIds(std::vector<std::uint16_t>& groupIds) { m_groupIds = &groupIds; }
void PCLStreamer::setClassificationIds(std::vector<std::uint8_t>& classes) { m_classes = &classes; }
void PCLStreamer::setTriangles(std::vector<geom3d::TTriangle<int>>& triangles) { m_triangles = &triangles; }
void PCLStreamer::setUVs(std::vector<Eigen::Vector2f>& uvs) { m_uvs = &uvs; }
void PCLStreamer::setWKT(QString& wkt) { m_wkt = &wkt; }

void PCLStreamer::setOffset(double& x, double& y, double& z)
{
    m_offsetX = &x;
    m_offsetY = &y;
    m_offsetZ = &z;
}

void PCLStreamer::setBox(geom3d::TBox<float>& box) { m_box = &box; }
void PCLStreamer::setDelimiter(ASCIIDelimType delimiter) { m_delimiter = delimiter; }

namespace {

// A bound array, or an empty one of the caller's when it is not bound.
template <class T>
T& orLocal(T* bound, T& local)
{
    return bound ? *bound : local;
}

// The three offset values, each unbound one read into (or taken from) a
// local 0.0.
struct Offset {
    double localX = 0.0, localY = 0.0, localZ = 0.0;
    double& x;
    double& y;
    double& z;
    Offset(double* bx, double* by, double* bz)
        : x(bx ? *bx : localX), y(by ? *by : localY), z(bz ? *bz : localZ)
    {
    }
};

template <class V>
bool nonEmpty(const V* v)
{
    return v && !v->empty();
}

} // namespace

// --------------------------------------------------------------------- load

bool PCLReader::load(const QString& path) const
{
    std::vector<Eigen::Vector3d> localPointsD, localNormalsD;
    std::vector<Eigen::Vector3f> localPointsF, localNormalsF;
    std::vector<color::rgb_t> localColors;
    std::vector<std::uint8_t> localClasses;
    std::vector<geom3d::TTriangle<int>> localTriangles;
    std::vector<Eigen::Vector2f> localUVs;
    QString localWkt;
    Offset offset(m_offsetX, m_offsetY, m_offsetZ);
    const bool single = singlePrecision();

    switch (detectFileType(path)) {
    case PCLText:
        if (single)
            return readXYZ(path, orLocal(m_pointsF, localPointsF), m_pointsF != nullptr,
                           orLocal(m_colors, localColors), m_colors != nullptr, offset.x, offset.y, offset.z);
        return readXYZ(path, orLocal(m_pointsD, localPointsD), m_pointsD != nullptr, orLocal(m_colors, localColors),
                       m_colors != nullptr, offset.x, offset.y, offset.z);
    case PCLPLY:
        if (single)
            return readPLY(path, orLocal(m_pointsF, localPointsF), m_pointsF != nullptr,
                           orLocal(m_normalsF, localNormalsF), m_normalsF != nullptr, orLocal(m_colors, localColors),
                           m_colors != nullptr, orLocal(m_triangles, localTriangles), m_triangles != nullptr,
                           orLocal(m_uvs, localUVs), m_uvs != nullptr);
        return readPLY(path, orLocal(m_pointsD, localPointsD), m_pointsD != nullptr, orLocal(m_normalsD, localNormalsD),
                       m_normalsD != nullptr, orLocal(m_colors, localColors), m_colors != nullptr,
                       orLocal(m_triangles, localTriangles), m_triangles != nullptr, orLocal(m_uvs, localUVs),
                       m_uvs != nullptr);
    case PCLLAS:
    case PCLLAZ:
        if (single)
            return readLAS(path, orLocal(m_pointsF, localPointsF), m_pointsF != nullptr,
                           orLocal(m_colors, localColors), m_colors != nullptr, orLocal(m_wkt, localWkt), offset.x,
                           offset.y, offset.z, orLocal(m_classes, localClasses), m_classes != nullptr);
        return readLAS(path, orLocal(m_pointsD, localPointsD), m_pointsD != nullptr, orLocal(m_colors, localColors),
                       m_colors != nullptr, orLocal(m_wkt, localWkt), offset.x, offset.y, offset.z,
                       orLocal(m_classes, localClasses), m_classes != nullptr);
    case PCLSHP:
        if (single)
            return readSHPArea(path, orLocal(m_pointsF, localPointsF), nullptr);
        return readSHPArea(path, orLocal(m_pointsD, localPointsD), nullptr);
    case PCLZRB: {
        ZRBStreamer zrb;
        if (!zrb.openRead(path))
            return false;
        if ((m_pointsD && !zrb.readPoints(*m_pointsD)) || (m_pointsF && !zrb.readPoints(*m_pointsF))
            || (m_normalsD && !zrb.readNormals(*m_normalsD)) || (m_normalsF && !zrb.readNormals(*m_normalsF))
            || (m_colors && !zrb.readColors(*m_colors)) || (m_flags && !zrb.readFlags(*m_flags))
            || (m_groupIds && !zrb.readGroupIds(*m_groupIds)) || (m_triangles && !zrb.readTriangles(*m_triangles))
            || (m_uvs && !zrb.readUVs(*m_uvs)))
            return false;
        if (offsetBound() && !zrb.readOffset(*m_offsetX, *m_offsetY, *m_offsetZ))
            return false;
        return m_box ? zrb.readBox(*m_box) : true;
    }
    default:
        return false;
    }
}

std::size_t PCLReader::noPoints(const QString& path)
{
    switch (detectFileType(path)) {
    case PCLPLY: {
        uint64_t n = 0;
        return readPLYHeader(path, n) ? static_cast<std::size_t>(n) : 0;
    }
    case PCLZRB: {
        ZRBStreamer zrb;
        return zrb.openRead(path) ? static_cast<std::size_t>(zrb.n_points()) : 0;
    }
    default:
        return 0;
    }
}

// --------------------------------------------------------------------- save

namespace {

template <class P>
bool saveZRB(const QString& path, const std::vector<P>& points, const std::vector<P>& normals,
             const std::vector<color::rgb_t>* colors, const std::vector<std::uint8_t>* flags,
             const std::vector<std::uint16_t>* groupIds, const std::vector<geom3d::TTriangle<int>>* triangles,
             const std::vector<Eigen::Vector2f>* uvs, double ox, double oy, double oz, const geom3d::TBox<float>* box)
{
    constexpr bool dbl = std::is_same<P, Eigen::Vector3d>::value;
    ZRBStreamer zrb;
    if (!zrb.openWrite(path))
        return false;
    if ((!points.empty() && !zrb.makePoints(points.size(), dbl))
        || (!normals.empty() && !zrb.makeNormals(normals.size(), dbl))
        || (nonEmpty(colors) && !zrb.makeColors(colors->size())) || (nonEmpty(flags) && !zrb.makeFlags(flags->size()))
        || (nonEmpty(groupIds) && !zrb.makeGroupIds(groupIds->size()))
        || (nonEmpty(triangles) && !zrb.makeTriangles(triangles->size()))
        || (nonEmpty(uvs) && !zrb.makeUVs(uvs->size())))
        return false;
    if (!zrb.makeOffset())
        return false;
    const bool withBox = box && box->valid();
    if (withBox && !zrb.makeBox())
        return false;
    if (!zrb.writeHeader())
        return false;
    if ((!points.empty() && !zrb.writePoints(points)) || (!normals.empty() && !zrb.writeNormals(normals))
        || (nonEmpty(colors) && !zrb.writeColors(*colors)) || (nonEmpty(flags) && !zrb.writeFlags(*flags))
        || (nonEmpty(groupIds) && !zrb.writeGroupIds(*groupIds))
        || (nonEmpty(triangles) && !zrb.writeTriangles(*triangles)) || (nonEmpty(uvs) && !zrb.writeUVs(*uvs)))
        return false;
    if (!zrb.writeOffset(ox, oy, oz))
        return false;
    if (withBox && !zrb.writeBox(*box))
        return false;
    // The file is put in place only now; a failure above leaves an existing
    // file at the path as it was.
    return zrb.close();
}

} // namespace

bool PCLWriter::save(const QString& path) const
{
    const std::vector<Eigen::Vector3d> noD;
    const std::vector<Eigen::Vector3f> noF;
    const std::vector<color::rgb_t> noColors;
    const std::vector<std::uint8_t> noClasses;
    const std::vector<geom3d::TTriangle<int>> noTriangles;
    const std::vector<Eigen::Vector2f> noUVs;
    const double ox = m_offsetX ? *m_offsetX : 0.0;
    const double oy = m_offsetY ? *m_offsetY : 0.0;
    const double oz = m_offsetZ ? *m_offsetZ : 0.0;
    const bool single = singlePrecision();
    const auto& pointsD = m_pointsD ? *m_pointsD : noD;
    const auto& normalsD = m_normalsD ? *m_normalsD : noD;
    const auto& pointsF = m_pointsF ? *m_pointsF : noF;
    const auto& normalsF = m_normalsF ? *m_normalsF : noF;
    const auto& colors = m_colors ? *m_colors : noColors;
    const auto& triangles = m_triangles ? *m_triangles : noTriangles;
    const auto& uvs = m_uvs ? *m_uvs : noUVs;

    switch (const PCLFileType type = detectFileType(path)) {
    case PCLText:
        return single ? writeXYZ(path, pointsF, colors, ox, oy, oz, m_delimiter)
                      : writeXYZ(path, pointsD, colors, ox, oy, oz, m_delimiter);
    case PCLPLY:
        return single ? writePLY(path, pointsF, normalsF, colors, triangles, uvs)
                      : writePLY(path, pointsD, normalsD, colors, triangles, uvs);
    case PCLLAS:
    case PCLLAZ: {
        const QString wkt = m_wkt ? *m_wkt : QString();
        const auto& classes = m_classes ? *m_classes : noClasses;
        const LASCompression compression = type == PCLLAZ ? LASCompressed : LASNone;
        return single ? writeLAS(path, pointsF, colors, wkt, ox, oy, oz, classes, compression)
                      : writeLAS(path, pointsD, colors, wkt, ox, oy, oz, classes, compression);
    }
    case PCLZRB:
        return single ? saveZRB(path, pointsF, normalsF, m_colors, m_flags, m_groupIds, m_triangles, m_uvs, ox, oy,
                                oz, m_box)
                      : saveZRB(path, pointsD, normalsD, m_colors, m_flags, m_groupIds, m_triangles, m_uvs, ox, oy,
                                oz, m_box);
    default:
        return false;
    }
}

// ------------------------------------------------------------------- update

bool PCLUpdater::update(const QString& path) const
{
    if (detectFileType(path) != PCLZRB)
        return false;
    ZRBStreamer zrb;
    if (!zrb.openUpdate(path))
        return false;

    // Everything that will be written is checked against the file first:
    // stopping at a bad count after some arrays were already overwritten
    // would leave the file half old, half new.
    const auto fits = [](const auto* v, uint64_t stored) { return !nonEmpty(v) || v->size() == stored; };
    if (!fits(m_pointsD, zrb.n_points()) || !fits(m_pointsF, zrb.n_points()) || !fits(m_normalsD, zrb.n_normals())
        || !fits(m_normalsF, zrb.n_normals()) || !fits(m_colors, zrb.n_colors()) || !fits(m_flags, zrb.n_flags())
        || !fits(m_groupIds, zrb.n_groupIds()) || !fits(m_triangles, zrb.n_triangles())
        || !fits(m_uvs, zrb.n_uvs()))
        return false;
    if (offsetBound() && !zrb.field(ZRBStreamer::Offset).valid())
        return false;
    if (boxValid() && !zrb.field(ZRBStreamer::Box).valid())
        return false;

    if ((nonEmpty(m_pointsD) && !zrb.writePoints(*m_pointsD)) || (nonEmpty(m_pointsF) && !zrb.writePoints(*m_pointsF))
        || (nonEmpty(m_normalsD) && !zrb.writeNormals(*m_normalsD))
        || (nonEmpty(m_normalsF) && !zrb.writeNormals(*m_normalsF))
        || (nonEmpty(m_colors) && !zrb.writeColors(*m_colors)) || (nonEmpty(m_flags) && !zrb.writeFlags(*m_flags))
        || (nonEmpty(m_groupIds) && !zrb.writeGroupIds(*m_groupIds))
        || (nonEmpty(m_triangles) && !zrb.writeTriangles(*m_triangles))
        || (nonEmpty(m_uvs) && !zrb.writeUVs(*m_uvs)))
        return false;
    if (offsetBound() && !zrb.writeOffset(*m_offsetX, *m_offsetY, *m_offsetZ))
        return false;
    if (boxValid() && !zrb.writeBox(*m_box))
        return false;
    return zrb.close();
}

} // namespace io
} // namespace zomra
