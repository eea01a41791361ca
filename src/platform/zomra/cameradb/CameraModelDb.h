#pragma once
// The camera model database: camera models with their band configurations,
// the names of EXIF camera ids, and rig models. Two parts: the internal
// database (built from the built-in text database or a downloaded one) and
// the user's database (models the user created or edited). Lookups search
// the user's database first unless told to stay in the internal one
// ("restricted").
//
// Files: the text database (comma-separated sections, see CameraDbIo) and
// the XML files of both parts, version kCameraDbVersion.
//
// Thread-safety: every CameraModelDb member locks the database's mutex; the
// process-wide instance (serviceCamDB()) may be used from any thread.

#include <zomra/PlatformExport.h>

#include <zomra/model/CameraData.h>
#include <zomra/model/InputImage.h>
#include <zomra/model/Rig.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace zomra {

// The version of the database formats and of their settings keys.
constexpr unsigned long kCameraDbVersion = 19;

// A camera model of the database. Fields in order: serial number, internal
// parameters (whose name is the model's name), band configurations, the
// time of the last change (seconds since 1970, 0 unknown) and the EXIF
// camera id text the model was made for (may be empty).
//
// Copy copies every field (the texts share their data). Move takes the
// vectors (band configurations, and those of the parameters), leaving the
// source with empty ones, and copies the texts and plain fields.
struct ZOMRA_PLATFORM_EXPORT CameraModelFromDB {
    QString serial;
    CameraParams params;
    std::vector<bands_t> bandConfigs;
    std::uint64_t modified = 0;
    QString exifId;

    CameraModelFromDB() = default;
    CameraModelFromDB(const CameraModelFromDB&) = default;
    CameraModelFromDB& operator=(const CameraModelFromDB&) = default;
    CameraModelFromDB(CameraModelFromDB&& o) noexcept;
    CameraModelFromDB& operator=(CameraModelFromDB&& o) noexcept;

    const QString& name() const { return params.name; }

    // Index of the first configuration whose band names are `names` (same
    // count, same order, exact), -1 when none.
    int bandConfigIndexByNames(const QStringList& names) const;
    // The configuration that fits the camera's bands best: the first with
    // the same band values, else the first with the same names, else the
    // first with as many bands; -1 when none does (always for a camera
    // without bands).
    int bestBandConfigIndex(const CameraData& camera) const;
    // The camera is this model: same internal model (equalInternals, name
    // not compared) and, with checkBands, a camera without bands or one
    // whose bands equal some configuration by value.
    bool contains(const CameraData& camera, bool checkBands) const;
    // Takes the camera's parameters (its name included) and serial number;
    // the camera's bands become the only configuration (none when it has
    // none). The change time and the EXIF id stay.
    void setParamsAndReplaceBands(const CameraData& camera);

    // A usable model: valid name, image size, positive pitch and focal
    // length, principal point inside the image; band configuration `band`
    // (when >= 0) exists and has valid bands. `msg` tells what is wrong.
    bool valid(QString& msg, int band = -1) const;
    // Same serial, parameters and band configurations.
    bool equal(const CameraModelFromDB& o) const;
    // Adds the configuration unless an equal one (same band values) exists;
    // returns its index.
    int addBands(const bands_t& bands);
    // Index of the configuration with the same band values (names,
    // wavelengths, widths), -1 when none.
    int bandConfigIndexByValues(const bands_t& bands) const;
    // A project camera model from this one: parameters, serial and the first
    // band configuration (none when there is none); id kNoCameraId.
    CameraData camera() const;
};

// Fills a project camera model from a database model: its parameters with
// `source`, its serial and the bands of configuration `bandConfig` (-1: the
// bands stay). The camera's name is kept when the model has none.
ZOMRA_PLATFORM_EXPORT void copyCameraModelToParams(const CameraModelFromDB& model, CameraSource source, CameraData& camera,
                             int bandConfig);

