#pragma once
// The kinds of user objects a project holds: processing area, polylines,
// planar surfaces and volumes, scale and orientation constraints, clipping
// box, orthoplanes, point groups and camera paths.
//
// Every kind is a plain value: copy construction and assignment copy every
// value, the name included; clone() gives an independent copy behind a new
// shared pointer; operator== compares every value (NaN equals NaN). Setters
// store what they are given, unvalidated, and it reads back unchanged. The
// *_MIN/*_MAX constants are limits for editors, not enforced here.
//
// Frames: ring and clipping-box centre in the output coordinate system;
// vertices of polylines and constraints in the processing frame.

#include <zomra/PlatformExport.h>

#include <zomra/model/CameraPath.h>
#include <zomra/model/Enums.h>
#include <zomra/model/UserObjectBase.h>

#include <Eigen/Core>

#include <QString>

#include <array>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace zomra {

// Control-point id of a vertex linked to no control point.
constexpr std::uint64_t NO_GCP_ID = std::numeric_limits<std::uint64_t>::max();

// A planar polygon with an optional altitude band.
class ZOMRA_PLATFORM_EXPORT RegionOfInterest : public UserObject {
public:
    using Ring = std::vector<Eigen::Vector2d>;

    // Altitude limits unset: altMin() is DBL_MAX and altMax() is -DBL_MAX.
    // Whenever altMin() > altMax() there is no altitude limit.
    explicit RegionOfInterest(const QString& name = QString(), const Ring& ring = Ring());

    static QString classTypeName(); // "Region of Interest"
    QString typeName() const override;
    std::shared_ptr<UserObject> cloneImpl() const override;
    std::shared_ptr<RegionOfInterest> clone() const;

    const Ring& roi() const { return m_ring; }
    Ring& roi() { return m_ring; }
    void setRoi(const Ring& ring) { m_ring = ring; }

    double altMin() const { return m_altMin; }
    double altMax() const { return m_altMax; }
    void setAltMin(double altitude) { m_altMin = altitude; }
    void setAltMax(double altitude) { m_altMax = altitude; }

    bool operator==(const RegionOfInterest& o) const;
    bool operator!=(const RegionOfInterest& o) const { return !(*this == o); }

private:
    Ring m_ring;
    double m_altMin = DBL_MAX;
    double m_altMax = -DBL_MAX;
};

// Kind of a Linestrip. Other values are kept as given.
enum LinestripType : std::int32_t {
    LinestripPolyline = 0,
    LinestripPlanarSurface = 1,
    LinestripVolume = 2,
};

// A polyline, planar surface or volume outline whose vertices may stand on
// control points. Vertices and control-point ids are kept in step: every
// vertex has exactly one id (NO_GCP_ID when unlinked). The closing vertex of
// a surface or volume is not repeated.
class ZOMRA_PLATFORM_EXPORT Linestrip : public UserObject {
public:
    // How the base surface of a volume is chosen.
    enum BaseSetting : int {
        BaseTriangulated = 0,
        BaseLowestPoint = 1,
        BaseHighestPoint = 2,
        BaseAverageAltitude = 3,
        BaseCustomAltitude = 4, // baseAltitude()
        BaseFittedPlane = 5,
    };

    // No vertices; not used for the DSM, auto-orientation on, triangulated
    // base, base altitude unset (NaN).
    explicit Linestrip(const QString& name = QString(), LinestripType type = LinestripPolyline);

    static QString classTypeName(); // "Linestrip", for every LinestripType
    QString typeName() const override;
    std::shared_ptr<UserObject> cloneImpl() const override;
    std::shared_ptr<Linestrip> clone() const;

    LinestripType type() const { return m_type; }
    // Planar surfaces and volumes are closed: the last vertex joins the first.
    bool closed() const;

    std::size_t pointCount() const { return m_points.size(); }
    const std::vector<Eigen::Vector3d>& points() const { return m_points; }
    const std::vector<std::uint64_t>& gcpIds() const { return m_gcpIds; }

    // Appends a vertex linked to a control point; its position is set later.
    void addPoint(std::uint64_t gcpId);
    void addPoint(const Eigen::Vector3d& point, std::uint64_t gcpId = NO_GCP_ID);
    // The new vertex takes index i; an index beyond the count appends.
    void insertPoint(std::size_t i, const Eigen::Vector3d& point, std::uint64_t gcpId = NO_GCP_ID);
    // Throws std::out_of_range for an index at or beyond the count.
    const Eigen::Vector3d& point(std::size_t i) const;
    void setPoint(std::size_t i, const Eigen::Vector3d& point);
    // Replaces the positions; the ids follow the new count (new vertices are
    // unlinked, ids of dropped vertices go).
    void setPoints(const std::vector<Eigen::Vector3d>& points);
    // Out-of-range indices and an empty strip are ignored.
    void removePoint(std::size_t i);
    void removeLastPoint();

