// Collecting camera names and sensor sizes, and merging the camera models
// and rigs of one project into another.
#include "libzomra/params/zomra_camera_merge.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace zomra;

namespace {

CameraData camera(const QString& name, std::uint64_t id, double focalPx = 1000, double sensorWidth = 6.0)
{
    CameraData c;
    c.id = id;
    c.setName(name);
    c.params.width = 400;
    c.params.height = 300;
    c.params.ppx = 200;
    c.params.ppy = 150;
    c.params.perspective.focalLengthPx = focalPx;
    c.params.setSensorWidth(sensorWidth);
    return c;
}

Rig rig(const QString& name, std::uint64_t ref, std::uint64_t sec, double rotZ = 0)
{
    Rig r(name, RigDetectionMetadata);
    r.refCamera.id = ref;
    SecRigCamera<RigCameraAttr> s;
    s.attr.id = sec;
    s.relatives.rotZ = rotZ;
    r.secCameras.push_back(s);
    return r;
}

CamerasData collection(std::initializer_list<CameraData> cameras)
{
    CamerasData out;
    for (const CameraData& c : cameras)
        out.add(c);
    return out;
}

} // namespace

TEST(CameraCollect, NamesAndSensorSizes)
{
    const CamerasData cams = collection({camera("A", 0, 1000, 6.0), camera("A", 1, 1000, 8.0), camera("", 2),
                                         camera("B", 5, 1000, 4.0)});
    EXPECT_EQ(cameras_ext::collectCameraNames(cams),
              (QStringList{"A_400x300_1", "A_400x300_2", "_400x300", "B_400x300"}));

    const auto sizes = cameras_ext::collectSensorSizes(cams);
    ASSERT_EQ(sizes.size(), 4);
    EXPECT_DOUBLE_EQ(sizes.value("A_400x300_2").first, 8.0);
    EXPECT_DOUBLE_EQ(sizes.value("A_400x300_2").second, 8.0 * 300 / 400);
    EXPECT_DOUBLE_EQ(sizes.value("B_400x300").first, 4.0);

    EXPECT_TRUE(cameras_ext::collectSensorSizes(CamerasData()).isEmpty());
}

TEST(CameraMerge, EmptySuffixMapsOntoExchangeableModelsAndKeepsKnownRigs)
{
    const CamerasData source = collection({camera("A", 0), camera("B", 1)});
    CamerasData destination = source;
    const std::vector<Rig> sourceRigs{rig("R", 0, 1)};
    std::vector<Rig> destinationRigs{rig("other name", 0, 1)};
    destinationRigs[0].mode = RigFixedRelatives;

    const auto ids = mergeCameras(source, destination, sourceRigs, destinationRigs, QString());
    EXPECT_EQ(ids, (std::map<std::uint64_t, std::uint64_t>{{0, 0}, {1, 1}}));
    EXPECT_EQ(destination.size(), 2u);
    EXPECT_EQ(destinationRigs.size(), 1u);

    // Other relatives make another rig, appended under its own name.
    const std::vector<Rig> turned{rig("R", 0, 1, 90)};
    mergeCameras(source, destination, turned, destinationRigs, QString());
    ASSERT_EQ(destinationRigs.size(), 2u);
    EXPECT_EQ(destinationRigs[1].name, "R");
}

TEST(CameraMerge, ChoosesTheSameIdAmongExchangeableModelsElseTheFirst)
{
    // Destination: ids 0 and 3 both exchangeable with source "A"; id 1 named
    // "A" but with another focal length.
    CamerasData destination = collection({camera("A", 0), camera("A", 1, 1200), camera("A", 3)});
    std::vector<Rig> rigs;
    const CamerasData sameId = collection({camera("A", 3)});
    EXPECT_EQ(mergeCameras(sameId, destination, {}, rigs, QString()).at(3), 3u);

    const CamerasData otherId = collection({camera("A", 7)});
    EXPECT_EQ(mergeCameras(otherId, destination, {}, rigs, QString()).at(7), 0u);

    // Nothing exchangeable: added under a new id.
    const CamerasData focal = collection({camera("A", 1, 900)});
    const auto ids = mergeCameras(focal, destination, {}, rigs, QString());
    EXPECT_EQ(destination.size(), 4u);
    EXPECT_EQ(ids.at(1), 4u);
    EXPECT_EQ(destination.at(4).params.perspective.focalLengthPx, 900);
}

TEST(CameraMerge, SuffixAddsEverythingWithNewIds)
{
    const CamerasData source = collection({camera("A", 0), camera("B", 1)});
    CamerasData destination = source;
    std::vector<Rig> sourceRigs{rig("R", 0, 1), rig("Loose", 1, kNoCameraId)};
    sourceRigs[1].secCameras.push_back(sourceRigs[1].secCameras[0]);
    sourceRigs[1].secCameras[1].attr.id = 9; // not a source camera
    std::vector<Rig> destinationRigs{rig("R", 0, 1)};

    const auto ids = mergeCameras(source, destination, sourceRigs, destinationRigs, QStringLiteral("_p2"));
    EXPECT_EQ(ids, (std::map<std::uint64_t, std::uint64_t>{{0, 2}, {1, 3}}));
    ASSERT_EQ(destination.size(), 4u);
    EXPECT_EQ(destination.at(2).name(), "A");
    ASSERT_EQ(destinationRigs.size(), 3u);
    EXPECT_EQ(destinationRigs[1].name, "R_p2");
    EXPECT_EQ(destinationRigs[1].refCamera.id, 2u);
    EXPECT_EQ(destinationRigs[1].secCameras[0].attr.id, 3u);
    // Ids without a source camera refer to no destination camera.
    EXPECT_EQ(destinationRigs[2].name, "Loose_p2");
    EXPECT_EQ(destinationRigs[2].refCamera.id, 3u);
    EXPECT_EQ(destinationRigs[2].secCameras[0].attr.id, kNoCameraId);
    EXPECT_EQ(destinationRigs[2].secCameras[1].attr.id, kNoCameraId);
}
