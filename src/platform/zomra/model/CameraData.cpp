#include <zomra/model/CameraData.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace zomra {

namespace {

bool finitePositive(double v)
{
    return std::isfinite(v) && v > 0.0;
}

bool inside(double v, std::uint64_t size)
{
    return v >= 0.0 && v <= static_cast<double>(size);
}

// Bit of a data type in CameraParams::dynamicStretching; none for values
// that do not fit the mask.
std::uint64_t stretchBit(DataType type)
{
    const auto t = static_cast<std::int64_t>(type);
    return t >= 0 && t < 64 ? std::uint64_t(1) << t : 0;
}

bool internalsUsable(const CameraParams& p)
{
    if (!finitePositive(p.pixelSize) || !std::isfinite(p.ppx) || !std::isfinite(p.ppy) ||
        !inside(p.ppx, p.width) || !inside(p.ppy, p.height))
        return false;
    switch (p.type) {
    case CameraPerspective: {
        const PerspectiveParams& q = p.perspective;
        return finitePositive(q.focalLengthPx) && std::isfinite(q.R1) && std::isfinite(q.R2) &&
               std::isfinite(q.R3) && std::isfinite(q.T1) && std::isfinite(q.T2);
    }
    case CameraFisheye: {
        const FisheyeParams& f = p.fisheye;
        if ((f.degree() != 3 && f.degree() != 4) || f.coefficients().size() != std::size_t(f.degree()) + 1)
            return false;
        for (double c : f.coefficients())
            if (!std::isfinite(c))
                return false;
        const double det = f.c() * f.f() - f.d() * f.e();
        return std::isfinite(det) && det != 0.0;
    }
    case CameraSpherical:
        return true;
    }
    return false;
}

} // namespace

bool PerspectiveParams::operator==(const PerspectiveParams& o) const
{
    return focalLength == o.focalLength && focalLengthPx == o.focalLengthPx && R1 == o.R1 && R2 == o.R2 &&
           R3 == o.R3 && T1 == o.T1 && T2 == o.T2 && distortionCount == o.distortionCount;
}

FisheyeParams::FisheyeParams() : m_p{0.0, 1.0, 0.0, 0.0} {}

void FisheyeParams::setCoefficient(std::size_t i, double value)
{
    if (i >= m_p.size())
        m_p.resize(i + 1, 0.0);
    m_p[i] = value;
}

void FisheyeParams::setAffine(bool symmetric, double c, double d, double e, double f)
{
    m_c = c;
    m_d = d;
    m_e = e;
    m_f = f;
    setSymAffine(symmetric);
}

void FisheyeParams::setSymAffine(bool symmetric)
{
    m_symAffine = symmetric;
    if (symmetric) {
        m_d = 0.0;
        m_e = 0.0;
        m_f = m_c;
    }
}

void FisheyeParams::validate()
{
    m_p.resize(m_degree >= 0 ? std::size_t(m_degree) + 1 : 0, 0.0);
    if (m_p.size() > 1)
        m_p[1] = 1.0;
    if (m_p0zero && !m_p.empty())
        m_p[0] = 0.0;
    setSymAffine(m_symAffine);
}

bool FisheyeParams::operator==(const FisheyeParams& o) const
{
    return m_p == o.m_p && m_p0zero == o.m_p0zero && m_symAffine == o.m_symAffine && c() == o.c() &&
           d() == o.d() && e() == o.e() && f() == o.f() && m_degree == o.m_degree;
}

// The vectors move (and the source keeps empty ones); the name is copied so
// that a moved-from record still says which model it was.
CameraParams::CameraParams(CameraParams&& o) noexcept
    : name(o.name), width(o.width), height(o.height), ppx(o.ppx), ppy(o.ppy), sensorWidth(o.sensorWidth),
      sensorHeight(o.sensorHeight), pixelSize(o.pixelSize), ppxMm(o.ppxMm), ppyMm(o.ppyMm), type(o.type),
      shutter(o.shutter), perspective(o.perspective), fisheye(std::move(o.fisheye)),
      dynamicStretching(o.dynamicStretching), pixelRanges(std::move(o.pixelRanges)), source(o.source),
      radiometricCorrection(o.radiometricCorrection)
{
}

CameraParams& CameraParams::operator=(CameraParams&& o) noexcept
{
    if (this != &o) {
        std::vector<PixelRange> ranges = std::move(o.pixelRanges);
        FisheyeParams fish = std::move(o.fisheye);
        o.pixelRanges.clear();
        o.fisheye.setCoefficients({});
        *this = static_cast<const CameraParams&>(o);
        pixelRanges = std::move(ranges);
        fisheye = std::move(fish);
    }
    return *this;
}