    // Throw std::out_of_range for an index at or beyond the count.
    std::uint64_t gcpId(std::size_t i) const;
    void setGcpId(std::size_t i, std::uint64_t id);
    // Replaces the ids; the positions follow the new count (new vertices at
    // the origin until their positions are set).
    void setGcpIds(const std::vector<std::uint64_t>& ids);
    bool hasGCP(std::uint64_t id) const;
    std::size_t countGcpReferences(std::uint64_t id) const;
    // Indices of the vertices linked to this control point, ascending.
    std::vector<std::size_t> pointIndices(std::uint64_t id) const;

    bool isUsedForDSM() const { return m_usedForDSM; }
    void setUsedForDSM(bool used) { m_usedForDSM = used; }
    bool isAutoOrientation() const { return m_autoOrientation; }
    void setAutoOrientation(bool automatic) { m_autoOrientation = automatic; }
    int baseSetting() const { return m_baseSetting; }
    void setBaseSetting(int setting) { m_baseSetting = setting; }
    // Processing-frame height of a custom base; NaN when unset.
    double baseAltitude() const { return m_baseAltitude; }
    void setBaseAltitude(double altitude) { m_baseAltitude = altitude; }

    bool operator==(const Linestrip& o) const;
    bool operator!=(const Linestrip& o) const { return !(*this == o); }

private:
    LinestripType m_type;
    std::vector<Eigen::Vector3d> m_points;
    std::vector<std::uint64_t> m_gcpIds;
    bool m_usedForDSM = false;
    bool m_autoOrientation = true;
    int m_baseSetting = BaseTriangulated;
    double m_baseAltitude = std::numeric_limits<double>::quiet_NaN();
};

// Common part of the two constraints: two end points, each standing on a
// control point, and an accuracy. Index 0 is the first point, 1 the second;
// other indices throw std::out_of_range.
class ZOMRA_PLATFORM_EXPORT PointPairObject : public UserObject {
public:
    using Points = std::array<Eigen::Vector3d, 2>;
    using GcpIds = std::array<std::uint64_t, 2>;

    const Points& points() const { return m_points; }
    void setPoint(std::size_t i, const Eigen::Vector3d& point);
    void setPoints(const Points& points) { m_points = points; }
    void setPoints(const Eigen::Vector3d& first, const Eigen::Vector3d& second);

    const GcpIds& gcpIds() const { return m_gcpIds; }
    void setGcpId(std::size_t i, std::uint64_t id);
    void setGcpIds(const GcpIds& ids) { m_gcpIds = ids; }
    void setGcpIds(std::uint64_t first, std::uint64_t second) { m_gcpIds = {first, second}; }

    double accuracy() const { return m_accuracy; }
    void setAccuracy(double accuracy) { m_accuracy = accuracy; }

protected:
    PointPairObject(const QString& name, double accuracy);
    bool samePair(const PointPairObject& o) const;

    Points m_points;
    GcpIds m_gcpIds;
    double m_accuracy;
};

// A known length between two control points. Length and accuracy in output
// units, kept as doubles.
class ZOMRA_PLATFORM_EXPORT Scale : public PointPairObject {
public:
    static constexpr double s_minLength = 0.001;
    static constexpr double s_maxLength = 1e9;
    static constexpr double s_minAccuracy = 0.001;
    static constexpr double s_maxAccuracy = 1e6;
    static constexpr double s_stepAccuracy = 0.01;

    // Points at the origin, unlinked; length 0, accuracy s_minAccuracy.
    explicit Scale(const QString& name = QString());

    static QString classTypeName(); // "Scale Constraint"
    QString typeName() const override;
    std::shared_ptr<UserObject> cloneImpl() const override;
    std::shared_ptr<Scale> clone() const;

    double length() const { return m_length; }
    void setLength(double length) { m_length = length; }

    bool operator==(const Scale& o) const;
    bool operator!=(const Scale& o) const { return !(*this == o); }

private:
    double m_length = 0.0;
};

// The direction from the first to the second control point is the given
// axis; accuracy in degrees, kept as a double.
class ZOMRA_PLATFORM_EXPORT Orientation : public PointPairObject {
public:
    static constexpr double ACCURACY_MIN_DEG = 0.1;
    static constexpr double ACCURACY_MAX_DEG = 90.0;

    // Points at the origin, unlinked; axis X, accuracy ACCURACY_MIN_DEG.
    explicit Orientation(const QString& name = QString());

    static QString classTypeName(); // "Orientation Constraint"
    QString typeName() const override;
    std::shared_ptr<UserObject> cloneImpl() const override;
    std::shared_ptr<Orientation> clone() const;

    axis_t axis() const { return m_axis; }
    void setAxis(axis_t axis) { m_axis = axis; }

    // Swaps the two end points together with their control-point ids.
    void flip();

    bool operator==(const Orientation& o) const;
    bool operator!=(const Orientation& o) const { return !(*this == o); }

private:
    axis_t m_axis = AXIS_X;
};

