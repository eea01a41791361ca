#include "libzomra/init/zomra_bundle_lattice.h"
#include "libzomra/init/zomra_bundle_generic_entry.h"
#include "libzomra/init/zomra_bundle_lattice_common.h"
#include "libzomra/init/zomra_bundle_lattice_core.h"
#include "libzomra/init/zomra_bundle_rig_policy.h"
#include "libzomra/init/zomra_calibration_covariance_data.h"
#include "libzomra/init/zomra_covariance_schur.h"
#include "libzomra/params/zomra_param_paths.h"

#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_bundle.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_constraints.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include <zomra/math/GaussNoiseDiagonal.h>
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_enums.h"

#include <zomra/camera/BiasTransform3D.h>
#include <zomra/camera/CameraFactory.h>
#include <zomra/camera/CameraModels.h>
#include <zomra/camera/Projection.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/framework/Time.h>
#include <zomra/log/Log.h>
#include <zomra/math/RotationMatrix.h>

#include <suitesparse/cholmod.h>

#include <QString>

#include <Eigen/SparseCore>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace zomra {

namespace bundle {

namespace lattice {

const Variant& variant(Kind kind)
{
    constexpr double never = std::numeric_limits<double>::infinity();
    static const Variant rows[] = {
        {Kind::Lattice, "bundleLatticeGPSGCP", "Bundle GPS GCP has no tracks.", false, false, 1e-6, never, 1e-10,
         false, false, 0.01, "Geotags seem to be wrong: "},
        {Kind::Classic, "bundleLatticeGPSGCP", "Bundle GPS GCP has no tracks.", true, false, never, never, -1.0,
         false, false, 0.01, "Geotags seem to be wrong: "},
        {Kind::Rig, "bundleLatticeGPSGCPRigBody", "Bundle GPSGCP: No tracks", false, true, 1.0, 1e-6, 1e-6, true,
         false, 0.01, "Geotags seem to be wrong: "},
        {Kind::RigCovariance, "bundleLatticeGPSGCPRigCovariance", "Bundle GPSGCP: No tracks", false, true, 1.0, 1e-6,
         1e-6, true, true, 0.01, "Wrong geotags "},
    };
    return rows[static_cast<int>(kind)];
}

} // namespace lattice

namespace {

using lattice::Kind;
using lattice::RigArgs;
using lattice::Variant;

constexpr double kEps = 2.220446049250313e-16;
constexpr double kMtpOutlier = 1e-7;
constexpr double kAtpOutlier = 1e-5;
constexpr double kConstraintOutlier = 0.001;

// The noise models of the measurement groups.
template <int N>
using Noise = GaussNoise<double, N>;

using lattice_common::fixed;
using lattice_common::reset;
using lattice_common::usable;
using lattice_common::operator<<;

struct Model
{
    std::uint64_t id = 0;
    int nInt = 0;
    int intOff = -1;
    int firstImage = -1;
    int nImages = 0;
    std::vector<double> prior;
    std::vector<double> priorSd;
};

struct Image
{
    int count = -1;
    int nMot = 0;
    int motOff = -1;
    int model = -1;
    bool given = false;    // has its own motion block (possibly of size 0)
    bool excluded = false; // a featureless rig secondary: in no measurement
    int slot = -1;         // rig-relative slot of a rig-bound secondary
    int primary = -1;      // its primary image
};

// The relative pose of one rig camera shared by all its rig-bound images:
// three rotation angles and three translation components, of which the
// first n are unknowns.
struct Slot
{
    int rig = -1;
    int rigCamera = -1;
    int n = 0;
    long off = 0; // first unknown within the rig block
    OptimRigType type = OptimRigNone;
    bool prior = false;
    std::array<double, 6> start{}; // start values, also the prior
    Eigen::Vector3d tolerance = Eigen::Vector3d::Zero();
};

// One point of the adjustment: a control point or a track, with the
// observations that take part (those in usable cameras).
struct Point
{
    PointTrack* track = nullptr;
    PointTrackControl* control = nullptr; // set for control points
    int offset = 0;                       // first of its three coordinates
    std::vector<int> obs;                 // indices into track->points
    long colStart = 0;                    // first residual column
    long nzStart = 0;                     // first non-zero of its columns
};

struct Sums
{
    double mtp = 0, atp = 0, gps = 0, gcp = 0, scale = 0, ori = 0, prior = 0, rig = 0;
    double maxMtp = 0, maxAtp = 0;
    long failures = 0; // observations that cannot be imaged
    double total(double nMeas) const
    {
        return nMeas > 0 ? std::sqrt((mtp + atp + gps + gcp + scale + ori + prior + rig) / nMeas) : 0.0;
    }
};

class Lattice
{
public:
    Lattice(const Param& param, PointTrackVector& tracks, PointTrackStructVector& rawTracks,
            PointTrackControlVector& controls, ScaleConstraintVector& scales, OrientationConstraintVector& oris,
            CameraImageVector& cameras, const ProcCoordConverter& converter, OptimIntType intType,
            OptimExtType extType, int divisor, const LatticeSettings& s, int progress, const QString& title,
            Kind kind = Kind::Lattice, const RigArgs& rig = RigArgs())
        : m_v(lattice::variant(kind)), m_classic(kind == Kind::Classic),
          m_rig(kind == Kind::Rig || kind == Kind::RigCovariance), m_rigArgs(rig), m_param(param), m_tracks(tracks), m_raw(rawTracks), m_controls(controls), m_scales(scales), m_oris(oris),
          m_cams(cameras), m_conv(converter), m_intType(intType), m_extType(extType), m_divisor(divisor), m_s(s),
          m_progress(progress), m_title(title)
    {
    }

    bool run();
    // Linearises once and writes the covariance file.
    bool covariance();

private:
    // Stages up to the contribution weights; false when the call must end
    // with `result`.
    bool prepare(bool& result);
    bool isSecondary(std::size_t i) const { return m_cams[i].rigIndex != -1 && m_cams[i].rigCameraIndex != -1; }
    bool boundToRig(std::size_t i) const
    {
        return rigs::isBoundToRig(m_rigArgs.rigOverride, m_param.inputs().rig(i).mode, m_rigArgs.detachModeFive);
    }
    long rigBase() const { return m_nrInternal + m_nrBias; }
    // The six relative-pose values of a slot: its unknowns from X, the rest fixed.
    std::array<double, 6> slotValues(const std::vector<double>& X, int slot) const
    {
        const Slot& s = m_slots[std::size_t(slot)];
        std::array<double, 6> v = s.start;
        for (int q = 0; q < s.n; ++q)
            v[std::size_t(q)] = X[std::size_t(rigBase() + s.off + q)];
        return v;
    }
    int slotUnknowns(int image) const
    {
        const int slot = m_images[std::size_t(image)].slot;
        return slot >= 0 ? m_slots[std::size_t(slot)].n : 0;
    }
    void writeRigs();
    void setup();
    void setupNoise();
    void estimateInitialNoise();
    Sums evaluate(const std::vector<double>& X, const std::vector<double>& acceptedInternals, bool log);
    void fill(cholmod_sparse* Jt, double* r);
    void observationColumns(const Point& p, bool mtp, int* rows, double* values, double* r, long& col,
                            long& nz) const;
    void accept();
    void restore();
    void reweight();
    void finalise();
    void logCounts() const;
    double nMeas() const
    {
        return double(m_nrMeasAtp + m_nrMeasMtp + m_nrMeasGPS + m_nrMeasGCP + m_nrMeasScale + m_nrMeasOri +
                      m_nrMeasPrior + m_nrMeasRig);
    }
    const double* internals(const std::vector<double>& X, int image) const
    {
        const Model& m = m_models[static_cast<std::size_t>(m_images[static_cast<std::size_t>(image)].model)];
        return m.intOff >= 0 ? X.data() + m.intOff : nullptr;
    }
    const double* motion(const std::vector<double>& X, int image) const
    {
        const int off = m_images[static_cast<std::size_t>(image)].motOff;
        return off >= 0 ? X.data() + off : nullptr;
    }
    bool hasOptimised(int image) const
    {
        const Image& im = m_images[static_cast<std::size_t>(image)];
        return im.motOff >= 0 || (im.model >= 0 && m_models[static_cast<std::size_t>(im.model)].intOff >= 0);
    }
    // Residual of one observation (f applied) with the parameters of X.
    bool residual(const std::vector<double>& X, const CalibratedImagePoint& o, const double* P, double f,
                  double& ex, double& ey) const;
    Eigen::Vector3d geotag(std::size_t image) const
    {
        Eigen::Vector3d g;
        m_conv.out2proc(m_cams[image].xyzPos, g);
        return g;
    }
    Eigen::Vector3d surveyed(const PointTrackControl& c) const
    {
        Eigen::Vector3d g;
        m_conv.out2proc(c.xyz, g);
        return g;
    }
    Eigen::Vector3d position(const std::vector<double>& X, int image) const
    {
        const double* m = X.data() + m_images[static_cast<std::size_t>(image)].motOff;
        return {m[3], m[4], m[5]};
    }
    bool gpsImage(std::size_t i) const
    {
        return m_cams[i].hasGeo && m_images[i].motOff >= 0 && m_images[i].slot < 0;
    }
    int gcpAxes(const PointTrackControl& c) const
    {
        return c.type == GCP_3D ? 3 : c.type == GCP_2D ? 2 : 0;
    }

    // The classic adjustment: image observations only, every EM pass runs,
    // and nothing to adjust is not a failure.
    const Variant& m_v;
    bool m_classic;
    bool m_rig;
    RigArgs m_rigArgs;
    bool m_nothingToAdjust = false;
    bool m_noMeasurements = false;
    const Param& m_param;
    PointTrackVector& m_tracks;
    PointTrackStructVector& m_raw;
    PointTrackControlVector& m_controls;
    ScaleConstraintVector& m_scales;
    OrientationConstraintVector& m_oris;
    CameraImageVector& m_cams;
    const ProcCoordConverter& m_conv;
    OptimIntType m_intType;
    OptimExtType m_extType;
    int m_divisor;
    LatticeSettings m_s;
    int m_progress;
    QString m_title;

    std::vector<Image> m_images;
    std::vector<Model> m_models;
    std::vector<Point> m_points; // control points first, then tracks
    std::size_t m_nMtpPoints = 0;
    std::vector<std::pair<int, std::array<int, 2>>> m_usedScales; // constraint, point indices in m_points
    std::vector<std::pair<int, std::array<int, 2>>> m_usedOris;
    std::vector<int> m_controlPoint; // per control point: index in m_points or -1
    BiasTransform3D m_bias;
    std::vector<double> m_X;
    std::vector<double> m_acceptedInternals; // the internals and bias blocks of the last accepted state
    std::vector<double> m_acceptedBias;
    double m_diagonalSum = 0.0;
    std::vector<Slot> m_slots;
    std::vector<double> m_acceptedRig;
    long m_nrRig = 0, m_nrMeasRig = 0, m_nrSecondaryRig = 0;
    double m_rigContribution = 0.0, m_scaleContribution = 0.0, m_oriContribution = 0.0;

    long m_nrInternal = 0, m_nrBias = 0, m_nrMotion = 0, m_nrStructMtp = 0, m_nrStructAtp = 0;
    long m_nrMeasAtp = 0, m_nrMeasMtp = 0, m_nrMeasGPS = 0, m_nrMeasGCP = 0, m_nrMeasScale = 0, m_nrMeasOri = 0,
         m_nrMeasPrior = 0, m_nrMeasBias = 0;
    long m_nr3DAtp = 0, m_nr3DMtp = 0, m_nr3DSkip = 0, m_nrInvalidMtp = 0, m_nrInvalidAtp = 0, m_nrUseCameras = 0;
    long m_nzMtp = 0, m_nzAtp = 0;

