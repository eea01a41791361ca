#include <gtest/gtest.h>

#include "libdense/zomra_dense_proc_params.h"
#include "libdense/zomra_dense_tracks.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"

#include <velkad/test/LogCapture.h>

#include <typeinfo>
#include <vector>

using namespace zomra::dense;

TEST(DenseTracks, IndexWidthFollowsTheCameraCount)
{
    struct Case {
        std::uint64_t cameras;
        int bytes;
        const std::type_info& type;
    };
    const std::vector<Case> cases = {
        {0, 1, typeid(DenseTrackVectorT<unsigned char>)},
        {255, 1, typeid(DenseTrackVectorT<unsigned char>)},
        {256, 2, typeid(DenseTrackVectorT<unsigned short>)},
        {65535, 2, typeid(DenseTrackVectorT<unsigned short>)},
        {65536, 4, typeid(DenseTrackVectorT<unsigned int>)},
        {4294967295ull, 4, typeid(DenseTrackVectorT<unsigned int>)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cameraIndexBytes(c.cameras), c.bytes) << c.cameras;
        const auto v = makeDenseTrackVector(c.cameras);
        ASSERT_TRUE(v);
        EXPECT_TRUE(typeid(*v) == c.type) << c.cameras;
    }
    EXPECT_EQ(cameraIndexBytes(4294967296ull), 0);
    EXPECT_FALSE(makeDenseTrackVector(4294967296ull));
    bool called = false;
    EXPECT_FALSE(withCameraIndexType(4294967296ull, [&](auto) { called = true; }));
    EXPECT_FALSE(called);
}

TEST(DenseTracks, HeadersPointIntoTheIndexVector)
{
    DenseTrackVectorT<unsigned char> v;
    v.reserve<unsigned char>(4, 9);
    v.addTrack<unsigned char>({1, 2, 3}, {7, 8});
    v.addTrack<unsigned char>({4, 5, 6}, {0, 1, 2});
    v.addTrack<unsigned char>({0, 0, 0}, {});
    v.addTrack<unsigned char>({7, 8, 9}, {3, 4, 5, 255});
    using H = DenseTrackVectorT<unsigned char>::Header;
    EXPECT_EQ(v.headers, (std::vector<H>{{2, 0}, {3, 2}, {0, 5}, {4, 5}}));
    EXPECT_EQ(v.getNoIndices(), 9u);
    EXPECT_EQ(v.getNoPoints(), 4u);
    EXPECT_EQ(v.getPoint(1), Eigen::Vector3f(4, 5, 6));
    EXPECT_EQ(v.noCameras(3), 4u);
    EXPECT_EQ(v.cameras(3)[3], 255);
    // Another width is refused, not misread.
    DenseTrackVector& base = v;
    EXPECT_THROW(base.addTrack<unsigned short>({0, 0, 0}, {1}), std::bad_cast);
    EXPECT_EQ(v.getNoPoints(), 4u);
}

namespace {

zomra::PointTrack track(const Eigen::Vector3d& p, const std::vector<int>& cameras)
{
    zomra::PointTrack t;
    t.p3 = p;
    for (int c : cameras) {
        zomra::CalibratedImagePoint o;
        o.cam = c;
        t.points.push_back(o);
    }
    return t;
}

} // namespace

TEST(DenseTracks, StepOneTracksAreFilteredAndNarrowed)
{
    zomra::DenseParams options;
    options.pclMinNoMatches = 3;
    DenseProcParams params(options);
    params.area = {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}};
    zomra::PointTrackVector tracks;
    tracks.tracks = {
        track({1, 1, 0}, {4, 2, 299}),      // kept, observation order kept
        track({2, 2, 0}, {1, 2}),           // below the minimum
        track({20, 2, 0}, {1, 2, 3}),       // outside the area
        track({3, 3, 0}, {0, 1, 2, 3}),     // kept
        track({4, 4, 0}, {0, 1, 300, -1}),  // two observations of unknown cameras dropped
    };
    velkad::test::LogCapture log(zomra::log::debug);
    const auto dense = createDenseTracks(params, tracks, 300);
    ASSERT_TRUE(dense);
    const auto* v = dynamic_cast<const DenseTrackVectorT<unsigned short>*>(dense.get());
    ASSERT_TRUE(v);
    ASSERT_EQ(v->getNoPoints(), 3u);
    EXPECT_EQ(v->indices, (std::vector<unsigned short>{4, 2, 299, 0, 1, 2, 3, 0, 1}));
    EXPECT_EQ(v->getNoIndices(), 9u);
    EXPECT_EQ(v->getPoint(1), Eigen::Vector3f(3, 3, 0));
    EXPECT_TRUE(log.has(zomra::log::debug, "3 dense tracks created"));

    // Without the area every track with enough observations is kept.
    params.pclUseProcessingArea = false;
    EXPECT_EQ(createDenseTracks(params, tracks, 300)->getNoPoints(), 4u);
    EXPECT_FALSE(createDenseTracks(params, tracks, 4294967296ull));

    zomra::PointTrackVector none;
    velkad::test::LogCapture empty(zomra::log::debug);
    EXPECT_EQ(createDenseTracks(params, none, 10)->getNoPoints(), 0u);
    EXPECT_TRUE(empty.has(zomra::log::debug, "0 dense tracks created"));
}
