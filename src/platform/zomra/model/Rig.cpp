#include <zomra/model/Rig.h>

#include <zomra/log/Log.h>
#include <zomra/text/Text.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

namespace zomra {

namespace {

constexpr double kDegPerRad = 57.29577951308232;
constexpr double kRadPerDeg = 0.017453292519943295;

bool keyContradicts(const QString& a, const QString& b, Qt::CaseSensitivity cs)
{
    return !a.isEmpty() && !b.isEmpty() && a.compare(b, cs) != 0;
}

bool keyAgrees(const QString& a, const QString& b, Qt::CaseSensitivity cs)
{
    return !a.isEmpty() && !b.isEmpty() && a.compare(b, cs) == 0;
}

Qt::CaseSensitivity keyCase(std::size_t key)
{
    return key == RigKeySerialNumber ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

QStringList normRealNames(const bands_t& bands)
{
    QStringList out;
    for (const band_t& b : bands)
        if (!b.isGarbage())
            out << band::normBandName(b.name);
    return out;
}

// How well filter camera f fits model camera m; negative when they
// contradict each other.
double pairScore(const rig_camera_filter_t& f, const rig_camera_filter_t& m)
{
    static const double keyWeight[3] = {4.0, 2.0, 1.0};
    double score = 0.0;
    for (std::size_t k = 0; k < 3; ++k) {
        if (keyContradicts(f.keys[k], m.keys[k], keyCase(k)))
            return -1.0;
        if (keyAgrees(f.keys[k], m.keys[k], keyCase(k)))
            score += keyWeight[k];
    }
    if (!f.bands.empty() && !m.bands.empty()) {
        if (normRealNames(f.bands) != normRealNames(m.bands))
            return -1.0;
        score += 1.0;
    }
    if (f.enabled == m.enabled)
        score += 1.0;
    return score;
}

// Minimum-cost assignment of every row to a distinct column (rows <= cols),
// by the Hungarian method with potentials. Returns, per column, the row
// assigned to it or -1.
std::vector<int> assignRows(const std::vector<std::vector<double>>& cost, std::size_t cols)
{
    const std::size_t rows = cost.size();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> u(rows + 1, 0.0), v(cols + 1, 0.0);
    std::vector<std::size_t> p(cols + 1, 0), way(cols + 1, 0);
    for (std::size_t i = 1; i <= rows; ++i) {
        p[0] = i;
        std::size_t j0 = 0;
        std::vector<double> minv(cols + 1, inf);
        std::vector<char> used(cols + 1, 0);
        do {
            used[j0] = 1;
            const std::size_t i0 = p[j0];
            double delta = inf;
            std::size_t j1 = 0;
            for (std::size_t j = 1; j <= cols; ++j) {
                if (used[j])
                    continue;
                const double cur = cost[i0 - 1][j - 1] - u[i0] - v[j];
                if (cur < minv[j]) {
                    minv[j] = cur;
                    way[j] = j0;
                }
                if (minv[j] < delta) {
                    delta = minv[j];
                    j1 = j;
                }
            }
            for (std::size_t j = 0; j <= cols; ++j) {
                if (used[j]) {
                    u[p[j]] += delta;
                    v[j] -= delta;
                } else {
                    minv[j] -= delta;
                }
            }
            j0 = j1;
        } while (p[j0] != 0);
        do {
            const std::size_t j1 = way[j0];
            p[j0] = p[j1];
            j0 = j1;
        } while (j0 != 0);
    }
    std::vector<int> rowOfCol(cols, -1);
    for (std::size_t j = 1; j <= cols; ++j)
        if (p[j] != 0)
            rowOfCol[j - 1] = static_cast<int>(p[j] - 1);
    return rowOfCol;
}

bool countFits(std::size_t filterCount, std::size_t positions, bool sameCount)
{
    return sameCount ? filterCount == positions : filterCount <= positions;
}

QString filterText(const rig_filter_t& f)
{
    QString s = QStringLiteral("Rig \"") + f.name + QStringLiteral("\" detection ") +
                text::toString(f.detection) + QStringLiteral(" cameras [");
    for (std::size_t i = 0; i < f.cameras.size(); ++i) {
        const rig_camera_filter_t& c = f.cameras[i];
        if (i > 0)
            s += QStringLiteral("; ");
        s += (c.enabled ? QStringLiteral("on") : QStringLiteral("off")) + QStringLiteral(" serial=\"") +
             c.keys[0] + QStringLiteral("\" string=\"") + c.keys[1] + QStringLiteral("\" model=\"") + c.keys[2] +
             QStringLiteral("\" bands=\"") + c.bands.joinBandNames(false) + QLatin1Char('"');
    }
    return s + QLatin1Char(']');
}

} // namespace

rig_relatives_t::rig_relatives_t(double rotX, double rotY, double rotZ, const Eigen::Vector3d& transl,
                                 double tolRotX, double tolRotY, double tolRotZ, const Eigen::Vector3d& tolTransl)
    : rotX(rotX), rotY(rotY), rotZ(rotZ), translX(transl[0]), translY(transl[1]), translZ(transl[2]),
      tolRotX(tolRotX), tolRotY(tolRotY), tolRotZ(tolRotZ), tolTranslX(tolTransl[0]), tolTranslY(tolTransl[1]),
      tolTranslZ(tolTransl[2])
{
}

void rig_relatives_t::calcRelatives(RotationMatrix& R, Eigen::Vector3d& t, Eigen::Vector3d& tolR,
                                    Eigen::Vector3d& tolT) const
{
    R = RotationMatrix(rotX * kRadPerDeg, rotY * kRadPerDeg, rotZ * kRadPerDeg);
    t = Eigen::Vector3d(translX, translY, translZ) / 1000.0;
    tolR = Eigen::Vector3d(tolRotX, tolRotY, tolRotZ) * kRadPerDeg;
    tolT = Eigen::Vector3d(tolTranslX, tolTranslY, tolTranslZ) / 1000.0;
}

void rig_relatives_t::setRelatives(const RotationMatrix& R, const Eigen::Vector3d& t, const Eigen::Vector3d& tolR,
                                   const Eigen::Vector3d& tolT)
{
    const Eigen::RowVector3d a = R.eulerAngles() * kDegPerRad;
    rotX = a[0];
    rotY = a[1];
    rotZ = a[2];
    translX = t[0] * 1000.0;
    translY = t[1] * 1000.0;
    translZ = t[2] * 1000.0;
    tolRotX = tolR[0] * kDegPerRad;
    tolRotY = tolR[1] * kDegPerRad;
    tolRotZ = tolR[2] * kDegPerRad;
    tolTranslX = tolT[0] * 1000.0;
    tolTranslY = tolT[1] * 1000.0;
    tolTranslZ = tolT[2] * 1000.0;
}

bool rig_relatives_t::operator==(const rig_relatives_t& o) const
{
    return rotX == o.rotX && rotY == o.rotY && rotZ == o.rotZ && translX == o.translX && translY == o.translY &&
           translZ == o.translZ && tolRotX == o.tolRotX && tolRotY == o.tolRotY && tolRotZ == o.tolRotZ &&
           tolTranslX == o.tolTranslX && tolTranslY == o.tolTranslY && tolTranslZ == o.tolTranslZ;
}

rig_camera_filter_t::rig_camera_filter_t(const QString& serialNumber, const QString& detectionString,
                                         const QString& cameraModel, const bands_t& bands)
    : enabled(true), bands(bands), keys{serialNumber, detectionString, cameraModel}
{
}

bool rig_camera_filter_t::operator==(const rig_camera_filter_t& o) const
{
    return enabled == o.enabled && bands == o.bands && keys == o.keys;
}

rig_filter_t::rig_filter_t(std::size_t count, const QString& name, RigCameraDetection detection)
    : name(name), cameras(count), detection(detection)
{
}

rig_filter_t& rig_filter_t::operator=(const rig_filter_t& o)
{
    name = o.name;
    cameras = o.cameras;
    detection = o.detection;
    return *this;
}

bool rig_filter_t::empty() const
{
    return std::none_of(cameras.begin(), cameras.end(), [](const rig_camera_filter_t& c) { return c.enabled; });
}

bool rig_filter_t::serialNumberAvail() const
{
    return std::any_of(cameras.begin(), cameras.end(), [](const rig_camera_filter_t& c) {
        return c.enabled && !c[RigKeySerialNumber].isEmpty();
    });
}

bool rig_filter_t::bandsAvail() const
{
    return std::any_of(cameras.begin(), cameras.end(), [](const rig_camera_filter_t& c) { return !c.bands.empty(); });
}

void rig_filter_t::cleanKeysInCameraFilters(RigKey key)
{
    for (rig_camera_filter_t& c : cameras)
        c[key].clear();
}

void rig_filter_t::clearBands()
{
    for (rig_camera_filter_t& c : cameras)
        c.bands = bands_t();
}

void rig_filter_t::clearExcept(RigKey key)
{
    if (static_cast<std::size_t>(key) >= rig_camera_filter_t().keys.size())
        throw std::out_of_range("rig_filter_t::clearExcept: no such key");
    for (rig_camera_filter_t& c : cameras) {
        for (std::size_t k = 0; k < c.keys.size(); ++k)
            if (k != static_cast<std::size_t>(key))
                c.keys[k].clear();
        c.bands = bands_t();
    }
}

bool rig_filter_t::operator==(const rig_filter_t& o) const
{
    return name == o.name && cameras == o.cameras && detection == o.detection;
}

std::ostream& operator<<(std::ostream& os, const rig_filter_t& filter)
{
    return os << filterText(filter).toStdString();
}

log::LogStreamer& operator<<(log::LogStreamer& s, const rig_filter_t& filter)
{
    return s << filterText(filter);
}

std::vector<std::size_t> RigModel::bestCameraOrder(const rig_filter_t& filter, bool sameCount) const
{
    const std::size_t n = cameraCount();
    const std::size_t m = filter.cameras.size();
    if (m == 0 || refIndex > secCameras.size() || !countFits(m, n, sameCount))
        return {};
    // Cost of giving filter camera i position j: the negated score, plus a
    // penalty below one score point that favours keeping the order.
    const double orderPenalty = 0.5 / (static_cast<double>(n) * static_cast<double>(n) + 1.0);
    const double forbidden = 1e9;
    std::vector<std::vector<double>> cost(m, std::vector<double>(n, forbidden));
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            const double s = pairScore(filter.cameras[i], cameraAttr(j));
            if (s >= 0.0)
                cost[i][j] = -s + orderPenalty * std::abs(static_cast<double>(i) - static_cast<double>(j));
        }
    }
    const std::vector<int> rowOfCol = assignRows(cost, n);
    std::vector<std::size_t> order(n, kNoCamera);
    for (std::size_t j = 0; j < n; ++j) {
        const int i = rowOfCol[j];
        if (i < 0)
            continue;
        if (cost[static_cast<std::size_t>(i)][j] >= forbidden)
            return {};
        order[j] = static_cast<std::size_t>(i);
    }
    return order;
}

