#include <velkad/test/TestSupport.h>

#include <velkad/test/LogCapture.h>

#include "libzomra/io/zomra_gdal_streamer.h"
#include "libzomra/io/zomra_gdal_files.h"

#include <zomra/exif/Exif.h>
#include <zomra/file/File.h>
#include <zomra/geo/GeoInit.h>

#include <QDir>
#include <QFile>

#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogr_spatialref.h>

#include <cstring>
#include <memory>

using namespace zomra;
using velkad::test::tempPath;

namespace {

struct DatasetCloser {
    void operator()(GDALDataset* d) const { GDALClose(d); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

Dataset openGdal(const QString& path)
{
    geo::initLibraries();
    return Dataset(static_cast<GDALDataset*>(GDALOpen(QFile::encodeName(path).constData(), GA_ReadOnly)));
}

QString utm33Wkt()
{
    OGRSpatialReference srs;
    srs.importFromEPSG(32633);
    char* wkt = nullptr;
    srs.exportToWkt(&wkt);
    const QString out = QString::fromUtf8(wkt);
    CPLFree(wkt);
    return out;
}

// The value of a SHORT tag of the first directory of a little-endian classic
// TIFF (what the compression options become on disk); -1 when absent.
int tiffShortTag(const QString& path, uint16_t tag)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray b = f.readAll();
    if (b.size() < 8 || !b.startsWith("II*"))
        return -1;
    const auto u16 = [&](int at) { uint16_t v; std::memcpy(&v, b.constData() + at, 2); return v; };
    const auto u32 = [&](int at) { uint32_t v; std::memcpy(&v, b.constData() + at, 4); return v; };
    const uint32_t ifd = u32(4);
    const int n = u16(int(ifd));
    for (int i = 0; i < n; ++i) {
        const int e = int(ifd) + 2 + 12 * i;
        if (u16(e) == tag)
            return u16(e + 8);
    }
    return -1;
}

template <class T>
RasterMatrix<T> ramp(int rows, int cols)
{
    RasterMatrix<T> m(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            m(r, c) = static_cast<T>((r * 7 + c * 3) % 250);
    return m;
}

ibox_t box(int x0, int y0, int x1, int y1) { return ibox_t(ipoint_t(x0, y0), ipoint_t(x1, y1)); }

bool sameBox(const ibox_t& a, const ibox_t& b)
{
    return a.min_corner().x() == b.min_corner().x() && a.min_corner().y() == b.min_corner().y() &&
           a.max_corner().x() == b.max_corner().x() && a.max_corner().y() == b.max_corner().y();
}

RasterMatrix<uint32_t> opaque(const RasterMatrix<uint32_t>& m)
{
    return m.unaryExpr([](uint32_t v) { return v | 0xFF000000u; });
}

} // namespace

TEST(GDALStreamer, GeoTiffCarriesCompressionTagsGeoreferenceAndWorldFile)
{
    const QString path = tempPath("out/dsm.tif");
    // 5 cm pixels, north-west corner at (500, 5200), 300 x 200 pixels.
    const Workspace ws(50000000, -520000000, 50000000 + 300 * 5000, -520000000 + 200 * 5000, 5000);
    const QString wkt = utm33Wkt();
    const RasterMatrix<float> pixels = ramp<float>(200, 300);
    {
        GDALStreamer out;
        ASSERT_TRUE(out.openWrite(path, 1, DFloat32, ws, wkt, "2026:12:17 10:11:12", "", SingleFile, 0, 0));
        ASSERT_TRUE(out._write(pixels, 1, box(0, 0, 300, 200)));
        EXPECT_TRUE(QFile::exists(path + "_tmp.tif"));
        EXPECT_FALSE(QFile::exists(path));
        ASSERT_TRUE(out.close());
    }
    EXPECT_FALSE(QFile::exists(path + "_tmp.tif"));

    Dataset ds = openGdal(path);
    ASSERT_TRUE(ds);
    EXPECT_STREQ(ds->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE"), "LZW");
    EXPECT_STREQ(ds->GetMetadataItem("TIFFTAG_SOFTWARE"), "velkad");
    EXPECT_STREQ(ds->GetMetadataItem("TIFFTAG_DATETIME"), "2026:12:17 10:11:12");
    GDALRasterBand* band = ds->GetRasterBand(1);
    int bx = 0, by = 0;
    band->GetBlockSize(&bx, &by);
    EXPECT_EQ(bx, 256); // tiled, not strips
    EXPECT_EQ(by, 256);
    int hasNoData = 0;
    EXPECT_EQ(band->GetNoDataValue(&hasNoData), -10000.0);
    EXPECT_TRUE(hasNoData);
    EXPECT_EQ(tiffShortTag(path, 317), 3); // floating-point predictor
    double g[6];
    ASSERT_EQ(ds->GetGeoTransform(g), CE_None);
    EXPECT_DOUBLE_EQ(g[0], 500.0);
    EXPECT_DOUBLE_EQ(g[1], 0.05);
    EXPECT_DOUBLE_EQ(g[3], 5200.0);
    EXPECT_DOUBLE_EQ(g[5], -0.05);
    ASSERT_NE(ds->GetSpatialRef(), nullptr);
    EXPECT_STREQ(ds->GetSpatialRef()->GetAuthorityCode(nullptr), "32633");
    RasterMatrix<float> back(200, 300);
    ASSERT_EQ(band->RasterIO(GF_Read, 0, 0, 300, 200, back.data(), 300, 200, GDT_Float32, 0, 0, nullptr), CE_None);
    EXPECT_EQ(back, pixels);

    EXPECT_EQ(velkad::test::fileBytes(tempPath("out/dsm.tfw")),
              QByteArray("0.050000000000\n0\n0\n-0.050000000000\n500.025000000000\n5199.975000000000\n"));
    EXPECT_TRUE(QFile::exists(tempPath("out/dsm.prj")));

    // Read back through the streamer: the same workspace and pixels.
    GDALStreamer in;
    ASSERT_TRUE(in.openRead(path));
    EXPECT_EQ(in.fileType(), SingleFile);
    EXPECT_EQ(in.dataType(), DFloat32);
    EXPECT_EQ(in.workspace().xmin(), ws.xmin());
    EXPECT_EQ(in.workspace().ymin(), ws.ymin());
    EXPECT_EQ(in.workspace().width(), 300);
    RasterMatrix<float> part;
    ASSERT_TRUE(in._read(part, 1, box(10, 20, 40, 30), 1.0, false, 0.f));
    EXPECT_EQ(part, pixels.block(20, 10, 10, 30));
}

// The world file beside a GeoTIFF places the raster where the GeoTIFF does:
// GDAL reads its numbers as the centre of the upper-left pixel.
TEST(GDALStreamer, WorldFileAgreesWithTheGeoTiffGeotransform)
{
    const QString path = tempPath("world/ortho.tif");
    // 0.25 m pixels, north-west corner at (386500, 6174000), 40 x 20 pixels.
    const long x0 = 386500L * 100000L, y0 = -6174000L * 100000L, res = 25000;
    const Workspace ws(x0, y0, x0 + 40 * res, y0 + 20 * res, res);
    {
        GDALStreamer out;
        ASSERT_TRUE(out.openWrite(path, 1, DByte, ws, utm33Wkt(), QString(), QString(), SingleFile, 0, 0));
        ASSERT_TRUE(out._write(ramp<uint8_t>(20, 40), 1, box(0, 0, 40, 20)));
        ASSERT_TRUE(out.close());
    }
    Dataset ds = openGdal(path);
    ASSERT_TRUE(ds);
    double tiff[6];
    ASSERT_EQ(ds->GetGeoTransform(tiff), CE_None);
    EXPECT_NEAR(tiff[0], 386500.0, 1e-9);
    EXPECT_NEAR(tiff[3], 6174000.0, 1e-9);

    ASSERT_TRUE(QFile::exists(tempPath("world/ortho.tfw")));
    double world[6];
    ASSERT_TRUE(GDALReadWorldFile(QFile::encodeName(path).constData(), "tfw", world));
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(world[k], tiff[k], 1e-9) << "geotransform term " << k;
}

TEST(GDALStreamer, CreationOptionsFollowPixelTypeAndBands)
{
    struct Case {
        DataType type;
        size_t bands;
        int predictor;
        int photometric; // 2 = RGB, 1 = grey
        int extraSamples;
    };
    const Case cases[] = {{DByte, 1, 2, 1, -1}, {DFloat64, 1, 3, 1, -1}, {DRGB, 1, 2, 2, -1}, {DRGBA, 0, 2, 2, 2},
                          {DUInt16, 2, 2, 1, 0}};
    for (const auto& c : cases) {
        const QString path = tempPath(QString("t%1_%2.tif").arg(int(c.type)).arg(c.bands));
        GDALStreamer out;
        ASSERT_TRUE(out.openWrite(path, c.bands, c.type, 8, 8));
        ASSERT_TRUE(out._write(RasterMatrix<uint8_t>::Constant(8, 8, 9), 1, box(0, 0, 8, 8)));
        ASSERT_TRUE(out.close());
        EXPECT_EQ(tiffShortTag(path, 317), c.predictor) << path.toStdString();
        EXPECT_EQ(tiffShortTag(path, 262), c.photometric) << path.toStdString();
        EXPECT_EQ(tiffShortTag(path, 338), c.extraSamples) << path.toStdString(); // 2 = unassociated alpha
        EXPECT_FALSE(QFile::exists(gdal::path2prj(path))); // no coordinate system
        EXPECT_TRUE(QFile::exists(gdal::path2tfw(path)));
    }
}

TEST(GDALStreamer, TileSetIsNamedByColumnAndRowAndReadsBackAsOneRaster)
{
    const QString path = tempPath("tiles/ortho.tif");
    const Workspace ws(0, 0, 1000 * 10, 600 * 10, 10);
    const RasterMatrix<uint16_t> pixels = ramp<uint16_t>(600, 1000);
    // A tile of an earlier, larger grid is deleted by the new write.
    QDir().mkpath(tempPath("tiles"));
    QFile(tempPath("tiles/ortho_3_1.tif")).open(QIODevice::WriteOnly);
    {
        GDALStreamer out;
        ASSERT_TRUE(out.openWrite(path, 1, DUInt16, ws, QString(), QString(), "velkad", Tiles, 512, 512));
        ASSERT_EQ(out.files().size(), 4u);
        ASSERT_TRUE(out._write(pixels, 1, box(0, 0, 1000, 600)));
        ASSERT_TRUE(out.close());
    }
    QStringList names = QDir(tempPath("tiles")).entryList({"*.tif"}, QDir::Files, QDir::Name);
    EXPECT_EQ(names, QStringList({"ortho_1_1.tif", "ortho_1_2.tif", "ortho_2_1.tif", "ortho_2_2.tif"}));

    // Through GDAL: a mosaic of the four files is the original raster.
    geo::initLibraries();
    std::vector<QByteArray> files;
    std::vector<const char*> fileNames;
    for (const QString& n : names)
        files.push_back(QFile::encodeName(tempPath("tiles/" + n)));
    for (const auto& f : files)
        fileNames.push_back(f.constData());
    Dataset vrt(static_cast<GDALDataset*>(
        GDALBuildVRT("", int(fileNames.size()), nullptr, fileNames.data(), nullptr, nullptr)));
    ASSERT_TRUE(vrt);
    ASSERT_EQ(vrt->GetRasterXSize(), 1000);
    ASSERT_EQ(vrt->GetRasterYSize(), 600);
    RasterMatrix<uint16_t> mosaic(600, 1000);
    ASSERT_EQ(vrt->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, 1000, 600, mosaic.data(), 1000, 600, GDT_UInt16, 0, 0,
                                              nullptr),
              CE_None);
    EXPECT_EQ(mosaic, pixels);

    // Through the streamer: no ortho.tif exists, so the tile set opens.
    GDALStreamer in;
    ASSERT_TRUE(in.openRead(path));
    EXPECT_EQ(in.fileType(), Tiles);
    ASSERT_EQ(in.files().size(), 4u);
    EXPECT_EQ(in.workspace().width(), 1000);
    EXPECT_EQ(in.workspace().height(), 600);
    EXPECT_TRUE(in.files()[1]->path().endsWith("ortho_1_2.tif"));
    RasterMatrix<uint16_t> whole, across;
    ASSERT_TRUE(in._read(whole, 1, box(0, 0, 0, 0), 1.0, false, 0));
    EXPECT_EQ(whole, pixels);
    ASSERT_TRUE(in._read(across, 1, box(500, 500, 520, 520), 1.0, false, 0));
    EXPECT_EQ(across, pixels.block(500, 500, 20, 20));
    // Reduced resolution: R(600 * 0.3333) rows, R(1000 * 0.3333) columns.
    ASSERT_TRUE(in._read(whole, 1, box(0, 0, 0, 0), 0.3333, false, 0));
    EXPECT_EQ(whole.rows(), 200);
    EXPECT_EQ(whole.cols(), 333);
    in.close();

    // A missing tile makes the set unusable.
    QFile::remove(tempPath("tiles/ortho_2_1.tif"));
    EXPECT_FALSE(in.openRead(path));
    EXPECT_TRUE(in.files().empty());
    EXPECT_EQ(in.bands(), 0u);
}

TEST(GDALStreamer, MapSplitsRequestsOverTiles)
{
    GDALStreamer out;
    ASSERT_TRUE(out.openWrite(tempPath("m.tif"), 1, DByte, Workspace(0, 0, 1000, 600, 1), QString(), QString(),
                              QString(), Tiles, 512, 512));
    std::vector<size_t> tiles;
    std::vector<ibox_t> inTile, inRequest;
    ASSERT_TRUE(out.map(box(500, 500, 520, 520), tiles, inTile, inRequest, 1.0));
    ASSERT_EQ(tiles, (std::vector<size_t>{0, 1, 2, 3}));
    const int t[4][4] = {{500, 500, 512, 512}, {500, 0, 512, 8}, {0, 500, 8, 512}, {0, 0, 8, 8}};
    const int r[4][4] = {{0, 0, 12, 12}, {0, 12, 12, 20}, {12, 0, 20, 12}, {12, 12, 20, 20}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(sameBox(inTile[i], box(t[i][0], t[i][1], t[i][2], t[i][3]))) << i;
        EXPECT_TRUE(sameBox(inRequest[i], box(r[i][0], r[i][1], r[i][2], r[i][3]))) << i;
    }
    // Touching along an edge is no overlap.
    ASSERT_TRUE(out.map(box(512, 0, 600, 10), tiles, inTile, inRequest, 1.0));
    EXPECT_EQ(tiles, (std::vector<size_t>{2}));
    EXPECT_TRUE(out.valid(box(-1, -1, 1001, 601)));
    EXPECT_FALSE(out.valid(box(-2, 0, 10, 10)));
    out.clear(); // nothing written: no file is produced
    EXPECT_TRUE(QDir(tempPath("")).entryList({"m*"}, QDir::Files).isEmpty());
}

TEST(GDALStreamer, WriteRefusesMatrixThatDoesNotMatchItsBox)
{
    const QString path = tempPath("small.tif");
    GDALStreamer out;
    ASSERT_TRUE(out.openWrite(path, 1, DFloat32, 100, 100));
    ASSERT_TRUE(out._write(RasterMatrix<float>::Constant(100, 100, 1.f), 1, box(0, 0, 100, 100)));
    // A 2 x 2 matrix for a 50 x 50 box would be read far past its end.
    EXPECT_FALSE(out._write(RasterMatrix<float>::Constant(2, 2, 5.f), 1, box(0, 0, 50, 50)));
    EXPECT_FALSE(out._write(RasterMatrix<float>::Constant(60, 40, 5.f), 1, box(0, 0, 50, 50)));
    // An empty box writes at the origin, clipped to the raster.
    EXPECT_TRUE(out._write(RasterMatrix<float>::Constant(3, 200, 7.f), 1, box(0, 0, 0, 0)));
    ASSERT_TRUE(out.close());
    GDALStreamer in;
    ASSERT_TRUE(in.openRead(path));
    RasterMatrix<float> back;
    ASSERT_TRUE(in._read(back, 1, box(0, 0, 0, 0), 1.0, false, 0.f));
    EXPECT_EQ(back.topRows(3), RasterMatrix<float>::Constant(3, 100, 7.f));
    EXPECT_EQ(back.bottomRows(97), RasterMatrix<float>::Constant(97, 100, 1.f));
    // A read-only raster takes no writes.
    EXPECT_FALSE(in._write(RasterMatrix<float>::Constant(1, 1, 1.f), 1, box(0, 0, 1, 1)));
    // Partly outside with fill: the outside keeps the fill value.
    ASSERT_TRUE(in._read(back, 1, box(-1, 98, 1, 101), 1.0, true, -5.f));
    EXPECT_EQ(back(0, 0), -5.f);
    EXPECT_EQ(back(0, 1), 1.f);
    EXPECT_EQ(back(2, 1), -5.f);
}

TEST(GDALStreamer, WriteTakesTheTopLeftBlockOfALargerMatrix)
{
    const QString path = tempPath("larger.tif");
    GDALStreamer out;
    ASSERT_TRUE(out.openWrite(path, 1, DInt16, 10, 8));
    RasterMatrix<int16_t> big(6, 7);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 7; ++c)
            big(r, c) = static_cast<int16_t>(100 * r + c);
    ASSERT_TRUE(out.write(RasterMatrix<int16_t>::Zero(8, 10), 1, box(0, 0, 0, 0)));
    ASSERT_TRUE(out.write(big, 1, box(2, 3, 6, 5))); // 4 x 2 of a 7 x 6 matrix
    ASSERT_TRUE(out.close());
    GDALStreamer in;
    ASSERT_TRUE(in.openRead(path));
    RasterMatrix<int16_t> back;
    ASSERT_TRUE(in.read(back, 1, box(0, 0, 0, 0), 1.0, false, int16_t(0)));
    ASSERT_EQ(back.rows(), 8);
    ASSERT_EQ(back.cols(), 10);
    EXPECT_EQ(back.block(3, 2, 2, 4), big.block(0, 0, 2, 4));
    EXPECT_EQ(back(2, 2), 0);
    EXPECT_EQ(back(3, 6), 0);
    EXPECT_EQ(back(5, 2), 0);
}

TEST(GDALStreamer, ForwardingMembersRefuseAStreamWithoutFile)
{
    GDALStreamer none;
    RasterMatrix<uint8_t> m = RasterMatrix<uint8_t>::Constant(2, 3, 7);
    EXPECT_FALSE(none.read(m, 1, box(0, 0, 2, 2), 1.0, true, uint8_t(0)));
    EXPECT_EQ(m, (RasterMatrix<uint8_t>::Constant(2, 3, 7))); // untouched
    EXPECT_FALSE(none.write(m, 1, box(0, 0, 3, 2)));
}

TEST(RasterBlocks, IntersectPixelBoxesAndBlockCopy)
{
    struct Case {
        ibox_t a, b;
        bool ok;
        ibox_t out;
    };
    const Case cases[] = {
        {box(0, 0, 10, 10), box(5, 2, 20, 8), true, box(5, 2, 10, 8)},
        {box(0, 0, 10, 10), box(10, 0, 20, 10), true, box(10, 0, 10, 10)}, // touching: empty, true
        {box(0, 0, 10, 10), box(11, 0, 20, 10), false, box(0, 0, 0, 0)},
        {box(0, 0, 10, 10), box(0, 12, 10, 20), false, box(0, 0, 0, 0)},
        {box(-5, -5, 3, 3), box(0, 0, 100, 100), true, box(0, 0, 3, 3)},
    };
    for (const Case& c : cases) {
        ibox_t out = box(0, 0, 0, 0);
        EXPECT_EQ(intersectPixelBoxes(c.a, c.b, out), c.ok);
        if (c.ok)
            EXPECT_TRUE(sameBox(out, c.out));
    }
    RasterMatrix<double> m(4, 5);
    for (int i = 0; i < 20; ++i)
        m.data()[i] = i;
    const RasterMatrix<double> piece = geom::block_mat_copy(m, box(1, 2, 4, 4));
    ASSERT_EQ(piece.rows(), 2);
    ASSERT_EQ(piece.cols(), 3);
    EXPECT_EQ(piece(0, 0), 11);
    EXPECT_EQ(piece(1, 2), 18);
}

TEST(GDALStreamer, FailedFinalTranslationIsReportedAndKeepsThePixels)
{
    const QString path = tempPath("blocked.tif");
    GDALStreamer out;
    ASSERT_TRUE(out.openWrite(path, 1, DByte, 16, 16));
    ASSERT_TRUE(out._write(RasterMatrix<uint8_t>::Constant(16, 16, 3), 1, box(0, 0, 16, 16)));
    // Something the output cannot replace now stands at its path.
    ASSERT_TRUE(QDir().mkpath(path + "/x"));
    velkad::test::LogCapture log;
    EXPECT_FALSE(out.close());
    EXPECT_FALSE(log.messages(log::error).isEmpty());
    EXPECT_TRUE(QFile::exists(path + "_tmp.tif"));
    // The folder in the way is not emptied to make room.
    EXPECT_TRUE(QDir(path + "/x").exists());
}

TEST(GDALStreamer, PackedColourOverThreeAndFourBands)
{
    RasterMatrix<uint32_t> rgba(2, 3);
    rgba << 0x80112233u, 0xFF445566u, 0x00778899u, 0x10AABBCCu, 0x20DDEEFFu, 0x30000102u;
    const QString four = tempPath("rgba.tif");
    {
        GDALStreamer out;
        ASSERT_TRUE(out.openWrite(four, 0, DRGBA, 3, 2));
        EXPECT_EQ(out.bands(), 4u);
        EXPECT_FALSE(out.writeRGB(rgba, box(0, 0, 3, 2)));
        ASSERT_TRUE(out.writeRGBA(rgba, box(0, 0, 3, 2)));
        ASSERT_TRUE(out.close());
    }
    GDALStreamer in;
    ASSERT_TRUE(in.openRead(four));
    RasterMatrix<uint32_t> back;
    ASSERT_TRUE(in.readRGBA(back, box(0, 0, 0, 0), 1.0, false, 0));
    EXPECT_EQ(back, rgba);
    ASSERT_TRUE(in.readRGB(back, box(0, 0, 0, 0), 1.0, false, 0));
    EXPECT_EQ(back, opaque(rgba));
    // Band 1 is red.
    RasterMatrix<uint8_t> red;
    ASSERT_TRUE(in._read(red, 1, box(0, 0, 1, 1), 1.0, false, 0));
    EXPECT_EQ(red(0, 0), 0x11);

    // A grey byte file reads as grey colour with alpha 255.
    const QString grey = tempPath("grey.tif");
    {
        GDALStreamer out;
        ASSERT_TRUE(out.openWrite(grey, 1, DByte, 2, 1));
        ASSERT_TRUE(out._write(RasterMatrix<uint8_t>::Constant(1, 2, 128), 1, box(0, 0, 2, 1)));
        ASSERT_TRUE(out.close());
    }
    ASSERT_TRUE(in.openRead(grey));
    ASSERT_TRUE(in.readRGB(back, box(0, 0, 0, 0), 1.0, false, 0));
    EXPECT_EQ(back, RasterMatrix<uint32_t>::Constant(1, 2, 0xFF808080u));

    // A PNG is built in memory and written at close, without side files.
    const QString png = tempPath("pic.png");
    {
        GDALStreamer out;
        ASSERT_TRUE(out.openWrite(png, 0, DRGB, 3, 2));
        ASSERT_TRUE(out.writeRGB(rgba, box(0, 0, 3, 2)));
        EXPECT_FALSE(QFile::exists(png));
        ASSERT_TRUE(out.close());
    }
    EXPECT_FALSE(QFile::exists(gdal::path2tfw(png)));
    ASSERT_TRUE(in.openRead(png));
    ASSERT_TRUE(in.readRGB(back, box(0, 0, 0, 0), 1.0, false, 0));
    EXPECT_EQ(back, opaque(rgba));
    ExifImageInfo info;
    imageInfoWithGDAL(in, info);
    EXPECT_EQ(info.width, 3u);
    EXPECT_EQ(info.height, 2u);
    EXPECT_EQ(info.bands, 3u);
    EXPECT_EQ(info.dataType, DByte);
}

TEST(GDALStreamer, WorkspaceFromGeotransform)
{
    geo::initLibraries();
    GDALDriver* gtiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    struct Case {
        double g[6];
        const char* warning;
    };
    const Case cases[] = {
        {{1.0, 0.25, 0, 2.0, 0, -0.25}, nullptr},
        {{1.0, 0.25, 0, 1.0, 0, 0.25}, nullptr}, // origin at the south-west corner
    };
    for (const auto& c : cases) {
        const QString path = tempPath("g.tif");
        {
            Dataset ds(gtiff->Create(QFile::encodeName(path).constData(), 4, 4, 1, GDT_Byte, nullptr));
            ASSERT_TRUE(ds);
            double g[6];
            std::memcpy(g, c.g, sizeof g);
            ds->SetGeoTransform(g);
        }
        GDALStreamer in;
        ASSERT_TRUE(in.openRead(path));
        EXPECT_EQ(in.workspace().xmin(), 100000);
        EXPECT_EQ(in.workspace().xmax(), 200000);
        EXPECT_EQ(in.workspace().ymin(), -200000);
        EXPECT_EQ(in.workspace().ymax(), -100000);
        EXPECT_EQ(in.workspace().resolution(), 25000);
    }
    const QString path = tempPath("ns.tif");
    {
        Dataset ds(gtiff->Create(QFile::encodeName(path).constData(), 4, 4, 1, GDT_UInt16, nullptr));
        double g[6] = {0, 0.05, 0, 0, 0, -0.1};
        ds->SetGeoTransform(g);
    }
    velkad::test::LogCapture log;
    GDALStreamer in;
    ASSERT_TRUE(in.openRead(path));
    EXPECT_TRUE(log.has(log::warning, "Read image with non-square pixels: dx = 0.05, dy = -0.1"));
}