// A name a camera model can be stored under: not blank, no control
// characters.
ZOMRA_PLATFORM_EXPORT bool validCameraName(const QString& name);

// Where the database keeps its files and settings.
struct ZOMRA_PLATFORM_EXPORT CameraDbSettings {
    QString name = QStringLiteral("cameradb"); // settings group of the database
    QString dataFolder;                        // folder of the XML files
    QString builtinTextDB = QStringLiteral(":/zomra_camera.csv");
    bool allowUserDB = true;
    bool userDBReadOnly = false;

    QString userDBLoadFileName(unsigned long version) const;
    QString internalDBFileName(unsigned long version) const;
    // The settings key of the date of the internal database.
    QString appSettingsPathDate() const;
};

namespace cameradb {
// The settings key of the database `text` of that version: "text/v<version>".
ZOMRA_PLATFORM_EXPORT QString settingsPath(const QString& text, unsigned long version);
// One line of the text database for the model (see CameraDbIo).
ZOMRA_PLATFORM_EXPORT QString cameraParams2Text(const CameraModelFromDB& model, unsigned long version);
ZOMRA_PLATFORM_EXPORT QString rigModel2Text(const RigModel& model, unsigned long version);
// The inverse of cameraParams2Text / rigModel2Text; false, `msg` set, for a
// malformed line (the output is then unspecified).
ZOMRA_PLATFORM_EXPORT bool text2CameraParams(const QString& line, unsigned long version, CameraModelFromDB& model, QString& msg);
ZOMRA_PLATFORM_EXPORT bool text2RigModel(const QString& line, unsigned long version, RigModel& model, QString& msg);
} // namespace cameradb

class ZOMRA_PLATFORM_EXPORT CameraModelDb
{
public:
    CameraModelDb() = default;
    CameraModelDb(const CameraModelDb&) = delete;
    CameraModelDb& operator=(const CameraModelDb&) = delete;

    // Empties both parts and takes the settings.
    void reset(const CameraDbSettings& settings);
    CameraDbSettings settings() const;
    void setUserDBStatus(bool allowed);
    void setUserDBReadOnly(bool readOnly);
    bool loadingUserDBAllowed() const;

    bool emptyDB() const;
    bool emptyInternalDB() const;
    bool emptyUserDB() const;
    void clear();

    // (name, serial) of every model compatible with the metadata, user
    // models first, each once.
    void cameraNames(const ExifInfo& exif, std::vector<std::pair<QString, QString>>& pairs) const;

    // The model with that name (exact) and serial number. Without
    // serialRequired a model of that name with no serial number, else any
    // model of that name, is taken when none has the serial. User models come
    // first unless `restricted`.
    bool findCameraModel(const QString& name, const QString& serial, bool serialRequired, CameraModelFromDB& model,
                         bool restricted) const;
    // The model for an EXIF camera id: the name the id maps to, else a model
    // made for that id, else a model named as the id.
    bool findCameraModel(const ExifID& id, const QString& serial, CameraModelFromDB& model, bool restricted) const;
    bool containsCameraModel(const QString& name, const QString& serial, bool restricted) const;

    // Stores the model in the user database (replacing one with the same
    // name and serial). False when the user database is read-only or the
    // name is not valid.
    bool setCameraModel(const CameraModelFromDB& model, bool user);
    bool removeCameraModel(const QString& name, const QString& serial, bool user);
    // setCameraModel(convert2CameraModel(camera)) with the EXIF id, and the
    // mapping of that id to the camera's name when the id is valid.
    bool addCamera(const CameraData& camera, const ExifInfo& exif);

    // The database name for an EXIF camera id; empty when none.
    QString exifId2cameraName(const ExifID& id, bool restricted) const;
    bool setMapping(const ExifID& id, const QString& name, bool user);

