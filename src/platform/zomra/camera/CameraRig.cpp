#include <zomra/camera/CameraRig.h>

#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>

#include <ostream>
#include <sstream>
#include <stdexcept>

namespace zomra {

bool RigSecondaryCamera::operator==(const RigSecondaryCamera& o) const
{
    return cameraId == o.cameraId && R == o.R && t == o.t && toleranceR == o.toleranceR && toleranceT == o.toleranceT;
}

CameraRig::CameraRig(const QString& n, std::uint64_t referenceId) : name(n), referenceCameraId(referenceId) {}

int CameraRig::indexForCameraId(std::uint64_t id) const
{
    for (std::size_t i = 0; i < secondaries.size(); ++i)
        if (secondaries[i].cameraId == id)
            return int(i);
    return -1;
}

void CameraRig::secondaryCameraPose(std::size_t index, const RotationMatrix& Rp, const Eigen::Vector3d& cp,
                                    RotationMatrix& R, Eigen::Vector3d& c) const
{
    const RigSecondaryCamera& s = secondaries.at(index);
    R = Rp * s.R;
    c = cp + Rp * s.t;
}

RigCameraPose CameraRig::secondaryCameraPose(std::size_t index, const RotationMatrix& Rp,
                                             const Eigen::Vector3d& cp) const
{
    RigCameraPose pose;
    secondaryCameraPose(index, Rp, cp, pose.R, pose.c);
    return pose;
}

bool CameraRig::changeReferenceCamera(std::uint64_t id)
{
    if (id == referenceCameraId)
        return true;
    const int k = indexForCameraId(id);
    if (k < 0)
        return false;
    const RigSecondaryCamera ref = secondaries[std::size_t(k)];
    const Eigen::Matrix3d Mt = ref.R.matrix().transpose();
    std::vector<RigSecondaryCamera> out;
    RigSecondaryCamera old;
    old.cameraId = referenceCameraId;
    old.R = RotationMatrix(Mt);
    old.t = -Mt * ref.t;
    old.toleranceR = ref.toleranceR;
    old.toleranceT = ref.toleranceT;
    out.push_back(old);
    for (std::size_t i = 0; i < secondaries.size(); ++i) {
        if (int(i) == k)
            continue;
        RigSecondaryCamera s = secondaries[i];
        s.R = RotationMatrix(Mt * s.R.matrix());
        s.t = Mt * (s.t - ref.t);
        out.push_back(s);
    }
    secondaries = out;
    referenceCameraId = id;
    return true;
}

void CameraRig::writeBin(BinWriter& w) const
{
    w.writeString(name);
    w.write<std::uint64_t>(referenceCameraId);
    w.write<std::uint32_t>(std::uint32_t(secondaries.size()));
    for (const RigSecondaryCamera& s : secondaries) {
        w.write<std::uint64_t>(s.cameraId);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                w.write<double>(s.R(r, c));
        w.writeBytes(s.t.data(), 3 * sizeof(double));
        w.writeBytes(s.toleranceR.data(), 3 * sizeof(double));
        w.writeBytes(s.toleranceT.data(), 3 * sizeof(double));
    }
}

void CameraRig::readBin(BinReader& r)
{
    CameraRig rig;
    rig.name = r.readString();
    rig.referenceCameraId = r.readUInt64();
    const std::uint32_t n = r.readUInt32();
    r.checkCount(n, 8 + 18 * sizeof(double));
    rig.secondaries.resize(n);
    for (RigSecondaryCamera& s : rig.secondaries) {
        s.cameraId = r.readUInt64();
        Eigen::Matrix3d M;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                M(i, j) = r.readDouble();
        s.R = RotationMatrix(M);
        r.readRaw(s.t.data(), 3 * sizeof(double));
        r.readRaw(s.toleranceR.data(), 3 * sizeof(double));
        r.readRaw(s.toleranceT.data(), 3 * sizeof(double));
    }
    *this = rig;
}

bool CameraRig::operator==(const CameraRig& o) const
{
    return name == o.name && referenceCameraId == o.referenceCameraId && secondaries == o.secondaries;
}

std::ostream& operator<<(std::ostream& os, const CameraRig& rig)
{
    os << "Rig " << rig.name.toStdString() << " reference " << rig.referenceCameraId;
    for (const RigSecondaryCamera& s : rig.secondaries) {
        const Eigen::RowVector3d a = s.R.eulerAnglesAsDegree();
        os << "\n cam " << s.cameraId << " R [deg] [ " << a[0] << ' ' << a[1] << ' ' << a[2] << " ] t [ " << s.t.x()
           << ' ' << s.t.y() << ' ' << s.t.z() << " ]";
    }
    return os;
}

log::LogStreamer& operator<<(log::LogStreamer& s, const CameraRig& rig)
{
    std::ostringstream os;
    os << rig;
    return s << os.str();
}

} // namespace zomra
