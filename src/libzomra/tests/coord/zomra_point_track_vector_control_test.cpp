// The control points of a project: building them from the GCPs, the lookups
// and label rules, the noise estimation and the GCP file.

#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include <velkad/test/LogCapture.h>
#include "SyntheticCameras.h"

#include <zomra/geo/CoordSystemConverter.h>
#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>
#include <zomra/model/Gcp.h>
#include <zomra/model/InputImage.h>

#include <velkad/test/TestSupport.h>

#include <QByteArray>
#include <QFile>

#include <cstring>
#include <stdexcept>
#include <vector>

using namespace zomra;
using velkad::test::EigenNear;

namespace {

using velkad::test::LogCapture;

using velkad::test::fileBytes;

QString putFile(const QByteArray& bytes, const QString& name = QStringLiteral("gcp_in.bin"))
{
    return velkad::test::putFile(velkad::test::tempPath(name), bytes);
}

CalibratedImagePoint obs(int cam, double x = 10.0, double y = 20.0)
{
    CalibratedImagePoint o;
    o.cam = cam;
    o.p2 = Eigen::Vector2d(x, y);
    o.scale = 1.0;
    o.weight = 0.5;
    return o;
}

PointTrackControl point(unsigned long id, const QString& label, GCPType type, std::vector<int> cams = {})
{
    PointTrackControl p;
    p.id = id;
    p.label = label;
    p.type = type;
    for (int c : cams)
        p.points.push_back(obs(c, 10.0 + c, 20.0 - c));
    return p;
}

// Two points with every stored field set.
PointTrackControlVector sampleVector()
{
    PointTrackControlVector v;
    PointTrackControl a = point(3, QStringLiteral("GCP A"), GCP_3D, {0, 2});
    a.p3 = Eigen::Vector3d(1.0, 2.0, 3.0);
    a.weight = 0.8;
    a.error = 0.4;
    a.xyzError = Eigen::Vector3d(0.1, 0.2, 0.3);
    a.xyz = Eigen::Vector3d(500001.0, 6100002.0, 103.0);
    a.gcpPosition = Eigen::Vector3d(10.5, 55.0, 103.0);
    a.accuracy = Eigen::Vector3d(0.02, 0.02, 0.05);
    a.projected3dPosition = true;
    a.color = 0xFF010203u;
    PointTrackControl b = point(9, QStringLiteral("MTP"), MANUAL_TIE_POINT, {1});
    b.explicit3dPosition = true;
    b.p3 = Eigen::Vector3d(-4.0, 5.0, -6.0);
    v.controlPoints = {a, b};
    return v;
}

void expectSamePoints(const PointTrackControlVector& got, const PointTrackControlVector& want)
{
    ASSERT_EQ(got.controlPoints.size(), want.controlPoints.size());
    for (size_t i = 0; i < want.controlPoints.size(); ++i) {
        SCOPED_TRACE(i);
        const PointTrackControl& g = got.controlPoints[i];
        const PointTrackControl& w = want.controlPoints[i];
        EXPECT_EQ(g.p3, w.p3);
        EXPECT_EQ(g.color, w.color);
        ASSERT_EQ(g.points.size(), w.points.size());
        for (size_t k = 0; k < w.points.size(); ++k) {
            EXPECT_EQ(g.points[k].cam, w.points[k].cam);
            EXPECT_EQ(g.points[k].p2, w.points[k].p2);
            EXPECT_EQ(g.points[k].weight, w.points[k].weight);
        }
        EXPECT_EQ(g.weight, w.weight);
        EXPECT_EQ(g.error, w.error);
        EXPECT_EQ(g.xyzError, w.xyzError);
        EXPECT_EQ(g.xyz, w.xyz);
        EXPECT_EQ(g.gcpPosition, w.gcpPosition);
        EXPECT_EQ(g.accuracy, w.accuracy);
        EXPECT_EQ(g.label, w.label);
        EXPECT_EQ(g.id, w.id);
        EXPECT_EQ(g.type, w.type);
        EXPECT_EQ(g.projected3dPosition, w.projected3dPosition);
        EXPECT_EQ(g.explicit3dPosition, w.explicit3dPosition);
    }
}

// The fixed noise record every GCP file of version 2 or later carries.
QByteArray noiseRecord()
{
    QByteArray b;
    const QByteArray tag("GaussNoise3");
    const std::uint32_t n = static_cast<std::uint32_t>(tag.size());
    b.append(reinterpret_cast<const char*>(&n), 4).append(tag);
    const double values[4] = {0.0, 0.0, 0.0, 0.01};
    b.append(reinterpret_cast<const char*>(values), sizeof(values));
    return b;
}

QByteArray int32Bytes(std::int32_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); }

