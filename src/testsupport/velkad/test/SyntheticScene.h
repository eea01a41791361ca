#pragma once
// A synthetic photogrammetric scene with known truth: a textured surface (a
// triangulated heightfield with box-shaped buildings standing on it), known
// cameras looking at it, their rendered images and the image files with EXIF
// that an image loader reads.
//
// Frames and conventions:
// - The world is a local east/north/up frame in metres whose origin sits at a
//   known WGS84 position (LocalFrame). Camera centres become GPS positions
//   through it.
// - Cameras are the platform's calibrated cameras (zomra::CalibCamera, global
//   shutter): a pose R, c with Xc = R^T (X - c), the camera frame x right,
//   y down, z viewing; pixels as the camera models define them, (0, 0) the
//   top-left corner of the image, so the centre of pixel (i, j) is at
//   (i + 0.5, j + 0.5). Projections go through zomra::projection, so the
//   truth and the system agree on every convention.
// - Images are 8-bit BGR (cv::Mat CV_8UC3).
//
// The surface is textured with multi-scale noise, blobs and edges drawn from
// a seeded generator, filtered by a mip pyramid so the texture never aliases;
// object silhouettes and markers are supersampled. Lighting is Lambertian
// from a fixed sun, so the appearance of a surface point does not depend on
// the view. Everything follows from the options: one seed gives the same
// scene and the same image bytes on every run.
//
// Thread-safety: a built scene is immutable; its const members may run
// concurrently.

#include <zomra/camera/CalibCamera.h>
#include <zomra/camera/CameraModels.h>
#include <zomra/math/RotationMatrix.h>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <opencv2/core.hpp>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace velkad::test {

// A local east/north/up frame tangent to the WGS84 ellipsoid at its origin.
class LocalFrame
{
public:
    // origin: WGS84 (altitude, latitude, longitude), degrees and metres above
    // the ellipsoid, the order ExifInfo::gps uses.
    explicit LocalFrame(const Eigen::Vector3d& origin = Eigen::Vector3d(100.0, 45.0, 10.0));

    const Eigen::Vector3d& origin() const { return m_origin; }
    // Local (east, north, up) -> WGS84 (altitude, latitude, longitude).
    Eigen::Vector3d toWgs84(const Eigen::Vector3d& local) const;
    // WGS84 (altitude, latitude, longitude) -> local (east, north, up).
    Eigen::Vector3d fromWgs84(const Eigen::Vector3d& wgs84) const;

private:
    Eigen::Vector3d m_origin;
    Eigen::Vector3d m_ecefOrigin;
    Eigen::Matrix3d m_axes; // columns: east, north, up in ECEF
};

// An axis-aligned box standing on the ground.
struct SceneBox {
    Eigen::Vector3d min;
    Eigen::Vector3d max;
};

// A high-contrast target on the surface: a white disc of `radius` metres
// around `centre` inside a black ring out to twice the radius (distances in
// 3D, so the target follows the surface).
struct SceneMarker {
    Eigen::Vector3d centre;
    double radius = 0.3;
};

struct SyntheticSceneOptions {
    std::uint32_t seed = 1;
    // Ground area covered by the heightfield (x east, y north).
    Eigen::AlignedBox2d extent{Eigen::Vector2d(-90.0, -70.0), Eigen::Vector2d(90.0, 70.0)};
    double cellSize = 0.5;  // heightfield sample spacing, metres
    double relief = 4.0;    // amplitude of the ground's hills, metres
    int boxCount = 8;       // buildings placed at random
    double boxMinSize = 6.0, boxMaxSize = 16.0;   // footprint sides, metres
    double boxMinHeight = 3.0, boxMaxHeight = 10.0;
    // Texels of the texture along the longer side of the extent.
    int textureSize = 4096;
    // Marker positions (x, y); each stands on the top surface there.
    std::vector<Eigen::Vector2d> markers;
    double markerRadius = 0.3;
    // Standard deviation of the Gaussian image noise, grey levels (0: none).
    double noiseSigma = 1.0;
};

