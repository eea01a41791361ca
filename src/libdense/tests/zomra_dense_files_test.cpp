#include "libdense/zomra_dense_files.h"

#include <velkad/test/TestSupport.h>

#include <QFile>

#include <gtest/gtest.h>

using zomra::dense::DensePointReader;
using zomra::dense::DensePoints;
using zomra::dense::IdxStreamer;
using zomra::dense::VisibilityReader;

namespace {

// Overwrites the major version of a field-streamer file.
void setMajor(const QString& path, std::uint16_t major)
{
    QByteArray bytes = velkad::test::fileBytes(path);
    ASSERT_GT(bytes.size(), 8);
    bytes[4] = static_cast<char>(major & 0xff);
    bytes[5] = static_cast<char>(major >> 8);
    velkad::test::putFile(path, bytes);
}

} // namespace

TEST(IdxStreamerTest, WritesAndReadsTheThreeArraysInRanges)
{
    const QString path = velkad::test::tempPath("c.tmp");
    {
        IdxStreamer s;
        ASSERT_TRUE(s.openWrite(path));
        ASSERT_TRUE(s.makeCameraIndices(6));
        ASSERT_TRUE(s.makeTrackIndices(5));
        ASSERT_TRUE(s.makeClusterIndices(0));
        ASSERT_TRUE(s.writeHeader());
        EXPECT_FALSE(s.writeCameraIndices({1, 2, 3, 4}, 3)); // beyond the declared 6
        EXPECT_TRUE(s.writeCameraIndices({7, 8}, 0));
        EXPECT_TRUE(s.writeCameraIndices({9, 10, 11, 12}, 2));
        EXPECT_TRUE(s.writeTrackIndices({50, 51, 52, 53, 54}, 0));
        ASSERT_TRUE(s.close());
    }
    EXPECT_EQ(IdxStreamer::getNoCameraIndices(path), 6u);
    EXPECT_EQ(IdxStreamer::getNoTrackIndices(path), 5u);
    EXPECT_EQ(IdxStreamer::getNoClusterIndices(velkad::test::tempPath("missing.tmp")), 0u);

    IdxStreamer s;
    ASSERT_TRUE(s.openRead(path));
    std::vector<std::uint64_t> v;
    ASSERT_TRUE(s.readCameraIndices(v, 0, 0));
    EXPECT_EQ(v, (std::vector<std::uint64_t>{7, 8, 9, 10, 11, 12}));
    ASSERT_TRUE(s.readTrackIndices(v, 2, 3));
    EXPECT_EQ(v, (std::vector<std::uint64_t>{52, 53, 54}));
    EXPECT_FALSE(s.readTrackIndices(v, 2, 0)); // the whole field does not fit from offset 2
    EXPECT_FALSE(s.readTrackIndices(v, 4, 2));
    v.clear();
    ASSERT_TRUE(s.readClusterIndices(v, 0, 0));
    EXPECT_TRUE(v.empty());
    s.close();

    // A file of a newer layout is refused.
    setMajor(path, IdxStreamer::m_major + 1);
    EXPECT_FALSE(s.openRead(path));
}

TEST(DenseFilesTest, VisibilityFieldsConvertWidthsAndStayInBounds)
{
    const QString path = velkad::test::tempPath("v.tmp");
    ASSERT_TRUE(zomra::dense::writeVisibilityFile<std::uint16_t>(path, {2, 0, 1}, {300, 7, 65535}));

    VisibilityReader r;
    ASSERT_TRUE(r.open(path));
    std::vector<std::uint32_t> counts, cameras;
    ASSERT_TRUE(r.read(1, 2, 2, counts, cameras));
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(cameras, (std::vector<std::uint32_t>{65535}));
    EXPECT_FALSE(r.read(2, 2, 0, counts, cameras)); // past the last point
    EXPECT_FALSE(r.read(0, 3, 1, counts, cameras)); // counts cover more indices than remain

    std::vector<std::uint8_t> narrow;
    ASSERT_TRUE(zomra::dense::readFieldAs(r.stream(), zomra::io::VisStreamer::CameraIndices, narrow, 0, 0));
    EXPECT_EQ(narrow, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(300), 7, 255}));
    EXPECT_FALSE(zomra::dense::readFieldAs(r.stream(), zomra::io::VisStreamer::CameraIndices, narrow, 1, 0));
    r.close();

    setMajor(path, zomra::dense::kVisibilityMajor + 1);
    EXPECT_FALSE(r.open(path));
}

TEST(DenseFilesTest, PointFilesRoundTripAndRefuseMismatchedArrays)
{
    const QString path = velkad::test::tempPath("p.zrb");
    DensePoints pts;
    pts.points = {Eigen::Vector3f(1, 2, 3), Eigen::Vector3f(4, 5, 6)};
    pts.normals = {Eigen::Vector3f(0, 0, 1), Eigen::Vector3f(0, 1, 0)};
    pts.colors = {{1, 2, 3}, {4, 5, 6}};
    zomra::geom3d::TBox<float> box;
    box.extend(pts.points[0]);
    box.extend(pts.points[1]);
    ASSERT_TRUE(zomra::dense::writeDensePointFile(path, pts, box));

    DensePointReader r;
    ASSERT_TRUE(r.open(path));
    EXPECT_EQ(r.size(), 2u);
    DensePoints back;
    ASSERT_TRUE(r.read(1, 1, back));
    EXPECT_EQ(back.points[0], pts.points[1]);
    EXPECT_EQ(back.colors[0], pts.colors[1]);
    EXPECT_FALSE(r.read(1, 2, back));
    zomra::geom3d::TBox<float> boxBack;
    ASSERT_TRUE(r.readBox(boxBack));
    EXPECT_EQ(boxBack.max, box.max);
    r.close();

    // Normals missing for one point: refused on writing and on reading.
    pts.normals.pop_back();
    EXPECT_FALSE(zomra::dense::writeDensePointFile(velkad::test::tempPath("q.zrb"), pts, box));
    {
        zomra::io::ZRBStreamer s;
        ASSERT_TRUE(s.openWrite(velkad::test::tempPath("q.zrb")));
        ASSERT_TRUE(s.makePoints(2) && s.makeNormals(1) && s.makeColors(2) && s.writeHeader());
        ASSERT_TRUE(s.writePoints(pts.points) && s.writeNormals(pts.normals) && s.writeColors(pts.colors));
        ASSERT_TRUE(s.close());
    }
    EXPECT_FALSE(r.open(velkad::test::tempPath("q.zrb")));
}
