#include "libzomra/init/zomra_camera_image_vector.h"

#include <zomra/geo/CoordSystemConverter.h>
#include <zomra/log/Log.h>

#include <algorithm>
#include <set>

namespace zomra {

namespace {

constexpr unsigned long kNone = ~0ul;

bool isInRig(const CameraImage& c)
{
    return c.rigIndex != -1;
}

bool isPrimary(const CameraImage& c)
{
    return c.rigIndex == -1 || c.rigCameraIndex == -1;
}

bool isSecondary(const CameraImage& c)
{
    return c.rigIndex != -1 && c.rigCameraIndex != -1;
}

template <class Pred>
unsigned long countIf(const std::vector<CameraImage>& cameras, Pred pred)
{
    return static_cast<unsigned long>(std::count_if(cameras.begin(), cameras.end(), pred));
}

int capAtThree(unsigned long n)
{
    return static_cast<int>(std::min<unsigned long>(n, 3));
}

} // namespace

bool rig_cam_assign_t::operator==(unsigned long position) const
{
    return std::find(positions.begin(), positions.end(), position) != positions.end();
}

CameraImageVector::CameraImageVector(const std::vector<CameraImage>& images) : cameras(images)
{
    computeNrWithGeo();
}

CameraImageVector::CameraImageVector(const CameraImageVector& o)
    : cameras(o.cameras), rigs(o.rigs), nrWithGeo(o.nrWithGeo), gpsBias(o.gpsBias), georeferenced(o.georeferenced)
{
    computeCameraMap();
}

CameraImageVector& CameraImageVector::operator=(const CameraImageVector& o)
{
    if (this != &o) {
        cameras = o.cameras;
        rigs = o.rigs;
        nrWithGeo = o.nrWithGeo;
        gpsBias = o.gpsBias;
        georeferenced = o.georeferenced;
        computeCameraMap();
    }
    return *this;
}

void CameraImageVector::clear()
{
    cameras.clear();
    cameraMap.clear();
    nrWithGeo = 0;
}

void CameraImageVector::computeCameraMap()
{
    cameraMap.clear();
    // An image without a model has no camera index to file it under; an
    // entry would only hand callers a null model.
    for (const CameraImage& c : cameras)
        if (c.calibCamera && c.calibCamera->model())
            cameraMap[c.cameraIndex()] = c.calibCamera->model();
    for (const auto& entry : cameraMap)
        log_info() << *entry.second;
}

void CameraImageVector::computeNrWithGeo()
{
    nrWithGeo = countIf(cameras, [](const CameraImage& c) { return c.hasGeo; });
}

unsigned long CameraImageVector::nrEnabled() const
{
    return countIf(cameras, [](const CameraImage& c) { return c.enabled == 2; });
}

unsigned long CameraImageVector::nrEnabledPrimary() const
{
    return countIf(cameras, [](const CameraImage& c) { return c.enabled == 2 && isPrimary(c); });
}

unsigned long CameraImageVector::nrEnabledSecondary() const
{
    return countIf(cameras, [](const CameraImage& c) { return c.enabled == 2 && isSecondary(c); });
}

unsigned long CameraImageVector::nrCalibrated() const
{
    return countIf(cameras, [](const CameraImage& c) { return c.isCal; });
}

unsigned long CameraImageVector::nrCalibratedAndEnabled() const
{
    return countIf(cameras, [](const CameraImage& c) { return c.isCal && c.enabled == 2; });
}

unsigned long CameraImageVector::nrValid() const
{
    return nrCalibratedAndEnabled();
}

unsigned long CameraImageVector::nrCalibratedAndEnabledPrimary() const
{
    return countIf(cameras, [](const CameraImage& c) { return c.isCal && c.enabled == 2 && isPrimary(c); });
}

unsigned long CameraImageVector::nrCalibratedWithGeo() const
{
    return countIf(cameras, [](const CameraImage& c) { return c.isCal && c.hasGeo; });
}

unsigned long CameraImageVector::nrCalibratedWithInlierGeo() const
{
    return countIf(cameras,
                   [](const CameraImage& c) { return c.isCal && c.hasGeo && c.gpsInlierProbability > 0.1; });
}

int CameraImageVector::hasCalibratedWithGeo() const
{
    return capAtThree(nrCalibratedWithGeo());
}

int CameraImageVector::hasCalibratedWithInlierGeo() const
{
    return capAtThree(nrCalibratedWithInlierGeo());
}

unsigned long CameraImageVector::computeNrBlocks() const
{
    std::set<int> blocks;
    for (const CameraImage& c : cameras)
        if (c.isCal && c.enabled == 2)
            blocks.insert(c.block);
    return static_cast<unsigned long>(blocks.size());
}

bool CameraImageVector::hasAnyRollingShutter() const
{
    return std::any_of(cameras.begin(), cameras.end(), [](const CameraImage& c) {
        return c.calibCamera && c.calibCamera->ext().rollingShutter();
    });
}

std::vector<unsigned long> CameraImageVector::rigsImageCount() const
{
    std::vector<unsigned long> counts(rigs.size(), 0);
    for (const CameraImage& c : cameras)
        if (c.rigIndex >= 0 && static_cast<std::size_t>(c.rigIndex) < counts.size())
            ++counts[static_cast<std::size_t>(c.rigIndex)];
    return counts;
}

int CameraImageVector::indexOf(unsigned long cameraIndex) const
{
    for (std::size_t i = 0; i < cameras.size(); ++i)
        if (cameras[i].cameraIndex() == cameraIndex)
            return static_cast<int>(i);
    return -1;
}

int CameraImageVector::indexOfFileNameInTracks(const QString& path) const
{
    for (std::size_t i = 0; i < cameras.size(); ++i)
        if (cameras[i].path == path)
            return static_cast<int>(i);
    return -1;
}

int CameraImageVector::indexOfRig(const QString& name) const
{
    if (name.isEmpty())
        return -1;
    for (std::size_t i = 0; i < rigs.size(); ++i)
        if (rigs[i].name == name)
            return static_cast<int>(i);
    return -1;
}

QString CameraImageVector::cameraUniqueName(unsigned long position) const
{
    const CameraImage& image = cameras[position];
    const QString fullName = image.cameraFullName();
    const std::uint64_t index = image.cameraIndex();
    for (const CameraImage& other : cameras)
        if (other.cameraIndex() != index && other.cameraFullName() == fullName)
            return image.cameraUniqueName();
    return fullName;
}

std::shared_ptr<AbstractCamera> CameraImageVector::calibratedCamera(unsigned long cameraIndex) const
{
    if (cameraIndex == kNone)
        return nullptr;
    for (const CameraImage& c : cameras)
        if (c.isCal && c.cameraIndex() == cameraIndex)
            return c.calibCamera->model();
    return nullptr;
}

void CameraImageVector::setRigRelatives(unsigned long rig, unsigned long camera, const RotationMatrix& rotation,
                                        const Eigen::Vector3d& translation)
{
    RigSecondaryCamera& s = rigs[rig].secondaries[camera];
    s.R = rotation;
    s.t = translation;
}

void CameraImageVector::setRigRelatives(unsigned long rig, unsigned long camera, const RotationMatrix& rotation,
                                        const Eigen::Vector3d& translation, const Eigen::Vector3d& toleranceRot,
                                        const Eigen::Vector3d& toleranceTrans)
{
    RigSecondaryCamera& s = rigs[rig].secondaries[camera];
    s.R = rotation;
    s.t = translation;
    s.toleranceR = toleranceRot;
    s.toleranceT = toleranceTrans;
}

void CameraImageVector::setRigRelativesRot(unsigned long rig, unsigned long camera, const RotationMatrix& rotation)
{
    rigs[rig].secondaries[camera].R = rotation;
}

void CameraImageVector::setRigRelativesToleranceRot(unsigned long rig, unsigned long camera,
                                                    const Eigen::Vector3d& toleranceRot)
{
    rigs[rig].secondaries[camera].toleranceR = toleranceRot;
}

void CameraImageVector::setRigRelativesToleranceTrans(unsigned long rig, unsigned long camera,
                                                      const Eigen::Vector3d& toleranceTrans)
{
    rigs[rig].secondaries[camera].toleranceT = toleranceTrans;
}

void CameraImageVector::updateRig(unsigned long rig, const CameraRig& newRig)
{
    const int r = static_cast<int>(rig);

    // Captures of the rig as they are now: an image joins the capture of its
    // primary image (rigInstance), or starts its own when it has none.
    std::vector<rig_cam_assign_t> captures;
    auto captureOf = [&captures](unsigned long key) -> rig_cam_assign_t* {
        for (rig_cam_assign_t& capture : captures)
            if (capture == key)
                return &capture;
        return nullptr;
    };
    for (unsigned long a = 0; a < cameras.size(); ++a) {
        if (cameras[a].rigIndex != r)
            continue;
        const unsigned long key = cameras[a].rigInstance != kNone ? cameras[a].rigInstance : a;
        rig_cam_assign_t* capture = captureOf(key);
        if (!capture) {
            rig_cam_assign_t fresh;
            fresh.positions.push_back(a);
            if (key != a)
                fresh.positions.push_back(key);
            captures.push_back(fresh);
        } else if (key != a) {
            capture->positions.push_back(a);
        }
    }

    // The image of the new reference camera becomes the primary of its
    // capture; the others become its secondaries.
    for (unsigned long b = 0; b < cameras.size(); ++b) {
        if (cameras[b].rigIndex != r)
            continue;
        const std::uint64_t c = cameras[b].cameraIndex();
        if (c == newRig.referenceCameraId) {
            cameras[b].setRig(r, -1, b);
            continue;
        }
        const rig_cam_assign_t* capture = captureOf(b);
        if (!capture)
            continue;
        for (unsigned long e : capture->positions) {
            if (e < cameras.size() && cameras[e].cameraIndex() == newRig.referenceCameraId) {
                cameras[b].setRig(r, newRig.indexForCameraId(c), e);
                break;
            }
        }
    }

    rigs[rig].name = newRig.name;
    rigs[rig].secondaries = newRig.secondaries;
    rigs[rig].referenceCameraId = newRig.referenceCameraId;
}

bool CameraImageVector::sameRigInstance(unsigned long i, unsigned long j) const
{
    const CameraImage& a = cameras[i];
    const CameraImage& b = cameras[j];
    if (!isInRig(a) || !isInRig(b))
        return false;
    if (a.rigCameraIndex == -1)
        return b.rigCameraIndex != -1 && b.rigInstance == i;
    if (b.rigCameraIndex == -1)
        return a.rigInstance == j;
    return a.rigInstance == b.rigInstance;
}

unsigned long CameraImageVector::findSecondaryRigCamera(unsigned long primary, unsigned long camera) const
{
    for (unsigned long i = 0; i < cameras.size(); ++i)
        if (cameras[i].rigInstance == primary && cameras[i].rigCameraIndex == static_cast<int>(camera))
            return i;
    return kNone;
}

std::vector<unsigned long> CameraImageVector::findSecondaryRigCameras(unsigned long primary) const
{
    std::vector<unsigned long> out;
    for (unsigned long i = 0; i < cameras.size(); ++i)
        if (i != primary && cameras[i].rigInstance == primary)
            out.push_back(i);
    return out;
}

RigCameraPose CameraImageVector::rigSecondaryCameraPose(unsigned long i) const
{
    // Rig members come from files and from the loader's guesses; a bad one
    // must not index outside the lists (a -1 turns into a huge size_t).
    const CameraImage& image = cameras.at(i);
    const CameraExternals& primary = cameras.at(image.rigInstance).calibCamera->ext();
    return rigs.at(static_cast<std::size_t>(image.rigIndex))
        .secondaryCameraPose(static_cast<std::size_t>(image.rigCameraIndex), primary.R, primary.c);
}

void CameraImageVector::convertProcCoords(const geo::OutCoordSystemConverter& converter) const
{
    for (const CameraImage& image : cameras) {
        if (!image.isCal || !image.calibCamera)
            continue;
        CameraExternals& ext = image.calibCamera->ext();
        Eigen::Vector3d position;
        RotationMatrix rotation;
        if (!converter.aRot2bRot(ext.c, ext.R, position, rotation))
            continue;
        const Eigen::RowVector3d angles = rotation.eulerAngles();
        double* p = ext.ownParameters();
        p[0] = angles(0);
        p[1] = angles(1);
        p[2] = angles(2);
        p[3] = position.x();
        p[4] = position.y();
        p[5] = position.z();
        ext.initMotion();
    }
}

void CameraImageVector::print() const
{
    for (const CameraImage& image : cameras)
        image.print();
}

std::map<unsigned long, std::shared_ptr<AbstractCamera>> createActiveCameraMap(const CameraImageVector& cams)
{
    std::map<unsigned long, std::shared_ptr<AbstractCamera>> out;
    for (const CameraImage& c : cams.cameras) {
        if (!c.isCal || c.enabled != 2 || !c.calibCamera || !c.calibCamera->model())
            continue;
        const unsigned long index = c.cameraIndex();
        if (out.find(index) == out.end())
            out.emplace(index, c.calibCamera->model()->clone());
    }
    return out;
}

} // namespace zomra