bool RigModel::matchedExactOrder(const rig_filter_t& filter, bool sameCount) const
{
    const std::size_t m = filter.cameras.size();
    if (m == 0 || refIndex > secCameras.size() || !countFits(m, cameraCount(), sameCount))
        return false;
    for (std::size_t j = 0; j < m; ++j)
        if (pairScore(filter.cameras[j], cameraAttr(j)) < 0.0)
            return false;
    return true;
}

bool RigModel::matchedAnyOrder(const rig_filter_t& filter, bool sameCount, std::size_t& matched) const
{
    const std::vector<std::size_t> order = bestCameraOrder(filter, sameCount);
    matched = static_cast<std::size_t>(std::count_if(order.begin(), order.end(),
                                                     [](std::size_t i) { return i != kNoCamera; }));
    return !order.empty();
}

bool RigModel::matchedAnyOrder(const RigModel& other, bool sameCount, std::size_t& matched) const
{
    return matchedAnyOrder(other.makeRigFilter(true), sameCount, matched);
}

void RigModel::enableCameras(const rig_filter_t& filter)
{
    if (refIndex > secCameras.size())
        return;
    std::vector<std::size_t> order = bestCameraOrder(filter, false);
    if (order.empty()) {
        order.assign(cameraCount(), kNoCamera);
        for (std::size_t j = 0; j < order.size() && j < filter.cameras.size(); ++j)
            order[j] = j;
    }
    for (std::size_t j = 0; j < order.size(); ++j)
        cameraAttr(j).enabled = order[j] != kNoCamera && filter.cameras[order[j]].enabled;
}

