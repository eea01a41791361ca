#include <zomra/model/UserObject.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace zomra {

namespace {

[[noreturn]] void throwIndex(const char* what, std::size_t i, std::size_t count)
{
    throw std::out_of_range(std::string(what) + " index " + std::to_string(i) + " out of range (" +
                            std::to_string(count) + ")");
}

bool samePoints(const std::vector<Eigen::Vector3d>& a, const std::vector<Eigen::Vector3d>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Eigen::Vector3d& x, const Eigen::Vector3d& y) {
                          return detail::sameValues(x, y);
                      });
}

} // namespace

// ---------------------------------------------------------------------------
// RegionOfInterest

RegionOfInterest::RegionOfInterest(const QString& name, const Ring& ring) : UserObject(name), m_ring(ring)
{
}

QString RegionOfInterest::classTypeName() { return QStringLiteral("Region of Interest"); }
QString RegionOfInterest::typeName() const { return classTypeName(); }
std::shared_ptr<UserObject> RegionOfInterest::cloneImpl() const { return clone(); }
std::shared_ptr<RegionOfInterest> RegionOfInterest::clone() const
{
    return std::make_shared<RegionOfInterest>(*this);
}

bool RegionOfInterest::operator==(const RegionOfInterest& o) const
{
    return sameName(o) && detail::sameValue(m_altMin, o.m_altMin) && detail::sameValue(m_altMax, o.m_altMax) &&
           std::equal(m_ring.begin(), m_ring.end(), o.m_ring.begin(), o.m_ring.end(),
                      [](const Eigen::Vector2d& x, const Eigen::Vector2d& y) {
                          return detail::sameValues(x, y);
                      });
}

// ---------------------------------------------------------------------------
// Linestrip

Linestrip::Linestrip(const QString& name, LinestripType type) : UserObject(name), m_type(type) {}

QString Linestrip::classTypeName() { return QStringLiteral("Linestrip"); }
QString Linestrip::typeName() const { return classTypeName(); }
std::shared_ptr<UserObject> Linestrip::cloneImpl() const { return clone(); }
std::shared_ptr<Linestrip> Linestrip::clone() const { return std::make_shared<Linestrip>(*this); }

bool Linestrip::closed() const { return m_type == LinestripPlanarSurface || m_type == LinestripVolume; }

void Linestrip::addPoint(std::uint64_t gcpId) { addPoint(Eigen::Vector3d::Zero(), gcpId); }

void Linestrip::addPoint(const Eigen::Vector3d& point, std::uint64_t gcpId)
{
    m_points.push_back(point);
    m_gcpIds.push_back(gcpId);
}

void Linestrip::insertPoint(std::size_t i, const Eigen::Vector3d& point, std::uint64_t gcpId)
{
    const auto at = static_cast<std::ptrdiff_t>(std::min(i, m_points.size()));
    m_points.insert(m_points.begin() + at, point);
    m_gcpIds.insert(m_gcpIds.begin() + at, gcpId);
}

const Eigen::Vector3d& Linestrip::point(std::size_t i) const
{
    if (i >= m_points.size())
        throwIndex("linestrip vertex", i, m_points.size());
    return m_points[i];
}

void Linestrip::setPoint(std::size_t i, const Eigen::Vector3d& point)
{
    if (i >= m_points.size())
        throwIndex("linestrip vertex", i, m_points.size());
    m_points[i] = point;
}

void Linestrip::setPoints(const std::vector<Eigen::Vector3d>& points)
{
    m_points = points;
    m_gcpIds.resize(m_points.size(), NO_GCP_ID);
}

void Linestrip::removePoint(std::size_t i)
{
    if (i >= m_points.size())
        return;
    m_points.erase(m_points.begin() + static_cast<std::ptrdiff_t>(i));
    m_gcpIds.erase(m_gcpIds.begin() + static_cast<std::ptrdiff_t>(i));
}

void Linestrip::removeLastPoint()
{
    if (m_points.empty())
        return;
    m_points.pop_back();
    m_gcpIds.pop_back();
}

std::uint64_t Linestrip::gcpId(std::size_t i) const
{
    if (i >= m_gcpIds.size())
        throwIndex("linestrip vertex", i, m_gcpIds.size());
    return m_gcpIds[i];
}

void Linestrip::setGcpId(std::size_t i, std::uint64_t id)
{
    if (i >= m_gcpIds.size())
        throwIndex("linestrip vertex", i, m_gcpIds.size());
    m_gcpIds[i] = id;
}

void Linestrip::setGcpIds(const std::vector<std::uint64_t>& ids)
{
    m_gcpIds = ids;
    m_points.resize(m_gcpIds.size(), Eigen::Vector3d::Zero());
}

bool Linestrip::hasGCP(std::uint64_t id) const
{
    return std::find(m_gcpIds.begin(), m_gcpIds.end(), id) != m_gcpIds.end();
}

std::size_t Linestrip::countGcpReferences(std::uint64_t id) const
{
    return static_cast<std::size_t>(std::count(m_gcpIds.begin(), m_gcpIds.end(), id));
}

std::vector<std::size_t> Linestrip::pointIndices(std::uint64_t id) const
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < m_gcpIds.size(); ++i)
        if (m_gcpIds[i] == id)
            out.push_back(i);
    return out;
}

