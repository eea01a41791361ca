#pragma once
// What a project is made of before processing: its coordinate systems, camera
// models, camera rigs, images, ground control points and user objects.
//
// Addressing: an image by its position in `images` (image index), a camera
// model by its camera id (the key in `cameras`), a rig by its position in
// `rigs`. The value with all bits set (kNoCameraId, written -1) means none.
// An image's path is its identity: no two images of one inputs share a path
// (exact, case-sensitive comparison).
//
// Positions: WGS84 positions are (altitude, latitude, longitude); positions
// in a project coordinate system follow <zomra/geo/CoordSystem.h>.
//
// No lock: the inputs belong to the thread that owns the project parameters.
// baseDir() and imageUniqueName() fill a cache although they are const, so
// even concurrent readers of one instance need outside serialisation.

#include "libzomra/coord/ProcCoordConverter.h"
#include "libzomra/params/Rig.h"

#include <zomra/geo/CoordSystem.h>
#include <zomra/model/CameraData.h>
#include <zomra/model/Gcp.h>
#include <zomra/model/InputImage.h>
#include <zomra/model/ObjectContainer.h>

#include <Eigen/Core>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <vector>

namespace zomra {

// The project coordinate systems: the converter frames plus the user's
// explicit choices of GCP and output system and the fixed state, in which
// the output system, its UTM zone and its processing offset no longer follow
// the data because processing results exist.
//
// An empty definition (empty WKT) means "not chosen". Copies are member-wise.
class proj_coord_systems_t : public ProcCoordConverter
{
public:
    // imgCS and gcpCS WGS84 with a geoid height of 0, outCS the built-in
    // arbitrary system in metres; no user choice; not fixed.
    proj_coord_systems_t();

    // Back to the state of construction for everything above. The site
    // calibration, utmCS, utmUnitCS and the processing offset stay.
    void clear();

    // Mean WGS84 position of the project: of every image (enabled or not)
    // with a valid WGS84 position when imgCS converts to WGS84; otherwise,
    // or without such an image, of the GCPs that constrain at least two
    // coordinates and have a valid WGS84 position when gcpCS converts to
    // WGS84. False, mean (0, 0, 0), when nothing counts.
    bool calcGPSmean(const std::vector<InputImage>& images, const gcps_t& gcps, Eigen::Vector3d& mean) const;
    // UTM zone of that mean; false with zone 0 and hemisphere true when
    // there is no mean or no zone.
    bool calcUTMZone(const std::vector<InputImage>& images, const gcps_t& gcps, int& zone, bool& hemisphere) const;
    // The processing offset the data propose: the mean output position of
    // the GCPs that are not tie points and convert into the output system;
    // only without any, the mean of the enabled images' geotags in the output
    // system. Each component is the mean plus one half, truncated toward
    // zero; (0, 0, 0) when nothing converts.
    Eigen::Vector3d calcXYZmean(const std::vector<InputImage>& images, const gcps_t& gcps) const;

    // Enters the fixed state on this converter's own output system, UTM zone
    // and offset.
    void fixOutCS();
    // Enters the fixed state with the UTM zone and offset of another
    // converter (the output definition remembered is still this one's).
    void fixOutCS(const ProcCoordConverter& other);

    void setSiteCalibration(const geo::SiteCalibration& calibration) { siteCalibration = calibration; }

    geo::SystemDef userGcpDef;
    geo::SystemDef userOutDef;
    bool outFixed = false;
    int fixedUtmZone = 0;
    bool fixedUtmHemisphere = true;
    QString fixedStdFootWkt;
    Eigen::Vector3d fixedOffset = Eigen::Vector3d::Zero();
};

// One group of images that share pixel data type, bands and group name.
struct ImageGroupInfo {
    DataType dataType = DNone;
    bands_t bands; // of the images' camera model
    QString group;
    std::vector<std::uint64_t> imageIndices; // ascending

    // Same data type, group and bands (band by band); neither the band set's
    // name nor the indices are compared.
    bool operator==(const ImageGroupInfo& o) const;
    bool operator!=(const ImageGroupInfo& o) const { return !(*this == o); }
};

// Position of the first group named exactly "group1", or kNoCameraId (-1).
std::uint64_t findGroup1(const std::vector<ImageGroupInfo>& groups);

class Inputs : public proj_coord_systems_t
{
public:
    // Why fixGeotags changed the geotags of a camera's images.
    enum FixGeotagReason : std::int32_t {
        NO_HORIZONTAL_POSITION = 0,          // an image has no horizontal position
        REPEATED_POSITION = 1,               // 80 % or more share one position; discarded
        IMPRECISE_ALTITUDE_KNOWN_CAMERA = 2, // known drone camera with a zero metadata altitude
        IMPRECISE_ALTITUDE_OTHER_CAMERA = 3, // the same drone with another camera id
    };

