#include "libzomra/init/zomra_bundle_motion_structure.h"

#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_bundle.h"
#include "libzomra/init/zomra_bundle_generic_entry.h"
#include "libzomra/init/zomra_bundle_lattice_common.h"
#include "libzomra/init/zomra_cholmod_workspace.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_constraints.h"
#include "libzomra/init/zomra_hom_points_calculator.h"
#include "libzomra/init/zomra_homography_estimator.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"

#include <zomra/camera/CameraExternals.h>
#include <zomra/camera/Projection.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/log/Log.h>
#include <zomra/math/GaussNoise.h>

#include <suitesparse/cholmod.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace zomra {

namespace {

using bundle::lattice_common::fixed;
using bundle::lattice_common::reset;
using bundle::lattice_common::usable;

constexpr double kFinalOutlierDensity = 1e-5;

// One observation that takes part: its track (by structure index) and its
// place in the track.
struct Observation
{
    int track;    // index into the taking-part tracks
    int point;    // index into the track's observations
    int camera;   // image index
};

// The classic motion-and-structure solver over a camera table: one
// parameter block per adjusted camera, three structure rows per taking-part
// track, damped Gauss-Newton steps on a sparse Cholesky factorisation inside
// EM rounds over a 2D image-noise model.
class MotStr
{
public:
    MotStr(PointTrackVector& tracks, CameraImageVector& cameras, OptimExtType extType, double targetError,
           double minDeterminant, double pOut, double initialDamping, int progress, const QString& text, bool one)
        : m_tracks(tracks), m_cams(cameras), m_ext(extType), m_target(targetError), m_pOut(pOut),
          m_damping(initialDamping), m_progress(progress), m_text(text), m_one(one)
    {
        m_noise.minVariance = minDeterminant;
        m_noise.maxVariance = 1e20;
    }

    // Camera table of the lattice forms: the usable cameras whose count
    // exceeds the threshold.
    void tableFromCounts(const std::vector<int>& counts, int threshold);
    // Camera table of the one-camera form.
    void tableOne(unsigned camera);
    int adjustedCameras() const { return m_nAdjusted; }

    // Track selection of the lattice forms (the incoming flags choose).
    void selectOffered();
    // Track selection of the one-camera form (tracks seen by the camera).
    void selectForCamera(int camera);

    // The adjustment; the cameras' externals and the tracks hold the last
    // accepted state afterwards.
    void run();
    // The final pass of the lattice forms.
    void finalPass(bool optVar);
    // End of the one-camera form: every taking-part track gets its
    // structure position and error -1.
    void finishOne();

    const GaussNoise<double, 2>& noise() const { return m_noise; }

private:
    bool adjusted(int camera) const { return m_count[std::size_t(camera)] >= 0; }
    bool valid(int camera) const
    {
        return camera >= 0 && std::size_t(camera) < m_cams.size() && usable(m_cams[std::size_t(camera)]);
    }
    const CalibCamera& cam(int camera) const { return *m_cams[std::size_t(camera)].calibCamera; }
    const CalibratedImagePoint& point(const Observation& o) const
    {
        return m_tracks.tracks[std::size_t(m_taking[std::size_t(o.track)])].points[std::size_t(o.point)];
    }
    CalibratedImagePoint& point(const Observation& o)
    {
        return m_tracks.tracks[std::size_t(m_taking[std::size_t(o.track)])].points[std::size_t(o.point)];
    }
    const double* structure(int track) const { return m_struct.data() + 3 * std::size_t(track); }
    // The error of one observation with the working parameters, scaled by
    // f; false (and a zero error) when the camera cannot image the point,
    // behind a perspective camera for one.
    bool error(const Observation& o, double f, double& ex, double& ey) const;
    // Error with factor w / s over every observation: RMS per component;
    // the largest squared error in maxSq, and in failures the observations
    // of positive weight whose point the camera cannot image.
    double measure(double& maxSq, long& failures) const;
    // Lays out the columns of A once.
    void pattern(cholmod_sparse* A);
    // Writes the derivatives into A and the errors into r.
    void linearise(cholmod_sparse* A, double* r) const;
    void acceptStep();
    void restoreStep();
    // Re-estimates the noise model and the weights; the new error.
    double emStep(double& maxSq, long& failures);
    void readStructure();
    void readMotion();
    void writeMotion(bool update);

