// The project merge on disk: processed projects, each with its step-1
// results, keypoints and matches, merged into the open project, whose result
// files, report and exports are then read back.
#include "libvelkad/zomra_merge_driver.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/feature/zomra_feature_manager.h"
#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_matchset.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/io/match_set_io.h"
#include "libzomra/io/zomra_gdal_streamer.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_dirs.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/params/zomra_rig.h"
#include "libzomra/services/param_service.h"
#include "libzomra/tests/RigBlock.h"
#include "libzomra/tests/SyntheticBlock.h"

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <zomra/camera/CalibCamera.h>
#include <zomra/features/DescMat.h>
#include <zomra/framework/ServiceRecorders.h>
#include <zomra/model/CameraData.h>

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>

using namespace zomra;
using velkad::test::EigenNear;
using velkad::test::SyntheticBlock;

namespace {

// The camera model of the synthetic blocks: 2000 x 1500 px, focal 1000 px.
CameraData cameraModel(std::uint64_t id)
{
    CameraData d;
    d.id = id;
    d.params.name = QStringLiteral("Cam%1").arg(id);
    d.params.width = 2000;
    d.params.height = 1500;
    d.params.ppx = 1000;
    d.params.ppy = 750;
    d.params.pixelSize = 4.0;
    d.params.perspective.focalLengthPx = 1000;
    d.params.source = CameraSourceExif;
    return d;
}

// Keypoint k of image i is the observation of the k-th track (in track
// order) that image i sees; every project holds the same keypoints of an
// image, as projects computed from the same photographs do.
using KeypointIndex = std::vector<std::map<std::size_t, std::uint32_t>>; // [image][track] -> keypoint

KeypointIndex keypointIndex(const SyntheticBlock& truth)
{
    KeypointIndex index(truth.cameras.size());
    for (std::size_t k = 0; k < truth.tracks.tracks.size(); ++k)
        for (const CalibratedImagePoint& o : truth.tracks.tracks[k].points) {
            auto& image = index[std::size_t(o.cam)];
            image.emplace(k, std::uint32_t(image.size()));
        }
    return index;
}

// The merge of a truth block into an open project with one input image per
// camera of the truth (same order, same path) and its camera models.
struct MergeCase {
    SyntheticBlock truth;
    Inputs open;
    KeypointIndex keypoints;

