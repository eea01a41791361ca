#include "libzomra/init/zomra_calibrate_processing_homography.h"

#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/feature/zomra_feature_manager.h"
#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/rig_image_sampling.h"
#include "libzomra/init/zomra_bundle.h"
#include "libzomra/init/zomra_bundle_lattice.h"
#include "libzomra/init/zomra_bundle_rig.h"
#include "libzomra/init/zomra_bundle_rig_relatives.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_constraints.h"
#include "libzomra/init/zomra_homography_decomposer.h"
#include "libzomra/init/zomra_homography_fit.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/init/zomra_matching.h"
#include "libzomra/init/zomra_matchset.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/init/zomra_rematch_processing.h"
#include "libzomra/io/match_set_io.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_dirs.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/report/zomra_failure_message.h"

#include <zomra/framework/ApplicationStateService.h>
#include <zomra/framework/ProcessingResources.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/framework/Time.h>
#include <zomra/framework/Worker.h>
#include <zomra/log/Log.h>
#include <zomra/math/RotationMatrix.h>

#include <omp.h>

#include <atomic>
#include <mutex>
#include <queue>
#include <sstream>
#include <string>
#include <stdexcept>

namespace zomra {

namespace {

constexpr double kPi = 3.141592653589793;

// A vector written as a row, for the log.
template <class D>
std::string row(const Eigen::MatrixBase<D>& v)
{
    std::ostringstream os;
    os << v.transpose();
    return os.str();
}

std::string trackText(const PointTrack& t)
{
    std::ostringstream os;
    os << "track " << t.index << " p3 " << row(t.p3) << " observations " << t.points.size();
    return os.str();
}

// One decomposition solution of a relation seen from `from` to `to`:
// X_to = R X_from + t, the plane n . X_from = 1 (t in units of the plane
// distance of `from`).
struct Solution
{
    Eigen::Matrix3d R = Eigen::Matrix3d::Identity();
    Eigen::Vector3d t = Eigen::Vector3d::Zero();
    Eigen::Vector3d n = Eigen::Vector3d::UnitZ();

    Eigen::Matrix3d rotFrom() const { return R; }            // from-frame -> to-frame
    Eigen::Matrix3d rotTo() const { return R.transpose(); }  // to-frame -> from-frame
    Eigen::Vector3d transFrom() const { return -R.transpose() * t; } // centre of `to` in from's frame
    Eigen::Vector3d transTo() const { return t; }
    Eigen::Vector3d normalFrom() const { return n; }
};

TwoImageRelationHomography* homographyOf(const TwoImageRelationRef& ref)
{
    return dynamic_cast<TwoImageRelationHomography*>(ref.relation.get());
}

Solution solution(const TwoImageRelationRef& ref, std::size_t k)
{
    Solution s;
    const TwoImageRelationHomography* h = homographyOf(ref);
    if (!h || k >= h->solutions.size())
        return s;
    const HomographyDecomposer::Solution& d = h->solutions[k];
    const Eigen::Matrix3d R = HomographyDecomposer::rotation(d);
    const Eigen::Vector3d t = HomographyDecomposer::translation(d), n = HomographyDecomposer::normal(d);
    if (!ref.reversed) {
        s.R = R;
        s.t = t;
        s.n = n;
        return s;
    }
    // Seen from the second image: its plane distance is 1 + (R n) . t.
    const Eigen::Vector3d n2 = R * n;
    const double d2 = 1.0 + n2.dot(t);
    s.R = R.transpose();
    s.t = -R.transpose() * t / d2;
    s.n = n2;
    return s;
}

std::size_t inlierCount(const TwoImageRelationRef& ref) { return ref.relation->inliers.size(); }

bool isSecondaryStdRig(const Param& param, const CameraImage& cam, std::size_t i)
{
    return cam.rigIndex >= 0 && cam.rigCameraIndex >= 0 && param.inputs().isRigStd(i);
}

bool isPrimaryStdRig(const Param& param, const CameraImage& cam, std::size_t i)
{
    return cam.rigIndex >= 0 && cam.rigCameraIndex < 0 && param.inputs().isRigStd(i);
}

void setRotation(CameraImage& cam, const Eigen::Matrix3d& R)
{
    const Eigen::RowVector3d a = RotationMatrix(R).eulerAngles();
    double* p = cam.calibCamera->ext().ownParameters();
    p[0] = a(0);
    p[1] = a(1);
    p[2] = a(2);
    cam.calibCamera->ext().initMotion();
}

double wrapAngle(double a)
{
    while (a > kPi)
        a -= 2.0 * kPi;
    while (a <= -kPi)
        a += 2.0 * kPi;
    return a;
}

int clampDivisor(std::size_t count)
{
    return std::clamp(static_cast<int>(4000 / (count + 1)), 30, 60);
}

std::pair<unsigned, unsigned> ordered(std::size_t a, std::size_t b)
{
    return {static_cast<unsigned>(std::min(a, b)), static_cast<unsigned>(std::max(a, b))};
}

// The block adjustment: the rig lattice adjustment over the cameras of the
// mask, with the geotags and no control points or constraints.
bool adjustBlock(const Param& param, PointTrackVector& tracks, PointTrackStructVector& rawTracks,
                 CameraImageVector& cameras, const ProcCoordConverter& converter, OptimIntType intType,
                 OptimExtType extType, bundle::RigProcOverride rigOverride, int divisor, double targetError,
                 double minVariance, double minVarianceMtp, double damping, double gpsWeight,
                 const OptimizerType& optimizer, const std::vector<bool>& mask)
{
    PointTrackControlVector noControls;
    ScaleConstraintVector scales;
    OrientationConstraintVector orientations;
    const QString title = QStringLiteral("Optimize");
    return bundle::bundleLatticeGPSGCPRig(param, tracks, rawTracks, noControls, scales, orientations, cameras, converter,
                                          intType, extType, rigOverride, false, divisor, targetError, minVariance,
                                          minVarianceMtp, damping, gpsWeight, 1e-8, 0.0, 1e-8, 0.0, -1, title, optimizer,
                                          mask);
}

bool stopRequested() { return serviceProgress()->shouldStop(); }

} // namespace

CalibrateProcessingHomography::CalibrateProcessingHomography(Param& param, const ProcCoordConverter& converter,
                                                             CameraImageVector& cameras,
                                                             const PointTrackControlVector& controls,
                                                             PointTrackStructVector& trackStructs,
                                                             const FeatureSet& features, MatchSet& matches,
                                                             TwoImageRelationMatrix& relations)
    : CalibrateProcessingBase(param, converter, cameras, controls, trackStructs, features, matches), edges(relations)
{
    ZOMRA_LOG(log::info) << "******* CalibrateProcessingAlternative ********";
}

EdgeInfoRef CalibrateProcessingHomography::relation(std::size_t i, std::size_t j)
{
    EdgeInfoRef r = edges(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j));
    if (r && !r.relation->enabled)
        return EdgeInfoRef();
    return r;
}

