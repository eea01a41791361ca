// Control points: construction from GCPs and their marks, the log dump and
// the binary record in every layout it is read in.

#include "libzomra/coord/zomra_point_track_control.h"
#include <velkad/test/LogCapture.h>

#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>
#include <zomra/model/Gcp.h>
#include <zomra/model/InputImage.h>

#include <velkad/test/BinBytes.h>
#include <velkad/test/TestSupport.h>

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

using namespace zomra;

namespace {

using velkad::test::LogCapture;

QString putFile(const QByteArray& bytes)
{
    return velkad::test::putFile(velkad::test::tempPath(QStringLiteral("cp_in.bin")), bytes);
}

Gcp gcpOf(std::uint64_t id, GCPType type, bool explicit3d = false)
{
    Gcp g(QStringLiteral("p%1").arg(id), Eigen::Vector3d(500100.5, 6170200.25, 42.75),
          Eigen::Vector3d(42.75, 55.7, 13.2), type, 0.03, 0.05, id);
    g.explicit3dPosition = explicit3d;
    g.projected3dPosition = true;
    return g;
}

InputImage imageWith(std::map<std::uint64_t, GcpOnImage> marks, bool enabled = true)
{
    InputImage im;
    im.setPath(QStringLiteral("/data/img.jpg"));
    im.marks = std::move(marks);
    im.enabled = enabled;
    return im;
}

// A point with every stored field set to a distinct value.
PointTrackControl filledPoint()
{
    PointTrackControl p;
    p.p3 = Eigen::Vector3d(1.5, -2.5, 3.25);
    p.color = 0xFF102030u;
    CalibratedImagePoint a;
    a.cam = 4;
    a.feat = -1;
    a.p2 = Eigen::Vector2d(100.5, 200.25);
    a.scale = 2.0;
    a.weight = 0.75;
    CalibratedImagePoint b = a;
    b.cam = 9;
    b.scale = 8.0;
    p.points = {a, b};
    p.weight = 0.6;
    p.error = 1.25;
    p.xyzError = Eigen::Vector3d(0.01, -0.02, 0.03);
    p.xyz = Eigen::Vector3d(500100.5, 6170200.25, 42.75);
    p.explicit3dPosition = true;
    p.gcpPosition = Eigen::Vector3d(13.2, 55.7, 40.0);
    p.projected3dPosition = true;
    p.accuracy = Eigen::Vector3d(0.03, 0.03, 0.05);
    p.label = QStringLiteral("GCP \u00e5 7");
    p.id = 77;
    p.type = CHECK_POINT;
    return p;
}

constexpr int kExplicitOffset = 31 + 2 * 40 + 8 * 3 + 24 * 2; // after base, weight, error, placeholder, xyzError, xyz
constexpr int kGcpPositionBytes = 24 + 1;                       // gcpPosition and projected3dPosition

PointTrackControl readPoint(const QByteArray& bytes, int version, PointTrackControl p = PointTrackControl())
{
    BinReader r;
    EXPECT_TRUE(r.open(putFile(bytes)));
    r.version = version;
    p.readBin(r);
    EXPECT_EQ(r.bytesLeft(), 0u);
    return p;
}

} // namespace

// ---- construction and type rules -------------------------------------------

TEST(ControlPoint, TypeRules)
{
    struct Case {
        GCPType type;
        bool explicit3d;
        int dimFree;   // dimensions(false)
        int dimIgnore; // dimensions(true)
        bool validGps;
    };
    const Case cases[] = {
        {GCP_3D, false, 3, 3, true},
        {GCP_2D, false, 2, 2, true},
        {GCP_UNCONSTRAINED, false, 0, 0, true},
        {MANUAL_TIE_POINT, false, 0, 0, false},
        {MANUAL_TIE_POINT, true, 3, 0, false},
        {CHECK_POINT, false, 3, 3, true},
        {MTP_CHECK_POINT, false, 0, 0, false},
        {MTP_CHECK_POINT, true, 3, 0, false},
        {static_cast<GCPType>(6), true, 0, 0, true},
        {static_cast<GCPType>(-1), false, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " explicit " << c.explicit3d);
        const PointTrackControl p(gcpOf(5, c.type, c.explicit3d), {});
        EXPECT_EQ(p.type, c.type);
        EXPECT_EQ(p.dimensions(false), c.dimFree);
        EXPECT_EQ(p.dimensions(true), c.dimIgnore);
        EXPECT_EQ(p.hasValidGpsPosition(), c.validGps);
        EXPECT_EQ(p.hasExplicit3dPosition(), c.explicit3d);
        EXPECT_TRUE(p.hasValid3dPosition()); // projected3dPosition copied from the GCP
    }
    PointTrackControl p;
    p.setType(MANUAL_TIE_POINT);
    EXPECT_EQ(p.type, MANUAL_TIE_POINT);
    EXPECT_FALSE(p.hasValid3dPosition());
    p.explicit3dPosition = true;
    EXPECT_TRUE(p.hasValid3dPosition());
}

