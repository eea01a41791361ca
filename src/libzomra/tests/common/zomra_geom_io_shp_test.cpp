#include "libzomra/common/zomra_geom_io_shp.h"

#include <velkad/test/TestSupport.h>

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

namespace {

struct Feature {
    const char* wkt;
    const char* name;
};

// A shapefile of one geometry type with a "Name" field; epsg 0: no .prj.
QString writeShp(const QString& file, OGRwkbGeometryType type, int epsg, const std::vector<Feature>& features)
{
    GDALAllRegister();
    const QString path = velkad::test::tempPath(file);
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    GDALDataset* ds = driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    OGRSpatialReference srs;
    if (epsg)
        srs.importFromEPSG(epsg);
    OGRLayer* layer = ds->CreateLayer("shapes", epsg ? &srs : nullptr, type, nullptr);
    OGRFieldDefn field("Name", OFTString);
    layer->CreateField(&field);
    for (const Feature& f : features) {
        OGRFeature* feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
        feature->SetField("Name", f.name);
        OGRGeometry* g = nullptr;
        OGRGeometryFactory::createFromWkt(f.wkt, nullptr, &g);
        feature->SetGeometryDirectly(g);
        EXPECT_EQ(layer->CreateFeature(feature), OGRERR_NONE) << f.wkt;
        OGRFeature::DestroyFeature(feature);
    }
    GDALClose(ds);
    return path;
}

// Rings are given clockwise, the order shapefiles store outer rings in.
TEST(ShpReader, TriangleAsAreaAndAsNamedPolygon)
{
    const QString path = writeShp("tri.shp", wkbPolygon25D, 0,
                                  {{"POLYGON Z ((10 20 1, 30 40 3, 30 20 2, 10 20 1))", "roof"}});
    std::vector<Eigen::Vector3d> area;
    QString name;
    ASSERT_TRUE(zomra::io::readSHPArea(path, area, &name));
    ASSERT_EQ(area.size(), 4u); // closing vertex included, no .prj: (y, x, z) as stored
    EXPECT_EQ(area[1], Eigen::Vector3d(40, 30, 3));
    EXPECT_EQ(name, "roof");

    std::vector<Eigen::Vector3f> areaF;
    ASSERT_TRUE(zomra::io::readSHPArea(path, areaF, nullptr));
    EXPECT_EQ(areaF.size(), 4u);

    std::map<QString, std::vector<Eigen::Vector3d>> polygons;
    ASSERT_TRUE(zomra::io::readPolygonsShp(path, "WGS84", polygons));
    ASSERT_EQ(polygons.count("roof"), 1u);
    EXPECT_EQ(polygons["roof"].size(), 3u);
    EXPECT_EQ(polygons["roof"][2], Eigen::Vector3d(30, 20, 2));
}

TEST(ShpReader, ProjectedAreaComesBackAsLatitudeLongitude)
{
    // UTM 33N: x 500000 is the central meridian 15 E.
    const QString path = writeShp("utm.shp", wkbPolygon, 32633,
                                  {{"POLYGON ((500000 6170000, 501000 6170000, 501000 6171000, 500000 6170000))", "a"}});
    std::vector<Eigen::Vector3d> area;
    ASSERT_TRUE(zomra::io::readSHPArea(path, area));
    ASSERT_EQ(area.size(), 4u);
    EXPECT_NEAR(area[0].y(), 15.0, 1e-9);
    EXPECT_NEAR(area[0].x(), 55.67, 0.01);
    std::map<QString, std::vector<Eigen::Vector3d>> polygons;
    EXPECT_FALSE(zomra::io::readPolygonsShp(path, "WGS84", polygons)); // 2D polygons are not volumes
    EXPECT_TRUE(polygons.empty());
}

TEST(ShpReader, FirstUsableGeometryWins)
{
    std::vector<Eigen::Vector3d> area;
    QString name = "unchanged";
    // Points are skipped: a file of points has no area.
    EXPECT_FALSE(zomra::io::readSHPArea(writeShp("pt.shp", wkbPoint, 0, {{"POINT (1 2)", "p"}}), area, &name));
    // A two-vertex line is skipped, the next line accepted without a name.
    const QString lines = writeShp("lines.shp", wkbLineString, 0,
                                   {{"LINESTRING (0 0, 1 1)", "short"}, {"LINESTRING (0 0, 1 0, 1 1)", "long"}});
    ASSERT_TRUE(zomra::io::readSHPArea(lines, area, &name));
    EXPECT_EQ(area.size(), 3u);
    EXPECT_EQ(name, "unchanged");
    // A multi-polygon gives its first member's outline, no name.
    const QString multi = writeShp("multi.shp", wkbMultiPolygon, 0,
                                   {{"MULTIPOLYGON (((0 0, 0 4, 4 4, 0 0)), ((10 10, 10 14, 14 14, 10 10)))", "m"}});
    ASSERT_TRUE(zomra::io::readSHPArea(multi, area, &name));
    EXPECT_EQ(area[1], Eigen::Vector3d(4, 0, 0));
    EXPECT_EQ(name, "unchanged");

    std::map<QString, std::vector<Eigen::Vector3d>> polygons;
    const QString twins = writeShp("twins.shp", wkbPolygon25D, 0,
                                   {{"POLYGON Z ((0 0 0, 1 0 0, 1 1 0, 0 0 0))", "v"},
                                    {"POLYGON Z ((5 5 0, 6 5 0, 6 6 0, 5 5 0))", "v"}});
    ASSERT_TRUE(zomra::io::readPolygonsShp(twins, "WGS84", polygons));
    ASSERT_EQ(polygons.size(), 1u);
    EXPECT_EQ(polygons["v"][0], Eigen::Vector3d(0, 0, 0));

    EXPECT_FALSE(zomra::io::readSHPArea(velkad::test::tempPath("none.shp"), area, &name));
    EXPECT_TRUE(area.empty());
    EXPECT_FALSE(zomra::io::readPolygonsShp(velkad::test::tempPath("none.shp"), "WGS84", polygons));
    EXPECT_TRUE(polygons.empty());
}

} // namespace
