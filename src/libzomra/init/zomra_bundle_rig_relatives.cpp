#include "libzomra/init/zomra_bundle_rig_relatives.h"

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
#include <zomra/camera/CameraModels.h>
#include <zomra/camera/Projection.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/framework/Time.h>
#include <zomra/log/Log.h>
#include <zomra/math/GaussNoise.h>
#include <zomra/math/RotationMatrix.h>

#include <suitesparse/cholmod.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace zomra {
namespace bundle {

namespace {

using lattice_common::reset;
using lattice_common::usable;
using lattice_common::operator<<;

constexpr double kOutlierDensity = 1e-5;

// A camera model whose internals are adjusted.
struct ModelBlock
{
    std::uint64_t index = 0;
    std::vector<std::size_t> images; // every image that uses the model
    bool adjusted = false;
    int size = 0;
    int offset = -1; // first row of its block
    std::vector<double> mean;
    std::vector<double> accepted;
    std::vector<double> working;
};

// A (rig, rig camera) pair whose relative rotation is adjusted; the three
// angles are parameters, the translation stays.
struct Slot
{
    int rig = -1;
    int rigCamera = -1;
    std::array<double, 6> values{};   // the working angles and translation
    std::array<double, 3> accepted{}; // the angles of the last accepted step
};

class RigRelatives
{
public:
    RigRelatives(const Param& param, PointTrackVector& tracks, CameraImageVector& cameras, OptimIntType intType,
                 OptimExtType extType, bool optPrimary, int div, double damping)
        : m_param(param), m_tracks(tracks), m_cams(cameras), m_int(intType), m_ext(extType),
          m_optPrimary(optPrimary), m_div(div), m_damping(damping)
    {
        m_noise.minVariance = 0.05;
        m_noise.maxVariance = 1e20;
    }

    bool run();

private:
    struct Obs
    {
        std::size_t track;
        std::size_t point;
        std::size_t image;
        int rows; // rows of its column
    };

    bool valid(int image) const
    {
        return image >= 0 && std::size_t(image) < m_cams.size() && usable(m_cams[std::size_t(image)]);
    }
    bool rigImage(std::size_t i) const { return m_cams[i].rigIndex != -1; }
    bool secondary(std::size_t i) const { return rigImage(i) && m_cams[i].rigCameraIndex != -1; }
    bool primary(std::size_t i) const { return rigImage(i) && m_cams[i].rigCameraIndex == -1; }
    // The rig takes part in the adjustment by its processing mode.
    bool rigAdjusted(int rig) const
    {
        const std::vector<Rig>& rigs = m_param.inputs().rigs;
        if (rig < 0 || std::size_t(rig) >= rigs.size())
            return false;
        const RigSecondaryProcType mode = rigs[std::size_t(rig)].mode;
        return mode == RigOptimizeRotationSubset || mode == RigOptimizeRotation ||
               mode == RigOptimizeRotationTranslation || mode == RigOptimizeIndependently;
    }
    long primaryOf(std::size_t i) const
    {
        const std::uint64_t p = m_cams[i].rigInstance;
        return p < m_cams.size() ? static_cast<long>(p) : -1;
    }
    const ModelBlock* block(std::size_t image) const
    {
        const int m = m_model[image];
        return m >= 0 && m_models[std::size_t(m)].size > 0 ? &m_models[std::size_t(m)] : nullptr;
    }
    int rowsOf(std::size_t image) const
    {
        const ModelBlock* b = block(image);
        return (b ? b->size : 0) + (m_slot[image] >= 0 ? 3 : 0) + (m_motOff[image] >= 0 ? m_parCount[image] : 0);
    }
    // The pose values an observation of this image is evaluated with, and
    // the type they are read with.
    const double* motionFor(std::size_t image, std::vector<double>& scratch, OptimExtType& type) const;
    // Error of one observation with the working parameters, scaled by f.
    bool error(const Obs& o, double f, double& ex, double& ey) const;
    // Derivatives into jx/jy laid out [internals, rotation, motion]; errors.
    void jacobian(const Obs& o, double f, double* jx, double* jy, double& ex, double& ey) const;
    double measure(double& maxSq) const;
    void writeAccepted();
    void restore();
    void writeBack();

    const Param& m_param;
    PointTrackVector& m_tracks;
    CameraImageVector& m_cams;
    OptimIntType m_int;
    OptimExtType m_ext;
    bool m_optPrimary;
    int m_div;
    double m_damping;