// A camera of the scene: a name (the image file's base name) and the
// calibrated camera.
struct SceneView {
    QString name;
    std::shared_ptr<zomra::CalibCamera> camera;
};

// A synthetic camera: its size, focal length and distortion in
// pixels (PerspectiveCamera5 conventions), pixel pitch, and the names written
// into the EXIF.
struct SyntheticCamera {
    std::uint32_t width = 1200;
    std::uint32_t height = 900;
    double focalPx = 1000.0;
    // R1, R2, R3, T1, T2; all zero gives a PerspectiveCamera0.
    double distortion[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    double pixelSizeUm = 2.4;
    QString make = QStringLiteral("Velkad");
    QString model = QStringLiteral("SynthCam");

    // The internal camera model of this camera (principal point at the image
    // centre).
    std::shared_ptr<zomra::AbstractCamera> makeModel() const;
    double focalMm() const { return focalPx * pixelSizeUm / 1000.0; }
    // Focal length of the same field of view on a 36 x 24 mm frame (over the
    // diagonal).
    double focalMm35() const;
};

// A camera pose: centre and rotation (camera -> world).
struct ScenePose {
    Eigen::Vector3d centre = Eigen::Vector3d::Zero();
    zomra::RotationMatrix rotation;
};

// A pose at `centre` looking at `target`, the image's up direction as near to
// `up` as the viewing direction allows (up must not be parallel to it).
ScenePose lookAt(const Eigen::Vector3d& centre, const Eigen::Vector3d& target,
                 const Eigen::Vector3d& up = Eigen::Vector3d::UnitY());

// Nadir flight lines along north, back and forth, over ground at height 0.
struct NadirGridOptions {
    int lines = 4;
    int imagesPerLine = 5;
    double height = 60.0;           // above z = 0, metres
    double forwardOverlap = 0.75;   // along a line, share of the image height
    double sideOverlap = 0.6;       // between lines, share of the image width
    Eigen::Vector2d centre = Eigen::Vector2d::Zero();
    // Deterministic jitter: tilt up to this many degrees, height and position
    // up to this share of the spacing.
    double tiltDeg = 1.5;
    double positionJitter = 0.05;
    std::uint32_t seed = 1;
};
// Line by line, images in flight order; the image top points forward.
std::vector<ScenePose> nadirGridPoses(const NadirGridOptions& options, const SyntheticCamera& camera);

// Cameras on a horizontal circle looking inwards and down at a target.
struct ObliqueRingOptions {
    int count = 12;
    double radius = 50.0;
    double height = 40.0;                 // above the target
    Eigen::Vector3d target = Eigen::Vector3d::Zero();
};
std::vector<ScenePose> obliqueRingPoses(const ObliqueRingOptions& options);

class SyntheticScene
{
public:
    // Throws std::invalid_argument for an empty or non-finite extent, a
    // texture above 32768 texels or a heightfield above 2^26 samples.
    explicit SyntheticScene(const SyntheticSceneOptions& options = {});
    ~SyntheticScene();
    SyntheticScene(const SyntheticScene&) = delete;
    SyntheticScene& operator=(const SyntheticScene&) = delete;

    const SyntheticSceneOptions& options() const { return m_options; }
    const LocalFrame& frame() const { return m_frame; }
    void setFrame(const LocalFrame& frame) { m_frame = frame; }

    // --- the surface ---
    // Ground height at (x, y) (boxes not included); NaN outside the extent.
    double groundHeight(double x, double y) const;
    // Height of the top surface (box roofs included); NaN outside the extent.
    double surfaceHeight(double x, double y) const;
    const std::vector<SceneBox>& boxes() const { return m_boxes; }
    const std::vector<SceneMarker>& markers() const { return m_markers; }
    // The first surface point along the ray origin + t dir, t > 0 (dir need
    // not be unit); false when the ray leaves the scene without a hit.
    bool intersect(const Eigen::Vector3d& origin, const Eigen::Vector3d& dir, Eigen::Vector3d& hit) const;