bool CameraParams::pixel2mm()
{
    if (width == 0 || height == 0)
        return false;
    double ps = pixelSize;
    if (!finitePositive(ps))
        ps = sensorWidth * 1000.0 / static_cast<double>(width);
    if (!finitePositive(ps))
        return false;
    const double mmPerPx = ps / 1000.0;
    pixelSize = ps;
    sensorWidth = static_cast<double>(width) * mmPerPx;
    sensorHeight = static_cast<double>(height) * mmPerPx;
    ppxMm = ppx * mmPerPx;
    ppyMm = ppy * mmPerPx;
    perspective.focalLength = perspective.focalLengthPx * mmPerPx;
    return true;
}

bool CameraParams::mm2pixel()
{
    if (width == 0 || height == 0)
        return false;
    double ps = pixelSize;
    if (!finitePositive(ps))
        ps = sensorWidth * 1000.0 / static_cast<double>(width);
    if (!finitePositive(ps))
        return false;
    const double pxPerMm = 1000.0 / ps;
    pixelSize = ps;
    ppx = ppxMm * pxPerMm;
    ppy = ppyMm * pxPerMm;
    perspective.focalLengthPx = perspective.focalLength * pxPerMm;
    return true;
}

bool CameraParams::setSensorWidth(double mm)
{
    if (!finitePositive(mm) || width == 0)
        return false;
    return setPixelSize(mm * 1000.0 / static_cast<double>(width));
}

bool CameraParams::setSensorHeight(double mm)
{
    if (!finitePositive(mm) || height == 0)
        return false;
    return setPixelSize(mm * 1000.0 / static_cast<double>(height));
}

bool CameraParams::setPixelSize(double um)
{
    if (!finitePositive(um))
        return false;
    const double old = pixelSize;
    pixelSize = um;
    if (width == 0 || height == 0) {
        // Nothing to derive the sensor size from: the pitch alone is kept.
        return true;
    }
    if (!pixel2mm()) {
        pixelSize = old;
        return false;
    }
    return true;
}

void CameraParams::validate()
{
    PerspectiveParams& q = perspective;
    if (q.distortionCount < 1)
        q.R1 = 0.0;
    if (q.distortionCount < 3)
        q.R2 = q.R3 = 0.0;
    if (q.distortionCount < 5)
        q.T1 = q.T2 = 0.0;
    fisheye.validate();
    if (type == CameraSpherical) {
        ppx = static_cast<double>(width) / 2.0;
        ppy = static_cast<double>(height) / 2.0;
        ppxMm = sensorWidth / 2.0;
        ppyMm = sensorHeight / 2.0;
        shutter = ShutterGlobal;
    }
}

bool CameraParams::hasSquarePixels() const
{
    if (width == 0 || height == 0)
        return true;
    const double px = sensorWidth / static_cast<double>(width);
    const double py = sensorHeight / static_cast<double>(height);
    return std::abs(px - py) <= 1e-3 * std::max(std::abs(px), std::abs(py));
}

void CameraParams::clearParams()
{
    ppx = ppy = 0.0;
    sensorWidth = sensorHeight = 0.0;
    pixelSize = 0.0;
    ppxMm = ppyMm = 0.0;
    perspective = PerspectiveParams();
    std::vector<double> zeros(fisheye.coefficients().size(), 0.0);
    fisheye.setCoefficients(zeros);
    const bool sym = fisheye.symAffine();
    fisheye.setAffine(false, 0.0, 0.0, 0.0, 0.0);
    fisheye.setSymAffine(sym);
}

bool CameraParams::equalInternals(const CameraParams& o) const
{
    return type == o.type && width == o.width && height == o.height && ppx == o.ppx && ppy == o.ppy &&
           pixelSize == o.pixelSize && perspective == o.perspective && fisheye == o.fisheye;
}

bool CameraParams::pixelValue(DataType dataType, double& min, double& max) const
{
    for (const PixelRange& r : pixelRanges) {
        if (r.type == dataType) {
            min = r.min;
            max = r.max;
            return true;
        }
    }
    return false;
}

bool CameraParams::usesDynamicHistogramStreching(DataType dataType) const
{
    return (dynamicStretching & stretchBit(dataType)) != 0;
}

void CameraParams::setUsesDynamicHistogramStreching(DataType dataType, bool uses)
{
    if (uses)
        dynamicStretching |= stretchBit(dataType);
    else
        dynamicStretching &= ~stretchBit(dataType);
}

bool CameraParams::operator==(const CameraParams& o) const
{
    return name == o.name && width == o.width && height == o.height && ppx == o.ppx && ppy == o.ppy &&
           sensorWidth == o.sensorWidth && sensorHeight == o.sensorHeight && pixelSize == o.pixelSize &&
           ppxMm == o.ppxMm && ppyMm == o.ppyMm && type == o.type && shutter == o.shutter &&
           perspective == o.perspective && fisheye == o.fisheye && dynamicStretching == o.dynamicStretching &&
           pixelRanges == o.pixelRanges && source == o.source && radiometricCorrection == o.radiometricCorrection;
}

