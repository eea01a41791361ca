#include <velkad/test/TestSupport.h>

#include "libzomra/io/zomra_workspace.h"

#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>

#include <sstream>

using namespace zomra;

namespace {

std::string printed(const Workspace& ws)
{
    std::ostringstream os;
    os << ws;
    return os.str();
}

bool sameBox(const ibox_t& a, int x0, int y0, int x1, int y1)
{
    return a.min_corner().x() == x0 && a.min_corner().y() == y0 && a.max_corner().x() == x1 &&
           a.max_corner().y() == y1;
}

} // namespace

TEST(Workspace, ConstructionOrdersCornersAndFixesResolution)
{
    const Workspace ws(10, 20, 0, 5, 0);
    EXPECT_EQ(ws.xmin(), 0);
    EXPECT_EQ(ws.xmax(), 10);
    EXPECT_EQ(ws.ymin(), 5);
    EXPECT_EQ(ws.ymax(), 20);
    EXPECT_EQ(ws.resolution(), 1);

    // Half a pixel is not part of the grid.
    EXPECT_EQ(Workspace(0, 0, 25, 10, 10).width(), 2);
    EXPECT_EQ(printed(Workspace(0, 0, 100000, 50000, 1000)),
              "{x = [0, 100000], y = [0, 50000], res = 1000, pixels = 100 x 50}");
    EXPECT_TRUE(sameBox(Workspace(0, 0, 1000, 600, 1).ibounds(), 0, 0, 1000, 600));
}

TEST(Workspace, ConversionsTruncateAndRoundHalfAwayFromZero)
{
    const Workspace ws(100, 0, 1000, 1000, 10);
    EXPECT_EQ(ws.x2px(85L), -1); // truncation toward zero, not floor
    EXPECT_EQ(ws.x2px(135L), 3);
    EXPECT_EQ(Workspace::round(2.5), 3);
    EXPECT_EQ(Workspace::round(-2.5), -3);
    EXPECT_EQ(Workspace::round(0.0), 0);

    const Workspace unit(0, 0, 100, 100, 1);
    EXPECT_EQ(unit.x2px(0.000025), 3);
    EXPECT_EQ(unit.y2px(-0.00001), 1); // y is negated
    EXPECT_EQ(unit.dy2px(0.00002), 2); // lengths are not negated
    EXPECT_EQ(ws.map(ipoint_t(2, 3)).x(), 120);
    EXPECT_EQ(ws.map(ipoint_t(2, 3)).y(), 30);
    const ipoint_t p = ws.map(wpoint_t(150, 45));
    EXPECT_EQ(p.x(), 5);
    EXPECT_EQ(p.y(), 4);
}

TEST(Workspace, MergeTakesUnionAndFinerResolution)
{
    Workspace empty(0, 5, 0, 50, 7); // zero width: replaced whatever its height
    empty.merge(Workspace(10, 20, 30, 40, 0));
    EXPECT_EQ(printed(empty), printed(Workspace(10, 20, 30, 40, 1)));

    Workspace a(0, 0, 10000, 10000, 500);
    ASSERT_TRUE(a.createTiles(5, 5));
    a.merge(Workspace(5000, -2000, 20000, 4000, 200));
    EXPECT_EQ(printed(a), "{x = [0, 20000], y = [-2000, 10000], res = 200, pixels = 100 x 60}");
    EXPECT_EQ(a.tileCount(), 0u);
}

