#include "libzomra/init/zomra_init_proc_project.h"

#include "libzomra/feature/zomra_feature_manager.h"
#include "libzomra/init/camera_image_vector_loader.h"
#include "libzomra/init/zomra_bundle.h"
#include "libzomra/init/zomra_calc_rigid_transfroms.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/io/match_set_io.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_ortho_params.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/services/param_service.h"

#include <zomra/camera/CalibCamera.h>
#include <zomra/camera/CameraExternals.h>
#include <zomra/camera/CameraFactory.h>
#include <zomra/log/Log.h>
#include <zomra/log/LogEigen.h>

#include <limits>
#include <stdexcept>
#include <string>

namespace zomra {

namespace {

const ProcCoordConverter& inputsConverter(const Inputs& inputs)
{
    return inputs;
}

void copyCoordSystems(ProcCoordConverter& to, const ProcCoordConverter& from)
{
    to.imgCS = from.imgCS;
    to.gcpCS = from.gcpCS;
    to.outCS = from.outCS;
    to.siteCalibration = from.siteCalibration;
    to.utmCS = from.utmCS;
    to.utmUnitCS = from.utmUnitCS;
}

bool cancelled()
{
    return serviceParam()->hasUserCancelled();
}

void logSystems(const char* prefix, const ProcCoordConverter& c)
{
    const QString p = QString::fromLatin1(prefix);
    log_error() << p << "image coord.system " << c.imgCS.name();
    log_error() << p << "gcp coord.system " << c.gcpCS.name();
    log_error() << p << "output coord.system " << c.outCS.name();
    if (c.outCS.isArbitraryCS()) {
        log_error() << p << "projection system " << c.siteCalibration.projCS().name();
        log_error() << p << "site calibration " << (c.siteCalibration.enabled() ? "enabled" : "disabled");
    }
}

// The orthomosaic resolution in output units per pixel.
double orthoResolution(const Param& param)
{
    const OrthoResolution& r = param.ortho().orthoResolution;
    const double unit = param.unitFactor();
    return r.cm(r) / 100.0 / (unit > 0.0 ? unit : 1.0);
}

} // namespace

InitProcProject::InitProcProject() = default;

InitProcProject::~InitProcProject() = default;

void InitProcProject::clear()
{
    cameras.clear();
    tracks.tracks.clear();
    controlPoints.controlPoints.clear();
    uncalibratedMatches.clear();
    gcpIndexById.clear();
    initTracksFile.clear();
    projectResolution = -999999.9;
    loadResult = 0;
    idGenerator.reset(0);
}

bool InitProcProject::load()
{
    log_info() << "Project results: loading ...";
    loadResult = 0;
    clear();
    Param& param = serviceParam()->param();
    const Inputs& inputs = param.inputs();
    const bool hasResults = hasAllFirstStepResults(param);
    copyCoordSystems(converter, inputsConverter(inputs));

    if (!hasResults) {
        controlPoints.init(inputsConverter(inputs), inputs.gcps, inputs.images);
        for (PointTrackControl& p : controlPoints.controlPoints)
            p.points.clear();
    } else {
        ProcCoordConverter stored;
        if (!param.readProcConv(stored)) {
            loadResult = 1;
            return false;
        }
        stored.imgCS = inputs.imgCS;
        stored.gcpCS = inputs.gcpCS;
        stored.siteCalibration = inputs.siteCalibration;
        if (!stored.equal(inputsConverter(inputs))) {
            log_error() << "Failed coord converter comparison!";
            logSystems("Input ", inputsConverter(inputs));
            logSystems("Result ", stored);
            loadResult = 2;
            return false;
        }
        if (!cameras.read(resultsCamerasPath(param))) {
            log_error() << "Failed to read cameras!";
            loadResult = 1;
            return false;
        }
        std::map<QString, QString> moved;
        const int fixed = cameraImageVectorLoader::fixCameraPaths(cameras, inputs, moved);
        if (fixed == 0) {
            log_error() << "Failed to read cameras!";
            loadResult = 1;
            return false;
        }
        if (fixed == 2) {
            cameras.write(resultsCamerasPath(param));
            FeatureManager::updatePaths(param, moved);
            io::ZrbMatchSet::updatePathsInZRBFile(matchesPath(param), moved);
        }
        cameraImageVectorLoader::updateFromInputs(cameras, inputs);
        log_info() << "Project: Cameras loaded";
        if (cancelled())
            return false;
        if (!tracks.read(resultsTracksPath(param), cameras.size())) {
            log_error() << "Failed to read tracks!";
            loadResult = 1;
            return false;
        }
        log_info() << "Project: Calibrated tracks loaded";
        if (cancelled())
            return false;
        controlPoints.init(inputsConverter(inputs), inputs.gcps, inputs.images);
        for (PointTrackControl& p : controlPoints.controlPoints)
            triangulateControlPoint(p, cameras, converter);
        correctTiePointsCoordinates(controlPoints, converter);
    }

    gcpIndexById.clear();
    for (std::size_t i = 0; i < controlPoints.controlPoints.size(); ++i)
        gcpIndexById[controlPoints.controlPoints[i].id] = i;
    idGenerator.reset(gcpIndexById.empty() ? 0 : gcpIndexById.rbegin()->first + 1);
    scaleConstraints.set(inputs);
    orientationConstraints.set(inputs);
    initTracksFile = initTracksPath(param);
    if (cancelled())
        return false;
    if (hasResults) {
        readUncalibImagesMatches();
        if (cancelled())
            return false;
    }
    projectResolution = orthoResolution(param);
    log_info() << "Project: loading done.";
    return true;
}

const CameraImage& InitProcProject::camera(unsigned long i) const
{
    if (i >= cameras.size()) {
        log_debug() << "Error: InitProcProject::camera " << i << " " << static_cast<unsigned long>(cameras.size());
        throw std::out_of_range("InitProcProject::camera " + std::to_string(i));
    }
    return cameras[i];
}

bool InitProcProject::calibratedCamera(unsigned long i) const
{
    return camera(i).isCal;
}

bool InitProcProject::cameraEnabled(unsigned long i) const
{
    log_debug() << "InitProcProject::cameraEnabled: " << i;
    return camera(i).enabled == 2;
}

bool InitProcProject::enableCameraImage(unsigned long i, bool enable)
{
    log_debug() << "InitProcProject::enableCameraImage: " << i << " " << enable;
    if (i >= cameras.size())
        return false;
    cameras[i].enabled = enable ? 2 : 0;
    return true;
}

const PointTrack& InitProcProject::track(unsigned long i) const
{
    if (i >= tracks.tracks.size()) {
        log_debug() << "Error: InitProcProject::track " << i << " "
                    << static_cast<unsigned long>(tracks.tracks.size());
        throw std::out_of_range("InitProcProject::track " + std::to_string(i));
    }
    return tracks.tracks[i];
}

unsigned long InitProcProject::imagePathToIndex(const QString& path) const
{
    for (std::size_t i = 0; i < cameras.size(); ++i)
        if (cameras[i].path == path)
            return i;
    return ~0ul;
}

bool InitProcProject::updateRig(unsigned long r, const Inputs& inputs)
{
    if (r >= cameras.rigs.size() || r >= inputs.rigs.size())
        return false;
    const CameraRig rig = inputs.cameraRig(r);
    if (rig.secondaries.size() != cameras.rigs[r].secondaries.size())
        return false;
    cameras.updateRig(r, rig);
    return true;
}

bool InitProcProject::updateCameraImage(unsigned long i, const InputImage& image, const CameraData& data,
                                        const ProcCoordConverter& conv)
{
    CameraImage& cam = cameras[i];
    cam.update(image, conv);
    if (data.empty())
        return true;
    cam.setCameraModel(CameraFactory::createCamera(data));
    if (cam.calibCamera)
        cam.calibCamera->setExt(data.params.shutter);
    if (cam.enabled == 2 && cam.calibCamera && cam.calibCamera->ext().typeName() == "RollingShutterLinearIMU") {
        ImageIMUSamples samples;
        if (initIMUSamples(samples, image.exif))
            static_cast<RollingShutterLinearIMU&>(cam.calibCamera->ext()).setIMUSamples(samples);
    }
    return true;
}

void InitProcProject::replaceImgCS(const geo::CoordSystem& cs)
{
    converter.imgCS = cs;
}

void InitProcProject::replaceGCPCS(const geo::CoordSystem& cs)
{
    converter.gcpCS = cs;
}

bool InitProcProject::getRigidTransform(RigidTransform3D& transform, bool& flag) const
{
    return optimizedRigidTransform::calculateFull(converter, cameras, controlPoints, scaleConstraints,
                                                  orientationConstraints, transform, flag);
}

// --- control points -------------------------------------------------------

int InitProcProject::gcpId2Index(unsigned long id) const
{
    const auto it = gcpIndexById.find(id);
    if (it == gcpIndexById.end() || static_cast<std::int32_t>(it->second) < 0)
        return -1;
    return static_cast<int>(it->second);
}

const PointTrackControl& InitProcProject::gcpById(unsigned long id) const
{
    return controlPoints.controlPoints.at(gcpIndexById.at(id));
}

std::vector<PointTrackControl>::const_iterator InitProcProject::findGCP(unsigned long id) const
{
    const int i = gcpId2Index(id);
    if (i < 0 || static_cast<std::size_t>(i) >= controlPoints.controlPoints.size())
        return controlPoints.controlPoints.end();
    return controlPoints.controlPoints.begin() + i;
}

bool InitProcProject::containsGCP(unsigned long id) const
{
    return gcpId2Index(id) >= 0;
}

bool InitProcProject::containsGCP(const QString& label) const
{
    for (const PointTrackControl& p : controlPoints.controlPoints)
        if (p.label == label)
            return true;
    return false;
}

bool InitProcProject::addGCP(const PointTrackControl& p)
{
    if (containsGCP(p.id))
        return false;
    controlPoints.controlPoints.push_back(p);
    gcpIndexById[p.id] = controlPoints.controlPoints.size() - 1;
    idGenerator.setMinId(p.id + 1);
    return true;
}

bool InitProcProject::replaceGCP(const PointTrackControl& p)
{
    const int i = gcpId2Index(p.id);
    if (i < 0)
        return false;
    controlPoints.controlPoints[i] = p;
    return true;
}

bool InitProcProject::removeGCP(unsigned long id)
{
    const int i = gcpId2Index(id);
    if (i < 0)
        return false;
    controlPoints.controlPoints.erase(controlPoints.controlPoints.begin() + i);
    gcpIndexById.erase(id);
    for (auto& entry : gcpIndexById)
        if (entry.second >= static_cast<std::uint64_t>(i))
            --entry.second;
    idGenerator.freeId(id);
    return true;
}

QString InitProcProject::defaultTiePointLabel(const PointTrackControl& p)
{
    return QStringLiteral("mtp%1").arg(static_cast<qulonglong>(p.id + 1));
}

PointTrackControl InitProcProject::newTiePoint(const Eigen::Vector3d& pos, unsigned long id, bool explicit3d,
                                               bool projected3d) const
{
    PointTrackControl p;
    p.type = MANUAL_TIE_POINT;
    p.id = id;
    p.label = defaultTiePointLabel(p);
    converter.p3ToTiePoint(pos, p);
    p.explicit3dPosition = explicit3d;
    p.projected3dPosition = projected3d;
    return p;
}

double InitProcProject::findClosestGcp(const PointTrackControl& p, unsigned long& id) const
{
    double best = std::numeric_limits<double>::max();
    id = ~0ul;
    for (const PointTrackControl& q : controlPoints.controlPoints) {
        if (q.id == p.id)
            continue;
        const double d = (q.p3 - p.p3).norm();
        if (d < best) {
            best = d;
            id = q.id;
        }
    }
    return best;
}

Eigen::Vector3d InitProcProject::gcpPos(const PointTrackControl& p) const
{
    if (p.hasValid3dPosition())
        return p.p3;
    if (p.hasValidGpsPosition()) {
        Eigen::Vector3d q;
        converter.out2proc(p.xyz, q);
        return q;
    }
    return Eigen::Vector3d::Zero();
}

void InitProcProject::correctTiePointsCoordinates(PointTrackControlVector& points, const ProcCoordConverter& conv)
{
    for (PointTrackControl& p : points.controlPoints)
        if ((p.type == MANUAL_TIE_POINT || p.type == MTP_CHECK_POINT) && p.hasValid3dPosition())
            conv.p3ToTiePoint(p.p3, p);
}

bool InitProcProject::bundleGCP(PointTrackControl& p) const
{
    return triangulateControlPoint(p, cameras, converter);
}

bool InitProcProject::bundleGCP(PointTrackControl& p, const geo::CoordSystem& gcpCS) const
{
    if (gcpCS.equal(converter.gcpCS))
        return triangulateControlPoint(p, cameras, converter);
    ProcCoordConverter conv = converter;
    conv.gcpCS = gcpCS;
    return triangulateControlPoint(p, cameras, conv);
}

bool InitProcProject::completePosFromBundle(Gcp& gcp, const Inputs& inputs) const
{
    // A record waiting to be stored back counts as changed even when no
    // position can be completed.
    const auto clearUpdate = [&gcp] {
        const bool pending = gcp.update;
        gcp.update = false;
        return pending;
    };
    if (cameras.empty())
        return clearUpdate();
    if (gcp.type != GCP_2D && gcp.type != MANUAL_TIE_POINT)
        return false;
    if (!inputs.outCS.equal(converter.outCS))
        return false;
    PointTrackControl p(gcp, inputs.images);
    inputsConverter(inputs).convertPos(gcp, p);
    if (triangulateControlPoint(p, cameras, inputsConverter(inputs)) && inputsConverter(inputs).convertPos(p, gcp))
        return true;
    return clearUpdate();
}

bool InitProcProject::convertGCP(const Gcp& gcp, const Inputs& inputs, PointTrackControl& p) const
{
    p = PointTrackControl(gcp, inputs.images);
    if (cameras.empty())
        p.points.clear();
    return inputsConverter(inputs).convertPos(gcp, p);
}

bool triangulateControlPoint(PointTrackControl& p, const CameraImageVector& cameras, const ProcCoordConverter& conv)
{
    p.projected3dPosition = false;
    if (cameras.empty())
        return false;
    if (p.hasValidGpsPosition())
        conv.out2proc(p.xyz, p.p3);
    const Eigen::Vector3d remembered = p.p3;
    if (!bundle::compute3DPointLinear(p, cameras, false)) {
        if (!p.hasValidGpsPosition() && !p.explicit3dPosition)
            return false;
        p.p3 = remembered;
    }
    InitialProcessing::computeProjectionError(cameras, p);
    if (p.error >= 20.0) {
        log_info() << "compute robust triangulation " << p.error;
        bundle::compute3DPointLinearRobust(p, cameras);
        InitialProcessing::computeProjectionError(cameras, p);
    }
    const double e0 = p.error;
    if (!bundle::bundleStructure(p, cameras, 0.01))
        return false;
    if (p.type == MANUAL_TIE_POINT || p.type == MTP_CHECK_POINT) {
        conv.p3ToTiePoint(p.p3, p);
    } else if (p.type == GCP_2D) {
        Eigen::Vector3d out, gcpPos;
        conv.proc2out(p.p3, out);
        p.xyz.z() = out.z();
        if (conv.out2gcp(out, gcpPos))
            p.gcpPosition.z() = gcpPos.z();
    }
    p.projected3dPosition = true;
    InitialProcessing::computeProjectionError(cameras, p);
    const double e1 = p.error;
    if (e1 >= 20.0)
        log_warning() << "Triangulate " << p.label << " error: " << e1 << "(" << e0 << ")";
    else
        log_info() << "Triangulate " << p.label << " error: " << e1 << "(" << e0 << ")";
    return true;
}

} // namespace zomra
