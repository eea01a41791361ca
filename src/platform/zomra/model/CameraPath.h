#pragma once
// A fly-through of the 3D view: waypoints with a position, a rotation and a
// time, the timing rule, and the samples of the last interpolation.
//
// The record only stores; the interpolation is computed by the 3D layer,
// which writes its samples back with the setInterpolated* setters and clears
// the dirty flag. Every other change marks the path dirty.
//
// Units: positions in the output coordinate system, times in seconds, speeds
// in output units per second. Rotations are unit quaternions (x, y, z, w).

#include <zomra/PlatformExport.h>

#include <zomra/model/UserObjectBase.h>

#include <Eigen/Core>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace zomra {

class ZOMRA_PLATFORM_EXPORT CameraPath : public UserObject {
public:
    enum InterpolationType : std::int32_t {
        PieceWiseLinear = 0,
        CatMullRom = 1, // Catmull-Rom spline
    };

    // Which of duration and speed is given; the other one is derived.
    enum TimeComputation : std::int32_t {
        ImposedDuration = 0,
        ImposedSpeed = 1,
    };

    struct CameraWaypoint {
        // At the origin, identity rotation, time 0.
        CameraWaypoint();
        CameraWaypoint(const Eigen::Vector3d& position, const Eigen::Vector4d& rotation, double time);

        bool operator==(const CameraWaypoint& o) const;
        bool operator!=(const CameraWaypoint& o) const { return !(*this == o); }

        Eigen::Vector3d position;
        Eigen::Vector4d rotation; // quaternion x, y, z, w
        double time;              // seconds from the start
    };

    // No waypoints, piece-wise linear, duration 10 s imposed, imposed speed
    // 1, dirty.
    explicit CameraPath(const QString& name = QString());

    static QString classTypeName(); // "Camera Path"
    QString typeName() const override;
    std::shared_ptr<UserObject> cloneImpl() const override;
    std::shared_ptr<CameraPath> clone() const;

    double duration() const { return m_duration; }
    void setDuration(double seconds);
    double imposedSpeed() const { return m_imposedSpeed; }
    void setImposedSpeed(double speed);
    InterpolationType interpolation() const { return m_interpolation; }
    void setInterpolation(InterpolationType type);
    TimeComputation timeComputation() const { return m_timeComputation; }
    void setTimeComputation(TimeComputation computation);

    // Waypoints. An index at or beyond the count throws std::out_of_range;
    // the non-const access marks the path dirty, as the caller may change it.
    std::size_t cameraWaypointCount() const { return m_waypoints.size(); }
    const std::vector<CameraWaypoint>& cameraWaypoints() const { return m_waypoints; }
    const CameraWaypoint& getCameraWaypoint(std::size_t i) const;
    CameraWaypoint& getCameraWaypoint(std::size_t i);
    void appendCameraWaypoint(const CameraWaypoint& waypoint);
    // The new waypoint takes index i; an index beyond the count appends.
    void insertCameraWaypoint(const CameraWaypoint& waypoint, std::size_t i);
    // Removes the waypoints at these indices (any order; repeated and
    // out-of-range indices are ignored). The others keep their order.
    void deleteCameraWaypoints(const std::vector<std::size_t>& indices);

    // Samples of the last interpolation, paired by index, and the sample
    // index of every waypoint. Setting them does not change the dirty flag.
    const std::vector<Eigen::Vector3d>& interpolatedPositions() const { return m_positions; }
    void setInterpolatedPositions(const std::vector<Eigen::Vector3d>& positions);
    const std::vector<Eigen::Vector4d>& interpolatedRotations() const { return m_rotations; }
    void setInterpolatedRotations(const std::vector<Eigen::Vector4d>& rotations);
    const std::vector<double>& interpolatedTimeStamps() const { return m_timeStamps; }
    void setInterpolatedTimeStamps(const std::vector<double>& timeStamps);
    const std::set<std::size_t>& waypointIndices() const { return m_waypointIndices; }
    void setWaypointIndices(const std::set<std::size_t>& indices);

    // True while the samples are stale.
    bool dirty() const { return m_dirty; }
    void setDirty(bool dirty) { m_dirty = dirty; }

    // Every stored value, the name included, except the dirty flag: an edit
    // that leaves the values as they were is no change.
    bool operator==(const CameraPath& o) const;
    bool operator!=(const CameraPath& o) const { return !(*this == o); }

private:
    double m_duration = 10.0;
    double m_imposedSpeed = 1.0;
    InterpolationType m_interpolation = PieceWiseLinear;
    TimeComputation m_timeComputation = ImposedDuration;
    std::vector<CameraWaypoint> m_waypoints;
    std::vector<Eigen::Vector3d> m_positions;
    std::vector<Eigen::Vector4d> m_rotations;
    std::vector<double> m_timeStamps;
    std::set<std::size_t> m_waypointIndices;
    bool m_dirty = true;
};

} // namespace zomra
