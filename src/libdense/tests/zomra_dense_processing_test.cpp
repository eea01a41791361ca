#include <gtest/gtest.h>

#include "DenseBlockFixture.h"
#include "TrackStereo.h"

#include "libdense/zomra_dense_camera.h"
#include "libdense/zomra_dense_files.h"
#include "libdense/zomra_dense_processing.h"
#include "libdense/zomra_dense_proc_params.h"

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <zomra/camera/CameraModels.h>

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace zomra::dense;
using velkad::test::LogCapture;
using velkad::test::TrackStereo;

namespace {

std::shared_ptr<zomra::CalibCamera> perspective(std::uint32_t w, std::uint32_t h)
{
    auto model = std::make_shared<zomra::PerspectiveCamera5>(0.8 * w, 0.5 * w, 0.5 * h, 0.0, 0.0, 0.0, 0.0, 0.0, w, h);
    model->setCameraIndex(0);
    model->setCameraUniqueName("model");
    return zomra::makeCalibCamera(model, zomra::ShutterGlobal);
}

DenseProcParams runParams(int minMatches = 3)
{
    zomra::DenseParams o;
    o.pclMinNoMatches = minMatches;
    o.pclUseProcessingArea = false;
    DenseProcParams p(o);
    p.projectName = "site";
    p.tempDir = velkad::test::tempPath("temp/");
    p.dataDir = velkad::test::tempPath("data/");
    p.maxCPUs = 2;
    p.maxRamMB = 4096;
    return p;
}

// The square of side 100 centred on the origin, closed and clockwise.
std::vector<Eigen::Vector2d> square()
{
    return {{-50, -50}, {-50, 50}, {50, 50}, {50, -50}, {-50, -50}};
}

struct Project {
    MaskMap masks;
    std::vector<DenseCamera> cameras;
    std::shared_ptr<DenseTrackVector> tracks;
};

// n cameras of 4000 x 3000 pixels in the given groups (cyclically), and
// tracks of the given lengths over the first cameras.
std::unique_ptr<Project> project(std::uint64_t n, const std::vector<std::pair<int, int>>& lengths,
                                 const QStringList& groups = {"g"}, bool valid = true)
{
    auto p = std::make_unique<Project>();
    const auto camera = perspective(4000, 3000);
    for (std::uint64_t i = 0; i < n; ++i)
        p->cameras.emplace_back(p->masks, i, camera, nullptr, nullptr, QString(), groups[int(i % groups.size())],
                                valid);
    p->tracks = makeDenseTrackVector(n);
    withCameraIndexType(n, [&](auto type) {
        using T = decltype(type);
        for (const auto& [count, length] : lengths)
            for (int t = 0; t < count; ++t) {
                std::vector<T> cams;
                for (int k = 0; k < length; ++k)
                    cams.push_back(T((t + k) % n));
                p->tracks->addTrack<T>(Eigen::Vector3f(float(t % 50), float(t / 50), 0.0f), cams);
            }
    });
    return p;
}

} // namespace

TEST(DenseProcessing, AreaWidensByATenthOfTheMeanRadius)
{
    auto p = project(3, {});
    DenseProcParams params = runParams();
    params.pclUseProcessingArea = true;
    params.area = square();
    params.minAltitude = 10.0;
    params.maxAltitude = std::numeric_limits<double>::max();
    DenseProcessing worker(params, p->cameras, *p->tracks);
    ASSERT_TRUE(worker.extendArea());

    const double e = 0.1 * std::hypot(50.0, 50.0);
    EXPECT_NEAR(params.minAltitude, 10.0 - e, 1e-9);
    EXPECT_EQ(params.maxAltitude, std::numeric_limits<double>::max());
    ASSERT_EQ(params.area.size(), 5u);
    EXPECT_EQ(params.area.front(), params.area.back());
    const double corner = 50.0 + e / std::sqrt(2.0);
    for (std::size_t i = 0; i + 1 < params.area.size(); ++i) {
        EXPECT_NEAR(std::abs(params.area[i].x()), corner, 1e-6);
        EXPECT_NEAR(std::abs(params.area[i].y()), corner, 1e-6);
    }
    EXPECT_TRUE(params.isInsideRoi(Eigen::Vector3f(52.0f, 52.0f, 9.0f)));
    EXPECT_FALSE(params.isInsideRoi(Eigen::Vector3f(57.0f, 0.0f, 9.0f)));

    // Without the area option nothing changes.
    DenseProcParams off = runParams();
    off.area = square();
    DenseProcessing idle(off, p->cameras, *p->tracks);
    EXPECT_TRUE(idle.extendArea());
    EXPECT_EQ(off.area, square());
}

TEST(DenseProcessing, AreaWithoutThreeDistinctVerticesIsRefused)
{
    auto p = project(3, {});
    const std::vector<std::vector<Eigen::Vector2d>> bad = {
        {},
        {{0, 0}, {10, 0}, {0, 0}},
        {{0, 0}, {0, 0}, {10, 0}, {0, 0}},
        {{0, 0}, {10, 10}, {10, 10}, {10, 0}, {0, 0}},
    };
    for (const auto& ring : bad) {
        DenseProcParams params = runParams();
        params.pclUseProcessingArea = true;
        params.area = ring;
        DenseProcessing worker(params, p->cameras, *p->tracks);
        LogCapture log;
        EXPECT_FALSE(worker.extendArea()) << ring.size();
        EXPECT_TRUE(log.has(zomra::log::error, "Badly defined densification area"));
        EXPECT_EQ(params.area, ring);
    }
}

