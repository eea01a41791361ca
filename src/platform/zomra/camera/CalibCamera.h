#pragma once
// A calibrated camera: an internal model and a pose.

#include <zomra/PlatformExport.h>

#include <zomra/camera/AbstractCamera.h>
#include <zomra/camera/CameraExternals.h>

#include <iosfwd>
#include <memory>

namespace zomra {

class BinReader;
class BinWriter;

namespace log {
class LogStreamer;
}

class ZOMRA_PLATFORM_EXPORT CalibCamera
{
public:
    // The model is shared with the caller (may be null); the pose is a new
    // one of that shutter type.
    CalibCamera(std::shared_ptr<AbstractCamera> model, ShutterModelType shutter);
    // Deep copy: own copies of the model and the pose.
    CalibCamera(const CalibCamera& other);
    CalibCamera& operator=(const CalibCamera& other);
    CalibCamera(CalibCamera&&) noexcept = default;
    CalibCamera& operator=(CalibCamera&&) noexcept = default;

    const std::shared_ptr<AbstractCamera>& model() const { return m_model; }
    void setModel(std::shared_ptr<AbstractCamera> model) { m_model = std::move(model); }
    CameraExternals& ext() { return *m_ext; }
    const CameraExternals& ext() const { return *m_ext; }
    const std::shared_ptr<CameraExternals>& extPtr() const { return m_ext; }

    // Replaces the pose by a new one of that type, keeping rotation and centre.
    void setExt(ShutterModelType shutter);

    // u8 model present, the model record, i32 shutter type, the pose record.
    void writeBin(BinWriter& w) const;
    // Throws as the model and pose readers do; the camera is unchanged then.
    void readBin(BinReader& r);

private:
    std::shared_ptr<AbstractCamera> m_model;
    std::shared_ptr<CameraExternals> m_ext;
};

ZOMRA_PLATFORM_EXPORT std::shared_ptr<CalibCamera> makeCalibCamera(std::shared_ptr<AbstractCamera> model, ShutterModelType shutter);

// "<model or 'no model'> <pose>".
ZOMRA_PLATFORM_EXPORT std::ostream& operator<<(std::ostream& os, const CalibCamera& camera);
ZOMRA_PLATFORM_EXPORT log::LogStreamer& operator<<(log::LogStreamer& s, const CalibCamera& camera);

} // namespace zomra
