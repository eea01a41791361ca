#include "velkad/test/SyntheticScene.h"

#include <zomra/camera/Projection.h>

#include <exiv2/exiv2.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTime>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace velkad::test {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// WGS84 ellipsoid.
constexpr double kA = 6378137.0;
constexpr double kF = 1.0 / 298.257223563;
constexpr double kE2 = kF * (2.0 - kF);

// A small generator with a fixed output on every platform (the standard
// distributions are not specified bit for bit).
class Rng
{
public:
    explicit Rng(std::uint64_t seed) : m_state(seed ^ 0x9E3779B97F4A7C15ull) { next(); }
    std::uint64_t next()
    {
        // splitmix64
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // Standard normal (Box-Muller, one value per call).
    double normal()
    {
        const double u1 = 1.0 - uniform();
        const double u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
    }

private:
    std::uint64_t m_state;
};

std::uint64_t mix(std::uint64_t a, std::uint64_t b)
{
    return Rng(a * 0x100000001B3ull + b).next();
}

Eigen::Vector3d geodeticToEcef(const Eigen::Vector3d& g)
{
    const double lat = g[1] * kPi / 180.0, lon = g[2] * kPi / 180.0, h = g[0];
    const double s = std::sin(lat), c = std::cos(lat);
    const double n = kA / std::sqrt(1.0 - kE2 * s * s);
    return {(n + h) * c * std::cos(lon), (n + h) * c * std::sin(lon), (n * (1.0 - kE2) + h) * s};
}

Eigen::Vector3d ecefToGeodetic(const Eigen::Vector3d& p)
{
    const double lon = std::atan2(p.y(), p.x());
    const double r = std::hypot(p.x(), p.y());
    double lat = std::atan2(p.z(), r * (1.0 - kE2));
    double h = 0.0;
    for (int i = 0; i < 10; ++i) {
        const double s = std::sin(lat);
        const double n = kA / std::sqrt(1.0 - kE2 * s * s);
        h = r / std::cos(lat) - n;
        lat = std::atan2(p.z(), r * (1.0 - kE2 * n / (n + h)));
    }
    return {h, lat * 180.0 / kPi, lon * 180.0 / kPi};
}

// Slab test of a ray (origin o, inverse direction inv) against an
// axis-aligned box: the parameter interval inside it and the axis of the
// entry face (-1 when the origin is inside on every axis).
bool slab(const Eigen::Vector3d& o, const Eigen::Vector3d& inv, const Eigen::Vector3d& lo, const Eigen::Vector3d& hi,
          double& t0, double& t1, int& entryAxis)
{
    t0 = -kInf;
    t1 = kInf;
    entryAxis = -1;
    for (int a = 0; a < 3; ++a) {
        // A zero direction component gives infinite bounds of the right sign
        // (or NaN exactly on a face, which the comparisons ignore).
        double ta = (lo[a] - o[a]) * inv[a], tb = (hi[a] - o[a]) * inv[a];
        if (ta > tb)
            std::swap(ta, tb);
        if (ta > t0) {
            t0 = ta;
            entryAxis = a;
        }
        if (tb < t1)
            t1 = tb;
    }
    return t0 <= t1;
}

Eigen::Vector3d inverse(const Eigen::Vector3d& d)
{
    return {1.0 / d.x(), 1.0 / d.y(), 1.0 / d.z()};
}

// What a ray hits.
struct Hit {
    double t = kInf;
    Eigen::Vector3d point = Eigen::Vector3d::Zero();
    Eigen::Vector3d normal = Eigen::Vector3d::UnitZ();
    Eigen::Vector2d uv = Eigen::Vector2d::Zero(); // texture coordinates, metres
    int object = 0;     // 0 nothing, 1 ground, 2 + 6 k + face for box k
};

const Eigen::Vector3d kSun = Eigen::Vector3d(0.35, 0.25, 0.9).normalized();

} // namespace

// ---------------------------------------------------------------------------
// LocalFrame

LocalFrame::LocalFrame(const Eigen::Vector3d& origin) : m_origin(origin), m_ecefOrigin(geodeticToEcef(origin))
{
    const double lat = origin[1] * kPi / 180.0, lon = origin[2] * kPi / 180.0;
    m_axes.col(0) = Eigen::Vector3d(-std::sin(lon), std::cos(lon), 0.0);
    m_axes.col(1) = Eigen::Vector3d(-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat));
    m_axes.col(2) = Eigen::Vector3d(std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat));
}

Eigen::Vector3d LocalFrame::toWgs84(const Eigen::Vector3d& local) const
{
    return ecefToGeodetic(m_ecefOrigin + m_axes * local);
}

Eigen::Vector3d LocalFrame::fromWgs84(const Eigen::Vector3d& wgs84) const
{
    return m_axes.transpose() * (geodeticToEcef(wgs84) - m_ecefOrigin);
}

// ---------------------------------------------------------------------------
// Cameras and layouts

std::shared_ptr<zomra::AbstractCamera> SyntheticCamera::makeModel() const
{
    const double cx = width / 2.0, cy = height / 2.0;
    std::shared_ptr<zomra::AbstractCamera> cam;
    if (std::all_of(std::begin(distortion), std::end(distortion), [](double v) { return v == 0.0; }))
        cam = std::make_shared<zomra::PerspectiveCamera0>(focalPx, cx, cy, width, height);
    else
        cam = std::make_shared<zomra::PerspectiveCamera5>(focalPx, cx, cy, distortion[0], distortion[1],
                                                          distortion[2], distortion[3], distortion[4], width, height);
    cam->setPixelSizeUm(pixelSizeUm);
    cam->setCameraName(model, make + QLatin1Char(' ') + model);
    return cam;
}

double SyntheticCamera::focalMm35() const
{
    const double diagPx = std::hypot(double(width), double(height));
    return focalPx / diagPx * std::hypot(36.0, 24.0);
}

ScenePose lookAt(const Eigen::Vector3d& centre, const Eigen::Vector3d& target, const Eigen::Vector3d& up)
{
    const Eigen::Vector3d z = (target - centre).normalized();
    const Eigen::Vector3d y = -(up - up.dot(z) * z).normalized();
    const Eigen::Vector3d x = y.cross(z);
    Eigen::Matrix3d R;
    R << x, y, z;
    ScenePose pose;
    pose.centre = centre;
    pose.rotation = zomra::RotationMatrix(R);
    return pose;
}

