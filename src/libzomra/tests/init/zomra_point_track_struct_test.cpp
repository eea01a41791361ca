// Image observations, point tracks, the tracks file and track statistics.

#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/common/zomra_track_vector_common.h"
#include "libzomra/init/zomra_point_track_struct.h"

#include <zomra/framework/ProgressStatusService.h>
#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>

#include <velkad/test/BinBytes.h>
#include <velkad/test/TestSupport.h>

#include <velkad/test/LogCapture.h>

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <vector>

using namespace zomra;
using velkad::test::LogCapture;

namespace {

CalibratedImagePoint obs(int cam, int feat = 0, double x = 10.0, double y = 20.0, double scale = 1.5, double weight = 0.5)
{
    CalibratedImagePoint p;
    p.cam = cam;
    p.feat = feat;
    p.p2 = Eigen::Vector2d(x, y);
    p.scale = scale;
    p.weight = weight;
    return p;
}

PointTrack trackOf(std::initializer_list<int> cams)
{
    PointTrack t;
    int f = 100;
    for (int c : cams)
        t.points.push_back(obs(c, f++));
    return t;
}

std::vector<int> camsOf(const PointTrack& t)
{
    std::vector<int> c;
    for (const CalibratedImagePoint& p : t.points)
        c.push_back(p.cam);
    return c;
}

QString putFile(const QByteArray& bytes, const QString& name = QStringLiteral("in.bin"))
{
    return velkad::test::putFile(velkad::test::tempPath(name), bytes);
}

using velkad::test::fileBytes;

template <class T>
void putAt(QByteArray& b, int offset, T v)
{
    std::memcpy(b.data() + offset, &v, sizeof(T));
}

template <class T>
T getAt(const QByteArray& b, int offset)
{
    T v;
    std::memcpy(&v, b.constData() + offset, sizeof(T));
    return v;
}

// A small scene: tracks of sizes 0..5 over 8 cameras with distinct values.
// Cameras the tracks files of these tests refer to.
constexpr std::size_t kCameras = 8;

PointTrackVector syntheticScene()
{
    std::mt19937& g = velkad::test::rng();
    std::uniform_real_distribution<double> u(-1000.0, 1000.0);
    PointTrackVector v;
    for (int i = 0; i < 40; ++i) {
        PointTrack t;
        t.p3 = Eigen::Vector3d(u(g), u(g), u(g));
        t.color = 0xFF000000u | static_cast<std::uint32_t>(g() & 0xFFFFFFu);
        const int size = i % 6;
        for (int k = 0; k < size; ++k)
            t.points.push_back(obs((i + 3 * k) % 8, static_cast<int>(g() % 5000), u(g), u(g), 1.0 + (g() % 7), 0.25 * (1 + k)));
        v.tracks.push_back(t);
    }
    return v;
}

void expectSameStored(const PointTrack& a, const PointTrack& b)
{
    EXPECT_EQ(a.p3, b.p3);
    EXPECT_EQ(a.color, b.color);
    ASSERT_EQ(a.points.size(), b.points.size());
    for (size_t i = 0; i < a.points.size(); ++i) {
        EXPECT_EQ(a.points[i].p2, b.points[i].p2);
        EXPECT_EQ(a.points[i].scale, b.points[i].scale);
        EXPECT_EQ(a.points[i].cam, b.points[i].cam);
        EXPECT_EQ(a.points[i].feat, b.points[i].feat);
        EXPECT_EQ(a.points[i].weight, b.points[i].weight);
        EXPECT_EQ(b.points[i].p2h, Eigen::Vector3d::Zero());
    }
}

} // namespace

// ---- observations ---------------------------------------------------------

