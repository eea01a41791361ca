#pragma once
// Synthetic calibrated blocks for the step-1 tests: known cameras over
// undulating ground, known 3D points, and tracks of their projections with
// Gaussian image noise and planted outliers. No images are involved.
//
// Everything is drawn from a generator seeded by the options, so a block is
// the same on every run. The cameras are the truth; the tracks carry the
// true 3D position except for outlier tracks, whose position is moved off
// the truth so that every one of their observations disagrees with it.

#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_camera_image_vector.h"

#include <zomra/camera/CameraModels.h>
#include <zomra/camera/Projection.h>
#include <zomra/math/RigidTransform3D.h>
#include <zomra/math/RotationMatrix.h>

#include <QString>

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace velkad::test {

struct SyntheticBlockOptions
{
    int columns = 4;               // cameras per flight line
    int rows = 3;                  // flight lines
    double spacing = 25.0;         // metres between neighbouring cameras
    double height = 100.0;         // flying height above the ground
    int points = 200;              // ground points drawn (those seen by 2+ cameras become tracks)
    double relief = 3.0;           // amplitude of the ground undulation in metres
    double noisePx = 0.3;          // standard deviation of the image noise
    double outlierObservationFraction = 0.0; // share of observations moved by outlierPx
    double outlierPx = 60.0;
    double outlierTrackFraction = 0.0; // share of tracks whose position is moved by outlierMetres
    double outlierMetres = 15.0;
    QString pathPrefix = QStringLiteral("/synthetic/img_"); // image i is <prefix><i>.jpg
    unsigned seed = 7;
};

struct SyntheticBlock
{
    zomra::CameraImageVector cameras;          // true poses, calibrated and enabled
    std::vector<Eigen::Vector3d> truePoints;   // the true position of every track
    zomra::PointTrackVector tracks;            // one per true point seen by 2 or more cameras
    std::vector<bool> outlierTrack;            // per track: its position was moved
    std::vector<std::vector<bool>> outlierObservation; // per track and observation: moved in the image
};

// Focal 1000 px, 2000 x 1500 px, nadir cameras slightly tilted, on a grid.
inline SyntheticBlock makeSyntheticBlock(const SyntheticBlockOptions& o = {})
{
    std::mt19937 g(o.seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0), tilt(-0.03, 0.03);

    auto model = std::make_shared<zomra::PerspectiveCamera0>(1000.0, 1000.0, 750.0, 2000, 1500);
    model->setCameraIndex(0);
    SyntheticBlock b;
    for (int r = 0; r < o.rows; ++r)
        for (int c = 0; c < o.columns; ++c) {
            zomra::CameraImage image(zomra::CalibCamera(model, zomra::ShutterGlobal));
            image.setPath(o.pathPrefix + QString::number(b.cameras.size()) + QStringLiteral(".jpg"));
            zomra::RotationMatrix R;
            R.setOmegaPhiKappa(tilt(g), tilt(g), tilt(g));
            image.calibCamera->ext().setRotation(R, true);
            image.calibCamera->ext().setTranslation(Eigen::Vector3d(o.spacing * c, o.spacing * r, o.height), true);
            image.isCal = true;
            image.enabled = 2;
            b.cameras.cameras.push_back(image);
        }

    const double sizeX = o.spacing * (o.columns - 1), sizeY = o.spacing * (o.rows - 1);
    std::vector<int> trackIndexOfPoint;
    for (int p = 0; p < o.points; ++p) {
        const double x = -10.0 + (sizeX + 20.0) * unit(g), y = -10.0 + (sizeY + 20.0) * unit(g);
        const Eigen::Vector3d X(x, y, o.relief * std::sin(x / 17.0) * std::cos(y / 23.0));
        zomra::PointTrack t;
        std::vector<bool> moved;
        for (std::size_t i = 0; i < b.cameras.size(); ++i) {
            Eigen::Vector2d px;
            if (!zomra::projection::projectCheck(*b.cameras[i].calibCamera, X, px))
                continue;
            zomra::CalibratedImagePoint obs;
            obs.cam = static_cast<int>(i);
            obs.feat = static_cast<int>(b.tracks.tracks.size());
            obs.scale = 1.0;
            obs.weight = 1.0;
            obs.p2 = px + o.noisePx * Eigen::Vector2d(noise(g), noise(g));
            const bool outlier = unit(g) < o.outlierObservationFraction;
            if (outlier) {
                const double a = 2.0 * M_PI * unit(g);
                obs.p2 += o.outlierPx * Eigen::Vector2d(std::cos(a), std::sin(a));
            }
            t.points.push_back(obs);
            moved.push_back(outlier);
        }
        if (t.points.size() < 2)
            continue;
        t.p3 = X;
        const bool outlierTrack = unit(g) < o.outlierTrackFraction;
        if (outlierTrack) {
            const double a = 2.0 * M_PI * unit(g);
            t.p3 += o.outlierMetres * Eigen::Vector3d(std::cos(a), std::sin(a), 0.3);
        }
        t.index = static_cast<int>(b.tracks.tracks.size());
        t.useInBundle = true;
        b.tracks.tracks.push_back(t);
        b.truePoints.push_back(X);
        b.outlierTrack.push_back(outlierTrack);
        b.outlierObservation.push_back(moved);
    }
    return b;
}

// The part of `b` calibrated in cameras [first, last]: the others stay in
// the set uncalibrated, tracks keep only their observations in the part
// (and are dropped with fewer than two).
inline SyntheticBlock calibratedPart(const SyntheticBlock& b, int first, int last)
{
    SyntheticBlock out = b;
    for (std::size_t i = 0; i < out.cameras.size(); ++i)
        out.cameras[i].isCal = static_cast<int>(i) >= first && static_cast<int>(i) <= last;
    zomra::PointTrackVector tracks;
    for (const zomra::PointTrack& t : b.tracks.tracks) {
        zomra::PointTrack k = t;
        k.points.clear();
        for (const auto& o : t.points)
            if (o.cam >= first && o.cam <= last)
                k.points.push_back(o);
        if (k.points.size() >= 2)
            tracks.tracks.push_back(k);
    }
    out.tracks = tracks;
    return out;
}

// The same block seen in another frame: every camera pose and track
// position carried by T (so block = T(original)); the observations do not
// change.
inline SyntheticBlock transformedBlock(const SyntheticBlock& block, const zomra::RigidTransform3D& T)
{
    SyntheticBlock out = block; // deep copies of the cameras
    for (std::size_t i = 0; i < out.cameras.size(); ++i)
        out.cameras[i].calibCamera->ext().applyTransform(T);
    for (zomra::PointTrack& t : out.tracks.tracks)
        t.p3 = T.transform(t.p3);
    for (Eigen::Vector3d& p : out.truePoints)
        p = T.transform(p);
    return out;
}

// A control point of the block at a true track position, marked in every
// camera that sees it (exact marks), flagged as having a projected position.
inline zomra::PointTrackControl syntheticControlPoint(const SyntheticBlock& block, std::size_t track,
                                                      const QString& label)
{
    zomra::PointTrackControl p;
    p.label = label;
    p.type = zomra::GCP_3D;
    p.p3 = block.truePoints[track];
    for (const zomra::CalibratedImagePoint& o : block.tracks.tracks[track].points) {
        zomra::CalibratedImagePoint m = o;
        m.p2 = zomra::projection::project2(*block.cameras[static_cast<std::size_t>(o.cam)].calibCamera->model(),
                                           block.cameras[static_cast<std::size_t>(o.cam)].calibCamera->ext(), p.p3);
        m.feat = -1;
        p.points.push_back(m);
    }
    p.projected3dPosition = p.points.size() > 1;
    return p;
}

// Largest distance of the camera centres `which` (all when empty) of `b` from
// those of `truth`, after a similarity fit over all cameras (fit) or as they
// are.
inline double centreError(const SyntheticBlock& truth, const SyntheticBlock& b, bool fit,
                          const std::vector<std::size_t>& which = {})
{
    const long n = static_cast<long>(b.cameras.size());
    Eigen::Matrix3Xd src(3, n), dst(3, n);
    for (long i = 0; i < n; ++i) {
        src.col(i) = b.cameras[std::size_t(i)].calibCamera->ext().c;
        dst.col(i) = truth.cameras[std::size_t(i)].calibCamera->ext().c;
    }
    Eigen::Matrix4d T = Eigen::Matrix4d::Identity();
    if (fit)
        T = Eigen::umeyama(src, dst, true);
    double worst = 0;
    for (long i = 0; i < n; ++i) {
        if (!which.empty() && std::find(which.begin(), which.end(), std::size_t(i)) == which.end())
            continue;
        const Eigen::Vector3d p = (T * src.col(i).homogeneous()).head<3>();
        worst = std::max(worst, (p - dst.col(i)).norm());
    }
    return worst;
}

// RMS per coordinate of the reprojection residuals of the observations that
// were not planted as outliers, and the share of planted outliers whose weight
// fell below 0.5, over the tracks that took part.
inline void residualStats(const SyntheticBlock& b, double& rms, double& outliersDown)
{
    double sum = 0;
    long n = 0, outliers = 0, down = 0;
    for (std::size_t k = 0; k < b.tracks.tracks.size(); ++k) {
        const zomra::PointTrack& t = b.tracks.tracks[k];
        if (!t.useInBundle)
            continue;
        for (std::size_t j = 0; j < t.points.size(); ++j) {
            const zomra::CalibratedImagePoint& o = t.points[j];
            if (b.outlierObservation[k][j]) {
                ++outliers;
                down += o.weight < 0.5 ? 1 : 0;
                continue;
            }
            sum += zomra::projection::projectionError(*b.cameras[std::size_t(o.cam)].calibCamera, t.p3, o.p2)
                       .squaredNorm();
            n += 2;
        }
    }
    rms = n > 0 ? std::sqrt(sum / double(n)) : 0.0;
    outliersDown = outliers > 0 ? double(down) / double(outliers) : 1.0;
}

// How far a calibrated camera set lies from the truth it was made from: the
// largest relative focal-length error, and the largest camera-centre error
// after the best similarity onto the true centres, with the size of the
// scene (the diagonal of the true centres' box) it is measured against.
struct CalibrationAccuracy
{
    double worstFocal = 0.0;
    double worstCentre = 0.0;
    double sceneSize = 0.0;
};

inline CalibrationAccuracy calibrationAccuracy(const zomra::CameraImageVector& cameras, const SyntheticBlock& truth)
{
    CalibrationAccuracy a;
    const double trueFocal = truth.cameras[0].calibCamera->model()->focalLength();
    for (const zomra::CameraImage& image : cameras.cameras)
        a.worstFocal = std::max(a.worstFocal, std::abs(image.calibCamera->model()->focalLength() / trueFocal - 1.0));
    Eigen::Matrix3Xd found(3, cameras.size()), expected(3, cameras.size());
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        found.col(static_cast<Eigen::Index>(i)) = cameras[i].calibCamera->ext().c;
        expected.col(static_cast<Eigen::Index>(i)) = truth.cameras[i].calibCamera->ext().c;
    }
    const Eigen::Matrix4d S = Eigen::umeyama(found, expected, true);
    a.sceneSize = (expected.rowwise().maxCoeff() - expected.rowwise().minCoeff()).norm();
    for (Eigen::Index i = 0; i < found.cols(); ++i) {
        const Eigen::Vector3d mapped = S.topLeftCorner<3, 3>() * found.col(i) + S.topRightCorner<3, 1>();
        a.worstCentre = std::max(a.worstCentre, (mapped - expected.col(i)).norm());
    }
    return a;
}

} // namespace velkad::test
