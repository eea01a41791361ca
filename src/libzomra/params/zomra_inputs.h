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

#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/params/zomra_rig.h"

#include <zomra/camera/CameraRig.h>
#include <zomra/geo/CoordSystem.h>
#include <zomra/model/CameraData.h>
#include <zomra/model/Gcp.h>
#include <zomra/model/InputImage.h>
#include <zomra/model/ObjectContainer.h>

#include <Eigen/Core>

#include <QSet>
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
    // That zone and the WKT of the standard foot-based system at the mean
    // position ("" without a mean or without such a system there).
    void calcStdOutCSs(const std::vector<InputImage>& images, const gcps_t& gcps, int& zone, bool& hemisphere,
                       QString& footWkt) const;
    // While fixed the remembered zone, hemisphere and foot-based WKT; else
    // calcStdOutCSs.
    void getStdOutCSs(const std::vector<InputImage>& images, const gcps_t& gcps, int& zone, bool& hemisphere,
                      QString& footWkt) const;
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

    // Equal converters (ProcCoordConverter::equal), user GCP and output
    // definitions equal within 1.0 (geo::equal), and the fixed state (flag,
    // zone, hemisphere, foot-based WKT, offset) exactly equal: a NaN offset
    // value makes two records unequal.
    bool operator==(const proj_coord_systems_t& other) const;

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
    // By group name alone (QString order, case-sensitive).
    bool operator<(const ImageGroupInfo& o) const { return group < o.group; }
};

// Position of the first group named exactly "group1", or kNoCameraId (-1).
std::uint64_t findGroup1(const std::vector<ImageGroupInfo>& groups);

// The rig a camera id belongs to, for ordering images.
struct RigCameraMeanTime {
    std::uint64_t rigIndex = kNoCameraId; // -1: in no rig
};

// The processing order of images (Inputs::sortImages), a strict weak
// ordering: images of rigs first, by rig index, then images outside rigs.
// Within a rig by capture time, file name (ignoring case), camera id; outside
// rigs by camera id, capture time, path (ignoring case). A capture time that
// is not a number sorts after every other time of its rig or camera.
struct CameraTimePathImageSorting {
    std::map<std::uint64_t, RigCameraMeanTime> rigOf; // by camera id

    bool operator()(const InputImage& a, const InputImage& b) const;
};

// The file-name order of rig images (Inputs::sortRigImagesByFilename): the
// key is the file name with, for a camera that has a cut length c
// (0 < c < length), its first c characters moved to the end; keys compare
// ignoring case.
struct RigImageSorting {
    std::map<std::uint64_t, std::int32_t> cutLength; // by camera id

