#include <velkad/test/TestSupport.h>

#include <velkad/test/LogCapture.h>

#include "libzomra/io/zomra_xyz_file.h"

using namespace zomra;
using velkad::test::tempPath;
using velkad::test::fileBytes;
using velkad::test::putFile;

TEST(XyzFile, WritesFixedThreeDecimalsWithDelimiter)
{
    struct Case {
        std::vector<Eigen::Vector3d> points;
        std::vector<color::rgb_t> colors;
        ASCIIDelimType delim;
        QByteArray expected;
    };
    const std::vector<Case> cases{
        {{{1, 2, 3}}, {}, DelimComma, "101.000,202.000,303.000\n"},
        {{{1, 2, 3}}, {{10, 20, 30}}, DelimTab, "101.000\t202.000\t303.000\t10\t20\t30\n"},
        {{{1, 2, 3}, {-100.0004, 0, 0}}, {{10, 20, 30}}, DelimSemicolon, "101.000;202.000;303.000\n-0.000;200.000;300.000\n"},
        {{{0.5, 0, 1e7}}, {}, ASCIIDelimType(7), "100.500 200.000 10000300.000\n"},
    };
    const QString path = tempPath("w.xyz");
    for (const auto& c : cases) {
        ASSERT_TRUE(io::writeXYZ(path, c.points, c.colors, 100, 200, 300, c.delim));
        EXPECT_EQ(fileBytes(path), c.expected);
    }
    ASSERT_TRUE(io::writeXYZ(path, std::vector<Eigen::Vector3f>{}, {}, 0, 0, 0, DelimSpace));
    EXPECT_TRUE(fileBytes(path).isEmpty());
}

TEST(XyzFile, ReadsRelativeToFirstValidLineAndSkipsInvalidLines)
{
    const QString path = tempPath("r.xyz");
    putFile(path, "X Y Z\n100 200 300 1 2 3\n\n101,202;303\t256 7\n102 203 304 4 5 6 99\nabc 1 2\n");
    velkad::test::LogCapture log;
    std::vector<Eigen::Vector3d> points;
    std::vector<color::rgb_t> colors;
    double ox = 0, oy = 0, oz = 0;
    ASSERT_TRUE(io::readXYZ(path, points, true, colors, true, ox, oy, oz));
    EXPECT_EQ(ox, 100);
    EXPECT_EQ(oy, 200);
    EXPECT_EQ(oz, 300);
    EXPECT_EQ(points, (std::vector<Eigen::Vector3d>{{0, 0, 0}, {1, 2, 3}, {2, 3, 4}}));
    // A five-field line keeps the running colour.
    EXPECT_EQ(colors, (std::vector<color::rgb_t>{{1, 2, 3}, {1, 2, 3}, {4, 5, 6}}));
    EXPECT_EQ(log.messages(log::warning),
              QStringList({"Invalid line skipped: X Y Z", "Invalid line skipped: ", "Invalid line skipped: abc 1 2"}));

    // Colour 256 keeps its low byte; points not wanted still give colours.
    putFile(path, "1 2 3 256 255 1\n");
    std::vector<Eigen::Vector3f> pf{{1, 1, 1}};
    ASSERT_TRUE(io::readXYZ(path, pf, false, colors, true, ox, oy, oz));
    EXPECT_TRUE(pf.empty());
    EXPECT_EQ(colors, (std::vector<color::rgb_t>{{0, 255, 1}}));

    // Nothing valid, or no file: false.
    putFile(path, "a b c\n");
    EXPECT_FALSE(io::readXYZ(path, points, true, colors, true, ox, oy, oz));
    EXPECT_FALSE(io::readXYZ(tempPath("missing.xyz"), points, true, colors, true, ox, oy, oz));
}

TEST(XyzFile, RoundTripOfWrittenFile)
{
    const QString path = tempPath("rt.asc");
    const std::vector<Eigen::Vector3f> points{{0, 0, 0}, {1.25f, -2.5f, 3.125f}};
    ASSERT_TRUE(io::writeXYZ(path, points, {{1, 2, 3}, {4, 5, 6}}, 500000, 5200000, 100, DelimSpace));
    std::vector<Eigen::Vector3f> back;
    std::vector<color::rgb_t> colors;
    double ox = 0, oy = 0, oz = 0;
    ASSERT_TRUE(io::readXYZ(path, back, true, colors, true, ox, oy, oz));
    EXPECT_EQ(ox, 500000);
    EXPECT_EQ(oy, 5200000);
    EXPECT_EQ(oz, 100);
    EXPECT_EQ(back, points);
    EXPECT_EQ(colors, (std::vector<color::rgb_t>{{1, 2, 3}, {4, 5, 6}}));
}
