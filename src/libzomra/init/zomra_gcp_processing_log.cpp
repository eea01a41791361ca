#include "libzomra/init/zomra_gcp_processing_log.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_camera_image_vector.h"

#include <zomra/log/Log.h>
#include <zomra/model/Enums.h>

#include <Eigen/Core>

#include <sstream>

namespace zomra::gcpProcessingLog {

namespace {

void plain(std::ostream& os, const Eigen::Vector3d& v) { os << v.x() << ' ' << v.y() << ' ' << v.z(); }

QString text(const std::ostringstream& os) { return QString::fromStdString(os.str()); }

bool withError(const PointTrackControl& p) { return p.type == GCP_3D || p.type == CHECK_POINT; }

std::ostringstream positionLine(const PointTrackControl& p)
{
    std::ostringstream os;
    os << "GCP <" << p.label.toStdString() << "> type " << text::toString(p.type).toStdString() << " opt pos "
       << p.p3.transpose() << " xyz ";
    plain(os, p.xyz);
    return os;
}

QString errorLine(const PointTrackControl& p, const ProcCoordConverter& conv)
{
    Eigen::Vector3d surveyed;
    conv.out2proc(p.xyz, surveyed);
    std::ostringstream os;
    os << "GCP <" << p.label.toStdString() << "> 3D error ";
    plain(os, surveyed - p.p3);
    return text(os);
}

} // namespace

void cameraLogOutput(const CameraImageVector& cameras, const ProcCoordConverter& converter)
{
    for (const CameraImage& c : cameras.cameras) {
        if (!c.hasGeo)
            continue;
        std::ostringstream os;
        os.precision(15);
        os << "Camera <" << c.fileName.toStdString() << "> xyzoutT ";
        plain(os, c.xyzPos);
        if (c.isCal) {
            Eigen::Vector3d out, geo;
            converter.proc2out(c.xyzOutputPos(), out);
            converter.out2proc(c.xyzPos, geo);
            os << " xyzProc (as out) ";
            plain(os, out);
            os << " 3D error ";
            plain(os, geo - c.xyzOutputPos());
        }
        log_info() << text(os);
    }
}

void gcpLogOutput1(const PointTrackControlVector& controls, const ProcCoordConverter& converter)
{
    for (const PointTrackControl& p : controls.controlPoints) {
        if (!p.hasValid3dPosition())
            continue;
        log_info() << text(positionLine(p));
        if (withError(p))
            log_info() << errorLine(p, converter);
    }
}

void gcpLogOutput2(const CameraImageVector& cameras, const PointTrackControlVector& controls,
                   const ProcCoordConverter& converter)
{
    for (const PointTrackControl& p : controls.controlPoints) {
        if (!p.hasValid3dPosition())
            continue;
        ZOMRA_LOG(log::debug) << text(positionLine(p));
        if (!withError(p))
            continue;
        log_info() << errorLine(p, converter);
        for (const CalibratedImagePoint& o : p.points) {
            if (o.cam < 0 || static_cast<std::size_t>(o.cam) >= cameras.size())
                continue;
            const CameraImage& c = cameras[static_cast<std::size_t>(o.cam)];
            if (!c.calibCamera)
                continue;
            std::ostringstream os;
            os << " clicked in cam " << o.cam << " p3 " << c.xyzOutputPos().transpose() << " rot "
               << c.calibCamera->ext().R.eulerAnglesAsDegree();
            ZOMRA_LOG(log::debug) << text(os);
        }
    }
}

} // namespace zomra::gcpProcessingLog
