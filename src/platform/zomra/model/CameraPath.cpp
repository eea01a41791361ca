#include <zomra/model/CameraPath.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace zomra {

namespace {

template <class T>
bool sameVectorList(const std::vector<T>& a, const std::vector<T>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const T& x, const T& y) { return detail::sameValues(x, y); });
}

[[noreturn]] void throwIndex(std::size_t i, std::size_t count)
{
    throw std::out_of_range("camera waypoint index " + std::to_string(i) + " out of range (" +
                            std::to_string(count) + " waypoints)");
}

} // namespace

CameraPath::CameraWaypoint::CameraWaypoint()
    : position(Eigen::Vector3d::Zero()), rotation(0.0, 0.0, 0.0, 1.0), time(0.0)
{
}

CameraPath::CameraWaypoint::CameraWaypoint(const Eigen::Vector3d& position_,
                                           const Eigen::Vector4d& rotation_, double time_)
    : position(position_), rotation(rotation_), time(time_)
{
}

bool CameraPath::CameraWaypoint::operator==(const CameraWaypoint& o) const
{
    return detail::sameValues(position, o.position) && detail::sameValues(rotation, o.rotation) &&
           detail::sameValue(time, o.time);
}

CameraPath::CameraPath(const QString& name) : UserObject(name) {}

QString CameraPath::classTypeName() { return QStringLiteral("Camera Path"); }

QString CameraPath::typeName() const { return classTypeName(); }

std::shared_ptr<UserObject> CameraPath::cloneImpl() const { return clone(); }

std::shared_ptr<CameraPath> CameraPath::clone() const { return std::make_shared<CameraPath>(*this); }

void CameraPath::setDuration(double seconds)
{
    m_duration = seconds;
    m_dirty = true;
}

void CameraPath::setImposedSpeed(double speed)
{
    m_imposedSpeed = speed;
    m_dirty = true;
}

void CameraPath::setInterpolation(InterpolationType type)
{
    m_interpolation = type;
    m_dirty = true;
}

void CameraPath::setTimeComputation(TimeComputation computation)
{
    m_timeComputation = computation;
    m_dirty = true;
}

const CameraPath::CameraWaypoint& CameraPath::getCameraWaypoint(std::size_t i) const
{
    if (i >= m_waypoints.size())
        throwIndex(i, m_waypoints.size());
    return m_waypoints[i];
}

CameraPath::CameraWaypoint& CameraPath::getCameraWaypoint(std::size_t i)
{
    if (i >= m_waypoints.size())
        throwIndex(i, m_waypoints.size());
    m_dirty = true;
    return m_waypoints[i];
}

void CameraPath::appendCameraWaypoint(const CameraWaypoint& waypoint)
{
    m_waypoints.push_back(waypoint);
    m_dirty = true;
}

void CameraPath::insertCameraWaypoint(const CameraWaypoint& waypoint, std::size_t i)
{
    const std::size_t at = std::min(i, m_waypoints.size());
    m_waypoints.insert(m_waypoints.begin() + static_cast<std::ptrdiff_t>(at), waypoint);
    m_dirty = true;
}

void CameraPath::deleteCameraWaypoints(const std::vector<std::size_t>& indices)
{
    std::vector<bool> drop(m_waypoints.size(), false);
    for (std::size_t i : indices)
        if (i < drop.size())
            drop[i] = true;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_waypoints.size(); ++i)
        if (!drop[i])
            m_waypoints[kept++] = m_waypoints[i];
    if (kept != m_waypoints.size()) {
        m_waypoints.resize(kept);
        m_dirty = true;
    }
}

void CameraPath::setInterpolatedPositions(const std::vector<Eigen::Vector3d>& positions)
{
    m_positions = positions;
}

void CameraPath::setInterpolatedRotations(const std::vector<Eigen::Vector4d>& rotations)
{
    m_rotations = rotations;
}

void CameraPath::setInterpolatedTimeStamps(const std::vector<double>& timeStamps)
{
    m_timeStamps = timeStamps;
}

void CameraPath::setWaypointIndices(const std::set<std::size_t>& indices) { m_waypointIndices = indices; }

bool CameraPath::operator==(const CameraPath& o) const
{
    return sameName(o) && detail::sameValue(m_duration, o.m_duration) &&
           detail::sameValue(m_imposedSpeed, o.m_imposedSpeed) && m_interpolation == o.m_interpolation &&
           m_timeComputation == o.m_timeComputation && m_waypoints == o.m_waypoints &&
           sameVectorList(m_positions, o.m_positions) && sameVectorList(m_rotations, o.m_rotations) &&
           detail::sameValues(m_timeStamps, o.m_timeStamps) && m_waypointIndices == o.m_waypointIndices;
}

} // namespace zomra