    Inputs() = default;

    // --- whole inputs -------------------------------------------------------

    // Resets the coordinate systems (proj_coord_systems_t::clear) and empties
    // cameras, images, GCPs and user objects. The rigs stay.
    void clear();

    // --- images -------------------------------------------------------------

    // Image i; std::out_of_range when i is not below the image count.
    const InputImage& image(std::uint64_t i) const { return images.at(i); }
    InputImage& image(std::uint64_t i) { return images.at(i); }

    // Appends a copy; false, nothing changed, when an image with the same path
    // exists.
    bool addImage(const InputImage& image);

    // The deepest directory holding every image, computed on first use and
    // cached until images are added or the cache is reset; empty without
    // images.
    QString baseDir() const;
    // Forgets the cached base directory; call after changing image paths in
    // place.
    void resetBaseDirCache() { m_baseDirCache = QString(); }

    // A name of image i unique in the project: its path relative to
    // baseDir(), without its extension, with each of \ ? " . / : * < > |
    // replaced by "_" and one leading "_" dropped. std::out_of_range when i
    // is not below the image count.
    QString imageUniqueName(std::uint64_t i) const;

    std::uint64_t noEnabledImages() const;
    // More than two enabled images.
    bool enoughEnabledImages() const { return noEnabledImages() > 2; }

    // Geotags. An image is geotagged when its WGS84 position is valid (image
    // system WGS84) or its image-system position is valid (any other system).
    // isGeotagged throws std::out_of_range for an index not below the image
    // count.
    bool isGeotagged(std::uint64_t i) const;
    std::uint64_t noGeotaggedImages() const;
    // At least three geotagged images, enabled or not.
    bool enoughGeotaggedImages() const { return noGeotaggedImages() >= 3; }
    std::uint64_t noEnabledGeotaggedImages() const;
    // At least three enabled geotagged images, and at least 75 % of the
    // enabled images.
    bool enoughEnabledGeotaggedImagesForPlanar() const;
    // Every enabled image is geotagged and has a valid orientation; true
    // without enabled images.
    bool allEnabledImagesHaveGpsAndImu() const;

    // Recomputes each image's WGS84 position from its image-system position
    // (geographic image system: the other way round; arbitrary: zeros).
    void updateImageGeotags();

    // Repairs known faults of geotags (missing horizontal positions, zero
    // altitudes of one drone camera, positions repeated by most images of a
    // camera); force also repairs the camera whose altitudes are known to be
    // usable. The result tells, per camera id, the last repair made.
    std::map<std::uint64_t, FixGeotagReason> fixGeotags(bool force);

    // --- image groups -------------------------------------------------------

    // The group of every image in image order, duplicates removed (the first
    // occurrence kept).
    QStringList groups() const;
    // The groups of distinct data type, bands and name, in the order of their
    // first images.
    std::vector<ImageGroupInfo> distinctiveGroups() const;
    // Names the images that have no group (after their single real band, or
    // "group1", "group2"...), joins an unnamed group to an equal "group1"
    // and numbers names that clash ignoring case.
    void setDefaultGroups();
    // Empty, or starting with "(", ")", "." or a digit 0-9.
    static bool invalidGroupName(const QString& name);
    // True with `name` set to the first group of groups() that is invalid.
    bool hasInvalidGroupName(QString& name) const;

    // --- camera models ------------------------------------------------------

    // Stores a model and returns the camera id it got (CamerasData::add).
    std::uint64_t addCamera(const CameraData& camera);
    // The camera model of image i: std::out_of_range when i is not below the
    // image count; an empty model (image size 0x0) when the image's camera id
    // names no model.
    const CameraData& camera(std::uint64_t i) const;
    // Fills in a zero image width or height of the models of one drone
    // camera whose size the model name gives.
    void validateCamerasFromApp();

    // --- rigs ---------------------------------------------------------------

    // Appends a copy; nothing is checked.
    void addCameraRig(const Rig& rig) { rigs.push_back(rig); }

    // --- control points -----------------------------------------------------