std::vector<ScenePose> nadirGridPoses(const NadirGridOptions& o, const SyntheticCamera& camera)
{
    const double gsd = o.height / camera.focalPx;
    const double forward = (1.0 - o.forwardOverlap) * camera.height * gsd;
    const double side = (1.0 - o.sideOverlap) * camera.width * gsd;
    const double tilt = std::tan(o.tiltDeg * kPi / 180.0) * o.height;
    Rng g(mix(o.seed, 0x6E61646972ull));
    std::vector<ScenePose> poses;
    for (int line = 0; line < o.lines; ++line) {
        const bool north = line % 2 == 0;
        for (int k = 0; k < o.imagesPerLine; ++k) {
            const int m = north ? k : o.imagesPerLine - 1 - k;
            Eigen::Vector3d c(o.centre.x() + (line - (o.lines - 1) / 2.0) * side,
                              o.centre.y() + (m - (o.imagesPerLine - 1) / 2.0) * forward, o.height);
            c.x() += g.uniform(-1.0, 1.0) * o.positionJitter * side;
            c.y() += g.uniform(-1.0, 1.0) * o.positionJitter * forward;
            c.z() += g.uniform(-1.0, 1.0) * o.positionJitter * forward;
            // A tilt of up to tiltDeg in a random direction.
            const double a = g.uniform(0.0, 2.0 * kPi), r = tilt * std::sqrt(g.uniform());
            const Eigen::Vector3d target(c.x() + r * std::cos(a), c.y() + r * std::sin(a), c.z() - o.height);
            poses.push_back(lookAt(c, target, Eigen::Vector3d(0.0, north ? 1.0 : -1.0, 0.0)));
        }
    }
    return poses;
}

std::vector<ScenePose> obliqueRingPoses(const ObliqueRingOptions& o)
{
    std::vector<ScenePose> poses;
    for (int k = 0; k < o.count; ++k) {
        const double a = 2.0 * kPi * k / o.count;
        const Eigen::Vector3d c = o.target + Eigen::Vector3d(o.radius * std::cos(a), o.radius * std::sin(a), o.height);
        poses.push_back(lookAt(c, o.target, Eigen::Vector3d::UnitZ()));
    }
    return poses;
}

// ---------------------------------------------------------------------------
// The surface: a triangulated height grid and boxes standing on it

struct SyntheticScene::Surface {
    double x0 = 0, y0 = 0, cell = 1;
    int nx = 0, ny = 0;            // samples
    std::vector<double> h;         // nx * ny heights, row by row (y)
    std::vector<double> cellMax;   // (nx - 1) * (ny - 1) highest corner
    static constexpr int kBlock = 16; // cells per block side
    int nbx = 0, nby = 0;
    std::vector<double> blockMax;  // nbx * nby highest corner of the block's cells
    double zMin = 0, zMax = 0;
    const std::vector<SceneBox>* boxes = nullptr;

    double at(int i, int j) const { return h[std::size_t(j) * nx + i]; }

