#include "libzomra/init/zomra_pair_generator.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/rig_image_sampling.h"
#include "libzomra/init/zomra_camera_filter.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_image_graphics.h"
#include "libzomra/io/zomra_gdal_streamer.h"
#include "libzomra/init/zomra_overlap_estimator.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"

#include <zomra/camera/Projection.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/geom/Delaunay.h>
#include <zomra/geom/Geom3d.h>
#include <zomra/log/Log.h>
#include <zomra/math/Median.h>
#include <zomra/math/RotationMatrix.h>

#include <QDir>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>

namespace zomra {

namespace {

constexpr int kEnabled = 2;
const QString kProgressText = QStringLiteral("Generating pairs");

} // namespace

PairGenerator::PairGenerator(const Param& param, const ProcCoordConverter& converter,
                             const CameraImageVector& cameras, const PointTrackVector& tracks,
                             const PointTrackControlVector& controlPoints)
    : m_param(param), m_converter(converter), m_cameras(cameras), m_tracks(tracks), m_controlPoints(controlPoints),
      m_n(cameras.size()), m_pairExists(m_n * m_n, 0)
{
    m_geoBoxMin.setConstant(std::numeric_limits<double>::max());
    m_geoBoxMax.setConstant(std::numeric_limits<double>::lowest());
    for (std::size_t i = 0; i < m_n; ++i)
        if (m_cameras[i].enabled == kEnabled && m_cameras[i].hasGeo)
            updateMinMax3d(m_geoBoxMin, m_geoBoxMax, m_cameras[i].xyzPos);
    for (int a = 0; a < 3; ++a) {
        if (m_geoBoxMax[a] < m_geoBoxMin[a])
            continue; // no geotag: the box stays empty
        const double margin = (m_geoBoxMax[a] - m_geoBoxMin[a]) / 10.0;
        m_geoBoxMin[a] -= margin;
        m_geoBoxMax[a] += margin;
    }
}

PairGenerator::~PairGenerator() = default;

void PairGenerator::resetMap()
{
    std::fill(m_pairExists.begin(), m_pairExists.end(), 0);
}

bool PairGenerator::setPair(unsigned long i, unsigned long j)
{
    unsigned char& e = m_pairExists[i * m_n + j];
    const bool isNew = e == 0;
    e = 1;
    m_pairExists[j * m_n + i] = 1;
    return isNew;
}

void PairGenerator::addAllPairs()
{
    std::fill(m_pairExists.begin(), m_pairExists.end(), 1);
}

std::vector<ImagePair> PairGenerator::computePairsFromExistsMap() const
{
    std::vector<ImagePair> out;
    auto usable = [this](std::size_t i) {
        return m_cameras[i].enabled == kEnabled && !m_cameras[i].isFeatureless;
    };
    for (std::size_t i = 0; i < m_n; ++i) {
        if (!usable(i))
            continue;
        for (std::size_t j = i + 1; j < m_n; ++j)
            if (usable(j) && m_pairExists[i * m_n + j] && !m_cameras.sameRigInstance(i, j))
                out.emplace_back(std::uint32_t(i), std::uint32_t(j));
    }
    return out;
}

void PairGenerator::initMap(const std::vector<ImagePair>& pairs)
{
    resetMap();
    m_pairs.clear();
    for (const ImagePair& p : pairs) {
        if (p.first >= m_n || p.second >= m_n) {
            log_warning() << "Pair generator: skipping pair " << p.first << "," << p.second << " of "
                          << static_cast<unsigned long>(m_n) << " images";
            continue;
        }
        setPair(p.first, p.second);
        m_pairs.push_back(p);
    }
}

void PairGenerator::generate()
{
    serviceProgress()->setProgress(0, kProgressText);
    log_processing() << kProgressText;
    generateBasic();
    m_pairs = computePairsFromExistsMap();
    log_info() << "Pair generator nr total pairs: " << static_cast<unsigned long>(m_pairs.size());
    serviceProgress()->setProgress(100, kProgressText);
}

void PairGenerator::generateBasic()
{
    const InitialParams& o = m_param.initial();
    if (o.matchAll) {
        addAllPairs();
        return;
    }
    resetMap();
    log_info() << "Match_sequential: " << o.matchTimeNbNeighbours << " match_dist: " << o.matchRelativeDistanceImages
               << " match_MTP " << o.matchMtpMaxImagePair;
    if (o.matchTimeNbNeighbours > 0)
        addPairsSeq(o.matchTimeNbNeighbours);

    bool anyGeo = false;
    for (std::size_t i = 0; i < m_n && !anyGeo; ++i)
        anyGeo = m_cameras[i].enabled == kEnabled && m_cameras[i].hasGeo;
    if (anyGeo) {
        const Inputs& inputs = m_param.inputs();
        const double gpsMedian = medianGPSCameraDistance(inputs, m_cameras);
        log_info() << "Median camera distance " << gpsMedian;
        double triMedian = 0.0;
        if (o.matchUseTriangulation) {
            const int nrCorr = m_cameras.nrEnabled() < 500 ? 5 : 3;
            if (inputs.cameras.size() > 1)
                for (const auto& model : inputs.cameras)
                    addPairsTriangle(nrCorr, 20.0, model.first, true);
            triMedian = addPairsTriangle(nrCorr, 20.0, ~0ul, true);
            log_info() << "Median camera distance triangle " << triMedian;
        }
        const double distance = o.matchRelativeDistanceImages >= 0.0
                                    ? o.matchRelativeDistanceImages
                                    : -o.matchRelativeDistanceImages * (triMedian > 0.0 ? triMedian : gpsMedian);
        if (distance > 0.0)
            addPairsGEO(distance);
    }
    addPairsMTPs(o.matchMtpMaxImagePair);
    if (o.matchTimeMultiCamera > 0)
        addPairsMultiCam(static_cast<unsigned long>(o.matchTimeMultiCamera));
    removePairsOrientation(M_PI / 2.0);
}

void PairGenerator::generateRematch()
{
    const InitialParams& o = m_param.initial();
    serviceProgress()->setProgress(0, kProgressText);
    log_processing() << kProgressText;
    if (o.matchUseTriangulation)
        addPairsTriangle(m_cameras.nrEnabled() <= 500 ? 5 : 3, 20.0, ~0ul, false);
    addPairsMTPs(o.matchMtpMaxImagePair);
    if (!m_param.isAlternative())
        addPairsSurfaceProjectionOverlap(o.rematchOverlap, false, true);
    m_pairs = computePairsFromExistsMap();
    log_info() << "Pair generator rematch nrPairs: " << static_cast<unsigned long>(m_pairs.size());
    serviceProgress()->setProgress(100, kProgressText);
}

unsigned long PairGenerator::generateRig(bool showProgress)
{
    OverlapEstimator estimator(m_cameras, m_tracks);
    const unsigned long added =
        addPairsSurfaceProjectionOverlap(estimator, m_param.initial().rematchOverlap, true, showProgress);
    m_pairs = computePairsFromExistsMap();
    return added;
}

unsigned long PairGenerator::generateRig(OverlapEstimator& estimator)
{
    const unsigned long added =
        addPairsSurfaceProjectionOverlap(estimator, m_param.initial().rematchOverlap, true, false);
    m_pairs = computePairsFromExistsMap();
    return added;
}

void PairGenerator::addPairsSeq(int N)
{
    log_info() << "Add pairs sequential: " << N << " nr corr";
    const Inputs& inputs = m_param.inputs();
    auto stdRigSecondary = [&](std::size_t i) {
        const CameraImage& c = m_cameras[i];
        return c.rigIndex != -1 && c.rigCameraIndex != -1 && i < inputs.images.size() && inputs.isRigStd(i);
    };
    auto rigPrimary = [&](std::size_t i) { return m_cameras[i].rigIndex != -1 && m_cameras[i].rigCameraIndex == -1; };
    const bool alternative = m_param.initial().calibrationMethod == 1;

    unsigned long added = 0;
    for (std::size_t i = 0; i < m_n; ++i) {
        if (m_cameras[i].enabled != kEnabled || stdRigSecondary(i))
            continue;
        std::size_t skipped = 0;
        for (std::size_t j = i + 1; j < std::min(m_n, i + 1 + std::size_t(N) + skipped); ++j) {
            if (m_cameras[j].enabled != kEnabled || stdRigSecondary(j)) {
                ++skipped;
                continue;
            }
            if (setPair(i, j))
                ++added;
            if (!alternative || !rigPrimary(i) || !rigPrimary(j) || m_cameras[i].rigIndex != m_cameras[j].rigIndex)
                continue;
            bool adjusted = false;
            try {
                adjusted = inputs.rig(i).adjustRefCamera;
            } catch (const std::exception&) {
                // The camera set names a rig the project inputs do not hold.
            }
            if (!adjusted)
                continue;
            const std::size_t rig = std::size_t(m_cameras[i].rigIndex);
            if (rig >= m_cameras.rigs.size())
                continue;
            const std::size_t count = m_cameras.rigs[rig].secondaries.size() + 1;
            for (std::size_t k = 0; k < count; ++k) {
                const unsigned long a = m_cameras.findSecondaryRigCamera(i, k);
                const unsigned long b = m_cameras.findSecondaryRigCamera(j, k);
                // A capture without an image of that camera has nothing to pair.
                if (a >= m_n || b >= m_n)
                    continue;
                if (setPair(a, b))
                    ++added;
            }
        }
    }
    log_info() << "Add pairs sequential: " << added << " new pairs";
}

void PairGenerator::addPairsGEO(double threshold)
{
    const Inputs& inputs = m_param.inputs();
    auto usable = [&](std::size_t i) {
        const CameraImage& c = m_cameras[i];
        return c.enabled == kEnabled && !c.isFeatureless && c.hasGeo;
    };
    unsigned long added = 0;
    for (std::size_t i = 0; i < m_n; ++i) {
        if (!usable(i))
            continue;
        for (std::size_t k = i + 1; k < m_n; ++k) {
            if (!usable(k) || m_cameras.sameRigInstance(i, k) || pairExists(i, k))
                continue;
            if (computeGEODistance(inputs, m_cameras, i, k) <= threshold) {
                setPair(i, k);
                ++added;
            }
        }
    }
    log_info() << "Add pairs GEO 3D dist thres: " << threshold << ", " << added << " new pairs";
}

void PairGenerator::addPairsMTPs(int N)
{
    std::vector<std::map<unsigned long, int>> shared(m_n);
    auto enabled = [&](int cam) {
        return cam >= 0 && std::size_t(cam) < m_n && m_cameras[std::size_t(cam)].enabled == kEnabled;
    };
    for (const PointTrackControl& p : m_controlPoints.controlPoints) {
        if (p.type == MTP_CHECK_POINT)
            continue;
        for (std::size_t a = 0; a < p.points.size(); ++a) {
            if (!enabled(p.points[a].cam))
                continue;
            for (std::size_t b = a + 1; b < p.points.size(); ++b) {
                if (!enabled(p.points[b].cam))
                    continue;
                const unsigned long ia = unsigned(p.points[a].cam), ib = unsigned(p.points[b].cam);
                shared[ia][ib] += 1;
                shared[ib][ia] += 1;
            }
        }
    }
    unsigned long added = 0;
    for (std::size_t i = 0; i < m_n; ++i) {
        std::map<int, unsigned long> byCount;
        for (const auto& e : shared[i])
            byCount[e.second] = e.first;
        int taken = 0;
        for (const auto& e : byCount) {
            if (taken >= N)
                break;
            ++taken;
            if (e.second != i && setPair(i, e.second))
                ++added;
        }
    }
    log_info() << "Add pairs from MTPs: " << N << " best correspondences " << added << " new pairs";
}

void PairGenerator::addPairsMultiCam(unsigned long N)
{
    const Inputs& inputs = m_param.inputs();
    if (inputs.cameras.size() == 1)
        return;
    log_info() << "Add pairs MultiCam " << N;
    std::map<std::uint64_t, std::vector<unsigned long>> groups;
    for (std::size_t i = 0; i < m_n && i < inputs.images.size(); ++i)
        if (m_cameras[i].enabled == kEnabled)
            groups[inputs.image(i).cameraId].push_back(i);
    for (auto a = groups.begin(); a != groups.end(); ++a) {
        for (auto b = std::next(a); b != groups.end(); ++b) {
            const std::vector<unsigned long>& A = a->second;
            const std::vector<unsigned long>& B = b->second;
            const long s = long(A.size());
            if (s == 0 || A.size() != B.size())
                continue;
            const long w = long(std::min<unsigned long>(N, static_cast<unsigned long>(s)));
            for (long j = 0; j < s; ++j)
                for (long i = std::max(0l, j - w); i < std::min(j + w, s); ++i) {
                    if (i == j)
                        continue;
                    setPair(A[std::size_t(j)], B[std::size_t(i)]);
                    setPair(B[std::size_t(j)], A[std::size_t(i)]);
                }
        }
    }
}

double PairGenerator::addPairsTriangle(int nrCorr, double sigIm, unsigned long camIndex, bool useGPS)
{
    const Inputs& inputs = m_param.inputs();
    constexpr unsigned long kAll = ~0ul;
    // The frame of the border points: the geotag box in geotag mode; none in
    // position mode, whose points are in the output frame.
    Eigen::Vector3d boxMin = Eigen::Vector3d::Constant(std::numeric_limits<double>::max());
    Eigen::Vector3d boxMax = Eigen::Vector3d::Constant(std::numeric_limits<double>::lowest());
    QString mode = QStringLiteral("pos");
    if (useGPS) {
        if (m_geoBoxMin.x() == m_geoBoxMax.x() || m_geoBoxMin.y() == m_geoBoxMax.y()) {
            log_info() << "all geotags are the same: not used triangle pairs";
            return 0.0;
        }
        boxMin = m_geoBoxMin;
        boxMax = m_geoBoxMax;
        mode = QStringLiteral("GPS");
    }
    QString camName = QStringLiteral("(all)");
    if (camIndex != kAll) {
        // The name of the model through an image that uses it.
        const int image = m_cameras.indexOf(camIndex);
        camName = image >= 0 ? m_cameras.cameraUniqueName(unsigned(image)) : QString::number(camIndex);
    }
    log_info() << "Add pairs triangle cam " << static_cast<std::uint64_t>(camIndex) << " " << camName << " nrCorr "
               << nrCorr << " sigIm " << sigIm << " " << mode << " min " << boxMin.x() << " " << boxMin.y() << " max "
               << boxMax.x() << " " << boxMax.y();

    std::mt19937 engine(45634);
    std::normal_distribution<double> jitter(0.0, sigIm);
    std::normal_distribution<double> borderJitter(0.0, 1.0);
    std::vector<double> lengths;
    int added = 0, rejected = 0;

    for (int rep = 0; rep < nrCorr; ++rep) {
        std::vector<Eigen::Vector2d> points;
        std::vector<unsigned long> imageOf;
        for (std::size_t i = 0; i < m_n; ++i) {
            const CameraImage& c = m_cameras[i];
            if (c.enabled != kEnabled)
                continue;
            if (camIndex != kAll && (i >= inputs.images.size() || inputs.image(i).cameraId != camIndex))
                continue;
            Eigen::Vector2d p;
            if (useGPS) {
                if (!c.hasGeo || (camIndex == kAll && c.rigIndex != -1 && c.rigCameraIndex != -1))
                    continue;
                p.y() = c.xyzPos.y() + jitter(engine);
                p.x() = c.xyzPos.x() + jitter(engine);
            } else {
                if (!c.isCal || !c.calibCamera)
                    continue;
                Eigen::Vector3d out;
                m_converter.proc2out(c.calibCamera->ext().c, out);
                p.y() = out.y() + jitter(engine);
                p.x() = out.x() + jitter(engine);
            }
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                continue;
            points.push_back(p);
            imageOf.push_back(i);
        }
        const std::size_t n = points.size();
        if (n < 3)
            continue;
        log_debug() << static_cast<unsigned long>(n) << " points";

        if (boxMax.x() >= boxMin.x() && boxMax.y() >= boxMin.y()) {
            const double k = std::floor(std::sqrt(double(n))) + 5.0;
            const double dx = (boxMax.x() - boxMin.x()) / k, dy = (boxMax.y() - boxMin.y()) / k;
            if (boxMax.x() > boxMin.x())
                for (double x = boxMin.x(); x < boxMax.x(); x += dx) {
                    double v = borderJitter(engine), u = borderJitter(engine);
                    points.emplace_back(x + u, boxMin.y() + v);
                    v = borderJitter(engine);
                    u = borderJitter(engine);
                    points.emplace_back(x + u, boxMax.y() + v);
                }
            if (boxMax.y() > boxMin.y())
                for (double y = boxMin.y(); y < boxMax.y(); y += dy) {
                    double v = borderJitter(engine), u = borderJitter(engine);
                    points.emplace_back(boxMin.x() + u, y + v);
                    v = borderJitter(engine);
                    u = borderJitter(engine);
                    points.emplace_back(boxMax.x() + u, y + v);
                }
        }

        Delaunay delaunay;
        delaunay.insert(points);
        log_info() << "Add pairs triangle cam, nr vertices: " << delaunay.noVertices()
                   << " triangles: " << delaunay.noFaces();

        std::vector<unsigned long> neighbours;
        for (std::size_t v = 0; v < n; ++v) {
            neighbours.clear();
            delaunay.search(int(v), neighbours);
            for (unsigned long u : neighbours) {
                if (u >= n)
                    continue; // a border point
                const unsigned long a = imageOf[v], b = imageOf[u];
                if (a == b || m_cameras.sameRigInstance(a, b))
                    continue;
                if (useGPS) {
                    if (setPair(a, b))
                        ++added;
                    lengths.push_back(computeGEODistance(inputs, m_cameras, a, b));
                } else if (!pairExists(a, b)) {
                    Eigen::Vector3d ra, rb;
                    projection::getCameraRay(m_cameras[a].calibCamera->ext(), ra);
                    projection::getCameraRay(m_cameras[b].calibCamera->ext(), rb);
                    if (ra.dot(rb) >= 0.95) {
                        setPair(a, b);
                        ++added;
                    } else {
                        ++rejected;
                    }
                }
            }
        }
    }

    const double median = lengths.size() >= 5 ? math::median(lengths, lengths.size() / 2) : 100.0;
    log_info() << "Add pairs triangle cam " << static_cast<std::uint64_t>(camIndex) << " " << camName << " medDist "
               << median << " nrPairs " << static_cast<unsigned long>(lengths.size()) << " nrRejected: " << rejected
               << "/" << added;
    return median;
}

unsigned long PairGenerator::addPairsSurfaceProjectionOverlap(double threshold, bool rigOnly, bool showProgress)
{
    OverlapEstimator estimator(m_cameras, m_tracks);
    return addPairsSurfaceProjectionOverlap(estimator, threshold, rigOnly, showProgress);
}

unsigned long PairGenerator::addPairsSurfaceProjectionOverlap(OverlapEstimator& estimator, double threshold,
                                                              bool rigOnly, bool showProgress)
{
    OverlapEstimator::SkipRule skip;
    if (rigOnly)
        skip = [this](unsigned long a, unsigned long b) {
            const CameraImage& ca = m_cameras[a];
            const CameraImage& cb = m_cameras[b];
            return !(!pairExists(a, b) && ca.cameraIndex() != cb.cameraIndex() && ca.rigIndex != -1 &&
                     cb.rigIndex != -1);
        };
    else
        skip = [this](unsigned long a, unsigned long b) { return pairExists(a, b); };
    estimator.compute(skip, showProgress);

    auto usable = [this](std::size_t i) { return m_cameras[i].isCal && m_cameras[i].enabled == kEnabled; };
    unsigned long added = 0;
    for (std::size_t i = 0; i < m_n && i < estimator.m_n; ++i) {
        if (!usable(i))
            continue;
        for (std::size_t j = i + 1; j < m_n && j < estimator.m_n; ++j) {
            if (!usable(j) || pairExists(i, j))
                continue;
            const double c = estimator.overlap(i, j), d = estimator.overlap(j, i);
            if ((c > threshold && (d > threshold || d <= 0.0)) || (c <= 0.0 && d > threshold)) {
                setPair(i, j);
                ++added;
                log_debug() << "Add pair " << static_cast<unsigned long>(i) << "," << static_cast<unsigned long>(j)
                            << " overlap " << 100.0 * c << "% / " << 100.0 * d << "%";
            }
        }
    }
    log_info() << "Projection: " << added << " new pairs";
    return added;
}

bool PairGenerator::pairOrientationDifference(int a, int b, double& angle) const
{
    const Inputs& inputs = m_param.inputs();
    if (a < 0 || b < 0 || std::size_t(a) >= inputs.images.size() || std::size_t(b) >= inputs.images.size())
        return false;
    const GeoData& ga = inputs.image(std::uint64_t(a)).geo;
    const GeoData& gb = inputs.image(std::uint64_t(b)).geo;
    RotationMatrix ra, rb;
    if (ga.opk.valid() && gb.opk.valid()) {
        ra.setOmegaPhiKappa(ga.opk.omegaRad(), ga.opk.phiRad(), ga.opk.kappaRad());
        rb.setOmegaPhiKappa(gb.opk.omegaRad(), gb.opk.phiRad(), gb.opk.kappaRad());
    } else if (ga.ypr.valid() && gb.ypr.valid()) {
        const Eigen::Vector3d e1(0, 1, 0), e2(1, 0, 0), e3(0, 0, 1);
        ra.setYawPitchRoll(ga.ypr.yawRad(), ga.ypr.pitchRad(), ga.ypr.rollRad(), ga.perpCamera, e1, e2, e3);
        rb.setYawPitchRoll(gb.ypr.yawRad(), gb.ypr.pitchRad(), gb.ypr.rollRad(), gb.perpCamera, e1, e2, e3);
    } else {
        return false;
    }
    const Eigen::Vector3d va = ra.matrix().col(2).normalized();
    const Eigen::Vector3d vb = rb.matrix().col(2).normalized();
    Eigen::Vector3d axis;
    math::rotationFromVectors<double, 3>(va, vb, angle, axis);
    return true;
}

void PairGenerator::removePairsOrientation(double maxAngle)
{
    unsigned long removed = 0;
    for (std::size_t b = 0; b < m_n; ++b)
        for (std::size_t c = b + 1; c < m_n; ++c) {
            if (!pairExists(b, c))
                continue;
            double angle = 0.0;
            if (!pairOrientationDifference(int(b), int(c), angle) || !(std::abs(angle) > maxAngle))
                continue;
            log_debug() << "Removing pair " << static_cast<unsigned long>(b) << ", " << static_cast<unsigned long>(c)
                        << " because angle difference is " << std::abs(angle) << " > " << maxAngle;
            m_pairExists[b * m_n + c] = 0;
            m_pairExists[c * m_n + b] = 0;
            ++removed;
        }
    log_info() << "Remove pairs from orientation: " << removed << " removed (angle threshold " << maxAngle << ")";
}

void PairGenerator::print() const
{
    log_debug() << "num pairs: " << static_cast<unsigned long>(m_pairs.size());
    for (std::size_t k = 0; k < m_pairs.size(); ++k) {
        const ImagePair& p = m_pairs[k];
        log_debug() << "pair #" << static_cast<unsigned long>(k) << ": <" << p.first << "," << p.second << "> <"
                    << m_cameras[p.first].fileName << "," << m_cameras[p.second].fileName << ">";
    }
}

PairGeneratorHist::PairGeneratorHist(const Param& param, const ProcCoordConverter& converter,
                                     const FeatureSet& features, const CameraImageVector& cameras,
                                     const PointTrackVector& tracks, const PointTrackControlVector& controlPoints)
    : PairGenerator(param, converter, cameras, tracks, controlPoints), m_features(features)
{
}

void PairGeneratorHist::generate()
{
    const InitialParams& o = m_param.initial();
    serviceProgress()->setProgress(0, kProgressText);
    log_processing() << kProgressText;
    generateBasic();
    if (o.matchImageSimilarityMaxPairs > 0) {
        const bool withRigSecondaries =
            o.calibrationMethod == 0 ? true : rig::hasAdjustedRefCam(m_param.inputs().rigs);
        addPairsHistogram(o.matchImageSimilarityMaxPairs, withRigSecondaries);
    }
    m_pairs = computePairsFromExistsMap();
    log_info() << "Pair generator with histogram nrPairs: " << static_cast<unsigned long>(m_pairs.size());
    serviceProgress()->setProgress(100, kProgressText);
}

void PairGeneratorHist::addPairsHistogram(int N, bool withRigSecondaries)
{
    // The keypoint set describes the images of the camera set; a shorter or
    // longer set is only read as far as both reach.
    const std::size_t m = std::min<std::size_t>(m_features.size(), m_n);
    if (m == 0)
        return;
    const Inputs& inputs = m_param.inputs();
    auto stdRigSecondary = [&](std::size_t i) {
        const CameraImage& c = m_cameras[i];
        return c.rigIndex != -1 && c.rigCameraIndex != -1 && i < inputs.images.size() && inputs.isRigStd(i);
    };
    constexpr double kNone = 18446744073709551616.0; // 2^64
    std::vector<double> D(m * m, kNone);
    for (std::size_t i = 0; i < m; ++i) {
        if (!withRigSecondaries && stdRigSecondary(i))
            continue;
        for (std::size_t j = 0; j < m; ++j) {
            if (j == i || m_cameras.sameRigInstance(i, j) || (!withRigSecondaries && stdRigSecondary(j)))
                continue;
            D[i * m + j] = i < j ? double(m_features.distance(i, j)) : D[j * m + i];
        }
    }
    unsigned long added = 0;
    const std::size_t rounds = std::min<std::size_t>(std::size_t(std::max(N, 0)), m);
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t r = 0; r < rounds; ++r) {
            double* row = &D[i * m];
            const std::size_t c = std::size_t(std::min_element(row, row + m) - row);
            if (row[c] == kNone)
                break;
            if (setPair(i, c))
                ++added;
            row[c] = kNone;
        }
    log_info() << "Add pairs based on image similarity nrCorr: " << N << " nr new pairs: " << added;
}

