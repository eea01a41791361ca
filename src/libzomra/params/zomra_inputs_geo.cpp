// Geotags, control points and their marks, user objects, coordinate-system
// operations and the merging of inputs (the members of zomra::Inputs that
// deal with positions).

#include "libzomra/params/zomra_inputs.h"

#include "libzomra/common/zomra_gcp_lookup.h"
#include "libzomra/params/zomra_camera_merge.h"

#include <zomra/geo/CoordSystemConverter.h>
#include <zomra/geo/GeoRecords.h>
#include <zomra/log/Log.h>
#include <zomra/model/UserObject.h>
#include <zomra/model/Validity.h>

#include <QFile>
#include <QSet>
#include <QTextStream>

#include <algorithm>
#include <memory>

namespace zomra {

namespace {

const geo::VerticalDef kDefaultVert(geo::AltGeoidHeight, 0.0);

// A definition made by the inputs: the system's WKT and vertical definition,
// no codes.
geo::SystemDef madeDef(const geo::CoordSystem& cs) { return geo::SystemDef(cs.wkt(), cs.vertDef(), -1, -1); }

// A text field of the comma-separated files: as it is, or in double quotes
// (inner quotes doubled) when it holds a separator, a quote or a line break,
// so that a name cannot shift the columns of its line.
QString csvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Opens `path` for writing, truncated, with a text stream whose numbers have
// 10 significant digits in the shortest of fixed and scientific notation.
// `write` fills the stream; true when every write reached the file.
template <class Fill>
bool writeCsv(const QString& path, Fill write)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
    out.setRealNumberNotation(QTextStream::SmartNotation);
    out.setRealNumberPrecision(10);
    write(out);
    out.flush();
    // QTextStream reports a failed device write only through its status.
    const bool ok = out.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
    file.close();
    return ok && file.error() == QFileDevice::NoError;
}

} // namespace

// --- geotags ------------------------------------------------------------------------

bool Inputs::enoughEnabledGeotaggedImagesForTriangulation() const
{
    const std::uint64_t n = noEnabledGeotaggedImages();
    return n >= 3 && static_cast<double>(n) >= 0.5 * static_cast<double>(noEnabledImages());
}

bool Inputs::hasGeotaggedGCPs() const { return gcps.hasGeotags(gcpCS.isWGS84(), true); }

std::uint64_t Inputs::noGeotaggedGCPs() const
{
    const bool wgs84 = gcpCS.isWGS84();
    std::uint64_t n = 0;
    for (const auto& entry : gcps) {
        const Gcp& g = entry.second;
        if (g.type != MANUAL_TIE_POINT && g.type != CHECK_POINT && g.type != MTP_CHECK_POINT && g.geotagged(wgs84))
            ++n;
    }
    return n;
}

bool Inputs::hasGeotags() const { return hasGeotaggedGCPs() || enoughGeotaggedImages(); }

void Inputs::clearGeotags()
{
    for (InputImage& image : images)
        image.geo.clearGeotag();
}

bool Inputs::imageGeotagsFromExif() const
{
    if (images.empty() || !imgCS.isWGS84())
        return false;
    bool any = false;
    for (const InputImage& image : images) {
        const ExifInfo& exif = image.exif;
        if (!exif.gpsPresent || !gpsValid(exif.gps))
            continue;
        any = true;
        const GeoData& geo = image.geo;
        // The metadata position in the image system's own order (latitude,
        // longitude, height in its vertical reference).
        Eigen::Vector3d fromExif;
        if (!imgCS.fromWGS84(exif.gps, fromExif) || !imgCS.equalCoords(fromExif, geo.xyz, 0.01, 0.01))
            return false;
        if (exif.accuracyPresent) {
            if (!imgCS.equalCoords({0.0, 0.0, exif.accuracyXY}, {0.0, 0.0, geo.accXY}, 0.01, 0.01))
                return false;
            if (!imgCS.equalCoords({0.0, 0.0, exif.accuracyZ}, {0.0, 0.0, geo.accZ}, 0.01, 0.01))
                return false;
        }
        if (exif.yprPresent) {
            const YawPitchRoll ypr(exif.ypr[0], exif.ypr[1], exif.ypr[2], UnitDegrees, exif.ypr.allFinite());
            if (geo.opkSelected || !ypr.equalOrientation(geo.ypr))
                return false;
        }
    }
    return any;
}