bool CalibrateProcessingHomography::init()
{
    std::size_t withGeo = 0;
    for (const CameraImage& c : cameras.cameras)
        withGeo += c.hasGeo ? 1 : 0;
    const double f = cameras.empty() ? 0.0 : static_cast<double>(withGeo) / static_cast<double>(cameras.size());
    if (f < 0.75) {
        serviceApplicationState()->setProcFailure(13, QString::number(100.0 * f, 'g', 6), QString());
        ZOMRA_LOG(log::error) << failure_message::message();
        return false;
    }
    if (param.initial().geometricallyVerifiedMatching != 1) {
        serviceApplicationState()->setProcFailure(14, QString(), QString());
        ZOMRA_LOG(log::error) << failure_message::message();
        return false;
    }
    CalibrateProcessingBase::init();
    filterTracksDistributed(100);
    return !stopRequested();
}

bool CalibrateProcessingHomography::calibrateSeq()
{
    std::size_t present = 0;
    for (const auto& r : edges.relations)
        present += r ? 1 : 0;
    if (present == 0) {
        serviceApplicationState()->setProcFailure(15, QString(), QString());
        ZOMRA_LOG(log::error) << failure_message::message();
        return false;
    }
    const auto start = time::now();
    removeReconstructionClusterPaths(param);
    const unsigned long n = cameras.nrEnabled();
    PointTrackStructVector restTracks;
    std::vector<std::pair<unsigned int, unsigned int>> failedPairs;
    int i = 0;
    bool moreRelations = param.initial().geometricallyVerifiedMatching == 1;
    bool done = false;
    do {
        if (stopRequested())
            break;
        const int r = calibrateSeq(restTracks, failedPairs, i);
        if (r == -3)
            break;
        if (cameras.nrCalibrated() == n) {
            done = true;
        } else if (r == -1) {
            done = true;
            if (moreRelations) {
                if (fitRelations()) {
                    const QString text = QStringLiteral("Saving image relations");
                    serviceProgress()->setProgress(0, text);
                    ZOMRA_LOG(log::processing) << text;
                    // The relation matrix has no file form yet; it stays in memory.
                    serviceProgress()->setProgress(100, text);
                    done = false;
                }
                moreRelations = false;
            }
        } else {
            done = false;
            if (r > 0) {
                trackStructs = std::move(restTracks);
                restTracks = PointTrackStructVector();
            }
        }
        ++i;
        ZOMRA_LOG(log::debug) << "succ " << r << " trycount: " << i << " remaining initial tracks: "
                              << static_cast<unsigned long long>(trackStructs.size());
    } while (!done && i <= 49);

    if (stopRequested())
        return false;
    if (cameras.nrCalibratedAndEnabled() > 3)
        cameras.georeferenced = 1;
    if (!cameras.rigs.empty())
        io::ZrbMatchSet::write(matchesPath(param), matches);
    ZOMRA_LOG(log::info) << "RESULT for time Calibrate processing " << time::elapsed(start, true) << " / "
                         << time::elapsedMinutes(start) << " min.";
    return true;
}