TEST(DenseProcessing, MemoryModel)
{
    // Track lengths 3 (1000 tracks) and 10 (10 tracks) weigh 7 and 3.
    auto p = project(20, {{1000, 3}, {10, 10}});
    DenseProcParams params = runParams();
    params.pclImageDownscaleFactor = 1;
    params.pclImageMultiscale = true;
    DenseProcessing worker(params, p->cameras, *p->tracks);
    ASSERT_TRUE(worker.checkMemoryUsage());
    EXPECT_EQ(params.avgMatchesPerTrack, 6u);
    EXPECT_EQ(params.minLevel, 1);
    EXPECT_EQ(params.maxLevel, 3);
    // 2000 x 1500 at level 1, cells of 2 pixels; sqrt(3 x 6) matches per patch.
    EXPECT_EQ(params.maxPatchesPerPhoto, std::uint64_t(float(1000 * 750) / std::sqrt(18.0f)));
    EXPECT_GE(params.maxPhotosPerCluster, 3u);

    DenseProcParams single = runParams();
    single.pclImageMultiscale = false;
    DenseProcessing w2(single, p->cameras, *p->tracks);
    ASSERT_TRUE(w2.checkMemoryUsage());
    EXPECT_EQ(single.maxLevel, single.minLevel);

    // No memory left after the tracks: not even three photos fit.
    DenseProcParams tight = runParams();
    tight.maxRamMB = 0;
    DenseProcessing w3(tight, p->cameras, *p->tracks);
    LogCapture log;
    EXPECT_FALSE(w3.checkMemoryUsage());
    EXPECT_EQ(tight.maxPhotosPerCluster, 0u);
    EXPECT_TRUE(log.has(zomra::log::error, "Cannot load at least 3 images in memory"));
}

TEST(DenseProcessing, MemoryModelRefusals)
{
    // No dense track: the run ends with "No points to densify".
    auto empty = project(5, {});
    DenseProcParams params = runParams();
    DenseProcessing worker(params, empty->cameras, *empty->tracks);
    EXPECT_THROW(worker.checkMemoryUsage(), std::runtime_error);

    // Tracks but no valid camera: an error instead of a division by zero.
    auto invalid = project(5, {{10, 3}}, {"g"}, false);
    DenseProcParams p2 = runParams();
    DenseProcessing w2(p2, invalid->cameras, *invalid->tracks);
    LogCapture log;
    EXPECT_FALSE(w2.checkMemoryUsage());
    EXPECT_EQ(log.atLeast(zomra::log::error), 1);
}

TEST(DenseProcessing, SelectedGroupsAreDensifiedInNameOrder)
{
    const QStringList groups{"b", "a", "c"};
    auto p = project(30, {{300, 4}}, groups);
    struct Case {
        QStringList selected;
        std::vector<QString> expected;
    };
    const std::vector<Case> cases = {
        {{QString()}, {"a", "b", "c"}},
        {{"b", "a"}, {"a", "b"}},
        {{"x"}, {}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        QDir(velkad::test::tempDir()).removeRecursively();
        DenseProcParams params = runParams();
        params.pclImageGroups = c.selected;
        auto stereo = std::make_shared<TrackStereo>();
        DenseProcessing worker(params, p->cameras, *p->tracks, stereo);
        ASSERT_TRUE(zomra::Worker::manage(worker, "Dense Processing", 1)) << c.selected.join(",").toStdString();
        std::vector<QString> seen;
        for (const auto& call : stereo->calls)
            if (seen.empty() || seen.back() != call.first)
                seen.push_back(call.first);
        EXPECT_EQ(seen, c.expected);
        EXPECT_EQ(worker.getNoClusters(), c.expected.size());
        for (const QString& g : c.expected)
            EXPECT_TRUE(QFileInfo::exists(params.rawPath(g, kNoIndex))) << g.toStdString();
        if (!c.expected.empty()) {
            EXPECT_GT(worker.getNoPoints(), 0u);
            EXPECT_TRUE(worker.getBox().valid());
        }
    }
}

TEST(DenseProcessing, RunStopsAtTheMissingStereo)
{
    auto p = project(10, {{100, 3}});
    DenseProcParams params = runParams();
    QDir().mkpath(params.tempDir);
    velkad::test::putText(params.tempDir + "stale.tmp", "old");
    DenseProcessing worker(params, p->cameras, *p->tracks);
    EXPECT_FALSE(zomra::Worker::manage(worker, "Dense Processing", 1));
    EXPECT_EQ(worker.step(), 3u);
    EXPECT_FALSE(QFileInfo::exists(params.tempDir + "stale.tmp")); // the temporary folder starts empty
    EXPECT_TRUE(QFileInfo::exists(params.clusterIndexPath("g", 0)));
    EXPECT_EQ(worker.getNoClusters(), 0u);
}