bool Inputs::loadExifGeo(std::uint64_t i)
{
    InputImage& image = images.at(i);
    if (!image.exif.validCameraId())
        return false;
    image.geo = geo::geoFromExif(image.exif, imgCS);
    return true;
}

std::uint64_t Inputs::loadExifGeo()
{
    std::uint64_t n = 0;
    for (std::uint64_t i = 0; i < images.size(); ++i)
        n += loadExifGeo(i) ? 1 : 0;
    return n;
}

int Inputs::removeNonGeotaggedImages()
{
    // The geotag rule of the image system decides, so that images geotagged
    // in a projected or local system are not taken for untagged ones.
    const bool wgs84 = imgCS.isWGS84();
    const auto before = images.size();
    images.erase(std::remove_if(images.begin(), images.end(),
                                [wgs84](const InputImage& image) { return !image.geo.validGps(wgs84); }),
                 images.end());
    const int removed = static_cast<int>(before - images.size());
    if (removed > 0) {
        resetBaseDirCache();
        log_info() << "Ignored " << removed << " non-geotagged images, " << images.size() << " remaining.";
    }
    return removed;
}

bool Inputs::generateGeoCSVFile(const QString& path) const
{
    return writeCsv(path, [this](QTextStream& out) {
        for (const InputImage& image : images) {
            const GeoData& geo = image.geo;
            out << csvField(image.fileName) << ',' << geo.xyz.x() << ',' << geo.xyz.y() << ',' << geo.xyz.z();
            if (geo.ypr.valid())
                out << ',' << geo.ypr.yaw() << ',' << geo.ypr.pitch() << ',' << geo.ypr.roll();
            out << '\n';
        }
    });
}

// --- control points -------------------------------------------------------------------

bool Inputs::gcp(const QString& label, Gcp& out) const
{
    out = Gcp();
    if (label.isEmpty())
        return false;
    for (const auto& entry : gcps) {
        if (entry.second.label == label) {
            out = entry.second;
            return true;
        }
    }
    return false;
}

Gcp Inputs::gcp(const QString& label) const
{
    Gcp out;
    gcp(label, out);
    return out;
}

bool Inputs::gcp(std::uint64_t id, Gcp& out) const
{
    const auto it = gcps.find(id);
    out = it == gcps.end() ? Gcp() : it->second;
    return it != gcps.end();
}

Gcp Inputs::gcp(std::uint64_t id) const
{
    Gcp out;
    gcp(id, out);
    return out;
}

std::uint64_t Inputs::noImagesWithGCP(const Gcp& gcp, bool onlyEnabled) const
{
    std::uint64_t n = 0;
    for (const InputImage& image : images)
        if ((!onlyEnabled || image.enabled) && image.marks.count(gcp.id) != 0)
            ++n;
    return n;
}

bool Inputs::enoughImages(const Gcp& gcp) const { return noImagesWithGCP(gcp, false) >= 2; }

std::map<std::uint64_t, GcpOnImage> Inputs::igcpsByGCP(std::uint64_t id) const
{
    std::map<std::uint64_t, GcpOnImage> out;
    for (std::uint64_t i = 0; i < images.size(); ++i) {
        const auto it = images[i].marks.find(id);
        if (it != images[i].marks.end())
            out.emplace(i, it->second);
    }
    return out;
}