int CalibrateProcessingHomography::calibrateSeq(PointTrackStructVector& restTracks,
                                                std::vector<std::pair<unsigned int, unsigned int>>& failedPairs,
                                                int attempt)
{
    ProgressStatusService* progress = serviceProgress();
    const InitialParams& o = param.initial();
    const std::size_t nCams = cameras.size();
    ZOMRA_LOG(log::info) << "*******************************";
    ZOMRA_LOG(log::info) << "*********calibrateSeq**********";
    ZOMRA_LOG(log::info) << "*******************************";
    ZOMRA_LOG(log::info) << static_cast<unsigned long long>(nCams) << " cameras, " << cameras.nrEnabledPrimary()
                         << " enabled primary, " << cameras.nrCalibrated() << " already calibrated";

    std::size_t m = 0, p = 0;
    for (std::size_t c = 0; c < nCams; ++c)
        if (cameras[c].enabled == 2 && !cameras[c].isCal) {
            ++m;
            if (!(cameras[c].rigIndex >= 0 && cameras[c].rigCameraIndex >= 0))
                ++p;
        }

    // --- link graph and initial pair ---
    QString text = QStringLiteral("Preparing calibration");
    progress->setProgress(0, text);
    ZOMRA_LOG(log::processing) << text;
    ZOMRA_LOG(log::debug) << static_cast<unsigned long long>(edges.size()) << " populated links";
    for (auto& r : edges.relations)
        if (r)
            r->enabled = true;

    LinkGraph graph;
    std::size_t solutionTotal = 0, bestInliers = 0, reference = 0, second = 0;
    const auto qualifies = [&](std::size_t c) {
        return cameras[c].enabled == 2 && !cameras[c].isCal && !isSecondaryStdRig(param, cameras[c], c);
    };
    for (std::size_t u = 0; u < nCams; ++u) {
        if (!qualifies(u))
            continue;
        for (std::size_t v = u + 1; v < nCams; ++v) {
            if (!qualifies(v))
                continue;
            const EdgeInfoRef rel = relation(u, v);
            if (!rel)
                continue;
            const std::size_t k = inlierCount(rel);
            graph.push_back({v, u, k > 0 ? 1.0 / static_cast<double>(k) : std::numeric_limits<double>::infinity()});
            const TwoImageRelationHomography* h = homographyOf(rel);
            const std::size_t sols = h ? h->solutions.size() : 0;
            solutionTotal += sols;
            const bool failed = std::find(failedPairs.begin(), failedPairs.end(), ordered(u, v)) != failedPairs.end();
            if (cameras[u].hasGeo && cameras[v].hasGeo && sols == 1 && !failed && k >= bestInliers) {
                bestInliers = k;
                reference = u;
                second = v;
            }
        }
        progress->setProgress(static_cast<unsigned long>(u), static_cast<unsigned long>(nCams), text);
    }
    if (stopRequested())
        return -3;
    if (bestInliers < o.threshAdd) {
        ZOMRA_LOG(log::info) << "Not enough matches (" << static_cast<unsigned long long>(bestInliers) << ")";
        return -1;
    }
    ZOMRA_LOG(log::info) << "Reference camera: " << cameras[reference].fileName << " ("
                         << static_cast<unsigned long long>(reference) << ") init frame: -> "
                         << cameras[second].fileName << " (" << static_cast<unsigned long long>(second)
                         << ") nrMatches: " << static_cast<unsigned long long>(bestInliers);
    if (stopRequested())
        return -3;

    // --- carrying the normals to the reference camera ---
    std::vector<double> dist(nCams, std::numeric_limits<double>::max());
    std::vector<std::size_t> pred(nCams);
    for (std::size_t c = 0; c < nCams; ++c)
        pred[c] = c;
    {
        std::vector<std::vector<std::pair<std::size_t, double>>> adj(nCams);
        for (const Link& l : graph) {
            adj[l.first].push_back({l.second, l.weight});
            adj[l.second].push_back({l.first, l.weight});
        }
        using Item = std::pair<double, std::size_t>;
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
        dist[reference] = 0.0;
        queue.push({0.0, reference});
        while (!queue.empty()) {
            const auto [d, u] = queue.top();
            queue.pop();
            if (d > dist[u])
                continue;
            for (const auto& [v, w] : adj[u])
                if (d + w < dist[v]) {
                    dist[v] = d + w;
                    pred[v] = u;
                    queue.push({dist[v], v});
                }
        }
    }
    struct DoubleSolutionInfo
    {
        TwoImageRelationRef ref;
        std::size_t slot = 0;
        std::vector<Eigen::Vector3d> normals;
        std::size_t from = 0;
        std::size_t to = 0;
    };
    std::vector<DoubleSolutionInfo> doubles;
    std::vector<Eigen::Vector3d> allNormals;
    allNormals.reserve(solutionTotal);
    std::size_t populated = 0;
    for (const Link& l : graph) {
        const std::size_t far = dist[l.second] > dist[l.first] ? l.second : l.first;
        const std::size_t near = far == l.first ? l.second : l.first;
        EdgeInfoRef rel = relation(far, near);
        if (!rel) {
            ZOMRA_LOG(log::info) << "No data for edge " << cameras[far].fileName << " ("
                                 << static_cast<unsigned long long>(far) << ") -> " << cameras[near].fileName << " ("
                                 << static_cast<unsigned long long>(near) << ")";
            continue;
        }
        std::vector<Eigen::Vector3d> normals = rel.normalsTo();
        std::size_t c = near;
        while (pred[c] != c) {
            const Eigen::Matrix3d R = solution(relation(c, pred[c]), 0).rotFrom();
            for (Eigen::Vector3d& nv : normals)
                nv = R * nv;
            c = pred[c];
        }
        if (c != reference) {
            ZOMRA_LOG(log::warning) << "No path from reference camera to " << static_cast<unsigned long long>(far);
            rel.relation->enabled = false;
            continue;
        }
        allNormals.insert(allNormals.end(), normals.begin(), normals.end());
        ++populated;
        if (normals.size() >= 2) {
            doubles.push_back({rel, static_cast<std::size_t>(rel.edge - edges.edges.data()), normals, l.first, l.second});
            ZOMRA_LOG(log::debug) << "Double solution " << static_cast<unsigned long long>(l.first) << " -> "
                                  << static_cast<unsigned long long>(l.second);
        } else if (normals.size() == 1 && rel.edge) {
            *rel.edge = normals.front();
        }
    }
    ZOMRA_LOG(log::info) << static_cast<unsigned long long>(populated) << " populated links for primary cameras, "
                         << static_cast<unsigned long long>(doubles.size()) << " multi-solutions ("
                         << (populated ? 100.0 * static_cast<double>(doubles.size()) / static_cast<double>(populated) : 0.0)
                         << "%)";
    if (allNormals.empty())
        return -1;
    const Eigen::Vector3d median = math::vectorMedian(allNormals);
    ZOMRA_LOG(log::info) << "Median normal vector: " << row(median);
    for (DoubleSolutionInfo& d : doubles) {
        ZOMRA_LOG(log::debug) << "Link " << cameras[d.from].fileName << " (" << static_cast<unsigned long long>(d.from)
                              << ") -> " << cameras[d.to].fileName << " (" << static_cast<unsigned long long>(d.to)
                              << "): ";
        std::size_t best = 0;
        double bestChi2 = std::numeric_limits<double>::infinity();
        for (std::size_t j = 0; j < d.normals.size(); ++j) {
            const double chi2 = (median - d.normals[j]).squaredNorm();
            ZOMRA_LOG(log::debug) << " normal " << row(d.normals[j]) << " chi2 " << chi2;
            if (chi2 < bestChi2) {
                bestChi2 = chi2;
                best = j;
            }
        }
        if (d.slot < edges.edges.size())
            edges.edges[d.slot] = d.normals[best];
        if (TwoImageRelationHomography* h = homographyOf(d.ref))
            for (std::size_t j = h->solutions.size(); j-- > 0;)
                if (j != best)
                    h->solutions.erase(h->solutions.begin() + static_cast<long>(j));
        ZOMRA_LOG(log::debug) << "Relation " << static_cast<unsigned long long>(d.ref.relation->firstImage) << ","
                              << static_cast<unsigned long long>(d.ref.relation->secondImage)
                              << ": keeping solution " << static_cast<unsigned long long>(best + 1);
    }
    doubles.clear();
    allNormals.clear();
    filterEdgesNormal(graph, median, 0.5);
    if (!relation(reference, second)) {
        ZOMRA_LOG(log::info) << "Filtered initial pair. Retrying.";
        failedPairs.push_back(ordered(reference, second));
        return 0;
    }
    if (stopRequested())
        return -3;

    // --- placement of the initial pair ---
    text = QStringLiteral("Calibrate");
    progress->setProgress(2, static_cast<unsigned long>(nCams), text);
    ZOMRA_LOG(log::processing) << text;
    double angle = 0.0;
    Eigen::Vector3d axis;
    math::rotationFromVectors(median, Eigen::Vector3d(0.0, 0.0, -1.0), angle, axis);
    const Eigen::Matrix3d R1 = Eigen::AngleAxisd(angle, axis).toRotationMatrix();
    ZOMRA_LOG(log::debug) << "Transformation of normal to z-axis: det " << R1.determinant() << " axis "
                          << row(axis) << " angle " << angle / kPi * 180.0 << "°\nTransformed normal vector: "
                          << row(R1 * median);
    std::vector<bool> blockCameras(nCams, false);
    std::vector<double> planeDistances(nCams, 0.0);
    std::size_t blockCount = 2;

    const EdgeInfoRef rel0 = relation(reference, second);
    const Solution s0 = solution(rel0, 0);
    const Eigen::Vector3d t = s0.transFrom();
    const Eigen::Vector3d t1 = R1 * t;
    const Eigen::Vector3d g = cameras[second].xyzPos - cameras[reference].xyzPos;
    math::rotationFromVectors(t1, g, angle, axis);
    const Eigen::Matrix3d R2 = Eigen::AngleAxisd(angle, axis).toRotationMatrix();
    ZOMRA_LOG(log::info) << "Translation vector: " << row(t1) << "\nGPS vector: " << row(g);
    ZOMRA_LOG(log::debug) << "GPS ref: " << row(cameras[reference].xyzPos) << " GPS second: "
                          << row(cameras[second].xyzPos) << "\nTransformation to GPS system: det "
                          << R2.determinant() << " axis " << row(axis) << " angle " << angle / kPi * 180.0
                          << "°";
    const Eigen::Matrix3d R = R2 * R1;
    planeDistances[reference] = g.norm() / t.norm();
    ZOMRA_LOG(log::info) << "Reference camera (" << static_cast<unsigned long long>(reference)
                         << ") distance from plane: " << planeDistances[reference];

    progress->setCurrentImage(cameras[reference].filePath(), 3);
    Eigen::Vector3d position;
    converter.out2proc(cameras[reference].xyzPos, position);
    cameras[reference].calibCamera->ext().setTranslation(position, true);
    setRotation(cameras[reference], R);
    blockCameras[reference] = true;
    blockCount += placeSecondaryRigImages(reference, blockCameras);

    progress->setCurrentImage(cameras[second].filePath(), 3);
    converter.out2proc(cameras[second].xyzPos, position);
    cameras[second].calibCamera->ext().setTranslation(position, true);
    setRotation(cameras[second], R * s0.rotTo());
    blockCameras[second] = true;
    planeDistances[second] = (s0.normalFrom().dot(s0.rotTo() * s0.transTo()) + 1.0) * planeDistances[reference];
    ZOMRA_LOG(log::debug) << "Distance from plane: " << planeDistances[second] << "\nTransformation: rot [°] "
                          << row(RotationMatrix(s0.rotFrom()).eulerAnglesAsDegree().transpose()) << " trans "
                          << row(s0.transTo());
    blockCount += placeSecondaryRigImages(second, blockCameras);

    // --- adding cameras ---
    std::vector<std::pair<std::size_t, std::size_t>> rejectedPairs;
    std::size_t tried = 0, failed = 0;
    bool attemptFailed = false;
    while (blockCount < m && !stopRequested()) {
        progress->setProgress(static_cast<unsigned long>(blockCount), static_cast<unsigned long>(nCams), text);
        std::size_t j = 0, k = 0;
        const std::size_t best = nextPair(blockCameras, rejectedPairs, j, k);
        if (best <= 10) {
            ZOMRA_LOG(log::info) << "Cannot add more cameras";
            break;
        }
        ZOMRA_LOG(log::info) << "Try " << cameras[j].fileName << " (camera " << static_cast<unsigned long long>(j)
                             << ") -> " << cameras[k].fileName << " (camera " << static_cast<unsigned long long>(k)
                             << "), " << static_cast<unsigned long long>(best) << " matches";
        ++tried;
        if (testAddCamera(j, k, planeDistances, true)) {
            blockCameras[k] = true;
            ++blockCount;
            ZOMRA_LOG(log::info) << "Added camera " << static_cast<unsigned long long>(k) << ", "
                                 << static_cast<unsigned long long>(blockCount) << " of "
                                 << static_cast<unsigned long long>(nCams) << " cameras in set";
            blockCount += placeSecondaryRigImages(k, blockCameras);
            progress->setCurrentImage(cameras[k].filePath(), 3);
        } else {
            rejectedPairs.push_back({j, k});
            ++failed;
            ZOMRA_LOG(log::info) << "Ignore edge " << static_cast<unsigned long long>(j) << " - "
                                 << static_cast<unsigned long long>(k);
        }
        ZOMRA_LOG(log::debug) << "Remaining primary cameras " << static_cast<unsigned long long>(p) << " tried "
                              << static_cast<unsigned long long>(tried) << " failed "
                              << static_cast<unsigned long long>(failed);
        if (tried > p && failed > tried / 2 && attempt <= 9) {
            ZOMRA_LOG(log::info) << "Too many rejections.";
            attemptFailed = true;
            break;
        }
    }
    if (stopRequested())
        return -3;

    // --- acceptance ---
    if (!attemptFailed) {
        const double oblique = hasObliqueCameras(blockCameras);
        if (oblique > 0.1) {
            ZOMRA_LOG(log::info) << "Too many oblique cameras (" << 100.0 * oblique << "%)";
            attemptFailed = true;
        } else if (oblique > 0.0) {
            ZOMRA_LOG(log::info) << 100.0 * oblique << "% oblique cameras";
        }
    }
    const double ratioThreshold = attempt < 2 ? 0.1 : 0.05;
    const double ratio = static_cast<double>(blockCount) /
                         (static_cast<double>(cameras.nrEnabled()) - static_cast<double>(cameras.nrCalibrated()));
    std::size_t counted = 0;
    for (std::size_t c = 0; c < nCams; ++c)
        if (blockCameras[c] && !isSecondaryStdRig(param, cameras[c], c))
            ++counted;
    if (attemptFailed || counted < std::min<std::size_t>(nCams, 5) || ratioThreshold >= ratio) {
        ZOMRA_LOG(log::info) << "Initial pair was unsuccessful, re-trying.";
        failedPairs.push_back(ordered(reference, second));
        return 0;
    }
    ZOMRA_LOG(log::info) << static_cast<unsigned long long>(blockCount) << " of " << static_cast<unsigned long long>(m)
                         << " remaining cameras in set";
    for (std::size_t c = 0; c < nCams; ++c)
        if (blockCameras[c])
            cameras[c].isCal = true;

    ZOMRA_LOG(log::info) << "Obtain valid tracks and triangulate";
    PointTrackVector blockTracks;
    triangulate(blockCameras, blockTracks, restTracks);
    if (stopRequested())
        return -3;

    // --- optimisation and merging of the block ---
    const auto dropBlock = [&]() {
        for (std::size_t c = 0; c < nCams; ++c)
            if (blockCameras[c])
                cameras[c].isCal = false;
        failedPairs.push_back(ordered(reference, second));
        return 0;
    };
    text = QStringLiteral("Filtering");
    progress->setProgress(0, text);
    ZOMRA_LOG(log::processing) << text;
    ZOMRA_LOG(log::debug) << "Filter tracks";
    {
        const std::size_t N = blockTracks.tracks.size();
        double threshold = 500.0;
        PointTrackVector copy;
        while (true) {
            copy = blockTracks;
            ZOMRA_LOG(log::info) << "Error threshold " << threshold;
            InitialProcessing::removeTracksError(copy, threshold);
            threshold *= 2.0;
            if (copy.tracks.size() >= 3 * (N / 4) || !(threshold < 100000.0))
                break;
        }
        if (copy.tracks.size() >= N / 4)
            blockTracks = std::move(copy);
    }
    const int d = clampDivisor(blockCount);
    const OptimizerType optimizer = o.optimizerType;
    const bool hasRigs = !cameras.rigs.empty();
    PointTrackStructVector noRaw;
    if (o.internalParamOptimization != 0 || o.externalParamOptimization != 0) {
        if (!adjustBlock(param, blockTracks, noRaw, cameras, converter, OptimIntNone, OptimExtThree,
                         bundle::RigProcOverrideStatic, d, 0.4, 7.0, 0.1, 100.0, 0.0, optimizer, blockCameras)) {
            ZOMRA_LOG(log::error) << "Error in bundle adjustment";
        } else {
            InitialProcessing::removeTracksWeight(blockTracks);
            InitialProcessing::removeTracksSize(blockTracks, 1);
            InitialProcessing::printProjectionStatistics(cameras, blockTracks, QStringLiteral("After first: "));
        }
        if (stopRequested())
            return -3;
        if (!adjustBlock(param, blockTracks, noRaw, cameras, converter, OptimIntNone, OptimExtSix,
                         bundle::RigProcOverrideStatic, d, 0.4, 7.0, 0.1, 100.0, 0.0, optimizer, blockCameras)) {
            ZOMRA_LOG(log::error) << "Error in bundle adjustment";
        } else {
            InitialProcessing::removeTracksWeight(blockTracks);
            InitialProcessing::removeTracksProject(cameras, blockTracks);
            InitialProcessing::removeTracksSize(blockTracks, 1);
            InitialProcessing::removeTracksVarianceBaseline(cameras, blockTracks, 1.0, nullptr);
            InitialProcessing::printProjectionStatistics(cameras, blockTracks, QStringLiteral("After second: "));
            const double oblique = hasObliqueCameras(blockCameras);
            if (oblique > 0.05) {
                ZOMRA_LOG(log::info) << "Rotation optimisation resulted in " << 100.0 * oblique << "% oblique cameras";
                return dropBlock();
            }
            if (blockTracks.tracks.size() < o.threshAdd) {
                ZOMRA_LOG(log::info) << "Not enough tracks";
                return dropBlock();
            }
            if (oblique > 0.0)
                uncalibrateObliqueCameras(blockCameras);
        }
        if (stopRequested())
            return -3;
        if (rig::anyOptimized(param.inputs().rigs)) {
            ReMatchProcessing::rematchRig(param, converter, cameras, blockTracks, features, matches, &edges,
                                          ReMatchProcessing::GeometryEstimateRig,
                                          ReMatchProcessing::SkipRigRematchNo);
            bundle::bundleRigRelatives(param, blockTracks, cameras, OptimIntNone, OptimExtNone, false, d, 100.0,
                                       optimizer);
            InitialProcessing::removeTracksWeight(blockTracks);
            InitialProcessing::removeTracksRig(blockTracks, cameras);
            InitialProcessing::removeTracksSize(blockTracks, 1);
        } else if (hasRigs) {
            ReMatchProcessing::rematchRig(param, converter, cameras, blockTracks, features, matches, &edges,
                                          ReMatchProcessing::GeometryEstimateNone,
                                          ReMatchProcessing::SkipRigRematchYes);
            if (o.saveBlocks) {
                if (!InitialProcessing::saveBlockAsProject(QStringLiteral("block_after_rematch"), param, cameras,
                                                           blockTracks, blockCameras))
                    ZOMRA_LOG(log::debug) << "Unable to save block as project";
                try {
                    InitialProcessing::writeMatches(param, matches, features);
                } catch (const std::runtime_error& e) {
                    ZOMRA_LOG(log::debug) << "writing matches failed: " << e.what();
                }
            }
        }
        adjustBlock(param, blockTracks, noRaw, cameras, converter, o.internalParamOptimization, OptimExtSix,
                    bundle::RigProcOverrideNone, d, 0.4, 0.05, 0.1, 100.0, 1000.0, optimizer, blockCameras);
        if (hasObliqueCameras(blockCameras) > 0.0) {
            ZOMRA_LOG(log::info) << "Oblique cameras";
            ZOMRA_LOG(log::info) << "Discarding block";
            return dropBlock();
        }
        if (blockTracks.tracks.size() < o.threshAdd) {
            ZOMRA_LOG(log::info) << "Not enough tracks";
            ZOMRA_LOG(log::info) << "Discarding block";
            return dropBlock();
        }
        const PointTrackVector saved = blockTracks;
        InitialProcessing::removeTracksWeight(blockTracks);
        InitialProcessing::removeTracksProject(cameras, blockTracks);
        if (hasRigs)
            InitialProcessing::removeTracksRig(blockTracks, cameras);
        InitialProcessing::removeTracksSize(blockTracks, 1);
        if (blockTracks.tracks.size() <= 10) {
            ZOMRA_LOG(log::info) << "Reject removing too many tracks";
            blockTracks = saved;
        } else {
            InitialProcessing::printProjectionStatistics(cameras, blockTracks,
                                                         QStringLiteral("After removing measurments weight"));
        }
    }
    if (stopRequested())
        return -3;
    if (o.saveBlocks &&
        !InitialProcessing::saveBlockAsProject(QStringLiteral("block%1").arg(attempt), param, cameras, blockTracks,
                                               blockCameras))
        ZOMRA_LOG(log::debug) << "Unable to save block as project";

    tracks.tracks.insert(tracks.tracks.end(), blockTracks.tracks.begin(), blockTracks.tracks.end());
    blockTracks.tracks.clear();

    if (o.internalParamOptimization != 0 || o.externalParamOptimization != 0) {
        adjustBlock(param, tracks, restTracks, cameras, converter, o.internalParamOptimization,
                    o.externalParamOptimization, bundle::RigProcOverrideNone, clampDivisor(cameras.nrCalibrated()), 0.4, 0.05,
                    0.1, 100.0, 1000.0, optimizer, std::vector<bool>());
        InitialProcessing::removeTracksWeight(tracks);
        InitialProcessing::removeTracksProject(cameras, tracks);
        InitialProcessing::removeTracksVarianceBaseline(cameras, tracks, 1.0, nullptr);
        if (hasRigs)
            InitialProcessing::removeTracksRig(tracks, cameras);
        InitialProcessing::removeTracksSize(tracks, 1);
        if (tracks.tracks.size() <= 9) {
            ZOMRA_LOG(log::warning) << "No tracks, try again";
            return dropBlock();
        }
        InitialProcessing::printProjectionStatistics(cameras, tracks,
                                                     QStringLiteral("After removing measurments weight"));
        if (hasObliqueCameras(std::vector<bool>()) > 0.0)
            ZOMRA_LOG(log::info) << "Global optimisation produced oblique cameras";
    }
    InitialProcessing::filterCameraTracks(param, cameras, tracks, 20, std::vector<int>(), std::vector<int>());
    if (hasRigs)
        InitialProcessing::removeTracksRig(tracks, cameras);
    InitialProcessing::removeTracksSize(tracks, 1);
    if (stopRequested())
        return -3;
    return static_cast<int>(blockCount);
}