    static CameraModelFromDB convert2CameraModel(const CameraData& camera);
    // Where a project camera model comes from: the user database (1 when the
    // internal one holds a model of that name too), the internal database,
    // estimated from the metadata, or the project file.
    CameraSource calcCameraSource(const CameraData& camera, const ExifInfo& exif) const;

    bool findRigModel(const QString& name, RigModel& model, bool restricted) const;
    // Some rig model (user models too unless restricted or not allowed) has
    // a camera whose camera-model key is `exifModel`, letter case ignored.
    bool containsRigModelForExifString(const QString& exifModel, bool restricted = false) const;
    // The rig model that matches the most cameras of the filter; false when
    // none matches.
    bool findBestRigModel(const rig_filter_t& filter, bool restricted, RigModel& model) const;
    // Name -> number of matched cameras of every matching rig model.
    void rigNames(const rig_filter_t& filter, std::map<QString, std::size_t>& names) const;
    bool setRigModel(const RigModel& model, bool user);
    bool removeRigModel(const QString& name, bool user);
    CameraSource calcRigSource(const RigModel& model) const;

private:
    friend class CameraDbIo;
    struct Part {
        std::vector<CameraModelFromDB> cameras;
        std::map<QString, QString> mappings; // EXIF id -> name
        std::map<QString, RigModel> rigs;
        bool empty() const { return cameras.empty() && rigs.empty() && mappings.empty(); }
    };

    // Match levels of findLocked.
    enum Match { ExactSerial, ExactOrNoSerial, AnySerial };
    const CameraModelFromDB* findLocked(const Part& part, const QString& name, const QString& serial,
                                        Match match) const;

    mutable std::recursive_mutex m_mutex;
    CameraDbSettings m_settings;
    Part m_internal;
    Part m_user;
};

// The process-wide database; never null.
ZOMRA_PLATFORM_EXPORT CameraModelDb* serviceCamDB();

// Loading and saving the database.
//
// The text database: UTF-8 lines; empty lines and lines starting with "#"
// are ignored; "[version]", "[rigs]", "[cameras]" and "[mappings]" start a
// section. The version section holds 19. Fields are comma-separated and may
// be quoted with '"' ("" inside quotes is one quote). A camera line is
//   name,serial,exif id,width,height,sensor width mm,sensor height mm,
//   pixel size um,focal length mm,principal point x mm,y mm,type,
//   R1,R2,R3,T1,T2,bands
// where bands is empty or configurations separated by "|", each
// "config name:" followed by bands "name/wavelength/width" separated by ";".
// Empty numbers are 0; a pixel size of 0 comes from the sensor width.
// A mapping line is "exif id,name". A rig line is
//   name,detection,mode,reference position,camera count, then per camera
//   camera name,serial,detection string,model,enabled,rx,ry,rz,tx,ty,tz
class ZOMRA_PLATFORM_EXPORT CameraDbIo
{
public:
    explicit CameraDbIo(CameraModelDb& db) : m_db(db) {}

    // Loads the internal part from `internalPath` and the user part from
    // `userPath`; an empty path leaves that part alone. False when a given
    // file cannot be read or parsed (that part is then unchanged).
    bool loadXML(const QString& internalPath, const QString& userPath);
    // Loads the user file of the newest earlier version and saves it under
    // the current one; false when there is none.
    bool loadAndSavePreviousUserXML();
    // Parses the text database (empty: the built-in resource of the
    // settings), makes it the internal part and saves it as the internal
    // file when a data folder is set. False, nothing changed, for a text that
    // is malformed, of another version or without camera models.
    bool loadAndSaveInternalTextDB(const QString& text);
    void clearUserXML();
    // Adds the models of a user file to the user part; false on failure.
    bool addUserXML(const QString& path);
    bool saveUserXML();
    bool exportUserXML(const QString& path);

    // The last error text.
    const QString& message() const { return m_message; }

private:
    CameraModelDb& m_db;
    QString m_message;
};

} // namespace zomra
