#pragma once
// The images of a project: their metadata (ExifInfo), their geotag (GeoData)
// and the image record itself (InputImage).
//
// Plain values; copies are deep. Nothing here throws.

#include <zomra/PlatformExport.h>

#include <zomra/math/RotationMatrix.h>
#include <zomra/model/Bands.h>
#include <zomra/model/CameraData.h>
#include <zomra/model/Enums.h>
#include <zomra/model/Gcp.h>

#include <Eigen/Core>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <limits>
#include <map>
#include <vector>

namespace zomra {

// The key that identifies a camera kind in image metadata: the camera model
// with its white space removed, "_", the focal length in millimetres with
// one decimal, "_", width "x" height, as "PHANTOMVISIONFC200_5.0_4608x3456".
// Without a model the key starts with "_" ("_4.3_1024x768", or
// "_0.0_4000x3000" when the focal length is unknown as well).
class ZOMRA_PLATFORM_EXPORT ExifID
{
public:
    ExifID() = default;
    explicit ExifID(const QString& id) : m_id(id) {}

    static ExifID make(const QString& model, double focalLengthMm, std::uint64_t width, std::uint64_t height);

    const QString& text() const { return m_id; }
    bool empty() const { return m_id.isEmpty(); }

    bool operator==(const ExifID& o) const { return m_id == o.m_id; }
    bool operator!=(const ExifID& o) const { return m_id != o.m_id; }
    bool operator<(const ExifID& o) const { return m_id < o.m_id; }

private:
    QString m_id;
};

// What the metadata of an image file says. Filled by the metadata reader;
// every field keeps its default when the file does not carry it.
struct ZOMRA_PLATFORM_EXPORT ExifInfo {
    QString make;
    QString model;
    QString name;
    QString serialNumber;
    ExifID cameraId;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    DataType dataType = DNone;
    std::uint64_t bandCount = 0;
    std::uint64_t pageCount = 0; // 0 for a plain single-page image
    // The bands the metadata describes (names and wavelengths), if any.
    bands_t bands;
    // Rig of a tagged or multi-page image, and the index of its camera in
    // the rig (all ones when absent).
    QString rigName;
    std::uint64_t rigCameraIndex = ~std::uint64_t(0);
    Eigen::Vector3d rigRelatives = Eigen::Vector3d::Zero(); // rotation angles, degrees
    bool rigRelativesPresent = false;
    // GPS position (altitude, latitude, longitude in degrees).
    Eigen::Vector3d gps = Eigen::Vector3d::Zero();
    bool gpsPresent = false;
    double accuracyXY = 0.0;
    double accuracyZ = 0.0;
    bool accuracyPresent = false;
    Eigen::Vector3d ypr = Eigen::Vector3d::Zero(); // yaw, pitch, roll, degrees
    bool yprPresent = false;
    // A second altitude some cameras record beside the GPS position (such as
    // the height above the take-off point); NaN when absent.
    double altitude = std::numeric_limits<double>::quiet_NaN();
    // Capture time, seconds since 1970-01-01 UTC; 0 when absent.
    double captureTime = 0.0;

    // Optics, as the metadata records them; 0 when absent.
    double focalLength = 0.0;   // mm
    double focalLength35 = 0.0; // 35 mm equivalent focal length, mm
    // Focal plane resolution converted to pixels per millimetre.
    double focalPlaneResX = 0.0;
    double focalPlaneResY = 0.0;
    // Distance from the camera to the subject, metres; 0 when absent.
    double distance = 0.0;
    // Exposure: F-number, exposure time in seconds, ISO speed.
    double fNumber = 0.0;
    double exposureTime = 0.0;
    double iso = 0.0;

    // --- radiometric calibration image ---
    // Kind of radiometric calibration image the metadata declare the image
    // to be (the capture of a reflectance target); 0 for an ordinary image,
    // any other value for a calibration image.
    std::int32_t calibrationImage = 0;
    // --- end radiometric calibration image ---