    PointTrackVector& m_tracks;
    CameraImageVector& m_cams;
    OptimExtType m_ext;
    double m_target, m_pOut, m_damping;
    int m_progress;
    QString m_text;
    bool m_one;

    std::vector<int> m_offset, m_count; // per camera; -1 when not adjusted
    int m_nAdjusted = 0;
    long m_nrMotion = 0;
    std::vector<int> m_taking;          // the taking-part tracks, in order
    std::vector<Observation> m_obs;     // their observations in usable cameras
    std::vector<Eigen::Vector2d> m_kept; // raw errors of the last EM step
    std::vector<char> m_imaged;         // ... and whether they could be measured
    long m_nrMeas = 0;
    long m_entries = 0;                 // entries allocated in A
    long m_listed = 0;                  // entries listed by the pattern
    std::vector<double> m_motion, m_struct;
    GaussNoise<double, 2> m_noise;
};

void MotStr::tableFromCounts(const std::vector<int>& counts, int threshold)
{
    m_offset.assign(m_cams.size(), -1);
    m_count.assign(m_cams.size(), -1);
    for (std::size_t c = 0; c < m_cams.size(); ++c) {
        if (!usable(m_cams[c]) || c >= counts.size() || counts[c] <= threshold)
            continue;
        const int n = static_cast<int>(m_cams[c].calibCamera->ext().parameterCount(m_ext));
        m_offset[c] = static_cast<int>(m_nrMotion);
        m_count[c] = n;
        m_nrMotion += n;
        ++m_nAdjusted;
    }
}

void MotStr::tableOne(unsigned camera)
{
    m_offset.assign(m_cams.size(), -1);
    m_count.assign(m_cams.size(), -1);
    const int n = static_cast<int>(m_cams[camera].calibCamera->ext().parameterCount(m_ext));
    m_offset[camera] = 0;
    m_count[camera] = n;
    m_nrMotion = n;
    m_nAdjusted = 1;
}

void MotStr::selectOffered()
{
    long skip3D = 0, skip = 0, invalid = 0, observations = 0;
    for (std::size_t k = 0; k < m_tracks.tracks.size(); ++k) {
        PointTrack& t = m_tracks.tracks[k];
        if (!t.useInBundle) {
            ++skip3D;
            continue;
        }
        if (t.points.empty()) {
            ++skip;
            t.useInBundle = false;
            continue;
        }
        long i = 0, j = 0, params = 0;
        for (CalibratedImagePoint& o : t.points) {
            o.weight = 1.0;
            if (!valid(o.cam))
                continue;
            ++j;
            if (hom_point::invalid(o.p2h) && !inverseTransform(cam(o.cam), o.p2, o.p2h)) {
                o.p2h.setZero();
                o.weight = 0.0;
                ++invalid;
            }
            if (adjusted(o.cam)) {
                params += m_count[std::size_t(o.cam)];
                ++i;
            }
        }
        if (i > 0 && j > 1) {
            const int track = static_cast<int>(m_taking.size());
            m_taking.push_back(static_cast<int>(k));
            for (std::size_t p = 0; p < t.points.size(); ++p)
                if (valid(t.points[p].cam))
                    m_obs.push_back({track, static_cast<int>(p), t.points[p].cam});
            observations += j;
            m_entries += 6 * j + 2 * params;
        } else {
            ++skip;
            t.useInBundle = false;
        }
    }
    m_nrMeas = 2 * observations;
    log_debug() << "nr3D: " << m_taking.size() << " nrSkip3D: " << skip3D << " nrSkip: " << skip
                << " nrMeas:" << m_nrMeas << " nrMotion: " << m_nrMotion << " nrStruct: " << 3 * m_taking.size()
                << " nrCameras: " << m_cams.size() << " nrInvalidProj: " << invalid;
}

void MotStr::selectForCamera(int camera)
{
    long observations = 0;
    const long n = m_count[std::size_t(camera)];
    for (std::size_t k = 0; k < m_tracks.tracks.size(); ++k) {
        PointTrack& t = m_tracks.tracks[k];
        t.useInBundle = false;
        long i = 0;
        for (CalibratedImagePoint& o : t.points) {
            o.weight = 1.0;
            if (!valid(o.cam))
                continue;
            if (hom_point::invalid(o.p2h) && !inverseTransform(cam(o.cam), o.p2, o.p2h)) {
                o.p2h.setZero();
                o.weight = 0.0;
            }
            ++i;
        }
        if (i >= 1 && t.points.size() >= 2 && t.hasCamIndex(camera)) {
            t.useInBundle = true;
            const int track = static_cast<int>(m_taking.size());
            m_taking.push_back(static_cast<int>(k));
            for (std::size_t p = 0; p < t.points.size(); ++p)
                if (valid(t.points[p].cam))
                    m_obs.push_back({track, static_cast<int>(p), t.points[p].cam});
            observations += i;
            m_entries += 6 * i + 2 * n;
        }
    }
    m_nrMeas = 2 * observations;
    log_debug() << "nr3D: " << m_taking.size() << " nrMeas:" << m_nrMeas << " nrMotion: " << m_nrMotion
                << " nrStruct: " << 3 * m_taking.size() << " nrCameras: " << m_cams.size();
}

void MotStr::readMotion()
{
    for (std::size_t c = 0; c < m_cams.size(); ++c)
        if (m_offset[c] >= 0 && m_count[c] > 0)
            m_cams[c].calibCamera->ext().getParameters(m_motion.data() + m_offset[c], m_ext);
}

void MotStr::writeMotion(bool update)
{
    for (std::size_t c = 0; c < m_cams.size(); ++c)
        if (m_offset[c] >= 0 && m_count[c] > 0)
            m_cams[c].calibCamera->ext().setParameters(m_motion.data() + m_offset[c], m_ext, update);
}

void MotStr::readStructure()
{
    for (std::size_t t = 0; t < m_taking.size(); ++t) {
        const Eigen::Vector3d& p = m_tracks.tracks[std::size_t(m_taking[t])].p3;
        std::copy(p.data(), p.data() + 3, m_struct.data() + 3 * t);
    }
}

bool MotStr::error(const Observation& o, double f, double& ex, double& ey) const
{
    const CalibratedImagePoint& p = point(o);
    const double* X = structure(o.track);
    const bool imaged =
        adjusted(o.camera)
            ? compErr(cam(o.camera), nullptr, m_motion.data() + m_offset[std::size_t(o.camera)], X, p.p2.x(),
                      p.p2.y(), f, ex, ey, OptimIntNone, m_ext)
            : compErr(cam(o.camera), Eigen::Vector3d(X[0], X[1], X[2]), p.p2.x(), p.p2.y(), f, ex, ey);
    if (!imaged)
        ex = ey = 0.0;
    return imaged;
}

double MotStr::measure(double& maxSq, long& failures) const
{
    double sum = 0.0;
    maxSq = 0.0;
    failures = 0;
    for (const Observation& o : m_obs) {
        const CalibratedImagePoint& p = point(o);
        double ex, ey;
        if (!error(o, p.weight / p.scale, ex, ey) && p.weight > 0.0)
            ++failures;
        const double sq = ex * ex + ey * ey;
        sum += sq;
        maxSq = std::max(maxSq, sq);
    }
    return m_nrMeas > 0 ? std::sqrt(sum / double(m_nrMeas)) : 0.0;
}

void MotStr::pattern(cholmod_sparse* A)
{
    auto* Ap = static_cast<SuiteSparse_long*>(A->p);
    auto* Anz = static_cast<SuiteSparse_long*>(A->nz);
    auto* Ai = static_cast<SuiteSparse_long*>(A->i);
    long col = 0, nz = 0;
    for (const Observation& o : m_obs) {
        const int n = adjusted(o.camera) ? m_count[std::size_t(o.camera)] : 0;
        const long off = adjusted(o.camera) ? m_offset[std::size_t(o.camera)] : 0;
        for (int axis = 0; axis < 2; ++axis) {
            Ap[col] = nz;
            for (int k = 0; k < n; ++k)
                Ai[nz++] = off + k;
            for (int k = 0; k < 3; ++k)
                Ai[nz++] = m_nrMotion + 3L * o.track + k;
            Anz[col] = n + 3;
            ++col;
        }
    }
    Ap[col] = nz;
    m_listed = nz;
}

void MotStr::linearise(cholmod_sparse* A, double* r) const
{
    auto* Ax = static_cast<double*>(A->x);
    const auto* Ap = static_cast<const SuiteSparse_long*>(A->p);
    long col = 0;
    std::vector<double> jx(std::size_t(std::max<long>(m_nrMotion, 1)) + 3), jy(jx.size());
    for (const Observation& o : m_obs) {
        const CalibratedImagePoint& p = point(o);
        const double f = p.weight / p.scale;
        const double* X = structure(o.track);
        double ex = 0.0, ey = 0.0;
        int n = 0;
        if (adjusted(o.camera)) {
            n = m_count[std::size_t(o.camera)];
            std::fill(jx.begin(), jx.begin() + n + 3, 0.0);
            std::fill(jy.begin(), jy.begin() + n + 3, 0.0);
            if (!compJacMS(cam(o.camera), nullptr, m_motion.data() + m_offset[std::size_t(o.camera)], X, p.p2.x(),
                           p.p2.y(), f, jx.data(), jy.data(), jx.data() + n, jy.data() + n, ex, ey, OptimIntNone,
                           m_ext))
                ex = ey = 0.0;
        } else {
            std::fill(jx.begin(), jx.begin() + 3, 0.0);
            std::fill(jy.begin(), jy.begin() + 3, 0.0);
            if (!compJacS(cam(o.camera), Eigen::Vector3d(X[0], X[1], X[2]), p.p2.x(), p.p2.y(), f, jx.data(),
                          jy.data(), ex, ey))
                ex = ey = 0.0;
        }
        std::copy(jx.begin(), jx.begin() + n + 3, Ax + Ap[col]);
        r[col++] = ex;
        std::copy(jy.begin(), jy.begin() + n + 3, Ax + Ap[col]);
        r[col++] = ey;
    }
}

void MotStr::acceptStep()
{
    writeMotion(true);
    for (std::size_t t = 0; t < m_taking.size(); ++t) {
        const double* s = m_struct.data() + 3 * t;
        m_tracks.tracks[std::size_t(m_taking[t])].p3 = Eigen::Vector3d(s[0], s[1], s[2]);
    }
}

void MotStr::restoreStep()
{
    readMotion();
    readStructure();
}

double MotStr::emStep(double& maxSq, long& failures)
{
    reset(m_noise);
    m_kept.resize(m_obs.size());
    m_imaged.resize(m_obs.size());
    double weightedSq = 0.0;
    for (std::size_t i = 0; i < m_obs.size(); ++i) {
        const CalibratedImagePoint& p = point(m_obs[i]);
        double ex, ey;
        m_imaged[i] = error(m_obs[i], 1.0 / p.scale, ex, ey);
        m_kept[i] = Eigen::Vector2d(ex, ey);
        if (!m_imaged[i])
            continue;
        m_noise.addMultiplyVVtr(m_kept[i], p.weight);
        weightedSq += p.weight * p.weight * (ex * ex + ey * ey);
    }
    m_noise.finish();

    const double pOut = m_one ? kFinalOutlierDensity : m_pOut;
    long outliers = 0;
    std::size_t i = 0;
    for (std::size_t t = 0; t < m_taking.size(); ++t) {
        PointTrack& track = m_tracks.tracks[std::size_t(m_taking[t])];
        double sum = 0.0;
        for (; i < m_obs.size() && m_obs[i].track == static_cast<int>(t); ++i) {
            CalibratedImagePoint& p = point(m_obs[i]);
            // A point the camera cannot image is no inlier of it.
            const double L = m_imaged[i] ? m_noise.likelihood(m_kept[i]) : 0.0;
            p.weight = L / (pOut + L);
            if (p.weight < 0.5)
                ++outliers;
            sum += p.weight;
        }
        if (sum <= 1.0) {
            if (m_one) {
                log_debug() << "sumweight " << sum << " reinitialize point " << track.index;
                bundle::compute3DPointLinearRobust(track, m_cams);
            } else {
                bundle::compute3DPointLinearRobust(track, m_cams, m_noise, pOut);
            }
            // The next linearisation starts from the new position.
            std::copy(track.p3.data(), track.p3.data() + 3, m_struct.data() + 3 * t);
        }
    }
    const double ratio = 2.0 * m_noise.weightSum / double(m_nrMeas);
    const double error = measure(maxSq, failures);
    if (m_one) {
        log_debug() << "pixel err: " << std::sqrt(weightedSq / double(m_nrMeas)) << " cov: "
                    << m_noise.covariance(0, 0) << " " << m_noise.covariance(0, 1) << " "
                    << m_noise.covariance(1, 1) << " sumWeight: " << ratio << " nrOutliers: " << outliers;
        log_debug() << "new error: " << error << " max: " << std::sqrt(maxSq);
    } else {
        log_debug() << "pixel err: " << error << " covMeas: " << m_noise.covariance(0, 0) << " "
                    << m_noise.covariance(0, 1) << " " << m_noise.covariance(1, 1) << " sumWeight: " << ratio
                    << " nrOutliers: " << outliers << " new error: " << error << " max: " << std::sqrt(maxSq);
    }
    return error;
}

void MotStr::run()
{
    m_motion.assign(std::size_t(m_nrMotion), 0.0);
    m_struct.assign(3 * m_taking.size(), 0.0);
    readMotion();
    readStructure();

    const long nrpar = m_nrMotion + 3L * static_cast<long>(m_taking.size());
    if (m_nrMeas == 0 || nrpar == 0) {
        // Nothing to adjust; the cameras and tracks keep their values.
        log_debug() << "Bundle: nothing to adjust";
        return;
    }

    bundle::CholmodWorkspace workspace(nrpar, m_nrMeas, m_entries);
    cholmod_common& common = workspace.common;
    cholmod_dense*& r = workspace.r;
    cholmod_dense*& b = workspace.b;
    cholmod_sparse*& A = workspace.A;
    cholmod_factor*& L = workspace.L;
    if (!workspace.allocated()) {
        log_warning() << "Bundle: cannot allocate the normal equations";
        return;
    }

    pattern(A);
    double maxSq = 0.0;
    long bestFailures = 0;
    const double E0 = measure(maxSq, bestFailures);
    log_debug() << "alloc size of A " << m_entries << " needed " << m_listed << " nrMeas " << m_nrMeas << " "
                << A->ncol << " nrpar " << nrpar << " " << nrpar << " errorMeas: " << E0 << " error: " << E0
                << " max: " << std::sqrt(maxSq);

    double best = E0, atp = E0, previousRatio = 2.0;
    double dX = 0.0, rho = 0.0;
    bool solved = false;
    double alpha[2] = {1.0, 0.0}, beta0[2] = {0.0, 0.0};
    ProgressStatusService* progress = serviceProgress();
    for (int e = 0; e < 10; ++e) {
        bool noMoreIterations = false;
        for (int k = 0; k < 50 && !noMoreIterations; ++k) {
            progress->setProgress(m_progress == -1 ? (50 * e + k) * 100 / 500 : m_progress, m_text);
            linearise(A, static_cast<double*>(r->x));
            cholmod_l_sdmult(A, 0, alpha, beta0, r, b, &common);
            if (!L) {
                L = cholmod_l_analyze(A, &common);
                if (!L) {
                    log_warning() << "Bundle: analysis of the normal equations failed";
                    noMoreIterations = true;
                    break;
                }
            }
            bool lastOfRound = false;
            for (int attempt = 0; attempt < 10; ++attempt) {
                bool lastOfIteration = false;
                double E = 0.0;
                long failures = bestFailures;
                const double dampingBefore = m_damping;
                double beta[2] = {m_damping, 0.0};
                common.status = CHOLMOD_OK;
                cholmod_l_factorize_p(A, beta, nullptr, 0, L, &common);
                if (common.status == CHOLMOD_NOT_POSDEF) {
                    E = 2.0 * best;
                    m_damping *= 2.0;
                    log_debug() << "Matrix not positive definite; increase damping to " << m_damping;
                } else {
                    cholmod_dense* x =
                        common.status < CHOLMOD_OK ? nullptr : cholmod_l_solve(CHOLMOD_A, L, b, &common);
                    if (!x)
                        break;
                    const double* d = static_cast<const double*>(x->x);
                    if (m_one) {
                        bool finite = true;
                        for (long i = 0; i < nrpar; ++i)
                            finite = finite && std::isfinite(d[i]);
                        if (!finite) {
                            log_debug() << "Solve resulted in NaN parameters";
                            if (m_damping > 1e25)
                                noMoreIterations = true;
                            else
                                m_damping *= 6.0;
                        }
                    }
                    double sum = 0.0;
                    for (long i = 0; i < m_nrMotion; ++i) {
                        m_motion[std::size_t(i)] -= d[i];
                        sum += std::abs(d[i]);
                    }
                    for (long i = m_nrMotion; i < nrpar; ++i) {
                        m_struct[std::size_t(i - m_nrMotion)] -= d[i];
                        sum += std::abs(d[i]);
                    }
                    cholmod_l_free_dense(&x, &common);
                    dX = sum / double(nrpar);
                    const double* rv = static_cast<const double*>(r->x);
                    double rs = 0.0;
                    for (long i = 0; i < m_nrMeas; ++i)
                        rs += std::abs(rv[i]);
                    rho = rs / double(m_entries);
                    solved = true;
                    double maxStep = 0.0;
                    E = measure(maxStep, failures);
                    atp = E;
                    if (E <= m_target && (!m_one || dampingBefore <= 1e-6))
                        lastOfRound = true;
                }
                const double dE = best > 0.0 ? (best - E) / best : 0.0;
                // An observation whose point the camera cannot image has no
                // error to measure; a step that loses more of them is no
                // better, however small the error of the rest.
                if (E <= best && failures <= bestFailures) {
                    best = E;
                    bestFailures = failures;
                    m_damping *= 0.5;
                    acceptStep();
                    lastOfIteration = true;
                    if (std::abs(dE) <= 1e-4)
                        lastOfRound = true;
                } else {
                    m_damping *= 2.0;
                    restoreStep();
                }
                if (progress->shouldStop() || m_damping <= 1e-6 || (solved && (rho <= 1e-5 || dX <= 1e-8)))
                    lastOfRound = true;
                const double ratio = m_one ? m_noise.weightSum / double(m_nrMeas)
                                           : 2.0 * m_noise.weightSum / double(m_nrMeas);
                log_info() << "Bund: " << e << "/" << (lastOfRound ? 50 : k) << " E: " << fixed(E) << "("
                           << fixed(best) << ")" << " dE: " << fixed(dE) << " dX: " << fixed(dX)
                           << " d: " << fixed(m_damping) << " atp: " << fixed(m_one ? E : atp) << " ("
                           << fixed(ratio) << ")";
                if (lastOfIteration || lastOfRound)
                    break;
            }
            if (lastOfRound)
                noMoreIterations = true;
        }
        best = emStep(maxSq, bestFailures);
        atp = best;
        log_debug() << "iEM " << e << " err: " << best << " d: " << m_damping;
        const double ratio = 2.0 * m_noise.weightSum / double(m_nrMeas);
        if (std::abs(ratio - previousRatio) <= 0.001 && m_damping <= 1e-6)
            break;
        if (progress->shouldStop())
            break;
        previousRatio = ratio;
    }
}

void MotStr::finalPass(bool optVar)
{
    writeMotion(true);
    const hom_point::UpdateScope scope = hom_point::requiredUpdateScope(OptimIntNone, m_ext);
    const long n = static_cast<long>(m_tracks.tracks.size());
    const int chunk = std::max(32, static_cast<int>(n / 1000));
#pragma omp parallel for schedule(dynamic, chunk)
    for (long k = 0; k < n; ++k) {
        PointTrack& t = m_tracks.tracks[std::size_t(k)];
        bool changed = false;
        hom_point::compute(m_cams, scope, t, changed);
        if (!t.useInBundle && optVar) {
            bundle::compute3DPointLinear(t, m_cams, false);
            bundle::bundleStructure(t, m_cams, m_noise, 0.01);
        } else if (changed) {
            for (CalibratedImagePoint& o : t.points) {
                if (!valid(o.cam) || hom_point::invalid(o.p2h) || std::abs(o.weight) >= 1e-64)
                    continue;
                double ex, ey;
                if (!compErr(cam(o.cam), t.p3, o.p2.x(), o.p2.y(), 1.0 / o.scale, ex, ey))
                    continue;
                const double L = m_noise.likelihood(Eigen::Vector2d(ex, ey));
                o.weight = L / (kFinalOutlierDensity + L);
            }
        }
    }
}

void MotStr::finishOne()
{
    writeMotion(true);
    for (std::size_t t = 0; t < m_taking.size(); ++t) {
        PointTrack& track = m_tracks.tracks[std::size_t(m_taking[t])];
        track.error = -1.0;
        if (!m_struct.empty()) {
            const double* s = m_struct.data() + 3 * t;
            track.p3 = Eigen::Vector3d(s[0], s[1], s[2]);
        }
    }
}

// The parameter set the generic adjustment reads: default inputs.
struct NeutralGenericInputs
{
    ProcCoordConverter converter;
    Inputs inputs;
    Param param{QString(), QString(), inputs};
    PointTrackStructVector rawTracks;
    PointTrackControlVector controls;
    ScaleConstraintVector scales;
    OrientationConstraintVector orientations;
};

} // namespace

