#include "libzomra/params/zomra_inputs.h"

#include "libzomra/common/zomra_gcp_lookup.h"

#include "libzomra/params/zomra_exif_functions.h"

#include <zomra/file/File.h>
#include <zomra/framework/Time.h>
#include <zomra/log/Log.h>
#include <zomra/model/UserObject.h>
#include <zomra/model/Validity.h>
#include <zomra/text/Text.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

namespace zomra {

namespace {

const geo::VerticalDef kDefaultVert(geo::AltGeoidHeight, 0.0);

const char* const kArbitraryMeterWkt =
    "LOCAL_CS[\"Arbitrary (m)\",LOCAL_DATUM[\"Arbitrary datum\"],UNIT[\"meter\",1.0,AUTHORITY[\"EPSG\",\"9001\"]]]";
const char* const kArbitraryFootWkt =
    "LOCAL_CS[\"Arbitrary (ft)\",LOCAL_DATUM[\"Arbitrary datum\"],UNIT[\"foot\",0.3048,AUTHORITY[\"EPSG\",\"9002\"]]]";

// A definition made by the inputs: the system's WKT and vertical definition,
// no codes.
geo::SystemDef madeDef(const geo::CoordSystem& cs) { return geo::SystemDef(cs.wkt(), cs.vertDef(), -1, -1); }

// The output position of a control point that is not a tie point, by the
// route processing uses for control points: directly, or through the site
// calibration; two arbitrary systems without a route are still tried
// directly. True only for a position actually converted.
bool gcpOutputPosition(const ProcCoordConverter& conv, const Gcp& gcp, Eigen::Vector3d& xyz)
{
    bool viaSite = false;
    geo::CoordSystem siteCS;
    RigidTransform3D t;
    const bool route = conv.gcp2outConversion(viaSite, siteCS, t);
    if (!route && !(conv.gcpCS.isArbitraryCS() && conv.outCS.isArbitraryCS()))
        return false;
    const geo::CoordSystem& target = viaSite ? siteCS : static_cast<const geo::CoordSystem&>(conv.outCS);
    Eigen::Vector3d q;
    if (!conv.gcpCS.toOtherCS(gcp.position, q, target))
        return false;
    xyz = viaSite ? t.transform(q) : q;
    return true;
}

// Mean + 0.5, truncated toward zero as a 32-bit integer would be. Values
// outside that range are truncated as doubles, so that a far-away system
// cannot overflow the conversion.
double roundedOffset(double sum, std::uint64_t n)
{
    const double v = sum * (1.0 / static_cast<double>(n)) + 0.5;
    if (!std::isfinite(v))
        return 0.0;
    if (v > static_cast<double>(std::numeric_limits<std::int32_t>::min()) - 1.0 &&
        v < static_cast<double>(std::numeric_limits<std::int32_t>::max()) + 1.0)
        return static_cast<double>(static_cast<std::int32_t>(v));
    return std::trunc(v);
}

// Per-camera histogram of geotag positions (fixGeotags).
struct geo_hist_entry_t {
    Eigen::Vector3d position;
    std::uint64_t count = 0;
};

struct geo_hist_t {
    std::vector<geo_hist_entry_t> entries;
    std::uint64_t total = 0;
};

// Two positions are the same spot when they lie within 1 cm of each other.
struct GeoComparisonFunctor {
    const geo::CoordSystem& cs;
    bool operator()(const Eigen::Vector3d& position, const geo_hist_entry_t& entry) const
    {
        return cs.equalCoords(position, entry.position, 0.01, 0.01);
    }
};

} // namespace

// --- project coordinate systems ----------------------------------------------

proj_coord_systems_t::proj_coord_systems_t() { clear(); }

void proj_coord_systems_t::clear()
{
    imgCS.setWGS84(kDefaultVert);
    gcpCS.setWGS84(kDefaultVert);
    outCS.setArbitraryCS(geo::UnitMeter);
    userGcpDef.clear();
    userOutDef.clear();
    fixedUtmHemisphere = true;
    fixedUtmZone = 0;
    fixedStdFootWkt = QString();
    fixedOffset = Eigen::Vector3d::Zero();
    outFixed = false;
}

bool proj_coord_systems_t::operator==(const proj_coord_systems_t& other) const
{
    return ProcCoordConverter::equal(other) && geo::equal(userGcpDef, other.userGcpDef, 1.0) &&
           geo::equal(userOutDef, other.userOutDef, 1.0) && outFixed == other.outFixed &&
           fixedUtmZone == other.fixedUtmZone && fixedUtmHemisphere == other.fixedUtmHemisphere &&
           fixedStdFootWkt == other.fixedStdFootWkt && fixedOffset.x() == other.fixedOffset.x() &&
           fixedOffset.y() == other.fixedOffset.y() && fixedOffset.z() == other.fixedOffset.z();
}

bool proj_coord_systems_t::calcGPSmean(const std::vector<InputImage>& images, const gcps_t& gcps,
                                       Eigen::Vector3d& mean) const
{
    mean = Eigen::Vector3d::Zero();
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    std::uint64_t n = 0;
    if (imgCS.convertable()) {
        for (const InputImage& image : images) {
            if (gpsValid(image.geo.gps)) {
                sum += image.geo.gps;
                ++n;
            }
        }
    }
    if (n == 0) {
        if (!gcpCS.convertable())
            return false;
        for (const auto& entry : gcps) {
            const Gcp& gcp = entry.second;
            if (gcp.dimensions(true) > 1 && gpsValid(gcp.wgs84Position)) {
                sum += gcp.wgs84Position;
                ++n;
            }
        }
        if (n == 0)
            return false;
    }
    mean = sum * (1.0 / static_cast<double>(n));
    return true;
}

bool proj_coord_systems_t::calcUTMZone(const std::vector<InputImage>& images, const gcps_t& gcps, int& zone,
                                       bool& hemisphere) const
{
    Eigen::Vector3d mean;
    if (calcGPSmean(images, gcps, mean) && geo::getUTMzone(mean[1], mean[2], zone, hemisphere))
        return true;
    zone = 0;
    hemisphere = true;
    return false;
}

void proj_coord_systems_t::calcStdOutCSs(const std::vector<InputImage>& images, const gcps_t& gcps, int& zone,
                                         bool& hemisphere, QString& footWkt) const
{
    calcUTMZone(images, gcps, zone, hemisphere);
    Eigen::Vector3d mean;
    footWkt = calcGPSmean(images, gcps, mean) ? geo::wktStdFoot(mean[1], mean[2]) : QString();
}

void proj_coord_systems_t::getStdOutCSs(const std::vector<InputImage>& images, const gcps_t& gcps, int& zone,
                                        bool& hemisphere, QString& footWkt) const
{
    if (!outFixed) {
        calcStdOutCSs(images, gcps, zone, hemisphere, footWkt);
        return;
    }
    zone = fixedUtmZone;
    hemisphere = fixedUtmHemisphere;
    footWkt = fixedStdFootWkt;
}

Eigen::Vector3d proj_coord_systems_t::calcXYZmean(const std::vector<InputImage>& images, const gcps_t& gcps) const
{
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    std::uint64_t n = 0;
    for (const auto& entry : gcps) {
        const Gcp& gcp = entry.second;
        if (gcp.type == MANUAL_TIE_POINT || gcp.type == MTP_CHECK_POINT)
            continue;
        Eigen::Vector3d xyz;
        if (gcpOutputPosition(*this, gcp, xyz)) {
            sum += xyz;
            ++n;
        }
    }
    if (n == 0) {
        for (const InputImage& image : images) {
            if (!image.enabled)
                continue;
            Eigen::Vector3d p;
            if (img2out(image.geo, p)) {
                sum += p;
                ++n;
            }
        }
    }
    if (n == 0)
        return Eigen::Vector3d::Zero();
    return Eigen::Vector3d(roundedOffset(sum.x(), n), roundedOffset(sum.y(), n), roundedOffset(sum.z(), n));
}

void proj_coord_systems_t::fixOutCS()
{
    userOutDef = outCS.def();
    fixedUtmZone = getUTMzone(fixedUtmHemisphere);
    fixedOffset = outCS.offset;
    outFixed = true;
}

void proj_coord_systems_t::fixOutCS(const ProcCoordConverter& other)
{
    userOutDef = outCS.def();
    fixedUtmZone = other.getUTMzone(fixedUtmHemisphere);
    fixedOffset = other.outCS.offset;
    outFixed = true;
}

// --- image groups ------------------------------------------------------------

bool ImageGroupInfo::operator==(const ImageGroupInfo& o) const
{
    if (dataType != o.dataType || group != o.group || bands.size() != o.bands.size())
        return false;
    for (std::size_t k = 0; k < bands.size(); ++k)
        if (!(bands[k] == o.bands[k]))
            return false;
    return true;
}

std::uint64_t findGroup1(const std::vector<ImageGroupInfo>& groups)
{
    for (std::size_t k = 0; k < groups.size(); ++k)
        if (groups[k].group == QLatin1String("group1"))
            return k;
    return kNoCameraId;
}

// --- inputs: whole -------------------------------------------------------------

void Inputs::clear()
{
    proj_coord_systems_t::clear();
    cameras.clear();
    images.clear();
    gcps.clear();
    objects.clear();
    resetBaseDirCache();
}

// --- images ----------------------------------------------------------------------

bool Inputs::addImage(const InputImage& image)
{
    for (const InputImage& existing : images)
        if (existing.path == image.path)
            return false;
    images.push_back(image);
    resetBaseDirCache();
    return true;
}

Inputs::ImageAppender::ImageAppender(Inputs& inputs) : m_inputs(inputs)
{
    m_paths.reserve(static_cast<int>(inputs.images.size()));
    for (const InputImage& image : inputs.images)
        m_paths.insert(image.path);
}

bool Inputs::ImageAppender::add(InputImage image)
{
    if (m_paths.contains(image.path))
        return false;
    m_paths.insert(image.path);
    m_inputs.images.push_back(std::move(image));
    m_inputs.resetBaseDirCache();
    return true;
}

QString Inputs::baseDir() const
{
    if (images.empty())
        return QString();
    if (m_baseDirCache.isNull()) {
        QStringList paths;
        paths.reserve(static_cast<int>(images.size()));
        for (const InputImage& image : images)
            paths << image.path;
        m_baseDirCache = file::baseDir(paths);
    }
    return m_baseDirCache;
}

QString Inputs::imageUniqueName(std::uint64_t i) const
{
    const QString base = baseDir();
    const InputImage& img = image(i);
    QString name = file::relativePath(base, img.path);
    const QString ext = file::extension(img.path);
    if (!ext.isEmpty()) {
        const int at = name.lastIndexOf(ext, -1, Qt::CaseSensitive);
        if (at >= 0)
            name.remove(at, ext.size());
    }
    for (const char c : {'\\', '?', '"', '.', '/', ':', '*', '<', '>', '|'})
        name.replace(QLatin1Char(c), QLatin1Char('_'));
    if (name.startsWith(QLatin1Char('_')))
        name.remove(0, 1);
    return name;
}

std::uint64_t Inputs::noEnabledImages() const
{
    std::uint64_t n = 0;
    for (const InputImage& image : images)
        n += image.enabled ? 1 : 0;
    return n;
}

bool Inputs::addImage(const QString& path, const QString& group, const ExifInfo& exif, const GeoData& geo,
                      std::uint64_t cameraId, const std::map<std::uint64_t, GcpOnImage>& marks)
{
    return addImage(InputImage(path, group, geo, exif, cameraId, marks));
}

void Inputs::removeImage(std::uint64_t i)
{
    if (i >= images.size())
        throw std::out_of_range("Inputs::removeImage: image index out of range");
    images.erase(images.begin() + static_cast<std::ptrdiff_t>(i));
    resetBaseDirCache();
}

std::uint32_t Inputs::removeImagesWithZeroSize()
{
    const std::size_t before = images.size();
    images.erase(std::remove_if(images.begin(), images.end(),
                                [](const InputImage& image) { return image.exif.zeroImageSize(); }),
                 images.end());
    const std::size_t removed = before - images.size();
    if (removed > 0) {
        resetBaseDirCache();
        log_info() << "Ignored " << static_cast<std::uint64_t>(removed)
                   << " images because they are of size zero." << static_cast<std::uint64_t>(images.size())
                   << " images remaining.";
    }
    return static_cast<std::uint32_t>(removed);
}

bool Inputs::findByPath(const QString& path, std::uint64_t& index) const
{
    for (index = 0; index < images.size(); ++index)
        if (images[index].path == path)
            return true;
    return false;
}

std::uint64_t Inputs::indexOfImage(const QString& path) const
{
    std::uint64_t index = 0;
    return findByPath(path, index) ? index : kNoCameraId;
}

bool Inputs::findByFilename(const QString& name, std::vector<std::uint64_t>& out) const
{
    out.clear();
    for (std::uint64_t i = 0; i < images.size(); ++i)
        if (images[i].fileName == name)
            out.push_back(i);
    return !out.empty();
}

bool Inputs::findByBasename(const QString& name, std::vector<std::uint64_t>& out) const
{
    out.clear();
    for (std::uint64_t i = 0; i < images.size(); ++i)
        if (file::basename(images[i].path) == name)
            out.push_back(i);
    return !out.empty();
}

std::uint64_t Inputs::indexOfImageForCameraModel(const QString& name, const QString& cameraName) const
{
    std::vector<std::uint64_t> candidates;
    if (!findByFilename(name, candidates))
        findByBasename(name, candidates);
    for (const std::uint64_t i : candidates)
        if (cameras.cameraUniqueName(images[i].cameraId) == cameraName)
            return i;
    return kNoCameraId;
}

bool Inputs::indicesForPaths(const QStringList& paths, std::vector<std::uint64_t>& out) const
{
    out.assign(images.size(), kNoCameraId);
    bool all = true;
    for (std::uint64_t i = 0; i < images.size(); ++i) {
        const int at = file::findPathInList(paths, images[i].path);
        if (at >= 0)
            out[i] = static_cast<std::uint64_t>(at);
        else
            all = false;
    }
    return all;
}

bool Inputs::hasInvalidPath(QString& path) const
{
    for (const InputImage& image : images) {
        if (!file::exists(image.path)) {
            path = image.path;
            return true;
        }
    }
    return false;
}

QString Inputs::baseFilePath(const QString& path, std::uint64_t i) const
{
    return file::relativePath(path, image(i).path);
}

QString Inputs::time(std::uint64_t i) const { return time::doubleToTimeString(image(i).time()); }

bool Inputs::isGeotagged(std::uint64_t i) const { return images.at(i).geo.validGps(imgCS.isWGS84()); }

std::uint64_t Inputs::noGeotaggedImages() const
{
    const bool wgs84 = imgCS.isWGS84();
    std::uint64_t n = 0;
    for (const InputImage& image : images)
        n += image.geo.validGps(wgs84) ? 1 : 0;
    return n;
}

std::uint64_t Inputs::noEnabledGeotaggedImages() const
{
    const bool wgs84 = imgCS.isWGS84();
    std::uint64_t n = 0;
    for (const InputImage& image : images)
        n += image.enabled && image.geo.validGps(wgs84) ? 1 : 0;
    return n;
}

bool Inputs::enoughEnabledGeotaggedImagesForPlanar() const
{
    const std::uint64_t n = noEnabledGeotaggedImages();
    return n >= 3 && static_cast<double>(n) >= 0.75 * static_cast<double>(noEnabledImages());
}

bool Inputs::allEnabledImagesHaveGpsAndImu() const
{
    const bool wgs84 = imgCS.isWGS84();
    for (const InputImage& image : images)
        if (image.enabled && !(image.geo.validGps(wgs84) && image.geo.validOri()))
            return false;
    return true;
}

void Inputs::updateImageGeotags()
{
    const int type = imgCS.wktType();
    const double unit = imgCS.linearUnitFactor();
    for (InputImage& image : images) {
        GeoData& geo = image.geo;
        if (type == geo::CoordSystem::WktGeographic) {
            geo.xyz = Eigen::Vector3d(geo.gps[1], geo.gps[2], geo.gps[0]);
            geo.gps[0] /= unit;
        } else if (type == geo::CoordSystem::WktArbitrary) {
            geo.gps = Eigen::Vector3d::Zero();
        } else {
            imgCS.toWGS84(geo.xyz, geo.gps); // a failure leaves the old position
        }
    }
}

std::map<std::uint64_t, Inputs::FixGeotagReason> Inputs::fixGeotags(bool force)
{
    std::map<std::uint64_t, FixGeotagReason> result;
    const double unit = imgCS.linearUnitFactor();

    for (InputImage& image : images) {
        GeoData& geo = image.geo;
        if (!xyValid(geo.xyz)) {
            result[image.cameraId] = NO_HORIZONTAL_POSITION;
        } else if (image.exif.model.trimmed() == QLatin1String("PHANTOM VISION FC200") &&
                   std::abs(image.exif.altitude) <= 1e-6) {
            const QString& id = image.exif.cameraId.text();
            const bool known = id == QLatin1String("PHANTOMVISIONFC200_5.0_4608x3456") ||
                               id == QLatin1String("PHANTOMVISIONFC200_5.0_2304x1728");
            if (force || !known) {
                geo.accXY = 50.0 / unit;
                geo.accZ = 50.0 / unit;
                result[image.cameraId] = known ? IMPRECISE_ALTITUDE_KNOWN_CAMERA : IMPRECISE_ALTITUDE_OTHER_CAMERA;
            }
        }
        if (!zValid(geo.xyz))
            geo.accZ = DBL_MAX;
    }

    std::map<std::uint64_t, geo_hist_t> histograms;
    const GeoComparisonFunctor samePlace{imgCS};
    const Eigen::Vector3d unset(0.0, 0.0, kNoAltitude);
    for (const InputImage& image : images) {
        if (image.geo.xyz == unset)
            continue;
        geo_hist_t& hist = histograms[image.cameraId];
        bool found = false;
        for (geo_hist_entry_t& entry : hist.entries) {
            if (samePlace(image.geo.xyz, entry)) {
                ++entry.count;
                found = true;
                break;
            }
        }
        if (!found)
            hist.entries.push_back({image.geo.xyz, 0});
        ++hist.total;
    }

    for (const auto& camera : histograms) {
        const geo_hist_t& hist = camera.second;
        if (hist.total == 0)
            continue;
        bool repeated = false;
        for (const geo_hist_entry_t& entry : hist.entries)
            repeated = repeated || static_cast<double>(entry.count) / static_cast<double>(hist.total) >= 0.8;
        if (!repeated)
            continue;
        for (InputImage& image : images) {
            if (image.cameraId == camera.first) {
                image.geo.gps = Eigen::Vector3d::Zero();
                image.geo.xyz = Eigen::Vector3d::Zero();
            }
        }
        result[camera.first] = REPEATED_POSITION;
    }
    return result;
}

// --- image groups --------------------------------------------------------------

QStringList Inputs::groups() const
{
    QStringList out;
    for (const InputImage& image : images)
        if (!out.contains(image.group))
            out << image.group;
    return out;
}

std::vector<ImageGroupInfo> Inputs::distinctiveGroups() const
{
    std::vector<ImageGroupInfo> out;
    for (std::uint64_t i = 0; i < images.size(); ++i) {
        ImageGroupInfo info;
        info.dataType = images[i].dType();
        info.bands = camera(i).bands;
        info.group = images[i].group;
        std::size_t k = 0;
        while (k < out.size() && !(out[k] == info))
            ++k;
        if (k == out.size())
            out.push_back(std::move(info));
        out[k].imageIndices.push_back(i);
    }
    return out;
}

void Inputs::setDefaultGroups()
{
    std::vector<ImageGroupInfo> groups = distinctiveGroups();
    std::uint64_t group1 = findGroup1(groups);

    for (std::size_t k = 0; k < groups.size();) {
        ImageGroupInfo& entry = groups[k];
        if (entry.group.isEmpty()) {
            if (entry.bands.size() - entry.bands.garbageBandCount() == 1) {
                entry.group = entry.bands.realBands().front().name;
            } else {
                entry.group = QStringLiteral("group1");
                if (group1 != kNoCameraId && entry == groups[group1]) {
                    std::vector<std::uint64_t>& into = groups[group1].imageIndices;
                    into.insert(into.end(), entry.imageIndices.begin(), entry.imageIndices.end());
                    groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(k));
                    group1 = kNoCameraId;
                    continue;
                }
                entry.group = QStringLiteral("group");
            }
        }
        ++k;
    }