    // --- irradiance and gyro rate ---
    // Sun irradiance per band from the camera's irradiance sensor, in band
    // order; empty when the metadata carries none.
    std::vector<double> irradiance;
    // Angular rate of the platform at capture, as the metadata records it
    // (only compared between images of one project); 0 when absent.
    double gyroRate = 0.0;
    // --- end irradiance and gyro rate ---

    // Nothing identifies the camera: no make, model or camera id and an
    // image size of 0.
    bool empty() const;
    // Width or height is 0.
    bool zeroImageSize() const;
    // The camera id identifies a camera kind: it is not empty and either
    // names a camera model or, built without one, carries a focal length
    // above 0 ("_4.3_1024x768"). The id of an image size alone
    // ("_0.0_4000x3000") is not valid.
    bool validCameraId() const;
    // Images of the same camera kind: same make, model, image size, data
    // type and band count and the same band names; with
    // compareCameraId also the same camera id. The serial number is not
    // compared.
    bool similar(const ExifInfo& o, bool compareCameraId) const;
    // The serial number, white space removed at both ends.
    QString getSerialNumber() const;
    // The model with its white space simplified; the make when there is no
    // model; "Unknown" when there is neither.
    QString safeCameraModel() const;
    // A multi-page image of the Tetracam MCA multispectral camera family.
    bool isTetracamMCA() const;
    QStringList bandsNames() const { return bands.bandsNames(); }
    std::vector<double> centralWaveLengths() const { return bands.centralWaveLengths(); }
};

// The geotag of an image. Unset values are zeros.
struct ZOMRA_PLATFORM_EXPORT GeoData {
    // WGS84 position: altitude, latitude, longitude (degrees).
    Eigen::Vector3d gps = Eigen::Vector3d::Zero();
    // Position in the image coordinate system.
    Eigen::Vector3d xyz = Eigen::Vector3d::Zero();
    // Orientation as omega/phi/kappa; when opkSelected it is the orientation
    // in use, else the yaw/pitch/roll triple is.
    OmegaPhiKappa opk{UnitDegrees};
    bool opkSelected = false;
    YawPitchRoll ypr{UnitDegrees};
    // The camera looks along the platform's down axis (true) or along its
    // forward axis, as a gimbal camera (false); see
    // RotationMatrix::setYawPitchRoll.
    bool perpCamera = true;
    double accXY = 0.0; // horizontal accuracy, unit of the image system
    double accZ = 0.0;  // vertical accuracy
    // Capture time, seconds since 1970-01-01 UTC; 0 when none.
    double time = 0.0;

    // Position, orientation and accuracies back to unset; the time stays.
    void clearGeotag();
    // gpsValid(gps) for a geographic image system, else xyzValid(xyz).
    bool validGps(bool geographic) const;
    // The orientation in use is set.
    bool validOri() const;
};

// One image of a project.
struct ZOMRA_PLATFORM_EXPORT InputImage {
    QString path; // the image's identity
    QString fileName;
    ExifInfo exif;
    QString group;
    GeoData geo;
    std::uint64_t cameraId = kNoCameraId;
    std::map<std::uint64_t, GcpOnImage> marks; // by GCP id
    bool enabled = true;

    InputImage() = default;
    InputImage(const QString& path, const QString& group, const GeoData& geo, const ExifInfo& exif,
               std::uint64_t cameraId, const std::map<std::uint64_t, GcpOnImage>& marks);

    // Sets the path and the file name (its last "/"-separated component).
    void setPath(const QString& path);
    void setExif(const ExifInfo& exif) { this->exif = exif; }

    // The capture time of the geotag, seconds.
    double time() const { return geo.time; }
    // A capture time that is finite and not 0.
    bool hasTime() const;
    DataType dType() const { return exif.dataType; }
    // The path ends in ".tif" or ".tiff" (letter case ignored).
    bool isTiff() const;
    // Readers and the display use the file directly: 8-bit samples, 1, 3 or
    // 4 bands, a single page.
    bool isStandard() const;
};

} // namespace zomra