    Noise<2> m_noiseAtp, m_noiseMtp;
    Noise<1> m_noiseScale, m_noiseOri;
    GaussNoiseDiagonal<double, 3> m_gpsRel, m_gpsAbs, m_gcpNoise;
    double m_mtpContribution = 2.0, m_gcpContribution = 0.0, m_gpsContribution = 0.0, m_priorContribution = 0.0;
};

bool Lattice::residual(const std::vector<double>& X, const CalibratedImagePoint& o, const double* P, double f,
                       double& ex, double& ey) const
{
    const CalibCamera& camera = *m_cams[static_cast<std::size_t>(o.cam)].calibCamera;
    const double* ints = internals(X, o.cam);
    const double* mot = motion(X, o.cam);
    if (const int slot = m_images[std::size_t(o.cam)].slot; slot >= 0) {
        const std::array<double, 6> rig = slotValues(X, slot);
        return compErrRig(camera, ints, mot, rig.data(), P, o.p2.x(), o.p2.y(), f, ex, ey, m_intType, m_extType);
    }
    if (!ints && !mot)
        return compErr(camera, Eigen::Vector3d(P[0], P[1], P[2]), o.p2.x(), o.p2.y(), f, ex, ey);
    return compErr(camera, ints, mot, P, o.p2.x(), o.p2.y(), f, ex, ey, m_intType, m_extType);
}

void Lattice::setupNoise()
{
    m_noiseAtp.minVariance = m_s.atpMinVariance;
    m_noiseAtp.maxVariance = 1e20;
    m_noiseMtp.minVariance = m_s.mtpMinVariance;
    m_noiseMtp.maxVariance = 1e20;
    m_noiseScale.minVariance = 0.01;
    m_noiseScale.maxVariance = 1e20;
    m_noiseOri.minVariance = 0.01;
    m_noiseOri.maxVariance = 1e20;
    m_gpsRel.minVariance = 1.0;
    m_gpsRel.maxVariance = 1e256;
    m_gpsAbs.minVariance = 0.01;
    m_gpsAbs.maxVariance = 1e256;
    if (m_v.kind == Kind::RigCovariance) {
        m_gcpNoise = GaussNoiseDiagonal<double, 3>();
        m_gcpNoise.minVariance = 0.01;
        m_gcpNoise.maxVariance = 1e256;
    } else {
        m_gcpNoise = createGCPGaussNoiseDiagonal();
    }
}

void Lattice::setup()
{
    const std::size_t nImg = m_cams.size();
    m_images.assign(nImg, Image());
    m_bias = m_cams.gpsBias.bias;

    // Observation counts: the caller's for the rig kinds.
    if (m_rig) {
        const std::vector<int>& visible = *m_rigArgs.nrVisible;
        for (std::size_t i = 0; i < nImg; ++i)
            m_images[i].count = i < visible.size() && visible[i] > m_rigArgs.minVisible ? 1 : 0;
    } else if (m_divisor <= 1) {
        for (PointTrack& t : m_tracks.tracks) {
            t.useInBundle = true;
            for (const CalibratedImagePoint& o : t.points)
                if (o.cam >= 0 && static_cast<std::size_t>(o.cam) < nImg && usable(m_cams[static_cast<std::size_t>(o.cam)]))
                    ++m_images[static_cast<std::size_t>(o.cam)].count;
        }
    } else {
        std::vector<int> counts;
        int progress = m_progress;
        Bundle::filterTracksGrid(counts, m_cams, m_tracks, static_cast<double>(m_divisor), progress,
                                 m_progress == -1 ? QStringLiteral("Optimize init.") : m_title);
        for (std::size_t i = 0; i < nImg && i < counts.size(); ++i)
            m_images[i].count = counts[i];
    }
    for (const PointTrackControl& c : m_controls.controlPoints) {
        if (m_rig || c.type == MTP_CHECK_POINT)
            continue;
        for (const CalibratedImagePoint& o : c.points)
            if (o.cam >= 0 && static_cast<std::size_t>(o.cam) < nImg && usable(m_cams[static_cast<std::size_t>(o.cam)]))
                ++m_images[static_cast<std::size_t>(o.cam)].count;
    }

    // Motion: the images adjusted on their own, then the rig-bound
    // secondaries, which share their primary's block.
    const auto give = [&](std::size_t i) {
        Image& im = m_images[i];
        if (im.given)
            return;
        im.given = true;
        im.nMot = static_cast<int>(m_cams[i].calibCamera->ext().parameterCount(m_extType));
        if (im.nMot > 0) {
            im.motOff = static_cast<int>(m_nrMotion);
            m_nrMotion += im.nMot;
        }
        ++m_nrUseCameras;
    };
    const bool rigsBound = m_rig && m_rigArgs.rigOverride != RigProcOverrideIgnore;
    for (std::size_t i = 0; i < nImg; ++i) {
        if (!usable(m_cams[i]) || m_images[i].count <= 0)
            continue;
        if (m_rig && isSecondary(i) && (m_cams[i].isFeatureless || boundToRig(i)))
            continue;
        give(i);
    }
    // Per rig, per rig camera: its bound images.
    std::map<int, std::map<int, std::vector<std::size_t>>> recorded;
    if (rigsBound)
        for (std::size_t i = 0; i < nImg; ++i) {
            if (!usable(m_cams[i]) || m_images[i].count <= 0 || !isSecondary(i))
                continue;
            const std::size_t p = std::size_t(m_cams[i].rigInstance);
            if (p >= nImg || p == i || !usable(m_cams[p]))
                continue;
            Image& im = m_images[i];
            if (m_cams[i].isFeatureless) {
                im.excluded = true;
                continue;
            }
            if (!boundToRig(i) || std::size_t(m_cams[i].rigIndex) >= m_cams.rigs.size())
                continue;
            give(p);
            im.nMot = m_images[p].nMot;
            im.motOff = m_images[p].motOff;
            im.primary = static_cast<int>(p);
            ++m_nrSecondaryRig;
            recorded[m_cams[i].rigIndex][m_cams[i].rigCameraIndex].push_back(i);
        }
    if (m_rig)
        log_info() << m_nrUseCameras << " primary cameras, " << m_nrSecondaryRig << " secondary rig cameras";
    if (m_classic) {
        log_info() << "Bundle optInt: " << static_cast<int>(m_intType) << " optExt: " << static_cast<int>(m_extType)
                   << " div: " << m_divisor << " tracks: " << static_cast<unsigned long>(m_tracks.tracks.size())
                   << " cams: " << m_nrUseCameras;
        if (m_nrUseCameras == 0) {
            log_warning() << "No cameras to optimise";
            m_nothingToAdjust = true;
            return;
        }
    } else {
        log_info() << "Bundle with GPS GCP: " << static_cast<int>(m_intType) << " " << static_cast<int>(m_extType)
                   << " div: " << m_divisor << " tracks: " << static_cast<unsigned long>(m_tracks.tracks.size())
                   << " gcps: " << static_cast<unsigned long>(m_controls.controlPoints.size())
                   << " cams: " << m_nrUseCameras;
    }
    log_debug() << " weiGPS: " << m_s.gpsWeight << " weiGCP: " << m_s.gcpWeight << " camOut: " << m_s.cameraOutlier
                << " GCPout: " << m_s.gcpOutlierDensity;

    // Camera models, in ascending id order.
    std::map<std::uint64_t, int> modelOf;
    for (std::size_t i = 0; i < nImg; ++i)
        if (m_cams[i].calibCamera && m_cams[i].calibCamera->model())
            modelOf.emplace(m_cams[i].cameraIndex(), 0);
    for (auto& [id, number] : modelOf) {
        number = static_cast<int>(m_models.size());
        Model m;
        m.id = id;
        m_models.push_back(m);
    }
    for (std::size_t i = 0; i < nImg; ++i) {
        if (!m_cams[i].calibCamera || !m_cams[i].calibCamera->model())
            continue;
        const int number = modelOf[m_cams[i].cameraIndex()];
        m_images[i].model = number;
        Model& m = m_models[static_cast<std::size_t>(number)];
        if (m.firstImage < 0) {
            m.firstImage = static_cast<int>(i);
            m.nInt = static_cast<int>(m_cams[i].calibCamera->model()->parameterCount(m_intType));
            log_debug() << "camera model ID " << static_cast<unsigned long long>(m.id) << " " << m_cams[i].cameraName()
                        << " " << m_cams[i].calibCamera->model()->typeName();
        }
        ++m.nImages;
    }
    for (Model& m : m_models)
        if (m.nInt > 0) {
            m.intOff = static_cast<int>(m_nrInternal);
            m_nrInternal += m.nInt;
            log_debug() << "cam: " << static_cast<int>(&m - m_models.data()) << " pos: " << m.intOff
                        << " nrPar: " << m.nInt << " " << m.firstImage;
        }

    // Rig-relative slots: one per rig camera with bound images.
    for (const auto& [r, cameras] : recorded) {
        const RigSecondaryProcType mode = m_param.inputs().rigs.at(std::size_t(r)).mode;
        const OptimRigType policy =
            rigs::getRigAdjustementPolicy(m_rigArgs.rigOverride, mode, m_rigArgs.detachModeFive);
        const bool prior = mode == RigOptimizeRotationTranslation && m_rigArgs.rigOverride != RigProcOverrideStatic &&
                           m_rigArgs.weiRigRel > 0.0;
        const CameraRig& rig = m_cams.rigs[std::size_t(r)];
        log_info() << "Rig '" << rig.name << "' processing " << text::toString(policy);
        for (const auto& [c, images] : cameras) {
            if (c < 0 || std::size_t(c) >= rig.secondaries.size())
                continue; // no relative pose to bind to: the images keep the primary's pose
            Slot slot;
            slot.rig = r;
            slot.rigCamera = c;
            slot.type = policy;
            slot.n = static_cast<int>(rigParameterCount(policy));
            slot.prior = prior;
            slot.off = m_nrRig;
            m_nrRig += slot.n;
            const RigSecondaryCamera& sec = rig.secondaries[std::size_t(c)];
            const Eigen::RowVector3d a = sec.R.eulerAngles();
            slot.start = {a[0], a[1], a[2], sec.t.x(), sec.t.y(), sec.t.z()};
            slot.tolerance = sec.toleranceT;
            log_debug() << "map rig " << r << " '" << rig.name << "' cam " << c << " to "
                        << static_cast<int>(m_slots.size());
            for (std::size_t i : images)
                m_images[i].slot = static_cast<int>(m_slots.size());
            if (slot.prior)
                m_nrMeasRig += 3;
            m_slots.push_back(slot);
        }
    }

    const auto nrOptimised = [&](int image) {
        const Image& im = m_images[static_cast<std::size_t>(image)];
        int n = std::max(im.motOff >= 0 ? im.nMot : 0, 0);
        if (im.model >= 0 && m_models[static_cast<std::size_t>(im.model)].intOff >= 0)
            n += m_models[static_cast<std::size_t>(im.model)].nInt;
        return n + slotUnknowns(image);
    };
    // Control points and tracks: rays, weights, selection.
    const auto prepare = [&](PointTrack& t, long& invalid, PointTrackControl* control) {
        Point p;
        p.track = &t;
        p.control = control;
        int optimised = 0;
        for (std::size_t k = 0; k < t.points.size(); ++k) {
            CalibratedImagePoint& o = t.points[k];
            o.weight = 1.0;
            if (o.cam < 0 || static_cast<std::size_t>(o.cam) >= nImg ||
                !usable(m_cams[static_cast<std::size_t>(o.cam)]) || m_images[std::size_t(o.cam)].excluded)
                continue;
            Eigen::Vector3d ray;
            if (inverseTransform(*m_cams[static_cast<std::size_t>(o.cam)].calibCamera, o.p2, ray)) {
                o.p2h = ray;
            } else {
                o.p2h.setZero();
                o.weight = 0.0;
                ++invalid;
                if (control)
                    log_debug() << "MTP <" << control->label << "> not using: " << o.p2.x() << " " << o.p2.y()
                                << " in " << m_cams[static_cast<std::size_t>(o.cam)].fileName;
            }
            p.obs.push_back(static_cast<int>(k));
            if (nrOptimised(o.cam) > 0)
                ++optimised;
        }
        return std::make_pair(p, optimised);
    };
    m_controlPoint.assign(m_controls.controlPoints.size(), -1);
    for (std::size_t ci = 0; ci < m_controls.controlPoints.size(); ++ci) {
        PointTrackControl& c = m_controls.controlPoints[ci];
        if (m_v.kind == Kind::RigCovariance && c.type == MTP_CHECK_POINT)
            continue; // left as it is, its flag included
        auto [p, optimised] = prepare(c, m_nrInvalidMtp, &c);
        if (optimised >= 2 && c.type != MTP_CHECK_POINT) {
            c.useInBundle = true;
            log_debug() << "MTP <" << c.label << "> " << static_cast<unsigned long>(p.obs.size()) << " clicks";
            ++m_nr3DMtp;
            m_nrMeasMtp += static_cast<long>(p.obs.size());
            for (int k : p.obs)
                m_nzMtp += 6 + 2 * nrOptimised(c.points[static_cast<std::size_t>(k)].cam);
            m_controlPoint[ci] = static_cast<int>(m_points.size());
            m_points.push_back(p);
        } else {
            c.useInBundle = false;
        }
    }
    m_nMtpPoints = m_points.size();
    for (PointTrack& t : m_tracks.tracks) {
        if (!t.useInBundle) {
            ++m_nr3DSkip;
            continue;
        }
        auto [p, optimised] = prepare(t, m_nrInvalidAtp, nullptr);
        if (m_classic ? optimised >= 2 : (p.obs.size() >= 2 && optimised >= 1)) {
            ++m_nr3DAtp;
            m_nrMeasAtp += static_cast<long>(p.obs.size());
            for (int k : p.obs)
                m_nzAtp += 6 + 2 * nrOptimised(t.points[static_cast<std::size_t>(k)].cam);
            m_points.push_back(p);
        } else {
            t.useInBundle = false;
            ++m_nr3DSkip;
        }
    }

    if (m_classic && m_nr3DAtp == 0) {
        log_warning() << "Nothing to optimize";
        m_nothingToAdjust = true;
        return;
    }
    if (m_v.noMeasurementsFails && m_nr3DAtp + m_nr3DMtp == 0) {
        m_noMeasurements = true;
        return;
    }
    // GPS and GCP measurements.
    if (m_extType > OptimExtThreeAlt && m_s.gpsWeight != 0.0)
        for (std::size_t i = 0; i < nImg; ++i)
            if (gpsImage(i))
                m_nrMeasGPS += 3;
    if (m_s.gcpWeight != 0.0)
        for (std::size_t k = 0; k < m_nMtpPoints; ++k)
            m_nrMeasGCP += gcpAxes(*m_points[k].control);
    m_nrStructMtp = 3 * m_nr3DMtp;
    m_nrStructAtp = 3 * m_nr3DAtp;

    // Bias.
    if (m_extType > OptimExtThreeAlt && m_s.gpsWeight != 0.0 && m_nrMeasGCP > 0 && m_nrMeasGPS > 0) {
        m_nrBias = static_cast<long>(m_bias.nrParameters());
        m_nrMeasBias = m_nrBias * m_nrMeasGPS;
    } else {
        m_bias.reset(BiasTransform3D::None);
        m_nrBias = 0;
    }
    m_acceptedBias.assign(m_bias.parameters(), m_bias.parameters() + m_nrBias);
    log_info() << "Estimated GPS bias: " << m_bias;

    // The rig block follows the internals and the bias, the motion block the rig block.
    for (Image& im : m_images)
        if (im.motOff >= 0)
            im.motOff += static_cast<int>(m_nrInternal + m_nrBias + m_nrRig);
    // Offsets of the points.
    const long mtpBase = m_nrInternal + m_nrBias + m_nrRig + m_nrMotion;
    for (std::size_t k = 0; k < m_points.size(); ++k)
        m_points[k].offset = static_cast<int>(k < m_nMtpPoints ? mtpBase + 3 * long(k)
                                                               : mtpBase + m_nrStructMtp + 3 * long(k - m_nMtpPoints));

    // Scale constraints.
    const auto find = [&](std::uint64_t id) {
        int found = -1;
        for (std::size_t ci = 0; ci < m_controls.controlPoints.size(); ++ci)
            if (m_controls.controlPoints[ci].id == id)
                found = static_cast<int>(ci);
        return found;
    };
    for (std::size_t si = 0; si < m_scales.constraints.size(); ++si) {
        ScaleConstraint& sc = m_scales.constraints[si];
        sc.weight = 1.0;
        const int a = find(sc.gcpIds[0]), b = find(sc.gcpIds[1]);
        if (a < 0 || b < 0)
            continue;
        const int pa = m_controlPoint[static_cast<std::size_t>(a)], pb = m_controlPoint[static_cast<std::size_t>(b)];
        if (pa < 0 || pb < 0) {
            log_debug() << "Cannot use scale constraint " << sc.name << " due to invalid MTPs";
            continue;
        }
        if (m_points[std::size_t(pa)].track->p3 == m_points[std::size_t(pb)].track->p3)
            log_debug() << "Scale constraint " << sc.name << " joins coincident points; it adds nothing while they coincide";
        m_usedScales.push_back({static_cast<int>(si), {pa, pb}});
        ++m_nrMeasScale;
        log_debug() << "Scale constraint " << sc.name << " label:" << m_controls.controlPoints[std::size_t(a)].label
                    << " " << m_controls.controlPoints[std::size_t(b)].label << " len: " << sc.length << "("
                    << sc.accuracy << ") "
                    << (m_controls.controlPoints[std::size_t(a)].p3 - m_controls.controlPoints[std::size_t(b)].p3).norm();
    }
    // Orientation constraints keep their stored weights.
    for (std::size_t oi = 0; oi < m_oris.constraints.size(); ++oi) {
        OrientationConstraint& oc = m_oris.constraints[oi];
        int pa = -1, pb = -1;
        for (std::size_t ci = 0; ci < m_controls.controlPoints.size(); ++ci) {
            if (m_controlPoint[ci] < 0)
                continue;
            if (m_controls.controlPoints[ci].id == oc.gcpIds[0])
                pa = m_controlPoint[ci];
            if (m_controls.controlPoints[ci].id == oc.gcpIds[1])
                pb = m_controlPoint[ci];
        }
        if (pa < 0 || pb < 0)
            continue;
        if (m_points[std::size_t(pa)].track->p3 == m_points[std::size_t(pb)].track->p3)
            log_debug() << "Orientation constraint " << oc.name
                        << " joins coincident points; it adds nothing while they coincide";
        m_usedOris.push_back({static_cast<int>(oi), {pa, pb}});
        ++m_nrMeasOri;
        const Eigen::Vector3d d = m_points[std::size_t(pb)].track->p3 - m_points[std::size_t(pa)].track->p3;
        oc.distance = d.norm();
        log_debug() << "Orientation constraint " << oc.name << " label: " << m_points[std::size_t(pa)].control->label
                    << " " << m_points[std::size_t(pb)].control->label << " dif: (" << d.x() << " " << d.y() << " "
                    << d.z() << ")" << " prod_error: " << oc.getScalarProductError(d)
                    << " prod_acc: " << std::max(0.001, oc.scalarProductAccuracy)
                    << " angular_error: " << oc.getAngularError(d) << " prod_acc: " << oc.angularAccuracy
                    << " weight: " << oc.weight;
    }
    if (m_intType == OptimIntAllWithPriors)
        m_nrMeasPrior = m_nrInternal;
    m_nrMeasAtp *= 2;
    m_nrMeasMtp *= 2;
    logCounts();

    // Starting values.
    const long nParams = m_nrInternal + m_nrBias + m_nrRig + m_nrMotion + m_nrStructMtp + m_nrStructAtp;
    m_X.assign(static_cast<std::size_t>(nParams), 0.0);
    for (std::size_t mi = 0; mi < m_models.size(); ++mi) {
        Model& m = m_models[mi];
        if (m.intOff < 0)
            continue;
        std::vector<double> mean(static_cast<std::size_t>(m.nInt), 0.0);
        int n = 0;
        for (std::size_t i = 0; i < nImg; ++i)
            if (m_images[i].model == static_cast<int>(mi)) {
                const std::vector<double>& p = m_cams[i].calibCamera->model()->parameters();
                for (int k = 0; k < m.nInt; ++k)
                    mean[std::size_t(k)] += p[std::size_t(k)];
                ++n;
            }
        for (int k = 0; k < m.nInt; ++k)
            m_X[std::size_t(m.intOff + k)] = mean[std::size_t(k)] / n;
        for (std::size_t i = 0; i < nImg; ++i)
            if (m_images[i].model == static_cast<int>(mi))
                m_cams[i].calibCamera->model()->setParameters(m_X.data() + m.intOff, m_intType, false);
        // Priors from the project's camera model of the first image.
        const AbstractCamera& first = *m_cams[std::size_t(m.firstImage)].calibCamera->model();
        m.priorSd = first.priorSigmas(m_intType);
        m.priorSd.resize(std::size_t(m.nInt), 1.0);
        m.prior.assign(m_X.begin() + m.intOff, m_X.begin() + m.intOff + m.nInt);
        if (m_intType == OptimIntAllWithPriors) {
            const auto inputCamera =
                CameraFactory::createCamera(m_param.inputs().camera(static_cast<std::uint64_t>(m.firstImage)));
            if (inputCamera)
                for (int k = 0; k < m.nInt && std::size_t(k) < inputCamera->parameterCount(); ++k)
                    m.prior[std::size_t(k)] = inputCamera->parameters()[std::size_t(k)];
        }
        m_diagonalSum += std::hypot(double(first.width()), double(first.height()));
    }
    std::copy(m_acceptedBias.begin(), m_acceptedBias.end(), m_X.begin() + m_nrInternal);
    for (std::size_t i = 0; i < nImg; ++i)
        if (m_images[i].motOff >= 0 && m_images[i].slot < 0)
            m_cams[i].calibCamera->ext().getParameters(m_X.data() + m_images[i].motOff, m_extType);
    for (std::size_t k = 0; k < m_slots.size(); ++k) {
        Slot& slot = m_slots[k];
        if (slot.tolerance.x() == 0.0 || slot.tolerance.y() == 0.0 || slot.tolerance.z() == 0.0) {
            log_warning() << "rig " << slot.rig << " cam " << slot.rigCamera
                          << " has zero tolerance, overwriting with default";
            slot.tolerance = Eigen::Vector3d::Constant(0.005);
            m_cams.setRigRelativesToleranceTrans(std::size_t(slot.rig), std::size_t(slot.rigCamera), slot.tolerance);
        }
        for (int q = 0; q < slot.n; ++q)
            m_X[std::size_t(rigBase() + slot.off + q)] = slot.start[std::size_t(q)];
        log_debug() << "rig cam " << static_cast<int>(k + 1) << " relatives: R [°] "
                    << RotationMatrix(slot.start[0], slot.start[1], slot.start[2]).eulerAnglesAsDegree().x() << " "
                    << RotationMatrix(slot.start[0], slot.start[1], slot.start[2]).eulerAnglesAsDegree().y() << " "
                    << RotationMatrix(slot.start[0], slot.start[1], slot.start[2]).eulerAnglesAsDegree().z()
                    << " t " << slot.start[3] << " " << slot.start[4] << " " << slot.start[5] << " tol t "
                    << slot.tolerance.x() << " " << slot.tolerance.y() << " " << slot.tolerance.z();
    }
    m_acceptedRig.assign(m_X.begin() + rigBase(), m_X.begin() + rigBase() + m_nrRig);
    for (const Point& p : m_points)
        for (int k = 0; k < 3; ++k)
            m_X[std::size_t(p.offset + k)] = p.track->p3[k];
    m_acceptedInternals.assign(m_X.begin(), m_X.begin() + m_nrInternal);

    // Column and non-zero starts of the points.
    long col = 0, nz = 0;
    for (Point& p : m_points) {
        p.colStart = col;
        p.nzStart = nz;
        for (int k : p.obs)
            nz += 2 * (3 + nrOptimised(p.track->points[std::size_t(k)].cam));
        col += 2 * static_cast<long>(p.obs.size());
    }
}

void Lattice::logCounts() const
{
    log_info() << "Nr3DAtp: " << m_nr3DAtp << " nr3DMtp: " << m_nr3DMtp << " nr3DSkip: " << m_nr3DSkip
               << " nrMeasAtp: " << m_nrMeasAtp << " nrMeasMtp: " << m_nrMeasMtp;
    log_info() << "NrMeasGPS: " << m_nrMeasGPS << " nrMeasGCP: " << m_nrMeasGCP << " nrMeasRig: " << m_nrMeasRig
               << " nrMeasScale: " << m_nrMeasScale
               << " nrMeasOri: " << m_nrMeasOri << " nrMeasBias: " << m_nrMeasBias << " nrMeasPrior: " << m_nrMeasPrior;
    log_info() << "NrInternal: " << m_nrInternal << " nrRig: " << m_nrRig << " nrTotRig: "
               << static_cast<long>(6 * m_slots.size()) << " nrMotion: " << m_nrMotion << " nrStructAtp: " << m_nrStructAtp
               << " nrStructMtp: " << m_nrStructMtp << " nrCameras: " << static_cast<unsigned long>(m_cams.size())
               << " nrUseCameras: " << m_nrUseCameras << " nrBias: " << m_nrBias;
    log_info() << "NrInvalidMtp " << m_nrInvalidMtp << " nrInvalidAtp " << m_nrInvalidAtp;
}

Sums Lattice::evaluate(const std::vector<double>& X, const std::vector<double>& acceptedInternals, bool verbose)
{
    Sums s;
    const long nPoints = static_cast<long>(m_points.size());
    double mtp = 0, atp = 0, maxMtp = 0, maxAtp = 0;
    long failures = 0;
#pragma omp parallel for schedule(dynamic, 64) reduction(+ : mtp, atp, failures) reduction(max : maxMtp, maxAtp)
    for (long pi = 0; pi < nPoints; ++pi) {
        const Point& p = m_points[std::size_t(pi)];
        const bool isMtp = std::size_t(pi) < m_nMtpPoints;
        const double* P = X.data() + p.offset;
        for (int k : p.obs) {
            const CalibratedImagePoint& o = p.track->points[std::size_t(k)];
            const double f = (isMtp ? 2.0 : 1.0) * o.weight / o.scale;
            double ex = 0, ey = 0;
            if (!residual(X, o, P, f, ex, ey) && o.weight > 0.0)
                ++failures;
            const double e2 = ex * ex + ey * ey;
            if (isMtp) {
                mtp += e2;
                maxMtp = std::max(maxMtp, e2);
            } else {
                atp += e2;
                maxAtp = std::max(maxAtp, e2);
            }
        }
    }
    s.mtp = mtp;
    s.atp = atp;
    s.maxMtp = maxMtp;
    s.maxAtp = maxAtp;
    s.failures = failures;

    if (m_nrMeasGPS > 0)
        for (std::size_t i = 0; i < m_cams.size(); ++i) {
            if (!gpsImage(i))
                continue;
            const Eigen::Vector3d t = m_bias.transform(X.data() + m_nrInternal, position(X, int(i)));
            const Eigen::Vector3d d = (geotag(i) - t).cwiseQuotient(m_cams[i].xyzAccuracy);
            s.gps += m_cams[i].gpsInlierProbability * m_gpsContribution * d.squaredNorm();
        }
    if (m_nrMeasGCP > 0)
        for (std::size_t k = 0; k < m_nMtpPoints; ++k) {
            const PointTrackControl& c = *m_points[k].control;
            const int axes = gcpAxes(c);
            const Eigen::Vector3d d =
                (surveyed(c) - Eigen::Vector3d(X.data() + m_points[k].offset)).cwiseQuotient(c.accuracy);
            for (int a = 0; a < axes; ++a)
                s.gcp += m_gcpContribution * c.weight * d[a] * d[a];
        }
    for (const auto& [si, pts] : m_usedScales) {
        const ScaleConstraint& sc = m_scales.constraints[std::size_t(si)];
        const Eigen::Vector3d d = Eigen::Vector3d(X.data() + m_points[std::size_t(pts[0])].offset) -
                                  Eigen::Vector3d(X.data() + m_points[std::size_t(pts[1])].offset);
        const double e = sc.error(d);
        s.scale += m_scaleContribution * sc.weight * e * e;
    }
    for (const auto& [oi, pts] : m_usedOris) {
        const OrientationConstraint& oc = m_oris.constraints[std::size_t(oi)];
        const Eigen::Vector3d d = Eigen::Vector3d(X.data() + m_points[std::size_t(pts[1])].offset) -
                                  Eigen::Vector3d(X.data() + m_points[std::size_t(pts[0])].offset);
        const double acc = std::max(0.001, oc.scalarProductAccuracy);
        const double e = oc.getScalarProductError(d) / acc;
        s.ori += m_oriContribution * oc.weight * e * e;
    }
    if (m_nrMeasPrior > 0)
        for (const Model& m : m_models)
            for (int k = 0; m.intOff >= 0 && k < m.nInt; ++k) {
                const double e = (m.prior[std::size_t(k)] - acceptedInternals[std::size_t(m.intOff + k)]) /
                                 m.priorSd[std::size_t(k)];
                s.prior += m_priorContribution * e * e;
            }
    for (std::size_t k = 0; k < m_slots.size(); ++k)
        if (m_slots[k].prior) {
            const std::array<double, 6> v = slotValues(X, int(k));
            for (int a = 0; a < 3; ++a) {
                const double e = (v[std::size_t(3 + a)] - m_slots[k].start[std::size_t(3 + a)]) / m_slots[k].tolerance[a];
                s.rig += m_rigContribution * e * e;
            }
        }
    if (verbose) {
        if (m_nrMeasMtp > 0)
            log_debug() << "errorMtp: " << std::sqrt(s.mtp / double(m_nrMeasMtp));
        log_debug() << "errorAtp: " << (m_nrMeasAtp > 0 ? std::sqrt(s.atp / double(m_nrMeasAtp)) : 0.0);
        if (m_nrMeasGPS > 0)
            log_debug() << "errorGPS: " << std::sqrt(s.gps / double(m_nrMeasGPS)) << " weightGPS: " << m_gpsContribution;
        if (m_nrMeasGCP > 0)
            log_debug() << "errorGCP: " << std::sqrt(s.gcp / double(m_nrMeasGCP)) << " weightGCP: " << m_gcpContribution;
        if (m_nrMeasScale > 0)
            log_debug() << "errorScale: " << std::sqrt(s.scale / double(m_nrMeasScale));
        if (m_nrMeasOri > 0)
            log_debug() << "errorOri: " << std::sqrt(s.ori / double(m_nrMeasOri));
        if (m_nrMeasPrior > 0)
            log_debug() << "errorPrior: " << std::sqrt(s.prior / double(m_nrMeasPrior));
        if (m_nrMeasRig > 0)
            log_debug() << "errorRigPrior: " << std::sqrt(s.rig / double(m_nrMeasRig));
    }
    return s;
}

void Lattice::observationColumns(const Point& p, bool isMtp, int* rows, double* values, double* r, long& col,
                                 long& nz) const
{
    double jxI[AbstractCamera::kMaxParameters], jyI[AbstractCamera::kMaxParameters];
    double jxM[32], jyM[32], jxS[3], jyS[3], jxR[6], jyR[6];
    const double* P = m_X.data() + p.offset;
    for (int k : p.obs) {
        const CalibratedImagePoint& o = p.track->points[std::size_t(k)];
        const double f = (isMtp ? 2.0 : 1.0) * o.weight / o.scale;
        const CalibCamera& camera = *m_cams[std::size_t(o.cam)].calibCamera;
        const Image& im = m_images[std::size_t(o.cam)];
        const Model& model = m_models[std::size_t(im.model)];
        const double* ints = model.intOff >= 0 ? m_X.data() + model.intOff : nullptr;
        const double* mot = im.motOff >= 0 ? m_X.data() + im.motOff : nullptr;
        double ex = 0, ey = 0;
        bool ok;
        const Slot* slot = im.slot >= 0 ? &m_slots[std::size_t(im.slot)] : nullptr;
        if (slot) {
            const std::array<double, 6> rig = slotValues(m_X, im.slot);
            ok = compJacIMRS(camera, ints, mot, rig.data(), P, o.p2.x(), o.p2.y(), f, jxI, jyI, jxM, jyM, jxR, jyR, jxS,
                             jyS, ex, ey, m_intType, m_extType, slot->type);
        } else if (!ints && !mot)
            ok = compJacS(camera, Eigen::Vector3d(P[0], P[1], P[2]), o.p2.x(), o.p2.y(), f, jxS, jyS, ex, ey);
        else if (!mot)
            ok = compJacIMS(camera, ints, nullptr, P, o.p2.x(), o.p2.y(), f, jxI, jyI, jxM, jyM, jxS, jyS, ex, ey,
                            m_intType, m_extType);
        else if (!ints)
            ok = compJacMS(camera, nullptr, mot, P, o.p2.x(), o.p2.y(), f, jxM, jyM, jxS, jyS, ex, ey, m_intType,
                           m_extType);
        else
            ok = compJacIMS(camera, ints, mot, P, o.p2.x(), o.p2.y(), f, jxI, jyI, jxM, jyM, jxS, jyS, ex, ey,
                            m_intType, m_extType);
        const bool zero = !ok || f == 0.0;
        for (int axis = 0; axis < 2; ++axis) {
            const double* jI = axis == 0 ? jxI : jyI;
            const double* jM = axis == 0 ? jxM : jyM;
            const double* jS = axis == 0 ? jxS : jyS;
            r[col] = zero ? 0.0 : (axis == 0 ? ex : ey);
            if (ints)
                for (int q = 0; q < model.nInt; ++q, ++nz) {
                    rows[nz] = model.intOff + q;
                    values[nz] = zero ? 0.0 : jI[q];
                }
            if (slot)
                for (int q = 0; q < slot->n; ++q, ++nz) {
                    rows[nz] = static_cast<int>(rigBase() + slot->off + q);
                    values[nz] = zero ? 0.0 : (axis == 0 ? jxR : jyR)[q];
                }
            if (mot)
                for (int q = 0; q < im.nMot; ++q, ++nz) {
                    rows[nz] = im.motOff + q;
                    values[nz] = zero ? 0.0 : jM[q];
                }
            for (int q = 0; q < 3; ++q, ++nz) {
                rows[nz] = p.offset + q;
                values[nz] = zero ? 0.0 : jS[q];
            }
            ++col;
        }
    }
}

void Lattice::fill(cholmod_sparse* Jt, double* r)
{
    auto* colp = static_cast<SuiteSparse_long*>(Jt->p);
    auto* rowi = static_cast<SuiteSparse_long*>(Jt->i);
    auto* val = static_cast<double*>(Jt->x);
    const long nPoints = static_cast<long>(m_points.size());
    // The observation columns of every point are independent; each point
    // writes its own precomputed range.
#pragma omp parallel
    {
        std::vector<int> rows(256);
        std::vector<double> values(256);
#pragma omp for schedule(dynamic, 64)
        for (long pi = 0; pi < nPoints; ++pi) {
            const Point& p = m_points[std::size_t(pi)];
            long col = 0, nz = 0;
            const std::size_t need = p.obs.size() * 2 * (3 + AbstractCamera::kMaxParameters + 32);
            if (rows.size() < need) {
                rows.resize(need);
                values.resize(need);
            }
            std::vector<double> res(2 * p.obs.size());
            observationColumns(p, std::size_t(pi) < m_nMtpPoints, rows.data(), values.data(), res.data(), col, nz);
            // Per column: its non-zeros follow one another.
            long nzAt = p.nzStart, src = 0;
            for (long c = 0; c < col; ++c) {
                const int k = p.obs[std::size_t(c / 2)];
                const int cam = p.track->points[std::size_t(k)].cam;
                const Image& im = m_images[std::size_t(cam)];
                const Model& model = m_models[std::size_t(im.model)];
                const long n = 3 + (model.intOff >= 0 ? model.nInt : 0) + (im.motOff >= 0 ? im.nMot : 0) +
                               slotUnknowns(cam);
                colp[p.colStart + c] = nzAt;
                for (long q = 0; q < n; ++q, ++src, ++nzAt) {
                    rowi[nzAt] = rows[std::size_t(src)];
                    val[nzAt] = values[std::size_t(src)];
                }
                r[p.colStart + c] = res[std::size_t(c)];
            }
        }
    }
    long col = m_nrMeasMtp + m_nrMeasAtp;
    long nz = m_nzMtp + m_nzAtp;
    const auto put = [&](long row, double v) {
        rowi[nz] = row;
        val[nz] = v;
        ++nz;
    };
    // Geotags: the bias rows, then the image's position row of that axis.
    if (m_nrMeasGPS > 0) {
        std::vector<double> rowsBias(3 * std::size_t(std::max(m_nrBias, 1L)), 0.0);
        for (std::size_t i = 0; i < m_cams.size(); ++i) {
            if (!gpsImage(i))
                continue;
            const double s = std::sqrt(m_cams[i].gpsInlierProbability * m_gpsContribution);
            const Eigen::Vector3d acc = m_cams[i].xyzAccuracy;
            const Eigen::Vector3d c = position(m_X, int(i));
            Eigen::Vector3d res = s * (m_bias.transform(m_X.data() + m_nrInternal, c) - geotag(i)).cwiseQuotient(acc);
            if (m_nrBias > 0)
                m_bias.compJac(m_X.data() + m_nrInternal, m_cams[i].calibCamera->ext(), geotag(i), s, acc,
                               rowsBias.data(), rowsBias.data() + m_nrBias, rowsBias.data() + 2 * m_nrBias, res);
            for (int a = 0; a < 3; ++a) {
                colp[col] = nz;
                for (long q = 0; q < m_nrBias; ++q)
                    put(m_nrInternal + q, rowsBias[std::size_t(a * m_nrBias + q)]);
                Eigen::Vector3d e = Eigen::Vector3d::Zero();
                e[a] = 1.0;
                const double dt = (m_bias.transform(m_X.data() + m_nrInternal, c + e) -
                                   m_bias.transform(m_X.data() + m_nrInternal, c))[a];
                put(m_images[i].motOff + 3 + a, s * dt / acc[a]);
                r[col++] = res[a];
            }
        }
    }
    if (m_nrMeasGCP > 0)
        for (std::size_t k = 0; k < m_nMtpPoints; ++k) {
            const PointTrackControl& c = *m_points[k].control;
            const double s = std::sqrt(m_gcpContribution * c.weight);
            const Eigen::Vector3d p = surveyed(c);
            for (int a = 0; a < gcpAxes(c); ++a) {
                colp[col] = nz;
                put(m_points[k].offset + a, s / c.accuracy[a]);
                r[col++] = s / c.accuracy[a] * (m_X[std::size_t(m_points[k].offset + a)] - p[a]);
            }
        }
    // Rig priors: each slot of a rig with a prior holds its translation to
    // the start values within the rig camera's tolerance.
    for (std::size_t k = 0; k < m_slots.size(); ++k) {
        const Slot& slot = m_slots[k];
        if (!slot.prior)
            continue;
        const double c = std::sqrt(m_rigContribution);
        const std::array<double, 6> v = slotValues(m_X, int(k));
        for (int a = 0; a < 3; ++a) {
            colp[col] = nz;
            put(rigBase() + slot.off + 3 + a, c / slot.tolerance[a]);
            r[col++] = c / slot.tolerance[a] * (v[std::size_t(3 + a)] - slot.start[std::size_t(3 + a)]);
        }
    }
    // Two points' coordinates in ascending row order.
    const auto pair = [&](int pa, const Eigen::Vector3d& ja, int pb, const Eigen::Vector3d& jb) {
        const int oa = m_points[std::size_t(pa)].offset, ob = m_points[std::size_t(pb)].offset;
        if (oa <= ob) {
            for (int q = 0; q < 3; ++q)
                put(oa + q, ja[q]);
            for (int q = 0; q < 3; ++q)
                put(ob + q, jb[q]);
        } else {
            for (int q = 0; q < 3; ++q)
                put(ob + q, jb[q]);
            for (int q = 0; q < 3; ++q)
                put(oa + q, ja[q]);
        }
    };
    for (const auto& [si, pts] : m_usedScales) {
        const ScaleConstraint& sc = m_scales.constraints[std::size_t(si)];
        const double s = std::sqrt(m_scaleContribution * sc.weight);
        const Eigen::Vector3d d = Eigen::Vector3d(m_X.data() + m_points[std::size_t(pts[0])].offset) -
                                  Eigen::Vector3d(m_X.data() + m_points[std::size_t(pts[1])].offset);
        Eigen::Vector3d ja, jb;
        const double e = sc.jac(d, ja, jb);
        colp[col] = nz;
        pair(pts[0], s * ja, pts[1], s * jb);
        r[col++] = s * e;
    }
    for (const auto& [oi, pts] : m_usedOris) {
        const OrientationConstraint& oc = m_oris.constraints[std::size_t(oi)];
        const double acc = std::max(0.001, oc.scalarProductAccuracy);
        const double s = std::sqrt(m_oriContribution * oc.weight) / acc;
        const Eigen::Vector3d d = Eigen::Vector3d(m_X.data() + m_points[std::size_t(pts[1])].offset) -
                                  Eigen::Vector3d(m_X.data() + m_points[std::size_t(pts[0])].offset);
        Eigen::Vector3d j1 = Eigen::Vector3d::Zero(), j2 = Eigen::Vector3d::Zero();
        oc.getJacScalarProductError(d, s, j1.data(), j2.data());
        colp[col] = nz;
        pair(pts[1], j1, pts[0], j2);
        r[col++] = s * oc.getScalarProductError(d);
    }
    if (m_nrMeasPrior > 0) {
        const double s = std::sqrt(m_priorContribution);
        for (const Model& m : m_models)
            for (int k = 0; m.intOff >= 0 && k < m.nInt; ++k) {
                colp[col] = nz;
                put(m.intOff + k, s / m.priorSd[std::size_t(k)]);
                r[col++] = s / m.priorSd[std::size_t(k)] *
                           (m_X[std::size_t(m.intOff + k)] - m.prior[std::size_t(k)]);
            }
    }
    colp[col] = nz;
}

void Lattice::estimateInitialNoise()
{
    if (m_nrMeasGPS > 0) {
        m_gpsRel.covariance.setZero();
        m_gpsRel.weightSum = 0;
        m_gpsAbs.covariance.setZero();
        m_gpsAbs.weightSum = 0;
        for (std::size_t i = 0; i < m_cams.size(); ++i) {
            if (!gpsImage(i))
                continue;
            const Eigen::Vector3d d = geotag(i) - m_bias.transform(m_X.data() + m_nrInternal, position(m_X, int(i)));
            m_gpsAbs.addMultiplyVVtr(d, m_cams[i].gpsInlierProbability);
            m_gpsRel.addMultiplyVVtr(d.cwiseQuotient(m_cams[i].xyzAccuracy), m_cams[i].gpsInlierProbability);
        }
        m_gpsAbs.finish();
        m_gpsRel.finish();
        log_info() << "ErrorGPS: " << m_gpsRel.text();
    }
    if (m_nrMeasGCP > 0)
        log_info() << "ErrorGCP: " << m_gcpNoise.text();
    const auto imageNoise = [&](Noise<2>& noise, std::size_t first, std::size_t last) {
        reset(noise);
        for (std::size_t k = first; k < last; ++k) {
            const Point& p = m_points[k];
            for (int i : p.obs) {
                const CalibratedImagePoint& o = p.track->points[std::size_t(i)];
                double ex = 0, ey = 0;
                residual(m_X, o, m_X.data() + p.offset, 1.0 / o.scale, ex, ey);
                noise.addMultiplyVVtr(Eigen::Vector2d(ex, ey), o.weight);
            }
        }
        noise.finish();
    };
    if (m_nrMeasMtp > 0) {
        imageNoise(m_noiseMtp, 0, m_nMtpPoints);
        log_debug() << "noiseMtp " << m_noiseMtp;
    }
    if (m_nrMeasAtp > 0) {
        imageNoise(m_noiseAtp, m_nMtpPoints, m_points.size());
        log_debug() << "noiseAtp " << m_noiseAtp;
    }
    if (m_nrMeasScale > 0) {
        reset(m_noiseScale);
        for (const auto& [si, pts] : m_usedScales) {
            const ScaleConstraint& sc = m_scales.constraints[std::size_t(si)];
            const double e = sc.error(m_points[std::size_t(pts[0])].track->p3 - m_points[std::size_t(pts[1])].track->p3);
            m_noiseScale.addMultiplyVVtr(Eigen::Matrix<double, 1, 1>(e), sc.weight);
        }
        m_noiseScale.finish();
        log_debug() << "noiseScale " << m_noiseScale;
    }
    if (m_nrMeasOri > 0) {
        reset(m_noiseOri);
        for (const auto& [oi, pts] : m_usedOris) {
            const OrientationConstraint& oc = m_oris.constraints[std::size_t(oi)];
            const double e = oc.getScalarProductError(m_points[std::size_t(pts[1])].track->p3 -
                                                      m_points[std::size_t(pts[0])].track->p3);
            m_noiseOri.addMultiplyVVtr(Eigen::Matrix<double, 1, 1>(e), oc.weight);
        }
        m_noiseOri.finish();
        log_debug() << "noiseOri " << m_noiseOri;
    }
    double f = 1.0;
    if (m_nrMeasGPS > 0 && m_gpsRel.determinant() >= 1e6 && m_gpsAbs.determinant() >= 1e6) {
        log_warning() << m_v.wrongGeotags << m_gpsRel.determinant() << " " << m_gpsAbs.determinant();
        f = m_v.wrongGeotagsFactor;
    }
    const double nCams = m_v.weightsByAdjustedCameras ? double(m_nrUseCameras + m_nrSecondaryRig) * 200.0
                                                      : std::max<double>(double(m_cams.size()), 1.0) * 200.0;
    m_mtpContribution = 2.0;
    m_gcpContribution = m_s.gcpWeight * double(m_nrMeasGPS + m_nrMeasMtp + m_nrMeasAtp) / nCams;
    m_gpsContribution = f * m_s.gpsWeight * 0.1 * double(m_nrMeasGCP + m_nrMeasMtp + m_nrMeasAtp) / nCams;
    const double meanDiagonal = m_models.empty() ? 0.0 : m_diagonalSum / double(m_models.size());
    m_priorContribution = 10.0 * meanDiagonal * double(m_nrMeasGPS + m_nrMeasMtp + m_nrMeasAtp) / nCams;
    m_rigContribution = 10.0 * m_rigArgs.weiRigRel * double(m_nrMeasGCP + m_nrMeasMtp + m_nrMeasAtp) / nCams;
    m_scaleContribution = m_oriContribution = m_v.unitConstraintWeights ? 1.0 : m_gcpContribution;
    log_debug() << "weightMtp: " << m_mtpContribution << " weightGCP " << m_gcpContribution << " weightGPS "
                << m_gpsContribution << " weightRigRel " << m_rigContribution << " weightScale " << m_scaleContribution
                << " weightOri " << m_oriContribution;
    if (m_nrMeasMtp > 0)
        log_debug() << "MTP contribution: " << m_mtpContribution;
    if (m_nrMeasGCP > 0)
        log_debug() << "GCP contribution: " << m_gcpContribution;
    if (m_nrMeasGPS > 0)
        log_debug() << "GPS contribution: " << m_gpsContribution;
    if (m_nrMeasPrior > 0)
        log_debug() << "Prior contribution: " << m_priorContribution;
    if (m_nrMeasRig > 0)
        log_debug() << "Rig relatives contribution: " << m_rigContribution;
}

void Lattice::accept()
{
    m_acceptedInternals.assign(m_X.begin(), m_X.begin() + m_nrInternal);
    m_acceptedBias.assign(m_X.begin() + m_nrInternal, m_X.begin() + m_nrInternal + m_nrBias);
    for (std::size_t i = 0; i < m_cams.size(); ++i) {
        const Image& im = m_images[i];
        if (im.model >= 0 && m_models[std::size_t(im.model)].intOff >= 0)
            m_cams[i].calibCamera->model()->setParameters(m_X.data() + m_models[std::size_t(im.model)].intOff,
                                                          m_intType, false);
        if (im.motOff >= 0 && im.slot < 0)
            m_cams[i].calibCamera->ext().setParameters(m_X.data() + im.motOff, m_extType, true);
    }
    m_acceptedRig.assign(m_X.begin() + rigBase(), m_X.begin() + rigBase() + m_nrRig);
    writeRigs();
    for (Point& p : m_points)
        p.track->p3 = Eigen::Vector3d(m_X.data() + p.offset);
}

void Lattice::writeRigs()
{
    if (m_slots.empty())
        return;
    for (std::size_t k = 0; k < m_slots.size(); ++k) {
        const std::array<double, 6> v = slotValues(m_X, int(k));
        m_cams.setRigRelatives(std::size_t(m_slots[k].rig), std::size_t(m_slots[k].rigCamera),
                               RotationMatrix(v[0], v[1], v[2]), Eigen::Vector3d(v[3], v[4], v[5]));
    }
    // The bound secondaries follow their primary through the rig.
    for (std::size_t i = 0; i < m_cams.size(); ++i) {
        if (m_images[i].slot < 0)
            continue;
        const RigCameraPose pose = m_cams.rigSecondaryCameraPose(i);
        m_cams[i].calibCamera->ext().setRotation(pose.R, true);
        m_cams[i].calibCamera->ext().setTranslation(pose.c, true);
    }
}

void Lattice::restore()
{
    std::copy(m_acceptedInternals.begin(), m_acceptedInternals.end(), m_X.begin());
    std::copy(m_acceptedBias.begin(), m_acceptedBias.end(), m_X.begin() + m_nrInternal);
    std::copy(m_acceptedRig.begin(), m_acceptedRig.end(), m_X.begin() + rigBase());
    for (std::size_t i = 0; i < m_cams.size(); ++i)
        if (m_images[i].motOff >= 0 && m_images[i].slot < 0)
            m_cams[i].calibCamera->ext().getParameters(m_X.data() + m_images[i].motOff, m_extType);
    for (const Point& p : m_points)
        for (int k = 0; k < 3; ++k)
            m_X[std::size_t(p.offset + k)] = p.track->p3[k];
}

void Lattice::reweight()
{
    const auto images = [&](Noise<2>& noise, std::size_t first, std::size_t last, double outlier) {
        reset(noise);
        std::vector<Eigen::Vector2d> res;
        for (std::size_t k = first; k < last; ++k)
            for (int i : m_points[k].obs) {
                const CalibratedImagePoint& o = m_points[k].track->points[std::size_t(i)];
                double ex = 0, ey = 0;
                residual(m_X, o, m_X.data() + m_points[k].offset, 1.0 / o.scale, ex, ey);
                noise.addMultiplyVVtr(Eigen::Vector2d(ex, ey), o.weight);
                res.emplace_back(ex, ey);
            }
        noise.finish();
        long outliers = 0;
        std::size_t n = 0;
        for (std::size_t k = first; k < last; ++k)
            for (int i : m_points[k].obs) {
                CalibratedImagePoint& o = m_points[k].track->points[std::size_t(i)];
                const double p = noise.likelihood(res[n++]);
                if (!o.p2h.isZero())
                    o.weight = p / (outlier + p);
                if (o.weight < 0.5)
                    ++outliers;
            }
        return outliers;
    };
    long outMtp = 0, outAtp = 0, outGps = 0, outGcp = 0, outScale = 0, outOri = 0;
    if (m_nrMeasMtp > 0)
        outMtp = images(m_noiseMtp, 0, m_nMtpPoints, kMtpOutlier);
    if (m_nrMeasAtp > 0)
        outAtp = images(m_noiseAtp, m_nMtpPoints, m_points.size(), kAtpOutlier);
    if (m_nrMeasGPS > 0) {
        m_gpsRel.covariance.setZero();
        m_gpsRel.weightSum = 0;
        m_gpsAbs.covariance.setZero();
        m_gpsAbs.weightSum = 0;
        if (m_s.gpsWeight != 0.0) {
            for (std::size_t i = 0; i < m_cams.size(); ++i) {
                if (!gpsImage(i))
                    continue;
                const Eigen::Vector3d d = geotag(i) - m_bias.transform(m_acceptedBias.data(), position(m_X, int(i)));
                m_gpsAbs.addMultiplyVVtr(d, m_cams[i].gpsInlierProbability);
                m_gpsRel.addMultiplyVVtr(d.cwiseQuotient(m_cams[i].xyzAccuracy), m_cams[i].gpsInlierProbability);
            }
            m_gpsAbs.finish();
            m_gpsRel.finish();
            for (std::size_t i = 0; i < m_cams.size(); ++i) {
                if (!gpsImage(i))
                    continue;
                const Eigen::Vector3d d = geotag(i) - m_bias.transform(m_acceptedBias.data(), position(m_X, int(i)));
                const double p = m_gpsRel.likelihood(Eigen::Vector3d(d.cwiseQuotient(m_cams[i].xyzAccuracy)));
                m_cams[i].gpsInlierProbability = p / (m_cams.gpsOutlierProbability() + p);
                if (m_cams[i].gpsInlierProbability < 0.5)
                    ++outGps;
            }
        }
    }
    if (m_nrMeasGCP > 0) {
        m_gcpNoise.covariance.setZero();
        m_gcpNoise.weightSum = 0;
        const auto diff = [&](const Point& p) {
            return Eigen::Vector3d((surveyed(*p.control) - p.track->p3).cwiseQuotient(p.control->accuracy));
        };
        for (std::size_t k = 0; k < m_nMtpPoints; ++k) {
            const PointTrackControl& c = *m_points[k].control;
            if (c.type != MANUAL_TIE_POINT && c.type != CHECK_POINT)
                m_gcpNoise.addMultiplyVVtr(diff(m_points[k]), c.weight);
        }
        m_gcpNoise.finish();
        for (std::size_t k = 0; k < m_nMtpPoints; ++k) {
            PointTrackControl& c = *m_points[k].control;
            const Eigen::Vector3d d = diff(m_points[k]);
            double p;
            if (c.type == GCP_3D)
                p = m_gcpNoise.likelihood(d);
            else if (c.type == GCP_2D)
                p = m_gcpNoise.normaliser * std::exp(-0.5 * (d.x() * d.x() * m_gcpNoise.inverseCovariance.x() +
                                                             d.y() * d.y() * m_gcpNoise.inverseCovariance.y()));
            else
                continue;
            c.weight = p / (m_s.gcpOutlierDensity + p);
            if (c.weight < 0.5)
                ++outGcp;
        }
    }
    const auto constraints = [&](Noise<1>& noise, auto& list, auto error, auto& set, long& outliers, const char* tag) {
        reset(noise);
        for (const auto& [ci, pts] : list) {
            const double e = error(set.constraints[std::size_t(ci)], pts);
            noise.addMultiplyVVtr(Eigen::Matrix<double, 1, 1>(e), set.constraints[std::size_t(ci)].weight);
        }
        noise.finish();
        for (const auto& [ci, pts] : list) {
            auto& c = set.constraints[std::size_t(ci)];
            const double e = error(c, pts);
            const double q = std::exp(-0.5 * noise.inverseCovariance(0, 0) * e * e) * noise.normaliser;
            c.weight = q / (kConstraintOutlier + q);
            if (c.weight < 0.5)
                ++outliers;
            log_debug() << tag << c.name << " " << e << " " << c.weight;
        }
    };
    if (m_nrMeasScale > 0)
        constraints(
            m_noiseScale, m_usedScales,
            [&](const ScaleConstraint& c, const std::array<int, 2>& pts) {
                return c.error(m_points[std::size_t(pts[0])].track->p3 - m_points[std::size_t(pts[1])].track->p3);
            },
            m_scales, outScale, "scale ");
    if (m_nrMeasOri > 0)
        constraints(
            m_noiseOri, m_usedOris,
            [&](const OrientationConstraint& c, const std::array<int, 2>& pts) {
                return c.getScalarProductError(m_points[std::size_t(pts[1])].track->p3 -
                                               m_points[std::size_t(pts[0])].track->p3) /
                       std::max(0.001, c.scalarProductAccuracy);
            },
            m_oris, outOri, "ori ");
    log_debug() << "nrOutliers mtp: " << outMtp << " atp: " << outAtp << " gps: " << outGps << " gcp: " << outGcp
                << " scale: " << outScale << " ori: " << outOri;
}

bool Lattice::prepare(bool& result)
{
    result = false;
    if (m_tracks.tracks.empty()) {
        log_warning() << m_v.noTracks;
        return false;
    }
    setupNoise();
    setup();
    if (m_nothingToAdjust) {
        result = m_v.nothingIsSuccess;
        return false;
    }
    // Without a usable point, or without an adjusted camera to weigh the
    // measurements by, there is nothing to adjust.
    if (m_noMeasurements || (m_v.weightsByAdjustedCameras && m_nrUseCameras + m_nrSecondaryRig == 0)) {
        log_warning() << "Bundle: no measurements";
        return false;
    }
    return true;
}

bool Lattice::run()
{
    const time::Debugger timer(QString::fromLatin1(m_v.timer));
    bool result = false;
    if (!prepare(result))
        return result;

    cholmod_common common;
    cholmod_l_start(&common);
    common.supernodal = CHOLMOD_SIMPLICIAL;
    common.print = 0;
    // Two candidate orderings, the one with the least fill is kept: the
    // points before the cameras (each point's elimination then couples only
    // the images that see it, as a Schur complement would), and METIS.
    common.nmethods = 2;
    common.method[0].ordering = CHOLMOD_GIVEN;
    common.method[1].ordering = CHOLMOD_METIS;

    const long nParams = static_cast<long>(m_X.size());
    const long nMeas = static_cast<long>(this->nMeas());
    const long nonZeros = m_nrMeasGPS + m_nrMeasGCP + m_nrMeasPrior + m_nrMeasRig + m_nrMeasBias +
                          6 * m_nrMeasScale + 6 * m_nrMeasOri + m_nzMtp + m_nzAtp;
    cholmod_dense* r = cholmod_l_allocate_dense(std::size_t(nMeas), 1, std::size_t(nMeas), CHOLMOD_REAL, &common);
    cholmod_dense* g = cholmod_l_allocate_dense(std::size_t(nParams), 1, std::size_t(nParams), CHOLMOD_REAL, &common);
    cholmod_sparse* Jt = cholmod_l_allocate_sparse(std::size_t(nParams), std::size_t(nMeas), std::size_t(nonZeros),
                                                   1, 1, 0, CHOLMOD_REAL, &common);
    cholmod_factor* L = nullptr;
    const auto release = [&]() {
        if (L)
            cholmod_l_free_factor(&L, &common);
        cholmod_l_free_dense(&r, &common);
        cholmod_l_free_dense(&g, &common);
        cholmod_l_free_sparse(&Jt, &common);
        cholmod_l_finish(&common);
    };
    if (!r || !g || !Jt || nParams == 0 || nMeas == 0) {
        log_warning() << "Bundle GPS GCP has nothing to adjust.";
        release();
        return nParams == 0 || nMeas == 0;
    }

    estimateInitialNoise();
    fill(Jt, static_cast<double*>(r->x));
    Sums sums = evaluate(m_X, m_acceptedInternals, true);
    long bestFailures = sums.failures;
    double best = sums.total(double(nMeas));
    log_info() << "A(" << nonZeros << "," << static_cast<long>(static_cast<SuiteSparse_long*>(Jt->p)[nMeas])
               << ") nrMeas: " << nMeas << " nrpar: " << nParams << " error " << best << " maxErrAtp " << sums.maxAtp
               << " maxErrMtp " << sums.maxMtp;
    log_processing() << m_title;

    double damping = m_s.initialDamping;
    double lastDX = std::numeric_limits<double>::infinity(), lastRes = std::numeric_limits<double>::infinity();
    double qPrevious = 2.0;
    bool analysed = false;
    double alpha[2] = {1.0, 0.0}, beta0[2] = {0.0, 0.0};
    for (int l = 0; l < 10; ++l) {
        int k = 0;
        while (k < 50) {
            const int percent = m_progress == -1 ? (k + 50 * l) * 100 / 500 : m_progress;
            serviceProgress()->setProgress(percent, m_title);
            if (serviceProgress()->shouldStop()) {
                release();
                return false;
            }
            fill(Jt, static_cast<double*>(r->x));
            cholmod_l_sdmult(Jt, 0, alpha, beta0, r, g, &common);
            if (!analysed) {
                std::vector<SuiteSparse_long> order;
                order.reserve(std::size_t(nParams));
                const long pointBase = m_nrInternal + m_nrBias + m_nrRig + m_nrMotion;
                for (long i = pointBase; i < nParams; ++i)
                    order.push_back(i);
                for (long i = 0; i < pointBase; ++i)
                    order.push_back(i);
                L = cholmod_l_analyze_p(Jt, order.data(), nullptr, 0, &common);
                if (!L || common.status < CHOLMOD_OK) {
                    // Fall back to the default orderings when the preferred one is missing.
                    common.nmethods = 0;
                    if (L)
                        cholmod_l_free_factor(&L, &common);
                    L = cholmod_l_analyze(Jt, &common);
                }
                if (!L) {
                    log_warning() << "solve failed";
                    release();
                    return false;
                }
                analysed = true;
                log_debug() << "Factor ordering " << common.selected << " fill " << common.lnz << " flops "
                            << common.fl;
            }
            const std::vector<double> resAbs(static_cast<double*>(r->x), static_cast<double*>(r->x) + nMeas);
            double resSize = 0;
            for (double v : resAbs)
                resSize += std::abs(v);
            resSize /= double(std::max(nonZeros, 1L));
            for (int t = 0; t < 10; ++t) {
                double E;
                long failures = 0;
                double dX = lastDX;
                double beta[2] = {damping, damping};
                common.status = CHOLMOD_OK;
                cholmod_l_factorize_p(Jt, beta, nullptr, 0, L, &common);
                if (common.status == CHOLMOD_NOT_POSDEF) {
                    damping *= 2.0;
                    log_debug() << "Matrix not positive definite; increase damping to " << damping;
                    E = 2.0 * best;
                } else {
                    cholmod_dense* dx = cholmod_l_solve(CHOLMOD_A, L, g, &common);
                    if (!dx) {
                        log_warning() << "solve failed";
                        release();
                        return false;
                    }
                    const double* d = static_cast<double*>(dx->x);
                    bool finite = true;
                    double sum = 0;
                    for (long i = 0; i < nParams; ++i) {
                        finite = finite && std::isfinite(d[i]);
                        sum += std::abs(d[i]);
                        m_X[std::size_t(i)] -= d[i];
                    }
                    cholmod_l_free_dense(&dx, &common);
                    if (!finite) {
                        log_debug() << "Solve resulted in NaN parameters";
                        if (damping > 1e25)
                            k = 50;
                        else
                            damping *= 6.0;
                    }
                    dX = sum / double(nParams);
                    lastDX = dX;
                    lastRes = resSize;
                    sums = evaluate(m_X, m_acceptedInternals, false);
                    failures = sums.failures;
                    E = finite ? sums.total(double(nMeas)) : std::numeric_limits<double>::infinity();
                    if (E <= m_s.targetError && damping <= m_v.targetDamping) {
                        k = 50;
                        t = 10;
                    }
                }
                const double dE = best > 0 ? (best - E) / best : 0.0;
                bool endLinearisation = false;
                // A step that reaches a stop and improves the error is kept.
                if (E <= best && std::isfinite(E) && failures <= bestFailures) {
                    best = E;
                    bestFailures = failures;
                    damping *= 0.5;
                    accept();
                    if (std::abs(dE) <= 1e-4 && damping <= m_v.convergedDamping)
                        k = 50;
                    endLinearisation = true;
                } else {
                    damping *= 2.0;
                    restore();
                }
                if (damping <= 1e-6 || lastDX <= 1e-8 || lastRes <= 1e-5) {
                    k = 50;
                    endLinearisation = true;
                }
                {
                    auto line = log_info();
                    line << "Bund: " << l << "/" << k << " E: " << fixed(E) << "(" << fixed(best) << ")"
                         << " dE: " << fixed(dE) << " dX: " << fixed(dX) << " d: " << fixed(damping);
                    // Without tie-point measurements the averages are 0.
                    const double nA = double(std::max(m_nrMeasAtp, 1L));
                    line << " atp: " << fixed(m_nrMeasAtp > 0 ? sums.atp / nA : 0.0) << " ("
                         << fixed(m_nrMeasAtp > 0 ? 2.0 * m_noiseAtp.weightSum / nA : 0.0) << ")";
                    if (m_nrMeasMtp > 0)
                        line << " mtp: " << fixed(sums.mtp / double(m_nrMeasMtp)) << " ("
                             << fixed(2.0 * m_noiseMtp.weightSum / double(m_nrMeasMtp)) << ")";
                    if (m_nrMeasGPS > 0)
                        line << " gps: " << fixed(sums.gps / double(m_nrMeasGPS)) << " ("
                             << fixed(3.0 * m_gpsRel.weightSum / double(m_nrMeasGPS)) << ")";
                    if (m_nrMeasGCP > 0)
                        line << " gcp: " << fixed(sums.gcp / double(m_nrMeasGCP)) << " ("
                             << fixed(3.0 * m_gcpNoise.weightSum / double(m_nrMeasGCP)) << ")";
                    if (m_nrMeasScale > 0)
                        line << " scale: " << fixed(sums.scale / double(m_nrMeasScale));
                    if (m_nrMeasOri > 0)
                        line << " ori: " << fixed(sums.ori / double(m_nrMeasOri));
                    if (m_nrMeasPrior > 0)
                        line << " prior: " << fixed(sums.prior / double(m_nrMeasPrior));
                    if (m_nrMeasRig > 0)
                        line << " rigPrior: " << fixed(sums.rig / double(m_nrMeasRig));
                }
                ++k;
                if (endLinearisation || k >= 50)
                    break;
            }
        }
        reweight();
        sums = evaluate(m_X, m_acceptedInternals, true);
        best = sums.total(double(nMeas));
        bestFailures = sums.failures;
        log_debug() << "new error: " << best << " maxM: " << std::sqrt(sums.maxMtp) << " maxA: " << std::sqrt(sums.maxAtp);
        // Without tie-point measurements the mean weight cannot change, and
        // only the damping decides.
        const double q = m_nrMeasAtp > 0 ? 2.0 * m_noiseAtp.weightSum / double(m_nrMeasAtp) : qPrevious;
        const bool converged = std::abs(qPrevious - q) <= 0.001 && damping <= m_v.outerDamping;
        qPrevious = q;
        if (converged)
            break;
    }
    release();
    finalise();
    return true;
}

void Lattice::finalise()
{
    std::copy(m_acceptedBias.begin(), m_acceptedBias.end(), m_bias.parameters());
    log_debug() << "GPS bias: " << m_bias;
    m_cams.gpsBias.bias = m_bias;

    // Inverse projections: computed once per model and shared with its other images.
    for (const Model& m : m_models) {
        if (m.intOff < 0)
            continue;
        const double* values = m_acceptedInternals.data() + m.intOff;
        AbstractCamera& first = *m_cams[std::size_t(m.firstImage)].calibCamera->model();
        log_info() << "Compute inverse projection for camera " << first.cameraFullName() << " "
                   << static_cast<int>(&m - m_models.data()) << " " << m.firstImage;
        first.setParameters(values, m_intType, true);
        const auto* firstPerspective = dynamic_cast<const PerspectiveCamera*>(&first);
        for (std::size_t i = 0; i < m_cams.size(); ++i) {
            if (m_images[i].model != static_cast<int>(&m - m_models.data()) || int(i) == m.firstImage)
                continue;
            AbstractCamera& camera = *m_cams[i].calibCamera->model();
            if (auto* perspective = dynamic_cast<PerspectiveCamera*>(&camera); perspective && firstPerspective) {
                perspective->setParameters(values, m_intType, false);
                perspective->setInverseDistortionParams(firstPerspective->inverseDistortionParams());
            } else if (camera.type() == CameraFisheye) {
                camera.setParameters(values, m_intType, true);
            }
        }
    }
    for (std::size_t i = 0; i < m_cams.size(); ++i)
        if (m_images[i].model >= 0)
            m_cams[i].calibCamera->ext().initMotion();

    // Rays and weights of every point, and the points outside the adjustment.
    const auto update = [&](PointTrack& t, bool inAdjustment, const Noise<2>& noise, double outlier) {
        bool changed = false;
        for (CalibratedImagePoint& o : t.points) {
            if (o.cam < 0 || std::size_t(o.cam) >= m_cams.size() || !usable(m_cams[std::size_t(o.cam)]))
                continue;
            Eigen::Vector3d ray;
            if (!inverseTransform(*m_cams[std::size_t(o.cam)].calibCamera, o.p2, ray))
                ray.setZero();
            changed = changed || !ray.isApprox(o.p2h);
            o.p2h = ray;
        }
        if (!inAdjustment) {
            if (bundle::compute3DPointLinear(t, m_cams, false))
                bundle::bundleStructure(t, m_cams, noise, 0.01);
            return;
        }
        if (!changed)
            return;
        for (CalibratedImagePoint& o : t.points) {
            if (o.cam < 0 || std::size_t(o.cam) >= m_cams.size() || !usable(m_cams[std::size_t(o.cam)]) ||
                o.p2h.isZero() || std::abs(o.weight) >= 1e-64)
                continue;
            double ex = 0, ey = 0;
            compErr(*m_cams[std::size_t(o.cam)].calibCamera, t.p3, o.p2.x(), o.p2.y(), 1.0 / o.scale, ex, ey);
            const double p = noise.likelihood(Eigen::Vector2d(ex, ey));
            o.weight = p / (outlier + p);
        }
    };
    const long nControls = static_cast<long>(m_controls.controlPoints.size());
    const long controlChunk = std::max(32L, nControls / 1000);
#pragma omp parallel for schedule(dynamic, controlChunk)
    for (long i = 0; i < nControls; ++i) {
        PointTrackControl& c = m_controls.controlPoints[std::size_t(i)];
        update(c, c.useInBundle, m_noiseMtp, kMtpOutlier);
    }
    const long nTracks = static_cast<long>(m_tracks.tracks.size());
    const long trackChunk = std::max(32L, nTracks / 1000);
#pragma omp parallel for schedule(dynamic, trackChunk)
    for (long i = 0; i < nTracks; ++i) {
        PointTrack& t = m_tracks.tracks[std::size_t(i)];
        update(t, t.useInBundle, m_noiseAtp, kAtpOutlier);
    }
    const long nRaw = static_cast<long>(m_raw.size());
#pragma omp parallel for schedule(dynamic, std::max(32L, nRaw / 1000))
    for (long i = 0; i < nRaw; ++i)
        for (RawImagePoint& o : m_raw[std::size_t(i)].points)
            if (o.cam >= 0 && std::size_t(o.cam) < m_cams.size() && usable(m_cams[std::size_t(o.cam)]) &&
                !inverseTransform(*m_cams[std::size_t(o.cam)].calibCamera, o.p2, o.p2h))
                o.p2h.setZero();

    if (m_nrMeasGCP > 0)
        for (PointTrackControl& c : m_controls.controlPoints)
            c.xyzError = surveyed(c) - c.p3;
    if (m_nrMeasMtp > 0)
        for (std::size_t k = 0; k < m_nMtpPoints; ++k) {
            const PointTrackControl& c = *m_points[k].control;
            for (int i : m_points[k].obs) {
                const CalibratedImagePoint& o = c.points[std::size_t(i)];
                double ex = 0, ey = 0;
                compErr(*m_cams[std::size_t(o.cam)].calibCamera, c.p3, o.p2.x(), o.p2.y(), 1.0, ex, ey);
                if (o.weight <= 0.5 || ex * ex >= 5.0 || ey * ey >= 5.0)
                    log_debug() << c.label << " " << m_cams[std::size_t(o.cam)].fileName << " errorXY: " << ex << " "
                                << ey << " wei: " << o.weight << " p2: " << o.p2.x() << " " << o.p2.y()
                                << " scale: " << o.scale;
            }
        }
}

bool Lattice::covariance()
{
    const time::Debugger timer(QString::fromLatin1(m_v.timer));
    bool result = false;
    if (!prepare(result))
        return result;
    log_processing() << m_title;
    serviceProgress()->setProgress(m_progress == -1 ? 0 : m_progress, m_title);
    if (serviceProgress()->shouldStop())
        return false;

    estimateInitialNoise();
    const long nParams = static_cast<long>(m_X.size());
    const long nMeas = static_cast<long>(this->nMeas());
    const long nonZeros = m_nrMeasGPS + m_nrMeasGCP + m_nrMeasPrior + m_nrMeasRig + m_nrMeasBias +
                          6 * m_nrMeasScale + 6 * m_nrMeasOri + m_nzMtp + m_nzAtp;
    Eigen::SparseMatrix<double> J(nMeas, nParams);
    {
        cholmod_common common;
        cholmod_l_start(&common);
        common.print = 0;
        cholmod_dense* r =
            cholmod_l_allocate_dense(std::size_t(nMeas), 1, std::size_t(std::max(nMeas, 1L)), CHOLMOD_REAL, &common);
        cholmod_sparse* Jt = cholmod_l_allocate_sparse(std::size_t(nParams), std::size_t(nMeas),
                                                       std::size_t(nonZeros), 1, 1, 0, CHOLMOD_REAL, &common);
        if (!r || !Jt) {
            cholmod_l_free_dense(&r, &common);
            cholmod_l_free_sparse(&Jt, &common);
            cholmod_l_finish(&common);
            log_warning() << "Bundle: no measurements";
            return false;
        }
        {
            const time::Debugger jacobian(QStringLiteral("Bundle: Jacobian ATP"));
            fill(Jt, static_cast<double*>(r->x));
        }
        const auto* colp = static_cast<const SuiteSparse_long*>(Jt->p);
        const auto* rowi = static_cast<const SuiteSparse_long*>(Jt->i);
        const auto* val = static_cast<const double*>(Jt->x);
        std::vector<Eigen::Triplet<double>> entries;
        entries.reserve(std::size_t(colp[nMeas]));
        for (long c = 0; c < nMeas; ++c)
            for (SuiteSparse_long k = colp[c]; k < colp[c + 1]; ++k)
                entries.emplace_back(int(c), int(rowi[k]), val[k]);
        J.setFromTriplets(entries.begin(), entries.end());
        cholmod_l_free_dense(&r, &common);
        cholmod_l_free_sparse(&Jt, &common);
        cholmod_l_finish(&common);
    }

    log_info() << "Starting covariance computation";
    // The dense part holds everything but the tie points: the internals,
    // the bias, the rig relatives, the motion and the control points, whose
    // constraints couple them with one another.
    const long m = m_nrInternal + m_nrBias + m_nrRig + m_nrMotion + m_nrStructMtp;
    Eigen::SparseMatrix<double> C(nParams, nParams);
    {
        std::vector<Eigen::Triplet<double>> pattern;
        pattern.reserve(std::size_t(3 * m));
        for (long i = 0; i < m; ++i) {
            pattern.emplace_back(int(i), int(i), 1.0);
            if (i > 0)
                pattern.emplace_back(int(i), int(i - 1), 1.0);
            if (i + 1 < m)
                pattern.emplace_back(int(i), int(i + 1), 1.0);
        }
        C.setFromTriplets(pattern.begin(), pattern.end());
    }
    bool inverted;
    {
        const time::Debugger schur(QStringLiteral("invertCovarianceSchur"));
        inverted = invertCovarianceSchur(J, C, int(m));
    }
    if (!inverted) {
        log_warning() << "invertCovarianceSchur failed";
        return false;
    }

    const Eigen::VectorXd d = Eigen::VectorXd(C.diagonal());
    const auto block = [&](long start, int size) {
        Eigen::MatrixXd M(size, size);
        for (int a = 0; a < size; ++a)
            for (int b = 0; b < size; ++b)
                M(a, b) = C.coeff(start + a, start + b);
        return M;
    };
    const auto row = [](const Eigen::VectorXd& v) {
        QString text;
        for (Eigen::Index i = 0; i < v.size(); ++i)
            text += QString::number(v[i]) + QLatin1Char(' ');
        return text;
    };
    calibrationUncertainties::CovarianceData data;
    log_debug() << "***** Covariance report ****";
    for (std::size_t g = 0; g < m_models.size(); ++g) {
        const Model& model = m_models[g];
        const int size = model.intOff >= 0 ? model.nInt : 0;
        log_debug() << "Camera " << static_cast<unsigned long>(g) << " has " << size << " internals.";
        if (size < 1)
            continue;
        const Eigen::VectorXd v = d.segment(model.intOff, size);
        log_debug() << "Internals covariance (diagonal) " << row(v);
        log_debug() << "Internals covariance (sigma) " << row(v.cwiseSqrt());
        data.internals[g] = Eigen::MatrixXd(v.asDiagonal());
    }
    for (std::size_t k = 0; k < m_slots.size(); ++k) {
        const Slot& slot = m_slots[k];
        log_debug() << "Looking at rig " << slot.rig << ", " << slot.rigCamera;
        if (slot.n < 1)
            continue;
        const Eigen::MatrixXd M = block(rigBase() + slot.off, slot.n);
        log_debug() << "Rig " << slot.rig << ", " << slot.rigCamera
                    << " relatives covariance (sigma): " << row(M.diagonal().cwiseSqrt());
        data.rigRelatives[{std::size_t(slot.rig), std::size_t(slot.rigCamera)}] = M;
    }
    for (std::size_t i = 0; i < m_cams.size(); ++i) {
        const Image& im = m_images[i];
        if (!usable(m_cams[i]) || im.count <= 0 || im.motOff < 0 || im.nMot < 1)
            continue;
        const Eigen::MatrixXd M = block(im.motOff, im.nMot);
        log_debug() << "Camera " << static_cast<unsigned long>(i)
                    << " externals covariance (sigma): " << row(M.diagonal().cwiseSqrt());
        data.externals[i] = M;
    }
    for (std::size_t k = 0; k < m_nMtpPoints; ++k)
        log_debug() << "MTP " << static_cast<unsigned long>(k) << "/" << static_cast<unsigned long>(m_nMtpPoints)
                    << " covariance (sigma) " << row(d.segment(m_points[k].offset, 3).cwiseSqrt());

    const bool relative = m_s.gpsWeight == 0.0 && m_s.gcpWeight == 0.0;
    log_info() << "Computing relative uncertainties: " << (relative ? "true" : "false");
    const QString path =
        relative ? resultsRelativeUncertaintiesPath(m_param) : resultsAbsoluteUncertaintiesPath(m_param);
    return calibrationUncertainties::writeCovarianceData(data, path);
}

} // namespace

namespace lattice {

bool runRig(Kind kind, const Param& param, PointTrackVector& tracks, PointTrackStructVector& rawTracks,
            PointTrackControlVector& controlPoints, ScaleConstraintVector& scales,
            OrientationConstraintVector& orientations, CameraImageVector& cameras, const ProcCoordConverter& converter,
            const RigArgs& rig, OptimIntType intType, OptimExtType extType, double targetError, double minVariance,
            double minVarianceMtp, double startDamping, double weiGPS, double camOut, double weiGCP, double GCPout,
            int progress, const QString& title)
{
    LatticeSettings s;
    s.targetError = targetError;
    s.atpMinVariance = minVariance;
    s.mtpMinVariance = minVarianceMtp;
    s.initialDamping = startDamping;
    s.gpsWeight = weiGPS;
    s.cameraOutlier = camOut;
    s.gcpWeight = weiGCP;
    s.gcpOutlierDensity = GCPout;
    Lattice body(param, tracks, rawTracks, controlPoints, scales, orientations, cameras, converter, intType, extType, 0,
                 s, progress, title, kind, rig);
    return kind == Kind::RigCovariance ? body.covariance() : body.run();
}

} // namespace lattice

bool bundleLatticeGPSGCP(const Param& param, PointTrackVector& tracks, PointTrackStructVector& rawTracks,
                         PointTrackControlVector& controlPoints, ScaleConstraintVector& scales,
                         OrientationConstraintVector& orientations, CameraImageVector& cameras,
                         const ProcCoordConverter& converter, OptimIntType intType, OptimExtType extType, int divisor,
                         double targetError, double atpMinVariance, double mtpMinVariance, double initialDamping,
                         double gpsWeight, double cameraOutlier, double gcpWeight, double gcpOutlierDensity,
                         int progress, const QString& title)
{
    LatticeSettings s;
    s.targetError = targetError;
    s.atpMinVariance = atpMinVariance;
    s.mtpMinVariance = mtpMinVariance;
    s.initialDamping = initialDamping;
    s.gpsWeight = gpsWeight;
    s.cameraOutlier = cameraOutlier;
    s.gcpWeight = gcpWeight;
    s.gcpOutlierDensity = gcpOutlierDensity;
    Lattice lattice(param, tracks, rawTracks, controlPoints, scales, orientations, cameras, converter, intType, extType,
                    divisor, s, progress, title);
    return lattice.run();
}

bool bundleLatticeGPSGCP(const Param& param, PointTrackVector& tracks, PointTrackStructVector& rawTracks,
                         PointTrackControlVector& controlPoints, ScaleConstraintVector& scales,
                         OrientationConstraintVector& orientations, CameraImageVector& cameras,
                         const ProcCoordConverter& converter, OptimIntType intType, OptimExtType extType, int divisor,
                         double targetError, double atpMinVariance, double mtpMinVariance, double initialDamping,
                         double gpsWeight, double cameraOutlier, double gcpWeight, double gcpOutlierDensity,
                         int progress, const QString& title, const OptimizerType& optimizer)
{
    switch (optimizer) {
    case OptimizerStandard:
        return bundleLatticeGPSGCP(param, tracks, rawTracks, controlPoints, scales, orientations, cameras, converter,
                                   intType, extType, divisor, targetError, atpMinVariance, mtpMinVariance,
                                   initialDamping, gpsWeight, cameraOutlier, gcpWeight, gcpOutlierDensity, progress,
                                   title);
    case OptimizerGeneric: {
        log_debug() << "Using CERES bundle adjustment";
        std::vector<unsigned> all(cameras.size());
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = static_cast<unsigned>(i);
        return runGenericBundle(all, divisor, 0, true, initialDamping, 1e-10, targetError, atpMinVariance, 0.001,
                                extType, intType, param, RigProcOverrideIgnore, false, true, progress, title,
                                gpsWeight, gcpWeight, 0.0, converter, cameras, rawTracks, tracks, controlPoints,
                                scales, orientations) != 0;
    }
    default:
        return false;
    }
}

bool bundleLattice(PointTrackVector& tracks, PointTrackStructVector& rawTracks, CameraImageVector& cameras, int div,
                   double targetError, double minVariance, OptimIntType optInt, OptimExtType optExt, int progress,
                   const QString& text, const OptimizerType optimizer)
{
    if (optimizer == OptimizerGeneric) {
        log_debug() << "Using CERES bundle adjustment";
        std::vector<unsigned> all(cameras.size());
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = static_cast<unsigned>(i);
        const ProcCoordConverter neutralConverter;
        const Param neutralParam;
        PointTrackControlVector noControls;
        ScaleConstraintVector noScales;
        OrientationConstraintVector noOris;
        const bool result = runGenericBundle(all, div, 0, true, 100.0, 1e-6, targetError, minVariance, 1e-30, optExt,
                                             optInt, neutralParam, RigProcOverrideIgnore, false, true, progress, text,
                                             0.0, 0.0, 0.0, neutralConverter, cameras, rawTracks, tracks, noControls,
                                             noScales, noOris) != 0;
        const long n = static_cast<long>(rawTracks.size());
#pragma omp parallel for schedule(static)
        for (long i = 0; i < n; ++i)
            for (RawImagePoint& o : rawTracks[std::size_t(i)].points) {
                if (o.cam < 0 || std::size_t(o.cam) >= cameras.size() || !cameras[std::size_t(o.cam)].calibCamera)
                    continue;
                if (!inverseTransform(*cameras[std::size_t(o.cam)].calibCamera, o.p2, o.p2h)) {
                    log_debug() << "failed to inverseTrans " << o.p2.x() << " " << o.p2.y() << " " << o.p2.norm();
                    // A missing ray is the zero vector everywhere else.
                    o.p2h.setZero();
                }
            }
        return result;
    }
    log_debug() << "Using CLASSIC bundle adjustment";
    const Param param;
    PointTrackControlVector controls;
    ScaleConstraintVector scales;
    OrientationConstraintVector oris;
    const ProcCoordConverter converter;
    LatticeSettings s;
    s.targetError = targetError;
    s.atpMinVariance = minVariance;
    s.gpsWeight = 0.0;
    s.gcpWeight = 0.0;
    Lattice lattice(param, tracks, rawTracks, controls, scales, oris, cameras, converter, optInt, optExt, div, s,
                    progress, text, Kind::Classic);
    const bool ok = lattice.run();
    if (ok)
        log_debug() << "Bundle done";
    return ok;
}

bool estimateErrors(PointTrackVector&, PointTrackControlVector& controls, ScaleConstraintVector&,
                    OrientationConstraintVector&, CameraImageVector& cameras, const ProcCoordConverter&, unsigned long,
                    int, const QString&)
{
    log_debug() << "estimateErrors";
    // One internal block per camera model (the model of the last image with
    // that index), one exterior block per usable image.
    std::map<std::uint64_t, std::shared_ptr<AbstractCamera>> models;
    for (std::size_t i = 0; i < cameras.size(); ++i)
        if (cameras[i].calibCamera && cameras[i].calibCamera->model())
            models[cameras[i].cameraIndex()] = cameras[i].calibCamera->model();
    std::map<std::uint64_t, long> intOffset;
    long nrIntParams = 0, nrMotParams = 0, nrMtpParam = 0;
    int counter = 0;
    for (const auto& [index, model] : models) {
        intOffset[index] = nrIntParams;
        nrIntParams += static_cast<long>(model->parameterCount());
        log_debug() << "internals " << counter++ << " " << intOffset[index] << " " << nrIntParams;
    }
    std::vector<long> extOffset(cameras.size(), -1);
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        if (!usable(cameras[i]))
            continue;
        extOffset[i] = nrIntParams + nrMotParams;
        nrMotParams += static_cast<long>(cameras[i].calibCamera->ext().parameterCount());
        log_debug() << "externals " << static_cast<unsigned long>(i) << " extIndex: " << extOffset[i]
                    << " internalsInd " << static_cast<unsigned long long>(cameras[i].cameraIndex());
    }
    const auto usableObservation = [&](const CalibratedImagePoint& o) {
        return o.cam >= 0 && std::size_t(o.cam) < cameras.size() && extOffset[std::size_t(o.cam)] >= 0;
    };
    std::vector<long> structOffset(controls.controlPoints.size(), -1);
    long nnz = 0, nCols = 0;
    for (std::size_t k = 0; k < controls.controlPoints.size(); ++k) {
        const PointTrackControl& c = controls.controlPoints[k];
        long n = 0, entries = 0;
        for (const CalibratedImagePoint& o : c.points)
            if (usableObservation(o)) {
                ++n;
                const CalibCamera& cam = *cameras[std::size_t(o.cam)].calibCamera;
                entries += 2 * long(cam.model()->parameterCount() + cam.ext().parameterCount()) + 6;
            }
        if (n < 2)
            continue;
        structOffset[k] = nrIntParams + nrMotParams + nrMtpParam;
        nrMtpParam += 3;
        nnz += entries;
        nCols += 2 * n;
    }
    log_debug() << "nrMotParams " << nrMotParams << " nrIntParams " << nrIntParams << " nrMtpParam " << nrMtpParam
                << " nrAtpParam " << 0;
    const long nrPar = nrIntParams + nrMotParams + nrMtpParam;
    if (nrMtpParam == 0) {
        log_warning() << "estimateErrors: no control point is seen in two usable images";
        return false;
    }
    cholmod_common common;
    cholmod_l_start(&common);
    common.supernodal = CHOLMOD_SIMPLICIAL;
    common.print = 0;
    common.nmethods = 1;
    common.method[0].ordering = CHOLMOD_METIS;
    log_debug() << nrPar << " " << nCols << " " << nnz;
    cholmod_sparse* A =
        cholmod_l_allocate_sparse(std::size_t(nrPar), std::size_t(nCols), std::size_t(nnz), 1, 1, 0, CHOLMOD_REAL, &common);
    auto* colp = static_cast<SuiteSparse_long*>(A->p);
    auto* rowi = static_cast<SuiteSparse_long*>(A->i);
    auto* val = static_cast<double*>(A->x);
    long col = 0, nz = 0;
    bool singularPoint = false;
    std::vector<double> jac;
    for (std::size_t k = 0; k < controls.controlPoints.size(); ++k) {
        if (structOffset[k] < 0)
            continue;
        const PointTrackControl& c = controls.controlPoints[k];
        Eigen::Matrix3d pointBlock = Eigen::Matrix3d::Zero();
        for (const CalibratedImagePoint& o : c.points) {
            if (!usableObservation(o))
                continue;
            const CalibCamera& cam = *cameras[std::size_t(o.cam)].calibCamera;
            const long nInt = long(cam.model()->parameterCount()), nMot = long(cam.ext().parameterCount());
            const long width = nInt + nMot + 3;
            jac.assign(std::size_t(2 * width), 0.0);
            double ex = 0, ey = 0;
            compJacIMS(cam, c.p3, o.p2.x(), o.p2.y(), 1.0, jac.data(), ex, ey);
            for (int axis = 0; axis < 2; ++axis) {
                colp[col++] = nz;
                const double* row = jac.data() + axis * width;
                const long io = intOffset[cam.model()->cameraIndex()];
                for (long q = 0; q < nInt; ++q, ++nz) {
                    rowi[nz] = io + q;
                    val[nz] = row[q];
                }
                for (long q = 0; q < nMot; ++q, ++nz) {
                    rowi[nz] = extOffset[std::size_t(o.cam)] + q;
                    val[nz] = row[nInt + q];
                }
                const Eigen::Vector3d jS(row + nInt + nMot);
                pointBlock += jS * jS.transpose();
                for (long q = 0; q < 3; ++q, ++nz) {
                    rowi[nz] = structOffset[k] + q;
                    val[nz] = jS[q];
                }
            }
        }
        // The rays of a point that meet at no angle leave its position undetermined.
        if (!(std::abs(pointBlock.determinant()) > 1e-12 * std::pow(pointBlock.trace(), 3))) {
            log_warning() << "estimateErrors: the position of " << c.label << " is undetermined by its marks";
            singularPoint = true;
        }
    }
    colp[col] = nz;
    log_debug() << "m " << col << " " << nz << ": " << nCols << " " << nnz;
    bool ok = !singularPoint;
    cholmod_factor* L = nullptr;
    if (ok) {
        L = cholmod_l_analyze(A, &common);
        double zero[2] = {0.0, 0.0};
        if (!L || !cholmod_l_factorize_p(A, zero, nullptr, 0, L, &common) || common.status != CHOLMOD_OK ||
            L->minor < L->n) {
            log_warning() << "estimateErrors: the normal matrix is singular (status " << common.status << ")";
            ok = false;
        }
    }
    if (ok) {
        cholmod_sparse* I = cholmod_l_speye(std::size_t(nrPar), std::size_t(nrPar), CHOLMOD_REAL, &common);
        cholmod_sparse* inverse = cholmod_l_spsolve(CHOLMOD_A, L, I, &common);
        if (!inverse) {
            log_warning() << "estimateErrors: solve failed";
            ok = false;
        } else {
            log_debug() << "AAtInv " << long(inverse->nrow) << " " << long(inverse->ncol);
            const auto* ip = static_cast<SuiteSparse_long*>(inverse->p);
            const auto* ii = static_cast<SuiteSparse_long*>(inverse->i);
            const auto* ix = static_cast<double*>(inverse->x);
            for (long c = 0; c < long(inverse->ncol); ++c)
                for (long q = ip[c]; q < ip[c + 1]; ++q)
                    if (ii[q] == c)
                        log_debug() << c << " " << ix[q] << " " << q;
            cholmod_l_free_sparse(&inverse, &common);
        }
        cholmod_l_free_sparse(&I, &common);
    }
    if (L)
        cholmod_l_free_factor(&L, &common);
    cholmod_l_free_sparse(&A, &common);
    cholmod_l_finish(&common);
    return ok;
}

bool bundleLatticeGPSGCP(Param& param, PointTrackVector& tracks, CameraImageVector& cameras,
                         const ProcCoordConverter& converter, int, const QString& title)
{
    PointTrackStructVector raw;
    PointTrackControlVector controls;
    ScaleConstraintVector scales;
    OrientationConstraintVector oris;
    const int divisor = std::clamp(4000 / (static_cast<int>(cameras.size()) + 1), 10, 40);
    return bundleLatticeGPSGCP(param, tracks, raw, controls, scales, oris, cameras, converter, OptimIntAll,
                               OptimExtMotionModel, divisor, 0.1, 0.01, 0.1, 100.0, 1.0, 1e-8, 0.0, 1e-8, -1, title);
}

} // namespace bundle
} // namespace zomra