    std::vector<int> m_parCount, m_motOff, m_model, m_slot; // per image
    std::vector<ModelBlock> m_models;
    std::vector<Slot> m_slots;
    std::vector<double> m_motion;
    std::vector<Obs> m_obs;
    std::size_t m_scratch = 0;
    long m_nrInternal = 0, m_nrRelative = 0, m_nrMotion = 0, m_nrMeas = 0, m_entries = 0;
    GaussNoise<double, 2> m_noise;
};

const double* RigRelatives::motionFor(std::size_t image, std::vector<double>& scratch, OptimExtType& type) const
{
    const int off = m_motOff[image];
    if (m_slot[image] < 0) {
        type = off >= 0 ? m_ext : OptimExtNone;
        return off >= 0 ? m_motion.data() + off : nullptr;
    }
    // A secondary: the pose of its primary (the adjusted values when the
    // primary's motion is adjusted) with the secondary's own remaining
    // values; the relatives carry it to the secondary.
    const CameraExternals& own = m_cams[image].calibCamera->ext();
    const CameraExternals& p = m_cams[std::size_t(primaryOf(image))].calibCamera->ext();
    scratch = own.parameters();
    const std::size_t n = std::min<std::size_t>({6, p.parameterCount(), scratch.size()});
    std::copy(p.parameters().begin(), p.parameters().begin() + long(n), scratch.begin());
    if (off >= 0)
        for (int i = 0; i < m_parCount[image]; ++i) {
            const std::size_t k = CameraExternals::selectedIndex(m_ext, std::size_t(i));
            if (k < scratch.size())
                scratch[k] = m_motion[std::size_t(off + i)];
        }
    type = OptimExtMotionModel;
    return scratch.data();
}

bool RigRelatives::error(const Obs& o, double f, double& ex, double& ey) const
{
    const PointTrack& t = m_tracks.tracks[o.track];
    const CalibratedImagePoint& p = t.points[o.point];
    const CalibCamera& cam = *m_cams[o.image].calibCamera;
    const ModelBlock* b = block(o.image);
    const double* internals = b ? b->working.data() : nullptr;
    const OptimIntType intType = b ? m_int : OptimIntNone;
    std::vector<double> scratch;
    OptimExtType extType = OptimExtNone;
    const double* motion = motionFor(o.image, scratch, extType);
    const int slot = m_slot[o.image];
    bool ok;
    if (slot >= 0)
        ok = compErrRig(cam, internals, motion, m_slots[std::size_t(slot)].values.data(), t.p3.data(), p.p2.x(),
                        p.p2.y(), f, ex, ey, intType, extType);
    else
        ok = compErr(cam, internals, motion, t.p3.data(), p.p2.x(), p.p2.y(), f, ex, ey, intType, extType);
    if (!ok)
        ex = ey = 0.0;
    return ok;
}

void RigRelatives::jacobian(const Obs& o, double f, double* jx, double* jy, double& ex, double& ey) const
{
    const PointTrack& t = m_tracks.tracks[o.track];
    const CalibratedImagePoint& p = t.points[o.point];
    const CalibCamera& cam = *m_cams[o.image].calibCamera;
    const ModelBlock* b = block(o.image);
    const int ni = b ? b->size : 0;
    const int slot = m_slot[o.image];
    const int nr = slot >= 0 ? 3 : 0;
    const bool hasMotion = m_motOff[o.image] >= 0;
    // Derivatives of groups that are not adjusted go to scratch space.
    std::vector<double> sxM(m_scratch + 6), syM(m_scratch + 6), sxS(3), syS(3);
    double* jxM = hasMotion && slot < 0 ? jx + ni + nr : sxM.data();
    double* jyM = hasMotion && slot < 0 ? jy + ni + nr : syM.data();
    std::vector<double> scratch;
    OptimExtType extType = OptimExtNone;
    const double* motion = motionFor(o.image, scratch, extType);
    const double* X = t.p3.data();
    const double x = p.p2.x(), y = p.p2.y();
    bool ok;
    if (slot >= 0) {
        const double* rel = m_slots[std::size_t(slot)].values.data();
        if (b)
            ok = compJacIMRS(cam, b->working.data(), motion, rel, X, x, y, f, jx, jy, jxM, jyM, jx + ni, jy + ni,
                             sxS.data(), syS.data(), ex, ey, m_int, extType, OptimRigRotation);
        else
            ok = compJacMRS(cam, nullptr, motion, rel, X, x, y, f, jxM, jyM, jx, jy, sxS.data(), syS.data(), ex, ey,
                            OptimIntNone, extType, OptimRigRotation);
        // The derivatives by the primary's adjusted values.
        if (hasMotion)
            for (int i = 0; i < m_parCount[o.image]; ++i) {
                const std::size_t k = CameraExternals::selectedIndex(m_ext, std::size_t(i));
                jx[ni + nr + i] = sxM[k];
                jy[ni + nr + i] = syM[k];
            }
    } else if (b) {
        ok = compJacIMS(cam, b->working.data(), motion, X, x, y, f, jx, jy, jxM, jyM, sxS.data(), syS.data(), ex, ey,
                        m_int, extType);
    } else {
        ok = compJacMS(cam, nullptr, motion, X, x, y, f, jxM, jyM, sxS.data(), syS.data(), ex, ey, OptimIntNone,
                       extType);
    }
    if (!ok) {
        ex = ey = 0.0;
        std::fill(jx, jx + o.rows, 0.0);
        std::fill(jy, jy + o.rows, 0.0);
    }
}

double RigRelatives::measure(double& maxSq) const
{
    double sum = 0.0;
    maxSq = 0.0;
    for (const Obs& o : m_obs) {
        const CalibratedImagePoint& p = m_tracks.tracks[o.track].points[o.point];
        double ex, ey;
        error(o, p.weight / p.scale, ex, ey);
        const double sq = ex * ex + ey * ey;
        sum += sq;
        maxSq = std::max(maxSq, sq);
    }
    return m_nrMeas > 0 ? std::sqrt(sum / double(m_nrMeas)) : 0.0;
}

void RigRelatives::writeAccepted()
{
    for (ModelBlock& b : m_models) {
        if (b.size == 0)
            continue;
        b.accepted = b.working;
        for (std::size_t i : b.images)
            m_cams[i].calibCamera->model()->setParameters(b.working, m_int, false);
    }
    for (Slot& s : m_slots)
        std::copy(s.values.begin(), s.values.begin() + 3, s.accepted.begin());
    for (std::size_t i = 0; i < m_cams.size(); ++i)
        if (m_motOff[i] >= 0 && m_slot[i] < 0)
            m_cams[i].calibCamera->ext().setParameters(m_motion.data() + m_motOff[i], m_ext, true);
}

void RigRelatives::restore()
{
    for (ModelBlock& b : m_models)
        if (b.size > 0)
            b.working = b.accepted;
    for (Slot& s : m_slots)
        std::copy(s.accepted.begin(), s.accepted.end(), s.values.begin());
    for (std::size_t i = 0; i < m_cams.size(); ++i)
        if (m_motOff[i] >= 0 && m_slot[i] < 0)
            m_cams[i].calibCamera->ext().getParameters(m_motion.data() + m_motOff[i], m_ext);
}

void RigRelatives::writeBack()
{
    for (std::size_t s = 0; s < m_slots.size(); ++s) {
        const Slot& slot = m_slots[s];
        const RotationMatrix R(slot.accepted[0], slot.accepted[1], slot.accepted[2]);
        m_cams.setRigRelativesRot(static_cast<unsigned long>(slot.rig), static_cast<unsigned long>(slot.rigCamera),
                                  R);
        log_debug() << "rig cam " << s << " relatives: R [°] " << R.eulerAnglesAsDegree()(0) << " "
                    << R.eulerAnglesAsDegree()(1) << " " << R.eulerAnglesAsDegree()(2);
    }
    for (std::size_t i = 0; i < m_cams.size(); ++i)
        if (valid(int(i)) && !secondary(i))
            m_cams[i].calibCamera->ext().initMotion();
    log_debug() << "Set secondary camera positions";
    for (std::size_t i = 0; i < m_cams.size(); ++i) {
        if (!valid(int(i)) || !secondary(i))
            continue;
        CameraExternals& ext = m_cams[i].calibCamera->ext();
        if (rigAdjusted(m_cams[i].rigIndex)) {
            const RigCameraPose pose = m_cams.rigSecondaryCameraPose(i);
            const Eigen::RowVector3d a = pose.R.eulerAngles();
            double* p = ext.ownParameters();
            for (int k = 0; k < 3; ++k) {
                p[k] = a(k);
                p[k + 3] = pose.c(k);
            }
        }
        ext.initMotion();
    }
    // Internals, with the inverse distortion computed once per model.
    std::vector<bool> done(m_models.size(), false);
    for (std::size_t i = 0; i < m_cams.size(); ++i) {
        const int m = m_model[i];
        if (m < 0 || m_models[std::size_t(m)].size == 0)
            continue;
        const ModelBlock& b = m_models[std::size_t(m)];
        AbstractCamera& model = *m_cams[i].calibCamera->model();
        if (!done[std::size_t(m)]) {
            log_debug() << "compute inverse projection for " << b.index << " " << m;
            model.setParameters(b.accepted, m_int, true);
            done[std::size_t(m)] = true;
            continue;
        }
        if (model.type() == CameraPerspective) {
            model.setParameters(b.accepted, m_int, false);
            const auto* first = dynamic_cast<const PerspectiveCamera*>(m_cams[b.images.front()].calibCamera->model().get());
            auto* self = dynamic_cast<PerspectiveCamera*>(&model);
            if (first && self && first != self)
                self->setInverseDistortionParams(first->inverseDistortionParams());
        } else if (model.type() == CameraFisheye) {
            model.setParameters(b.accepted, m_int, true);
        }
    }
    // Rays and weights.
    const hom_point::UpdateScope scope = hom_point::requiredUpdateScope(m_int, m_ext);
    const long n = static_cast<long>(m_tracks.tracks.size());
    const int chunk = std::max(32, static_cast<int>(n / 1000));
#pragma omp parallel for schedule(dynamic, chunk)
    for (long k = 0; k < n; ++k) {
        PointTrack& t = m_tracks.tracks[std::size_t(k)];
        bool changed = false;
        hom_point::compute(m_cams, scope, t, changed);
        if (t.useInBundle && !changed)
            continue;
        for (CalibratedImagePoint& o : t.points) {
            if (!valid(o.cam))
                continue;
            if (hom_point::invalid(o.p2h)) {
                o.weight = 0.0;
                continue;
            }
            if (t.useInBundle && std::abs(o.weight) >= 1e-64)
                continue;
            double ex, ey;
            compErr(*m_cams[std::size_t(o.cam)].calibCamera, t.p3, o.p2.x(), o.p2.y(), 1.0 / o.scale, ex, ey);
            const double L = m_noise.likelihood(Eigen::Vector2d(ex, ey));
            o.weight = L / (kOutlierDensity + L);
        }
    }
}

bool RigRelatives::run()
{
    if (m_cams.rigs.empty())
        return true;
    const time::Debugger timer(QStringLiteral("bundleRigRelatives"));
    const QString text = QStringLiteral("Optimize rig");
    {
        auto line = log_info();
        line << "Bundle rig optimization: " << zomra::text::toString(m_int);
        if (m_optPrimary)
            line << " optPrimary";
        line << " div " << m_div;
    }
    ProgressStatusService* progress = serviceProgress();

    // Counts of the kept observations per image.
    const std::size_t nImages = m_cams.size();
    std::vector<int> counts(nImages, -1);
    if (m_div < 2) {
        for (PointTrack& t : m_tracks.tracks) {
            t.useInBundle = true;
            for (const CalibratedImagePoint& o : t.points)
                if (valid(o.cam))
                    ++counts[std::size_t(o.cam)];
        }
    } else {
        int percent = 0;
        Bundle::filterTracksGrid(counts, m_cams, m_tracks, double(m_div), percent, QStringLiteral("Optimize init"));
    }

    // Primary motion, then the secondaries that follow it.
    m_parCount.assign(nImages, 0);
    m_motOff.assign(nImages, -1);
    m_model.assign(nImages, -1);
    m_slot.assign(nImages, -1);
    long nPrimary = 0, nSecondary = 0;
    if (m_optPrimary)
        for (std::size_t i = 0; i < nImages; ++i) {
            if (!valid(int(i)) || !primary(i) || counts[i] <= 0 || !rigAdjusted(m_cams[i].rigIndex))
                continue;
            const int n = static_cast<int>(m_cams[i].calibCamera->ext().parameterCount(m_ext));
            m_parCount[i] = n;
            if (n > 0) {
                m_motOff[i] = static_cast<int>(m_nrMotion);
                m_nrMotion += n;
            }
            ++nPrimary;
        }
    std::map<std::pair<int, int>, std::vector<std::size_t>> filed;
    for (std::size_t i = 0; i < nImages; ++i) {
        if (m_cams[i].calibCamera)
            m_scratch = std::max(m_scratch, m_cams[i].calibCamera->ext().parameterCount());
        if (!valid(int(i)) || !secondary(i) || counts[i] <= 0 || !rigAdjusted(m_cams[i].rigIndex))
            continue;
        const long p = primaryOf(i);
        if (p < 0)
            continue;
        m_parCount[i] = m_parCount[std::size_t(p)];
        m_motOff[i] = m_motOff[std::size_t(p)];
        ++nSecondary;
        filed[{m_cams[i].rigIndex, m_cams[i].rigCameraIndex}].push_back(i);
    }
    log_info() << nPrimary << " primary cameras, " << nSecondary << " secondary rig cameras";

    // Camera models, in ascending model index.
    std::map<std::uint64_t, std::vector<std::size_t>> byModel;
    for (std::size_t i = 0; i < nImages; ++i)
        if (m_cams[i].calibCamera && m_cams[i].calibCamera->model())
            byModel[m_cams[i].cameraIndex()].push_back(i);
    for (const auto& entry : byModel) {
        ModelBlock b;
        b.index = entry.first;
        b.images = entry.second;
        log_debug() << "camera model " << m_cams[b.images.front()].cameraUniqueName() << " ID " << b.index;
        log_debug() << "images " << b.images.size();
        for (std::size_t i : b.images)
            b.adjusted = b.adjusted || (rigImage(i) && rigAdjusted(m_cams[i].rigIndex) &&
                                        (secondary(i) || m_optPrimary));
        const AbstractCamera& model = *m_cams[b.images.front()].calibCamera->model();
        b.size = b.adjusted ? static_cast<int>(model.parameterCount(m_int)) : 0;
        if (b.size > 0) {
            b.offset = static_cast<int>(m_nrInternal);
            m_nrInternal += b.size;
            b.mean.assign(std::size_t(b.size), 0.0);
            for (std::size_t i : b.images) {
                const std::vector<double>& q = m_cams[i].calibCamera->model()->parameters();
                for (int k = 0; k < b.size; ++k)
                    b.mean[std::size_t(k)] += q[std::size_t(k)] / double(b.images.size());
            }
            auto line = log_debug();
            line << m_models.size() << " meanInternals:";
            for (double v : b.mean)
                line << " " << v;
        }
        for (std::size_t i : b.images)
            m_model[i] = static_cast<int>(m_models.size());
        m_models.push_back(std::move(b));
    }

    // Relative slots.
    for (std::size_t r = 0; r < m_cams.rigs.size(); ++r) {
        if (!rigAdjusted(int(r)))
            continue;
        auto first = filed.lower_bound({int(r), std::numeric_limits<int>::min()});
        if (first == filed.end() || first->first.first != int(r))
            continue;
        log_info() << "Rig '" << m_cams.rigs[r].name << "'";
        for (auto it = first; it != filed.end() && it->first.first == int(r); ++it) {
            const int rigCamera = it->first.second;
            if (rigCamera < 0 || std::size_t(rigCamera) >= m_cams.rigs[r].secondaries.size())
                continue;
            const int slot = static_cast<int>(m_slots.size());
            log_debug() << "map rig " << r << " '" << m_cams.rigs[r].name << "' cam " << rigCamera << " to " << slot;
            for (std::size_t i : it->second)
                m_slot[i] = slot;
            Slot s;
            s.rig = int(r);
            s.rigCamera = rigCamera;
            m_slots.push_back(s);
        }
    }
    if (m_slots.empty()) {
        log_info() << "No rig cameras.";
        return true;
    }
    m_nrRelative = 3 * static_cast<long>(m_slots.size());
    // Track selection.
    for (std::size_t k = 0; k < m_tracks.tracks.size(); ++k) {
        PointTrack& t = m_tracks.tracks[k];
        if (!t.useInBundle)
            continue;
        if (t.points.empty()) {
            t.useInBundle = false;
            continue;
        }
        long kk = 0, l = 0, sum = 0;
        std::vector<Obs> mine;
        for (std::size_t j = 0; j < t.points.size(); ++j) {
            CalibratedImagePoint& o = t.points[j];
            o.weight = 1.0;
            if (!valid(o.cam) || !rigImage(std::size_t(o.cam)))
                continue;
            ++kk;
            if (!inverseTransform(*m_cams[std::size_t(o.cam)].calibCamera, o.p2, o.p2h)) {
                o.p2h.setZero();
                o.weight = 0.0;
            }
            const int a = rowsOf(std::size_t(o.cam));
            if (a > 0) {
                ++l;
                sum += a;
                mine.push_back({k, j, std::size_t(o.cam), a});
            }
        }
        if (kk >= 2 && l >= 1) {
            m_entries += 2 * sum;
            m_nrMeas += 2 * l;
            m_obs.insert(m_obs.end(), mine.begin(), mine.end());
        } else {
            t.useInBundle = false;
        }
    }
    if (m_entries == 0) {
        log_warning() << "bundle: no measurements";
        return false;
    }

    // Starting values.
    for (ModelBlock& b : m_models) {
        if (b.size == 0)
            continue;
        b.working = b.accepted = b.mean;
        for (std::size_t i : b.images)
            m_cams[i].calibCamera->model()->setParameters(b.mean, m_int, false);
    }
    m_motion.assign(std::size_t(m_nrMotion), 0.0);
    for (std::size_t i = 0; i < nImages; ++i)
        if (m_motOff[i] >= 0 && m_slot[i] < 0)
            m_cams[i].calibCamera->ext().getParameters(m_motion.data() + m_motOff[i], m_ext);
    for (std::size_t s = 0; s < m_slots.size(); ++s) {
        Slot& slot = m_slots[s];
        const RigSecondaryCamera& rc = m_cams.rigs[std::size_t(slot.rig)].secondaries[std::size_t(slot.rigCamera)];
        const Eigen::RowVector3d a = rc.R.eulerAngles();
        for (int k = 0; k < 3; ++k) {
            slot.values[std::size_t(k)] = a(k);
            slot.values[std::size_t(k + 3)] = rc.t(k);
            slot.accepted[std::size_t(k)] = a(k);
        }
        const Eigen::RowVector3d deg = rc.R.eulerAnglesAsDegree();
        log_debug() << "rig cam " << s << " relatives: R [°] " << deg(0) << " " << deg(1) << " " << deg(2) << " t "
                    << rc.t(0) << " " << rc.t(1) << " " << rc.t(2);
    }

    const long nrpar = m_nrInternal + m_nrRelative + m_nrMotion;
    CholmodWorkspace workspace(nrpar, m_nrMeas, m_entries);
    cholmod_common& common = workspace.common;
    cholmod_dense*& r = workspace.r;
    cholmod_dense*& b = workspace.b;
    cholmod_sparse*& A = workspace.A;
    cholmod_factor*& L = workspace.L;
    if (!workspace.allocated()) {
        log_warning() << "solve failed";
        return false;
    }

    // Initial noise.
    reset(m_noise);
    for (const Obs& o : m_obs) {
        const CalibratedImagePoint& p = m_tracks.tracks[o.track].points[o.point];
        double ex, ey;
        error(o, 1.0 / p.scale, ex, ey);
        m_noise.addMultiplyVVtr(Eigen::Vector2d(ex, ey), p.weight);
    }
    m_noise.finish();
    log_debug() << "initial noise " << m_noise;

    // Pattern: per column the internal rows, the slot's rotation rows, the
    // motion rows.
    {
        auto* Ap = static_cast<SuiteSparse_long*>(A->p);
        auto* Anz = static_cast<SuiteSparse_long*>(A->nz);
        auto* Ai = static_cast<SuiteSparse_long*>(A->i);
        long col = 0, nz = 0;
        for (const Obs& o : m_obs) {
            const ModelBlock* mb = block(o.image);
            for (int axis = 0; axis < 2; ++axis) {
                Ap[col] = nz;
                if (mb)
                    for (int k = 0; k < mb->size; ++k)
                        Ai[nz++] = mb->offset + k;
                if (m_slot[o.image] >= 0)
                    for (int k = 0; k < 3; ++k)
                        Ai[nz++] = m_nrInternal + 3L * m_slot[o.image] + k;
                if (m_motOff[o.image] >= 0)
                    for (int k = 0; k < m_parCount[o.image]; ++k)
                        Ai[nz++] = m_nrInternal + m_nrRelative + m_motOff[o.image] + k;
                Anz[col] = o.rows;
                ++col;
            }
        }
        Ap[col] = nz;
        double maxSq = 0.0;
        const double E0 = measure(maxSq);
        log_info() << "err atp: " << E0;
        log_debug() << "alloc size of A " << m_entries << " " << nz << " nrMeas " << m_nrMeas << " " << col
                    << " nrpar " << nrpar << " " << nrpar << " error " << E0 << " maxErrAtp " << maxSq;
    }

    double maxSq = 0.0;
    double best = measure(maxSq);
    double previousRatio = 2.0;
    double alpha[2] = {1.0, 0.0}, beta0[2] = {0.0, 0.0};
    log_processing() << text;
    std::vector<double> jx(std::size_t(nrpar) + 16), jy(jx.size());
    for (int e = 0; e < 10; ++e) {
        int k = 0;
        while (k <= 49) {
            progress->setProgress((50 * e + k) * 100 / 500, text);
            if (progress->shouldStop()) {
                return false;
            }
            {
                const time::Debugger jacTimer(QStringLiteral("Bundle: Jacobian ATP"));
                auto* Ax = static_cast<double*>(A->x);
                const auto* Ap = static_cast<const SuiteSparse_long*>(A->p);
                auto* rv = static_cast<double*>(r->x);
                long col = 0;
                for (const Obs& o : m_obs) {
                    const CalibratedImagePoint& p = m_tracks.tracks[o.track].points[o.point];
                    double ex = 0.0, ey = 0.0;
                    jacobian(o, p.weight / p.scale, jx.data(), jy.data(), ex, ey);
                    std::copy(jx.begin(), jx.begin() + o.rows, Ax + Ap[col]);
                    rv[col++] = ex;
                    std::copy(jy.begin(), jy.begin() + o.rows, Ax + Ap[col]);
                    rv[col++] = ey;
                }
            }
            cholmod_l_sdmult(A, 0, alpha, beta0, r, b, &common);
            if (!L) {
                L = cholmod_l_analyze(A, &common);
                if (!L) {
                    log_warning() << "solve failed";
                    return false;
                }
            }
            double dX = 0.0, rho = 0.0;
            for (int attempt = 0; attempt < 10; ++attempt) {
                double E = 0.0;
                bool accepted = false;
                {
                    const time::Debugger factorTimer(QStringLiteral("Bundle: factorise matrix"));
                    double beta[2] = {m_damping, 0.0};
                    common.status = CHOLMOD_OK;
                    cholmod_l_factorize_p(A, beta, nullptr, 0, L, &common);
                }
                if (common.status == CHOLMOD_NOT_POSDEF) {
                    E = 2.0 * best;
                    m_damping *= 2.0;
                    log_debug() << "Matrix not positive definite; increase damping to " << m_damping;
                } else {
                    cholmod_dense* x = common.status < CHOLMOD_OK ? nullptr : cholmod_l_solve(CHOLMOD_A, L, b, &common);
                    if (!x) {
                        log_warning() << "solve failed";
                        return false;
                    }
                    const double* d = static_cast<const double*>(x->x);
                    bool finite = true;
                    double sum = 0.0;
                    for (long i = 0; i < nrpar; ++i) {
                        finite = finite && std::isfinite(d[i]);
                        sum += std::abs(d[i]);
                    }
                    if (!finite) {
                        log_debug() << "Solve resulted in NaN parameters";
                        if (m_damping > 1e25)
                            k = 50;
                        else
                            m_damping *= 6.0;
                    }
                    for (ModelBlock& mb : m_models)
                        for (int q = 0; q < mb.size; ++q)
                            mb.working[std::size_t(q)] -= d[mb.offset + q];
                    for (std::size_t s = 0; s < m_slots.size(); ++s)
                        for (int q = 0; q < 3; ++q)
                            m_slots[s].values[std::size_t(q)] -= d[m_nrInternal + 3 * long(s) + q];
                    for (long i = 0; i < m_nrMotion; ++i)
                        m_motion[std::size_t(i)] -= d[m_nrInternal + m_nrRelative + i];
                    cholmod_l_free_dense(&x, &common);
                    dX = sum / double(nrpar);
                    const double* rv = static_cast<const double*>(r->x);
                    double rs = 0.0;
                    for (long i = 0; i < m_nrMeas; ++i)
                        rs += std::abs(rv[i]);
                    rho = rs / double(m_entries);
                    E = measure(maxSq);
                    log_debug() << "errorAtp: " << E;
                    if (E <= 0.4 && m_damping <= 1e-6)
                        k = 50;
                }
                const double dE = best > 0.0 ? (best - E) / best : 0.0;
                if (E <= best) {
                    best = E;
                    m_damping *= 0.5;
                    writeAccepted();
                    accepted = true;
                    if (std::abs(dE) <= 1e-4 && m_damping <= 1.0)
                        k = 50;
                } else {
                    m_damping *= 2.0;
                    restore();
                }
                if (dX <= 1e-8 || rho <= 1e-5 || m_damping <= 1e-6)
                    k = 50;
                log_debug() << "iEM/iter " << e << "/" << k << " dX: " << dX << " dR: " << rho << " err: " << E
                            << " maxATP: " << maxSq << " last: " << best << " dE: " << dE << " damp " << m_damping;
                ++k;
                if (accepted)
                    break;
            }
        }

        // EM step.
        reset(m_noise);
        std::vector<Eigen::Vector2d> kept(m_obs.size());
        for (std::size_t i = 0; i < m_obs.size(); ++i) {
            const CalibratedImagePoint& p = m_tracks.tracks[m_obs[i].track].points[m_obs[i].point];
            double ex, ey;
            error(m_obs[i], 1.0 / p.scale, ex, ey);
            kept[i] = Eigen::Vector2d(ex, ey);
            m_noise.addMultiplyVVtr(kept[i], p.weight);
        }
        m_noise.finish();
        long outliers = 0;
        for (std::size_t i = 0; i < m_obs.size(); ++i) {
            CalibratedImagePoint& p = m_tracks.tracks[m_obs[i].track].points[m_obs[i].point];
            const double Lk = m_noise.likelihood(kept[i]);
            p.weight = Lk / (kOutlierDensity + Lk);
            if (p.weight < 0.5)
                ++outliers;
        }
        const double ratio = 2.0 * m_noise.weightSum / double(m_nrMeas);
        best = measure(maxSq);
        log_debug() << "errorAtp: " << best << " covMeas: " << m_noise.covariance(0, 0) << " "
                    << m_noise.covariance(0, 1) << " " << m_noise.covariance(1, 1) << " sumWeight: " << ratio
                    << " nrOutliers: " << outliers;
        log_debug() << "new error: " << best << " maxATP: " << std::sqrt(maxSq);
        if (std::abs(ratio - previousRatio) <= 0.001 && m_damping <= 1e-6)
            break;
        previousRatio = ratio;
    }
    writeBack();
    return true;
}

} // namespace

bool bundleRigRelatives(const Param& param, PointTrackVector& tracks, CameraImageVector& cameras,
                        OptimIntType intType, OptimExtType extType, bool optPrimary, int div, double damping)
{
    RigRelatives solver(param, tracks, cameras, intType, extType, optPrimary, div, damping);
    return solver.run();
}

int bundleRigRelatives(const Param& param, PointTrackVector& tracks, CameraImageVector& cameras, OptimIntType intType,
                       OptimExtType extType, bool optPrimary, int div, double damping, const OptimizerType& optimizer)
{
    switch (optimizer) {
    case OptimizerStandard:
        return bundleRigRelatives(param, tracks, cameras, intType, extType, optPrimary, div, damping) ? 1 : 0;
    case OptimizerGeneric: {
        std::vector<unsigned> images(cameras.size());
        for (std::size_t i = 0; i < images.size(); ++i)
            images[i] = static_cast<unsigned>(i);
        const ProcCoordConverter converter;
        PointTrackStructVector rawTracks;
        PointTrackControlVector controls;
        ScaleConstraintVector scales;
        OrientationConstraintVector orientations;
        return runGenericBundle(images, div, 0, false, damping, 1e-6, 0.0, 0.0, 0.001,
                                optPrimary ? extType : OptimExtNone, intType, param, RigProcOverrideNone, false, true,
                                0, QString(), 0.0, 0.0, 0.0, converter, cameras, rawTracks, tracks, controls, scales,
                                orientations);
    }
    default:
        return 0;
    }
}

} // namespace bundle
} // namespace zomra