// The records of the points as one version writes them: the current writer
// gives version 4; older layouts are cut out of it field by field.
QByteArray pointRecord(const PointTrackControl& p, int version)
{
    const QString path = velkad::test::tempPath(QStringLiteral("rec.bin"));
    {
        BinWriter w;
        EXPECT_TRUE(w.open(path));
        p.writeBin(w);
        w.close();
    }
    QByteArray rec = fileBytes(path);
    const int explicitAt = 31 + 40 * static_cast<int>(p.points.size()) + 8 * 3 + 24 * 2;
    if (version < 4)
        rec.remove(explicitAt + 1, 25); // gcpPosition and projected flag
    if (version < 3)
        rec.remove(explicitAt, 1); // explicit flag
    return rec;
}

} // namespace

// ---- the GCP file -------------------------------------------------------------

TEST(GcpFile, LayoutAndRoundTrip)
{
    const PointTrackControlVector v = sampleVector();
    const QString path = velkad::test::tempPath(QStringLiteral("gcps.bin"));
    ASSERT_TRUE(v.write(path));

    QByteArray want = int32Bytes(4) + noiseRecord() + int32Bytes(2);
    for (const PointTrackControl& p : v.controlPoints)
        want += pointRecord(p, 4);
    const QByteArray bytes = fileBytes(path);
    EXPECT_EQ(bytes.left(4), QByteArray("\x04\x00\x00\x00", 4));
    EXPECT_EQ(bytes, want);

    PointTrackControlVector back;
    back.controlPoints.resize(5); // surplus points are dropped
    ASSERT_TRUE(back.read(path));
    expectSamePoints(back, v);
}

TEST(GcpFile, ReadsEveryOlderVersion)
{
    const PointTrackControlVector v = sampleVector();
    for (int version = 0; version <= 4; ++version) {
        SCOPED_TRACE(version);
        QByteArray bytes = int32Bytes(version);
        if (version >= 2)
            bytes += noiseRecord();
        bytes += int32Bytes(2);
        for (const PointTrackControl& p : v.controlPoints)
            bytes += pointRecord(p, version);

        PointTrackControlVector back;
        ASSERT_TRUE(back.read(putFile(bytes)));
        ASSERT_EQ(back.controlPoints.size(), 2u);
        const PointTrackControl& a = back.controlPoints[0];
        const PointTrackControl& b = back.controlPoints[1];
        EXPECT_EQ(a.label, QStringLiteral("GCP A"));
        EXPECT_EQ(b.id, 9u);
        EXPECT_EQ(a.xyz, v.controlPoints[0].xyz);
        // What each version lacks reads as unset.
        EXPECT_EQ(b.explicit3dPosition, version >= 3);
        EXPECT_EQ(a.projected3dPosition, version >= 4);
        EXPECT_EQ(a.gcpPosition, version >= 4 ? v.controlPoints[0].gcpPosition : Eigen::Vector3d::Zero());
    }
}

