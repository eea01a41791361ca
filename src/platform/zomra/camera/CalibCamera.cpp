#include <zomra/camera/CalibCamera.h>

#include <zomra/camera/CameraFactory.h>
#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>

#include <ostream>
#include <sstream>
#include <stdexcept>

namespace zomra {

CalibCamera::CalibCamera(std::shared_ptr<AbstractCamera> model, ShutterModelType shutter)
    : m_model(std::move(model)), m_ext(makeCameraExternals(shutter))
{
}

CalibCamera::CalibCamera(const CalibCamera& o)
    : m_model(o.m_model ? o.m_model->clone() : nullptr), m_ext(o.m_ext ? o.m_ext->clone() : nullptr)
{
}

CalibCamera& CalibCamera::operator=(const CalibCamera& o)
{
    if (this != &o) {
        CalibCamera copy(o);
        *this = std::move(copy);
    }
    return *this;
}

void CalibCamera::setExt(ShutterModelType shutter)
{
    auto ext = makeCameraExternals(shutter);
    ext->setRotation(m_ext->R, true);
    ext->setTranslation(m_ext->c, true);
    m_ext = ext;
}

void CalibCamera::writeBin(BinWriter& w) const
{
    w.write<std::uint8_t>(m_model ? 1 : 0);
    if (m_model)
        io::writeCameraModel(w, *m_model);
    w.write<std::int32_t>(m_ext->shutterType());
    m_ext->writeBin(w);
}

void CalibCamera::readBin(BinReader& r)
{
    std::shared_ptr<AbstractCamera> model;
    if (r.read<std::uint8_t>() != 0)
        model = io::readCameraModel(r);
    const std::int32_t shutter = r.readInt32();
    if (shutter < ShutterGlobal || shutter > ShutterRollingLinearIMU)
        throw std::runtime_error("calibrated camera record: unknown shutter type " + std::to_string(shutter));
    auto ext = makeCameraExternals(ShutterModelType(shutter));
    ext->readBin(r);
    m_model = model;
    m_ext = ext;
}

std::shared_ptr<CalibCamera> makeCalibCamera(std::shared_ptr<AbstractCamera> model, ShutterModelType shutter)
{
    return std::make_shared<CalibCamera>(std::move(model), shutter);
}

std::ostream& operator<<(std::ostream& os, const CalibCamera& camera)
{
    if (camera.model())
        os << *camera.model();
    else
        os << "no model";
    return os << ' ' << camera.ext();
}

log::LogStreamer& operator<<(log::LogStreamer& s, const CalibCamera& camera)
{
    std::ostringstream os;
    os << camera;
    return s << os.str();
}

} // namespace zomra
