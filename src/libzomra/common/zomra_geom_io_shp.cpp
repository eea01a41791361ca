#include "libzomra/common/zomra_geom_io_shp.h"

#include "libzomra/common/zomra_ogr_data.h"

#include <QFile>

#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <memory>

namespace zomra {
namespace io {

Data::~Data()
{
    // The DXF driver reads its templates again while closing: close first.
    if (dataset)
        GDALClose(dataset);
    CSLDestroy(options);
    for (const QString& p : {dxfHeaderPath, dxfTrailerPath, dgnSeedPath})
        if (!p.isEmpty())
            QFile::remove(p);
}

namespace {

struct FeatureDeleter {
    void operator()(OGRFeature* f) const { OGRFeature::DestroyFeature(f); }
};
using FeaturePtr = std::unique_ptr<OGRFeature, FeatureDeleter>;

// A geographic system with longitude first, as the rest of the system
// expects of (x, y).
OGRSpatialReference wgs84()
{
    OGRSpatialReference srs;
    srs.SetWellKnownGeogCS("WGS84");
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

QString nameField(OGRFeature& f)
{
    const int i = f.GetFieldIndex("Name");
    return i >= 0 ? QString::fromUtf8(f.GetFieldAsString(i)) : QString();
}

template <class T>
bool outline(OGRCurve* curve, OGRSpatialReference& target, std::vector<Eigen::Matrix<T, 3, 1>>& points)
{
    if (!curve || curve->getNumPoints() < 3)
        return false;
    curve->transformTo(&target); // not checked: without a system the coordinates stay
    auto* line = dynamic_cast<OGRSimpleCurve*>(curve);
    if (!line)
        return false;
    for (int i = 0; i < line->getNumPoints(); ++i)
        points.emplace_back(static_cast<T>(line->getY(i)), static_cast<T>(line->getX(i)), static_cast<T>(line->getZ(i)));
    return true;
}

template <class T>
bool polygonOutline(OGRPolygon* polygon, OGRSpatialReference& target,
                    std::vector<Eigen::Matrix<T, 3, 1>>& points)
{
    polygon->transformTo(&target);
    return outline(polygon->getExteriorRing(), target, points);
}

template <class T>
bool readSHPAreaT(const QString& path, std::vector<Eigen::Matrix<T, 3, 1>>& points, QString* name)
{
    points.clear();
    GDALAllRegister();
    Data data;
    data.dataset = static_cast<GDALDataset*>(
        GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    if (!data.dataset)
        return false;
    OGRSpatialReference target = wgs84();
    for (int l = 0; l < data.dataset->GetLayerCount(); ++l) {
        OGRLayer* layer = data.dataset->GetLayer(l);
        if (!layer)
            continue;
        layer->ResetReading();
        while (FeaturePtr f{layer->GetNextFeature()}) {
            OGRGeometry* g = f->GetGeometryRef();
            if (!g || g->IsEmpty())
                continue;
            switch (wkbFlatten(g->getGeometryType())) {
            case wkbLineString:
            case wkbLinearRing:
                if (outline(g->toCurve(), target, points))
                    return true;
                break;
            case wkbPolygon:
                if (polygonOutline(g->toPolygon(), target, points)) {
                    if (name)
                        *name = nameField(*f);
                    return true;
                }
                break;
            case wkbMultiPolygon:
                for (OGRGeometry* member : *g->toMultiPolygon()) {
                    if (wkbFlatten(member->getGeometryType()) != wkbPolygon)
                        continue;
                    points.clear();
                    if (polygonOutline(member->toPolygon(), target, points))
                        return true;
                }
                points.clear();
                break;
            default:
                break;
            }
            points.clear();
        }
    }
    return false;
}

} // namespace

bool readSHPArea(const QString& path, std::vector<Eigen::Vector3d>& points, QString* name)
{
    return readSHPAreaT<double>(path, points, name);
}

bool readSHPArea(const QString& path, std::vector<Eigen::Vector3f>& points, QString* name)
{
    return readSHPAreaT<float>(path, points, name);
}

bool readPolygonsShp(const QString& path, const QString& targetSystem,
                     std::map<QString, std::vector<Eigen::Vector3d>>& polygons)
{
    polygons.clear();
    GDALAllRegister();
    Data data;
    data.dataset = static_cast<GDALDataset*>(
        GDALOpenEx(path.toUtf8().constData(), GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    if (!data.dataset)
        return false;
    bool found = false;
    for (int l = 0; l < data.dataset->GetLayerCount(); ++l) {
        OGRLayer* layer = data.dataset->GetLayer(l);
        if (!layer)
            continue;
        OGRSpatialReference target;
        const QByteArray system = targetSystem.toUtf8();
        if (target.SetWellKnownGeogCS(system.constData()) != OGRERR_NONE)
            target.SetFromUserInput(system.constData());
        target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        layer->ResetReading();
        while (FeaturePtr f{layer->GetNextFeature()}) {
            OGRGeometry* g = f->GetGeometryRef();
            if (!g || g->IsEmpty() || g->getGeometryType() != wkbPolygon25D)
                continue;
            OGRPolygon* polygon = g->toPolygon();
            polygon->transformTo(&target);
            OGRLinearRing* ring = polygon->getExteriorRing();
            if (!ring)
                continue;
            ring->transformTo(&target);
            std::vector<Eigen::Vector3d> vertices;
            for (int i = 0; i < ring->getNumPoints(); ++i)
                vertices.emplace_back(ring->getX(i), ring->getY(i), ring->getZ(i));
            if (!vertices.empty())
                vertices.pop_back();
            if (vertices.size() >= 3) {
                polygons.emplace(nameField(*f), std::move(vertices));
                found = true;
            }
        }
    }
    return found;
}

} // namespace io
} // namespace zomra