// Version 3 does not store whether a point has a 3D position: it is taken
// from the cameras when they are given; version 4 keeps the stored flag.
TEST(GcpFile, ProjectedFlagOfOlderFilesComesFromTheCameras)
{
    CameraImageVector cams = velkad::test::nadirCameras(3);
    cams[2].isCal = false;
    PointTrackControlVector v;
    v.controlPoints = {point(1, "two usable", GCP_3D, {0, 1}), point(2, "one usable", GCP_3D, {1, 2})};
    v.controlPoints[1].projected3dPosition = true;

    for (int version : {3, 4}) {
        SCOPED_TRACE(version);
        QByteArray bytes = int32Bytes(version) + noiseRecord() + int32Bytes(2);
        for (const PointTrackControl& p : v.controlPoints)
            bytes += pointRecord(p, version);
        const QString path = putFile(bytes);
        PointTrackControlVector withCams, without;
        ASSERT_TRUE(withCams.read(path, &cams));
        ASSERT_TRUE(without.read(path));
        EXPECT_EQ(withCams.controlPoints[0].projected3dPosition, version == 3);
        EXPECT_EQ(withCams.controlPoints[1].projected3dPosition, version == 4);
        EXPECT_FALSE(without.controlPoints[0].projected3dPosition);
        EXPECT_EQ(without.controlPoints[1].projected3dPosition, version == 4);
    }
}

TEST(GcpFile, NewerVersionIsRefusedBeforeAnyPoint)
{
    const PointTrackControlVector v = sampleVector();
    QByteArray bytes;
    {
        const QString path = velkad::test::tempPath(QStringLiteral("v4.bin"));
        ASSERT_TRUE(v.write(path));
        bytes = fileBytes(path);
    }
    bytes.replace(0, 4, int32Bytes(5));
    PointTrackControlVector back = sampleVector();
    back.controlPoints[0].label = QStringLiteral("untouched");
    try {
        back.read(putFile(bytes));
        FAIL() << "a version-5 file was read";
    } catch (const file_version_error& e) {
        EXPECT_EQ(e.version(), 5);
    }
    EXPECT_EQ(back.controlPoints[0].label, QStringLiteral("untouched"));
}

// Truncated and hostile files fail with "file too small", never with a crash
// or an allocation sized from the file.
TEST(GcpFile, TruncatedAndHostileFilesAreRefused)
{
    const QString path = velkad::test::tempPath(QStringLiteral("full.bin"));
    ASSERT_TRUE(sampleVector().write(path));
    const QByteArray bytes = fileBytes(path);
    for (int n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        PointTrackControlVector back;
        EXPECT_THROW(back.read(putFile(bytes.left(n))), std::runtime_error);
    }

    const int countAt = 4 + noiseRecord().size();
    for (const std::uint32_t count : {0xFFFFFFFFu, 0x7FFFFFFFu, 3u}) {
        SCOPED_TRACE(count);
        QByteArray hostile = bytes;
        hostile.replace(countAt, 4, QByteArray(reinterpret_cast<const char*>(&count), 4));
        PointTrackControlVector back;
        try {
            back.read(putFile(hostile));
            FAIL() << "a count beyond the data was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "file too small");
        }
    }

    // A label whose length runs past the end of the file.
    QByteArray longLabel = int32Bytes(4) + noiseRecord() + int32Bytes(1) + pointRecord(point(1, "x", GCP_3D), 4);
    const int labelAt = longLabel.size() - 4 - 4 - 1 - 4;
    const std::uint32_t huge = 0xFFFFFFF0u;
    longLabel.replace(labelAt, 4, QByteArray(reinterpret_cast<const char*>(&huge), 4));
    EXPECT_THROW(PointTrackControlVector().read(putFile(longLabel)), std::runtime_error);
}

TEST(GcpFile, OpenAndWriteFailures)
{
    PointTrackControlVector v = sampleVector();
    EXPECT_FALSE(v.read(velkad::test::tempPath(QStringLiteral("absent.bin"))));
    EXPECT_TRUE(v.controlPoints.empty());

    LogCapture capture;
    const QString bad = velkad::test::tempPath(QStringLiteral("no/such/dir/gcps.bin"));
    EXPECT_FALSE(sampleVector().write(bad));
    ASSERT_EQ(capture.messages(log::warning).size(), 1);
    EXPECT_TRUE(capture.messages(log::warning).front().startsWith("Unable to write " + bad + ": "));

    // A point whose id does not fit 32 bits: the file is refused as a whole
    // and an existing one is left as it was.
    const QString path = velkad::test::tempPath(QStringLiteral("wide.bin"));
    ASSERT_TRUE(sampleVector().write(path));
    const QByteArray before = fileBytes(path);
    PointTrackControlVector wide = sampleVector();
    wide.controlPoints[1].id = 0x100000000ull;
    EXPECT_FALSE(wide.write(path));
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_FALSE(capture.messages(log::warning).filter("32-bit id").isEmpty());
}