    void build(const SyntheticSceneOptions& o)
    {
        cell = o.cellSize > 0 ? o.cellSize : 0.5;
        x0 = o.extent.min().x();
        y0 = o.extent.min().y();
        const double samples = (o.extent.sizes().x() / cell + 2.0) * (o.extent.sizes().y() / cell + 2.0);
        if (!(samples <= double(1 << 26)))
            throw std::invalid_argument("synthetic scene: too many heightfield samples; use a larger cell size");
        nx = std::max(2, int(std::ceil(o.extent.sizes().x() / cell)) + 1);
        ny = std::max(2, int(std::ceil(o.extent.sizes().y() / cell)) + 1);

        // Gentle hills and a tilt: smooth, so the slopes stay moderate.
        Rng g(mix(o.seed, 0x67726F756E64ull));
        const double span = std::max(o.extent.sizes().x(), o.extent.sizes().y());
        struct Hill {
            double x, y, s, a;
        };
        std::vector<Hill> hills(12);
        for (Hill& k : hills)
            k = {g.uniform(o.extent.min().x(), o.extent.max().x()), g.uniform(o.extent.min().y(), o.extent.max().y()),
                 g.uniform(0.06, 0.25) * span, g.uniform(-1.0, 1.0) * o.relief};
        const double tx = g.uniform(-0.02, 0.02), ty = g.uniform(-0.02, 0.02);
        const double wx = 2.0 * kPi / (span * g.uniform(0.15, 0.3)), wy = 2.0 * kPi / (span * g.uniform(0.15, 0.3));
        const double phase = g.uniform(0.0, 2.0 * kPi);

        h.resize(std::size_t(nx) * ny);
#pragma omp parallel for schedule(static)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                const double x = x0 + i * cell, y = y0 + j * cell;
                double z = tx * x + ty * y + 0.15 * o.relief * std::sin(wx * x + phase) * std::cos(wy * y);
                for (const Hill& k : hills) {
                    const double dx = x - k.x, dy = y - k.y;
                    z += k.a * std::exp(-(dx * dx + dy * dy) / (2.0 * k.s * k.s));
                }
                h[std::size_t(j) * nx + i] = z;
            }
        cellMax.resize(std::size_t(nx - 1) * (ny - 1));
        for (int j = 0; j + 1 < ny; ++j)
            for (int i = 0; i + 1 < nx; ++i)
                cellMax[std::size_t(j) * (nx - 1) + i] =
                    std::max(std::max(at(i, j), at(i + 1, j)), std::max(at(i, j + 1), at(i + 1, j + 1)));
        nbx = (nx - 1 + kBlock - 1) / kBlock;
        nby = (ny - 1 + kBlock - 1) / kBlock;
        blockMax.assign(std::size_t(nbx) * nby, -kInf);
        for (int j = 0; j + 1 < ny; ++j)
            for (int i = 0; i + 1 < nx; ++i) {
                double& m = blockMax[std::size_t(j / kBlock) * nbx + i / kBlock];
                m = std::max(m, cellMax[std::size_t(j) * (nx - 1) + i]);
            }
        zMin = *std::min_element(h.begin(), h.end());
        zMax = *std::max_element(h.begin(), h.end());
    }

    double x1() const { return x0 + (nx - 1) * cell; }
    double y1() const { return y0 + (ny - 1) * cell; }

    double ground(double x, double y) const
    {
        const double fx = (x - x0) / cell, fy = (y - y0) / cell;
        if (!(fx >= 0.0 && fy >= 0.0 && fx <= nx - 1 && fy <= ny - 1))
            return kNaN;
        const int i = std::min(int(fx), nx - 2), j = std::min(int(fy), ny - 2);
        const double u = fx - i, v = fy - j;
        const double h00 = at(i, j), h10 = at(i + 1, j), h01 = at(i, j + 1), h11 = at(i + 1, j + 1);
        // Two triangles per cell, split along the diagonal (i, j)-(i+1, j+1).
        if (u >= v)
            return h00 + u * (h10 - h00) + v * (h11 - h10);
        return h00 + v * (h01 - h00) + u * (h11 - h01);
    }

    // Walks the cells of a grid (corner gx, gy, square cells of side s, ni x
    // nj cells) that the ray crosses within [t0, t1], in order (2D DDA);
    // visit(i, j, ta, tb) returns true to stop the walk. True when it did.
    template <class Visit>
    static bool walk(const Eigen::Vector3d& o, const Eigen::Vector3d& d, double t0, double t1, double gx, double gy,
                     double s, int ni, int nj, Visit&& visit)
    {
        const Eigen::Vector3d p = o + t0 * d;
        // Truncation is the floor wherever the clamp lets it matter.
        int i = std::clamp(int(std::clamp((p.x() - gx) / s, -1.0, double(ni))), 0, ni - 1);
        int j = std::clamp(int(std::clamp((p.y() - gy) / s, -1.0, double(nj))), 0, nj - 1);
        const int si = d.x() > 0 ? 1 : -1, sj = d.y() > 0 ? 1 : -1;
        const double dtx = d.x() != 0.0 ? s / std::abs(d.x()) : kInf;
        const double dty = d.y() != 0.0 ? s / std::abs(d.y()) : kInf;
        double tx = d.x() != 0.0 ? (gx + (i + (si > 0 ? 1 : 0)) * s - o.x()) / d.x() : kInf;
        double ty = d.y() != 0.0 ? (gy + (j + (sj > 0 ? 1 : 0)) * s - o.y()) / d.y() : kInf;
        double ta = t0;
        for (;;) {
            const double tb = std::min(std::min(tx, ty), t1);
            if (visit(i, j, ta, tb))
                return true;
            if (tb >= t1)
                return false;
            if (tx < ty) {
                i += si;
                ta = tx;
                tx += dtx;
                if (i < 0 || i >= ni)
                    return false;
            } else {
                j += sj;
                ta = ty;
                ty += dty;
                if (j < 0 || j >= nj)
                    return false;
            }
        }
    }

    // The first ground hit of the ray before tLimit: a walk over blocks of
    // cells, and within the blocks the ray does not pass above, over their
    // cells, testing the cells it does not pass above.
    bool groundHit(const Eigen::Vector3d& o, const Eigen::Vector3d& d, double tLimit, Hit& hit) const
    {
        double t0, t1;
        int axis;
        if (!slab(o, inverse(d), Eigen::Vector3d(x0, y0, zMin - 1e-6), Eigen::Vector3d(x1(), y1(), zMax + 1e-6), t0,
                  t1, axis))
            return false;
        t0 = std::max(t0, 0.0);
        t1 = std::min(t1, tLimit);
        if (t0 > t1)
            return false;
        const double margin = 1e-9 * (1.0 + t1);
        auto below = [&](double ta, double tb, double top) {
            return o.z() + std::min(ta * d.z(), tb * d.z()) <= top + 1e-9;
        };
        auto cellVisit = [&](int i, int j, double ta, double tb) {
            if (!below(ta, tb, cellMax[std::size_t(j) * (nx - 1) + i]))
                return false;
            // The ray in the cell's own coordinates u, v in [0, 1] and the
            // planes of its two triangles, z = h00 + u A + v B (u >= v) and
            // z = h00 + u C + v D (u < v).
            const double h00 = at(i, j), h10 = at(i + 1, j), h01 = at(i, j + 1), h11 = at(i + 1, j + 1);
            const double u0 = (o.x() - (x0 + i * cell)) / cell, v0 = (o.y() - (y0 + j * cell)) / cell;
            const double du = d.x() / cell, dv = d.y() / cell;
            const double lo = ta - margin, hi = tb + margin;
            constexpr double eps = 1e-9;
            double best = kInf, ga = 0, gb = 0;
            auto plane = [&](double A, double B, bool upper) {
                const double den = d.z() - du * A - dv * B;
                if (den == 0.0)
                    return;
                const double t = (h00 + u0 * A + v0 * B - o.z()) / den;
                if (!(t >= lo && t <= hi && t > 0.0 && t < best))
                    return;
                const double u = u0 + t * du, v = v0 + t * dv;
                const bool inside = upper ? (u <= 1.0 + eps && v >= -eps && v <= u + eps)
                                          : (v <= 1.0 + eps && u >= -eps && u <= v + eps);
                if (inside) {
                    best = t;
                    ga = A;
                    gb = B;
                }
            };
            plane(h10 - h00, h11 - h10, true);
            plane(h11 - h01, h01 - h00, false);
            if (best == kInf)
                return false;
            hit.t = best;
            hit.point = o + best * d;
            hit.normal = Eigen::Vector3d(-ga / cell, -gb / cell, 1.0).normalized();
            hit.uv = hit.point.head<2>();
            hit.object = 1;
            return true;
        };
        auto blockVisit = [&](int bi, int bj, double ta, double tb) {
            const double top = blockMax[std::size_t(bj) * nbx + bi];
            if (!below(ta, tb, top))
                return false;
            // Only the part of the segment below the block's highest point
            // can meet its ground.
            if (d.z() < 0.0)
                ta = std::max(ta, (top + 1e-6 - o.z()) / d.z());
            else if (d.z() > 0.0)
                tb = std::min(tb, (top + 1e-6 - o.z()) / d.z());
            return walk(o, d, ta, tb, x0, y0, cell, nx - 1, ny - 1, cellVisit);
        };
        return walk(o, d, t0, t1, x0, y0, cell * kBlock, nbx, nby, blockVisit);
    }

    // candidates: the boxes to try (all when null).
    bool boxHit(const Eigen::Vector3d& o, const Eigen::Vector3d& d, double tLimit, Hit& hit,
                const std::vector<int>* candidates) const
    {
        bool any = false;
        const Eigen::Vector3d inv = inverse(d);
        const std::size_t count = candidates ? candidates->size() : boxes->size();
        for (std::size_t c = 0; c < count; ++c) {
            const std::size_t k = candidates ? std::size_t((*candidates)[c]) : c;
            const SceneBox& b = (*boxes)[k];
            double t0, t1;
            int axis;
            if (!slab(o, inv, b.min, b.max, t0, t1, axis) || axis < 0 || t0 <= 0.0 || t0 >= tLimit || t0 >= hit.t)
                continue;
            Eigen::Vector3d n = Eigen::Vector3d::Zero();
            n[axis] = d[axis] > 0 ? -1.0 : 1.0;
            const Eigen::Vector3d p = o + t0 * d;
            const int face = 2 * axis + (n[axis] > 0 ? 1 : 0);
            // Roofs take the ground's texture coordinates; walls run along
            // their horizontal axis, with a per-box offset in height.
            Eigen::Vector2d uv;
            const double lift = 23.7 * double(k + 1) + 5.3 * face;
            if (axis == 2)
                uv = p.head<2>();
            else if (axis == 0)
                uv = Eigen::Vector2d(p.y(), y0 + std::fmod(p.z() - zMin + lift, std::max(1.0, y1() - y0)));
            else
                uv = Eigen::Vector2d(p.x(), y0 + std::fmod(p.z() - zMin + lift, std::max(1.0, y1() - y0)));
            hit.t = t0;
            hit.point = p;
            hit.normal = n;
            hit.uv = uv;
            hit.object = 2 + 6 * int(k) + face;
            any = true;
        }
        return any;
    }

    bool intersect(const Eigen::Vector3d& o, const Eigen::Vector3d& d, Hit& hit,
                   const std::vector<int>* candidates = nullptr) const
    {
        hit = Hit();
        Hit ground;
        const bool g = groundHit(o, d, kInf, ground);
        if (g)
            hit = ground;
        const bool b = boxHit(o, d, hit.t, hit, candidates);
        return g || b;
    }
};