TEST(Workspace, TilesAreColumnMajorAndClipped)
{
    Workspace ws(0, 0, 1000, 600, 1);
    ASSERT_TRUE(ws.createTiles(512, 512));
    ASSERT_EQ(ws.tileCount(), 4u);
    const int expected[4][6] = {{0, 0, 512, 512, 0, 0},
                                {0, 512, 512, 600, 0, 1},
                                {512, 0, 1000, 512, 1, 0},
                                {512, 512, 1000, 600, 1, 1}};
    for (size_t i = 0; i < 4; ++i) {
        const auto& e = expected[i];
        EXPECT_TRUE(sameBox(ws.tilePixelBoxes()[i], e[0], e[1], e[2], e[3])) << i;
        EXPECT_EQ(ws.tileIndices()[i].x(), e[4]) << i;
        EXPECT_EQ(ws.tileIndices()[i].y(), e[5]) << i;
    }
    const Workspace t = ws.tile(3);
    EXPECT_EQ(printed(t), "{x = [512, 1000], y = [512, 600], res = 1, pixels = 488 x 88}");

    ASSERT_TRUE(ws.createTiles(1000, 600));
    ASSERT_EQ(ws.tileCount(), 1u);
    EXPECT_TRUE(sameBox(ws.tilePixelBoxes()[0], 0, 0, 1000, 600));

    Workspace flat(0, 0, 0, 600, 1);
    EXPECT_FALSE(flat.createTiles(10, 10));
    EXPECT_EQ(flat.tileCount(), 0u);
}

TEST(Workspace, TileSizeBelowOnePixelIsRefused)
{
    // Such a size would never advance through the grid.
    Workspace ws(0, 0, 100, 100, 1);
    ASSERT_TRUE(ws.createTiles(50, 50));
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{0, 10}, {10, 0}, {-5, 10}, {10, -1}}) {
        EXPECT_FALSE(ws.createTiles(w, h)) << w << "x" << h;
        EXPECT_EQ(ws.tileCount(), 0u);
    }
}

TEST(Workspace, BinaryArchiveRoundTrip)
{
    Workspace ws(-123456789012L, 5, -123456789012L + 25 * 3000, 5 + 25 * 20, 25);
    ASSERT_TRUE(ws.createTiles(1000, 7));
    std::stringstream buffer;
    {
        boost::archive::binary_oarchive out(buffer);
        out << ws;
    }
    Workspace back(1, 2, 3, 4, 5);
    {
        boost::archive::binary_iarchive in(buffer);
        in >> back;
    }
    EXPECT_EQ(printed(back), printed(ws));
    ASSERT_EQ(back.tileCount(), ws.tileCount());
    for (size_t i = 0; i < ws.tileCount(); ++i) {
        EXPECT_EQ(back.tileBoxes()[i].max_corner().x(), ws.tileBoxes()[i].max_corner().x());
        EXPECT_EQ(back.tileBoxes()[i].min_corner().y(), ws.tileBoxes()[i].min_corner().y());
        EXPECT_TRUE(sameBox(back.tilePixelBoxes()[i], ws.tilePixelBoxes()[i].min_corner().x(),
                            ws.tilePixelBoxes()[i].min_corner().y(), ws.tilePixelBoxes()[i].max_corner().x(),
                            ws.tilePixelBoxes()[i].max_corner().y()));
        EXPECT_EQ(back.tileIndices()[i].y(), ws.tileIndices()[i].y());
    }
}

TEST(Workspace, BinaryArchiveBytesAreStable)
{
    // Workspace archives are files of the mosaic editor: the bytes of a small
    // tiled workspace (no archive header) must never change.
    Workspace ws(-1000, 5, -1000 + 4 * 3, 5 + 4 * 2, 4);
    ASSERT_TRUE(ws.createTiles(3, 1));
    std::stringstream buffer;
    {
        boost::archive::binary_oarchive out(buffer, boost::archive::no_header);
        out << ws;
    }
    const QByteArray expected = QByteArray::fromHex(
        "000000000018fcffffffffffff050000000000000024fcffffffffffff0d000000000000000400000000000000000000"
        "00000200000000000000000000000000000000000000000018fcffffffffffff050000000000000024fcffffffffffff"
        "090000000000000018fcffffffffffff090000000000000024fcffffffffffff0d000000000000000000000000020000"
        "000000000000000000000000000000000000000000000000000000030000000100000000000000010000000300000002"
        "000000000000000002000000000000000000000000000000000000000000000001000000");
    EXPECT_EQ(QByteArray::fromStdString(buffer.str()).toHex(), expected.toHex());

    Workspace back;
    {
        boost::archive::binary_iarchive in(buffer, boost::archive::no_header);
        in >> back;
    }
    EXPECT_EQ(printed(back), printed(ws));
    EXPECT_EQ(back.tileCount(), 2u);
}
