#pragma once
// Camera models of a project: the internal parameters of one model
// (CameraParams), a project's camera model with its bands (CameraData) and
// the collection of a project's camera models by id (CamerasData).
//
// Units: image sizes and pixel positions in pixels, with (0, 0) the top-left
// corner of the image, x along the rows; lengths on the sensor in
// millimetres, measured from the top-left corner of the sensor; the pixel
// pitch in micrometres.
//
// Plain values; copies are deep. Nothing here throws.

#include <zomra/PlatformExport.h>

#include <zomra/model/Bands.h>
#include <zomra/model/Enums.h>

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace zomra {

// The camera id that stands for "no camera".
constexpr std::uint64_t kNoCameraId = ~std::uint64_t(0);

// The range of sample values a camera records for one pixel data type (for
// example 12-bit data in 16-bit samples: DUInt16, 0, 4095).
struct ZOMRA_PLATFORM_EXPORT PixelRange {
    DataType type = DNone;
    double min = 0.0;
    double max = 0.0;

    bool operator==(const PixelRange& o) const { return type == o.type && min == o.min && max == o.max; }
    bool operator!=(const PixelRange& o) const { return !(*this == o); }
};

// The perspective (pinhole) model: focal length and the radial (R1-R3) and
// tangential (T1, T2) distortion coefficients. distortionCount says how many
// coefficients the model uses: 0 none, 3 R1-R3, 5 all of them.
struct ZOMRA_PLATFORM_EXPORT PerspectiveParams {
    double focalLength = 0.0;   // mm
    double focalLengthPx = 0.0; // px
    double R1 = 0.0;
    double R2 = 0.0;
    double R3 = 0.0;
    double T1 = 0.0;
    double T2 = 0.0;
    std::uint64_t distortionCount = 0;

    bool operator==(const PerspectiveParams& o) const;
    bool operator!=(const PerspectiveParams& o) const { return !(*this == o); }
};

// The fisheye model: the radius on the sensor as a polynomial of the angle
// to the optical axis, rho(theta) = p0 + p1 theta + ... + p_degree
// theta^degree, with p1 fixed to 1, followed by the affine map (c d; e f)
// onto the image. p0 may be fixed to 0; the affine map may be symmetric
// (d = e = 0, f = c). The degree is 3 or 4; -1 means "no polynomial".
class ZOMRA_PLATFORM_EXPORT FisheyeParams
{
public:
    // Degree 3, p0 fixed to 0, coefficients (0, 1, 0, 0), c = f = 1,
    // d = e = 0, not symmetric.
    FisheyeParams();

    int degree() const { return m_degree; }
    void setDegree(int degree) { m_degree = degree; }

    bool p0zero() const { return m_p0zero; }
    void setP0zero(bool p0zero) { m_p0zero = p0zero; }

    // p0 .. p_degree as stored.
    const std::vector<double>& coefficients() const { return m_p; }
    // Coefficient i, 0 beyond the stored ones.
    double coefficient(std::size_t i) const { return i < m_p.size() ? m_p[i] : 0.0; }
    // Sets coefficient i, growing the list with zeros when needed.
    void setCoefficient(std::size_t i, double value);
    void setCoefficients(const std::vector<double>& p) { m_p = p; }

    // The affine map as stored; while symAffine() holds, d and e read as 0
    // and f as c.
    double c() const { return m_c; }
    double d() const { return m_symAffine ? 0.0 : m_d; }
    double e() const { return m_symAffine ? 0.0 : m_e; }
    double f() const { return m_symAffine ? m_c : m_f; }
    void setc(double c) { m_c = c; }
    void setd(double d) { m_d = d; }
    void sete(double e) { m_e = e; }
    void setf(double f) { m_f = f; }
    // Sets all five; a symmetric map stores d = e = 0 and f = c.
    void setAffine(bool symmetric, double c, double d, double e, double f);
    bool symAffine() const { return m_symAffine; }
    // Switching to symmetric stores d = e = 0 and f = c.
    void setSymAffine(bool symmetric);

    // Brings the stored values in line with the flags: the coefficient list
    // gets degree + 1 entries (none for degree -1), p1 = 1, p0 = 0 when
    // p0zero(); a symmetric map stores d = e = 0 and f = c.
    void validate();

    // Same flags, degree, coefficients and affine map as the accessors give
    // it (a symmetric map compares d = e = 0 and f = c).
    bool operator==(const FisheyeParams& o) const;
    bool operator!=(const FisheyeParams& o) const { return !(*this == o); }

private:
    std::vector<double> m_p;
    bool m_p0zero = true;
    bool m_symAffine = false;
    double m_c = 1.0;
    double m_d = 0.0;
    double m_e = 0.0;
    double m_f = 1.0;
    int m_degree = 3;
};

// The internal parameters of one camera model. The principal point and the
// focal length are kept both in pixels and in millimetres; pixel2mm() and
// mm2pixel() derive one from the other through the pixel pitch. Pixels are
// square: the pitch is one value.
//
// Fields, in order: name, width, height, principal point x and y in pixels,
// sensor width and height, pixel size, principal point x and y in
// millimetres, model type, shutter model, perspective block, fisheye block,
// dynamic-stretching types, pixel ranges, source, radiometric correction.
//
// Copy copies every field. Move takes the vectors (the fisheye coefficients
// and the pixel ranges), leaving the source with empty ones, and copies
// every other field, the name included.
struct ZOMRA_PLATFORM_EXPORT CameraParams {
    QString name;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    double ppx = 0.0; // principal point, px
    double ppy = 0.0;
    double sensorWidth = 0.0;  // mm
    double sensorHeight = 0.0; // mm
    double pixelSize = 0.0;    // um
    double ppxMm = 0.0;        // principal point, mm
    double ppyMm = 0.0;
    CameraType type = CameraPerspective;
    ShutterModelType shutter = ShutterGlobal;
    PerspectiveParams perspective;
    FisheyeParams fisheye;
    // Bit t is set when images of DataType t are normalised with a dynamic
    // histogram stretch rather than with a fixed value range.
    std::uint64_t dynamicStretching = 0;
    std::vector<PixelRange> pixelRanges;
    CameraSource source = CameraSourceNone;
    RadiometricCorrectionType radiometricCorrection = RadiometricNone;

    CameraParams() = default;
    CameraParams(const CameraParams&) = default;
    CameraParams& operator=(const CameraParams&) = default;
    CameraParams(CameraParams&& o) noexcept;
    CameraParams& operator=(CameraParams&& o) noexcept;

    // Derives the millimetre values (principal point, focal length, sensor
    // size) from the pixel values and the pixel pitch; the pitch is taken
    // from the sensor width when it is not set. The sensor size becomes image
    // size times pitch, so the pixels are square afterwards. False, nothing
    // changed, when the image size is 0 or no pitch is known.
    bool pixel2mm();
    // Derives the pixel values (principal point, focal length) from the
    // millimetre values and the pitch (taken from the sensor width when it is
    // not set). False, nothing changed, when the image size is 0 or no pitch
    // is known.
    bool mm2pixel();

    // Change the pixel pitch (directly, or through the sensor width or height
    // over the image width or height) and derive the millimetre values from
    // the unchanged pixel values (pixel2mm). False, nothing changed, for a
    // value that is not a finite positive number, or when the image width
    // (height) needed by setSensorWidth (setSensorHeight) is 0. With an image
    // size of 0, setPixelSize keeps the pitch alone.
    bool setSensorWidth(double mm);
    bool setSensorHeight(double mm);
    bool setPixelSize(double um);

    // Brings dependent values in line with the model: perspective
    // coefficients beyond distortionCount become 0 (R1 needs 1, R2 and R3
    // need 3, T1 and T2 need 5); the fisheye block is validated; a spherical
    // model gets the principal point at the image and sensor centre and the
    // global shutter.
    void validate();

    // The sensor size and the image size give the same pitch in x and y
    // (relative difference at most 1e-3). True when either size is 0.
    bool hasSquarePixels() const;

    // Sets every number of the internal model to 0: principal point, sensor
    // size, pitch, the perspective block (distortion count included) and the
    // fisheye coefficients and affine map. Name, image size, type, shutter,
    // flags, pixel ranges, source and radiometric correction stay.
    void clearParams();

    // Same model: type, image size, principal point in pixels, pitch and the
    // perspective and fisheye blocks (exact comparison).
    bool equalInternals(const CameraParams& o) const;

    // The stored range of `type`: true with min and max set; false, min and
    // max unchanged, when none is stored.
    bool pixelValue(DataType type, double& min, double& max) const;

    bool usesDynamicHistogramStreching(DataType type) const;
    void setUsesDynamicHistogramStreching(DataType type, bool uses);

    // Every field equal (exact).
    bool operator==(const CameraParams& o) const;
    bool operator!=(const CameraParams& o) const { return !(*this == o); }
};

// A camera model of a project.
struct ZOMRA_PLATFORM_EXPORT CameraData {
    std::uint64_t id = kNoCameraId; // equal to its key in CamerasData
    QString serial;
    CameraParams params;
    bands_t bands;
    bool bandsFromUser = false;      // bands defined by the user or the project
    bool vignettingFromExif = false; // vignetting taken from image metadata
    bool distortionFromExif = false; // distortion taken from image metadata

    const QString& name() const { return params.name; }
    void setName(const QString& name) { params.name = name; }

    // Image size not 0; with checkName a non-blank name; with
    // checkInternals a usable internal model: finite values, a positive pixel
    // pitch, a principal point inside the image and, by type, a positive
    // focal length (perspective) or a polynomial of degree 3 or 4 with an
    // invertible affine map (fisheye).
    bool valid(bool checkName, bool checkInternals) const;

    // No name, no serial number and image size 0x0.
    bool empty() const;
    // Everything but the id back to the default.
    void clearData();

    bool equalImageSize(std::uint64_t width, std::uint64_t height) const;

    void setBands(const bands_t& newBands, bool fromUser);

    // name + ("_" + bands.joinBandNames(false) when the bands are not empty
    // and not RGB) + "_" + width + "x" + height, as "Sequoia_Green_1280x960".
    QString uniqueName() const;
    // The name, followed by " (" serial ")" when there is a serial number.
    QString fullName() const;

    // One weight per band in band order, 0 for garbage bands; without bands
    // the three equal weights of an RGB camera.
    std::vector<double> bandWeights() const;

    // Same serial number, parameters and flags; with compareBands also the
    // same bands and user-bands flag. The id is not compared.
    bool equal(const CameraData& o, bool compareBands) const;

    // One model can stand in for the other in a project: same name, image
    // size and internal model (equalInternals) and bands with the same names
    // in the same order. Serial number, source and flags are not compared.
    bool exchangeable(const CameraData& o) const;

    // Every field equal, the id included.
    bool operator==(const CameraData& o) const;
    bool operator!=(const CameraData& o) const { return !(*this == o); }
};

// The camera models of a project by id, iterated in ascending id.
class ZOMRA_PLATFORM_EXPORT CamerasData : public std::map<std::uint64_t, CameraData>
{
public:
    using std::map<std::uint64_t, CameraData>::erase;

    // Stores the camera and returns its id: the camera's own id when it is
    // not kNoCameraId and not in use, else a new one (the largest id plus
    // one, 0 for an empty collection; the smallest free id when the largest
    // is kNoCameraId - 1). The stored record's id is set to it.
    std::uint64_t add(CameraData camera);
    // Replaces camera `id` (the stored id stays `id`); false when absent.
    bool update(std::uint64_t id, const CameraData& camera);
    // Removes camera `id`; false when absent.
    bool erase(const std::uint64_t& id);
    bool contains(std::uint64_t id) const { return find(id) != end(); }

    // The camera's uniqueName(), followed by "_" + k when other cameras share
    // it, k being its 1-based rank by id among them. Empty for an absent id.
    QString cameraUniqueName(std::uint64_t id) const;

    // The lowest id with that name (exact), or kNoCameraId.
    std::uint64_t findFirst(const QString& name) const;
    // All ids with that name, ascending.
    std::vector<std::uint64_t> findAll(const QString& name) const;

    // Not empty and every camera valid(true, true).
    bool validCameras() const;
    // Not empty and every camera of that type.
    bool hasOnlyProjectionType(CameraType type) const;
};

} // namespace zomra
