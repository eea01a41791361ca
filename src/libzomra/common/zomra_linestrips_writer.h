#pragma once
// Export of labelled 3D points, polylines ("linestrips"), polygons and a
// triangle mesh to vector files through OGR, the format following the
// extension of the output path:
//   .shp  ESRI Shapefile, labels in the string field "Name" (UTF-8,
//         declared in <base>.cpg), plus <base>.prj holding the WKT exactly
//         as given (when not empty)
//   .dxf  DXF drawing (our header and trailer templates), labels become
//         the layer names of the entities (field "Layer"), encoded in the
//         drawing's code page Windows-1252; OGR turns the characters DXF
//         forbids in layer names (<>/\":;?*|=' and line breaks) into '_',
//         and so does the writer with characters the code page lacks
//   .kml  KML, labels as the placemark names (field "Name")
//   .dgn  3D DGN design (our seed file), 1 positional unit per cm; labels
//         are dropped
// Layers, in this order and each only when it has data: "points"
// (wkbPoint25D), "linestrips" (wkbLineString25D), "polygons"
// (wkbPolygon25D, rings closed) and a second "polygons" of the mesh
// triangles (no labels). Formats that hold one layer per file (shapefile,
// DXF, DGN) therefore take one kind of data per file; a layer that cannot be
// created is logged and makes the result false.
//
// Coordinates are written as given (no conversion) and the WKT names their
// system; KML output is reprojected to WGS84 by OGR when the WKT is set.
// Label i belongs to object i of its kind; missing labels leave objects
// unlabelled, extra labels are ignored. Labels are written as UTF-8 text
// with every character kept (separators, quotes and line breaks included;
// for DXF see above); the shapefile field is 171 bytes wide.
//
// Temporary files beside the output during one write: <base>_header.dxf and
// <base>_trailer.dxf for DXF, <base>.tmp_seed for DGN; they are removed
// afterwards. Setting up a DXF sets GDAL's process-wide configuration
// option DXF_WRITE_HATCH=NO (polygons as closed polylines, not hatches).
//
// Failures are logged and give false; no OGR lock is taken. Not thread-safe
// per object; distinct writers on distinct files may run concurrently.

#include "libzomra/common/zomra_pcl_streamer.h"

#include <zomra/geom/Geom3d.h>

#include <Eigen/Core>
#include <QString>
#include <QStringList>

#include <vector>

namespace zomra {
namespace io {

class LinestripsWriter {
public:
    void setWKT(const QString& wkt);
    void setPoints(const std::vector<Eigen::Vector3d>& points, const QStringList& labels);
    void setLinestrips(const std::vector<std::vector<Eigen::Vector3d>>& linestrips, const QStringList& labels);
    // Outlines; repeating the first vertex at the end is allowed.
    void setPolygons(const std::vector<std::vector<Eigen::Vector3d>>& polygons, const QStringList& labels);
    // Triangle indices must be valid indices into vertices (not checked).
    void setTriangles(const std::vector<Eigen::Vector3d>& vertices,
                      const std::vector<geom3d::TTriangle<int>>& triangles);

    // Writes everything held to path, replacing a file there. False, with
    // "Nothing to write" logged, when there is no point, linestrip, polygon
    // or triangle; false without a message for an unknown extension or an
    // existing file that cannot be removed (the file at path then stays).
    // Throws std::runtime_error "invalid file type for exporting linestrips"
    // for a known non-vector extension (.kmz, .ply, .las ...). `metric`
    // selects metres (true) or feet as the drawing unit of a DXF.
    bool write(const QString& path, bool metric);
    // Writes again to the path and type of the last write(path, metric).
    bool write(bool metric);

private:
    QString m_wkt;
    QString m_path;
    std::vector<Eigen::Vector3d> m_points;
    QStringList m_pointLabels;
    std::vector<std::vector<Eigen::Vector3d>> m_linestrips;
    QStringList m_linestripLabels;
    std::vector<std::vector<Eigen::Vector3d>> m_polygons;
    QStringList m_polygonLabels;
    std::vector<Eigen::Vector3d> m_meshVertices;
    std::vector<geom3d::TTriangle<int>> m_meshTriangles;
    PCLFileType m_fileType = PCLUnknown;
};

// The field that carries labels: "Layer" for DXF, "Name" otherwise.
QString nameField(PCLFileType type);

// Writes the points as a shapefile of 2D points (layer "points", declared
// wkbPoint25D) with z in the real field `attributeName`, plus <base>.prj
// with the WKT when it is not empty. A file at path is replaced. True on
// success, also for no points (a layer without features). Failures are
// logged; what was written before one stays on disk.
bool writeSHPAttributeZ(const QString& path, const std::vector<Eigen::Vector3d>& points,
                        const QString& attributeName, const QString& wkt);

} // namespace io
} // namespace zomra