// The box that clips the displayed point clouds and meshes.
class ZOMRA_PLATFORM_EXPORT ClippingBox : public UserObject {
public:
    // Centre x, y, z (output frame), half sizes x, y, z, rotation about Z in
    // degrees.
    using Parameters = std::array<double, 7>;

    static constexpr double MINIMUM_SIZE = 0.01;
    static constexpr Parameters DEFAULT_COORDINATES{{0.0, 0.0, 0.0, 50.0, 50.0, 50.0, 0.0}};

    // DEFAULT_COORDINATES, fresh (not yet placed by the user).
    explicit ClippingBox(const QString& name = QString());

    static QString classTypeName(); // "Clipping Box"
    QString typeName() const override;
    std::shared_ptr<UserObject> cloneImpl() const override;
    std::shared_ptr<ClippingBox> clone() const;

    const Parameters& parameters() const { return m_parameters; }
    void setParameters(const Parameters& parameters) { m_parameters = parameters; }
    bool fresh() const { return m_fresh; }
    void setFresh(bool fresh) { m_fresh = fresh; }

    bool operator==(const ClippingBox& o) const;
    bool operator!=(const ClippingBox& o) const { return !(*this == o); }

private:
    Parameters m_parameters = DEFAULT_COORDINATES;
    bool m_fresh = true;
};

// A plane for orthographic projection.
class ZOMRA_PLATFORM_EXPORT Orthoplane : public UserObject {
public:
    // Origin x, y, z (output frame), rotations about x, y, z in degrees,
    // width, height, far plane, back plane (output units).
    using Coordinates = std::array<double, 10>;

    struct ExtraParameters {
        explicit ExtraParameters(double resolution = -1.0, bool output_dsm = false,
                                 const QString& path = QString(),
                                 const QString& alignment_surface_name = QString(),
                                 bool aa_translation = false);

        bool operator==(const ExtraParameters& o) const;
        bool operator!=(const ExtraParameters& o) const { return !(*this == o); }

        double resolution;              // cm per pixel; negative: automatic
        bool output_dsm;
        QString path;
        QString alignment_surface_name;
        bool aa_translation;            // axis-aligned translation
    };

    static constexpr double MINIMUM_SIZE = 0.01;
    static constexpr Coordinates DEFAULT_COORDINATES{{0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 10.0, 10.0, 10.0, 0.0}};

    // DEFAULT_COORDINATES and default extra parameters.
    explicit Orthoplane(const QString& name = QString());

    static QString classTypeName(); // "Orthoplane"
    QString typeName() const override;
    std::shared_ptr<UserObject> cloneImpl() const override;
    std::shared_ptr<Orthoplane> clone() const;

    const Coordinates& getCoordinates() const { return m_coordinates; }
    void setCoordinates(const Coordinates& coordinates) { m_coordinates = coordinates; }
    const ExtraParameters& getExtraParameters() const { return m_extra; }
    void setExtraParameters(const ExtraParameters& extra) { m_extra = extra; }

    bool operator==(const Orthoplane& o) const;
    bool operator!=(const Orthoplane& o) const { return !(*this == o); }

private:
    Coordinates m_coordinates = DEFAULT_COORDINATES;
    ExtraParameters m_extra;
};

// A group of points of the point cloud: the 16-bit id its points carry and
// the classification written for them.
class ZOMRA_PLATFORM_EXPORT PointGroup : public UserObject {
public:
    static constexpr std::uint16_t UNCLASSIFIED_GROUP_ID = 0;
    static constexpr std::uint16_t DELETED_GROUP_ID = 1;
    static constexpr std::uint16_t NO_GROUP_ID = 0xFFFF;

    // Group NO_GROUP_ID, classification 0, unlocked.
    explicit PointGroup(const QString& name = QString());

    static QString classTypeName(); // "Point Group"
    QString typeName() const override;
    std::shared_ptr<UserObject> cloneImpl() const override;
    std::shared_ptr<PointGroup> clone() const;

    std::uint16_t groupId() const { return m_groupId; }
    void setGroupId(std::uint16_t id) { m_groupId = id; }
    std::uint8_t classificationId() const { return m_classificationId; }
    void setClassificationId(std::uint8_t id) { m_classificationId = id; }
    bool locked() const { return m_locked; }
    void setLocked(bool locked) { m_locked = locked; }

    // The predefined groups "unclassified" (0) and "deleted" (1).
    bool system() const { return m_groupId == UNCLASSIFIED_GROUP_ID || m_groupId == DELETED_GROUP_ID; }
    bool deleted() const { return m_groupId == DELETED_GROUP_ID; }
    // Users may delete every group but the predefined ones.
    bool isUserDeletable() const { return !system(); }

    bool operator==(const PointGroup& o) const;
    bool operator!=(const PointGroup& o) const { return !(*this == o); }

private:
    std::uint16_t m_groupId = NO_GROUP_ID;
    std::uint8_t m_classificationId = 0;
    bool m_locked = false;
};

} // namespace zomra