TEST(ControlPoint, ConstructionFromGcpAndMarks)
{
    const Gcp g = gcpOf(7, GCP_2D);
    std::vector<InputImage> images;
    images.push_back(imageWith({{7, GcpOnImage(7, 10.5, 20.5, 200.0)}}));                  // scale trimmed
    images.push_back(imageWith({{8, GcpOnImage(8, 1.0, 2.0, 1.0)}}));                     // another GCP's mark
    images.push_back(imageWith({}));                                                     // no marks
    images.push_back(imageWith({{7, GcpOnImage(7, 30.0, 40.0, 0.0)}, {8, GcpOnImage()}}, false)); // disabled still counts

    LogCapture logs;
    const PointTrackControl p(g, images);

    ASSERT_EQ(p.points.size(), 2u);
    EXPECT_EQ(p.points[0].cam, 0);
    EXPECT_EQ(p.points[0].p2, Eigen::Vector2d(10.5, 20.5));
    EXPECT_EQ(p.points[0].scale, GcpOnImage::trimScale(200.0));
    EXPECT_EQ(p.points[1].cam, 3);
    EXPECT_EQ(p.points[1].p2, Eigen::Vector2d(30.0, 40.0));
    EXPECT_EQ(p.points[1].scale, GcpOnImage::trimScale(0.0));
    for (const CalibratedImagePoint& o : p.points) {
        EXPECT_EQ(o.weight, 1.0);
        EXPECT_EQ(o.feat, -1);
    }
    EXPECT_EQ(p.gcpPosition, g.position);
    EXPECT_EQ(p.xyz, g.position);
    EXPECT_EQ(p.xyzError, Eigen::Vector3d::Zero());
    EXPECT_EQ(p.accuracy, Eigen::Vector3d(0.03, 0.03, 0.05));
    EXPECT_EQ(p.weight, 1.0);
    EXPECT_EQ(p.id, 7u);
    EXPECT_EQ(p.label, QStringLiteral("p7"));
    EXPECT_EQ(p.index, -1);
    EXPECT_TRUE(p.useInBundle);
    EXPECT_EQ(p.nrInliers, 0);
    EXPECT_EQ(p.nrCalibratedMarks, 0);
    EXPECT_TRUE(p.projected3dPosition);
    EXPECT_FALSE(p.explicit3dPosition);

    const QStringList info = logs.messages(log::info);
    ASSERT_EQ(info.size(), 1);
    EXPECT_EQ(info[0], QStringLiteral("MTP <p7> 7 lat/lng/alt 55.7 13.2 42.75 xyz 500100 6.1702e+06 42.75"));
    EXPECT_EQ(logs.messages(log::debug).size(), 2);

    // No marks anywhere: no observations, still ready for the bundle.
    const PointTrackControl none(gcpOf(9, GCP_3D), images);
    EXPECT_TRUE(none.points.empty());
    EXPECT_EQ(none.index, -1);
    EXPECT_TRUE(none.useInBundle);
}

// ---- log dump ----------------------------------------------------------------