bool Inputs::identicalGCPLabels() const
{
    QSet<QString> seen;
    for (const auto& entry : gcps) {
        if (seen.contains(entry.second.label))
            return true;
        seen.insert(entry.second.label);
    }
    return false;
}

bool Inputs::identicalTiePointLabels(const Inputs& other) const
{
    QSet<QString> tiePointLabels;
    QSet<QString> allLabels;
    for (const auto& entry : gcps) {
        if (entry.second.type == MANUAL_TIE_POINT)
            tiePointLabels.insert(entry.second.label);
        allLabels.insert(entry.second.label);
    }
    for (const auto& entry : other.gcps) {
        const Gcp& g = entry.second;
        if (g.type == MANUAL_TIE_POINT ? allLabels.contains(g.label) : tiePointLabels.contains(g.label))
            return true;
    }
    return false;
}

bool Inputs::generateGcpCSVFile(const QString& path) const
{
    return writeCsv(path, [this](QTextStream& out) {
        for (const auto& entry : gcps) {
            const Gcp& g = entry.second;
            out << csvField(g.label) << ',' << g.position.x() << ',' << g.position.y() << ',' << g.position.z()
                << '\n';
        }
    });
}

bool Inputs::addTiePoint(Gcp& point)
{
    Gcp tiePoint;
    tiePoint.type = MANUAL_TIE_POINT;
    tiePoint.accuracyXY = point.accuracyXY;
    tiePoint.accuracyZ = point.accuracyZ;
    return addGCP(tiePoint, point);
}

bool Inputs::mergeGCPs(const Gcp& a, const Gcp& b, Gcp& merged, bool mergeTiePoints) const
{
    auto takeB = [&] {
        merged = b;
        merged.id = a.id;
    };
    if (a.type == MANUAL_TIE_POINT || b.type == MANUAL_TIE_POINT) {
        if (!mergeTiePoints || a.label != b.label)
            return false;
        merged = a;
        if (a.type == MANUAL_TIE_POINT && b.type != MANUAL_TIE_POINT) {
            takeB();
            return true;
        }
        return false;
    }
    if (!geo::gcpsInSameLocation(a, b, gcpCS, 0.01, 0.01))
        return false;
    merged = a;
    const bool aCheck = a.type == CHECK_POINT;
    const bool bCheck = b.type == CHECK_POINT;
    if ((aCheck && !bCheck) || (!aCheck && !bCheck && a.type != b.type && b.dimensions(true) > a.dimensions(true)))
        takeB();
    return true;
}

bool Inputs::addGCPByLocation(const Gcp& gcp, Gcp& stored, bool mergeTiePoints)
{
    stored = gcp;
    const auto same = gcps.find(gcp.id);
    const bool hasSame = same != gcps.end();

    // Merges into `existing` when the two are one point; the stored point is
    // what replaceGCPbyId kept (it refuses a label another point has).
    auto tryMerge = [&](const Gcp& existing) {
        Gcp merged;
        if (!mergeGCPs(existing, gcp, merged, mergeTiePoints))
            return false;
        replaceGCPbyId(merged);
        stored = gcps.at(merged.id);
        return true;
    };

    if (gcp.type != MANUAL_TIE_POINT) {
        if (hasSame && tryMerge(same->second))
            return true;
        // Copies: a merge replaces entries while the candidates are walked.
        std::vector<Gcp> sameLabel;
        std::vector<Gcp> others;
        for (const auto& entry : gcps) {
            if (entry.second.label == gcp.label)
                sameLabel.push_back(entry.second);
            else if (entry.first != gcp.id)
                others.push_back(entry.second);
        }
        for (const Gcp& existing : sameLabel)
            if (tryMerge(existing))
                return true;
        for (const Gcp& existing : others)
            if (tryMerge(existing))
                return true;
    } else if (mergeTiePoints) {
        if (hasSame && same->second.label == gcp.label) {
            stored = same->second;
            return true;
        }
        Gcp byLabel;
        if (this->gcp(gcp.label, byLabel)) {
            stored = byLabel;
            return true;
        }
    }

    stored = gcp;
    if (hasSame)
        stored.id = gcps.genNewId();
    for (int n = 0; n < 50; ++n) {
        const QString label = n == 0 ? gcp.label : gcp.label + QLatin1Char('_') + QString::number(n);
        if (!hasGCP(gcps, label)) {
            stored.label = label;
            gcps[stored.id] = stored;
            return true;
        }
    }
    stored = Gcp();
    return false;
}