std::size_t CalibrateProcessingHomography::placeSecondaryRigImages(std::size_t primary,
                                                                   std::vector<bool>& blockCameras)
{
    if (!isPrimaryStdRig(param, cameras[primary], primary))
        return 0;
    const auto rigIndex = static_cast<std::size_t>(cameras[primary].rigIndex);
    if (rigIndex >= cameras.rigs.size())
        return 0;
    std::size_t count = 0;
    const std::size_t rigCameras = cameras.rigs[rigIndex].secondaries.size() + 1;
    for (std::size_t q = 0; q < rigCameras; ++q) {
        const unsigned long s = cameras.findSecondaryRigCamera(primary, q);
        if (s == ~0ul || s >= cameras.size() || cameras[s].enabled != 2)
            continue;
        const RigCameraPose pose = cameras.rigSecondaryCameraPose(s);
        setRotation(cameras[s], pose.R.matrix());
        cameras[s].calibCamera->ext().setTranslation(pose.c, true);
        blockCameras[s] = true;
        ++count;
    }
    ZOMRA_LOG(log::info) << "Calibrated " << static_cast<unsigned long long>(count) << " secondary rig cameras";
    return count;
}

void CalibrateProcessingHomography::filterEdgesNormal(const LinkGraph& graph, const Eigen::Vector3d& normal,
                                                      double threshold)
{
    ZOMRA_LOG(log::info) << "Filter edges according to normal vector, threshold " << threshold;
    std::size_t counted = 0, removed = 0;
    for (const Link& l : graph) {
        EdgeInfoRef rel = relation(l.first, l.second);
        if (!rel)
            continue;
        ++counted;
        const double chi2 = rel.edge ? (normal - *rel.edge).squaredNorm() : std::numeric_limits<double>::infinity();
        if (chi2 > threshold) {
            rel.relation->enabled = false;
            ++removed;
            ZOMRA_LOG(log::debug) << "Filtered edge " << static_cast<unsigned long long>(l.first) << " -> "
                                  << static_cast<unsigned long long>(l.second) << ": chi2 " << chi2;
        }
    }
    ZOMRA_LOG(log::info) << "Removed " << static_cast<unsigned long long>(removed) << " from "
                         << static_cast<unsigned long long>(counted);
}