    std::map<QString, std::vector<std::size_t>> byName;
    for (std::size_t k = 0; k < groups.size(); ++k)
        byName[groups[k].group.toLower()].push_back(k);

    for (const auto& key : byName) {
        const std::vector<std::size_t>& positions = key.second;
        const bool numbered = key.first == QLatin1String("group") || positions.size() >= 2;
        std::uint64_t c = 1;
        for (const std::size_t k : positions) {
            ImageGroupInfo& entry = groups[k];
            if (numbered) {
                QString name = entry.group + QString::number(c);
                while (byName.count(name.toLower()) != 0)
                    name = entry.group + QString::number(++c);
                entry.group = name;
                ++c;
            }
            for (const std::uint64_t i : entry.imageIndices)
                images[i].group = entry.group;
        }
    }
}

bool Inputs::invalidGroupName(const QString& name)
{
    if (name.isEmpty())
        return true;
    const QChar c = name.at(0);
    return c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char('.') ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

bool Inputs::hasInvalidGroupName(QString& name) const
{
    for (const QString& group : groups()) {
        if (invalidGroupName(group)) {
            name = group;
            return true;
        }
    }
    return false;
}

// --- camera models ---------------------------------------------------------------

std::uint64_t Inputs::addCamera(const CameraData& camera) { return cameras.add(camera); }

const CameraData& Inputs::camera(std::uint64_t i) const
{
    static const CameraData none;
    const auto it = cameras.find(image(i).cameraId);
    return it == cameras.end() ? none : it->second;
}

void Inputs::validateCamerasFromApp()
{
    struct Size {
        const char* name;
        std::uint64_t width;
        std::uint64_t height;
    };
    static const Size sizes[] = {{"PHANTOMVISIONFC200_5.0_4608x3456", 4608, 3456},
                                 {"PHANTOMVISIONFC200_5.0_3456x4608", 3456, 4608},
                                 {"PHANTOMVISIONFC200_5.0_1728x2304", 1728, 2304},
                                 {"PHANTOMVISIONFC200_5.0_2304x1728", 2304, 1728}};
    for (auto& entry : cameras) {
        CameraParams& params = entry.second.params;
        for (const Size& size : sizes) {
            if (entry.second.name() != QLatin1String(size.name))
                continue;
            if (params.width == 0)
                params.width = size.width;
            if (params.height == 0)
                params.height = size.height;
        }
    }
}

bool Inputs::needsNormalised(std::uint64_t i) const
{
    const CameraData& model = camera(i);
    const std::size_t bandCount = model.bands.size();
    if (bandCount != 1 && bandCount != 3)
        return true;
    const DataType type = images[i].dType();
    if (type == DByte)
        return false;
    if (type != DUInt16)
        return true;
    double min = 0.0;
    double max = 0.0;
    if (!model.params.pixelValue(DUInt16, min, max))
        return true;
    // Full-range 16-bit data is read as is; a narrower range (12-bit data in
    // 16-bit samples) must be stretched.
    return min != 0.0 || max <= 65000.0;
}

bool Inputs::replaceCamera(std::uint64_t id, const CameraData& camera, bool check)
{
    if (check && !compatibleWithId(images, id, camera))
        return false;
    return cameras.update(id, camera);
}

bool Inputs::assignCamera(std::uint64_t fromId, std::uint64_t toId, bool removeFrom)
{
    const auto to = cameras.find(toId);
    if (to == cameras.end())
        return false;
    if (!compatibleWithId(images, fromId, to->second))
        return false;
    if (removeFrom && fromId != toId)
        cameras.erase(fromId);
    return replaceCameraId(images, fromId, toId) > 0;
}

bool Inputs::removeCamera(std::uint64_t id, bool force)
{
    if (id == kNoCameraId)
        return false;
    if (force)
        replaceCameraId(images, id, kNoCameraId);
    else if (firstImageIndex(images, id) >= 0)
        return false;
    return cameras.erase(id);
}

bool Inputs::setCamera(std::uint64_t i, std::uint64_t id, bool check)
{
    if (i >= images.size())
        return false;
    const auto it = cameras.find(id);
    if (it == cameras.end())
        return false;
    InputImage& img = images[i];
    if (check && !it->second.empty() && !img.exif.empty() && !cameraCompatibleWithImage(it->second, img, true))
        return false;
    img.cameraId = id;
    return true;
}

bool Inputs::cameraValid(std::uint64_t id) const
{
    const auto it = cameras.find(id);
    if (it == cameras.end() || !it->second.valid(true, true))
        return false;
    for (const InputImage& img : images)
        if (img.cameraId == it->second.id && !cameraCompatibleWithImage(it->second, img, true))
            return false;
    return true;
}

std::uint64_t Inputs::noValidCameras() const
{
    std::uint64_t n = 0;
    for (const auto& entry : cameras)
        n += cameraValid(entry.first) ? 1 : 0;
    return n;
}

void Inputs::removeUnassignedCameras()
{
    for (auto it = cameras.begin(); it != cameras.end();) {
        if (firstImageIndex(images, it->first) >= 0) {
            ++it;
            continue;
        }
        const std::uint64_t erased = it->first;
        it = cameras.erase(it);
        for (auto r = rigs.begin(); r != rigs.end();) {
            if (r->contains(erased) || r->secCameras.empty())
                r = rigs.erase(r);
            else
                ++r;
        }
    }
}

// --- control points -------------------------------------------------------------

bool Inputs::addGCP(const Gcp& gcp, Gcp& stored)
{
    stored = gcp;
    const auto same = gcps.find(gcp.id);
    if (same != gcps.end()) {
        if (same->second.label == gcp.label) {
            stored = same->second;
            return true;
        }
        stored.id = gcps.genNewId();
    }
    if (stored.label.isEmpty()) {
        const QString prefix = stored.type == MANUAL_TIE_POINT ? QStringLiteral("mtp") : QStringLiteral("gcp");
        stored.label = prefix + QString::number(stored.id + 1);
    }
    if (hasGCP(gcps, stored.label))
        stored.label = getSameGcpLabelWithIncNumber(stored.label);
    gcps[stored.id] = stored;
    return true;
}

bool Inputs::addGCP(const Gcp& gcp)
{
    Gcp stored;
    return addGCP(gcp, stored);
}

QString Inputs::getSameGcpLabelWithIncNumber(const QString& label) const
{
    std::int64_t k = 0;
    for (const auto& entry : gcps) {
        const QString& other = entry.second.label;
        if (!other.contains(label, Qt::CaseSensitive))
            continue;
        const QStringList parts = other.split(QLatin1Char('_'));
        if (parts.size() != 2)
            continue;
        // A suffix that is not a number ("A_top") says nothing about the
        // numbering; it must not fail the caller (a project being loaded).
        try {
            k = std::max<std::int64_t>(k, text::fromString<int>(parts.at(1)));
        } catch (const text::bad_cast&) {
        }
    }
    // The largest number follows every numbered label; the label may still
    // be taken by one that splits otherwise: go on until it is free.
    QString result;
    do {
        result = label + QLatin1Char('_') + QString::number(++k);
    } while (hasGCP(gcps, result));
    return result;
}

bool Inputs::replaceGCPbyId(const Gcp& gcp)
{
    const auto it = gcps.find(gcp.id);
    if (it == gcps.end())
        return false;
    const QString oldLabel = it->second.label;
    const bool keepLabel = gcp.label != oldLabel && hasGCP(gcps, gcp.label);
    it->second = gcp;
    if (keepLabel)
        it->second.label = oldLabel;
    return true;
}

void Inputs::validateIGCPs()
{
    for (std::uint64_t i = 0; i < images.size(); ++i) {
        InputImage& img = images[i];
        if (img.marks.empty())
            continue;
        const CameraParams& params = camera(i).params;
        if (params.width == 0 || params.height == 0)
            continue;
        const double w = static_cast<double>(params.width);
        const double h = static_cast<double>(params.height);
        for (auto it = img.marks.begin(); it != img.marks.end();) {
            const GcpOnImage& mark = it->second;
            if (mark.x < 0.0 || mark.x > w || mark.y < 0.0 || mark.y > h) {
                log_warning() << "Invalid IGCP : " << it->first << " " << mark.x << " " << mark.y;
                it = img.marks.erase(it);
            } else {
                ++it;
            }
        }
    }
}

void Inputs::updateGcpsGeotags()
{
    const int type = gcpCS.wktType();
    const double unit = gcpCS.linearUnitFactor();
    std::vector<Gcp> updated;
    updated.reserve(gcps.size());
    for (const auto& entry : gcps) {
        Gcp gcp = entry.second;
        if (type == geo::CoordSystem::WktGeographic) {
            gcp.position = Eigen::Vector3d(gcp.wgs84Position[1], gcp.wgs84Position[2], gcp.wgs84Position[0]);
            gcp.wgs84Position[0] /= unit;
        } else if (type == geo::CoordSystem::WktArbitrary) {
            gcp.wgs84Position = Eigen::Vector3d::Zero();
        } else if (!(gcp.position.x() == 0.0 && gcp.position.y() == 0.0 && gcp.position.z() == 0.0)) {
            gcp2wgs84(gcp.position, gcp.wgs84Position);
        } else {
            wgs842gcp(gcp.wgs84Position, gcp.position);
            gcp.position.z() = gcp.wgs84Position[0];
            gcp.wgs84Position[0] /= unit;
        }
        updated.push_back(gcp);
    }
    for (const Gcp& gcp : updated)
        replaceGCPbyId(gcp);
}

// --- user objects -------------------------------------------------------------------

void Inputs::updateLinestripObjects()
{
    for (const auto& found : objects.findAll<Linestrip>()) {
        const ObjectContainer::Id objectId = found.first;
        const std::shared_ptr<Linestrip> copy = found.second->clone();
        for (std::size_t i = 0; i < copy->pointCount();) {
            const std::uint64_t gcpId = copy->gcpId(i);
            const auto it = gcps.find(gcpId);
            if (it == gcps.end()) {
                log_warning() << "Error loading linestrip vertex, gcpId = " << gcpId
                              << " linestripId = " << objectId;
                copy->removePoint(i);
                continue;
            }
            Gcp gcp = it->second;
            if (!gcp.explicit3dPosition) {
                gcp.explicit3dPosition = true;
                replaceGCPbyId(gcp);
            }
            Eigen::Vector3d proc;
            gcp2proc(gcp.position, proc);
            copy->setPoint(i, proc);
            ++i;
        }
        objects.update(objectId, copy);
    }
}

void Inputs::updateClippingBox()
{
    if (objects.find<ClippingBox>())
        return;
    auto box = std::make_shared<ClippingBox>(QStringLiteral("Clipping Box"));
    ClippingBox::Parameters parameters = box->parameters();
    Eigen::Vector3d centre(parameters[0], parameters[1], parameters[2]);
    proc2out(centre, centre);
    parameters[0] = centre.x();
    parameters[1] = centre.y();
    parameters[2] = centre.z();
    box->setParameters(parameters);
    objects.add(box);
}

// --- coordinate systems --------------------------------------------------------------

geo::SystemDef Inputs::defaultGCPCSDef() const { return userGcpDef.wkt.isEmpty() ? imgCS.def() : userGcpDef; }

geo::SystemDef Inputs::defaultOutCSDef(int& zone, bool& hemisphere, bool& enoughImages, bool& gcpGeo) const
{
    enoughImages = enoughGeotaggedImages();
    gcpGeo = gcps.hasGeotags(gcpCS.isWGS84(), true);
    const geo::SystemDef candidate = userOutDef.wkt.isEmpty() ? defaultGCPCSDef() : userOutDef;

    if (!candidate.wkt.isEmpty() && !geo::isGeogCS(candidate.wkt)) {
        calcUTMZone(images, gcps, zone, hemisphere);
        return candidate;
    }

    QString footWkt;
    if ((enoughImages || gcpGeo) && geo::footUnitPreferred())
        getStdOutCSs(zone, hemisphere, footWkt);
    else
        calcUTMZone(images, gcps, zone, hemisphere);

    if (enoughImages || gcpGeo) {
        if (!footWkt.isEmpty()) {
            geo::CoordSystem cs(QStringLiteral("WGS84"), kDefaultVert);
            if (cs.set(footWkt, candidate.vertDef))
                return madeDef(cs);
        }
        if (geo::validUTMzone(zone)) {
            geo::CoordSystem cs(QStringLiteral("WGS84"), kDefaultVert);
            if (cs.setUTM(zone, hemisphere, candidate.vertDef))
                return madeDef(cs);
        }
    }
    const char* wkt = geo::footUnitPreferred() ? kArbitraryFootWkt : kArbitraryMeterWkt;
    return geo::SystemDef(QString::fromLatin1(wkt), kDefaultVert, -1, -1);
}

geo::SystemDef Inputs::defaultOutCSDef() const
{
    int zone = 0;
    bool hemisphere = true;
    bool enoughImages = false;
    bool gcpGeo = false;
    return defaultOutCSDef(zone, hemisphere, enoughImages, gcpGeo);
}

void Inputs::recalcOutCS()
{
    int zone = 0;
    bool hemisphere = true;
    bool enoughImages = false;
    bool gcpGeo = false;
    const geo::SystemDef def = defaultOutCSDef(zone, hemisphere, enoughImages, gcpGeo);

    if (!outCS.equalDefs(def))
        outCS = geo::OutCoordSystem(def.wkt, def.vertDef, Eigen::Vector3d::Zero());

    setUTM(zone, hemisphere, imgCS.vertDef());

    if (!siteCalibration.enabled())
        siteCalibration.setProjCS(metricImgCS());
    if (outCS.isArbitraryCS() && siteCalibration.enabled())
        siteCalibration.changeProjCSLinearUnit(outCS.linearUnitType());

    if (outFixed)
        outCS.offset = fixedOffset;
    else if (enoughImages)
        outCS.offset = calcXYZmean(images, gcps);
    else
        outCS.offset = calcXYZmean({}, gcps);
}

void Inputs::fixOutCS(const ProcCoordConverter& converter)
{
    proj_coord_systems_t::fixOutCS(converter);
    recalcOutCS();
}

void Inputs::setGCPCS(const geo::SystemDef& def, bool recalcOut)
{
    if (def.wkt.isEmpty())
        return;
    if (gcps.hasGeotags(gcpCS.isWGS84(), false)) {
        userGcpDef = def;
    } else {
        userGcpDef.clear();
        if (!geo::equal(def, defaultGCPCSDef(), 1.0))
            userGcpDef = def;
    }
    if (!gcpCS.equalDefs(def)) {
        gcpCS.set(def);
        if (!userGcpDef.wkt.isEmpty())
            userGcpDef.wkt = gcpCS.wkt();
    }
    if (recalcOut && !outCS.equalDefs(defaultOutCSDef()))
        recalcOutCS();
}

bool Inputs::setImgCS(const geo::SystemDef& def)
{
    if (def.wkt.isEmpty())
        return false;
    if (def.wkt == imgCS.wkt())
        imgCS.setVertDef(def.vertDef);
    else if (!imgCS.set(def))
        return false;
    if (!gcps.empty())
        setGCPCS(gcpCS.def(), true);
    else
        setGCPCS(defaultGCPCSDef(), true);
    return true;
}

bool Inputs::setProcConv(const geo::SystemDef& img, const geo::SystemDef& gcp, const geo::SystemDef& out)
{
    if (img.wkt == imgCS.wkt())
        imgCS.setVertDef(img.vertDef);
    else
        imgCS.set(img); // a definition of no system keeps the current one
    setGCPCS(gcp, false);
    if (outFixed || geo::OutCoordSystem::validWktOut(out.wkt))
        return setOutCS(out, false);
    userOutDef.clear();
    recalcOutCS();
    return true;
}

// --- senseFly ----------------------------------------------------------------------------

namespace sensefly {

bool isExifFromSensefly(const ExifInfo& exif)
{
    const QStringList& planes = allPlaneNames();
    if (planes.contains(exif.name.trimmed(), Qt::CaseInsensitive))
        return true;
    if (exif.make.trimmed().compare(QLatin1String("senseFly"), Qt::CaseInsensitive) == 0)
        return true;
    return planes.contains(exif.model.trimmed(), Qt::CaseInsensitive);
}

} // namespace sensefly

} // namespace zomra
