#include "libzomra/common/zomra_linestrips_writer.h"
#include "libzomra/common/zomra_vector_templates.h"

#include <velkad/test/LogCapture.h>

#include <zomra/file/File.h>

#include <velkad/test/TestSupport.h>

#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <memory>
#include <stdexcept>

namespace {

using zomra::log::level;
using velkad::test::LogCapture;
using namespace zomra::io;

const char* kUtm33 = "PROJCS[\"WGS 84 / UTM zone 33N\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\","
                     "6378137,298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],"
                     "PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",0],"
                     "PARAMETER[\"central_meridian\",15],PARAMETER[\"scale_factor\",0.9996],"
                     "PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\",0],UNIT[\"metre\",1],"
                     "AUTHORITY[\"EPSG\",\"32633\"]]";

struct DatasetCloser {
    void operator()(GDALDataset* d) const { GDALClose(d); }
};
using DatasetPtr = std::unique_ptr<GDALDataset, DatasetCloser>;

DatasetPtr openVector(const QString& path)
{
    GDALAllRegister();
    return DatasetPtr(static_cast<GDALDataset*>(
        GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
}

struct ReadFeature {
    OGRwkbGeometryType type = wkbUnknown;
    std::vector<Eigen::Vector3d> vertices; // exterior ring for polygons
    QString label;
};

// Every feature of a layer, with the named field as its label.
std::vector<ReadFeature> readLayer(OGRLayer* layer, const char* field)
{
    std::vector<ReadFeature> out;
    layer->ResetReading();
    while (OGRFeature* f = layer->GetNextFeature()) {
        ReadFeature r;
        if (const OGRGeometry* g = f->GetGeometryRef()) {
            r.type = g->getGeometryType();
            const OGRSimpleCurve* curve = nullptr;
            if (auto* p = dynamic_cast<const OGRPoint*>(g))
                r.vertices.emplace_back(p->getX(), p->getY(), p->getZ());
            else if (auto* poly = dynamic_cast<const OGRPolygon*>(g))
                curve = poly->getExteriorRing();
            else
                curve = dynamic_cast<const OGRSimpleCurve*>(g);
            for (int i = 0; curve && i < curve->getNumPoints(); ++i)
                r.vertices.emplace_back(curve->getX(i), curve->getY(i), curve->getZ(i));
        }
        const int index = field ? f->GetFieldIndex(field) : -1;
        if (index >= 0)
            r.label = QString::fromUtf8(f->GetFieldAsString(index));
        out.push_back(r);
        OGRFeature::DestroyFeature(f);
    }
    return out;
}

// Runs ogrinfo on the file when the tool is installed and checks that it
// reads the file and that its summary holds `expected`.
void checkWithOgrinfo(const QString& path, const QString& expected)
{
    const QString tool = QStandardPaths::findExecutable("ogrinfo");
    if (tool.isEmpty())
        return;
    QProcess p;
    p.start(tool, {"-ro", "-al", "-so", path});
    ASSERT_TRUE(p.waitForFinished(-1));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_FALSE(out.contains("FAILURE")) << out.toStdString();
    EXPECT_TRUE(out.contains(expected)) << out.toStdString();
}

// The value of a header variable of a DXF file, read from its text (the
// group after the variable's name); null when it is not there.
QString dxfVariable(const QString& path, const QString& name)
{
    const QStringList lines = QString::fromLatin1(velkad::test::fileBytes(path)).split('\n');
    for (int i = 0; i + 2 < lines.size(); ++i)
        if (lines[i].trimmed() == name)
            return lines[i + 2].trimmed();
    return {};
}

const std::vector<Eigen::Vector3d> kPoints{{500010.25, 6100020.5, 101.75}, {500011, 6100021, 102}, {500012, 6100022, 99}};

QStringList tempFiles() { return QDir(velkad::test::tempDir()).entryList(QDir::Files, QDir::Name); }

// ------------------------------------------------------------- templates

TEST(VectorTemplates, HeaderAndTrailerFormAnEmptyDrawingThatOgrReads)
{
    for (const bool metric : {true, false}) {
        const QString header = velkad::test::tempPath("h.dxf");
        const QString trailer = velkad::test::tempPath("t.dxf");
        ASSERT_TRUE(writeDXFHeader(header, metric));
        ASSERT_TRUE(writeDXFTrailer(trailer));
        const QString drawing = velkad::test::tempPath(metric ? "empty_m.dxf" : "empty_ft.dxf");
        velkad::test::putFile(drawing, velkad::test::fileBytes(header) + velkad::test::fileBytes(trailer));

        DatasetPtr ds = openVector(drawing);
        ASSERT_TRUE(ds) << CPLGetLastErrorMsg();
        EXPECT_STREQ(ds->GetDriver()->GetDescription(), "DXF");
        ASSERT_GE(ds->GetLayerCount(), 1);
        OGRLayer* entities = ds->GetLayerByName("entities");
        ASSERT_TRUE(entities);
        EXPECT_EQ(entities->GetFeatureCount(), 0);
        ds.reset();
        const QString units = metric ? "6" : "2";
        EXPECT_EQ(dxfVariable(drawing, "$INSUNITS"), units);
        EXPECT_EQ(dxfVariable(drawing, "$LUNITS"), units);
        EXPECT_EQ(dxfVariable(drawing, "$MEASUREMENT"), metric ? "1" : "0");
        EXPECT_EQ(dxfVariable(drawing, "$ACADVER"), "AC1015");

        checkWithOgrinfo(drawing, "Feature Count: 0");
    }

    // The flag changes nothing but the three unit variables.
    QString m = dxfHeaderTemplate(true), f = dxfHeaderTemplate(false);
    EXPECT_NE(m, f);
    for (QString* t : {&m, &f})
        for (const char* var : {"$LUNITS", "$INSUNITS", "$MEASUREMENT"})
            t->replace(QRegularExpression(QString("\\%1\n 70\n\\d\n").arg(var)), "");
    EXPECT_EQ(m, f);
    const QString trailer = dxfTrailerTemplate();
    EXPECT_TRUE(trailer.startsWith("  0\nENDSEC\n  0\nSECTION\n  2\nOBJECTS\n"));
    EXPECT_TRUE(trailer.endsWith("  0\nEOF\n"));
    EXPECT_TRUE(dxfHeaderTemplate(true).endsWith("  0\nSECTION\n  2\nENTITIES\n"));
}

TEST(VectorTemplates, DgnSeedIsAnEmpty3DDesignFile)
{
    const QString seed = velkad::test::tempPath("seed.dgn");
    velkad::test::putFile(seed, "old content that is longer than nothing");
    ASSERT_TRUE(writeDGNSeed(seed));
    const QByteArray bytes = velkad::test::fileBytes(seed);
    ASSERT_EQ(bytes.size(), 2048);
    EXPECT_EQ(bytes.left(4), QByteArray("\xC8\x09\xFE\x02", 4)); // 3D, control element of 1536 bytes
    EXPECT_EQ(bytes.mid(1536, 2), QByteArray("\xFF\xFF", 2));    // end of design

    DatasetPtr ds = openVector(seed);
    ASSERT_TRUE(ds);
    EXPECT_STREQ(ds->GetDriver()->GetDescription(), "DGN");
    ASSERT_EQ(ds->GetLayerCount(), 1);
    EXPECT_EQ(ds->GetLayer(0)->GetFeatureCount(), 0);
    ds.reset();
    checkWithOgrinfo(seed, "Feature Count: 0");

    EXPECT_FALSE(writeDGNSeed(velkad::test::tempPath("missing-dir/seed.dgn")));
}

// ---------------------------------------------------------------- writer

TEST(VectorWriter, ShapefileWithPrjAndLabels)
{
    LinestripsWriter w;
    w.setWKT(kUtm33);
    w.setPoints(kPoints, {"p1", "p2"}); // the third point gets no label
    const QString path = velkad::test::tempPath("points.shp");
    ASSERT_TRUE(w.write(path, true));

    EXPECT_EQ(velkad::test::fileBytes(velkad::test::tempPath("points.prj")), QByteArray(kUtm33));
    DatasetPtr ds = openVector(path);
    ASSERT_TRUE(ds);
    OGRLayer* layer = ds->GetLayer(0);
    EXPECT_EQ(wkbFlatten(layer->GetGeomType()), wkbPoint);
    EXPECT_TRUE(OGR_GT_HasZ(layer->GetGeomType()));
    ASSERT_TRUE(layer->GetSpatialRef());
    EXPECT_STREQ(layer->GetSpatialRef()->GetAuthorityCode(nullptr), "32633");
    const OGRFieldDefn* name = layer->GetLayerDefn()->GetFieldDefn(layer->GetLayerDefn()->GetFieldIndex("Name"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->GetWidth(), 171);
    const auto features = readLayer(layer, "Name");
    ASSERT_EQ(features.size(), 3u);
    EXPECT_EQ(features[0].vertices[0], kPoints[0]);
    EXPECT_EQ(features[1].label, "p2");
    EXPECT_EQ(features[2].label, "");
    ds.reset();
    checkWithOgrinfo(path, "Feature Count: 3");

    // Written again with an empty WKT: no .prj from the writer.
    QFile::remove(velkad::test::tempPath("points.prj"));
    LinestripsWriter plain;
    plain.setPoints(kPoints, {"a", "b", "c", "d"}); // the fourth label is ignored
    ASSERT_TRUE(plain.write(velkad::test::tempPath("plain.shp"), true));
    EXPECT_FALSE(QFile::exists(velkad::test::tempPath("plain.prj")));
    ds = openVector(velkad::test::tempPath("plain.shp"));
    EXPECT_EQ(readLayer(ds->GetLayer(0), "Name")[2].label, "c");
}

TEST(VectorWriter, DxfLinestripsWithLayersUnitsAndNoTemplatesLeft)
{
    CPLSetConfigOption("DXF_WRITE_HATCH", nullptr);
    LinestripsWriter w;
    w.setWKT(kUtm33);
    const std::vector<std::vector<Eigen::Vector3d>> lines{
        {{0, 0, 1}, {10, 0, 2}, {10, 5, 3}}, {}, {{1, 1, 1}, {2, 2, 2}}};
    w.setLinestrips(lines, {"ridge", "empty", "gutter"});
    const QString path = velkad::test::tempPath("lines.dxf");
    LogCapture log;
    EXPECT_TRUE(w.write(path, false));
    EXPECT_TRUE(log.has(level::error, "OGRLayer: cannot export a linestrip with no points!"));
    EXPECT_TRUE(log.has(level::info, "Writing file of 3 linestrips and 0 polygons and 0 triangles and 0 points to " +
                                         path + "."));
    EXPECT_STREQ(CPLGetConfigOption("DXF_WRITE_HATCH", ""), "NO");
    EXPECT_EQ(tempFiles(), QStringList{"lines.dxf"}); // header and trailer templates removed

    DatasetPtr ds = openVector(path);
    ASSERT_TRUE(ds) << CPLGetLastErrorMsg();
    EXPECT_EQ(dxfVariable(path, "$INSUNITS"), "2"); // feet
    const auto features = readLayer(ds->GetLayerByName("entities"), "Layer");
    ASSERT_EQ(features.size(), 2u);
    EXPECT_EQ(features[0].label, "ridge");
    EXPECT_EQ(features[1].label, "gutter"); // labels stay on their own lines
    EXPECT_EQ(features[0].vertices, lines[0]);
    EXPECT_EQ(features[1].vertices, lines[2]);
    ds.reset();
    checkWithOgrinfo(path, "Feature Count: 2");
}

TEST(VectorWriter, DgnPolygonsDropLabelsAndKeepZ)
{
    LinestripsWriter w;
    w.setPolygons({{{100, 200, 5}, {110, 200, 6}, {110, 210, 7}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}}},
                  {"roof", "yard"});
    const QString path = velkad::test::tempPath("areas.dgn");
    ASSERT_TRUE(w.write(path, true));
    EXPECT_EQ(tempFiles(), QStringList{"areas.dgn"}); // seed removed

    DatasetPtr ds = openVector(path);
    ASSERT_TRUE(ds);
    EXPECT_STREQ(ds->GetDriver()->GetDescription(), "DGN");
    OGRLayer* layer = ds->GetLayer(0);
    EXPECT_LT(layer->GetLayerDefn()->GetFieldIndex("Name"), 0);
    const auto features = readLayer(layer, nullptr);
    ASSERT_EQ(features.size(), 2u);
    // Three points become a closed ring of four; a closed outline keeps its
    // four points. One positional unit per centimetre.
    ASSERT_EQ(features[0].vertices.size(), 4u);
    EXPECT_THAT(features[0].vertices[2], velkad::test::EigenNear(Eigen::Vector3d(110, 210, 7), 1e-6));
    EXPECT_EQ(features[0].vertices[3], features[0].vertices[0]);
    EXPECT_EQ(features[1].vertices.size(), 4u);
    ds.reset();
    checkWithOgrinfo(path, "Feature Count: 2");
}

TEST(VectorWriter, KmlHoldsEveryKindWithPolygonsBeforeMesh)
{
    const char* wgs84 = "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
                        "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433],AUTHORITY[\"EPSG\",\"4326\"]]";
    LinestripsWriter w;
    w.setWKT(wgs84);
    w.setPoints({{8.5, 47.25, 400}}, {"gcp 1"});
    w.setLinestrips({{{8.5, 47.0, 1}, {8.6, 47.1, 2}}}, {"path"});
    w.setPolygons({{{8, 47, 0}, {8.1, 47, 0}, {8.1, 47.1, 0}}}, {"field"});
    w.setTriangles({{8, 47, 1}, {8.2, 47, 2}, {8.2, 47.2, 3}, {9, 9, 9}}, {{0, 1, 2}, {2, 1, 0}});
    const QString path = velkad::test::tempPath("all.kml");
    ASSERT_TRUE(w.write(path, true));

    DatasetPtr ds = openVector(path);
    ASSERT_TRUE(ds);
    ASSERT_EQ(ds->GetLayerCount(), 4);
    // The reader tells the two folders named "polygons" apart by a suffix.
    const char* names[] = {"points", "linestrips", "polygons", "polygons"};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(QString(ds->GetLayer(i)->GetName()).startsWith(names[i])) << ds->GetLayer(i)->GetName();
    const auto points = readLayer(ds->GetLayer(0), "Name");
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].label, "gcp 1");
    EXPECT_THAT(points[0].vertices[0], velkad::test::EigenNear(Eigen::Vector3d(8.5, 47.25, 400), 1e-9));
    EXPECT_EQ(readLayer(ds->GetLayer(2), "Name")[0].label, "field");
    const auto mesh = readLayer(ds->GetLayer(3), "Name");
    ASSERT_EQ(mesh.size(), 2u);
    EXPECT_EQ(mesh[1].vertices.size(), 4u);
    EXPECT_THAT(mesh[1].vertices[0], velkad::test::EigenNear(Eigen::Vector3d(8.2, 47.2, 3), 1e-9));
    EXPECT_EQ(mesh[1].label, "");
    ds.reset();
    checkWithOgrinfo(path, "Layer name: linestrips");
}