int BundleMotStr::bundleMotStrLattice(PointTrackVector& tracks, CameraImageVector& cameras, int grid,
                                      double targetError, double minDeterminant, double pOut, double initialDamping,
                                      OptimExtType extType, int progress, const QString& text,
                                      OptimizerType optimizer)
{
    std::vector<int> counts(cameras.size(), -1);
    if (grid <= 1) {
        for (PointTrack& t : tracks.tracks) {
            t.useInBundle = true;
            for (const CalibratedImagePoint& o : t.points)
                if (o.cam >= 0 && std::size_t(o.cam) < cameras.size() && usable(cameras[std::size_t(o.cam)]))
                    ++counts[std::size_t(o.cam)];
        }
    } else {
        Bundle::filterTracksGrid(counts, cameras, tracks, double(grid), progress,
                                 progress == -1 ? QStringLiteral("Optimize init.") : text);
    }
    if (serviceProgress()->shouldStop())
        return 0;
    return bundleMotStrLattice(tracks, cameras, counts, 1, targetError, minDeterminant, pOut, initialDamping,
                               extType, true, progress, text, optimizer);
}

int BundleMotStr::bundleMotStrLattice(PointTrackVector& tracks, CameraImageVector& cameras,
                                      const std::vector<int>& counts, int threshold, double targetError,
                                      double minDeterminant, double pOut, double initialDamping,
                                      OptimExtType extType, int progress, const QString& text,
                                      OptimizerType optimizer)
{
    for (PointTrack& t : tracks.tracks)
        t.useInBundle = true;
    if (serviceProgress()->shouldStop())
        return 0;
    return bundleMotStrLattice(tracks, cameras, counts, threshold, targetError, minDeterminant, pOut, initialDamping,
                               extType, false, progress, text, optimizer);
}

