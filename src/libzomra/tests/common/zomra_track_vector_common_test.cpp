#include <gtest/gtest.h>

#include "libzomra/common/zomra_track_vector_common.h"
#include "libzomra/init/zomra_point_track_struct.h"

#include <velkad/test/LogCapture.h>

#include <velkad/test/TestSupport.h>

#include <zomra/file/File.h>

#include <QByteArray>
#include <QDir>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace zomra;
using velkad::test::LogCapture;
using velkad::test::fileBytes;
using velkad::test::putFile;
using velkad::test::tempPath;

namespace {

// Cameras the raw tracks files of these tests refer to.
constexpr std::size_t kCameras = 8;

RawImagePoint obs(int cam, int feat = 0, double x = 0, double y = 0, double scale = 1)
{
    RawImagePoint p;
    p.cam = cam;
    p.feat = feat;
    p.p2 = Eigen::Vector2d(x, y);
    p.scale = scale;
    return p;
}

PointTrackStruct track(const std::vector<int>& cams, double weight = 1.0)
{
    PointTrackStruct t;
    t.weight = weight;
    for (int c : cams)
        t.points.push_back(obs(c, 10 * c, c + 0.5, -c, 2.0));
    return t;
}

template <class T>
QByteArray le(T v)
{
    return QByteArray(reinterpret_cast<const char*>(&v), sizeof v);
}

QByteArray record(const RawImagePoint& p)
{
    return le(p.p2.x()) + le(p.p2.y()) + le(p.scale) + le<std::int32_t>(p.cam) + le<std::int32_t>(p.feat);
}

std::string textOf(const PointTrackStruct& t)
{
    std::ostringstream os;
    os << t;
    return os.str();
}

} // namespace

TEST(RawTrack, ObservationListKeepsOneObservationPerCamera)
{
    const PointTrackStruct sized(3);
    ASSERT_EQ(sized.points.size(), 3u);
    EXPECT_EQ(sized.points[2].cam, -1);
    EXPECT_EQ(sized.filter, 0);
    EXPECT_EQ(sized.weight, 0.0);

    PointTrackStruct t = track({5, 2});
    EXPECT_FALSE(t.addPoint(obs(2, 999)));
    EXPECT_EQ(t.points.size(), 2u);
    EXPECT_EQ(t.points[1].feat, 20);
    EXPECT_TRUE(t.addPoint(obs(9, 90)));
    EXPECT_EQ(t.points.back().cam, 9);

    // Tracks read from a file may hold a camera twice: the first one is found.
    t.points.push_back(obs(5, 555));
    RawImagePoint found = obs(0, -7);
    EXPECT_TRUE(t.hasCamIndex(5, found));
    EXPECT_EQ(found.feat, 50);
    found = obs(0, -7);
    EXPECT_FALSE(t.hasCamIndex(3, found));
    EXPECT_EQ(found.feat, -7); // untouched
    EXPECT_FALSE(t.hasCamIndex(3));
    // Camera indices compare after sign extension: -1 is the all-bits-set camera.
    EXPECT_TRUE(sized.hasCamIndex(std::numeric_limits<std::size_t>::max()));
    EXPECT_FALSE(sized.hasCamIndex(0xFFFFFFFFu));
}

TEST(RawTrack, TextForm)
{
    PointTrackStruct t(0);
    t.weight = 0.5;
    t.filter = -3;
    t.points.push_back(obs(4, 12, 1.5, 2, 3));
    EXPECT_EQ(textOf(t), "pointTrackStruct wei 0.5 filter -3:\nPoint cam 4 feat 12 p2 1.5,2 p2h 0,0,0 scale 3\n");

    PointTrackStructVector v;
    v.push_back(t);
    v.push_back(PointTrackStruct());
    std::ostringstream os;
    os << v;
    EXPECT_EQ(os.str(), textOf(t) + "\n" + "pointTrackStruct wei 0 filter 0:\n\n");

    LogCapture log(log::info);
    t.print();
    ASSERT_EQ(log.messages(log::info).size(), 1);
    EXPECT_EQ(log.messages(log::info).front().toStdString(), textOf(t));
}

