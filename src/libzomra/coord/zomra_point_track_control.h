#pragma once
// Image observations, point tracks and control points: the data of a track
// and of a user-defined control point (GCP, check point, manual tie point).
//
// Only the fields are here so far, with their defaults; the observation-list
// operations, the binary records and the construction from a project GCP
// come with the tracks module.
//
// Value types: copies are independent (the observations are copied). No
// member is thread-safe for concurrent writing.

#include <zomra/model/Enums.h>

#include <Eigen/Core>
#include <QString>

#include <cstdint>
#include <vector>

namespace zomra {

// One point measured in one camera's image.
struct RawImagePoint
{
    Eigen::Vector2d p2{-1.0, -1.0};              // position in the full-resolution image, pixels
    Eigen::Vector3d p2h{Eigen::Vector3d::Zero()}; // homogeneous ray of p2; never stored in files
    double scale = 1.0;                          // scale of the keypoint
    int cam = -1;                                // camera index in the calibrated camera set
    int feat = -1;                               // keypoint index in that camera; -1 for none
};

// An observation with its weight.
struct CalibratedImagePoint : RawImagePoint
{
    CalibratedImagePoint() = default;
    // Copies the raw fields; the weight becomes 1.
    CalibratedImagePoint(const RawImagePoint& raw) : RawImagePoint(raw) {}

    double weight = 1.0;
};

// A 3D point of the reconstruction with its observations (at most one per
// camera).
class PointTrack
{
public:
    // All defaults; `n` default observations.
    explicit PointTrack(unsigned long n = 0) : points(n) {}
    virtual ~PointTrack() = default;
    PointTrack(const PointTrack&) = default;
    PointTrack& operator=(const PointTrack&) = default;

    Eigen::Vector3d p3{Eigen::Vector3d::Zero()}; // position in the processing frame
    double error = 0.0;                          // error value of the point; memory only
    int index = -1;                              // track index; memory only
    std::uint32_t color = 0xFF000000u;           // packed ARGB, opaque black by default
    std::vector<CalibratedImagePoint> points;    // the observations
    bool useInBundle = false;                    // takes part in the bundle adjustment; memory only
};

// A control point: a track the user defined, with its surveyed position.
// For a control point, `error` holds the mean reprojection error of its
// inlier marks in pixels, or -1 when fewer than two marks count; the `cam`
// of each observation is the image index in the project.
class PointTrackControl : public PointTrack
{
public:
    PointTrackControl() = default;
    ~PointTrackControl() override = default;
    PointTrackControl(const PointTrackControl&) = default;
    PointTrackControl& operator=(const PointTrackControl&) = default;

    // The 3D position was given explicitly (tie-point types).
    bool hasExplicit3dPosition() const { return explicit3dPosition; }

    double weight = 1.0;                                // inlier weight, 0..1
    Eigen::Vector3d gcpPosition{Eigen::Vector3d::Zero()}; // surveyed, GCP system
    Eigen::Vector3d xyz{Eigen::Vector3d::Zero()};         // surveyed, output system
    // Surveyed minus computed position per axis (east, north, up in the
    // processing frame); the up component is 0 for a 2D GCP.
    Eigen::Vector3d xyzError{Eigen::Vector3d::Zero()};
    Eigen::Vector3d accuracy{0.02, 0.02, 0.02};          // surveyed accuracy x, y, z
    int nrInliers = 0;                                  // marks counted as inliers
    int nrCalibratedMarks = 0;                          // marks on enabled, calibrated images
    unsigned long id = 0;                               // id of the project GCP
    QString label;
    GCPType type = GCP_3D;
    bool projected3dPosition = false; // a 3D position could be computed from the marks
    bool explicit3dPosition = false;  // the 3D position was given explicitly
};

} // namespace zomra