    // A processed project holding the images [first, last] of the truth and
    // their step-1 results in the frame `S` (block = S(truth)): cameras,
    // tracks (observations of its images, tracks seen twice), converter,
    // keypoints, the matches of every image pair, and `gcps` control points
    // marked in its images. Its inputs keep the open project's rigs only
    // when `rigs` is set.
    Param project(const QString& name, std::size_t first, std::size_t last, const RigidTransform3D& S,
                  std::size_t gcps, bool rigs = false) const
    {
        Inputs in = open;
        if (!rigs)
            in.rigs.clear();
        in.images.assign(open.images.begin() + long(first), open.images.begin() + long(last) + 1);
        const QString dir = velkad::test::tempPath(name);
        Param p(name, dir, in);
        EXPECT_TRUE(makeFirstStepDirs(p));

        const SyntheticBlock moved = velkad::test::transformedBlock(truth, S);
        SyntheticBlock local;
        for (std::size_t i = first; i <= last; ++i) {
            CameraImage c = moved.cameras[i];
            c.setRig(-1, -1, ~0ul);
            local.cameras.cameras.push_back(c);
        }
        for (std::size_t k = 0; k < moved.tracks.tracks.size(); ++k) {
            PointTrack t = moved.tracks.tracks[k];
            t.points.clear();
            for (CalibratedImagePoint o : moved.tracks.tracks[k].points)
                if (std::size_t(o.cam) >= first && std::size_t(o.cam) <= last) {
                    o.feat = int(keypoints[std::size_t(o.cam)].at(k));
                    o.cam -= int(first);
                    t.points.push_back(o);
                }
            if (t.points.size() < 2)
                continue;
            t.index = int(local.tracks.tracks.size());
            local.tracks.tracks.push_back(t);
            local.truePoints.push_back(moved.truePoints[k]);
        }
        EXPECT_TRUE(local.cameras.write(resultsCamerasPath(p)));
        EXPECT_TRUE(local.tracks.write(resultsTracksPath(p)));
        EXPECT_TRUE(ProcCoordConverter(in).write(coordSystemsPath(p)));
        if (gcps > 0) {
            PointTrackControlVector control;
            for (std::size_t k = 0; k < gcps; ++k) {
                PointTrackControl c =
                    velkad::test::syntheticControlPoint(local, k * 20, QStringLiteral("G%1").arg(k));
                c.id = k;
                control.controlPoints.push_back(c);
            }
            EXPECT_TRUE(control.write(resultsGCPsPath(p)));
        }

        FeatureManager features(p);
        for (std::size_t i = first; i <= last; ++i) {
            std::vector<Eigen::Vector3f> points(keypoints[i].size());
            for (const auto& [k, kp] : keypoints[i])
                for (const CalibratedImagePoint& o : truth.tracks.tracks[k].points)
                    if (std::size_t(o.cam) == i)
                        points[kp] = Eigen::Vector3f(float(o.p2.x()), float(o.p2.y()), 1.0f);
            DescMat d(int(points.size()), 16, DescMat::U8);
            features.getSet()->points2()[i - first] = points;
            features.getSet()->descriptors()[i - first] = d;
            features.getSet()->done(i - first);
        }
        EXPECT_TRUE(features.write());

        QStringList paths;
        for (const InputImage& image : in.images)
            paths << image.path;
        MatchSet matches(paths);
        for (std::size_t i = first; i <= last; ++i)
            for (std::size_t j = i + 1; j <= last; ++j) {
                std::vector<DMatch> m;
                for (const auto& [k, kp] : keypoints[i]) {
                    const auto other = keypoints[j].find(k);
                    if (other != keypoints[j].end())
                        m.emplace_back(kp, other->second, 1.0f);
                }
                if (m.empty())
                    continue;
                matches.pairs.emplace_back(std::uint32_t(i - first), std::uint32_t(j - first));
                matches.processed.push_back(true);
                matches.matches.push_back(m);
            }
        EXPECT_TRUE(io::ZrbMatchSet::write(matchesPath(p), matches));
        return p;
    }

    // The open project becomes the service's parameter set, as the merge
    // step leaves it before the driver runs.
    Param& openProject(const QString& name) const
    {
        Param& param = serviceParam()->param();
        param = Param(name, velkad::test::tempPath(name), open);
        EXPECT_TRUE(makeFirstStepDirs(param));
        return param;
    }

    // The truth camera of an image path.
    std::size_t truthIndex(const QString& path) const
    {
        for (std::size_t i = 0; i < truth.cameras.size(); ++i)
            if (truth.cameras[i].filePath() == path)
                return i;
        ADD_FAILURE() << "no truth camera for " << path.toStdString();
        return 0;
    }
};

// The 12-camera block, its images in the test's directory as 8-bit TIFFs
// when `images` is set.
MergeCase blockCase(bool images)
{
    velkad::test::SyntheticBlockOptions o;
    o.points = 400;
    o.noisePx = 0.3;
    MergeCase c{velkad::test::makeSyntheticBlock(o), Inputs(), {}};
    c.open.cameras.add(cameraModel(0));
    RasterMatrix<std::uint8_t> band(1500, 2000);
    for (int y = 0; y < 1500; ++y)
        for (int x = 0; x < 2000; ++x)
            band(y, x) = std::uint8_t((x / 50 + y / 50) % 2 ? 200 : 40);
    for (std::size_t i = 0; i < c.truth.cameras.size(); ++i) {
        const QString path = velkad::test::tempPath(QStringLiteral("photos/img_%1.tif").arg(i, 2, 10, QChar('0')));
        c.truth.cameras[i].setPath(path);
        InputImage input;
        input.setPath(path);
        input.cameraId = 0;
        EXPECT_TRUE(c.open.addImage(input));
        if (images) {
            QDir().mkpath(QFileInfo(path).path());
            GDALStreamer out;
            const ibox_t whole(ipoint_t(0, 0), ipoint_t(0, 0));
            EXPECT_TRUE(out.openWrite(path, 1, DByte, 2000, 1500) && out._write(band, 1, whole));
            EXPECT_TRUE(out.close());
        }
    }
    c.keypoints = keypointIndex(c.truth);
    return c;
}

// A turned, shifted and scaled frame.
const RigidTransform3D kOtherFrame(RotationMatrix(0.4, -0.1, 2.0), Eigen::Vector3d(500, -200, 30), 0.3);

struct MergeDriver : ::testing::Test {
    servicetest::ScopedFreshServices fresh;
};

} // namespace