std::size_t CalibrateProcessingHomography::nextPair(const std::vector<bool>& blockCameras,
                                                    const std::vector<std::pair<std::size_t, std::size_t>>& rejectedPairs,
                                                    std::size_t& from, std::size_t& to)
{
    std::size_t best = 0;
    for (std::size_t j = 0; j < cameras.size(); ++j) {
        if (cameras[j].enabled != 2 || !blockCameras[j] || isSecondaryStdRig(param, cameras[j], j))
            continue;
        for (std::size_t k = 0; k < cameras.size(); ++k) {
            if (cameras[k].enabled != 2 || cameras[k].isCal || blockCameras[k])
                continue;
            if (std::find(rejectedPairs.begin(), rejectedPairs.end(), std::make_pair(j, k)) != rejectedPairs.end() ||
                std::find(rejectedPairs.begin(), rejectedPairs.end(), std::make_pair(k, j)) != rejectedPairs.end())
                continue;
            const EdgeInfoRef rel = relation(j, k);
            if (rel && inlierCount(rel) >= best) {
                best = inlierCount(rel);
                from = j;
                to = k;
            }
        }
    }
    return best;
}

bool CalibrateProcessingHomography::testAddCamera(std::size_t i, std::size_t a, std::vector<double>& planeDistances,
                                                  bool useGeotags)
{
    const EdgeInfoRef rel = relation(i, a);
    if (!rel)
        return false;
    const Solution s = solution(rel, 0);
    const Eigen::Matrix3d A = cameras[i].calibCamera->ext().R.matrix();
    const Eigen::Matrix3d Ra = A * s.rotTo();
    const Eigen::Vector3d tw = A * s.transFrom();
    const Eigen::Vector3d nw = A * s.normalFrom();
    ZOMRA_LOG(log::debug) << "Transformation in world coordinates:\ntrans " << row(tw) << "\nnormal vector "
                          << row(nw);
    const bool bothTagged = useGeotags && cameras[i].hasGeo && cameras[a].hasGeo;
    Eigen::Vector3d g = Eigen::Vector3d::Zero();
    bool geotagOk = true;
    if (bothTagged) {
        g = Eigen::Vector3d(cameras[a].xyzPos.x() - cameras[i].xyzPos.x(), cameras[a].xyzPos.y() - cameras[i].xyzPos.y(),
                            0.0);
        ZOMRA_LOG(log::debug) << "GPS translation vector: " << row(g);
        const Eigen::Vector3d gn = g / g.norm(), tn = tw / tw.norm();
        const double proj = tn.dot(gn);
        ZOMRA_LOG(log::info) << "Normalised GPS " << row(gn) << " trans " << row(tn) << " projection "
                             << proj;
        if (proj < 0.75) {
            ZOMRA_LOG(log::debug) << "Projection of GPS on translation vector < 0.75";
            geotagOk = false;
        }
    }
    const auto& model = *cameras[a].calibCamera->model();
    const int Wa = static_cast<int>(model.width()), Ha = static_cast<int>(model.height());
    const PixelBox box = warpedRect(Wa, Ha, rel.homographyTo(), cameras[a].calibCamera, cameras[i].calibCamera);
    ZOMRA_LOG(log::debug) << "rect in from coordinates: RECT{" << row(box.min) << ", " << row(box.max)
                          << "}";
    const std::int64_t w = box.max.x() - box.min.x(), h = box.max.y() - box.min.y();
    const bool overlapOk = w <= 5 * std::int64_t(Wa) && h <= 5 * std::int64_t(Ha) && w >= Wa / 5 && h >= Ha / 5;
    if (!overlapOk || !geotagOk)
        return false;

    Eigen::Vector3d position;
    if (bothTagged) {
        planeDistances[a] = g.norm() / s.transFrom().norm();
        converter.out2proc(cameras[a].xyzPos, position);
    } else {
        // The decomposed baseline is in units of camera i's plane distance.
        planeDistances[a] = (s.normalFrom().dot(s.rotTo() * s.transTo()) + 1.0) * planeDistances[i];
        position = cameras[i].calibCamera->ext().c + planeDistances[i] * tw;
        if (cameras[a].hasGeo && useGeotags)
            converter.out2proc(cameras[a].xyzPos, position);
    }
    cameras[a].calibCamera->ext().setTranslation(position, true);
    setRotation(cameras[a], Ra);
    ZOMRA_LOG(log::debug) << "Camera " << static_cast<unsigned long long>(a) << ":\nDistance from plane: "
                          << planeDistances[a];
    return true;
}

