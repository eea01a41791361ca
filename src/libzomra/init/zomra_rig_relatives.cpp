// Estimation of the rig relatives from a calibrated reconstruction.
#include "libzomra/init/zomra_rig_processing.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_bundle.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_initial_processing_core.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"

#include <zomra/log/Log.h>
#include <zomra/log/LogEigen.h>
#include <zomra/math/GaussNoise.h>
#include <zomra/math/RotationMatrix.h>
#include <zomra/text/Text.h>

#include <array>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace zomra {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kIterations = 5;

double degrees(double radians) { return radians / kPi * 180.0; }

// a - b brought into [-pi, pi].
double angleDifference(double a, double b)
{
    double d = a - b;
    if (std::abs(d) > kPi)
        d += d > kPi ? -2.0 * kPi : 2.0 * kPi;
    return d;
}

struct Accumulator {
    double w = 0.0, s1 = 0.0, s2 = 0.0; // weight sum and the two weighted sums
};

// Running state of one secondary camera of a rig.
struct SecondaryState {
    std::array<Accumulator, 3> angle;       // w, sum w cos, sum w sin
    std::array<Accumulator, 3> translation; // w, sum w t, sum w t^2
    Eigen::Vector3d meanAngles = Eigen::Vector3d::Zero();
    Eigen::Vector3d meanTranslation = Eigen::Vector3d::Zero();
    bool observed = false;
    bool hasMean = false;

    void clear()
    {
        angle = {};
        translation = {};
    }
};

struct Sample {
    Eigen::Vector3d angles = Eigen::Vector3d::Zero();
    Eigen::Vector3d t = Eigen::Vector3d::Zero();
};

OptimRigType typeFromMode(RigSecondaryProcType mode)
{
    switch (mode) {
    case RigCalibrate: return OptimRigRotationTranslation;
    case RigCalibrateRotation: return OptimRigRotation;
    default: return OptimRigNone;
    }
}

} // namespace