// ---------------------------------------------------------------------------
// The texture: multi-scale noise, blobs and edges with a mip pyramid

struct SyntheticScene::Texture {
    double u0 = 0, v0 = 0, texel = 1;
    std::vector<cv::Mat> levels; // CV_8UC3, level l has texels 2^l times larger

    // Random values in [-1, 1).
    static cv::Mat randomField(Rng& g, int rows, int cols)
    {
        cv::Mat m(rows, cols, CV_32F);
        for (int r = 0; r < rows; ++r) {
            float* p = m.ptr<float>(r);
            for (int c = 0; c < cols; ++c)
                p[c] = float(g.uniform(-1.0, 1.0));
        }
        return m;
    }

    void build(const SyntheticSceneOptions& o)
    {
        const double span = std::max(o.extent.sizes().x(), o.extent.sizes().y());
        const int size = std::max(64, o.textureSize);
        texel = span / size;
        u0 = o.extent.min().x();
        v0 = o.extent.min().y();
        const int w = int(std::ceil(o.extent.sizes().x() / texel)) + 2;
        const int h = int(std::ceil(o.extent.sizes().y() / texel)) + 2;
        Rng g(mix(o.seed, 0x74657874ull));

        // Value noise of every octave from 4 texels to about a quarter of the
        // side, summed coarse to fine: each octave is added to the sum
        // upsampled from the coarser ones (a Laplacian pyramid collapsed).
        int octaves = 1;
        while ((4 << octaves) <= std::max(w, h) / 4)
            ++octaves;
        const int coarsest = 4 << (octaves - 1);
        cv::Mat noise = randomField(g, h / coarsest + 2, w / coarsest + 2);
        for (int period = coarsest / 2; period >= 1; period /= 2) {
            cv::Mat up;
            cv::pyrUp(noise, up);
            noise = up;
            if (period >= 4)
                noise += std::pow(4.0 / period, 0.3) * randomField(g, noise.rows, noise.cols);
        }
        noise = noise(cv::Rect(0, 0, w, h));
        cv::Scalar mean, dev;
        cv::meanStdDev(noise, mean, dev);
        const float noiseScale = float(30.0 / std::max(1e-6, dev[0])), noiseMean = float(mean[0]);

        // Opaque shapes, from large to small, with an equal share of the area
        // in every octave of size (density ~ 1 / r^3).
        const double rMin = 2.0, rMax = std::max(4.0, std::min(w, h) / 25.0);
        const double meanR2 = 2.0 * rMin * rMin * std::log(rMax / rMin);
        const int count = int(2.0 * double(w) * h / (kPi * meanR2));
        struct Shape {
            double r, x, y, angle, aspect;
            int grey, kind;
        };
        std::vector<Shape> list(std::size_t(std::max(0, count)));
        const double a2 = 1.0 / (rMin * rMin), b2 = 1.0 / (rMax * rMax);
        for (Shape& s : list) {
            s.r = 1.0 / std::sqrt(a2 - g.uniform() * (a2 - b2));
            s.x = g.uniform(0.0, w);
            s.y = g.uniform(0.0, h);
            s.angle = g.uniform(0.0, kPi);
            s.aspect = g.uniform(0.3, 1.0);
            s.grey = int(g.uniform(0.0, 256.0));
            s.kind = int(g.uniform(0.0, 3.0)); // disc, rectangle, triangle
        }
        std::stable_sort(list.begin(), list.end(), [](const Shape& a, const Shape& b) { return a.r > b.r; });

        // Drawn in bands of rows, each with a margin so that clipping at its
        // border never shows; the bands are fixed, so the result does not
        // depend on the thread count.
        cv::Mat shapes(h, w, CV_8U);
        constexpr int band = 128, pad = 8;
        const int bands = (h + band - 1) / band;
#pragma omp parallel for schedule(dynamic, 1)
        for (int bi = 0; bi < bands; ++bi) {
            const int r0 = bi * band, r1 = std::min(h, r0 + band);
            const int top = std::max(0, r0 - pad), bottom = std::min(h, r1 + pad);
            cv::Mat canvas(bottom - top, w, CV_8U, cv::Scalar(128));
            constexpr int shift = 4;
            constexpr double one = 1 << shift;
            auto pt = [&](double x, double y) {
                return cv::Point(int(std::lround(x * one)), int(std::lround((y - top) * one)));
            };
            std::vector<cv::Point> poly;
            for (const Shape& s : list) {
                if (s.y + 1.5 * s.r + 2 < top || s.y - 1.5 * s.r - 2 > bottom)
                    continue;
                const cv::Scalar colour(s.grey);
                if (s.kind == 0) {
                    cv::circle(canvas, pt(s.x, s.y), int(std::lround(s.r * one)), colour, cv::FILLED, cv::LINE_AA,
                               shift);
                    continue;
                }
                const double ca = std::cos(s.angle), sa = std::sin(s.angle);
                poly.clear();
                if (s.kind == 1) {
                    const double a = s.r, b = s.r * s.aspect;
                    for (auto [px, py] : {std::pair{-a, -b}, {a, -b}, {a, b}, {-a, b}})
                        poly.push_back(pt(s.x + ca * px - sa * py, s.y + sa * px + ca * py));
                } else {
                    for (int k = 0; k < 3; ++k) {
                        const double phi = s.angle + 2.0 * kPi * k / 3.0 + (k == 2 ? s.aspect : 0.0);
                        poly.push_back(pt(s.x + 1.3 * s.r * std::cos(phi), s.y + 1.3 * s.r * std::sin(phi)));
                    }
                }
                cv::fillConvexPoly(canvas, poly, colour, cv::LINE_AA, shift);
            }
            canvas.rowRange(r0 - top, r1 - top).copyTo(shapes.rowRange(r0, r1));
        }

        // Two slow colour fields tint the grey.
        cv::Mat tintA, tintB;
        for (cv::Mat* tint : {&tintA, &tintB}) {
            cv::Mat coarse = randomField(g, 6, 6), mid;
            cv::resize(coarse, mid, cv::Size(64, 64), 0, 0, cv::INTER_CUBIC);
            cv::resize(mid, *tint, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
        }
        cv::Mat base(h, w, CV_8UC3);
#pragma omp parallel for schedule(static)
        for (int r = 0; r < h; ++r) {
            const std::uint8_t* sp = shapes.ptr<std::uint8_t>(r);
            const float* np = noise.ptr<float>(r);
            const float* ta = tintA.ptr<float>(r);
            const float* tb = tintB.ptr<float>(r);
            cv::Vec3b* out = base.ptr<cv::Vec3b>(r);
            for (int c = 0; c < w; ++c) {
                const float grey =
                    std::clamp(0.62f * sp[c] + noiseScale * (np[c] - noiseMean) + 48.0f, 10.0f, 245.0f);
                const float b = std::min(255.0f, grey * (1.0f + 0.18f * ta[c]));
                const float rr = std::min(255.0f, grey * (1.0f + 0.18f * tb[c]));
                out[c] = cv::Vec3b(std::uint8_t(b + 0.5f), std::uint8_t(grey + 0.5f), std::uint8_t(rr + 0.5f));
            }
        }
        levels.clear();
        levels.push_back(base);
        while (std::min(levels.back().cols, levels.back().rows) > 8) {
            cv::Mat next;
            cv::pyrDown(levels.back(), next);
            levels.push_back(next);
        }
    }

    static cv::Vec3f bilinear(const cv::Mat& m, double x, double y)
    {
        // x, y in texels of the level, texel centres at integers.
        x = std::clamp(x, 0.0, double(m.cols - 1));
        y = std::clamp(y, 0.0, double(m.rows - 1));
        const int i = int(x), j = int(y);
        const int i1 = std::min(i + 1, m.cols - 1), j1 = std::min(j + 1, m.rows - 1);
        const float fx = float(x - i), fy = float(y - j);
        const cv::Vec3b* r0 = m.ptr<cv::Vec3b>(j);
        const cv::Vec3b* r1 = m.ptr<cv::Vec3b>(j1);
        cv::Vec3f out;
        for (int ch = 0; ch < 3; ++ch) {
            const float top = r0[i][ch] + fx * (float(r0[i1][ch]) - r0[i][ch]);
            const float low = r1[i][ch] + fx * (float(r1[i1][ch]) - r1[i][ch]);
            out[ch] = top + fy * (low - top);
        }
        return out;
    }

    // The texture at (u, v) metres, filtered over a footprint of that many
    // metres (trilinear over the pyramid).
    cv::Vec3f sample(const Eigen::Vector2d& uv, double footprint) const
    {
        // log2 of the footprint in texels, linear between powers of two:
        // continuous and monotonic, which is all the level choice needs. One
        // level finer than the footprint: the pyramid's Gaussian already
        // spreads over about two texels of a level, so this comes closest to
        // the average of the texture over the footprint.
        int e = 0;
        const double m = std::frexp(std::max(footprint / texel, 1e-9), &e);
        const double lod = std::clamp(e - 1 + (2.0 * m - 1.0) - 1.0, 0.0, double(levels.size() - 1));
        const int l0 = int(lod);
        const int l1 = std::min(l0 + 1, int(levels.size()) - 1);
        const double f = lod - l0;
        auto at = [&](int l) {
            const double s = 1.0 / double(1 << l);
            return bilinear(levels[l], (uv.x() - u0) / texel * s - 0.5, (uv.y() - v0) / texel * s - 0.5);
        };
        const cv::Vec3f a = at(l0);
        if (f <= 0.0 || l1 == l0)
            return a;
        return a * float(1.0 - f) + at(l1) * float(f);
    }
};

// ---------------------------------------------------------------------------
// SyntheticScene

SyntheticScene::SyntheticScene(const SyntheticSceneOptions& options)
    : m_options(options), m_surface(new Surface), m_texture(new Texture)
{
    if (m_options.extent.isEmpty() || !(m_options.extent.sizes().minCoeff() > 0.0) ||
        !m_options.extent.min().allFinite() || !m_options.extent.max().allFinite())
        throw std::invalid_argument("synthetic scene: empty extent");
    if (m_options.textureSize > 32768)
        throw std::invalid_argument("synthetic scene: texture larger than 32768 texels");
    m_surface->build(m_options);
    m_surface->boxes = &m_boxes;
    buildBoxes();
    buildMarkers();
    m_texture->build(m_options);
}

SyntheticScene::~SyntheticScene() = default;

void SyntheticScene::buildBoxes()
{
    Rng g(mix(m_options.seed, 0x626F786573ull));
    const Eigen::AlignedBox2d& e = m_options.extent;
    for (int k = 0; k < m_options.boxCount; ++k) {
        // Up to a few tries for a place that does not touch another box.
        for (int attempt = 0; attempt < 20; ++attempt) {
            const double sx = g.uniform(m_options.boxMinSize, m_options.boxMaxSize);
            const double sy = g.uniform(m_options.boxMinSize, m_options.boxMaxSize);
            const double height = g.uniform(m_options.boxMinHeight, m_options.boxMaxHeight);
            if (sx >= 0.8 * e.sizes().x() || sy >= 0.8 * e.sizes().y())
                break;
            const double x = g.uniform(e.min().x() + 0.1 * e.sizes().x(), e.max().x() - 0.1 * e.sizes().x() - sx);
            const double y = g.uniform(e.min().y() + 0.1 * e.sizes().y(), e.max().y() - 0.1 * e.sizes().y() - sy);
            const Eigen::AlignedBox2d foot(Eigen::Vector2d(x, y), Eigen::Vector2d(x + sx, y + sy));
            bool clear = true;
            for (const SceneBox& b : m_boxes) {
                const Eigen::AlignedBox2d other(b.min.head<2>() - Eigen::Vector2d(2, 2),
                                                b.max.head<2>() + Eigen::Vector2d(2, 2));
                if (other.intersects(foot))
                    clear = false;
            }
            if (!clear)
                continue;
            // Stands on the ground: its floor under the lowest ground point
            // of the footprint, its roof `height` above the highest.
            double lo = kInf, hi = -kInf;
            for (double fx = 0.0; fx <= 1.0; fx += 0.125)
                for (double fy = 0.0; fy <= 1.0; fy += 0.125) {
                    const double z = m_surface->ground(x + fx * sx, y + fy * sy);
                    lo = std::min(lo, z);
                    hi = std::max(hi, z);
                }
            m_boxes.push_back({Eigen::Vector3d(x, y, lo - 1.0), Eigen::Vector3d(x + sx, y + sy, hi + height)});
            break;
        }
    }
}

void SyntheticScene::buildMarkers()
{
    for (const Eigen::Vector2d& m : m_options.markers) {
        const double z = surfaceHeight(m.x(), m.y());
        if (std::isfinite(z))
            m_markers.push_back({Eigen::Vector3d(m.x(), m.y(), z), m_options.markerRadius});
    }
}

double SyntheticScene::groundHeight(double x, double y) const
{
    return m_surface->ground(x, y);
}

double SyntheticScene::surfaceHeight(double x, double y) const
{
    double z = m_surface->ground(x, y);
    if (!std::isfinite(z))
        return z;
    for (const SceneBox& b : m_boxes)
        if (x >= b.min.x() && x <= b.max.x() && y >= b.min.y() && y <= b.max.y())
            z = std::max(z, b.max.z());
    return z;
}

bool SyntheticScene::intersect(const Eigen::Vector3d& origin, const Eigen::Vector3d& dir, Eigen::Vector3d& hit) const
{
    if (!(dir.squaredNorm() > 0.0) || !origin.allFinite() || !dir.allFinite())
        return false;
    Hit h;
    if (!m_surface->intersect(origin, dir.normalized(), h))
        return false;
    hit = h.point;
    return true;
}

std::size_t SyntheticScene::addView(const ScenePose& pose, const std::shared_ptr<zomra::AbstractCamera>& model,
                                    const QString& name)
{
    if (!model)
        throw std::invalid_argument("synthetic scene: a view needs a camera model");
    // The camera the EXIF describes: the model's size, focal length and
    // distortion; the rest from the defaults.
    SyntheticCamera sensor;
    sensor.width = model->width();
    sensor.height = model->height();
    sensor.focalPx = model->focalLength();
    if (model->pixelSizeUm() > 0)
        sensor.pixelSizeUm = model->pixelSizeUm();
    if (auto p = std::dynamic_pointer_cast<zomra::PerspectiveCamera>(model))
        for (int i = 0; i < 5; ++i)
            sensor.distortion[i] = p->distortion(i);
    if (!model->cameraName().isEmpty())
        sensor.model = model->cameraName();

    auto camera = zomra::makeCalibCamera(model, zomra::ShutterGlobal);
    camera->ext().setRotation(pose.rotation, true);
    camera->ext().setTranslation(pose.centre, true);
    const std::size_t index = m_views.size();
    m_views.push_back({name.isEmpty() ? QStringLiteral("synth_%1").arg(index + 1, 4, 10, QLatin1Char('0')) : name,
                       camera});
    m_sensors.push_back(sensor);
    return index;
}

void SyntheticScene::addViews(const std::vector<ScenePose>& poses, const SyntheticCamera& sensor)
{
    const auto model = sensor.makeModel();
    for (const ScenePose& p : poses) {
        const std::size_t i = addView(p, model);
        m_sensors[i] = sensor;
    }
}

const SyntheticCamera& SyntheticScene::syntheticCamera(std::size_t view) const
{
    return m_sensors.at(view);
}

bool SyntheticScene::project(std::size_t view, const Eigen::Vector3d& X, Eigen::Vector2d& px) const
{
    return zomra::projection::projectCheck(camera(view), X, px);
}

bool SyntheticScene::projectVisible(std::size_t view, const Eigen::Vector3d& X, Eigen::Vector2d& px,
                                    double tolerance) const
{
    if (!project(view, X, px))
        return false;
    const Eigen::Vector3d c = camera(view).ext().c;
    Hit h;
    if (!m_surface->intersect(c, (X - c).normalized(), h))
        return false;
    return (h.point - X).norm() <= tolerance;
}

bool SyntheticScene::pixelPoint(std::size_t view, const Eigen::Vector2d& px, Eigen::Vector3d& X) const
{
    Eigen::Vector3d dir, origin;
    if (!zomra::projection::get3DRayFromOrigin2ImagePoint(camera(view), px, dir, origin))
        return false;
    return intersect(origin, dir, X);
}

Eigen::AlignedBox2d SyntheticScene::coveredExtent(const std::vector<ScenePose>& poses, const SyntheticCamera& sensor,
                                                  double groundZ, double margin)
{
    const auto model = sensor.makeModel();
    Eigen::AlignedBox2d box;
    const double w = sensor.width, h = sensor.height;
    for (const ScenePose& pose : poses) {
        const double above = pose.centre.z() - groundZ;
        if (!(above > 0.0))
            continue;
        for (int k = 0; k <= 16; ++k) {
            // Points around the image border.
            const double s = k / 16.0;
            for (const Eigen::Vector2d& px : {Eigen::Vector2d(s * w, 0.0), Eigen::Vector2d(s * w, h),
                                             Eigen::Vector2d(0.0, s * h), Eigen::Vector2d(w, s * h)}) {
                Eigen::Vector3d ray;
                if (!model->unproject(px, ray))
                    continue;
                const Eigen::Vector3d d = pose.rotation.matrix() * ray;
                if (!(d.z() < -1e-9))
                    continue;
                Eigen::Vector2d g = (pose.centre + (groundZ - pose.centre.z()) / d.z() * d).head<2>();
                // Rays near the horizon reach far: at most 4 heights away.
                const Eigen::Vector2d off = g - pose.centre.head<2>();
                if (off.norm() > 4.0 * above)
                    g = pose.centre.head<2>() + off.normalized() * 4.0 * above;
                box.extend(g);
            }
        }
    }
    if (!box.isEmpty()) {
        box.min().array() -= margin;
        box.max().array() += margin;
    }
    return box;
}

std::unique_ptr<SyntheticScene> makeNadirBlock(const NadirGridOptions& grid, const SyntheticCamera& sensor,
                                               SyntheticSceneOptions options)
{
    const std::vector<ScenePose> poses = nadirGridPoses(grid, sensor);
    options.extent = SyntheticScene::coveredExtent(poses, sensor, 0.0, 10.0);
    auto scene = std::make_unique<SyntheticScene>(options);
    scene->addViews(poses, sensor);
    return scene;
}

// ---------------------------------------------------------------------------
// Rendering

namespace {

const cv::Vec3f kSky(235.0f, 205.0f, 170.0f); // BGR

// Standard normal values drawn once; image noise picks from them with 12
// random bits each.
const std::array<float, 4096>& normalTable()
{
    static const std::array<float, 4096> table = [] {
        std::array<float, 4096> t{};
        Rng g(0x6E6F697365ull);
        for (float& v : t)
            v = float(g.normal());
        return t;
    }();
    return table;
}

} // namespace

cv::Mat SyntheticScene::render(std::size_t view) const
{
    return render(camera(view), std::uint32_t(mix(m_options.seed, view + 1)));
}

cv::Mat SyntheticScene::render(const zomra::CalibCamera& cam, std::uint32_t noiseSeed) const
{
    if (!cam.model())
        throw std::invalid_argument("synthetic scene: the camera has no model");
    const zomra::AbstractCamera& model = *cam.model();
    const int W = int(model.width()), H = int(model.height());
    const Eigen::Matrix3d R = cam.ext().R.matrix();
    const Eigen::Vector3d c = cam.ext().c;
    const double pixelAngle = 1.0 / std::max(1e-9, model.focalLength());
    const Surface& surface = *m_surface;
    const Texture& texture = *m_texture;
    const std::vector<SceneMarker>& markers = m_markers;

    // Boxes each pixel may see: the image rectangles of their corners, grown
    // for edges the lens bends; a box with a corner behind the camera may be
    // anywhere.
    std::vector<cv::Rect2d> boxRects;
    const double grow = 0.05 * std::hypot(double(W), double(H)) + 2.0;
    for (const SceneBox& b : m_boxes) {
        double x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
        bool all = true;
        for (int k = 0; k < 8 && all; ++k) {
            const Eigen::Vector3d X(k & 1 ? b.max.x() : b.min.x(), k & 2 ? b.max.y() : b.min.y(),
                                    k & 4 ? b.max.z() : b.min.z());
            Eigen::Vector2d px;
            all = cam.ext().worldToCamera(X).z() > 0.0 && zomra::projection::project2(model, cam.ext(), X, px, false);
            x0 = std::min(x0, px.x());
            y0 = std::min(y0, px.y());
            x1 = std::max(x1, px.x());
            y1 = std::max(y1, px.y());
        }
        if (all)
            boxRects.emplace_back(x0 - grow, y0 - grow, x1 - x0 + 2 * grow, y1 - y0 + 2 * grow);
        else
            boxRects.emplace_back(-1e30, -1e30, 3e30, 3e30);
    }

    // The colour seen along one pixel ray and what it hit.
    auto shade = [&](double x, double y, double angle, int& id, std::vector<int>& candidates) -> cv::Vec3f {
        Eigen::Vector3d ray;
        if (!model.unproject(Eigen::Vector2d(x, y), ray)) {
            id = -1;
            return cv::Vec3f(0, 0, 0);
        }
        candidates.clear();
        for (std::size_t k = 0; k < boxRects.size(); ++k)
            if (boxRects[k].contains(cv::Point2d(x, y)))
                candidates.push_back(int(k));
        const Eigen::Vector3d d = (R * ray).normalized();
        Hit h;
        if (!surface.intersect(c, d, h, &candidates)) {
            id = 0;
            return kSky;
        }
        id = h.object;
        for (std::size_t k = 0; k < markers.size(); ++k) {
            const double dist = (h.point - markers[k].centre).norm();
            if (dist < 2.5 * markers[k].radius) {
                id = 1000000 + int(k);
                if (dist < markers[k].radius)
                    return cv::Vec3f(255, 255, 255);
                if (dist < 2.0 * markers[k].radius)
                    return cv::Vec3f(0, 0, 0);
            }
        }
        const double facing = std::max(std::abs(h.normal.dot(d)), 0.25);
        const cv::Vec3f albedo = texture.sample(h.uv, h.t * angle / facing);
        const float light = float(0.55 + 0.45 * std::max(0.0, h.normal.dot(kSun)));
        return albedo * light;
    };

    std::vector<cv::Vec3f> colour(std::size_t(W) * H);
    std::vector<int> ids(std::size_t(W) * H);
#pragma omp parallel for schedule(dynamic, 4)
    for (int y = 0; y < H; ++y) {
        std::vector<int> candidates;
        for (int x = 0; x < W; ++x) {
            const std::size_t i = std::size_t(y) * W + x;
            colour[i] = shade(x + 0.5, y + 0.5, pixelAngle, ids[i], candidates);
        }
    }

    // Silhouettes, face boundaries and markers: 4 x 4 samples per pixel.
    constexpr int ss = 4;
#pragma omp parallel for schedule(dynamic, 4)
    for (int y = 0; y < H; ++y) {
        std::vector<int> candidates;
        for (int x = 0; x < W; ++x) {
            const std::size_t i = std::size_t(y) * W + x;
            const int id = ids[i];
            const bool edge = (x > 0 && ids[i - 1] != id) || (x + 1 < W && ids[i + 1] != id) ||
                              (y > 0 && ids[i - W] != id) || (y + 1 < H && ids[i + W] != id) || id >= 1000000;
            if (!edge)
                continue;
            cv::Vec3f sum(0, 0, 0);
            int unused;
            for (int b = 0; b < ss; ++b)
                for (int a = 0; a < ss; ++a)
                    sum += shade(x + (a + 0.5) / ss, y + (b + 0.5) / ss, pixelAngle / ss, unused, candidates);
            colour[i] = sum * (1.0f / (ss * ss));
        }
    }

    cv::Mat out(H, W, CV_8UC3);
    const double sigma = std::max(0.0, m_options.noiseSigma);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < H; ++y) {
        Rng g(mix(noiseSeed, std::uint64_t(y)));
        const std::array<float, 4096>& normal = normalTable();
        cv::Vec3b* row = out.ptr<cv::Vec3b>(y);
        for (int x = 0; x < W; ++x) {
            const cv::Vec3f& v = colour[std::size_t(y) * W + x];
            const std::uint64_t bits = sigma > 0.0 ? g.next() : 0;
            for (int ch = 0; ch < 3; ++ch) {
                const float noise = sigma > 0.0 ? float(sigma) * normal[(bits >> (12 * ch)) & 4095] : 0.0f;
                row[x][ch] = std::uint8_t(std::clamp(v[ch] + noise, 0.0f, 255.0f) + 0.5f);
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Image files

namespace {

Exiv2::URational rational(double value, std::uint32_t denominator)
{
    return Exiv2::URational(std::uint32_t(std::llround(std::abs(value) * denominator)), denominator);
}

void putDegrees(Exiv2::ExifData& e, const char* key, double degrees)
{
    degrees = std::abs(degrees);
    const double d = std::floor(degrees);
    const double m = std::floor((degrees - d) * 60.0);
    const double s = (degrees - d - m / 60.0) * 3600.0;
    Exiv2::URationalValue v;
    v.value_.push_back(Exiv2::URational(std::uint32_t(d), 1));
    v.value_.push_back(Exiv2::URational(std::uint32_t(m), 1));
    v.value_.push_back(rational(s, 1000000));
    e[key].setValue(&v);
}

void tagImage(const QString& path, const SyntheticCamera& sensor, const Eigen::Vector3d& gps, std::size_t index)
{
    try {
        Exiv2::BasicIo::AutoPtr io(new Exiv2::FileIo(QFile::encodeName(path).toStdString()));
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
        if (!image.get())
            throw std::runtime_error("unsupported image format");
        image->readMetadata();
        Exiv2::ExifData& e = image->exifData();
        e["Exif.Image.Make"] = sensor.make.toStdString();
        e["Exif.Image.Model"] = sensor.model.toStdString();
        e["Exif.Photo.FocalLength"] = rational(sensor.focalMm(), 100000);
        e["Exif.Photo.FocalLengthIn35mmFilm"] = std::uint16_t(std::lround(sensor.focalMm35()));
        // Pixels per centimetre.
        const double perCm = 10000.0 / sensor.pixelSizeUm;
        e["Exif.Photo.FocalPlaneXResolution"] = rational(perCm, 1000);
        e["Exif.Photo.FocalPlaneYResolution"] = rational(perCm, 1000);
        e["Exif.Photo.FocalPlaneResolutionUnit"] = std::uint16_t(3);
        e["Exif.Photo.PixelXDimension"] = std::uint32_t(sensor.width);
        e["Exif.Photo.PixelYDimension"] = std::uint32_t(sensor.height);
        const QDateTime time = QDateTime(QDate(2026, 6, 1), QTime(10, 0, 0), Qt::UTC).addSecs(qint64(2 * index));
        e["Exif.Photo.DateTimeOriginal"] = time.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toStdString();

        const double alt = gps[0], lat = gps[1], lon = gps[2];
        Exiv2::Value::AutoPtr version = Exiv2::Value::create(Exiv2::unsignedByte);
        version->read("2 3 0 0");
        e["Exif.GPSInfo.GPSVersionID"].setValue(version.get());
        putDegrees(e, "Exif.GPSInfo.GPSLatitude", lat);
        e["Exif.GPSInfo.GPSLatitudeRef"] = lat < 0 ? "S" : "N";
        putDegrees(e, "Exif.GPSInfo.GPSLongitude", lon);
        e["Exif.GPSInfo.GPSLongitudeRef"] = lon < 0 ? "W" : "E";
        Exiv2::URationalValue a;
        a.value_.push_back(rational(alt, 10000));
        e["Exif.GPSInfo.GPSAltitude"].setValue(&a);
        Exiv2::Value::AutoPtr ref = Exiv2::Value::create(Exiv2::unsignedByte);
        ref->read(alt < 0 ? "1" : "0");
        e["Exif.GPSInfo.GPSAltitudeRef"].setValue(ref.get());
        image->writeMetadata();
    } catch (const Exiv2::AnyError& err) {
        throw std::runtime_error("cannot write the EXIF of " + path.toStdString() + ": " + err.what());
    }
}

} // namespace

QStringList SyntheticScene::writeImages(const QString& folder, ImageFormat format) const
{
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot create the folder " + folder.toStdString());
    QStringList paths;
    for (std::size_t i = 0; i < m_views.size(); ++i) {
        const cv::Mat image = render(i);
        const bool jpeg = format == ImageFormat::Jpeg;
        const QString path = QDir(folder).filePath(m_views[i].name + (jpeg ? ".jpg" : ".tif"));
        std::vector<int> params;
        if (jpeg)
            params = {cv::IMWRITE_JPEG_QUALITY, 95};
        std::vector<std::uint8_t> bytes;
        if (!cv::imencode(jpeg ? ".jpg" : ".tif", image, bytes, params))
            throw std::runtime_error("cannot encode " + path.toStdString());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size()) ||
            !f.flush())
            throw std::runtime_error("cannot write " + path.toStdString());
        f.close();
        tagImage(path, m_sensors[i], gps(i), i);
        paths << path;
    }
    return paths;
}

} // namespace velkad::test