// Labels reach the file with every character, separators included: in the
// shapefile (UTF-8) and KML as they are; in DXF as layer names in the
// drawing's code page, where the characters DXF does not allow there become
// '_'.
TEST(VectorWriter, LabelsKeepSeparatorsQuotesAndNonAscii)
{
    const QStringList labels{"a,b", "semi;colon", "say \"hi\"", "tab\there", "two\nlines", "H\u00f6he \u03a9 \u6771"};
    std::vector<Eigen::Vector3d> points;
    for (int i = 0; i < labels.size(); ++i)
        points.emplace_back(i, 2 * i, 3 * i);
    for (const char* name : {"labels.shp", "labels.kml"}) {
        LinestripsWriter w;
        w.setPoints(points, labels);
        const QString path = velkad::test::tempPath(name);
        ASSERT_TRUE(w.write(path, true)) << name;
        DatasetPtr ds = openVector(path);
        ASSERT_TRUE(ds) << name;
        const auto features = readLayer(ds->GetLayer(0), "Name");
        ASSERT_EQ(features.size(), static_cast<std::size_t>(labels.size())) << name;
        for (int i = 0; i < labels.size(); ++i)
            EXPECT_EQ(features[i].label, labels[i]) << name;
    }

    LinestripsWriter dxf;
    dxf.setPoints(points, labels);
    const QString path = velkad::test::tempPath("labels.dxf");
    ASSERT_TRUE(dxf.write(path, true));
    DatasetPtr ds = openVector(path);
    ASSERT_TRUE(ds);
    const auto features = readLayer(ds->GetLayerByName("entities"), "Layer");
    ASSERT_EQ(features.size(), static_cast<std::size_t>(labels.size()));
    // Windows-1252 holds the umlaut, not the Greek or CJK letters.
    const QStringList expected{"a,b", "semi_colon", "say _hi_", "tab\there", "two_lines", "H\u00f6he _ _"};
    for (int i = 0; i < labels.size(); ++i)
        EXPECT_EQ(features[i].label, expected[i]);
}

