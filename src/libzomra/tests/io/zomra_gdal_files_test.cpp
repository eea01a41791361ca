#include <velkad/test/TestSupport.h>

#include "libzomra/io/zomra_gdal_files.h"
#include "libzomra/io/zomra_workspace.h"

#include <zomra/geo/GeoInit.h>

#include <QFile>

#include <gdal_priv.h>

using namespace zomra;
using velkad::test::tempPath;

TEST(GdalFiles, KindsByExtension)
{
    EXPECT_TRUE(gdal::isJPEG("IMG_0001.JPEG"));
    EXPECT_TRUE(gdal::isJPEG("a.jpg"));
    EXPECT_TRUE(gdal::isPNG("/x/A.Png"));
    EXPECT_FALSE(gdal::isRaster("dsm.tif"));
    EXPECT_TRUE(gdal::isRaster("ortho.JP2"));
    EXPECT_TRUE(gdal::isMEM("x.mem"));
    EXPECT_FALSE(gdal::isPNG("x.png.tif"));
    EXPECT_EQ(gdal::path2tfw("/out/dsm.tif"), "/out/dsm.tfw");
    EXPECT_EQ(gdal::path2prj("/out/dsm.tif"), "/out/dsm.prj");
}

TEST(GdalFiles, WorldFileHasExactlySixLines)
{
    const QString path = tempPath("w.tfw");
    ASSERT_TRUE(gdal::saveTFW(Workspace(50000000, -520000000, 60000000, -510000000, 5000), path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("0.050000000000\n0\n0\n-0.050000000000\n500.025000000000\n5199.975000000000\n"));
}

TEST(GdalFiles, TileNamesBothWays)
{
    EXPECT_EQ(gdal::tile2path("/out/dsm.tif", 2, 3), "/out/dsm_2_3.tif");
    struct Case {
        const char* tile;
        bool ok;
        const char* base;
        int col, row;
    };
    const Case cases[] = {
        {"/out/dsm_2_3.tif", true, "/out/dsm.tif", 1, 2},
        {"/out/my_dsm_1_1.tif", true, "/out/my_dsm.tif", 0, 0},
        {"/out/dsm_12_100.png", true, "/out/dsm.png", 11, 99},
        {"/out/dsm_0_3.tif", false, "", 0, 0},  // counted from 1
        {"/out/dsm_02_3.tif", false, "", 0, 0}, // leading zero
        {"/out/dsm_+2_3.tif", false, "", 0, 0}, // sign
        {"/out/dsm_3.tif", false, "", 0, 0},    // two parts only
        {"/out/dsm_a_3.tif", false, "", 0, 0},  // no number
    };
    for (const auto& c : cases) {
        QString base;
        int col = -7, row = -7;
        EXPECT_EQ(gdal::path2tile(c.tile, base, col, row), c.ok) << c.tile;
        if (c.ok) {
            EXPECT_EQ(base, c.base);
            EXPECT_EQ(col, c.col);
            EXPECT_EQ(row, c.row);
        }
    }
}

TEST(GdalFiles, CountPagesOfMultiPageTiff)
{
    geo::initLibraries();
    GDALDriver* gtiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    ASSERT_NE(gtiff, nullptr);
    const QByteArray single = QFile::encodeName(tempPath("single.tif"));
    const QByteArray multi = QFile::encodeName(tempPath("multi.tif"));
    GDALClose(gtiff->Create(single.constData(), 4, 4, 1, GDT_Byte, nullptr));
    for (int page = 0; page < 3; ++page) {
        char** options = page ? CSLSetNameValue(nullptr, "APPEND_SUBDATASET", "YES") : nullptr;
        GDALClose(gtiff->Create(multi.constData(), 4, 4, 1, GDT_Byte, options));
        CSLDestroy(options);
    }
    GDALDataset* s = static_cast<GDALDataset*>(GDALOpen(single.constData(), GA_ReadOnly));
    GDALDataset* m = static_cast<GDALDataset*>(GDALOpen(multi.constData(), GA_ReadOnly));
    ASSERT_TRUE(s && m);
    EXPECT_EQ(gdal::countPages(*s), 0);
    EXPECT_EQ(gdal::countPages(*m), 3);
    GDALClose(s);
    GDALClose(m);
}