// ---- building, lookups and labels ----------------------------------------------

TEST(ControlPointVector, InitTakesTheConvertedGcpsWithStorableIds)
{
    ProcCoordConverter conv; // WGS84 GCPs, UTM 32N output
    conv.outCS.offset = Eigen::Vector3d(537000.0, 5238000.0, 400.0);
    gcps_t gcps;
    gcps[1] = Gcp(QStringLiteral("A"), Eigen::Vector3d(47.3, 9.5, 420.0), Eigen::Vector3d(420.0, 47.3, 9.5), GCP_3D,
                  0.02, 0.05, 1);
    gcps[2] = Gcp(QStringLiteral("far"), Eigen::Vector3d(91.0, 9.5, 420.0), Eigen::Vector3d(420.0, 91.0, 9.5),
                  GCP_3D, 0.02, 0.05, 2); // latitude 91: does not convert
    gcps[3] = Gcp(QStringLiteral("MTP"), Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(), MANUAL_TIE_POINT, 0.02,
                  0.02, 3);
    const std::uint64_t wideId = 0x100000005ull;
    gcps[wideId] = Gcp(QStringLiteral("wide"), Eigen::Vector3d(47.3, 9.5, 420.0), Eigen::Vector3d(420.0, 47.3, 9.5),
                       GCP_3D, 0.02, 0.05, wideId);
    std::vector<InputImage> images(3);
    images[2].marks[1] = GcpOnImage{1, 5.0, 6.0, 1.0};
    images[0].marks[3] = GcpOnImage{3, 7.0, 8.0, 1.0};

    LogCapture capture;
    PointTrackControlVector v;
    v.controlPoints.resize(4);
    v.init(conv, gcps, images);
    ASSERT_EQ(v.controlPoints.size(), 2u);
    EXPECT_EQ(v.controlPoints[0].label, QStringLiteral("A"));
    EXPECT_THAT(v.controlPoints[0].xyz, EigenNear(Eigen::Vector3d(537799.454676, 5238624.111181, 420.0), 1e-3));
    ASSERT_EQ(v.controlPoints[0].points.size(), 1u);
    EXPECT_EQ(v.controlPoints[0].points[0].cam, 2);
    EXPECT_EQ(v.controlPoints[1].type, MANUAL_TIE_POINT);
    EXPECT_EQ(v.nrInlierPoints, 0.0);
    EXPECT_FALSE(capture.messages(log::warning).filter("wide").isEmpty());
    // What init builds can always be written.
    EXPECT_TRUE(v.write(velkad::test::tempPath(QStringLiteral("init.bin"))));
}

TEST(ControlPointVector, LookupsByCameraIdAndLabel)
{
    PointTrackControlVector v;
    v.controlPoints = {point(5, "a", GCP_3D, {0, 3}), point(6, "b", GCP_2D, {3, -1, 7}), point(5, "c", CHECK_POINT),
                       point(8, "d", GCP_3D, {1})};
    v.controlPoints[1].projected3dPosition = true;
    v.controlPoints[3].projected3dPosition = true;

    EXPECT_EQ(v.indexById(5), 0);
    EXPECT_EQ(v.indexById(8), 3);
    EXPECT_EQ(v.indexById(99), -1);
    EXPECT_TRUE(v.containsGCP(6ul));
    EXPECT_FALSE(v.containsGCP(7ul));
    EXPECT_TRUE(v.containsGCP(QStringLiteral("c")));
    EXPECT_FALSE(v.containsGCP(QStringLiteral("C")));

    EXPECT_EQ(v.countNrVisibleByCamera(3), 2);
    EXPECT_EQ(v.countNrVisibleByCamera(2), 0);
    EXPECT_EQ(v.countNrProjected3D(), 2);

    std::vector<int> counts(4, 0); // cameras -1 and 7 lie outside
    v.computeNrVisible(counts);
    EXPECT_EQ(counts, (std::vector<int>{1, 1, 0, 2}));

    const std::vector<CalibratedImagePoint> seen = v.cameraProjections(3);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].p2, Eigen::Vector2d(13.0, 17.0));
    PointTrackControlVector sub = v;
    sub.nrInlierPoints = 7.0;
    sub = sub.cameraGCPs(3);
    ASSERT_EQ(sub.controlPoints.size(), 2u);
    EXPECT_EQ(sub.controlPoints[1].label, QStringLiteral("b"));
    EXPECT_EQ(sub.nrInlierPoints, 0.0);
}