    // Adds a point, settling clashes: a point with the same id and label is
    // taken as that point (nothing changes); another point's id gives a new
    // id; an empty label becomes "gcp<id+1>" ("mtp<id+1>" for a manual tie
    // point); a label in use gets a numbered suffix. `stored` receives the
    // point as stored. Always true.
    bool addGCP(const Gcp& gcp, Gcp& stored);
    bool addGCP(const Gcp& gcp);
    // label + "_" + (k + 1), k being the numeric suffix of the last point, in
    // id order, whose label contains `label` and splits at "_" into two
    // parts (0 without one). A non-numeric suffix counts as none, and the
    // number grows until the label is not in use.
    QString getSameGcpLabelWithIncNumber(const QString& label) const;
    // Overwrites the point with gcp's id; the old label stays when the new
    // one is another point's. False when no point has that id.
    bool replaceGCPbyId(const Gcp& gcp);
    // Removes, with a warning each, the marks lying outside their image
    // (bounds inclusive). Images whose camera model has no size keep theirs.
    void validateIGCPs();
    // Recomputes the WGS84 position of every GCP from its GCP-system position,
    // or the other way round for points that only have a WGS84 position.
    void updateGcpsGeotags();

    // --- user objects -------------------------------------------------------

    // Sets the vertices of every polyline to its control points' positions
    // in the processing frame; a vertex whose control point is missing is
    // removed with a warning. The control points used get their explicit 3D
    // position flag.
    void updateLinestripObjects();
    // Adds a clipping box named "Clipping Box" at the default place in the
    // output system when the project has none.
    void updateClippingBox();

    // --- coordinate systems -------------------------------------------------

    // The user's GCP system when chosen, else the image system.
    geo::SystemDef defaultGCPCSDef() const;
    // The default output system: a projected or local system of the user's
    // choice (or of the GCP or image system); otherwise, for a georeferenced
    // project (three geotagged images or GCPs with geographic coordinates),
    // the UTM system of the data (in the fixed state with feet preferred, the
    // remembered foot-based system when one is remembered); otherwise the
    // arbitrary local system in metres (feet when preferred). zone and
    // hemisphere receive the UTM zone of the data; the two flags the tests
    // made. A standard foot-based system is not proposed from the data.
    geo::SystemDef defaultOutCSDef(int& zone, bool& hemisphere, bool& enoughGeotaggedImages,
                                   bool& geotaggedGCPs) const;
    geo::SystemDef defaultOutCSDef() const;
    // Recomputes the output system (when its definition changes), the UTM
    // helpers, the site calibration's projected system (while disabled) and
    // the processing offset (kept while fixed) from the data.
    void recalcOutCS();
    // Enters the fixed state on a step-1 converter, then recalcOutCS().
    void fixOutCS(const ProcCoordConverter& converter);
    // Sets the GCP system (an empty definition does nothing) and remembers it
    // as the user's choice when it differs from the default or the GCPs carry
    // geographic coordinates. With recalcOut, recalcOutCS() when the default
    // output system changed.
    void setGCPCS(const geo::SystemDef& def, bool recalcOut);
    // Sets the image system (only its vertical definition when the WKT is
    // unchanged); the GCP system follows it when the project has no GCP.
    // False, nothing changed, for an empty definition or one that defines no
    // system.
    bool setImgCS(const geo::SystemDef& def);
    // Sets the image, GCP and output systems read from a project file. The
    // output definition is taken when its WKT makes an output system or the
    // output system is fixed; otherwise the output system is recomputed from
    // the data. True unless a fixed output system rejects the definition.
    bool setProcConv(const geo::SystemDef& img, const geo::SystemDef& gcp, const geo::SystemDef& out);

    // --- data ---------------------------------------------------------------

    CamerasData cameras;
    std::vector<Rig> rigs;
    std::vector<InputImage> images;
    gcps_t gcps;
    ObjectContainer objects;

private:
    // setOutCS without moving the fixed offset into the new system.
    bool applyOutCS(const geo::SystemDef& def);

    mutable QString m_baseDirCache; // null: not computed
};

namespace sensefly {
// Whether an image was taken by a senseFly drone: its metadata name or model
// is one of the plane names ("eBee", "eXom", "swingletCAM"), or its make is
// "senseFly"; texts trimmed, letter case ignored.
bool isExifFromSensefly(const ExifInfo& exif);
} // namespace sensefly

} // namespace zomra