TEST(VectorWriter, NothingToWriteAndRefusedPathsLeaveFilesAlone)
{
    const QString existing = velkad::test::putFile(velkad::test::tempPath("keep.kmz"), "old");
    const QString unknown = velkad::test::putFile(velkad::test::tempPath("keep.txt"), "old");
    const QString shp = velkad::test::putFile(velkad::test::tempPath("keep.shp"), "old");

    LinestripsWriter empty;
    empty.setTriangles(kPoints, {}); // vertices without triangles are nothing
    LogCapture log;
    EXPECT_FALSE(empty.write(shp, true));
    EXPECT_TRUE(log.has(level::info, "Nothing to write"));
    EXPECT_EQ(velkad::test::fileBytes(shp), "old");

    LinestripsWriter w;
    w.setPoints(kPoints, {});
    try {
        w.write(existing, true);
        ADD_FAILURE() << "no exception for .kmz";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "invalid file type for exporting linestrips");
    }
    EXPECT_THROW(w.write(velkad::test::tempPath("cloud.ply"), true), std::runtime_error);
    EXPECT_EQ(velkad::test::fileBytes(existing), "old");
    EXPECT_FALSE(w.write(unknown, true));
    EXPECT_EQ(velkad::test::fileBytes(unknown), "old");
}