TEST(ControlPointVector, UniqueLabels)
{
    PointTrackControlVector v;
    v.controlPoints = {point(1, "GCP1", GCP_3D), point(2, "GCP1_1", GCP_3D)};

    struct Case {
        QString in;
        QString out;
        unsigned long suffix;
    };
    for (const Case& c : {Case{"GCP1", "GCP1_2", 2}, Case{"GCP2", "GCP2", 0}, Case{"gcp1", "gcp1", 0}}) {
        QString label = c.in;
        unsigned long suffix = 99;
        v.makeGCPLabelUnique(label, suffix);
        EXPECT_EQ(label, c.out);
        EXPECT_EQ(suffix, c.suffix);
    }

    // Far more taken numbers than the fifty an earlier rule tried: the label
    // that comes out is never one already in use.
    for (int i = 2; i <= 120; ++i)
        v.controlPoints.push_back(point(100 + i, QStringLiteral("GCP1_%1").arg(i), GCP_3D));
    QString label = QStringLiteral("GCP1");
    unsigned long suffix = 0;
    v.makeGCPLabelUnique(label, suffix);
    EXPECT_EQ(label, QStringLiteral("GCP1_121"));
    EXPECT_EQ(suffix, 121u);
    EXPECT_FALSE(v.containsGCP(label));
}

TEST(ControlPointVector, LabelDuplicity)
{
    PointTrackControlVector a, b;
    a.controlPoints = {point(1, "shared", GCP_3D), point(2, "x", GCP_3D)};
    b.controlPoints = {point(1, "shared", GCP_3D), point(3, "y", GCP_3D)};
    EXPECT_FALSE(a.gcpLabelDuplicity());
    EXPECT_FALSE(a.gcpLabelDuplicity(b)); // the same point in both lists
    b.controlPoints[0].id = 4;
    EXPECT_TRUE(a.gcpLabelDuplicity(b)); // one label, two points
    b.controlPoints[0].label = "z";
    b.controlPoints[1].label = "z";
    EXPECT_TRUE(b.gcpLabelDuplicity());
    EXPECT_TRUE(a.gcpLabelDuplicity(b));
}

// ---- noise estimation ------------------------------------------------------------

namespace {

// n 3D GCPs with accuracy 1 and residuals (surveyed - computed) below 1,
// observed twice; the last one, when `outlier`, off by 30 on every axis.
PointTrackControlVector residualScene(int n, bool outlier)
{
    PointTrackControlVector v;
    for (int i = 0; i < n; ++i) {
        PointTrackControl p = point(static_cast<unsigned long>(i), QStringLiteral("g%1").arg(i), GCP_3D, {0, 1});
        p.accuracy = Eigen::Vector3d::Ones();
        p.p3 = Eigen::Vector3d(10.0 * i, 5.0, 1.0);
        const double e = 0.1 * ((i % 5) - 2); // -0.2 .. 0.2
        p.xyz = p.p3 + Eigen::Vector3d(e, -e, 0.5 * e);
        v.controlPoints.push_back(p);
    }
    if (outlier)
        v.controlPoints.back().xyz = v.controlPoints.back().p3 + Eigen::Vector3d(30.0, -30.0, 30.0);
    return v;
}

} // namespace