bool Inputs::removeGCP(const Gcp& gcp) { return removeGCP(gcp.id); }

bool Inputs::removeGCP(std::uint64_t id)
{
    const auto it = gcps.find(id);
    if (it == gcps.end())
        return false;
    removeIGCPs(it->second);
    gcps.erase(it);
    return true;
}

void Inputs::removeAllGCPs()
{
    gcps.clear();
    for (InputImage& image : images)
        image.marks.clear();
}

bool Inputs::addIGCP(std::uint64_t image, const GcpOnImage& mark)
{
    images.at(image).marks[mark.gcpId] = mark;
    return true;
}

bool Inputs::removeIGCPs(std::uint64_t image, const Gcp& gcp)
{
    images.at(image).marks.erase(gcp.id);
    return true;
}

void Inputs::removeIGCPs(const Gcp& gcp)
{
    for (InputImage& image : images)
        image.marks.erase(gcp.id);
}

void Inputs::replaceIGCPs(std::uint64_t image, const std::map<std::uint64_t, GcpOnImage>& marks)
{
    if (image >= images.size())
        return;
    auto& own = images[image].marks;
    if (&own != &marks)
        own = marks;
    for (auto it = own.begin(); it != own.end();) {
        if (gcps.contains(it->first))
            ++it;
        else
            it = own.erase(it);
    }
}

// --- user objects -----------------------------------------------------------------------

bool Inputs::identicalObject(const UserObjectCRef& object) const
{
    if (!object)
        return false;
    for (const auto& entry : objects)
        if (entry.second && entry.second->name() == object->name())
            return true;
    return false;
}

bool Inputs::identicalMergableObjects(const Inputs& other) const
{
    const QString pointGroup = PointGroup::classTypeName();
    for (const auto& entry : other.objects)
        if (entry.second && entry.second->typeName() != pointGroup && identicalObject(entry.second))
            return true;
    return false;
}

std::shared_ptr<UserObject> Inputs::mergeObject(const UserObjectCRef& object,
                                                const std::map<std::uint64_t, std::uint64_t>& gcpIds) const
{
    if (!object)
        return nullptr;
    std::shared_ptr<UserObject> copy = object->cloneImpl();
    const auto source = std::dynamic_pointer_cast<const Linestrip>(object);
    const auto strip = std::dynamic_pointer_cast<Linestrip>(copy);
    if (source && strip) {
        strip->setGcpIds({});
        for (const std::uint64_t id : source->gcpIds()) {
            const auto mapped = gcpIds.find(id);
            if (mapped != gcpIds.end())
                strip->addPoint(mapped->second);
        }
    }
    return copy;
}

// --- coordinate systems -------------------------------------------------------------------

int Inputs::calcUTMZone(bool& hemisphere) const
{
    int zone = 0;
    calcUTMZone(images, gcps, zone, hemisphere);
    return zone;
}

bool Inputs::stdOutCSs(geo::CoordSystem& utm, geo::CoordSystem& foot) const
{
    int zone = 0;
    bool hemisphere = true;
    QString footWkt;
    calcStdOutCSs(zone, hemisphere, footWkt);
    utm.setUTM(zone, hemisphere, outCS.vertDef());
    const bool footSet = foot.set(footWkt, outCS.vertDef());
    return geo::validUTMzone(zone) && footSet;
}