bool CameraRigProcessing::estimateRelatives(const Param& param, CameraImageVector& cameras, PointTrackVector& tracks,
                                            OptimRigType type)
{
    const std::vector<Rig>& definitions = param.inputs().rigs;
    const std::size_t nRigs = cameras.rigs.size();
    std::vector<OptimRigType> types(nRigs, OptimRigNone);
    std::vector<std::vector<SecondaryState>> state(nRigs);
    bool any = false;
    for (std::size_t i = 0; i < nRigs; ++i) {
        log_debug() << "Rig " << static_cast<unsigned long>(i);
        if (type == OptimRigNone) {
            const RigSecondaryProcType mode = i < definitions.size() ? definitions[i].mode : RigRelyOnRelatives;
            types[i] = typeFromMode(mode);
            if (types[i] == OptimRigNone)
                log_debug() << "Not estimating relatives for rig " << static_cast<unsigned long>(i) << ": proc mode "
                            << text::toString(mode);
        } else {
            types[i] = type;
        }
        if (types[i] != OptimRigNone) {
            state[i].resize(cameras.rigs[i].secondaries.size());
            any = true;
        }
    }
    if (!any) {
        log_debug() << "No relatives to estimate";
        return false;
    }
    log_info() << "Estimating rig relatives";

    const std::size_t n = cameras.size();
    // The samples: enabled, calibrated secondary images of an estimated rig
    // whose primary image is enabled and calibrated.
    std::vector<unsigned long> samples;
    const auto usable = [&](std::size_t i) {
        const CameraImage& c = cameras[i];
        return c.enabled == 2 && c.isCal && c.calibCamera;
    };
    for (std::size_t s = 0; s < n; ++s) {
        const CameraImage& c = cameras[s];
        if (c.rigIndex < 0 || c.rigCameraIndex < 0 || std::size_t(c.rigIndex) >= nRigs)
            continue;
        if (types[std::size_t(c.rigIndex)] == OptimRigNone ||
            std::size_t(c.rigCameraIndex) >= state[std::size_t(c.rigIndex)].size())
            continue;
        if (!usable(s) || c.rigInstance >= n || c.rigInstance == s || !usable(c.rigInstance))
            continue;
        samples.push_back(static_cast<unsigned long>(s));
    }

    std::vector<Sample> pose(n);
    std::vector<double> wr(n, 1.0), wt(n, 1.0);
    const auto stateOf = [&](std::size_t s) -> SecondaryState& {
        return state[std::size_t(cameras[s].rigIndex)][std::size_t(cameras[s].rigCameraIndex)];
    };

    for (int k = 1; k <= kIterations; ++k) {
        for (auto& rig : state)
            for (SecondaryState& cam : rig)
                cam.clear();

        for (const unsigned long s : samples) {
            const CameraImage& image = cameras[s];
            const unsigned long p = static_cast<unsigned long>(image.rigInstance);
            const CameraExternals& es = image.calibCamera->ext();
            const CameraExternals& ep = cameras[p].calibCamera->ext();
            // Q = R^T maps the world into the camera: M = Qp Qs^T, t = Qp (Cs - Cp).
            const Eigen::Matrix3d M = ep.R.matrix().transpose() * es.R.matrix();
            const Eigen::Vector3d t = ep.R.matrix().transpose() * (es.c - ep.c);
            const RotationMatrix rotation(M);
            const Eigen::RowVector3d angles = rotation.eulerAngles();
            pose[s].angles = angles.transpose();
            pose[s].t = t;
            SecondaryState& cam = stateOf(s);
            for (int a = 0; a < 3; ++a) {
                cam.angle[a].w += wr[s];
                cam.angle[a].s1 += wr[s] * std::cos(angles(a));
                cam.angle[a].s2 += wr[s] * std::sin(angles(a));
                cam.translation[a].w += wt[s];
                cam.translation[a].s1 += wt[s] * t(a);
                cam.translation[a].s2 += wt[s] * t(a) * t(a);
            }
            cam.observed = true;
            log_debug() << "cam " << s << " rig " << image.rigIndex + 1 << " " << image.rigCameraIndex + 1
                        << " ref cam " << p << " wei " << wr[s] << " " << wt[s] << " R [°] "
                        << rotation.eulerAnglesAsDegree() << " t " << t.transpose();
        }

        for (std::size_t i = 0; i < nRigs; ++i) {
            for (std::size_t j = 0; j < state[i].size(); ++j) {
                SecondaryState& cam = state[i][j];
                if (!cam.observed)
                    continue;
                // A camera whose weights all vanished keeps its last mean.
                for (int a = 0; a < 3; ++a) {
                    const Accumulator& r = cam.angle[a];
                    if (r.w > 0.0)
                        cam.meanAngles(a) = std::atan2(r.s2 / r.w, r.s1 / r.w);
                    const Accumulator& tr = cam.translation[a];
                    if (tr.w > 0.0)
                        cam.meanTranslation(a) = tr.s1 / tr.w;
                }
                cam.hasMean = cam.hasMean || (cam.angle[0].w > 0.0 && cam.translation[0].w > 0.0);
                log_debug() << "rig " << static_cast<unsigned long>(i + 1) << " cam " << static_cast<unsigned long>(j + 1)
                            << " rot [°] " << degrees(cam.meanAngles(0)) << " " << degrees(cam.meanAngles(1)) << " "
                            << degrees(cam.meanAngles(2)) << " trans " << cam.meanTranslation.transpose();
            }
        }

        GaussNoise<double, 3> rotationNoise;
        rotationNoise.minVariance = 0.0175 * 0.0175 * 0.0175;
        rotationNoise.maxVariance = 1e20;
        GaussNoise<double, 3> translationNoise;
        translationNoise.minVariance = 0.01 * 0.01 * 0.01;
        translationNoise.maxVariance = 1e20;
        std::vector<Eigen::Vector3d> rr(n, Eigen::Vector3d::Zero()), tr(n, Eigen::Vector3d::Zero());
        for (const unsigned long s : samples) {
            const SecondaryState& cam = stateOf(s);
            if (!cam.hasMean)
                continue;
            for (int a = 0; a < 3; ++a)
                rr[s](a) = degrees(angleDifference(cam.meanAngles(a), pose[s].angles(a)));
            tr[s] = pose[s].t - cam.meanTranslation;
            rotationNoise.addMultiplyVVtr(rr[s], wr[s]);
            translationNoise.addMultiplyVVtr(tr[s], wt[s]);
        }
        rotationNoise.finish();
        log_debug() << "Rotation Gauss";
        rotationNoise.print();
        translationNoise.finish();
        log_debug() << "Translation Gauss";
        translationNoise.print();

        unsigned long outliersR = 0, outliersT = 0;
        for (const unsigned long s : samples) {
            const double lr = rotationNoise.likelihood(rr[s]);
            wr[s] = lr / (1e-4 + lr);
            const double lt = translationNoise.likelihood(tr[s]);
            wt[s] = lt / (1e-4 + lt);
            outliersR += wr[s] < 0.5 ? 1 : 0;
            outliersT += wt[s] < 0.5 ? 1 : 0;
        }
        log_debug() << "iEM " << k << " N " << static_cast<unsigned long>(samples.size()) << " outlier R " << outliersR
                    << " t " << outliersT;

        double meanR = 0.0, meanT = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            meanR += wr[i];
            meanT += wt[i];
        }
        if (n > 0) {
            meanR /= double(n);
            meanT /= double(n);
        }
        log_debug() << "wei r " << meanR << " t " << meanT;
        if (meanR < 0.1)
            std::fill(wr.begin(), wr.end(), 1.0);
        if (meanT < 0.1)
            std::fill(wt.begin(), wt.end(), 1.0);
    }

    // Results.
    for (std::size_t i = 0; i < nRigs; ++i) {
        for (std::size_t j = 0; j < state[i].size(); ++j) {
            const SecondaryState& cam = state[i][j];
            if (!cam.observed || !cam.hasMean)
                continue;
            Eigen::Vector3d sum = Eigen::Vector3d::Zero();
            double weights = 0.0;
            for (const unsigned long s : samples) {
                if (&stateOf(s) != &cam)
                    continue;
                for (int a = 0; a < 3; ++a) {
                    const double d = angleDifference(pose[s].angles(a), cam.meanAngles(a));
                    sum(a) += wr[s] * d * d;
                }
                weights += wr[s];
            }
            Eigen::Vector3d spreadR = Eigen::Vector3d::Ones();
            if (weights >= 1e-10)
                spreadR = (sum / weights).cwiseSqrt();
            Eigen::Vector3d spreadT = Eigen::Vector3d::Zero();
            for (int a = 0; a < 3; ++a) {
                const Accumulator& t = cam.translation[a];
                if (t.w > 0.0) // rounding can make the variance slightly negative
                    spreadT(a) = std::sqrt(std::max(0.0, t.s2 / t.w - (t.s1 / t.w) * (t.s1 / t.w)));
            }
            const RotationMatrix rotation(cam.meanAngles(0), cam.meanAngles(1), cam.meanAngles(2));
            if (types[i] == OptimRigRotationTranslation) {
                cameras.setRigRelatives(i, j, rotation, cam.meanTranslation, spreadR, spreadT);
            } else {
                cameras.setRigRelativesRot(i, j, rotation);
                cameras.setRigRelativesToleranceRot(i, j, spreadR);
            }
            const RigSecondaryCamera& stored = cameras.rigs[i].secondaries[j];
            log_info() << "rig " << static_cast<unsigned long>(i + 1) << " cam " << static_cast<unsigned long>(j + 1)
                       << " R [°] (" << stored.R.eulerAnglesAsDegree() << ") +/- (" << degrees(spreadR(0)) << " "
                       << degrees(spreadR(1)) << " " << degrees(spreadR(2)) << " ) t (" << stored.t.transpose()
                       << ") +/- (" << spreadT.transpose() << ")";
            if (types[i] == OptimRigRotation)
                log_info() << " est t " << cam.meanTranslation.transpose() << " +/- " << spreadT.transpose();
        }
    }

    // Secondary poses from their primary images.
    for (std::size_t s = 0; s < n; ++s) {
        CameraImage& image = cameras[s];
        if (image.rigIndex < 0 || image.rigCameraIndex < 0 || std::size_t(image.rigIndex) >= nRigs ||
            types[std::size_t(image.rigIndex)] == OptimRigNone || !image.calibCamera)
            continue;
        if (image.rigInstance >= n || !cameras[image.rigInstance].calibCamera)
            continue;
        RigCameraPose derived;
        try {
            derived = cameras.rigSecondaryCameraPose(s);
        } catch (const std::out_of_range&) {
            log_debug() << "No rig pose for " << image.fileName;
            continue;
        }
        CameraExternals& ext = image.calibCamera->ext();
        log_info() << "set " << image.fileName << " from " << " R [°] (" << ext.R.eulerAnglesAsDegree() << ")"
                   << " to R [°] (" << derived.R.eulerAnglesAsDegree() << ") from t(" << ext.c.transpose() << ")"
                   << " to t(" << derived.c.transpose() << ")";
        const Eigen::RowVector3d angles = derived.R.eulerAngles();
        double* p = ext.ownParameters();
        p[0] = angles(0);
        p[1] = angles(1);
        p[2] = angles(2);
        p[3] = derived.c.x();
        p[4] = derived.c.y();
        p[5] = derived.c.z();
        ext.initMotion();
    }

    InitialProcessingCore::printProjectionStatistics(cameras, tracks, QStringLiteral("reoptimize"));
    for (PointTrack& t : tracks.tracks)
        bundle::bundleStructure(t, cameras, 0.01);
    return true;
}

} // namespace zomra