bool CalibrateProcessingHomography::cameraIsOblique(const std::shared_ptr<CalibCamera>& camera)
{
    if (!camera)
        return true;
    const double* a = camera->ext().ownParameters();
    const double quarter = kPi / 4.0;
    const bool down1 = std::abs(wrapAngle(a[0] - kPi)) < quarter && std::abs(wrapAngle(a[1])) < quarter;
    const bool down2 = std::abs(wrapAngle(a[0])) < quarter && std::abs(wrapAngle(a[1] - kPi)) < quarter;
    return !(down1 || down2);
}

double CalibrateProcessingHomography::hasObliqueCameras(const std::vector<bool>& mask) const
{
    const bool useMask = mask.size() == cameras.size() && !mask.empty();
    std::size_t considered = 0, oblique = 0;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        if (useMask ? !mask[i] : !cameras[i].isCal)
            continue;
        ++considered;
        if (cameraIsOblique(cameras[i].calibCamera)) {
            ++oblique;
            ZOMRA_LOG(log::debug) << "Overly inclined camera " << cameras[i].fileName;
        }
    }
    return considered ? static_cast<double>(oblique) / static_cast<double>(considered) : 0.0;
}

void CalibrateProcessingHomography::uncalibrateObliqueCameras(std::vector<bool>& mask)
{
    for (std::size_t i = 0; i < cameras.size() && i < mask.size(); ++i)
        if (mask[i] && cameras[i].isCal && cameras[i].enabled == 2 && cameraIsOblique(cameras[i].calibCamera)) {
            mask[i] = false;
            cameras[i].isCal = false;
        }
}