    // --- the cameras ---
    // Adds a camera with that pose and internal model (shared between the
    // views that pass the same pointer); returns its index. Names default to
    // "synth_0001", "synth_0002", ...
    std::size_t addView(const ScenePose& pose, const std::shared_ptr<zomra::AbstractCamera>& model,
                        const QString& name = QString());
    // Adds one view per pose, all sharing one model of `sensor`.
    void addViews(const std::vector<ScenePose>& poses, const SyntheticCamera& sensor);
    const std::vector<SceneView>& views() const { return m_views; }
    const zomra::CalibCamera& camera(std::size_t view) const { return *m_views.at(view).camera; }
    // The camera the view's EXIF describes; for a view added with addView,
    // the model's size, focal length, pitch and distortion with the default
    // names.
    const SyntheticCamera& syntheticCamera(std::size_t view) const;
    // WGS84 (altitude, latitude, longitude) of the view's centre.
    Eigen::Vector3d gps(std::size_t view) const { return m_frame.toWgs84(camera(view).ext().c); }

    // --- ground truth ---
    // Pixel of world point X in the view, without occlusion test; false when
    // it cannot be imaged or falls outside the image.
    bool project(std::size_t view, const Eigen::Vector3d& X, Eigen::Vector2d& px) const;
    // project() and X is the first surface point on its viewing ray (within
    // `tolerance` metres): the view actually sees it.
    bool projectVisible(std::size_t view, const Eigen::Vector3d& X, Eigen::Vector2d& px,
                        double tolerance = 0.01) const;
    // The true surface point seen at pixel px of the view; false when the
    // pixel has no ray or the ray misses the scene.
    bool pixelPoint(std::size_t view, const Eigen::Vector2d& px, Eigen::Vector3d& X) const;

    // --- images ---
    // The view rendered (CV_8UC3, BGR).
    cv::Mat render(std::size_t view) const;
    // Any camera rendered, with image noise drawn from noiseSeed. The pose is
    // taken at its middle row time (a rolling shutter's motion is not
    // rendered).
    cv::Mat render(const zomra::CalibCamera& camera, std::uint32_t noiseSeed) const;

    enum class ImageFormat { Jpeg, Tiff };
    // Renders every view into `folder` (created when missing) as
    // <name>.jpg (quality 95) or <name>.tif with EXIF: make, model, focal
    // length, 35 mm equivalent, focal plane resolution, capture time and the
    // GPS position of the centre. Returns the paths in view order; throws
    // std::runtime_error when a file cannot be written.
    QStringList writeImages(const QString& folder, ImageFormat format = ImageFormat::Jpeg) const;

    // The ground area the views see on the plane z = groundZ (rays that do
    // not reach it are left out), grown by `margin` metres: an extent that
    // covers a layout.
    static Eigen::AlignedBox2d coveredExtent(const std::vector<ScenePose>& poses, const SyntheticCamera& sensor,
                                             double groundZ, double margin);

private:
    struct Surface;
    struct Texture;

    void buildBoxes();
    void buildMarkers();

    SyntheticSceneOptions m_options;
    LocalFrame m_frame;
    std::unique_ptr<Surface> m_surface;
    std::unique_ptr<Texture> m_texture;
    std::vector<SceneBox> m_boxes;
    std::vector<SceneMarker> m_markers;
    std::vector<SceneView> m_views;
    std::vector<SyntheticCamera> m_sensors;
};

// A nadir block ready to render: the grid's views over a scene (the given
// options) whose extent covers what they see, 10 m to spare.
std::unique_ptr<SyntheticScene> makeNadirBlock(const NadirGridOptions& grid, const SyntheticCamera& sensor,
                                               SyntheticSceneOptions scene = {});

} // namespace velkad::test