bool Inputs::validOutputTransform(bool& outValid, bool& imagesOk, bool& gcpsOk) const
{
    outValid = outCS.valid();
    if (!outValid) {
        // Nothing needs an output system while neither the images nor the
        // GCPs are georeferenced.
        imagesOk = !enoughGeotaggedImages();
        gcpsOk = !gcps.hasGeotags(gcpCS.isWGS84(), true);
        return false;
    }
    imagesOk = ProcCoordConverter::validOutputTransform(images);
    gcpsOk = ProcCoordConverter::validOutputTransform(gcps);
    return imagesOk && gcpsOk;
}

bool Inputs::validOutputTransform() const
{
    bool outValid = false;
    bool imagesOk = false;
    bool gcpsOk = false;
    return validOutputTransform(outValid, imagesOk, gcpsOk);
}

bool Inputs::makeOutCSFixed()
{
    outFixed = false;
    recalcOutCS();
    proj_coord_systems_t::fixOutCS();
    return true;
}

bool Inputs::setOutCS(const geo::SystemDef& def, bool convertFixedOffset)
{
    const geo::SystemDef old = userOutDef;
    if (!geo::OutCoordSystem::validWktOut(def.wkt)) {
        if (!userOutDef.wkt.isEmpty() && !outCS.isGeogCS())
            return false;
        recalcOutCS();
        return !outCS.isGeogCS();
    }
    if (!outFixed)
        userOutDef.clear();
    geo::SystemDef chosen = def;
    if (!geo::equal(chosen, defaultOutCSDef(), 1.0)) {
        userOutDef = chosen;
        // Still not the default: a geographic choice, which never becomes
        // the output system.
        if (!geo::equal(chosen, defaultOutCSDef(), 1.0)) {
            userOutDef.clear();
            chosen = defaultOutCSDef();
        }
    }
    if (outCS.equalDefs(chosen))
        return true;
    if (convertFixedOffset && outFixed) {
        const geo::CoordSystemConverter move{geo::CoordSystem(old), geo::CoordSystem(chosen)};
        Eigen::Vector3d moved;
        if (move.a2b(fixedOffset, moved))
            fixedOffset = moved;
    }
    recalcOutCS();
    return true;
}


bool Inputs::recommendGcpCSAsNewOutCS(geo::SystemDef& proposal) const
{
    if (gcpCS.convertable(outCS) || !gcps.hasGeotags(gcpCS.isWGS84(), true))
        return false;
    proposal = madeDef(gcpCS);
    if (!gcpCS.isGeogCS())
        return true;
    bool hemisphere = true;
    const int zone = calcUTMZone(hemisphere);
    if (zone <= 0)
        return false;
    geo::CoordSystem utm(QStringLiteral("WGS84"), kDefaultVert);
    if (!utm.setUTM(zone, hemisphere, outCS.vertDef()))
        return false;
    proposal = madeDef(utm);
    return !outCS.equalDefs(proposal);
}

bool Inputs::setGCPCSandUpdateGCPs(const geo::SystemDef& def, bool southOriented)
{
    if (gcpCS.equalDefs(def) && southOriented == geo::falseSouthOriented())
        return false;
    const geo::CoordSystem old = gcpCS;
    geo::setFalseSouthOriented(southOriented);
    setGCPCS(def, false);
    const geo::CoordSystemConverter convert{old, geo::CoordSystem(def)};

    std::vector<Gcp> updated;
    updated.reserve(gcps.size());
    for (const auto& entry : gcps) {
        Gcp g = entry.second;
        Eigen::Vector3d q;
        if (g.type == GCP_2D) {
            if (convert.a2b(g.position, q))
                g.position.z() = q.z();
        } else if (g.type == MANUAL_TIE_POINT && g.explicit3dPosition) {
            if (convert.a2b(g.position, q))
                g.position = q;
        }
        g.accuracyXY = convert.aDist2bDist(g.accuracyXY);
        g.accuracyZ = convert.aDist2bDist(g.accuracyZ);
        updated.push_back(g);
    }
    for (const Gcp& g : updated)
        replaceGCPbyId(g);
    return true;
}