// Project A (images 0-7, true frame, three control points: merged first) and
// project B (images 3-11, another frame) become one block on the truth; the
// result files, the raw tracks of the merged matches, the copied per-image
// files, the report and the undistorted images are on disk.
TEST_F(MergeDriver, TwoProcessedProjectsBecomeTheOpenProjectsStepOneResults)
{
    const MergeCase c = blockCase(true);
    const std::vector<Param> projects = {c.project("merge_a", 0, 7, RigidTransform3D(), 3),
                                         c.project("merge_b", 3, 11, kOtherFrame, 0)};
    // B's thumbnail of its first image (image 3 of the open project).
    const QByteArray thumbnail = "thumbnail of img_03";
    velkad::test::putFile(thumbnailImagePath(projects[1], 0), thumbnail);
    Param& param = c.openProject("merged");
    param.initial().exportUndistortedImages = true;

    velkad::test::LogCapture log(log::info);
    ASSERT_TRUE(doMergeProcessing(projects, false));
    EXPECT_EQ(serviceApplicationState()->procFailCode(), 0);
    EXPECT_TRUE(log.has(log::info, "merge project 0 merge_a"));
    EXPECT_TRUE(log.has(log::info, "merge project 1 merge_b"));

    // The merged block, read back from the result files.
    CameraImageVector cameras;
    ASSERT_TRUE(cameras.read(resultsCamerasPath(param)));
    ASSERT_EQ(cameras.size(), c.truth.cameras.size());
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        SCOPED_TRACE(cameras[i].filePath().toStdString());
        const CameraExternals& truth = c.truth.cameras[c.truthIndex(cameras[i].filePath())].calibCamera->ext();
        ASSERT_TRUE(cameras[i].isCal);
        EXPECT_THAT(cameras[i].calibCamera->ext().c, EigenNear(truth.c, 0.05));
        EXPECT_TRUE(cameras[i].calibCamera->ext().R.matrix().isApprox(truth.R.matrix(), 1e-3));
    }
    PointTrackVector tracks;
    ASSERT_TRUE(tracks.read(resultsTracksPath(param), cameras.size()));
    EXPECT_GT(tracks.tracks.size(), 100u);
    PointTrackControlVector controlPoints;
    EXPECT_TRUE(controlPoints.read(resultsGCPsPath(param), &cameras));
    ProcCoordConverter converter;
    EXPECT_TRUE(converter.read(coordSystemsPath(param)));

    // Keypoints and matches carried over; raw tracks built from them.
    FeatureManager features(param);
    ASSERT_TRUE(features.read());
    for (std::size_t i = 0; i < cameras.size(); ++i)
        EXPECT_EQ(features.getSet()->size(i), c.keypoints[c.truthIndex(cameras[i].filePath())].size()) << i;
    MatchSet matches;
    ASSERT_TRUE(io::ZrbMatchSet::read(matchesPath(param), matches));
    EXPECT_FALSE(matches.pairs.empty());
    PointTrackStructVector raw;
    ASSERT_TRUE(raw.read(initTracksPath(param), cameras.size()));
    EXPECT_GT(raw.size(), 100u);

    const std::uint64_t image3 = param.inputs().indexOfImage(projects[1].inputs().images[0].path);
    EXPECT_EQ(velkad::test::fileBytes(thumbnailImagePath(param, image3)), thumbnail);
    // The report and the parameter files; the tie points are not exported.
    EXPECT_TRUE(QFileInfo(reportHTMLPath(param)).isFile());
    EXPECT_TRUE(QFileInfo(paramsPmatrixPath(param)).isFile());
    EXPECT_FALSE(QFileInfo::exists(resultsTracksLASPath(param, 2)));

    // One undistorted image per camera, readable and of the camera's size.
    const QStringList undistorted = QDir(undistortedDir(param)).entryList(QDir::Files);
    EXPECT_EQ(undistorted.size(), int(cameras.size()));
    GDALStreamer in;
    ASSERT_TRUE(in.openRead(undistortedDir(param) + QStringLiteral("img_05.tif")));
    EXPECT_EQ(in.workspace().width(), 2000);
    EXPECT_EQ(in.workspace().height(), 1500);
    in.close();
}