TEST(ImagePoint, TextForms)
{
    RawImagePoint raw;
    CalibratedImagePoint cal;
    CalibratedImagePoint set = obs(3, 7, 12.5, 0.25, 2.0, 0.125);
    set.p2h = Eigen::Vector3d(1.0, -2.0, 0.5);
    struct Case {
        std::function<void(std::ostream&)> print;
        const char* expected;
    } cases[] = {
        {[&](std::ostream& os) { os << raw; }, "Point cam -1 feat -1 p2 -1,-1 p2h 0,0,0 scale 1"},
        {[&](std::ostream& os) { os << cal; }, "Point cam -1 feat -1 p2 -1,-1 p2h 0,0,0 scale 1 wei 1"},
        {[&](std::ostream& os) { os << set; }, "Point cam 3 feat 7 p2 12.5,0.25 p2h 1,-2,0.5 scale 2 wei 0.125"},
        {[&](std::ostream& os) { os << static_cast<const RawImagePoint&>(set); }, "Point cam 3 feat 7 p2 12.5,0.25 p2h 1,-2,0.5 scale 2"},
    };
    for (const Case& c : cases) {
        std::ostringstream os;
        c.print(os);
        EXPECT_EQ(os.str(), c.expected);
    }
}

TEST(ImagePoint, CalibratedFromRawResetsWeight)
{
    RawImagePoint raw;
    raw.cam = 4;
    raw.feat = 9;
    raw.p2 = Eigen::Vector2d(1, 2);
    raw.scale = 3;
    CalibratedImagePoint c = obs(1, 1, 0, 0, 1, 0.25);
    c = raw;
    EXPECT_EQ(c.cam, 4);
    EXPECT_EQ(c.feat, 9);
    EXPECT_EQ(c.p2, Eigen::Vector2d(1, 2));
    EXPECT_EQ(c.scale, 3);
    EXPECT_EQ(c.weight, 1.0);
    EXPECT_EQ(CalibratedImagePoint(raw).weight, 1.0);
}

TEST(ImagePoint, RecordLayoutAndRoundTrip)
{
    CalibratedImagePoint p = obs(-7, 123456, -3.5, 1e300, 0.75, 2.5);
    p.p2h = Eigen::Vector3d(9, 9, 9); // never stored
    const QByteArray raw = velkad::test::writtenBytes([&](BinWriter& w) { io::writeRawImagePoint(w, p); });
    const QByteArray cal = velkad::test::writtenBytes([&](BinWriter& w) { io::writeCalibratedImagePoint(w, p); });
    ASSERT_EQ(raw.size(), io::kRawImagePointBytes);
    ASSERT_EQ(cal.size(), io::kCalibratedImagePointBytes);
    EXPECT_EQ(cal.left(32), raw);
    EXPECT_EQ(getAt<double>(raw, 0), -3.5);
    EXPECT_EQ(getAt<double>(raw, 8), 1e300);
    EXPECT_EQ(getAt<double>(raw, 16), 0.75);
    EXPECT_EQ(getAt<std::int32_t>(raw, 24), -7);
    EXPECT_EQ(getAt<std::int32_t>(raw, 28), 123456);
    EXPECT_EQ(getAt<double>(cal, 32), 2.5);

    BinReader r;
    ASSERT_TRUE(r.open(putFile(cal)));
    const CalibratedImagePoint back = io::readCalibratedImagePoint(r);
    EXPECT_EQ(r.bytesLeft(), 0u);
    EXPECT_EQ(back.p2, p.p2);
    EXPECT_EQ(back.p2h, Eigen::Vector3d::Zero());
    EXPECT_EQ(back.scale, p.scale);
    EXPECT_EQ(back.cam, p.cam);
    EXPECT_EQ(back.feat, p.feat);
    EXPECT_EQ(back.weight, p.weight);

    ASSERT_TRUE(r.open(putFile(raw)));
    const RawImagePoint backRaw = io::readRawImagePoint(r);
    EXPECT_EQ(backRaw.cam, -7);
    EXPECT_EQ(backRaw.p2h, Eigen::Vector3d::Zero());
}

TEST(ImagePoint, TruncatedRecordFailsAtEveryCut)
{
    const QByteArray cal = velkad::test::writtenBytes([](BinWriter& w) { io::writeCalibratedImagePoint(w, obs(1)); });
    for (int cut = 0; cut < cal.size(); ++cut) {
        SCOPED_TRACE(cut);
        BinReader r;
        ASSERT_TRUE(r.open(putFile(cal.left(cut))));
        EXPECT_THROW(io::readCalibratedImagePoint(r), std::runtime_error);
        if (cut < io::kRawImagePointBytes) {
            ASSERT_TRUE(r.open(putFile(cal.left(cut))));
            EXPECT_THROW(io::readRawImagePoint(r), std::runtime_error);
        }
    }
}

