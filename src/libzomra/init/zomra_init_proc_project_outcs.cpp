// Replacing the output coordinate system of the loaded step-1 project: the
// conversion from the old system to the inputs' system (fitted from GCPs,
// geotags or scale constraints when a local system is involved) and the
// conversion of every position of the project.

#include "libzomra/init/zomra_init_proc_project.h"

#include "libzomra/coord/zomra_coord_conversion.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/services/param_service.h"

#include <zomra/camera/CalibCamera.h>
#include <zomra/camera/CameraExternals.h>
#include <zomra/framework/Services.h>
#include <zomra/geo/CoordSystemConverter.h>
#include <zomra/log/Log.h>
#include <zomra/math/OptimiseRigidTransform3D.h>
#include <zomra/math/Random.h>
#include <zomra/model/Validity.h>

#include <cmath>

namespace zomra {

namespace {

const PointTrackControl* lastWithId(const PointTrackControlVector& ctrls, std::uint64_t id)
{
    const PointTrackControl* found = nullptr;
    for (const PointTrackControl& p : ctrls.controlPoints)
        if (p.id == id)
            found = &p;
    return found;
}

bool validGeotag(const Inputs& inputs, const InputImage& image)
{
    if (inputs.imgCS.isGeogCS())
        return gpsValid(image.geo.gps);
    return xyzValid(image.geo.xyz);
}

} // namespace

bool InitProcProject::getOutCSConverter(const Param& param, const CameraImageVector& cams,
                                        const PointTrackControlVector& ctrls, const ScaleConstraintVector& scales,
                                        geo::OutCoordSystemConverter& oc) const
{
    const Inputs& inputs = param.inputs();
    const ProcCoordConverter& inConv = inputs;
    const geo::OutCoordSystem& oldCS = converter.outCS;
    const geo::OutCoordSystem& newCS = inputs.outCS;
    oc = geo::OutCoordSystemConverter(oldCS, newCS);
    if (oc.valid())
        return true;
    if (newCS.isGeogCS())
        return false;

    std::vector<Eigen::Vector3d> sources, targets;
    for (const PointTrackControl& p : ctrls.controlPoints) {
        if ((p.type != GCP_3D && p.type != CHECK_POINT) || !p.projected3dPosition)
            continue;
        PointTrackControl copy = p;
        if (!inConv.gcp2out(p.gcpPosition, copy.xyz))
            continue;
        Eigen::Vector3d src;
        converter.proc2out(p.p3, src);
        sources.push_back(src);
        targets.push_back(copy.xyz);
    }
    if (sources.size() < 3 && inConv.img2outConversion()) {
        std::vector<Eigen::Vector3d> geoSources, geoTargets;
        for (const CameraImage& cam : cams.cameras) {
            if (!cam.isCal || !cam.calibCamera)
                continue;
            const std::uint64_t i = inputs.indexOfImage(cam.path);
            if (i >= inputs.images.size())
                continue;
            const InputImage& image = inputs.images[i];
            Eigen::Vector3d target;
            if (!validGeotag(inputs, image) || !inConv.img2out(image.geo, target))
                continue;
            Eigen::Vector3d src;
            converter.proc2out(cam.calibCamera->ext().c, src);
            geoSources.push_back(src);
            geoTargets.push_back(target);
        }
        if (sources.empty() || geoSources.size() > 2) {
            sources = geoSources;
            targets = geoTargets;
        }
    }

    RigidTransform3D T;
    if (sources.empty()) {
        const double fOld = oldCS.linearUnitFactor(), fNew = newCS.linearUnitFactor();
        if (std::abs(fOld - fNew) > 1e-6) {
            // Lengths in the new unit: metres per old unit over metres per
            // new unit.
            const double ratio = fOld / fNew;
            std::vector<double> measured, given;
            for (const ScaleConstraint& s : scales.constraints) {
                const PointTrackControl* a = lastWithId(ctrls, s.gcpIds[0]);
                const PointTrackControl* b = lastWithId(ctrls, s.gcpIds[1]);
                if (!a || !b)
                    continue;
                measured.push_back((a->p3 - b->p3).norm());
                given.push_back(ratio * s.length);
            }
            if (!measured.empty()) {
                OptimiseRigidTransformScaleOrient fit(given, measured, {}, {});
                fit.init();
                fit.print(true);
                T = fit.transform;
            } else {
                log_info() << "There is no gcps, geotags or scale objects to be able to convert the points from local to "
                           << newCS.name() << " coordinate system. Apply at least a scale factor for the units";
                T.s = fOld / fNew;
            }
        } else {
            log_info() << "There is no gcps/geotags to be able to convert the points from local to " << newCS.name()
                       << " coordinate system.";
        }
    } else {
        if (sources.size() < 3)
            log_info() << static_cast<unsigned long>(sources.size())
                       << " gcps/geotags are used to convert the points from local to " << newCS.name()
                       << " coordinate system.";
        else
            log_info() << "Enough (at least 3) gcps/geotags to be able to convert the points from local to "
                       << newCS.name() << " coordinate system.";
        Random random;
        OptimiseRigidTransform3D fit(targets, sources, &random);
        fit.sampleSize = 3;
        fit.threshold = 0.25;
        fit.init();
        fit.compute();
        fit.print(true);
        T = fit.getTransform();
    }
    log_info() << T;
    oc.setLocalTransf(T);
    return true;
}

bool InitProcProject::getOutCSConverter(const Param& param, const geo::OutCoordSystem& from,
                                        geo::OutCoordSystemConverter& oc) const
{
    oc = geo::OutCoordSystemConverter(from, param.inputs().outCS);
    if (oc.valid())
        return true;
    if (from.equal(converter.outCS) && from.equalCoords(from.offset, converter.outCS.offset, 0.01, 0.01))
        return getOutCSConverter(param, cameras, controlPoints, scaleConstraints, oc);
    return false;
}

bool InitProcProject::getOutCSConverter(const Param& param, bool adoptDefinition,
                                        geo::OutCoordSystemConverter& oc) const
{
    if (adoptDefinition) {
        geo::OutCoordSystem from = converter.outCS;
        from.set(param.inputs().outCS.def());
        return getOutCSConverter(param, from, oc);
    }
    if (!cameras.empty())
        return getOutCSConverter(param, converter.outCS, oc);
    oc.reset();
    return true;
}

bool InitProcProject::convertOutCS(const Param& param, ProcCoordConverter& conv, CameraImageVector& cams,
                                   PointTrackVector& trks, PointTrackControlVector& ctrls,
                                   ScaleConstraintVector& scales) const
{
    const Inputs& inputs = param.inputs();
    if (cams.empty()) {
        conv.outCS = inputs.outCS;
        conv.siteCalibration = inputs.siteCalibration;
        return true;
    }
    if (!inputs.imgCS.equal(conv.imgCS) || !inputs.gcpCS.equal(conv.gcpCS))
        return false;
    geo::OutCoordSystemConverter oc;
    if (!getOutCSConverter(param, cams, ctrls, scales, oc))
        return false;
    const geo::OutCoordSystem oldCS = conv.outCS;
    conv.outCS = inputs.outCS;
    conv.siteCalibration = inputs.siteCalibration;

    for (CameraImage& cam : cams.cameras) {
        Eigen::Vector3d pos = Eigen::Vector3d::Zero();
        const std::uint64_t i = inputs.indexOfImage(cam.path);
        if (i < inputs.images.size()) {
            if (!conv.img2out(inputs.images[i].geo, pos))
                pos.setZero();
        } else if (cam.hasGeo) {
            if (!oc.a2b(cam.xyzPos, pos))
                pos.setZero();
        }
        cam.setXyzPos(pos);
    }
    const double unitFactor = oc.a2bLinearUnitsFactor();
    if (std::abs(unitFactor - 1.0) > 1e-9) {
        for (std::size_t r = 0; r < cams.rigs.size(); ++r) {
            CameraRig rig = cams.rigs[r];
            for (RigSecondaryCamera& s : rig.secondaries) {
                s.t *= unitFactor;
                s.toleranceT *= unitFactor;
            }
            cams.updateRig(r, rig);
        }
    }
    cams.computeNrWithGeo();
    cams.convertProcCoords(oc);
    convertProcessingCoords(trks, oc);

    for (PointTrackControl& p : ctrls.controlPoints) {
        Eigen::Vector3d converted;
        if (p.type == MANUAL_TIE_POINT) {
            p.xyz.setZero();
        } else if (p.type == GCP_2D && oc.a2b(p.xyz, converted)) {
            conv.gcp2out(p.gcpPosition, p.xyz);
            p.xyz.z() = converted.z();
            Eigen::Vector3d g;
            if (conv.out2gcp(converted, g))
                p.gcpPosition.z() = g.z();
        } else {
            conv.gcp2out(p.gcpPosition, p.xyz);
        }
    }
    ctrls.convertProcCoords(oc);
    for (PointTrackControl& p : ctrls.controlPoints) {
        if (p.type == MANUAL_TIE_POINT) {
            conv.p3ToTiePoint(p.p3, p);
        } else if (p.type == GCP_2D && p.hasValid3dPosition()) {
            Eigen::Vector3d out, g;
            conv.proc2out(p.p3, out);
            p.xyz.z() = out.z();
            if (conv.out2gcp(out, g))
                p.gcpPosition.z() = g.z();
        }
    }
    for (PointTrackControl& p : ctrls.controlPoints)
        triangulateControlPoint(p, cams, conv);

    const double fOld = oldCS.linearUnitFactor(), fNew = inputs.outCS.linearUnitFactor();
    // A length of the old unit in the new one (the factors are metres per
    // unit).
    if (std::abs(fOld - fNew) > 1e-6 && fOld > 0.0 && fNew > 0.0)
        for (ScaleConstraint& s : scales.constraints)
            s.length *= fOld / fNew;
    return true;
}

bool InitProcProject::replaceProjectOutCS(bool rename)
{
    const Param& param = serviceParam()->param();
    const geo::OutCoordSystem& target = param.inputs().outCS;
    if (rename) {
        const QString oldName = converter.outCS.name();
        converter.outCS.set(target.def());
        log_info() << "Rename output coord.system " << oldName << " to " << converter.outCS.name();
    } else {
        log_info() << "Replace output coord.system " << converter.outCS.name() << " with " << target.name();
    }
    log_processing() << "Converting the points.";
    serviceProgress()->setProgress(0ul, 6ul, QStringLiteral("Converting the points."));
    std::uint64_t step = 1;
    if (convertOutCS(param, converter, cameras, tracks, controlPoints, scaleConstraints))
        return writeProjectResults(converter, cameras, tracks, controlPoints, scaleConstraints, step, 6);
    serviceProgress()->setProgress(5ul, 6ul, QStringLiteral("Replace output coord.system failed."));
    return false;
}

} // namespace zomra
