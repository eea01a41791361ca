#pragma once
// Image observations, point tracks and control points: the data of a track
// and of a user-defined control point (GCP, check point, manual tie point),
// the observation-list operations, the text forms and the binary records.
//
// Binary records (little-endian, no padding):
//   raw observation, 32 bytes:  p2.x, p2.y, scale (float64), cam, feat (int32)
//   calibrated observation, 40: the raw record, then weight (float64)
//   track, 31 + 40 n bytes:     p3 (3 float64), red, green, blue (uint8),
//                               n (int32), n calibrated observation records
// p2h, the alpha of the colour, `error`, `index` and `useInBundle` are not
// stored. Readers throw std::runtime_error("file too small") when the data
// ends early; a count is checked against the bytes left before anything is
// sized from it, so a damaged count fails without allocating.
//
// Control point record: the track record, then weight, error, a float64
// placeholder (written -1, skipped on reading), xyzError, xyz (3 float64
// each), explicit3dPosition (uint8, GCP-file version 3 and later),
// gcpPosition (3 float64) and projected3dPosition (uint8) (version 4 only),
// accuracy (3 float64), label (BinWriter::writeString), id (uint32), type
// (int32). The reader takes the layout from BinReader::version.
//
// Value types: copies are independent (the observations are copied). No
// member is thread-safe for concurrent writing.

#include <zomra/model/Enums.h>

#include <Eigen/Core>
#include <QString>

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace zomra {

class BinReader;
class BinWriter;
class CameraImageVector;
struct Gcp;
struct InputImage;
struct PointTrackStruct;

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
    // Copies the raw fields and resets the weight to 1.
    CalibratedImagePoint& operator=(const RawImagePoint& raw)
    {
        RawImagePoint::operator=(raw);
        weight = 1.0;
        return *this;
    }
    CalibratedImagePoint(const CalibratedImagePoint&) = default;
    CalibratedImagePoint& operator=(const CalibratedImagePoint&) = default;

    double weight = 1.0;
};

// Orders observations by camera index (strict less-than on `cam`).
struct camIndexSort
{
    bool operator()(const RawImagePoint& a, const RawImagePoint& b) const { return a.cam < b.cam; }
};

namespace io {

// Record sizes in bytes.
constexpr int kRawImagePointBytes = 32;
constexpr int kCalibratedImagePointBytes = 40;
constexpr int kPointTrackHeaderBytes = 31; // a track record without observations

void writeRawImagePoint(BinWriter& w, const RawImagePoint& p);
// The result starts from the defaults (p2h is zero); throws "file too small"
// when the record does not fit in the data left.
RawImagePoint readRawImagePoint(BinReader& r);
void writeCalibratedImagePoint(BinWriter& w, const CalibratedImagePoint& p);
CalibratedImagePoint readCalibratedImagePoint(BinReader& r);

} // namespace io

// Text forms in the stream's current number format, without a line end:
//   "Point cam <cam> feat <feat> p2 <x>,<y> p2h <h0>,<h1>,<h2> scale <scale>"
// and for a calibrated observation the same followed by " wei <weight>".
std::ostream& operator<<(std::ostream& os, const RawImagePoint& p);
std::ostream& operator<<(std::ostream& os, const CalibratedImagePoint& p);

// A 3D point of the reconstruction with its observations (at most one per
// camera).
//
// addPoint and addPointSort keep the one-observation-per-camera rule; the
// constructors, readBin, setProjection and changeCamIndex do not check it.
// `points` is in insertion order unless sortCamIndex or addPointSort ordered
// it by ascending camera; includes() needs both tracks in that order.
class PointTrack
{
public:
    // All defaults; `n` default observations.
    explicit PointTrack(unsigned long n = 0) : points(n) {}
    // All defaults; one observation (weight 1) per raw observation, in order.
    explicit PointTrack(const PointTrackStruct& raw);
    virtual ~PointTrack() = default;
    PointTrack(const PointTrack&) = default;
    PointTrack& operator=(const PointTrack&) = default;
    PointTrack(PointTrack&&) = default;
    PointTrack& operator=(PointTrack&&) = default;

    // Append `pt` unless an observation in its camera exists (then false and
    // the track is unchanged).
    bool addPoint(const CalibratedImagePoint& pt);
    bool addPoint(const RawImagePoint& pt);
    // As addPoint, then sorts the observations by ascending camera.
    bool addPointSort(const CalibratedImagePoint& pt);
    // Sorts the observations by ascending camera (not stable).
    void sortCamIndex();

    // Same count and, position by position, equal camera and keypoint.
    bool isSame(const PointTrack& o) const;
    // Same count and equal camera at every position.
    bool isSameCam(const PointTrack& o) const;
    // Same count and equal keypoint at every position.
    bool isSameIndex(const PointTrack& o) const;
    // Every camera of `o` is observed here; both lists sorted by camera.
    bool includes(const PointTrack& o) const;