TEST(ControlPointNoise, DistantGcpBecomesOutlier)
{
    const ProcCoordConverter conv; // offset 0: output = processing frame
    PointTrackControlVector v = residualScene(10, true);
    // Points that take no part keep weight 1.
    v.controlPoints.push_back(point(20, "tie", MANUAL_TIE_POINT, {0, 1}));
    v.controlPoints.push_back(point(21, "check", CHECK_POINT, {0, 1}));
    v.controlPoints.push_back(point(22, "one mark", GCP_3D, {0}));
    for (PointTrackControl& p : v.controlPoints)
        p.weight = 0.25;

    LogCapture capture;
    v.computeNoiseDistribution(conv, 1e-10);
    EXPECT_LT(v.controlPoints[9].weight, 1e-3);
    for (int i = 0; i < 9; ++i)
        EXPECT_GT(v.controlPoints[static_cast<size_t>(i)].weight, 0.99) << i;
    for (size_t i = 10; i < v.controlPoints.size(); ++i)
        EXPECT_EQ(v.controlPoints[i].weight, 1.0) << i;
    EXPECT_TRUE(capture.has(log::info, "GCP's computeNoiseDistribution"));
    EXPECT_EQ(capture.messages(log::info).filter("Estimate gauss noise nrOutliers: ").size(), 5);
    EXPECT_EQ(capture.messages(log::info).filter("Estimate gauss noise nrOutliers: 1").size(), 5);
}

TEST(ControlPointNoise, FewPoints)
{
    const ProcCoordConverter conv;
    // Three points: the distant one dominates the variance and is believed.
    PointTrackControlVector three = residualScene(3, true);
    three.computeNoiseDistribution(conv, 1e-10);
    EXPECT_GT(three.controlPoints[2].weight, 0.99);

    // Two points: nothing is estimated, weights are exactly 1.
    PointTrackControlVector two = residualScene(2, true);
    two.controlPoints[0].weight = 0.1;
    LogCapture capture;
    two.computeNoiseDistribution(conv, 1e-10);
    EXPECT_EQ(two.controlPoints[0].weight, 1.0);
    EXPECT_EQ(two.controlPoints[1].weight, 1.0);
    EXPECT_TRUE(capture.messages(log::info).filter("Estimate gauss noise").isEmpty());
}

// ---- moving into another processing frame --------------------------------------------

TEST(ControlPointVector, ConvertProcCoordsMovesPositionedPoints)
{
    const geo::OutCoordSystem a(geo::CoordSystem(32, true), Eigen::Vector3d(500000.0, 5000000.0, 0.0));
    const geo::OutCoordSystem b(geo::CoordSystem(32, true), Eigen::Vector3d(500100.0, 5000200.0, 10.0));
    const geo::OutCoordSystemConverter conv(a, b);

    PointTrackControlVector v;
    v.controlPoints = {point(1, "projected", GCP_3D), point(2, "2d", GCP_2D), point(3, "none", GCP_3D),
                       point(4, "explicit", MANUAL_TIE_POINT)};
    v.controlPoints[0].projected3dPosition = true;
    v.controlPoints[3].explicit3dPosition = true;
    for (PointTrackControl& p : v.controlPoints)
        p.p3 = Eigen::Vector3d(1.0, 2.0, 3.0);
    v.controlPoints[0].xyz = Eigen::Vector3d(7.0, 7.0, 7.0);

    v.convertProcCoords(conv);
    const Eigen::Vector3d moved(-99.0, -198.0, -7.0);
    EXPECT_THAT(v.controlPoints[0].p3, EigenNear(moved, 1e-6));
    EXPECT_THAT(v.controlPoints[1].p3, EigenNear(moved, 1e-6));
    EXPECT_EQ(v.controlPoints[2].p3, Eigen::Vector3d(1.0, 2.0, 3.0));
    EXPECT_THAT(v.controlPoints[3].p3, EigenNear(moved, 1e-6));
    EXPECT_EQ(v.controlPoints[0].xyz, Eigen::Vector3d(7.0, 7.0, 7.0));
}