int BundleMotStr::bundleMotStrLattice(PointTrackVector& tracks, CameraImageVector& cameras,
                                      const std::vector<int>& counts, int threshold, double targetError,
                                      double minDeterminant, double pOut, double initialDamping,
                                      OptimExtType extType, bool optVar, int progress, const QString& text,
                                      OptimizerType optimizer)
{
    switch (optimizer) {
    case OptimizerStandard:
        log_debug() << "Using CLASSIC bundle adjustment";
        return bundleMotStrLatticeClassic(tracks, cameras, counts, threshold, targetError, minDeterminant, pOut,
                                          initialDamping, extType, optVar, progress, text);
    case OptimizerGeneric: {
        log_debug() << "Using CERES bundle adjustment";
        std::vector<unsigned> images;
        for (std::size_t c = 0; c < cameras.size() && c < counts.size(); ++c)
            if (counts[c] > threshold)
                images.push_back(static_cast<unsigned>(c));
        NeutralGenericInputs in;
        return bundle::runGenericBundle(images, -1, threshold, true, initialDamping, 1e-6, targetError,
                                        minDeterminant, 0.001, extType, OptimIntNone, in.param,
                                        bundle::RigProcOverrideIgnore, false, optVar, progress, text, 0.0, 0.0, 0.0,
                                        in.converter, cameras, in.rawTracks, tracks, in.controls, in.scales,
                                        in.orientations);
    }
    default:
        log_debug() << "Unsupported BundleOptimizerType " << static_cast<int>(optimizer);
        return 0;
    }
}