// DXF and DGN hold one layer: a second kind of data fails with its message,
// the first kind is in the file.
TEST(VectorWriter, OneLayerFormatsRefuseASecondKind)
{
    for (const char* name : {"two.dgn", "two.dxf"}) {
        LinestripsWriter w;
        w.setPoints(kPoints, {});
        w.setLinestrips({{{0, 0, 0}, {1, 1, 1}}}, {});
        LogCapture log;
        const QString path = velkad::test::tempPath(name);
        EXPECT_FALSE(w.write(path, true)) << name;
        EXPECT_TRUE(log.has(level::error, "Cannot create OGR layer for linestrips!")) << name;
        DatasetPtr ds = openVector(path);
        ASSERT_TRUE(ds) << name;
        EXPECT_EQ(readLayer(ds->GetLayer(ds->GetLayerCount() - 1), nullptr).size(), kPoints.size()) << name;
        ds.reset();

        // The stored path and type serve a second write.
        w.setLinestrips({}, {});
        EXPECT_TRUE(w.write(true)) << name;
    }
}

TEST(VectorWriter, ShapefileOfAttributeZ)
{
    std::vector<Eigen::Vector3d> points{{1, 2, 0.5}, {3, 4, -7.25}};
    const QString path = velkad::test::tempPath("ndvi.shp");
    velkad::test::putFile(path, "stale");
    ASSERT_TRUE(writeSHPAttributeZ(path, points, "ndvi", kUtm33));
    EXPECT_EQ(velkad::test::fileBytes(velkad::test::tempPath("ndvi.prj")), QByteArray(kUtm33));
    DatasetPtr ds = openVector(path);
    ASSERT_TRUE(ds);
    OGRLayer* layer = ds->GetLayer(0);
    EXPECT_EQ(layer->GetGeomType(), wkbPoint25D);
    const int field = layer->GetLayerDefn()->GetFieldIndex("ndvi");
    ASSERT_GE(field, 0);
    EXPECT_EQ(layer->GetLayerDefn()->GetFieldDefn(field)->GetType(), OFTReal);
    std::vector<double> values;
    layer->ResetReading();
    while (OGRFeature* f = layer->GetNextFeature()) {
        values.push_back(f->GetFieldAsDouble(field));
        const auto* p = dynamic_cast<const OGRPoint*>(f->GetGeometryRef());
        EXPECT_TRUE(p && p->getZ() == 0.0); // the height is only in the attribute
        OGRFeature::DestroyFeature(f);
    }
    EXPECT_EQ(values, (std::vector<double>{0.5, -7.25}));
    ds.reset();

    // No points: the layer and its field, no features; still a .prj.
    const QString none = velkad::test::tempPath("none.shp");
    ASSERT_TRUE(writeSHPAttributeZ(none, {}, "height", kUtm33));
    EXPECT_TRUE(QFile::exists(velkad::test::tempPath("none.prj")));
    ds = openVector(none);
    ASSERT_TRUE(ds);
    EXPECT_EQ(ds->GetLayer(0)->GetFeatureCount(), 0);
    EXPECT_GE(ds->GetLayer(0)->GetLayerDefn()->GetFieldIndex("height"), 0);
}

} // namespace
