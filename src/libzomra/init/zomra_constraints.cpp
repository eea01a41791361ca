#include "libzomra/init/zomra_constraints.h"

#include "libzomra/common/zomra_bin_file.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param_enums.h"

#include <zomra/file/File.h>
#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>
#include <zomra/model/ObjectContainer.h>
#include <zomra/model/UserObject.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace zomra {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr std::int32_t kVersion = 1;
// Smallest records: the name string holds at least its 4-byte length.
constexpr std::size_t kOrientationRecordBytes = 4 + 4 + 4 + 8 + 4 + 8;
constexpr std::size_t kScaleRecordBytes = 4 + 4 + 8 + 8 + 4 + 8 + 8;

int axisIndex(axis_t axis)
{
    switch (static_cast<int>(axis)) {
    case AXIS_X: return 0;
    case AXIS_Y: return 1;
    case AXIS_Z: return 2;
    default: return -1;
    }
}

// A difference vector that defines a direction.
bool usableLength(double n)
{
    return std::isfinite(n) && n > 0.0;
}

template <class C>
bool idsStorable(const std::vector<C>& constraints, const QString& path)
{
    for (const C& c : constraints)
        for (std::uint64_t id : c.gcpIds)
            if (id > std::numeric_limits<std::uint32_t>::max()) {
                log_error() << "Unable to write " << path << ": control point id " << static_cast<unsigned long long>(id)
                            << " of constraint " << c.name << " does not fit the file";
                return false;
            }
    return true;
}

template <class C>
void writeSet(BinWriter& w, const std::vector<C>& constraints)
{
    w.write<std::int32_t>(kVersion);
    w.write<std::uint32_t>(static_cast<std::uint32_t>(constraints.size()));
    for (const C& c : constraints)
        c.writeBin(w);
}

template <class C>
bool writeSetFile(const QString& path, const std::vector<C>& constraints)
{
    if (!idsStorable(constraints, path))
        return false;
    return writeBinFile(path, [&](BinWriter& w) { writeSet(w, constraints); },
                        [](const std::exception& e, const char* reason) {
                            log_error() << "Unable to write constraints: " << e.what() << ": " << reason;
                        });
}

template <class C>
void readSet(BinReader& r, std::vector<C>& constraints, std::size_t recordBytes)
{
    const std::int32_t version = r.readInt32();
    r.version = version;
    if (version > kVersion)
        throw file_version_error(version);
    const std::uint32_t count = r.readUInt32();
    r.checkCount(count, recordBytes);
    // Elements that exist keep the fields the file does not hold.
    std::vector<C> read = constraints;
    read.resize(count);
    for (C& c : read)
        c.readBin(r);
    constraints.swap(read);
}

template <class C>
bool readSetFile(const QString& path, std::vector<C>& constraints, std::size_t recordBytes)
{
    if (path.isEmpty()) {
        constraints.clear();
        return false;
    }
    if (!file::exists(path)) {
        constraints.clear();
        return true;
    }
    BinReader r;
    if (!r.open(path)) {
        constraints.clear();
        return false;
    }
    readSet(r, constraints, recordBytes);
    return true;
}

template <class T, class C>
void collect(const Inputs& inputs, std::vector<C>& constraints, C (*make)(const T&))
{
    constraints.clear();
    std::vector<const T*> kept;
    for (const ObjectContainer::Entry& e : inputs.objects.byInsertionOrder())
        if (const T* o = dynamic_cast<const T*>(e.second.get()))
            kept.push_back(o);
    constraints.reserve(kept.size());
    for (const T* o : kept)
        constraints.push_back(make(*o));
}

OrientationConstraint fromOrientation(const Orientation& o)
{
    OrientationConstraint c;
    c.gcpIds = {o.gcpIds()[0], o.gcpIds()[1]};
    c.axis = o.axis();
    c.angularAccuracy = o.accuracy();
    c.scalarProductAccuracy = scalarProductAccuracy(c.angularAccuracy);
    c.name = o.name();
    return c;
}

ScaleConstraint fromScale(const Scale& s)
{
    ScaleConstraint c;
    c.gcpIds = {s.gcpIds()[0], s.gcpIds()[1]};
    c.length = s.length();
    c.accuracy = s.accuracy();
    c.name = s.name();
    return c;
}

template <class T>
QString numberText(const T& value)
{
    std::ostringstream s;
    s << value;
    return QString::fromStdString(s.str());
}

} // namespace

double scalarProductAccuracy(double angularAccuracyDeg)
{
    return 1.0 - std::cos(angularAccuracyDeg * 3.14 / 180.0);
}

// --- OrientationConstraint ---------------------------------------------------

OrientationConstraint::OrientationConstraint() : angularAccuracy(Orientation::ACCURACY_MIN_DEG) {}

Eigen::Vector3d OrientationConstraint::getAxis() const
{
    Eigen::Vector3d a = Eigen::Vector3d::Zero();
    const int k = axisIndex(axis);
    if (k >= 0)
        a[k] = 1.0;
    return a;
}

double OrientationConstraint::getAngularError(const Eigen::Vector3d& v) const
{
    const int k = axisIndex(axis);
    const double n = v.norm();
    if (k < 0 || !usableLength(n))
        return 0.0;
    const double c = std::clamp(v[k] / n, -1.0, 1.0);
    return std::acos(c) * 180.0 / kPi;
}

double OrientationConstraint::getScalarProductError(const Eigen::Vector3d& v) const
{
    const int k = axisIndex(axis);
    const double n = v.norm();
    if (k < 0 || !usableLength(n))
        return 0.0;
    return 1.0 - v[k] / n;
}