// --- merging ----------------------------------------------------------------------------------

std::map<std::uint64_t, std::uint64_t> Inputs::merge(const Inputs& other, const QString& rigSuffix,
                                                     bool mergeTiePoints, bool skipNamesakeObjects)
{
    // The steps below walk other's containers while growing this project's.
    if (&other == this) {
        const Inputs copy = other;
        return merge(copy, rigSuffix, mergeTiePoints, skipNamesakeObjects);
    }

    // Control points first: their new ids renumber the marks and polylines.
    std::map<std::uint64_t, std::uint64_t> gcpIds;
    for (const auto& entry : other.gcps) {
        Gcp stored;
        if (addGCPByLocation(entry.second, stored, mergeTiePoints))
            gcpIds[entry.first] = stored.id;
    }

    const std::map<std::uint64_t, std::uint64_t> cameraIds =
        mergeCameras(other.cameras, cameras, other.rigs, rigs, rigSuffix);

    // Fewer than three geotags cannot place a project: they are not carried
    // over.
    const bool enough = other.enoughGeotaggedImages();
    for (const InputImage& source : other.images) {
        if (indexOfImage(source.path) != kNoCameraId)
            continue;
        InputImage added;
        added.setPath(source.path);
        added.group = source.group;
        added.exif = source.exif;
        added.geo = source.geo;
        if (!enough)
            added.geo.clearGeotag();
        // An image without a camera model stays without one.
        const auto camera = cameraIds.find(source.cameraId);
        added.cameraId = camera == cameraIds.end() ? kNoCameraId : camera->second;
        added.enabled = source.enabled;
        addImage(added);
    }

    for (const InputImage& source : other.images) {
        const std::uint64_t w = indexOfImage(source.path);
        if (w == kNoCameraId)
            continue;
        for (const auto& entry : source.marks) {
            const auto mapped = gcpIds.find(entry.first);
            if (mapped == gcpIds.end())
                continue;
            const GcpOnImage& m = entry.second;
            const GcpOnImage mark(mapped->second, m.x, m.y, m.scale);
            const auto existing = images[w].marks.find(mark.gcpId);
            // The mark placed at the finer zoom wins; on a tie the one here stays.
            if (existing != images[w].marks.end() && existing->second.scale <= mark.scale)
                continue;
            addIGCP(w, mark);
        }
    }

    removeUnassignedCameras();

    const auto ownBox = objects.find<ClippingBox>();
    const auto otherBox = other.objects.find<ClippingBox>();
    if (otherBox && !ownBox) {
        objects.add(otherBox);
    } else if (otherBox && ownBox) {
        log_info() << QStringLiteral("Each sub-project has a clipping box defined with different coordinates.") +
                          QStringLiteral("Only one clipping box can exist per project.") +
                          QStringLiteral("By convention, the first clipping box is kept in the merged project") +
                          QStringLiteral(" and the others are discarded.");
    }

    const QString pointGroup = PointGroup::classTypeName();
    const QString clippingBox = ClippingBox::classTypeName();
    for (const auto& entry : other.objects.findAll<UserObject>()) {
        const UserObjectCRef& object = entry.second;
        const QString type = object->typeName();
        if (type == pointGroup || type == clippingBox)
            continue;
        const std::shared_ptr<UserObject> copy = mergeObject(object, gcpIds);
        if (identicalObject(object)) {
            if (skipNamesakeObjects)
                continue;
            for (int n = 1; n <= 999; ++n) {
                copy->setName(object->name() + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')'));
                if (!identicalObject(copy))
                    break;
            }
        }
        objects.add(copy);
    }
    return cameraIds;
}

} // namespace zomra