TEST(RawTracksFile, RoundTripInTheDocumentedLayout)
{
    const QString path = tempPath("init_tracks_full.zrb");

    ASSERT_TRUE(PointTrackStructVector().write(path));
    EXPECT_EQ(fileBytes(path), le<std::int32_t>(0));
    PointTrackStructVector empty(3);
    ASSERT_TRUE(empty.read(path, kCameras));
    EXPECT_TRUE(empty.empty());

    PointTrackStructVector v;
    v.push_back(track({3, 7}, 2.5));
    v[0].points[0].p2h = Eigen::Vector3d(1, 2, 3); // never stored
    v[0].filter = 4;                              // never stored
    v.push_back(PointTrackStruct());
    ASSERT_TRUE(v.write(path));
    const QByteArray expected = le<std::int32_t>(2) + le(2.5) + le<std::int32_t>(2) + record(v[0].points[0]) +
                                record(v[0].points[1]) + le(0.0) + le<std::int32_t>(0);
    EXPECT_EQ(fileBytes(path), expected);
    EXPECT_EQ(expected.size(), 4 + 12 + 64 + 12);

    PointTrackStructVector fresh;
    ASSERT_TRUE(fresh.read(path, kCameras));
    ASSERT_EQ(fresh.size(), 2u);
    EXPECT_EQ(fresh[0].weight, 2.5);
    EXPECT_EQ(fresh[0].filter, 0);
    ASSERT_EQ(fresh[0].points.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const RawImagePoint& a = fresh[0].points[i];
        const RawImagePoint& b = v[0].points[i];
        EXPECT_EQ(a.p2, b.p2);
        EXPECT_EQ(a.scale, b.scale);
        EXPECT_EQ(a.cam, b.cam);
        EXPECT_EQ(a.feat, b.feat);
        EXPECT_EQ(a.p2h, Eigen::Vector3d::Zero());
    }
    EXPECT_TRUE(fresh[1].points.empty());

    // Into a longer vector: the file's count, and the flags of kept tracks stay.
    PointTrackStructVector longer(5, PointTrackStruct(4));
    longer[0].filter = 1;
    ASSERT_TRUE(longer.read(path, kCameras));
    ASSERT_EQ(longer.size(), 2u);
    EXPECT_EQ(longer[0].filter, 1);
    EXPECT_EQ(longer[1].points.size(), 0u);

    // A NaN weight is not negative and is kept.
    PointTrackStructVector nan;
    nan.push_back(track({1}, std::nan("")));
    ASSERT_TRUE(nan.write(path));
    PointTrackStructVector back;
    ASSERT_TRUE(back.read(path, kCameras));
    EXPECT_TRUE(std::isnan(back[0].weight));
}

TEST(RawTracksFile, DamagedFilesAreReported)
{
    const QString path = tempPath("init_tracks_full.zrb");
    PointTrackStructVector v;
    v.push_back(track({3, 7}, 2.5));
    ASSERT_TRUE(v.write(path));
    const QByteArray whole = fileBytes(path);
    const QString prefix = "Loading initial tracks from '" + path + "' failed: ";

    const auto expectFailure = [&](const QByteArray& bytes, const QString& reason, const std::string& what) {
        putFile(path, bytes);
        LogCapture log(log::error);
        PointTrackStructVector r;
        EXPECT_FALSE(r.read(path, kCameras)) << what;
        EXPECT_TRUE(log.has(log::error, prefix + reason)) << what << ": " << log.messages(log::error).join("|").toStdString();
    };
    for (int n = 0; n < whole.size(); ++n)
        expectFailure(whole.left(n), "file too small", "cut at " + std::to_string(n));
    expectFailure(le<std::int32_t>(1) + le(-1.0) + le<std::int32_t>(0), "PointTrackStruct::readBin(): read invalid weight!",
                  "negative weight");
    // Counts far beyond the bytes left fail before anything is sized from them.
    expectFailure(le<std::int32_t>(-1), "file too small", "track count");
    expectFailure(le<std::int32_t>(1) + le(1.0) + le<std::int32_t>(0x7FFFFFFF) + record(obs(1)), "file too small",
                  "observation count");

    // A hostile track count leaves the vector as it was.
    putFile(path, le<std::int32_t>(1000));
    PointTrackStructVector kept(2, PointTrackStruct(1));
    EXPECT_FALSE(kept.read(path, kCameras));
    EXPECT_EQ(kept.size(), 2u);

    // A missing file: false, silently, nothing changed.
    LogCapture log;
    EXPECT_FALSE(kept.read(tempPath("absent.zrb"), kCameras));
    EXPECT_EQ(kept.size(), 2u);
    EXPECT_EQ(log.atLeast(log::warning), 0);
}