bool RigModel::validData() const
{
    if (refIndex > secCameras.size())
        return false;
    for (const auto& c : secCameras) {
        const rig_relatives_t& r = c.relatives;
        const double values[] = {r.rotX, r.rotY, r.rotZ, r.translX, r.translY, r.translZ};
        const double tolerances[] = {r.tolRotX, r.tolRotY, r.tolRotZ, r.tolTranslX, r.tolTranslY, r.tolTranslZ};
        for (double v : values)
            if (!std::isfinite(v))
                return false;
        for (double v : tolerances)
            if (!(std::isfinite(v) && v >= 0.0))
                return false;
    }
    return true;
}

bool RigModel::valid() const
{
    return validData() && cameraCount() >= 2 && enabledCameraCount() >= 2 && refCamera.enabled;
}

bool RigModel::serialNumberAvail() const
{
    if (!refCamera[RigKeySerialNumber].isEmpty())
        return true;
    return std::any_of(secCameras.begin(), secCameras.end(),
                       [](const SecRigCamera<RigModelCameraAttr>& c) { return !c.attr[RigKeySerialNumber].isEmpty(); });
}

rig_filter_t RigModel::makeRigFilter(bool withBands) const
{
    rig_filter_t f(0, name, cameraDetection);
    if (refIndex > secCameras.size())
        return f;
    for (std::size_t p = 0; p < cameraCount(); ++p) {
        rig_camera_filter_t c = cameraAttr(p);
        if (!withBands)
            c.bands = bands_t();
        f.cameras.push_back(c);
    }
    return f;
}

