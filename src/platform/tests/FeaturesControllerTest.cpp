#include <zomra/features/FeatureComponents.h>
#include <zomra/features/FeatureHistogram.h>
#include <zomra/features/FeatureRegistry.h>
#include <zomra/features/FeaturesController.h>
#include <zomra/features/IDescriptorMatcher.h>

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <cmath>
#include <random>
#include <stdexcept>

namespace {

using zomra::DescMat;
using zomra::FeaturesController;
using zomra::Keypoint;
using Tile = FeaturesController::Tile;

// A plane textured with random Gaussian blobs, defined everywhere so that
// any view of it can be rendered exactly.
struct Texture
{
    struct Blob
    {
        double x, y, sigma, amplitude;
    };
    std::vector<Blob> blobs;

    Texture(unsigned seed, int count, double extent)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> pos(-extent, extent);
        std::uniform_real_distribution<double> sigma(2.0, 9.0);
        std::uniform_real_distribution<double> amp(-0.35, 0.35);
        for (int i = 0; i < count; ++i)
            blobs.push_back({pos(rng), pos(rng), sigma(rng), amp(rng)});
    }

    // The view whose pixel p shows the plane point viewFromPlane^-1 (p).
    Tile render(int rows, int cols, const Eigen::Affine2d& viewFromPlane) const
    {
        Tile t = Tile::Constant(rows, cols, 0.5f);
        const Eigen::Affine2d planeFromView = viewFromPlane.inverse();
        const double s = std::sqrt(std::abs(viewFromPlane.linear().determinant()));
        for (const Blob& b : blobs) {
            const Eigen::Vector2d c = viewFromPlane * Eigen::Vector2d(b.x, b.y);
            const double reach = 4.0 * b.sigma * s;
            const int r0 = std::max(0, int(c.y() - reach)), r1 = std::min(rows - 1, int(c.y() + reach));
            const int c0 = std::max(0, int(c.x() - reach)), c1 = std::min(cols - 1, int(c.x() + reach));
            for (int r = r0; r <= r1; ++r)
                for (int q = c0; q <= c1; ++q) {
                    const Eigen::Vector2d p = planeFromView * Eigen::Vector2d(q, r);
                    const double d2 = (p - Eigen::Vector2d(b.x, b.y)).squaredNorm();
                    t(r, q) += float(b.amplitude * std::exp(-d2 / (2.0 * b.sigma * b.sigma)));
                }
        }
        return t.cwiseMax(0.0f).cwiseMin(1.0f);
    }
};

Eigen::Affine2d view(double degrees, double scale, int rows, int cols)
{
    const Eigen::Vector2d centre(cols / 2.0, rows / 2.0);
    return Eigen::Translation2d(centre) * Eigen::Rotation2Dd(degrees * M_PI / 180.0) * Eigen::Scaling(scale);
}

struct Extracted
{
    std::vector<Keypoint> keypoints;
    DescMat descriptors;
};

Extracted extract(const Tile& tile, zomra::DescriptorType type, const char* selector = "Default", int target = 0)
{
    zomra::registerMainFeatureDetectors();
    zomra::registerMainKeypointSelectors();
    zomra::registerMainDescriptorExtractors();
    zomra::registerMainTransforms();
    FeaturesController c("LDAH", "LDAH", selector, "Default");
    c.setFeatureSetParams(1.0, int(tile.rows()), int(tile.cols()), target);
    c.setDescriptorType(type);
    Extracted out;
    c.process(tile, out.keypoints, out.descriptors);
    return out;
}

// Share of the keypoints of `a` (mapped into view b) that have a keypoint of
// `b` within `tolerance` pixels; only points that land inside b count.
double repeatability(const std::vector<Keypoint>& a, const std::vector<Keypoint>& b, const Eigen::Affine2d& bFromA,
                     int rows, int cols, double tolerance)
{
    int inside = 0, repeated = 0;
    for (const Keypoint& k : a) {
        const Eigen::Vector2d p = bFromA * Eigen::Vector2d(k.x, k.y);
        if (p.x() < 10 || p.y() < 10 || p.x() > cols - 10 || p.y() > rows - 10)
            continue;
        ++inside;
        for (const Keypoint& m : b)
            if ((Eigen::Vector2d(m.x, m.y) - p).norm() < tolerance) {
                ++repeated;
                break;
            }
    }
    return inside ? double(repeated) / inside : 0.0;
}

