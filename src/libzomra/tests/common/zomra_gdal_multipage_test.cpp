#include "libzomra/common/zomra_gdal_multipage.h"
#include "libzomra/common/zomra_gdal_valid_file.h"
#include "libzomra/io/zomra_gdal_streamer.h"

#include "ExifTiffFixture.h"

#include <velkad/test/TestSupport.h>

#include <zomra/file/File.h>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <QDir>
#include <QFile>

#include <cmath>

#include <gtest/gtest.h>

using namespace zomra;
using velkad::test::tempPath;
using velkad::test::TiffPageSpec;

namespace {

// Three pages: RGB 8-bit 4x3, grey 16-bit 5x7, grey 8-bit 2x2.
QString threePageTiff()
{
    TiffPageSpec a, b, c;
    b.width = 5;
    b.height = 7;
    b.samples = 1;
    b.bits = 16;
    c.width = 2;
    c.height = 2;
    c.samples = 1;
    const QString path = tempPath(QStringLiteral("three.tif"));
    EXPECT_TRUE(velkad::test::writeTiff(path, std::vector<TiffPageSpec>{a, b, c}));
    return path;
}

struct RasterSize {
    int width = 0, height = 0, bands = 0;
};

RasterSize sizeOf(const QString& path)
{
    GDALAllRegister();
    RasterSize s;
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    if (!ds)
        return s;
    s = {GDALGetRasterXSize(ds), GDALGetRasterYSize(ds), GDALGetRasterCount(ds)};
    GDALClose(ds);
    return s;
}

// A 10x10 one-band GeoTIFF in WGS84 with its north-west corner at
// (lon 7, lat 46), pixels of 0.001 degrees. Returns its WKT.
QString writeGeographicTiff(const QString& path)
{
    GDALAllRegister();
    GDALDatasetH ds =
        GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), 10, 10, 1, GDT_Byte, nullptr);
    EXPECT_NE(ds, nullptr);
    double gt[6] = {7.0, 0.001, 0.0, 46.0, 0.0, -0.001};
    GDALSetGeoTransform(ds, gt);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 4326);
    OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
    char* wkt = nullptr;
    OSRExportToWkt(srs, &wkt);
    const QString text = QString::fromUtf8(wkt);
    GDALSetProjection(ds, wkt);
    CPLFree(wkt);
    OSRDestroySpatialReference(srs);
    GDALClose(ds);
    return text;
}

} // namespace

TEST(Multipage, PageNamesOpenAsRastersAndInfoGivesEachPage)
{
    const QString path = threePageTiff();
    const QStringList names = gdal::multipageDatasetPaths(path);
    ASSERT_EQ(names.size(), 3);
    EXPECT_EQ(sizeOf(names[1]).width, 5);
    EXPECT_EQ(sizeOf(names[2]).height, 2);

    std::vector<unsigned long> bands{9}, heights, widths;
    std::vector<DataType> types;
    ASSERT_TRUE(gdal::infoMultipage(path, bands, heights, widths, types));
    EXPECT_EQ(bands, (std::vector<unsigned long>{3, 1, 1}));
    EXPECT_EQ(heights, (std::vector<unsigned long>{3, 7, 2}));
    EXPECT_EQ(widths, (std::vector<unsigned long>{4, 5, 2}));
    EXPECT_EQ(types, (std::vector<DataType>{DByte, DUInt16, DByte}));

    // A single-page image has no pages; a missing file neither.
    const QString single = tempPath(QStringLiteral("single.tif"));
    ASSERT_TRUE(velkad::test::writeTiff(single, TiffPageSpec{}));
    EXPECT_TRUE(gdal::multipageDatasetPaths(single).isEmpty());
    EXPECT_FALSE(gdal::infoMultipage(single, bands, heights, widths, types));
    EXPECT_TRUE(gdal::multipageDatasetPaths(tempPath(QStringLiteral("none.tif"))).isEmpty());
    EXPECT_FALSE(gdal::infoMultipage(tempPath(QStringLiteral("none.tif")), bands, heights, widths, types));
}

TEST(Multipage, ExportByPrefixAndByList)
{
    const QString path = threePageTiff();
    const QString prefix = tempPath(QStringLiteral("img"));
    ASSERT_TRUE(gdal::exportMultipage(path, prefix));
    for (int p = 0; p < 3; ++p)
        EXPECT_TRUE(QFile::exists(prefix + QStringLiteral("_page%1.tif").arg(p))) << p;
    EXPECT_EQ(sizeOf(prefix + QStringLiteral("_page1.tif")).height, 7);
    EXPECT_FALSE(QFile::exists(prefix + QStringLiteral("_page3.tif")));

    // Fewer outputs than pages: those given are written, the result is false.
    QDir(velkad::test::tempDir()).mkdir(QStringLiteral("two"));
    const QStringList two{tempPath(QStringLiteral("two/a.tif")), tempPath(QStringLiteral("two/b.tif"))};
    EXPECT_FALSE(gdal::exportMultipage(path, two));
    EXPECT_EQ(sizeOf(two[0]).bands, 3);
    EXPECT_EQ(sizeOf(two[1]).width, 5);

    // More outputs than pages: the extra one is left alone.
    QDir(velkad::test::tempDir()).mkdir(QStringLiteral("four"));
    QStringList four;
    for (const char* n : {"a", "b", "c", "d"})
        four << tempPath(QStringLiteral("four/%1.tif").arg(QLatin1String(n)));
    EXPECT_TRUE(gdal::exportMultipage(path, four));
    EXPECT_EQ(sizeOf(four[2]).width, 2);
    EXPECT_FALSE(QFile::exists(four[3]));

    // A page file GDAL cannot create is a failure, for both forms.
    EXPECT_FALSE(gdal::exportMultipage(path, tempPath(QStringLiteral("no/such/dir/img"))));
}