void OrientationConstraint::getJacScalarProductError(const Eigen::Vector3d& v, double factor, double* first,
                                                     double* second) const
{
    const int k = axisIndex(axis);
    if (k < 0)
        return;
    const double n = v.norm();
    if (!usableLength(n)) {
        for (int j = 0; j < 3; ++j)
            first[j] = second[j] = 0.0;
        return;
    }
    const double n3 = n * n * n;
    for (int j = 0; j < 3; ++j) {
        first[j] = factor * (v[k] * v[j] / n3 - (j == k ? 1.0 : 0.0) / n);
        second[j] = -first[j];
    }
}

void OrientationConstraint::print() const
{
    log_info() << "OrientationConstraint " << numberText(gcpIds[0]) << " " << numberText(gcpIds[1])
               << " axis: " << text::toString(axis) << " acc_deg: " << numberText(angularAccuracy)
               << " acc_sca: " << numberText(scalarProductAccuracy) << " name: " << name
               << " wei: " << numberText(weight);
}

void OrientationConstraint::writeBin(BinWriter& w) const
{
    w.write<std::uint32_t>(static_cast<std::uint32_t>(gcpIds[0]));
    w.write<std::uint32_t>(static_cast<std::uint32_t>(gcpIds[1]));
    w.write<std::int32_t>(static_cast<std::int32_t>(axis));
    w.write<double>(angularAccuracy);
    w.writeString(name);
    w.write<double>(weight);
}

void OrientationConstraint::readBin(BinReader& r)
{
    OrientationConstraint c = *this;
    c.gcpIds[0] = r.readUInt32();
    c.gcpIds[1] = r.readUInt32();
    c.axis = static_cast<axis_t>(r.readInt32());
    c.angularAccuracy = r.readDouble();
    c.name = r.readString();
    c.weight = r.readDouble();
    c.scalarProductAccuracy = zomra::scalarProductAccuracy(c.angularAccuracy);
    *this = c;
}

// --- ScaleConstraint ----------------------------------------------------------

double ScaleConstraint::error(const Eigen::Vector3d& v) const
{
    const double n = v.norm();
    if (!usableLength(n))
        return 0.0;
    const double s = accuracy > minimalAccuracy ? accuracy : minimalAccuracy;
    return (n - length) / s;
}

double ScaleConstraint::jac(const Eigen::Vector3d& v, Eigen::Vector3d& first, Eigen::Vector3d& second) const
{
    const double n = v.norm();
    if (!usableLength(n)) {
        first.setZero();
        second.setZero();
        return 0.0;
    }
    const double s = accuracy > minimalAccuracy ? accuracy : minimalAccuracy;
    const double g = 1.0 / (n * s);
    first = g * v;
    second = -g * v;
    return (n - length) / s;
}

void ScaleConstraint::print(std::ostream& os) const
{
    os << "ScaleConstraint " << gcpIds[0] << " " << gcpIds[1] << " len: " << length << " acc: " << accuracy
       << " name: " << name.toLocal8Bit().constData() << " wei: " << weight << " minimal acc: " << minimalAccuracy
       << " len: " << extraLength;
}

void ScaleConstraint::print() const
{
    std::ostringstream s;
    print(s);
    log_info() << s.str();
}

std::ostream& operator<<(std::ostream& os, const ScaleConstraint& c)
{
    c.print(os);
    return os;
}

void ScaleConstraint::writeBin(BinWriter& w) const
{
    w.write<std::uint32_t>(static_cast<std::uint32_t>(gcpIds[0]));
    w.write<std::uint32_t>(static_cast<std::uint32_t>(gcpIds[1]));
    w.write<double>(length);
    w.write<double>(accuracy);
    w.writeString(name);
    w.write<double>(weight);
    w.write<double>(extraLength);
}

void ScaleConstraint::readBin(BinReader& r)
{
    ScaleConstraint c = *this;
    c.gcpIds[0] = r.readUInt32();
    c.gcpIds[1] = r.readUInt32();
    c.length = r.readDouble();
    c.accuracy = r.readDouble();
    c.name = r.readString();
    c.weight = r.readDouble();
    c.extraLength = r.readDouble();
    *this = c;
}

// --- the sets -------------------------------------------------------------------

OrientationConstraintVector::OrientationConstraintVector(const Inputs& inputs)
{
    set(inputs);
}

void OrientationConstraintVector::set(const Inputs& inputs)
{
    collect<Orientation>(inputs, constraints, &fromOrientation);
}

void OrientationConstraintVector::writeBin(BinWriter& w) const
{
    writeSet(w, constraints);
}

bool OrientationConstraintVector::write(const QString& path) const
{
    return writeSetFile(path, constraints);
}

void OrientationConstraintVector::readBin(BinReader& r)
{
    readSet(r, constraints, kOrientationRecordBytes);
}

bool OrientationConstraintVector::read(const QString& path)
{
    return readSetFile(path, constraints, kOrientationRecordBytes);
}

ScaleConstraintVector::ScaleConstraintVector(const Inputs& inputs)
{
    set(inputs);
}

void ScaleConstraintVector::set(const Inputs& inputs)
{
    collect<Scale>(inputs, constraints, &fromScale);
}

void ScaleConstraintVector::writeBin(BinWriter& w) const
{
    writeSet(w, constraints);
}

bool ScaleConstraintVector::write(const QString& path) const
{
    return writeSetFile(path, constraints);
}

void ScaleConstraintVector::readBin(BinReader& r)
{
    readSet(r, constraints, kScaleRecordBytes);
}

bool ScaleConstraintVector::read(const QString& path)
{
    return readSetFile(path, constraints, kScaleRecordBytes);
}

} // namespace zomra