    QString key(const InputImage& image) const;
    bool operator()(const InputImage& a, const InputImage& b) const;
};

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

    // Appends many images in a row with addImage's check, through a hash of
    // the paths instead of a pass over every image (loading a project of tens
    // of thousands of images). Valid while nothing else changes `images`.
    class ImageAppender {
    public:
        explicit ImageAppender(Inputs& inputs);
        // As addImage: false, nothing changed, when the path is held already.
        bool add(InputImage image);

    private:
        Inputs& m_inputs;
        QSet<QString> m_paths;
    };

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
    std::uint64_t noDisabledImages() const { return images.size() - noEnabledImages(); }
    // More than two enabled images.
    bool enoughEnabledImages() const { return noEnabledImages() > 2; }

    // Builds the record from the arguments and adds it as addImage(image).
    bool addImage(const QString& path, const QString& group, const ExifInfo& exif, const GeoData& geo,
                  std::uint64_t cameraId, const std::map<std::uint64_t, GcpOnImage>& marks);
    // Erases image i (later images move down by one) with its marks; camera
    // models and GCPs stay. std::out_of_range when i is not below the image
    // count.
    void removeImage(std::uint64_t i);
    // Erases every image whose metadata reports a zero width or height and
    // logs how many went; returns that number.
    std::uint32_t removeImagesWithZeroSize();

    // Lookups by path (exact comparison). findByPath: true with the first
    // match's index, false with index = image count. indexOfImage: the index
    // or -1.
    bool findByPath(const QString& path, std::uint64_t& index) const;
    std::uint64_t indexOfImage(const QString& path) const;
    // Clears `out` and appends, ascending, every image whose file name
    // (findByFilename) or path's base name, file::basename (findByBasename),
    // equals `name`. True when any.
    bool findByFilename(const QString& name, std::vector<std::uint64_t>& out) const;
    bool findByBasename(const QString& name, std::vector<std::uint64_t>& out) const;
    // The first image, among those findByFilename(name) gives (or, when it
    // gives none, findByBasename(name)), whose camera model's
    // CamerasData::cameraUniqueName equals cameraName; -1 when none.
    std::uint64_t indexOfImageForCameraModel(const QString& name, const QString& cameraName) const;
    // out[i] = the position of image i's path in `paths`
    // (file::findPathInList), -1 when absent; true when every image was
    // found. `out` has one entry per image.
    bool indicesForPaths(const QStringList& paths, std::vector<std::uint64_t>& out) const;
    // True with `path` = the path of the first image whose file does not
    // exist; false, `path` untouched, when all exist.
    bool hasInvalidPath(QString& path) const;
    // The path of image i relative to the directory `path`.
    // std::out_of_range when i is not below the image count.
    QString baseFilePath(const QString& path, std::uint64_t i) const;
    // The capture time of image i as text (time::doubleToTimeString; empty
    // for no usable time). std::out_of_range when i is not below the image
    // count.
    QString time(std::uint64_t i) const;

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
    // The groups of the images of that data type and metadata band count, in
    // image order, duplicates removed.
    QStringList groups(DataType type, std::uint64_t bandCount) const;
    // Renames distinctive groups that share a name: after sorting them by
    // name, the first of a run keeps it, the others become "name_1",
    // "name_2"... (a run of unnamed groups starts at "_1").
    void correctConflictingGroupNames();
    // No image of the group is enabled (also for a name no image carries).
    bool isGroupDisabled(const QString& name) const;
    // Every image of the group is taken by an enabled secondary camera of a
    // rig, and the first rig holding its camera has mode 0 or 2 (true for a
    // name no image carries).
    bool isGroupFeatureless(const QString& name) const;
    // The images of group `name`, ascending, of one layout: images of data
    // type 0 are skipped, and so is an image whose data type differs from
    // that of the last image taken unless its camera model's bands equal
    // that image's (band by band). `type` and `bands` receive those of the
    // last image taken (0 and an empty set without any). True when an image
    // was taken. Expects every image of the group to have a camera model.
    bool filter(const QString& name, std::vector<std::uint64_t>& indices, DataType& type, bands_t& bands) const;

    // --- image order ----------------------------------------------------------

    // Puts the images into processing order (CameraTimePathImageSorting over
    // the rigs' camera ids); the images of one rig of which some lack a
    // capture time are then re-sorted by file name. Every image index
    // changes: hold none across this call.
    void sortImages();
    // Re-sorts images first..last (both included) so that images taken
    // together by the cameras of a rig follow each other, when the range
    // holds the images in blocks per camera and the cameras' file names share
    // a numbering after a camera-specific prefix (CAM1_0001, CAM2_0001,
    // CAM1_0002...). Nothing when first > last; last is clamped to the last
    // image.
    void sortRigImagesByFilename(std::uint64_t first, std::uint64_t last);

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

    // With check, false (nothing changed) when model `camera` does not fit
    // the first image of model `id` (compatibleWithId); else replaces model
    // `id` (CamerasData::update) and returns its result.
    bool replaceCamera(std::uint64_t id, const CameraData& camera, bool check);
    // Moves every image of model fromId to model toId. False when toId names
    // no model or toId does not fit the first image of fromId; with
    // removeFrom model fromId is then erased, unless it is toId itself. True
    // when an image moved (the erase happens even when none did).
    bool assignCamera(std::uint64_t fromId, std::uint64_t toId, bool removeFrom);
    // Erases model `id`. Without force, false (nothing changed) while an
    // image uses it; with force its images are left without a model. False
    // for -1 or an absent model.
    bool removeCamera(std::uint64_t id, bool force);
    // Gives image i model `id`. False for an index out of range or an absent
    // model; with check also when the model, not empty, does not fit the
    // image's metadata (which is not empty).
    bool setCamera(std::uint64_t i, std::uint64_t id, bool check);
    // Model `id` exists, is valid (name and internals) and fits every image
    // that uses it.
    bool cameraValid(std::uint64_t id) const;
    std::uint64_t noValidCameras() const;
    // Erases the models that no image uses, and with each the rigs that
    // contain it and the rigs without secondary cameras.
    void removeUnassignedCameras();
    // Image i must be normalised before processing: its model has neither 1
    // nor 3 bands, or its pixels are neither 8-bit nor 16-bit unsigned of
    // the full range (the model's range for them from 0 to above 65000).
    // std::out_of_range when i is not below the image count.
    bool needsNormalised(std::uint64_t i) const;

    // --- rigs ---------------------------------------------------------------

    // Appends a copy; nothing is checked.
    void addCameraRig(const Rig& rig) { rigs.push_back(rig); }
    // Every field of rig r becomes `rig`'s; false when r is not a rig index.
    bool replaceCameraRig(std::uint64_t r, const Rig& rig);
    // Erases rig r (later rigs move down) and the camera models of all its
    // cameras; false when r is not a rig index.
    bool removeCameraRig(std::uint64_t r);
    // Erases the models of rig cameras that no image uses, and the rigs that
    // lost a model that way or have no secondary cameras.
    void removeUnassignedRigCameras();
    // Sets the processing mode of rig r; std::out_of_range when r is not a
    // rig index.
    void setRigProcessingMode(std::uint64_t r, RigSecondaryProcType mode);

    // The first rig containing image i's camera (Rig::contains: the
    // reference camera or an enabled secondary camera). std::runtime_error
    // "The image: <i> is not on a rig" when none; std::out_of_range when i is
    // not below the image count.
    const Rig& rig(std::uint64_t i) const;
    // rig(i) is a standard rig (mode below 6); false when image i is on no
    // rig.
    bool isRigStd(std::uint64_t i) const;
    // Image i's camera is an enabled secondary camera of some rig.
    // std::out_of_range when i is not below the image count.
    bool isRigSecondary(std::uint64_t i) const;
    // The first rig with camera id `id` at some position (Rig::cameraIndex):
    // true with its index and the position; false with position -1 and
    // rigIndex untouched.
    bool rigCamera(std::uint64_t id, std::uint64_t& rigIndex, std::int64_t& position) const;
    // The first rig containing camera id `id`: true with its index.
    bool rigCamera(std::uint64_t id, std::uint64_t& rigIndex) const;
    bool rigCamera(std::uint64_t id) const;
    // The models of the reference camera and of every secondary camera,
    // enabled or not, exist.
    bool rigContainsAllCameraIds(const Rig& rig) const;

    // The calibrated rig processing uses for rig r: its name, reference
    // camera and enabled secondary cameras with their relative poses and
    // tolerances; translations and their tolerances in the unit of the
    // output system (metres when its unit factor is not positive), rotation
    // tolerances in radians. std::out_of_range when r is not a rig index.
    CameraRig cameraRig(std::uint64_t r) const;

    // The camera-database rig model describing `rig`: its settings, and per
    // camera the detection string and, when an image uses the camera's
    // model, the serial number and camera model of the first such image, the
    // model's bands when they are user bands, and the model's name when it is
    // not the image's metadata camera id. A model camera is enabled exactly
    // when an image uses its model.
    RigModel rig2RigModel(const Rig& rig) const;

    // Every valid camera model fits each image that uses it, and no image
    // uses an invalid model. With log, the first misfit is explained in
    // error lines. Changes nothing.
    bool compatibleCameras(bool log) const;

    // When four images of the band sensors of the multispectral Sequoia
    // camera are present, its RGB images become camera 4 of the same
    // metadata rig.
    void patchExifSequoiaRGBforRig();

    // --- EXIF ---------------------------------------------------------------

    // Reads image i's EXIF/XMP from its file (readExifFromImage: the record
    // is replaced, by an empty one when reading fails) and, when that worked
    // and the image has a camera model, refines the model from the metadata:
    // a model whose unique name is not a valid camera name takes the image
    // size; the bands are merged (replaced when they disagree with the
    // metadata's); the result is stored only when the merge succeeded and
    // the first image of the model stays compatible with it. Returns whether
    // the EXIF could be read. std::out_of_range when i is not below the
    // image count.
    bool loadExif(std::uint64_t i);
    // loadExif of every image; an image whose new metadata identify its
    // camera, by model or by focal length and size (ExifInfo::validCameraId),
    // gets the geotag they give in the image
    // system (geo::geoFromExif), the others keep theirs. Then sortImages(),
    // so every image index changes: look images up again by path. Returns
    // how many images' EXIF could be read.
    std::uint64_t loadAllExifAndSort();

    // --- geotags --------------------------------------------------------------

    // At least one geotagged image.
    bool geotaggedImages() const { return noGeotaggedImages() > 0; }
    // At least three enabled geotagged images, and at least half of the
    // enabled images.
    bool enoughEnabledGeotaggedImagesForTriangulation() const;
    // Some control point proper (not a check or tie point) carries a
    // surveyed position in the GCP system (its WGS84 position when that
    // system is WGS84).
    bool hasGeotaggedGCPs() const;
    // The number of GCPs of types 0 to 2 that carry a surveyed position.
    std::uint64_t noGeotaggedGCPs() const;
    // hasGeotaggedGCPs() or enoughGeotaggedImages().
    bool hasGeotags() const;
    // Position, orientation and accuracies of every image back to unset.
    void clearGeotags();
    // Whether the geotags are exactly what the images' metadata give: with a
    // WGS84 image system, every image whose metadata carry a valid GPS
    // position has that position (within 1 cm), the metadata accuracies and
    // the metadata yaw/pitch/roll (not replaced by omega/phi/kappa); and at
    // least one image has such metadata. False without images or with
    // another image system.
    bool imageGeotagsFromExif() const;
    // Replaces the geotag of image i by the one its metadata give
    // (geo::geoFromExif in the image system) when the metadata identify the
    // camera, by model or by focal length and size (ExifInfo::validCameraId);
    // false, nothing changed, otherwise.
    // std::out_of_range when i is not below the image count.
    bool loadExifGeo(std::uint64_t i);
    // The same for every image; returns how many geotags were replaced.
    std::uint64_t loadExifGeo();
    // Erases every image that isGeotagged() rejects, logs how many went and
    // returns that number. The base-directory cache is reset when any went.
    int removeNonGeotaggedImages();
    // Writes one line per image, no header: file name, then the three
    // image-system coordinates and, when the yaw/pitch/roll is valid, its
    // three stored angles, separated by ","; numbers with 10 significant
    // digits ("%.10g"). A file name holding ",", a double quote or a line
    // break is written in double quotes, inner quotes doubled. An existing
    // file is truncated. False when it cannot be opened or a write fails (a
    // partly written file stays).
    bool generateGeoCSVFile(const QString& path) const;

    // --- control points -----------------------------------------------------

    // Adds a point, settling clashes: a point with the same id and label is
    // taken as that point (nothing changes); another point's id gives a new
    // id; an empty label becomes "gcp<id+1>" ("mtp<id+1>" for a manual tie
    // point); a label in use gets a numbered suffix. `stored` receives the
    // point as stored. Always true.
    bool addGCP(const Gcp& gcp, Gcp& stored);
    bool addGCP(const Gcp& gcp);
    // label + "_" + (k + 1), k being the largest numeric suffix among the
    // points whose label contains `label` and splits at "_" into two parts
    // (0 without one). A non-numeric suffix counts as none, and the number
    // grows until the label is not in use.
    QString getSameGcpLabelWithIncNumber(const QString& label) const;
    // Overwrites the point with gcp's id; the old label stays when the new
    // one is another point's. False when no point has that id.
    bool replaceGCPbyId(const Gcp& gcp);
    // Removes, with a warning each, the marks lying outside their image
    // (bounds inclusive). Images whose camera model has no size keep theirs.
    void validateIGCPs();

    // Lookups. By label: the first point in id order with exactly that
    // label. Without a match (or for an empty label) false, and `out` or the
    // returned point is a default Gcp.
    bool gcp(const QString& label, Gcp& out) const;
    Gcp gcp(const QString& label) const;
    bool gcp(std::uint64_t id, Gcp& out) const;
    Gcp gcp(std::uint64_t id) const;
    // The number of images (only enabled ones with onlyEnabled) holding a
    // mark of the point.
    std::uint64_t noImagesWithGCP(const Gcp& gcp, bool onlyEnabled) const;
    // At least two images, enabled or not, hold a mark of the point.
    bool enoughImages(const Gcp& gcp) const;
    // The marks of point `id` by image index.
    std::map<std::uint64_t, GcpOnImage> igcpsByGCP(std::uint64_t id) const;
    // Two points share a label.
    bool identicalGCPLabels() const;
    // A point of `other` would clash with a manual tie point here: a point
    // of other that is no manual tie point has the label of one of this
    // project's tie points, or a tie point of other has the label of any
    // point here.
    bool identicalTiePointLabels(const Inputs& other) const;
    // Writes one line per point in id order, no header: label, x, y, z of
    // the GCP-system position separated by ","; numbers with 10 significant
    // digits. A label holding ",", a double quote or a line break is
    // written in double quotes, inner quotes doubled. An existing file is
    // truncated. False when it cannot be opened or a write fails.
    bool generateGcpCSVFile(const QString& path) const;

    // Adds a new manual tie point (id 0 unless taken, an "mtp<id+1>" label)
    // with point's two accuracies and otherwise default values; `point`
    // receives the stored point. Always true.
    bool addTiePoint(Gcp& point);
    // Adds a point or merges it into one standing at the same place (or,
    // for a manual tie point with mergeTiePoints, into one of the same
    // label). An added point whose id is taken gets a new one; its label is
    // the given one or the first free one of label_1 ... label_49. False,
    // nothing added and `stored` a default Gcp, when none of those is free;
    // else `stored` receives the point as stored.
    bool addGCPByLocation(const Gcp& gcp, Gcp& stored, bool mergeTiePoints);
    // Whether a and b are one point, and the point they make (always with
    // a's id). Tie points (type 3) are one only with mergeTiePoints, equal
    // labels, a a tie point and b not: merged is then b with a's id. Other
    // points are one when they stand within 1 cm in the GCP system; merged
    // is b with a's id when a is a check point and b not, or when neither
    // is a check point, the types differ and b constrains more coordinates;
    // else a.
    bool mergeGCPs(const Gcp& a, const Gcp& b, Gcp& merged, bool mergeTiePoints) const;
    // Removes the point with gcp's id (or `id`) and its marks on every
    // image; false when no point has that id.
    bool removeGCP(const Gcp& gcp);
    bool removeGCP(std::uint64_t id);
    // Removes every point and every mark.
    void removeAllGCPs();
    // Sets (inserts or replaces) the mark of image `image` for the mark's
    // point; true. std::out_of_range when image is not below the image
    // count.
    bool addIGCP(std::uint64_t image, const GcpOnImage& mark);
    // Removes the point's mark from one image; true. std::out_of_range when
    // image is not below the image count.
    bool removeIGCPs(std::uint64_t image, const Gcp& gcp);
    // Removes the point's marks from every image.
    void removeIGCPs(const Gcp& gcp);
    // The image's marks become `marks` without those of points that do not
    // exist. An image index out of range does nothing.
    void replaceIGCPs(std::uint64_t image, const std::map<std::uint64_t, GcpOnImage>& marks);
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
    // Some object here has the name of `object` (exact comparison); false
    // for a null object.
    bool identicalObject(const UserObjectCRef& object) const;
    // Some object of `other` that is not a point group has the name of an
    // object here.
    bool identicalMergableObjects(const Inputs& other) const;
    // A copy of another project's object for this project: a polyline's
    // vertices are relinked to the control points gcpIds maps them to
    // (other's id -> this project's id), and vertices whose point is not
    // mapped are dropped; the new vertices get their positions from the
    // next updateLinestripObjects(). Other kinds are plain copies. Null for
    // a null object.
    std::shared_ptr<UserObject> mergeObject(const UserObjectCRef& object,
                                            const std::map<std::uint64_t, std::uint64_t>& gcpIds) const;

    // --- coordinate systems -------------------------------------------------

    // The user's GCP system when chosen, else the image system.
    geo::SystemDef defaultGCPCSDef() const;
    // The default output system: a projected or local system of the user's
    // choice (or of the GCP or image system); otherwise, for a georeferenced
    // project (three geotagged images or GCPs with geographic coordinates),
    // the UTM system of the data, or, with feet preferred, the standard
    // foot-based system of the data (the remembered one while fixed) when
    // there is one; otherwise the arbitrary local system in metres (feet
    // when preferred). zone and hemisphere receive the UTM zone of the data
    // (the remembered zone while fixed with feet preferred); the two flags
    // the tests made.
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

    using proj_coord_systems_t::calcUTMZone;
    // The UTM zone of the project's mean WGS84 position (0, hemisphere true,
    // without one).
    int calcUTMZone(bool& hemisphere) const;
    // calcStdOutCSs and getStdOutCSs of this project's images and GCPs.
    using proj_coord_systems_t::calcStdOutCSs;
    using proj_coord_systems_t::getStdOutCSs;
    void calcStdOutCSs(int& zone, bool& hemisphere, QString& footWkt) const
    {
        calcStdOutCSs(images, gcps, zone, hemisphere, footWkt);
    }
    void getStdOutCSs(int& zone, bool& hemisphere, QString& footWkt) const
    {
        getStdOutCSs(images, gcps, zone, hemisphere, footWkt);
    }
    // The two standard output systems proposed for the data: `utm` the UTM
    // system of the data's zone, `foot` the standard foot-based system there,
    // both with the output system's vertical definition. True only when the
    // zone is valid and a foot-based system was set.
    bool stdOutCSs(geo::CoordSystem& utm, geo::CoordSystem& foot) const;

    using ProcCoordConverter::validOutputTransform;
    // Whether the output system is valid (outValid) and the geotags
    // (imagesOk) and GCPs (gcpsOk) convert into it. Without a valid output
    // system the result is false, and imagesOk / gcpsOk tell whether the
    // images / GCPs can do without one (too few geotags / no geographic
    // GCP).
    bool validOutputTransform(bool& outValid, bool& imagesOk, bool& gcpsOk) const;
    bool validOutputTransform() const;
    // Recomputes the output system from the data and fixes it on its own
    // offset and UTM zone. True.
    bool makeOutCSFixed();
    // Sets the output system. A definition that makes no output system is
    // refused (false, nothing changed) while a projected or local choice of
    // the user stands; otherwise the output system is recomputed from the
    // data and the result tells whether it is not geographic. A geographic
    // choice gives the default output system of the data. With
    // convertFixedOffset and a fixed output system, the fixed offset is
    // moved into the new system (kept when that fails).
    bool setOutCS(const geo::SystemDef& def, bool convertFixedOffset);
    // Proposes an output system the GCPs can reach when they carry
    // geographic coordinates but do not convert into the output system: a
    // projected (or local) GCP system itself, for a geographic one the UTM
    // system of the data's zone (false when that is already the output
    // system or there is no zone).
    bool recommendGcpCSAsNewOutCS(geo::SystemDef& proposal) const;
    // Changes the GCP system (and the process-wide south orientation of the
    // geo library) and carries the GCPs over: a 2D GCP gets its z converted,
    // a manual tie point with an explicit 3D position its whole position;
    // other points keep their numbers, taken as given in the new system.
    // Accuracies are converted as distances. The output system is not
    // recalculated. False, nothing changed, when the system and the south
    // orientation are those already set.
    bool setGCPCSandUpdateGCPs(const geo::SystemDef& def, bool southOriented);

    // --- merging --------------------------------------------------------------

    // Adds the inputs of another project to these, one sub-project of a
    // merge: its control points (merged by place, see addGCPByLocation,
    // mergeTiePoints passed on), its camera models and rigs (mergeCameras;
    // rigSuffix is appended to the names of the rigs added and, when not
    // empty, makes every model and rig of other a new one), its images
    // whose paths are new here (without geotags when other has fewer than
    // three; an image without a camera model stays without), the marks of
    // merged points on every image of other (a mark here is replaced only by
    // one placed at a smaller scale), its clipping box when this project has
    // none (else an info line), and its other user objects but point groups,
    // polylines relinked to the merged points. An object whose name exists
    // here is dropped with skipNamesakeObjects, else added as "name (n)"
    // with the first free n (up to 999). Camera models and rigs no image
    // uses are removed afterwards. The coordinate systems are not touched.
    // Returns other's camera ids mapped to this project's (mergeCameras).
    std::map<std::uint64_t, std::uint64_t> merge(const Inputs& other, const QString& rigSuffix, bool mergeTiePoints,
                                                 bool skipNamesakeObjects);

    // --- data ---------------------------------------------------------------

    CamerasData cameras;
    std::vector<Rig> rigs;
    std::vector<InputImage> images;
    gcps_t gcps;
    ObjectContainer objects;

private:
    mutable QString m_baseDirCache; // null: not computed
};

namespace sensefly {
// Whether an image was taken by a senseFly drone: its metadata name or model
// is one of the plane names ("eBee", "eXom", "swingletCAM"), or its make is
// "senseFly"; texts trimmed, letter case ignored.
bool isExifFromSensefly(const ExifInfo& exif);
} // namespace sensefly

} // namespace zomra