rig_filter_t RigModel::makeRigFilter(RigKey key) const
{
    rig_filter_t f = makeRigFilter(false);
    f.clearExcept(key);
    return f;
}

RigModel RigModel::makeRigModel(const rig_filter_t& filter)
{
    RigModel m(filter.name, filter.detection);
    if (filter.cameras.empty())
        return m;
    m.refCamera = RigModelCameraAttr(filter.cameras[0], QString());
    for (std::size_t i = 1; i < filter.cameras.size(); ++i)
        m.secCameras.push_back({RigModelCameraAttr(filter.cameras[i], QString()), rig_relatives_t()});
    return m;
}

bool RigModel::reorderAndReplace(const rig_filter_t& filter, const RigModel& other)
{
    const std::size_t n = cameraCount();
    if (other.cameraCount() != n || filter.cameras.size() != n || other.refIndex > other.secCameras.size())
        return false;
    const std::vector<std::size_t> order = bestCameraOrder(filter, true);
    if (order.empty())
        return false;
    std::size_t newRef = n;
    for (std::size_t j = 0; j < n; ++j)
        if (order[j] == other.refIndex)
            newRef = j;
    if (newRef == n)
        return false;

    std::vector<RigModelCameraAttr> attrs;
    for (std::size_t p = 0; p < n; ++p)
        attrs.push_back(cameraAttr(p));
    refIndex = newRef;
    for (std::size_t p = 0; p < n; ++p)
        cameraAttr(p) = attrs[p];
    // The reference camera is the same camera in both, so each secondary
    // camera's relatives stay valid and only follow their camera.
    for (std::size_t p = 0, k = 0; p < n; ++p) {
        if (p == newRef)
            continue;
        const std::size_t q = order[p]; // other's position of this camera
        secCameras[k++].relatives = other.secCameras[q < other.refIndex ? q : q - 1].relatives;
    }
    mode = other.mode;
    adjustRefCamera = other.adjustRefCamera;
    return true;
}

} // namespace zomra