TEST(ControlPoint, PrintText)
{
    PointTrackControl p = filledPoint();
    p.nrInliers = 2;
    p.nrCalibratedMarks = 3;
    p.useInBundle = true;
    LogCapture logs;
    p.print();
    const QStringList expected = {
        QStringLiteral("MTP <GCP \u00e5 7> id 77 CHECK_POINT"),
        QStringLiteral("xyz 500100(0.03) 6.1702e+06(0.03)  42.75(0.05)"),
        QStringLiteral("original coord 13.2 55.7 40"),
        QStringLiteral("hasValidGpsPosition 1"),
        QStringLiteral("hasValid3dPosition 1"),
        QStringLiteral("hasExplicit3dPosition 1"),
        QStringLiteral("hasProjected3dPosition 1"),
        QStringLiteral("p3 1.5 -2.5 3.25"),
        QStringLiteral("xyzError 0.01 -0.02 0.03"),
        QStringLiteral("weight:0.6 use:1 use in bundle:1 error:1.25 inliers 2"),
    };
    EXPECT_EQ(logs.messages(log::info), expected);
    const QStringList debug = logs.messages(log::debug);
    ASSERT_EQ(debug.size(), 2);
    EXPECT_TRUE(debug[0].startsWith(QStringLiteral("Point cam 4 feat -1 p2 100.5,200.25"))) << debug[0].toStdString();

    // "use" is nrInliers > nrCalibratedMarks / 2 in integer division.
    struct UseCase {
        int inliers, marks, use;
    };
    for (const UseCase& c : {UseCase{1, 3, 0}, UseCase{2, 3, 1}, UseCase{2, 4, 0}, UseCase{0, 0, 0}, UseCase{0, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << c.inliers << "/" << c.marks);
        p.nrInliers = c.inliers;
        p.nrCalibratedMarks = c.marks;
        LogCapture l;
        p.print();
        EXPECT_TRUE(l.messages(log::info).last().contains(QStringLiteral(" use:%1 ").arg(c.use)));
    }
}

// ---- binary record -----------------------------------------------------------

TEST(ControlPoint, RecordLayoutAndRoundTrip)
{
    const PointTrackControl src = filledPoint();
    QByteArray b = velkad::test::writtenBytes([&](BinWriter& w) { src.writeBin(w); });
    const int labelBytes = 4 + QStringLiteral("GCP \u00e5 7").toUtf8().size();
    ASSERT_EQ(b.size(), kExplicitOffset + 1 + kGcpPositionBytes + 24 + labelBytes + 4 + 4);

    double placeholder;
    std::memcpy(&placeholder, b.constData() + 31 + 80 + 16, 8);
    EXPECT_EQ(placeholder, -1.0);
    EXPECT_EQ(b[kExplicitOffset], char(1));
    std::int32_t type;
    std::memcpy(&type, b.constData() + b.size() - 4, 4);
    EXPECT_EQ(type, CHECK_POINT);

    // The placeholder is skipped whatever it holds.
    const double junk = 12345.0;
    b.replace(31 + 80 + 16, 8, reinterpret_cast<const char*>(&junk), 8);

    PointTrackControl before;
    before.index = 12;
    before.useInBundle = true;
    before.nrInliers = 5;
    const PointTrackControl p = readPoint(b, 4, before);
    EXPECT_EQ(p.p3, src.p3);
    EXPECT_EQ(p.color, src.color);
    ASSERT_EQ(p.points.size(), 2u);
    EXPECT_EQ(p.points[1].cam, 9);
    EXPECT_EQ(p.points[1].scale, 8.0);
    EXPECT_EQ(p.points[0].weight, 0.75);
    EXPECT_EQ(p.weight, src.weight);
    EXPECT_EQ(p.error, src.error);
    EXPECT_EQ(p.xyzError, src.xyzError);
    EXPECT_EQ(p.xyz, src.xyz);
    EXPECT_TRUE(p.explicit3dPosition);
    EXPECT_EQ(p.gcpPosition, src.gcpPosition);
    EXPECT_TRUE(p.projected3dPosition);
    EXPECT_EQ(p.accuracy, src.accuracy);
    EXPECT_EQ(p.label, src.label);
    EXPECT_EQ(p.id, src.id);
    EXPECT_EQ(p.type, src.type);
    EXPECT_EQ(p.index, 12);
    EXPECT_TRUE(p.useInBundle);
    EXPECT_EQ(p.nrInliers, 5);

    EXPECT_EQ(velkad::test::writtenBytes([&](BinWriter& w) { p.writeBin(w); }).left(31 + 80 + 16),
              velkad::test::writtenBytes([&](BinWriter& w) { src.writeBin(w); }).left(31 + 80 + 16));
}

TEST(ControlPoint, OlderLayouts)
{
    const PointTrackControl src = filledPoint();
    const QByteArray v4 = velkad::test::writtenBytes([&](BinWriter& w) { src.writeBin(w); });
    QByteArray v3 = v4;
    v3.remove(kExplicitOffset + 1, kGcpPositionBytes);
    QByteArray v2 = v3;
    v2.remove(kExplicitOffset, 1);

    struct Case {
        int version;
        const QByteArray* bytes;
        bool explicit3d;
    };
    for (const Case& c : {Case{1, &v2, false}, Case{2, &v2, false}, Case{3, &v3, true}, Case{4, &v4, true}}) {
        SCOPED_TRACE(c.version);
        PointTrackControl before = filledPoint(); // stale values must not survive
        before.label.clear();
        const PointTrackControl p = readPoint(*c.bytes, c.version, before);
        EXPECT_EQ(p.explicit3dPosition, c.explicit3d);
        EXPECT_EQ(p.projected3dPosition, c.version >= 4);
        EXPECT_EQ(p.gcpPosition, c.version >= 4 ? src.gcpPosition : Eigen::Vector3d::Zero());
        EXPECT_EQ(p.accuracy, src.accuracy);
        EXPECT_EQ(p.label, src.label);
        EXPECT_EQ(p.id, src.id);
        EXPECT_EQ(p.type, src.type);
    }
}

TEST(ControlPoint, ReadTrimsMarkScales)
{
    PointTrackControl src = filledPoint();
    src.points[0].scale = 1000.0;
    src.points[1].scale = -3.0;
    const PointTrackControl p = readPoint(velkad::test::writtenBytes([&](BinWriter& w) { src.writeBin(w); }), 4);
    EXPECT_EQ(p.points[0].scale, GcpOnImage::trimScale(1000.0));
    EXPECT_EQ(p.points[1].scale, GcpOnImage::trimScale(-3.0));
    EXPECT_LE(p.points[0].scale, GcpOnImage::kMaxScale);
    EXPECT_GE(p.points[1].scale, GcpOnImage::kMinScale);
}

TEST(ControlPoint, TruncatedRecordFailsAtEveryCutAndLeavesPoint)
{
    const QByteArray b = velkad::test::writtenBytes([](BinWriter& w) { filledPoint().writeBin(w); });
    for (int version : {2, 4}) {
        for (int cut = 0; cut < b.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << "version " << version << " cut " << cut);
            if (version == 2 && cut >= b.size() - 1 - kGcpPositionBytes)
                break; // a v2 read of a v4 record ends earlier
            BinReader r;
            ASSERT_TRUE(r.open(putFile(b.left(cut))));
            r.version = version;
            PointTrackControl p;
            p.label = QStringLiteral("untouched");
            p.points.resize(1);
            EXPECT_THROW(p.readBin(r), std::runtime_error);
            EXPECT_EQ(p.label, QStringLiteral("untouched"));
            EXPECT_EQ(p.points.size(), 1u);
            EXPECT_EQ(p.p3, Eigen::Vector3d::Zero());
        }
    }
}

TEST(ControlPoint, IdBeyond32BitsIsRefused)
{
    struct Case {
        std::uint64_t id;
        bool storable;
    };
    for (const Case& c : {Case{0, true}, Case{0xFFFFFFFFull, true}, Case{0x100000000ull, false},
                          Case{0x100000005ull, false}, Case{~0ull, false}}) {
        SCOPED_TRACE(c.id);
        PointTrackControl p = filledPoint();
        p.id = c.id;
        EXPECT_EQ(PointTrackControl::storableId(c.id), c.storable);
        LogCapture logs;
        if (c.storable) {
            EXPECT_EQ(readPoint(velkad::test::writtenBytes([&](BinWriter& w) { p.writeBin(w); }), 4).id, c.id);
            EXPECT_TRUE(logs.messages(log::warning).isEmpty());
        } else {
            const QByteArray b = velkad::test::writtenBytes([&](BinWriter& w) { EXPECT_THROW(p.writeBin(w), std::out_of_range); });
            EXPECT_TRUE(b.isEmpty());
            ASSERT_EQ(logs.messages(log::warning).size(), 1);
            EXPECT_TRUE(logs.messages(log::warning)[0].contains(QStringLiteral("32-bit")));
        }
    }
}