bool PairGenerator::showPairs(const QString& path) const
{
    // A debugging aid: never a file beside the inputs or in the working
    // directory by accident.
    if (path.isEmpty() || QDir::isRelativePath(path) || m_cameras.size() == 0)
        return false;
    const int width = 4000, height = 3000;
    ImageGraphics<unsigned int>::Image image = ImageGraphics<unsigned int>::Image::Zero(height, width);
    double minX = std::numeric_limits<double>::max(), maxX = -minX, minY = minX, maxY = -minX;
    for (const CameraImage& c : m_cameras.cameras) {
        minX = std::min(minX, c.xyzPos.x());
        maxX = std::max(maxX, c.xyzPos.x());
        minY = std::min(minY, c.xyzPos.y());
        maxY = std::max(maxY, c.xyzPos.y());
    }
    const double x0 = minX - 20.0, y0 = minY - 20.0, W = maxX + 20.0 - x0, H = maxY + 20.0 - y0;
    auto pixel = [&](std::size_t i, int& col, int& row) {
        const Eigen::Vector3d& p = m_cameras[i].xyzPos;
        col = static_cast<int>((p.x() - x0) / W * width);
        row = static_cast<int>(height - (p.y() - y0) / H * height);
    };
    ImageGraphics<unsigned int> g;
    g.colour = 0x00ff00u;
    g.pointSize = 3;
    for (const ImagePair& pr : m_pairs) {
        if (pr.first >= m_cameras.size() || pr.second >= m_cameras.size())
            continue;
        int c0, r0, c1, r1;
        pixel(pr.first, c0, r0);
        pixel(pr.second, c1, r1);
        g.drawLine(image, c0, r0, c1, r1);
    }
    g.colour = 0xff0000u;
    for (std::size_t i = 0; i < m_cameras.size(); ++i) {
        int cx, cy;
        pixel(i, cx, cy);
        g.drawScanLine2(image, cx - 15, cx + 15, cy);
        int x = 15, y = 0, d = 1 - 15, e = -30;
        for (;;) {
            d += 2 * y + 3;
            g.drawScanLine2(image, cx - 1 - y, cx + 1 + y, cy + x);
            g.drawScanLine2(image, cx - 1 - y, cx + 1 + y, cy - x);
            g.drawScanLine2(image, cx - x, cx + x, cy + 1 + y);
            g.drawScanLine2(image, cx - x, cx + x, cy - 1 - y);
            if (y + 1 >= x)
                break;
            if (d >= 0) {
                x -= 1;
                e += 2;
                d += e;
            }
            y += 1;
        }
    }
    GDALStreamer out;
    if (!out.openWrite(path, 3, DByte, width, height))
        return false;
    return out.writeRGB(image, ibox_t(ipoint_t(0, 0), ipoint_t(0, 0))) && out.close();
}

} // namespace zomra