bool CameraData::valid(bool checkName, bool checkInternals) const
{
    if (params.width == 0 || params.height == 0)
        return false;
    if (checkName && params.name.trimmed().isEmpty())
        return false;
    return !checkInternals || internalsUsable(params);
}

bool CameraData::empty() const
{
    return params.name.isEmpty() && serial.isEmpty() && params.width == 0 && params.height == 0;
}

void CameraData::clearData()
{
    const std::uint64_t keep = id;
    *this = CameraData();
    id = keep;
}

bool CameraData::equalImageSize(std::uint64_t width, std::uint64_t height) const
{
    return params.width == width && params.height == height;
}

void CameraData::setBands(const bands_t& newBands, bool fromUser)
{
    bands = newBands;
    bandsFromUser = fromUser;
}

QString CameraData::uniqueName() const
{
    QString out = params.name;
    if (!bands.empty() && !bands.isRGB()) {
        const QString joined = bands.joinBandNames(false);
        if (!joined.isEmpty())
            out += QLatin1Char('_') + joined;
    }
    return out + QLatin1Char('_') + QString::number(params.width) + QLatin1Char('x') +
           QString::number(params.height);
}

QString CameraData::fullName() const
{
    return serial.isEmpty() ? params.name : params.name + QLatin1String(" (") + serial + QLatin1Char(')');
}

std::vector<double> CameraData::bandWeights() const
{
    if (bands.empty())
        return std::vector<double>(3, 1.0 / 3.0);
    std::vector<double> w;
    w.reserve(bands.size());
    for (const band_t& b : bands)
        w.push_back(b.isGarbage() ? 0.0 : b.weight);
    return w;
}

bool CameraData::equal(const CameraData& o, bool compareBands) const
{
    if (serial != o.serial || params != o.params || vignettingFromExif != o.vignettingFromExif ||
        distortionFromExif != o.distortionFromExif)
        return false;
    return !compareBands || (bands == o.bands && bandsFromUser == o.bandsFromUser);
}

bool CameraData::exchangeable(const CameraData& o) const
{
    return params.name == o.params.name && params.equalInternals(o.params) && bands.sameNames(o.bands);
}

bool CameraData::operator==(const CameraData& o) const
{
    return id == o.id && equal(o, true);
}

std::uint64_t CamerasData::add(CameraData camera)
{
    std::uint64_t id = camera.id;
    if (id == kNoCameraId || contains(id)) {
        if (empty()) {
            id = 0;
        } else if (rbegin()->first < kNoCameraId - 1) {
            id = rbegin()->first + 1;
        } else {
            // Keys are sorted: take the first gap (kNoCameraId itself is
            // never handed out).
            id = 0;
            for (const auto& kv : *this) {
                if (kv.first != id)
                    break;
                ++id;
            }
        }
    }
    camera.id = id;
    (*this)[id] = std::move(camera);
    return id;
}

bool CamerasData::update(std::uint64_t id, const CameraData& camera)
{
    auto it = find(id);
    if (it == end())
        return false;
    it->second = camera;
    it->second.id = id;
    return true;
}

bool CamerasData::erase(const std::uint64_t& id)
{
    return std::map<std::uint64_t, CameraData>::erase(id) != 0;
}

QString CamerasData::cameraUniqueName(std::uint64_t id) const
{
    const auto it = find(id);
    if (it == end())
        return QString();
    const QString name = it->second.uniqueName();
    int rank = 0;
    int count = 0;
    for (const auto& kv : *this) {
        if (kv.second.uniqueName() != name)
            continue;
        ++count;
        if (kv.first <= id)
            ++rank;
    }
    return count > 1 ? name + QLatin1Char('_') + QString::number(rank) : name;
}

std::uint64_t CamerasData::findFirst(const QString& name) const
{
    for (const auto& kv : *this)
        if (kv.second.name() == name)
            return kv.first;
    return kNoCameraId;
}

std::vector<std::uint64_t> CamerasData::findAll(const QString& name) const
{
    std::vector<std::uint64_t> ids;
    for (const auto& kv : *this)
        if (kv.second.name() == name)
            ids.push_back(kv.first);
    return ids;
}

bool CamerasData::validCameras() const
{
    return !empty() &&
           std::all_of(begin(), end(), [](const value_type& kv) { return kv.second.valid(true, true); });
}

bool CamerasData::hasOnlyProjectionType(CameraType type) const
{
    return !empty() &&
           std::all_of(begin(), end(), [type](const value_type& kv) { return kv.second.params.type == type; });
}

} // namespace zomra