// A project whose results cannot be read fails the merge with a recorded
// failure and a failed report; no camera is calibrated, and neither tie
// points nor exports are written.
TEST_F(MergeDriver, AProjectWithUnreadableResultsFailsTheMergeAndAppendsNothing)
{
    const MergeCase c = blockCase(false);
    const std::vector<Param> projects = {c.project("merge_a", 0, 7, RigidTransform3D(), 3),
                                         c.project("merge_b", 3, 11, kOtherFrame, 0)};
    velkad::test::putFile(resultsCamerasPath(projects[1]), "not a camera file");
    Param& param = c.openProject("merged_bad");
    param.initial().exportUndistortedImages = true;

    velkad::test::LogCapture log(log::error);
    EXPECT_FALSE(doMergeProcessing(projects, false));
    EXPECT_TRUE(log.has(log::error, "Cannot read the processing results of the project merge_b to merge."));
    EXPECT_EQ(serviceApplicationState()->procFailCode(), 1);

    CameraImageVector cameras;
    ASSERT_TRUE(cameras.read(resultsCamerasPath(param)));
    EXPECT_EQ(cameras.size(), c.truth.cameras.size());
    EXPECT_EQ(cameras.nrCalibrated(), 0u);
    EXPECT_FALSE(QFileInfo::exists(resultsTracksPath(param)));
    EXPECT_TRUE(QFileInfo(reportHTMLPath(param)).isFile());
    EXPECT_FALSE(QFileInfo::exists(paramsPmatrixPath(param)));
    EXPECT_FALSE(QFileInfo::exists(resultsTracksLASPath(param, 2)));
    EXPECT_TRUE(QDir(undistortedDir(param)).entryList(QDir::Files).isEmpty());
}

// A rig block (a nadir and a secondary camera at every station) merged from
// two projects: with the rig flag, and no rig in the merged projects, the
// relatives of the open project's rig come from the merged block; otherwise
// they stay as defined (none).
TEST_F(MergeDriver, TheRigFlagEstimatesTheRelativesOfTheOneRig)
{
    const velkad::test::RigBlock rig = velkad::test::makeRigBlock(1, RigOptimizeRotation);
    MergeCase c;
    c.truth.cameras = rig.cameras;
    c.truth.tracks = rig.tracks;
    for (PointTrack& t : c.truth.tracks.tracks)
        c.truth.truePoints.push_back(t.p3);
    c.open = rig.param.inputs();
    c.open.cameras.add(cameraModel(0));
    c.open.cameras.add(cameraModel(1));
    // Both cameras of a station take their images at the same time.
    for (std::size_t i = 0; i < c.open.images.size(); ++i)
        c.open.images[i].geo.time = 100.0 + 10.0 * double(i / 2);
    c.keypoints = keypointIndex(c.truth);

    const struct {
        const char* name;
        bool flag;
        bool projectRigs;
        bool estimated;
    } cases[] = {{"without the flag", false, false, false},
                 {"a merged project with a rig", true, true, false},
                 {"rig merge", true, false, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const QString tag = QString::fromLatin1(k.name).replace(' ', '_');
        const std::vector<Param> projects = {c.project(tag + "_a", 0, 25, RigidTransform3D(), 3, k.projectRigs),
                                             c.project(tag + "_b", 14, 39, kOtherFrame, 0)};
        Param& param = c.openProject(tag + "_merged");
        ASSERT_TRUE(doMergeProcessing(projects, k.flag));
        ASSERT_EQ(param.inputs().rigs.size(), 1u);
        ASSERT_EQ(param.inputs().rigs[0].secCameras.size(), 1u);
        RotationMatrix R;
        Eigen::Vector3d t, tolR, tolT;
        param.inputs().rigs[0].secCameras[0].relatives.calcRelatives(R, t, tolR, tolT);
        if (k.estimated) {
            EXPECT_TRUE(R.matrix().isApprox(velkad::test::kRelR[0].matrix(), 1e-3));
            EXPECT_THAT(t, EigenNear(velkad::test::kRelT[0], 0.02));
        } else {
            EXPECT_TRUE(R.matrix().isIdentity(1e-12));
            EXPECT_THAT(t, EigenNear(Eigen::Vector3d::Zero(), 1e-12));
        }
    }
}