constexpr int kRows = 360;
constexpr int kCols = 480;

class FeaturesControllerViews : public ::testing::TestWithParam<std::pair<double, double>>
{
};

// Keypoints and their matches repeat under rotation and scale of the view:
// the matches found agree with the known mapping between the views.
TEST_P(FeaturesControllerViews, KeypointsAndMatchesRepeat)
{
    const auto [degrees, scale] = GetParam();
    const Texture texture(7, 900, 260.0);
    const Eigen::Affine2d first = view(0.0, 1.0, kRows, kCols);
    const Eigen::Affine2d second = view(degrees, scale, kRows, kCols);
    const Extracted a = extract(texture.render(kRows, kCols, first), zomra::DescriptorFloat);
    const Extracted b = extract(texture.render(kRows, kCols, second), zomra::DescriptorFloat);
    ASSERT_GT(a.keypoints.size(), 100u);
    ASSERT_EQ(a.descriptors.rows(), int(a.keypoints.size()));
    ASSERT_EQ(b.descriptors.rows(), int(b.keypoints.size()));
    EXPECT_EQ(a.descriptors.cols(), 128);

    const Eigen::Affine2d bFromA = second * first.inverse();
    EXPECT_GT(repeatability(a.keypoints, b.keypoints, bFromA, kRows, kCols, 2.5), 0.4);

    zomra::registerMainDescriptorMatchers();
    auto matcher = zomra::extensibleFactoryInstance<zomra::IDescriptorMatcher>().create("DistFrac");
    zomra::setDescriptorMatcherDistFracParams(*matcher, 1000000.0f, 0.66f);
    const auto matches = matcher->match(a.descriptors, b.descriptors);
    int correct = 0;
    for (const zomra::DMatch& m : matches) {
        const Keypoint& ka = a.keypoints[m.queryIdx];
        const Keypoint& kb = b.keypoints[m.trainIdx];
        if ((bFromA * Eigen::Vector2d(ka.x, ka.y) - Eigen::Vector2d(kb.x, kb.y)).norm() < 3.0)
            ++correct;
    }
    EXPECT_GT(matches.size(), 40u);
    EXPECT_GT(double(correct) / double(matches.size()), 0.85);
}

INSTANTIATE_TEST_SUITE_P(RotationAndScale, FeaturesControllerViews,
                         ::testing::Values(std::make_pair(30.0, 1.0), std::make_pair(0.0, 0.7),
                                           std::make_pair(-50.0, 1.25)));

TEST(FeaturesController, BitStringDescriptorsMatchAcrossRotation)
{
    const Texture texture(11, 900, 260.0);
    const Eigen::Affine2d first = view(0.0, 1.0, kRows, kCols);
    const Eigen::Affine2d second = view(25.0, 1.0, kRows, kCols);
    const Extracted a = extract(texture.render(kRows, kCols, first), zomra::DescriptorBitString);
    const Extracted b = extract(texture.render(kRows, kCols, second), zomra::DescriptorBitString);
    ASSERT_EQ(a.descriptors.type(), DescMat::U8);
    ASSERT_EQ(a.descriptors.cols(), 16);

    zomra::registerMainDescriptorMatchers();
    auto matcher = zomra::extensibleFactoryInstance<zomra::IDescriptorMatcher>().create("DistFrac");
    zomra::setDescriptorMatcherDistFracParams(*matcher, 50u, 0.8f);
    const auto matches = matcher->match(a.descriptors, b.descriptors);
    const Eigen::Affine2d bFromA = second * first.inverse();
    int correct = 0;
    for (const zomra::DMatch& m : matches) {
        const Keypoint& ka = a.keypoints[m.queryIdx];
        const Keypoint& kb = b.keypoints[m.trainIdx];
        if ((bFromA * Eigen::Vector2d(ka.x, ka.y) - Eigen::Vector2d(kb.x, kb.y)).norm() < 3.0)
            ++correct;
    }
    EXPECT_GT(correct, 30);
    EXPECT_GT(double(correct) / double(std::max<std::size_t>(1, matches.size())), 0.7);
}

