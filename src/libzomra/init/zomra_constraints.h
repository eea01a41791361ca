#pragma once
// Orientation and scale constraints between pairs of control points, and the
// sets of them a project carries through step 1 with their result files.
//
// An orientation constraint asks that the vector from its first control
// point to its second points along the positive direction of its axis (X, Y
// or Z of the frame the positions are given in); a scale constraint asks
// that the distance of its two control points equals its length within its
// accuracy. Constraints refer to their points by the ids of the project's
// GCP records only; callers pass the difference vector of the two
// positions: second minus first for an orientation constraint, first minus
// second for a scale constraint.
//
// Two points that coincide (a zero difference vector) give no direction and
// no length error: the error functions return 0 and the Jacobians are zero,
// so such a constraint adds nothing to an adjustment.
//
// Files (little-endian): i32 version (1), u32 count, then count records.
//   orientation: u32 id1, u32 id2, i32 axis, f64 angular accuracy (degrees),
//                string name, f64 weight
//   scale:       u32 id1, u32 id2, f64 length, f64 accuracy, string name,
//                f64 weight, f64 extra length
// Strings as BinWriter::writeString. Ids above 2^32 - 1 cannot be stored:
// writing a set that holds one fails with a log line and leaves the file
// that was there. Reading parses into a temporary and replaces the set only
// when the whole body was read.
//
// Plain values; const members may run concurrently.

#include <zomra/model/Enums.h>

#include <Eigen/Core>

#include <QString>

#include <array>
#include <cstdint>
#include <iosfwd>
#include <vector>

namespace zomra {

class BinReader;
class BinWriter;
class Inputs;

// 1 - cos(a) for an angular accuracy a in degrees, with the factor 3.14 / 180.
double scalarProductAccuracy(double angularAccuracyDeg);

struct OrientationConstraint
{
    OrientationConstraint();

    // Unit vector of the axis; zero for an invalid axis.
    Eigen::Vector3d getAxis() const;
    // Angle in degrees between v and the positive axis; 0 for an invalid
    // axis or a zero v.
    double getAngularError(const Eigen::Vector3d& v) const;
    // 1 - v[k] / |v| (0 along the axis, 2 against it); 0 for an invalid axis
    // or a zero v.
    double getScalarProductError(const Eigen::Vector3d& v) const;
    // Derivative of factor * (1 - v[k] / |v|) by v into first, its negation
    // into second. Neither array is written for an invalid axis; both become
    // zero for a zero v.
    void getJacScalarProductError(const Eigen::Vector3d& v, double factor, double* first, double* second) const;
    // Logs one info line "OrientationConstraint <id1> <id2> axis: ... wei: <w>".
    void print() const;

    // One file record; readBin recomputes scalarProductAccuracy.
    void writeBin(BinWriter& w) const;
    void readBin(BinReader& r);

    std::array<std::uint64_t, 2> gcpIds{{0, 0}};
    axis_t axis = static_cast<axis_t>(0);
    double angularAccuracy; // degrees
    QString name;
    double weight = 1.0;                // inlier probability from the adjustments
    double scalarProductAccuracy = 1.0; // the accuracy of getScalarProductError
    double distance = 1.0;              // distance of the points; not stored
};

struct ScaleConstraint
{
    // (|v| - length) / s, s = accuracy when above minimalAccuracy, else
    // minimalAccuracy; 0 for a zero v.
    double error(const Eigen::Vector3d& v) const;
    // Writes d error / d v into first and its negation into second and
    // returns error(v); both zero for a zero v.
    double jac(const Eigen::Vector3d& v, Eigen::Vector3d& first, Eigen::Vector3d& second) const;
    // "ScaleConstraint <id1> <id2> len: <l> acc: <a> name: <n> wei: <w>
    // minimal acc: <m> len: <extra>", no line end.
    void print(std::ostream& os) const;
    // Logs print(os) as one info line.
    void print() const;

    void writeBin(BinWriter& w) const;
    void readBin(BinReader& r);

    std::array<std::uint64_t, 2> gcpIds{{0, 0}};
    double length = 0.0;
    double accuracy = 0.02;
    QString name;
    double weight = 1.0;
    double minimalAccuracy = 0.001; // not stored
    double extraLength = 0.0;
};

std::ostream& operator<<(std::ostream& os, const ScaleConstraint& c);

class OrientationConstraintVector
{
public:
    OrientationConstraintVector() = default;
    explicit OrientationConstraintVector(const Inputs& inputs);

    // One constraint per orientation object of the inputs, in insertion order.
    void set(const Inputs& inputs);
    void writeBin(BinWriter& w) const;
    // True on success; false, with a log line, when the file cannot be
    // created, an id does not fit 32 bits or writing fails.
    bool write(const QString& path) const;
    // Throws file_version_error for a version above 1 and
    // std::runtime_error("file too small") for short data; the set is then
    // unchanged.
    void readBin(BinReader& r);
    // False for an empty path or a file that cannot be opened (set emptied);
    // true with an empty set when no file exists. readBin's exceptions pass.
    bool read(const QString& path);

    std::vector<OrientationConstraint> constraints;
};

class ScaleConstraintVector
{
public:
    ScaleConstraintVector() = default;
    explicit ScaleConstraintVector(const Inputs& inputs);

    void set(const Inputs& inputs);
    void writeBin(BinWriter& w) const;
    bool write(const QString& path) const;
    void readBin(BinReader& r);
    bool read(const QString& path);

    std::vector<ScaleConstraint> constraints;
};

} // namespace zomra