bool Linestrip::operator==(const Linestrip& o) const
{
    return sameName(o) && m_type == o.m_type && samePoints(m_points, o.m_points) && m_gcpIds == o.m_gcpIds &&
           m_usedForDSM == o.m_usedForDSM && m_autoOrientation == o.m_autoOrientation &&
           m_baseSetting == o.m_baseSetting && detail::sameValue(m_baseAltitude, o.m_baseAltitude);
}

// ---------------------------------------------------------------------------
// Scale and Orientation

PointPairObject::PointPairObject(const QString& name, double accuracy)
    : UserObject(name),
      m_points{Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()},
      m_gcpIds{NO_GCP_ID, NO_GCP_ID},
      m_accuracy(accuracy)
{
}

void PointPairObject::setPoint(std::size_t i, const Eigen::Vector3d& point)
{
    if (i > 1)
        throwIndex("constraint point", i, 2);
    m_points[i] = point;
}

void PointPairObject::setPoints(const Eigen::Vector3d& first, const Eigen::Vector3d& second)
{
    m_points[0] = first;
    m_points[1] = second;
}

void PointPairObject::setGcpId(std::size_t i, std::uint64_t id)
{
    if (i > 1)
        throwIndex("constraint point", i, 2);
    m_gcpIds[i] = id;
}

bool PointPairObject::samePair(const PointPairObject& o) const
{
    return sameName(o) && detail::sameValues(m_points[0], o.m_points[0]) &&
           detail::sameValues(m_points[1], o.m_points[1]) && m_gcpIds == o.m_gcpIds &&
           detail::sameValue(m_accuracy, o.m_accuracy);
}

Scale::Scale(const QString& name) : PointPairObject(name, s_minAccuracy) {}

QString Scale::classTypeName() { return QStringLiteral("Scale Constraint"); }
QString Scale::typeName() const { return classTypeName(); }
std::shared_ptr<UserObject> Scale::cloneImpl() const { return clone(); }
std::shared_ptr<Scale> Scale::clone() const { return std::make_shared<Scale>(*this); }

bool Scale::operator==(const Scale& o) const { return samePair(o) && detail::sameValue(m_length, o.m_length); }

Orientation::Orientation(const QString& name) : PointPairObject(name, ACCURACY_MIN_DEG) {}

QString Orientation::classTypeName() { return QStringLiteral("Orientation Constraint"); }
QString Orientation::typeName() const { return classTypeName(); }
std::shared_ptr<UserObject> Orientation::cloneImpl() const { return clone(); }
std::shared_ptr<Orientation> Orientation::clone() const { return std::make_shared<Orientation>(*this); }

void Orientation::flip()
{
    std::swap(m_points[0], m_points[1]);
    std::swap(m_gcpIds[0], m_gcpIds[1]);
}

bool Orientation::operator==(const Orientation& o) const { return samePair(o) && m_axis == o.m_axis; }

// ---------------------------------------------------------------------------
// ClippingBox

ClippingBox::ClippingBox(const QString& name) : UserObject(name) {}

QString ClippingBox::classTypeName() { return QStringLiteral("Clipping Box"); }
QString ClippingBox::typeName() const { return classTypeName(); }
std::shared_ptr<UserObject> ClippingBox::cloneImpl() const { return clone(); }
std::shared_ptr<ClippingBox> ClippingBox::clone() const { return std::make_shared<ClippingBox>(*this); }

bool ClippingBox::operator==(const ClippingBox& o) const
{
    return sameName(o) && detail::sameValues(m_parameters, o.m_parameters) && m_fresh == o.m_fresh;
}

// ---------------------------------------------------------------------------
// Orthoplane

Orthoplane::ExtraParameters::ExtraParameters(double resolution_, bool output_dsm_, const QString& path_,
                                             const QString& alignment_surface_name_, bool aa_translation_)
    : resolution(resolution_),
      output_dsm(output_dsm_),
      path(path_),
      alignment_surface_name(alignment_surface_name_),
      aa_translation(aa_translation_)
{
}

bool Orthoplane::ExtraParameters::operator==(const ExtraParameters& o) const
{
    return detail::sameValue(resolution, o.resolution) && output_dsm == o.output_dsm && path == o.path &&
           alignment_surface_name == o.alignment_surface_name && aa_translation == o.aa_translation;
}

Orthoplane::Orthoplane(const QString& name) : UserObject(name) {}

QString Orthoplane::classTypeName() { return QStringLiteral("Orthoplane"); }
QString Orthoplane::typeName() const { return classTypeName(); }
std::shared_ptr<UserObject> Orthoplane::cloneImpl() const { return clone(); }
std::shared_ptr<Orthoplane> Orthoplane::clone() const { return std::make_shared<Orthoplane>(*this); }

bool Orthoplane::operator==(const Orthoplane& o) const
{
    return sameName(o) && detail::sameValues(m_coordinates, o.m_coordinates) && m_extra == o.m_extra;
}

// ---------------------------------------------------------------------------
// PointGroup

PointGroup::PointGroup(const QString& name) : UserObject(name) {}

QString PointGroup::classTypeName() { return QStringLiteral("Point Group"); }
QString PointGroup::typeName() const { return classTypeName(); }
std::shared_ptr<UserObject> PointGroup::cloneImpl() const { return clone(); }
std::shared_ptr<PointGroup> PointGroup::clone() const { return std::make_shared<PointGroup>(*this); }

bool PointGroup::operator==(const PointGroup& o) const
{
    return sameName(o) && m_groupId == o.m_groupId && m_classificationId == o.m_classificationId &&
           m_locked == o.m_locked;
}

} // namespace zomra