// Describing while detecting and describing the selected keypoints
// afterwards give the same keypoints and descriptors.
TEST(FeaturesController, SeparateExtractorAgreesWithJointPass)
{
    zomra::registerMainFeatureDetectors();
    // The same detector under another name: the controller then detects,
    // selects and describes in turn.
    zomra::extensibleFactoryInstance<zomra::IFeatureDetector>()["LDAH-separate"] = [] {
        return zomra::extensibleFactoryInstance<zomra::IFeatureDetector>().create("LDAH");
    };
    const Texture texture(13, 900, 260.0);
    const Tile tile = texture.render(kRows, kCols, view(0.0, 1.0, kRows, kCols));
    for (zomra::DescriptorType type : {zomra::DescriptorBitString, zomra::DescriptorFloat}) {
        const Extracted joint = extract(tile, type, "SDCOri", 150);
        FeaturesController c("LDAH-separate", "LDAH", "SDCOri", "Default");
        c.setFeatureSetParams(1.0, kRows, kCols, 150);
        c.setDescriptorType(type);
        Extracted separate;
        c.process(tile, separate.keypoints, separate.descriptors);
        ASSERT_EQ(separate.keypoints.size(), joint.keypoints.size());
        ASSERT_EQ(separate.descriptors.bytes(), joint.descriptors.bytes());
        for (std::size_t k = 0; k < joint.keypoints.size(); ++k) {
            EXPECT_NEAR(separate.keypoints[k].x, joint.keypoints[k].x, 1e-3);
            EXPECT_NEAR(separate.keypoints[k].y, joint.keypoints[k].y, 1e-3);
        }
        int differing = 0;
        for (std::size_t b = 0; b < joint.descriptors.bytes(); ++b)
            differing += joint.descriptors.data()[b] != separate.descriptors.data()[b] ? 1 : 0;
        EXPECT_LT(differing, int(joint.descriptors.bytes() / 100)) << int(type);
    }
}

// Positions come back in full-resolution pixels for a resampled tile.
TEST(FeaturesController, ResampledTileGivesFullResolutionPositions)
{
    const Texture texture(5, 900, 260.0);
    const Tile full = texture.render(kRows, kCols, view(0.0, 1.0, kRows, kCols));
    // The same view at half size: plane point p appears at centre/2 + (p)/2.
    const Eigen::Affine2d halfView = Eigen::Scaling(0.5) * view(0.0, 1.0, kRows, kCols);
    const Tile half = texture.render(kRows / 2, kCols / 2, Eigen::Translation2d(-0.25, -0.25) * halfView);

    zomra::registerMainFeatureDetectors();
    zomra::registerMainKeypointSelectors();
    zomra::registerMainDescriptorExtractors();
    zomra::registerMainTransforms();
    FeaturesController c("LDAH", "LDAH", "Default", "Default");
    c.setFeatureSetParams(0.5, kRows, kCols, 0);
    std::vector<Keypoint> keypoints;
    DescMat descriptors;
    c.process(half, keypoints, descriptors);
    const Extracted reference = extract(full, zomra::DescriptorBitString);
    ASSERT_GT(keypoints.size(), 20u);
    EXPECT_GT(repeatability(keypoints, reference.keypoints, Eigen::Affine2d::Identity(), kRows, kCols, 3.0), 0.4);
    for (const Keypoint& k : keypoints) {
        EXPECT_GE(k.x, -1.0f);
        EXPECT_LE(k.x, float(kCols));
    }
}

TEST(FeaturesController, TargetedSelectionKeepsTheTargetSpreadOverTheTile)
{
    const Texture texture(3, 1500, 300.0);
    const Tile tile = texture.render(kRows, kCols, view(0.0, 1.0, kRows, kCols));
    const Extracted all = extract(tile, zomra::DescriptorBitString, "SDCOri", 100000);
    const Extracted few = extract(tile, zomra::DescriptorBitString, "SDCOri", 120);
    ASSERT_GT(all.keypoints.size(), 240u);
    ASSERT_EQ(few.keypoints.size(), 120u);
    EXPECT_EQ(few.descriptors.rows(), 120);
    // Every quarter of the tile keeps some of them.
    int quarters[4] = {0, 0, 0, 0};
    for (const Keypoint& k : few.keypoints)
        ++quarters[(k.x >= kCols / 2 ? 1 : 0) + (k.y >= kRows / 2 ? 2 : 0)];
    for (int q : quarters)
        EXPECT_GE(q, 15);
}