// ---- track operations -----------------------------------------------------

TEST(PointTrack, ConstructionAndDefaults)
{
    const PointTrack t(3);
    ASSERT_EQ(t.points.size(), 3u);
    EXPECT_EQ(camsOf(t), (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(t.index, -1);
    EXPECT_EQ(t.color, 0xFF000000u);
    EXPECT_FALSE(t.useInBundle);
    PointTrack u(3);
    EXPECT_FALSE(u.addPoint(CalibratedImagePoint()));
    EXPECT_EQ(u.points.size(), 3u);

    PointTrackStruct raw(0);
    raw.weight = 42.0;
    for (int c : {4, 1}) {
        RawImagePoint p;
        p.cam = c;
        p.feat = c * 10;
        p.p2 = Eigen::Vector2d(c, -c);
        raw.points.push_back(p);
    }
    const PointTrack fromRaw(raw);
    EXPECT_EQ(camsOf(fromRaw), (std::vector<int>{4, 1}));
    EXPECT_EQ(fromRaw.points[0].feat, 40);
    EXPECT_EQ(fromRaw.points[1].p2, Eigen::Vector2d(1, -1));
    for (const CalibratedImagePoint& p : fromRaw.points)
        EXPECT_EQ(p.weight, 1.0);
}

TEST(PointTrack, AddPointKeepsOneObservationPerCamera)
{
    PointTrack t = trackOf({5, 2});
    const PointTrack before = t;
    EXPECT_FALSE(t.addPoint(obs(2, 999, -1, -1, 9, 9)));
    RawImagePoint raw;
    raw.cam = 5;
    EXPECT_FALSE(t.addPoint(raw));
    EXPECT_FALSE(t.addPointSort(obs(5)));
    EXPECT_TRUE(t.isSame(before));
    EXPECT_EQ(t.points[0].weight, before.points[0].weight);

    raw.cam = 9;
    EXPECT_TRUE(t.addPoint(raw));
    EXPECT_EQ(camsOf(t), (std::vector<int>{5, 2, 9}));
    EXPECT_EQ(t.points.back().weight, 1.0);
    EXPECT_TRUE(t.addPointSort(obs(3)));
    EXPECT_EQ(camsOf(t), (std::vector<int>{2, 3, 5, 9}));
}

TEST(PointTrack, ComparisonsAndInclusion)
{
    PointTrack a = trackOf({1, 3, 5});
    PointTrack b = trackOf({1, 3, 5});
    b.points[1].feat = 77;
    EXPECT_FALSE(a.isSame(b));
    EXPECT_TRUE(a.isSameCam(b));
    EXPECT_FALSE(a.isSameIndex(b));
    PointTrack c = trackOf({2, 4, 6}); // same keypoints 100..102, other cameras
    EXPECT_TRUE(a.isSameIndex(c));
    EXPECT_FALSE(a.isSameCam(c));
    EXPECT_FALSE(a.isSameCam(trackOf({1, 3})));

    struct Case {
        std::vector<int> outer, inner;
        bool includes;
    } cases[] = {
        {{1, 3, 5}, {3, 5}, true},
        {{1, 3, 5}, {3, 4}, false},
        {{1, 3, 5}, {1, 3, 5}, true},
        {{1, 3, 5}, {0}, false},
        {{1, 3, 5}, {}, true},
        {{}, {}, true},
        {{3, 5}, {1, 3, 5}, false},
        {{1, 3}, {1, 3, 3}, false},
    };
    for (const Case& k : cases) {
        PointTrack o, i;
        for (int cam : k.outer)
            o.points.push_back(obs(cam));
        for (int cam : k.inner)
            i.points.push_back(obs(cam));
        EXPECT_EQ(o.includes(i), k.includes) << ::testing::PrintToString(k.outer) << " vs " << ::testing::PrintToString(k.inner);
    }
}

TEST(PointTrack, SetProjectionEraseAndLookup)
{
    PointTrack t = trackOf({5, 2, 9});
    t.points[1].p2h = Eigen::Vector3d(1, 1, 1);
    t.points[1].weight = 0.3;
    t.setProjection(2, Eigen::Vector2d(7, 8), 4.0);
    EXPECT_EQ(t.points[1].p2, Eigen::Vector2d(7, 8));
    EXPECT_EQ(t.points[1].scale, 4.0);
    EXPECT_EQ(t.points[1].p2h, Eigen::Vector3d::Zero());
    EXPECT_EQ(t.points[1].feat, 101);
    EXPECT_EQ(t.points[1].weight, 0.3);

    t.setProjection(0, Eigen::Vector2d(1, 2), 3.0);
    EXPECT_EQ(camsOf(t), (std::vector<int>{5, 2, 9, 0}));
    EXPECT_EQ(t.points.back().feat, -1);
    EXPECT_EQ(t.points.back().weight, 1.0);

    CalibratedImagePoint out = obs(-5);
    EXPECT_FALSE(t.hasCamIndex(4, out));
    EXPECT_EQ(out.cam, -5);
    EXPECT_TRUE(t.hasCamIndex(9, out));
    EXPECT_EQ(out.feat, 102);
    EXPECT_TRUE(t.hasCamIndex(0));
    EXPECT_FALSE(t.hasCamIndex(-1));

    EXPECT_FALSE(t.eraseCamIndex(4));
    EXPECT_TRUE(t.eraseCamIndex(2));
    EXPECT_EQ(camsOf(t), (std::vector<int>{5, 9, 0}));
}

TEST(PointTrack, ChangeCamIndex)
{
    PointTrack t = trackOf({0, 4});
    t.changeCamIndex(2);
    EXPECT_EQ(camsOf(t), (std::vector<int>{2, 6}));
    t = trackOf({1, 4});
    t.changeCamIndex(-1);
    EXPECT_EQ(camsOf(t), (std::vector<int>{0, 3}));

    LogCapture logs;
    t = trackOf({0, 1, 2, 7});
    t.changeCamIndex(std::vector<int>{3, -1, 0}); // camera 7 lies outside the table
    EXPECT_EQ(camsOf(t), (std::vector<int>{3, 1, 0, 7}));
    EXPECT_TRUE(logs.hasPart(log::debug, QStringLiteral("error changeCamIndex -1")));
    EXPECT_TRUE(logs.hasPart(log::debug, QStringLiteral("error changeCamIndex 7")));
}

TEST(PointTrack, SwapSortAndOrder)
{
    PointTrack a = trackOf({9, 1, 4});
    a.index = 7;
    a.error = 0.5;
    a.useInBundle = true;
    a.color = 0xFF102030u;
    PointTrack b = trackOf({2});
    a.swap(b);
    EXPECT_EQ(camsOf(a), (std::vector<int>{2}));
    EXPECT_EQ(a.index, -1);
    EXPECT_EQ(b.index, 7);
    EXPECT_EQ(b.error, 0.5);
    EXPECT_TRUE(b.useInBundle);
    EXPECT_EQ(b.color, 0xFF102030u);
    b.sortCamIndex();
    EXPECT_EQ(camsOf(b), (std::vector<int>{1, 4, 9}));

    std::vector<PointTrack> v(4);
    const int idx[] = {3, -1, 8, 0};
    for (int i = 0; i < 4; ++i)
        v[static_cast<size_t>(i)].index = idx[i];
    std::sort(v.begin(), v.end());
    std::vector<int> sorted;
    for (const PointTrack& t : v)
        sorted.push_back(t.index);
    EXPECT_EQ(sorted, (std::vector<int>{-1, 0, 3, 8}));
}

TEST(PointTrack, TextFormAndPrint)
{
    PointTrack t;
    t.index = 12;
    t.p3 = Eigen::Vector3d(1.5, -2, 3);
    t.useInBundle = true;
    t.error = 0.25;
    t.points.push_back(obs(2, 5, 1, 2, 1, 1));
    std::ostringstream os;
    os << t;
    const std::string expected =
        "track index 12 p3 (1.5 -2 3) use in bundle 1 error: 0.25\n"
        "Point cam 2 feat 5 p2 1,2 p2h 0,0,0 scale 1 wei 1\n";
    EXPECT_EQ(os.str(), expected);
    LogCapture logs;
    t.print();
    EXPECT_TRUE(logs.hasPart(log::debug, QString::fromStdString(expected)));
}

// ---- track record ---------------------------------------------------------

TEST(PointTrack, RecordLayout)
{
    PointTrack t = trackOf({3, 1});
    t.p3 = Eigen::Vector3d(1, 2, 3);
    t.color = 0x7F112233u;
    const QByteArray empty = velkad::test::writtenBytes([](BinWriter& w) { PointTrack().writeBin(w); });
    const QByteArray two = velkad::test::writtenBytes([&](BinWriter& w) { t.writeBin(w); });
    EXPECT_EQ(empty.size(), 31);
    ASSERT_EQ(two.size(), 111);
    EXPECT_EQ(getAt<double>(two, 16), 3.0);
    EXPECT_EQ(static_cast<unsigned char>(two[24]), 0x11);
    EXPECT_EQ(static_cast<unsigned char>(two[25]), 0x22);
    EXPECT_EQ(static_cast<unsigned char>(two[26]), 0x33);
    EXPECT_EQ(getAt<std::int32_t>(two, 27), 2);
    EXPECT_EQ(getAt<std::int32_t>(two, 31 + 24), 3);
    EXPECT_EQ(getAt<std::int32_t>(two, 71 + 24), 1);
}

TEST(PointTrack, RecordRoundTripKeepsMemoryOnlyFields)
{
    PointTrack src = trackOf({5, 2, 9});
    src.p3 = Eigen::Vector3d(-1e6, 0.125, 44.5);
    src.color = 0x00ABCDEFu; // alpha is not stored
    src.index = 99;
    src.error = 3.0;
    src.useInBundle = true;
    src.points[1].p2h = Eigen::Vector3d(1, 2, 3);
    const QString path = putFile(velkad::test::writtenBytes([&](BinWriter& w) { src.writeBin(w); }));

    PointTrack into(7);
    into.index = 4;
    into.error = 0.5;
    into.useInBundle = false;
    BinReader r;
    ASSERT_TRUE(r.open(path));
    into.readBin(r);
    EXPECT_EQ(r.bytesLeft(), 0u);
    EXPECT_EQ(camsOf(into), (std::vector<int>{5, 2, 9}));
    PointTrack expected = src;
    expected.color = 0xFFABCDEFu;
    expectSameStored(expected, into);
    EXPECT_EQ(into.index, 4);
    EXPECT_EQ(into.error, 0.5);
    EXPECT_FALSE(into.useInBundle);
}

TEST(PointTrack, HostileObservationCountFailsWithoutAllocating)
{
    QByteArray b = velkad::test::writtenBytes([](BinWriter& w) { trackOf({1, 2}).writeBin(w); });
    for (std::uint32_t count : {3u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x10000000u}) {
        SCOPED_TRACE(count);
        putAt<std::uint32_t>(b, 27, count);
        BinReader r;
        ASSERT_TRUE(r.open(putFile(b)));
        PointTrack t = trackOf({8});
        try {
            t.readBin(r);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "file too small");
        }
        // The list was not sized from the damaged count.
        EXPECT_EQ(camsOf(t), (std::vector<int>{8}));
    }
}

// ---- tracks file ----------------------------------------------------------

TEST(TracksFile, EmptyFileIsEightBytes)
{
    const QString path = velkad::test::tempPath(QStringLiteral("tracks.zrb"));
    ASSERT_TRUE(PointTrackVector().write(path));
    EXPECT_EQ(fileBytes(path), QByteArray::fromHex("0300000000000000"));
    PointTrackVector v;
    v.tracks.resize(3);
    EXPECT_TRUE(v.read(path, kCameras));
    EXPECT_TRUE(v.tracks.empty());
}

TEST(TracksFile, SyntheticSceneRoundTrip)
{
    const PointTrackVector scene = syntheticScene();
    const QString path = velkad::test::tempPath(QStringLiteral("tracks.zrb"));
    ASSERT_TRUE(scene.write(path));

    size_t expectedSize = 8;
    for (const PointTrack& t : scene.tracks)
        expectedSize += 31 + 40 * t.points.size();
    EXPECT_EQ(static_cast<size_t>(fileBytes(path).size()), expectedSize);

    PointTrackVector back;
    ASSERT_TRUE(back.read(path, kCameras));
    ASSERT_EQ(back.tracks.size(), scene.tracks.size());
    for (size_t i = 0; i < scene.tracks.size(); ++i) {
        SCOPED_TRACE(i);
        expectSameStored(scene.tracks[i], back.tracks[i]);
        EXPECT_EQ(back.tracks[i].index, -1);
    }

    // Rewriting what was read gives the same bytes.
    const QString again = velkad::test::tempPath(QStringLiteral("again.zrb"));
    ASSERT_TRUE(back.write(again));
    EXPECT_EQ(fileBytes(again), fileBytes(path));
}

TEST(TracksFile, ReadsIntoExistingTracks)
{
    PointTrackVector two;
    two.tracks = {trackOf({0, 1}), trackOf({2})};
    const QString path = velkad::test::tempPath(QStringLiteral("tracks.zrb"));
    ASSERT_TRUE(two.write(path));

    PointTrackVector more;
    more.tracks.resize(5);
    for (int i = 0; i < 5; ++i)
        more.tracks[static_cast<size_t>(i)].index = 10 + i;
    ASSERT_TRUE(more.read(path, kCameras));
    ASSERT_EQ(more.tracks.size(), 2u);
    EXPECT_EQ(more.tracks[0].index, 10);
    EXPECT_EQ(more.tracks[1].index, 11);

    PointTrackVector fewer;
    fewer.tracks.resize(1);
    fewer.tracks[0].index = 3;
    ASSERT_TRUE(fewer.read(path, kCameras));
    ASSERT_EQ(fewer.tracks.size(), 2u);
    EXPECT_EQ(fewer.tracks[0].index, 3);
    EXPECT_EQ(fewer.tracks[1].index, -1);
    EXPECT_EQ(camsOf(fewer.tracks[1]), (std::vector<int>{2}));
}

TEST(TracksFile, VersionField)
{
    PointTrackVector scene;
    scene.tracks = {trackOf({0, 1, 2}), trackOf({})};
    const QString good = velkad::test::tempPath(QStringLiteral("good.zrb"));
    ASSERT_TRUE(scene.write(good));
    const QByteArray bytes = fileBytes(good);

    struct Case {
        std::int32_t version;
        bool ok;
    } cases[] = {{3, true}, {2, true}, {0, true}, {-1, true}, {4, false}, {0x7FFFFFFF, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        QByteArray b = bytes;
        putAt<std::int32_t>(b, 0, c.version);
        const QString path = putFile(b);
        LogCapture logs;
        PointTrackVector v;
        v.tracks.resize(2);
        EXPECT_EQ(v.read(path, kCameras), c.ok);
        if (c.ok) {
            ASSERT_EQ(v.tracks.size(), 2u);
            EXPECT_EQ(camsOf(v.tracks[0]), (std::vector<int>{0, 1, 2}));
        } else {
            EXPECT_TRUE(v.tracks.empty());
            EXPECT_TRUE(logs.hasPart(log::error, QStringLiteral("Loading tracks failed from '") + path + QStringLiteral("' failed: ")));
            BinReader r;
            ASSERT_TRUE(r.open(path));
            EXPECT_THROW(v.readBin(r, kCameras), file_version_error);
        }
    }
}

TEST(TracksFile, TruncatedFileFailsAtEveryCut)
{
    PointTrackVector scene;
    scene.tracks = {trackOf({0, 1}), trackOf({}), trackOf({4, 2, 3})};
    const QString full = velkad::test::tempPath(QStringLiteral("full.zrb"));
    ASSERT_TRUE(scene.write(full));
    const QByteArray bytes = fileBytes(full);
    for (int cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        const QString path = putFile(bytes.left(cut));
        PointTrackVector v = scene; // holds tracks before the failed read
        EXPECT_FALSE(v.read(path, kCameras));
        EXPECT_TRUE(v.tracks.empty());
    }
}

TEST(TracksFile, HostileTrackCounts)
{
    PointTrackVector scene;
    scene.tracks = {trackOf({0, 1})};
    const QString good = velkad::test::tempPath(QStringLiteral("good.zrb"));
    ASSERT_TRUE(scene.write(good));
    const QByteArray bytes = fileBytes(good);

    for (std::uint32_t count : {2u, 0x0FFFFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        QByteArray b = bytes;
        putAt<std::uint32_t>(b, 4, count);
        LogCapture logs;
        PointTrackVector v;
        EXPECT_FALSE(v.read(putFile(b), kCameras));
        EXPECT_TRUE(v.tracks.empty());
        EXPECT_TRUE(logs.hasPart(log::error, QStringLiteral("file too small")));
    }
}

TEST(TracksFile, CameraOutsideTheProjectIsRefused)
{
    // The pair counters size their table by the largest camera index met: a
    // file naming camera 0x7FFFFFFF would make them allocate about 96 GiB.
    for (int cam : {8, 0x7FFFFFFF, -1}) {
        SCOPED_TRACE(cam);
        PointTrackVector bad;
        bad.tracks = {trackOf({0, 7}), trackOf({2, cam})};
        const QString path = velkad::test::tempPath(QStringLiteral("tracks.zrb"));
        ASSERT_TRUE(bad.write(path));

        LogCapture logs;
        PointTrackVector v;
        EXPECT_FALSE(v.read(path, kCameras));
        EXPECT_TRUE(v.tracks.empty());
        EXPECT_TRUE(logs.hasPart(log::error, QStringLiteral("camera index %1 out of range (8 cameras)").arg(cam)));

        // The body reader drops the offending track's observations before it
        // throws: what is left never reaches beyond the project's cameras.
        BinReader r;
        ASSERT_TRUE(r.open(path));
        EXPECT_THROW(v.readBin(r, kCameras), std::runtime_error);
        std::vector<std::map<int, int>> pairs;
        v.computeNrMatchesTrackSize(pairs);
        EXPECT_EQ(pairs.size(), kCameras);
    }
}

TEST(TracksFile, OpenFailures)
{
    PointTrackVector v;
    v.tracks.resize(2);
    EXPECT_FALSE(v.read(velkad::test::tempPath(QStringLiteral("missing.zrb")), kCameras));
    EXPECT_TRUE(v.tracks.empty());

    LogCapture logs;
    const QString bad = velkad::test::tempPath(QStringLiteral("no/such/dir/tracks.zrb"));
    v.tracks = {trackOf({1, 2})};
    EXPECT_FALSE(v.write(bad));
    EXPECT_TRUE(logs.hasPart(log::warning, QStringLiteral("Unable to write ") + bad + QStringLiteral(": ")));
    EXPECT_FALSE(QFile::exists(bad));
}

// ---- statistics -----------------------------------------------------------

namespace {

// Five cameras: tracks {0,1,2}, {1,2}, {2,3,4,1}, {4}, {0,3}.
PointTrackVector statsFixture()
{
    PointTrackVector v;
    v.tracks = {trackOf({0, 1, 2}), trackOf({1, 2}), trackOf({2, 3, 4, 1}), trackOf({4}), trackOf({0, 3})};
    return v;
}

} // namespace

TEST(TrackStats, PerCamera)
{
    const PointTrackVector v = statsFixture();

    std::vector<int> visible(5, 0);
    v.computeNrVisible(visible);
    EXPECT_EQ(visible, (std::vector<int>{2, 3, 3, 2, 2}));
    std::vector<int> small(3, 10); // not cleared; cameras 3 and 4 ignored
    v.computeNrVisible(small);
    EXPECT_EQ(small, (std::vector<int>{12, 13, 13}));

    struct Case {
        int cam;
        std::vector<int> counts;
    } cases[] = {
        {0, {2, 1, 1, 1, 0}},
        {1, {1, 3, 3, 1, 1}},
        {4, {0, 1, 1, 1, 2}},
        {7, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<int> counts(5, 0);
        v.computeNrMatches(counts, c.cam);
        EXPECT_EQ(counts, c.counts) << "camera " << c.cam;
    }

    std::map<int, int> hist{{2, 5}};
    v.computeTracksSizeHist(hist);
    EXPECT_EQ(hist, (std::map<int, int>{{1, 1}, {2, 7}, {3, 1}, {4, 1}}));
}

TEST(TrackStats, PairCounts)
{
    const PointTrackVector v = statsFixture();
    std::vector<std::map<int, int>> unit;
    v.computeNrMatches(unit);
    // Only {0,1,2} and {2,3,4,1} count.
    const std::vector<std::map<int, int>> expectedUnit = {
        {{1, 1}, {2, 1}},
        {{0, 1}, {2, 2}, {3, 1}, {4, 1}},
        {{0, 1}, {1, 2}, {3, 1}, {4, 1}},
        {{1, 1}, {2, 1}, {4, 1}},
        {{1, 1}, {2, 1}, {3, 1}},
    };
    EXPECT_EQ(unit, expectedUnit);

    std::vector<std::map<int, int>> sized;
    v.computeNrMatchesTrackSize(sized);
    const std::vector<std::map<int, int>> expectedSized = {
        {{1, 3}, {2, 3}, {3, 2}},
        {{0, 3}, {2, 3 + 2 + 4}, {3, 4}, {4, 4}},
        {{0, 3}, {1, 9}, {3, 4}, {4, 4}},
        {{0, 2}, {1, 4}, {2, 4}, {4, 4}},
        {{1, 4}, {2, 4}, {3, 4}},
    };
    EXPECT_EQ(sized, expectedSized);

    // Counts add up over runs.
    v.computeNrMatchesTrackSize(sized);
    for (size_t a = 0; a < sized.size(); ++a)
        for (const auto& [b, n] : sized[a])
            EXPECT_EQ(n, 2 * expectedSized[a].at(b));
}

TEST(TrackStats, PairCountsGrowOnlyForCountedTracks)
{
    PointTrackVector v;
    v.tracks = {trackOf({4, 7})};
    std::vector<std::map<int, int>> m(2);
    m[1][0] = 5;
    v.computeNrMatches(m);
    EXPECT_EQ(m.size(), 2u);
    v.computeNrMatchesTrackSize(m);
    ASSERT_EQ(m.size(), 8u);
    EXPECT_EQ(m[4].at(7), 2);
    EXPECT_EQ(m[7].at(4), 2);
    EXPECT_EQ(m[1].at(0), 5);

    // A damaged track with a negative camera adds nothing for that camera.
    PointTrackVector bad;
    bad.tracks = {trackOf({-1, 0, 1})};
    std::vector<std::map<int, int>> n;
    bad.computeNrMatches(n);
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0], (std::map<int, int>{{1, 1}}));
}

TEST(TrackStats, ProgressEveryTenThousandTracks)
{
    struct Case {
        size_t tracks;
        std::vector<int> percents;
    } cases[] = {
        {25000, {0, 40, 80}}, // after tracks 1, 10001 and 20001
        {1, {}},
        {2, {50}},
        {10001, {0}}, // track 10001 is the last one
    };
    for (const Case& c : cases) {
        PointTrackVector v;
        v.tracks.assign(c.tracks, trackOf({0, 1, 2}));
        std::vector<int> seen;
        const QMetaObject::Connection conn =
            QObject::connect(serviceProgress(), &ProgressStatusService::updateProcProgress, [&](int percent, const QString& text) {
                EXPECT_EQ(text, QStringLiteral("Compute number of matches."));
                seen.push_back(percent);
            });
        LogCapture logs;
        std::vector<std::map<int, int>> m;
        computeNrMatches(v, m);
        QObject::disconnect(conn);
        EXPECT_EQ(seen, c.percents) << c.tracks << " tracks";
        EXPECT_EQ(m[0].at(1), static_cast<int>(c.tracks));
        EXPECT_TRUE(logs.hasPart(log::processing, QStringLiteral("Compute number of matches.")));
    }
}