void CalibrateProcessingHomography::triangulate(const std::vector<bool>& mask, PointTrackVector& out,
                                                PointTrackStructVector& rest)
{
    time::Debugger scope(QStringLiteral("triangulate"));
    const QString text = QObject::tr("Triangulating");
    rest = PointTrackStructVector();
    out.tracks.clear();
    const std::size_t N = trackStructs.size();
    out.tracks.reserve(N);
    ZOMRA_LOG(log::debug) << "after reserve; initTracks size " << static_cast<unsigned long long>(N);
    const int cpus = std::max(1, getProcessingResources()->maxCPUs());
    omp_set_num_threads(cpus);
    const std::vector<bool> inMask(mask.begin(), mask.end());
    std::vector<char> dropSecondary(cameras.size(), 0);
    for (std::size_t c = 0; c < cameras.size(); ++c) {
        const CameraImage& cam = cameras[c];
        if (cam.rigIndex >= 0 && cam.rigCameraIndex >= 0 &&
            static_cast<std::size_t>(cam.rigIndex) < param.inputs().rigs.size()) {
            const int mode = static_cast<int>(param.inputs().rigs[static_cast<std::size_t>(cam.rigIndex)].mode);
            dropSecondary[c] = mode >= 2 && mode <= 5;
        }
    }
    std::mutex lock;
    std::atomic<std::size_t> finished{0};
    const long chunk = std::max<long>(32, static_cast<long>(N / (static_cast<std::size_t>(cpus) * 100)));
    ProgressStatusService* progress = serviceProgress();
#pragma omp parallel
    {
        bool stop = false;
#pragma omp for schedule(dynamic, chunk)
        for (long ii = 0; ii < static_cast<long>(N); ++ii) {
            if (stop)
                continue;
            const PointTrackStruct& raw = trackStructs[static_cast<std::size_t>(ii)];
            PointTrack track;
            PointTrackStruct restTrack;
            for (const RawImagePoint& o : raw.points) {
                const auto c = static_cast<std::size_t>(o.cam);
                if (o.cam >= 0 && c < inMask.size() && inMask[c]) {
                    if (!dropSecondary[c])
                        track.addPoint(o);
                } else {
                    restTrack.addPoint(o);
                }
            }
            if (track.points.size() >= 2 && bundle::compute3DPointLinear(track, cameras, false)) {
                InitialProcessing::computeProjectionError(cameras, track);
                if (!track.p3.allFinite())
                    ZOMRA_LOG(log::debug) << "Non-finite p3 after 3DPointLin: " << trackText(track);
                if (bundle::bundleStructure(track, cameras, 0.01)) {
                    if (!track.p3.allFinite()) {
                        ZOMRA_LOG(log::debug) << "Non-finite p3: " << trackText(track);
                    } else {
                        InitialProcessing::computeProjectionError(cameras, track);
                        track.index = static_cast<int>(ii);
                        std::lock_guard<std::mutex> g(lock);
                        out.tracks.push_back(std::move(track));
                    }
                }
            }
            if (restTrack.points.size() >= 2) {
                restTrack.selected = raw.selected;
                restTrack.weight = raw.weight;
                std::lock_guard<std::mutex> g(lock);
                rest.push_back(std::move(restTrack));
            }
            const std::size_t done = ++finished;
            if (done % 1000 == 0) {
                progress->setProgress(static_cast<unsigned long>(done), static_cast<unsigned long>(N), text);
                if (progress->shouldStop())
                    stop = true;
            }
        }
    }
    ZOMRA_LOG(log::debug) << "Sorting tracks to ensure reproducibility";
    std::sort(out.tracks.begin(), out.tracks.end(),
              [](const PointTrack& a, const PointTrack& b) { return a.index < b.index; });
    progress->setProgress(100, text);
    std::size_t projections = 0;
    for (const PointTrack& t : out.tracks)
        projections += t.points.size();
    ZOMRA_LOG(log::info) << "Calibrated tracks " << static_cast<unsigned long long>(out.tracks.size())
                         << " projections " << static_cast<unsigned long long>(projections) << " rest tracks "
                         << static_cast<unsigned long long>(rest.size());
}