TEST(RawTracksFile, CameraOutsideTheProjectIsRefused)
{
    const QString path = tempPath("init_tracks_full.zrb");
    const QString prefix = "Loading initial tracks from '" + path + "' failed: ";
    // One track of weight 1 seen in cameras 0 and 0x7FFFFFFF: counting its
    // pairs would size the table to 2^31 cameras (about 96 GiB).
    putFile(path, QByteArray::fromHex("01000000000000000000f03f0200000000000000000000000000000000000000000000000000"
                                      "f03f000000000000000000000000000000000000000000000000000000000000f03fffffff7f"
                                      "00000000"));
    for (std::size_t cameras : {std::size_t(1), std::size_t(2), kCameras}) {
        SCOPED_TRACE(cameras);
        LogCapture log(log::error);
        PointTrackStructVector v;
        EXPECT_FALSE(v.read(path, cameras));
        EXPECT_TRUE(log.has(log::error, prefix
                                             + QStringLiteral("PointTrackStruct::readBin(): camera index 2147483647 "
                                                              "out of range (%1 cameras)")
                                                   .arg(cameras)));
        // The refused track is not taken in: counting what was read stays
        // within the project.
        ASSERT_EQ(v.size(), 1u);
        EXPECT_TRUE(v[0].points.empty());
        std::vector<std::map<int, int>> pairs;
        v.computeNrMatchesTrackSize(pairs);
        EXPECT_TRUE(pairs.empty());
    }

    // A negative camera is refused the same way; the last camera of the
    // project is not.
    PointTrackStructVector negative;
    negative.push_back(track({0, -1}));
    ASSERT_TRUE(negative.write(path));
    LogCapture log(log::error);
    EXPECT_FALSE(PointTrackStructVector().read(path, kCameras));
    EXPECT_TRUE(log.hasPart(log::error, "camera index -1 out of range (8 cameras)"));
    PointTrackStructVector last;
    last.push_back(track({0, static_cast<int>(kCameras) - 1}));
    ASSERT_TRUE(last.write(path));
    EXPECT_TRUE(PointTrackStructVector().read(path, kCameras));
}

TEST(RawTracksFile, UnwritableFileIsRefusedAndTheOldOneKept)
{
    const QString path = tempPath("init_tracks_full.zrb");
    putFile(path, QByteArray("old"));
    ASSERT_TRUE(QDir().mkdir(path + ".part"));
    LogCapture log(log::warning);
    PointTrackStructVector v;
    v.push_back(track({1, 2}));
    EXPECT_FALSE(v.write(path));
    EXPECT_TRUE(log.hasPart(log::warning, "Unable to write " + path + ": "));
    EXPECT_EQ(fileBytes(path), QByteArray("old"));
}

TEST(RawTracks, PairCounts)
{
    PointTrackStructVector v;
    v.push_back(track({5, 2, 9}));
    std::vector<std::map<int, int>> sized;
    v.computeNrMatchesTrackSize(sized);
    std::vector<std::map<int, int>> expected(10);
    expected[5] = {{2, 3}, {9, 3}};
    expected[2] = {{5, 3}, {9, 3}};
    expected[9] = {{5, 3}, {2, 3}};
    EXPECT_EQ(sized, expected);

    std::vector<std::map<int, int>> unit;
    v.computeNrMatches(unit);
    for (auto& m : expected)
        for (auto& [cam, n] : m)
            n = 1;
    EXPECT_EQ(unit, expected);
    // Twice on the same counts doubles them; the free template takes the vector too.
    computeNrMatches(v, unit);
    EXPECT_EQ(unit[5].at(9), 2);

    // Two observations: counted with their size, not at all without.
    PointTrackStructVector pair;
    pair.push_back(track({1, 0}));
    std::vector<std::map<int, int>> m;
    pair.computeNrMatches(m);
    EXPECT_TRUE(m.empty());
    pair.computeNrMatchesTrackSize(m);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].at(1), 2);
    EXPECT_EQ(m[1].at(0), 2);
}