    // Moves the first observation in camera c to p with scale s (p2h zeroed,
    // keypoint and weight kept), or appends a new observation (keypoint -1).
    void setProjection(unsigned long c, const Eigen::Vector2d& p, double s);
    // Removes the first observation in camera c; false when there is none.
    bool eraseCamIndex(unsigned long c);
    bool hasCamIndex(int c) const;
    // Also copies the first observation in camera c to `out` (untouched when
    // there is none).
    bool hasCamIndex(int c, CalibratedImagePoint& out) const;
    // Renumbers cameras: cam becomes newIndex[cam]. An entry of -1, or a
    // camera the table does not cover, keeps the camera and logs a debug line.
    void changeCamIndex(const std::vector<int>& newIndex);
    // Adds offset to every camera index.
    void changeCamIndex(int offset);
    void swap(PointTrack& o);

    // Logs the text form at debug level.
    void print() const;

    // The track record (see the top of this file).
    virtual void writeBin(BinWriter& w) const;
    // Reads a track record into this track: p3, colour (alpha 255) and the
    // observations are replaced; error, index and useInBundle are kept.
    // Throws "file too small" on truncated data; p3 (and, past the count, the
    // colour) may then already be replaced.
    virtual void readBin(BinReader& r);

    Eigen::Vector3d p3{Eigen::Vector3d::Zero()}; // position in the processing frame
    double error = 0.0;                          // error value of the point; memory only
    int index = -1;                              // track index; memory only
    std::uint32_t color = 0xFF000000u;           // packed ARGB, opaque black by default
    std::vector<CalibratedImagePoint> points;    // the observations
    bool useInBundle = false;                    // takes part in the bundle adjustment; memory only
};

// Orders tracks by index.
inline bool operator<(const PointTrack& a, const PointTrack& b) { return a.index < b.index; }

// "track index <index> p3 (<x> <y> <z>) use in bundle <0|1> error: <error>",
// a newline, then each observation's text followed by a newline.
std::ostream& operator<<(std::ostream& os, const PointTrack& t);

// A control point: a track the user defined, with its surveyed position.
// For a control point, `error` holds the mean reprojection error of its
// inlier marks in pixels, or -1 when fewer than two marks count; the `cam`
// of each observation is the image index in the project.
class PointTrackControl : public PointTrack
{
public:
    // The largest id the GCP file's 32-bit field holds.
    static constexpr std::uint64_t kMaxStoredId = 0xFFFFFFFFull;

    PointTrackControl() = default;
    // Builds the point of `gcp` from its marks on `images`: one observation
    // (weight 1, scale through GcpOnImage::trimScale) per image holding a
    // mark of the GCP, with cam = the image's index, in image order; the
    // images' enabled state is not looked at. gcpPosition and xyz both take
    // the GCP's position, accuracy is (accuracyXY, accuracyXY, accuracyZ);
    // index -1 and useInBundle true. Logs the GCP at info level and each
    // observation at debug level. Cannot fail; a GCP without marks gives a
    // point without observations.
    PointTrackControl(const Gcp& gcp, const std::vector<InputImage>& images);
    ~PointTrackControl() override = default;
    PointTrackControl(const PointTrackControl&) = default;
    PointTrackControl& operator=(const PointTrackControl&) = default;

    // Number of coordinates the point constrains: 3 for GCP_3D and
    // CHECK_POINT, 2 for GCP_2D; for MANUAL_TIE_POINT and MTP_CHECK_POINT 3
    // when explicit3dPosition is set and ignoreTiePointPosition is false;
    // 0 otherwise (GCP_UNCONSTRAINED and unknown values included).
    int dimensions(bool ignoreTiePointPosition) const;
    void setType(GCPType t) { type = t; }
    // False exactly for the tie-point types (MANUAL_TIE_POINT, MTP_CHECK_POINT).
    bool hasValidGpsPosition() const;
    bool hasValid3dPosition() const { return projected3dPosition || explicit3dPosition; }
    // The 3D position was given explicitly (tie-point types).
    bool hasExplicit3dPosition() const { return explicit3dPosition; }
    // Sets projected3dPosition to whether more than one mark lies on an
    // enabled, calibrated camera, and returns the number of such marks.
    unsigned long fillHasProjected3dPosition(const CameraImageVector& cams);

    // Logs the point at info level (ten lines) and each observation at debug
    // level; numbers in the default stream form.
    void print() const;

    // True when `id` fits the 32-bit id field of the record.
    static bool storableId(std::uint64_t id) { return id <= kMaxStoredId; }

    // The control point record (see the top of this file). An id that does
    // not fit 32 bits is refused: a warning is logged and std::out_of_range
    // thrown before any byte is written, instead of storing another point's
    // id.
    void writeBin(BinWriter& w) const override;
    // Reads a control point record in the layout of r.version; the scale of
    // every observation passes through GcpOnImage::trimScale. index and
    // useInBundle keep their values, the counters are kept too. Throws
    // "file too small" on truncated data and then leaves the point unchanged.
    void readBin(BinReader& r) override;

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