TEST(Multipage, MetadataWrittenIsReadBack)
{
    const QString path = tempPath(QStringLiteral("meta.tif"));
    writeGeographicTiff(path);

    // Three keys, two values: two items; a value holding "=" stays whole.
    const QStringList keys{QStringLiteral("CAMERA"), QStringLiteral("FORMULA"), QStringLiteral("EXTRA")};
    const QStringList values{QStringLiteral("AC 330"), QStringLiteral("a=b+c")};
    ASSERT_TRUE(gdal::writeMetadata(path, keys, values));

    QStringList k, v;
    ASSERT_TRUE(gdal::readMetadata(path, k, v));
    ASSERT_EQ(k.size(), v.size());
    EXPECT_EQ(v.value(k.indexOf(QStringLiteral("CAMERA"))), QStringLiteral("AC 330"));
    EXPECT_EQ(v.value(k.indexOf(QStringLiteral("FORMULA"))), QStringLiteral("a=b+c"));
    EXPECT_FALSE(k.contains(QStringLiteral("EXTRA")));
    // The image-structure domain follows the default one.
    EXPECT_GT(k.indexOf(QStringLiteral("INTERLEAVE")), k.indexOf(QStringLiteral("CAMERA")));

    // A missing file: false, lists as they were.
    QStringList keep{QStringLiteral("x")};
    QStringList keepValues{QStringLiteral("y")};
    EXPECT_FALSE(gdal::readMetadata(tempPath(QStringLiteral("none.tif")), keep, keepValues));
    EXPECT_EQ(keep, QStringList{QStringLiteral("x")});
    EXPECT_EQ(keepValues, QStringList{QStringLiteral("y")});
    EXPECT_FALSE(gdal::writeMetadata(tempPath(QStringLiteral("none.tif")), keys, values));
}

TEST(Multipage, WarpToWebMercatorRemovesItsSideFiles)
{
    const QString src = tempPath(QStringLiteral("geo.tif"));
    const QString wkt = writeGeographicTiff(src);
    const QString dst = tempPath(QStringLiteral("merc.tif"));
    ASSERT_TRUE(gdal::warpToGoogle(src, dst, wkt));
    EXPECT_FALSE(QFile::exists(tempPath(QStringLiteral("merc_src.prj"))));
    EXPECT_FALSE(QFile::exists(tempPath(QStringLiteral("merc_dst.prj"))));

    GDALDatasetH ds = GDALOpen(dst.toUtf8().constData(), GA_ReadOnly);
    ASSERT_NE(ds, nullptr);
    double gt[6];
    ASSERT_EQ(GDALGetGeoTransform(ds, gt), CE_None);
    GDALClose(ds);
    // lon 7 deg on the sphere of radius 6378137 m; lat 46 deg by the
    // Mercator formula.
    const double deg = M_PI / 180.0;
    EXPECT_NEAR(gt[0], 6378137.0 * 7.0 * deg, 1.0);
    EXPECT_NEAR(gt[3], 6378137.0 * std::log(std::tan(M_PI / 4 + 46.0 * deg / 2)), 1.0);

    // A missing source: false, no side files left.
    EXPECT_FALSE(gdal::warpToGoogle(tempPath(QStringLiteral("none.tif")), tempPath(QStringLiteral("x.tif")), wkt));
    EXPECT_FALSE(QFile::exists(tempPath(QStringLiteral("x_src.prj"))));
    // GDAL cannot create the output (its path is a directory): false, even
    // though GDAL reports no usage error.
    ASSERT_TRUE(QDir(velkad::test::tempDir()).mkdir(QStringLiteral("blocked.tif")));
    EXPECT_FALSE(gdal::warpToGoogle(src, tempPath(QStringLiteral("blocked.tif")), wkt));
    // A coordinate system GDAL cannot read.
    EXPECT_FALSE(gdal::warpToGoogle(src, tempPath(QStringLiteral("bad.tif")), QStringLiteral("no such system")));
}

TEST(Multipage, ProbeOpensRastersAndShowsTheStreamer)
{
    const QString path = tempPath(QStringLiteral("probe.tif"));
    writeGeographicTiff(path);
    size_t bands = 0;
    EXPECT_TRUE(gdal::doesExistValidFileAt(path, [&](const GDALStreamer& s) { bands = s.bands(); }));
    EXPECT_EQ(bands, 1u);
    EXPECT_TRUE(gdal::doesExistValidFileAt(path, {}));

    bool called = false;
    EXPECT_FALSE(gdal::doesExistValidFileAt(tempPath(QStringLiteral("none.tif")),
                                            [&](const GDALStreamer&) { called = true; }));
    EXPECT_FALSE(called);
    // The probe closed the file: it can be removed and rewritten at once.
    EXPECT_TRUE(file::remove(path));
}