bool CalibrateProcessingHomography::fitRelations()
{
    // The fit draws its samples from the marked raw tracks: those the
    // distributed thinning kept, or all of them before any thinning.
    bool anySelected = false;
    for (const PointTrackStruct& t : trackStructs)
        anySelected = anySelected || t.selected;
    for (PointTrackStruct& t : trackStructs)
        t.filter = !anySelected || t.selected ? 1 : 0;
    HomographyFit fit(param, cameras, trackStructs, edges);
    if (!Worker::manage(fit, QStringLiteral("Calculating more image relations"),
                        static_cast<unsigned long>(std::max(1, getProcessingResources()->maxCPUs()))))
        return false;
    static_cast<TwoImageRelationMatrix&>(edges) = fit.edges();
    edges.edges = fit.edges().edges;
    edges.edges.resize(edges.relations.size(), Eigen::Vector3d::Zero());
    return true;
}

bool CalibrateProcessingHomography::sameImages(const QStringList& paths) const
{
    if (static_cast<std::size_t>(paths.size()) != cameras.size())
        return false;
    for (std::size_t i = 0; i < cameras.size(); ++i)
        if (paths[static_cast<int>(i)] != cameras[i].filePath())
            return false;
    return true;
}

Eigen::SparseMatrix<unsigned long> CalibrateProcessingHomography::edgesInlier()
{
    const auto n = static_cast<long>(cameras.size());
    Eigen::SparseMatrix<unsigned long> out(n, n);
    std::vector<Eigen::Triplet<unsigned long>> entries;
    for (long e = 0; e < n; ++e)
        for (long i = e + 1; i < n; ++i) {
            const EdgeInfoRef rel = relation(static_cast<std::size_t>(e), static_cast<std::size_t>(i));
            if (rel)
                entries.emplace_back(e, i, static_cast<unsigned long>(inlierCount(rel)));
        }
    out.setFromTriplets(entries.begin(), entries.end());
    return out;
}

bool calibrateByHomographies(Param& param, ProcCoordConverter& converter, CameraImageVector& cameras,
                             PointTrackControlVector& controlPoints, PointTrackVector& tracks, MatchSet& matches,
                             FeatureSet* keypoints, TwoImageRelationMatrix* relations)
{
    std::unique_ptr<FeatureManager> file;
    FeatureSet* const set = keypointsFor(param, keypoints, file);
    if (!set)
        return false;
    PointTrackStructVector rawTracks;
    if (!readRawTracks(param, cameras, rawTracks))
        return false;
    EdgeInfoMatrix fitted(cameras);
    CalibrateProcessingHomography calibrator(param, converter, cameras, controlPoints, rawTracks, *set, matches,
                                             relations ? *relations : static_cast<TwoImageRelationMatrix&>(fitted));
    if (!calibrator.init())
        return false;
    if (!relations) {
        // No relation matrix at hand: the homographies of the pairs come
        // from the prepared raw tracks.
        calibrator.fitRelations();
    }
    if (!calibrator.calibrateSeq())
        return false;
    tracks = calibrator.tracks;
    return true;
}

} // namespace zomra
