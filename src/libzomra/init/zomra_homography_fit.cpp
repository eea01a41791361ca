#include "libzomra/init/zomra_homography_fit.h"

#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_homography_decomposer.h"
#include "libzomra/init/zomra_homography_estimator.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/init/zomra_ransac.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_param.h"

#include <zomra/framework/ProgressStatusService.h>
#include <zomra/framework/Time.h>
#include <zomra/log/Log.h>

#include <algorithm>

namespace zomra {

namespace {

bool hasAnyRelation(const TwoImageRelationMatrix& m)
{
    return std::any_of(m.relations.begin(), m.relations.end(), [](const auto& r) { return r != nullptr; });
}

} // namespace

HomographyFit::HomographyFit(const Param& param, const CameraImageVector& cameras,
                             const PointTrackStructVector& tracks, const EdgeInfoMatrix& edges)
    : Worker(1), m_param(param), m_cameras(cameras), m_tracks(tracks), m_matchCounts(cameras.size()),
      m_edges(edges), m_hadRelations(hasAnyRelation(edges))
{
}

HomographyFit::~HomographyFit()
{
    stopAndWait();
}

bool HomographyFit::hasPair(std::uint32_t i, std::uint32_t j) const
{
    return std::find_if(m_pairs.begin(), m_pairs.end(), [&](const auto& p) {
               return (p.first == i && p.second == j) || (p.first == j && p.second == i);
           }) != m_pairs.end();
}

bool HomographyFit::do_init(unsigned long& steps)
{
    const InitialParams& o = m_param.initial();
    log_info() << "fit image relations " << static_cast<unsigned long long>(m_cameras.size()) << " cameras, "
               << m_cameras.nrEnabled() << " enabled, threshold " << o.threshHom;
    m_matchCounts.assign(m_cameras.size(), {});
    m_tracks.computeNrMatches(m_matchCounts);
    m_pairs.clear();
    const std::uint32_t n = static_cast<std::uint32_t>(m_cameras.size());
    for (std::uint32_t i = 0; i < n; ++i)
        for (std::uint32_t j = i + 1; j < n; ++j) {
            if (m_hadRelations && m_edges(i, j))
                continue;
            const CameraImage& a = m_cameras[i];
            const CameraImage& b = m_cameras[j];
            if (a.enabled != 2 || b.enabled != 2)
                continue;
            if (a.isCal && b.isCal)
                continue;
            if (a.rigIndex != -1 && b.rigIndex != -1 && a.rigInstance == b.rigInstance)
                continue;
            if (InitialProcessing::camerasTooNear(int(i), int(j), m_param, m_cameras)) {
                log_debug() << "Link " << i << "," << j << " <" << a.fileName << "," << b.fileName
                            << "> discarded: GPS distance too small";
                continue;
            }
            if (i >= m_matchCounts.size())
                continue;
            const auto it = m_matchCounts[i].find(int(j));
            if (it == m_matchCounts[i].end() || it->second < 0 || std::uint64_t(it->second) < o.threshAdd)
                continue;
            m_pairs.emplace_back(i, j);
        }
    steps = m_pairs.size();
    return m_hadRelations || !m_pairs.empty();
}

bool HomographyFit::do_step(unsigned long step)
{
    const time::Debugger timing(QStringLiteral("HomographyFit::do_step"));
    doFit(m_pairs[step].first, m_pairs[step].second);
    return true;
}

double HomographyFit::computeHomography(std::uint32_t i, std::uint32_t j, Eigen::Matrix3d& H,
                                        PairSamples<PairSample>& samples, std::vector<std::uint64_t>& inlierTracks,
                                        std::vector<std::uint64_t>& outlierTracks, QString& message) const
{
    std::vector<std::uint64_t> trackIndices;
    const std::size_t reserve = m_cameras.size() ? m_tracks.size() / m_cameras.size() : 0;
    samples.reserve(reserve);
    trackIndices.reserve(reserve);
    InitialProcessing::pointPairsFromTracks(m_tracks, samples, trackIndices, i, j);
    // The threshold is in pixels; the rays are normalised image points.
    const auto focal = [&](std::uint32_t k) {
        const auto& c = m_cameras[k].calibCamera;
        return c && c->model() && c->model()->focalLength() > 0.0 ? c->model()->focalLength() : 1.0;
    };
    const double tau = m_param.initial().threshHom * 0.5 * (1.0 / focal(i) + 1.0 / focal(j));
    ScaledSymmetricErrorEstimator estimator(m_cameras[j].calibCamera, m_cameras[i].calibCamera, tau);
    HomographyModel model;
    RANSAC ransac;
    const ransac::Status status =
        ransac.estimate(model, samples, estimator, ransac::Method(3), RANSAC::DEFAULT_CONFIDENCE, 5000, 0);
    if (status != ransac::Success) {
        message = QStringLiteral("Fit failed: ") + RANSAC::errorString(status);
        return 0.0;
    }
    H = model.H;
    const std::size_t T = samples.size();
    const std::uint64_t F = samples.numFiltered;
    message = QStringLiteral("filtered %1 disregarded %2 total %3").arg(F).arg(T - F).arg(T);
    inlierTracks.clear();
    outlierTracks.clear();
    std::size_t next = 0;
    for (std::size_t k = 0; k < trackIndices.size(); ++k) {
        if (next < estimator.inliers.size() && estimator.inliers[next] == k) {
            inlierTracks.push_back(trackIndices[k]);
            ++next;
        } else {
            outlierTracks.push_back(trackIndices[k]);
        }
    }
    PairSamples<PairSample> inl;
    for (std::uint64_t k : estimator.inliers)
        inl.push_back(samples[k]);
    samples = std::move(inl);
    return T == 0 ? 0.0 : static_cast<double>(estimator.inliers.size()) / static_cast<double>(T);
}

void HomographyFit::doFit(std::uint32_t i, std::uint32_t j)
{
    const CameraImage& a = m_cameras[i];
    const CameraImage& b = m_cameras[j];
    serviceProgress()->setCurrentImage(a.path, 2);
    serviceProgress()->setCurrentImage(b.path, 2);
    Eigen::Matrix3d H = Eigen::Matrix3d::Zero();
    PairSamples<PairSample> samples;
    std::vector<std::uint64_t> inlierTracks, outlierTracks;
    QString message;
    const double fraction = computeHomography(i, j, H, samples, inlierTracks, outlierTracks, message);
    const std::uint64_t nIn = inlierTracks.size();
    const std::uint64_t nTotal = nIn + outlierTracks.size();
    const QString link = QStringLiteral("Link %1,%2 <%3,%4>: ").arg(i).arg(j).arg(a.fileName, b.fileName);
    if (fraction >= 0.3 && nIn >= m_param.initial().threshAdd) {
        HomographyDecomposer decomposer(H);
        decomposer.decompose(true);
        decomposer.visibilityConstraint(PairSamplesWrapperFirst(samples));
        if (!decomposer.solutions.empty())
            m_edges.add(i, j, nTotal, decomposer, inlierTracks, outlierTracks, m_hadRelations);
        log_info() << link << "inlier " << static_cast<unsigned long long>(nIn) << "/"
                   << static_cast<unsigned long long>(nTotal) << " (" << 100.0 * fraction << "%), "
                   << static_cast<unsigned long long>(decomposer.solutions.size()) << " solutions.";
        log_debug() << message;
    } else if (fraction > 0.0) {
        log_debug() << link << "Too few inliers (" << static_cast<unsigned long long>(nIn) << "/"
                    << static_cast<unsigned long long>(nTotal) << ", " << 100.0 * fraction << "%)" << message;
    } else {
        log_info() << link << message;
    }
    serviceProgress()->setCurrentImage(a.path, 1);
    serviceProgress()->setCurrentImage(b.path, 1);
}

} // namespace zomra
