#pragma once
// Small builders of input records shared by the inputs tests.

#include <zomra/model/Gcp.h>
#include <zomra/model/InputImage.h>

#include <QString>

#include <Eigen/Core>

#include <cstdint>

namespace velkad::test {

inline zomra::InputImage image(const QString& path, std::uint64_t cameraId = zomra::kNoCameraId)
{
    zomra::InputImage img;
    img.setPath(path);
    img.cameraId = cameraId;
    return img;
}

// An image geotagged in WGS84: (altitude, latitude, longitude).
inline zomra::InputImage wgsImage(const QString& path, const Eigen::Vector3d& gps, bool enabled = true)
{
    zomra::InputImage img = image(path);
    img.geo.gps = gps;
    img.geo.xyz = Eigen::Vector3d(gps[1], gps[2], gps[0]);
    img.enabled = enabled;
    return img;
}

inline zomra::Gcp point(const QString& label, std::uint64_t id, zomra::GCPType type = zomra::GCP_3D,
                 const Eigen::Vector3d& position = Eigen::Vector3d::Zero())
{
    return zomra::Gcp(label, position, Eigen::Vector3d::Zero(), type, 0.02, 0.02, id);
}

} // namespace velkad::test