TEST(FeaturesController, FlatOrTinyTilesGiveNothing)
{
    const Extracted flat = extract(Tile::Constant(200, 200, 0.5f), zomra::DescriptorFloat);
    EXPECT_TRUE(flat.keypoints.empty());
    EXPECT_EQ(flat.descriptors.rows(), 0);
    const Extracted tiny = extract(Tile::Constant(3, 900, 0.5f), zomra::DescriptorFloat);
    EXPECT_TRUE(tiny.keypoints.empty());
}

TEST(FeaturesController, UnknownComponentOrBadScaleIsRefused)
{
    zomra::registerMainFeatureDetectors();
    zomra::registerMainKeypointSelectors();
    zomra::registerMainDescriptorExtractors();
    zomra::registerMainTransforms();
    try {
        FeaturesController c("LDAH", "LDAH", "Default", "NoSuchTransform");
        FAIL() << "an unknown transform was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("NoSuchTransform"), std::string::npos);
    }
    FeaturesController c("LDAH", "LDAH", "SDCOri", "Spherical");
    EXPECT_THROW(c.setFeatureSetParams(0.0, 10, 10, 0), std::invalid_argument);
    EXPECT_THROW(c.setFeatureSetParams(std::nan(""), 10, 10, 0), std::invalid_argument);
}

// A spherical panorama: keypoints across the left/right seam are found once
// the edges are joined, and none come from the polar caps.
TEST(FeaturesController, SphericalJoinsTheSeamAndSkipsThePoles)
{
    const int rows = 240, cols = 480;
    const Texture texture(9, 1400, 300.0);
    const Tile pano = texture.render(rows, cols, view(0.0, 1.0, rows, cols));
    // Roll the panorama by half its width: the seam moves to the middle.
    Tile rolled(rows, cols);
    rolled << pano.rightCols(cols / 2), pano.leftCols(cols / 2);

    zomra::registerMainFeatureDetectors();
    zomra::registerMainKeypointSelectors();
    zomra::registerMainDescriptorExtractors();
    zomra::registerMainTransforms();
    FeaturesController c("LDAH", "LDAH", "Default", "Spherical");
    c.setFeatureSetParams(1.0, rows, cols, 0);
    std::vector<Keypoint> keypoints;
    DescMat descriptors;
    c.process(rolled, keypoints, descriptors);
    ASSERT_FALSE(keypoints.empty());
    int nearSeam = 0;
    for (const Keypoint& k : keypoints) {
        const double latitude = (0.5 - (k.y + 0.5) / rows) * 180.0;
        EXPECT_LE(std::abs(latitude), 80.5);
        if (k.x < 6.0f || k.x > cols - 7.0f)
            ++nearSeam;
    }
    EXPECT_GT(nearSeam, 0);
}

// Images of one scene have closer descriptor histograms than images of
// another scene.
TEST(FeaturesController, HistogramsOfOneSceneAreCloser)
{
    const Texture scene(21, 900, 260.0);
    const Texture other(22, 900, 260.0);
    for (zomra::DescriptorType type : {zomra::DescriptorBitString, zomra::DescriptorFloat}) {
        zomra::FeatureHistogram a(type), b(type), c(type);
        a.classify(extract(scene.render(kRows, kCols, view(0.0, 1.0, kRows, kCols)), type).descriptors);
        b.classify(extract(scene.render(kRows, kCols, view(20.0, 0.9, kRows, kCols)), type).descriptors);
        c.classify(extract(other.render(kRows, kCols, view(0.0, 1.0, kRows, kCols)), type).descriptors);
        EXPECT_LT(a.distance(b), a.distance(c)) << "type " << int(type);
        EXPECT_EQ(a.distance(b), b.distance(a));
    }
}

} // namespace