int BundleMotStr::bundleMotStrOne(PointTrackVector& tracks, CameraImageVector& cameras, unsigned camera,
                                  double targetError, double minDeterminant, double initialDamping,
                                  OptimExtType extType, int progress, const QString& text, OptimizerType optimizer)
{
    if (optimizer != OptimizerStandard && optimizer != OptimizerGeneric) {
        log_error() << "Unsupported BundleOptimizerType " << static_cast<int>(optimizer);
        return 0;
    }
    if (camera >= cameras.size() || !cameras[camera].calibCamera) {
        log_warning() << "Bundle camera: " << camera << " is not a camera of the block (" << cameras.size()
                      << " cameras)";
        return 0;
    }
    if (optimizer == OptimizerGeneric) {
        NeutralGenericInputs in;
        return bundle::runGenericBundle({camera}, -1, -1, true, initialDamping, 1e-6, targetError, minDeterminant,
                                        0.001, extType, OptimIntNone, in.param, bundle::RigProcOverrideIgnore, false,
                                        false, progress, text, 0.0, 0.0, 0.0, in.converter, cameras, in.rawTracks,
                                        tracks, in.controls, in.scales, in.orientations);
    }
    log_info() << "Bundle camera: " << camera << " tracks: " << tracks.tracks.size() << " "
               << zomra::text::toString(extType);
    MotStr solver(tracks, cameras, extType, targetError, minDeterminant, kFinalOutlierDensity, initialDamping,
                  progress, text, true);
    solver.tableOne(camera);
    solver.selectForCamera(static_cast<int>(camera));
    solver.run();
    solver.finishOne();
    log_debug() << "Bundle pair done.";
    return 1;
}

int bundleMotStrLatticeClassic(PointTrackVector& tracks, CameraImageVector& cameras, const std::vector<int>& counts,
                               int threshold, double targetError, double minDeterminant, double pOut,
                               double initialDamping, OptimExtType extType, bool optVar, int progress,
                               const QString& text)
{
    MotStr solver(tracks, cameras, extType, targetError, minDeterminant, pOut, initialDamping, progress, text, false);
    solver.tableFromCounts(counts, threshold);
    log_debug() << "Bundle mot str use: " << solver.adjustedCameras() << " cameras, tracks: " << tracks.tracks.size()
                << " cams: " << cameras.size() << " optExt: " << zomra::text::toString(extType) << " optVar "
                << static_cast<int>(optVar) << " pOut: " << pOut;
    solver.selectOffered();
    solver.run();
    solver.finalPass(optVar);
    log_debug() << "Bundle done.";
    return 1;
}

} // namespace zomra
