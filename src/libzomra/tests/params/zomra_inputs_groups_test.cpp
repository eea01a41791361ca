// Image groups of the project inputs and the processing order of the images.

#include "libzomra/params/zomra_inputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace zomra;

namespace {

InputImage groupImage(const QString& path, std::uint64_t cameraId, const QString& group, DataType type,
                      std::uint64_t bandCount = 3)
{
    InputImage img;
    img.setPath(path);
    img.cameraId = cameraId;
    img.group = group;
    img.exif.dataType = type;
    img.exif.bandCount = bandCount;
    return img;
}

CameraData modelWith(const bands_t& bands)
{
    CameraData cam;
    cam.bands = bands;
    return cam;
}

Rig rigOf(std::uint64_t ref, const std::vector<std::uint64_t>& secondaries, RigSecondaryProcType mode = RigOptimizeRotation)
{
    Rig rig("rig", RigDetectionMetadata);
    rig.mode = mode;
    rig.refCamera.id = ref;
    for (const std::uint64_t id : secondaries) {
        SecRigCamera<RigCameraAttr> sec;
        sec.attr.id = id;
        rig.secCameras.push_back(sec);
    }
    return rig;
}

QStringList fileNames(const Inputs& in)
{
    QStringList out;
    for (const InputImage& img : in.images)
        out << img.fileName;
    return out;
}

} // namespace

// --- group queries -------------------------------------------------------------------

TEST(InputsGroups, QueriesByTypeBandsAndState)
{
    Inputs in;
    const std::uint64_t rgb = in.addCamera(modelWith(band::makeRGBBands()));
    in.addImage(groupImage("/d/1.jpg", rgb, "a", DByte, 3));
    in.addImage(groupImage("/d/2.tif", rgb, "b", DUInt16, 3));
    in.addImage(groupImage("/d/3.tif", rgb, "c", DUInt16, 1));
    in.addImage(groupImage("/d/4.jpg", rgb, "a", DByte, 3));
    in.addImage(groupImage("/d/5.jpg", rgb, "d", DByte, 3));
    EXPECT_EQ(in.groups(DByte, 3), (QStringList{"a", "d"}));
    EXPECT_EQ(in.groups(DUInt16, 1), (QStringList{"c"}));
    EXPECT_TRUE(in.groups(DFloat32, 1).isEmpty());

    in.image(0).enabled = false;
    EXPECT_FALSE(in.isGroupDisabled("a")); // image 4 is enabled
    in.image(3).enabled = false;
    EXPECT_TRUE(in.isGroupDisabled("a"));
    EXPECT_FALSE(in.isGroupDisabled("b"));
    EXPECT_TRUE(in.isGroupDisabled("nobody"));
}

TEST(InputsGroups, ConflictingNamesAreSuffixed)
{
    Inputs in;
    const std::uint64_t rgb = in.addCamera(modelWith(band::makeRGBBands()));
    // Three distinctive groups named ms (by data type), one other, and two
    // unnamed ones.
    in.addImage(groupImage("/d/1.tif", rgb, "ms", DByte));
    in.addImage(groupImage("/d/2.tif", rgb, "ms", DUInt16));
    in.addImage(groupImage("/d/3.tif", rgb, "ms", DFloat32));
    in.addImage(groupImage("/d/4.tif", rgb, "ms", DUInt16));
    in.addImage(groupImage("/d/5.tif", rgb, "rgb", DByte));
    in.addImage(groupImage("/d/6.tif", rgb, "", DByte));
    in.addImage(groupImage("/d/7.tif", rgb, "", DUInt16));
    in.correctConflictingGroupNames();

    QStringList ms{in.image(0).group, in.image(1).group, in.image(2).group};
    std::sort(ms.begin(), ms.end());
    EXPECT_EQ(ms, (QStringList{"ms", "ms_1", "ms_2"}));
    EXPECT_EQ(in.image(3).group, in.image(1).group); // one distinctive group, one name
    EXPECT_EQ(in.image(4).group, "rgb");
    // An unnamed group after the initial (null) name counts as a repeat.
    QStringList unnamed{in.image(5).group, in.image(6).group};
    std::sort(unnamed.begin(), unnamed.end());
    EXPECT_EQ(unnamed, (QStringList{"_1", "_2"}));
}

TEST(InputsGroups, FilterTakesImagesOfOneLayout)
{
    Inputs in;
    const std::uint64_t rgb = in.addCamera(modelWith(band::makeRGBBands()));
    const std::uint64_t rgbAgain = in.addCamera(modelWith(band::makeRGBBands()));
    const std::uint64_t nir = in.addCamera(modelWith(band::makeBands("NIR", 790.0, 40.0, 1)));
    in.addImage(groupImage("/d/0.tif", rgb, "g", DNone));      // no data type: skipped
    in.addImage(groupImage("/d/1.tif", rgb, "g", DByte));
    in.addImage(groupImage("/d/2.tif", rgb, "other", DByte));  // another group
    in.addImage(groupImage("/d/3.tif", nir, "g", DUInt16));    // other type and bands
    in.addImage(groupImage("/d/4.tif", nir, "g", DByte));      // same type, other bands: taken
    in.addImage(groupImage("/d/5.tif", rgbAgain, "g", DUInt16)); // other type, but not the bands taken last
    in.addImage(groupImage("/d/6.tif", nir, "g", DUInt16));    // other type, same bands as the last: taken

    std::vector<std::uint64_t> indices{42};
    DataType type = DFloat64;
    bands_t bands;
    EXPECT_TRUE(in.filter("g", indices, type, bands));
    EXPECT_EQ(indices, (std::vector<std::uint64_t>{1, 4, 6}));
    EXPECT_EQ(type, DUInt16);
    EXPECT_EQ(bands.bandsNames(), (QStringList{"NIR"}));
    EXPECT_EQ(bands.name, band::makeBands("NIR", 790.0, 40.0, 1).name);

    Inputs untyped;
    untyped.addCamera(modelWith(band::makeRGBBands()));
    untyped.addImage(groupImage("/d/0.tif", 0, "g", DNone));
    EXPECT_FALSE(untyped.filter("g", indices, type, bands));
    EXPECT_TRUE(indices.empty());
    EXPECT_EQ(type, DNone);
    EXPECT_TRUE(bands.empty());
    EXPECT_FALSE(untyped.filter("absent", indices, type, bands));
}

TEST(InputsGroups, FeaturelessGroupsBelongToSecondaryCamerasOfRelativeRigs)
{
    struct Case {
        const char* what;
        RigSecondaryProcType mode;
        bool secondaryEnabled;
        const char* group;
        bool expected;
    };
    const Case cases[] = {
        {"rely on relatives", RigRelyOnRelatives, true, "sec", true},
        {"subset of secondaries", RigOptimizeRotationSubset, true, "sec", true},
        {"optimised rig", RigOptimizeRotation, true, "sec", false},
        {"calibrated rig", RigCalibrate, true, "sec", false},
        {"disabled secondary", RigRelyOnRelatives, false, "sec", false},
        {"reference camera", RigRelyOnRelatives, true, "ref", false},
        {"secondary and reference mixed", RigRelyOnRelatives, true, "mixed", false},
        {"no image", RigOptimizeRotation, true, "nobody", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Inputs in;
        in.addImage(groupImage("/d/r1.tif", 1, "ref", DByte));
        in.addImage(groupImage("/d/s1.tif", 2, "sec", DByte));
        in.addImage(groupImage("/d/s2.tif", 2, "sec", DByte));
        in.addImage(groupImage("/d/m1.tif", 2, "mixed", DByte));
        in.addImage(groupImage("/d/m2.tif", 1, "mixed", DByte));
        Rig rig = rigOf(1, {2}, c.mode);
        rig.secCameras[0].attr.enabled = c.secondaryEnabled;
        in.addCameraRig(rig);
        EXPECT_EQ(in.isGroupFeatureless(c.group), c.expected);
    }
}

// --- image order --------------------------------------------------------------------

TEST(InputsOrder, RigImagesFirstThenCamerasOutsideRigs)
{
    Inputs in;
    // Rig 0: cameras 10 (reference) and 11; rig 1: camera 20 with the
    // disabled secondary 21, whose images count as outside rigs.
    in.addCameraRig(rigOf(10, {11}));
    Rig second = rigOf(20, {21});
    second.secCameras[0].attr.enabled = false;
    in.addCameraRig(second);
    struct Img {
        const char* path;
        std::uint64_t camera;
        double time;
    };
    const Img imgs[] = {
        {"/d/free_b.jpg", 5, 100}, {"/d/r1_late.jpg", 20, 300}, {"/d/r0_b.jpg", 11, 200},
        {"/d/free_a.jpg", 5, 100}, {"/d/r0_a.jpg", 10, 200},    {"/d/free_early.jpg", 7, 1},
        {"/d/r0_first.jpg", 11, 50}, {"/d/r1_early.jpg", 20, 10}, {"/d/off.jpg", 21, 0},
        {"/d/FREE_0.jpg", 5, 100},
    };
    for (const Img& i : imgs) {
        InputImage img = groupImage(i.path, i.camera, "g", DByte);
        img.geo.time = i.time;
        in.addImage(img);
    }
    in.sortImages();
    EXPECT_EQ(fileNames(in), (QStringList{"r0_first.jpg", "r0_a.jpg", "r0_b.jpg", // by time, then name
                                          "r1_early.jpg", "r1_late.jpg",
                                          "FREE_0.jpg", "free_a.jpg", "free_b.jpg", // camera 5: time, path ignoring case
                                          "free_early.jpg", "off.jpg"}));         // then cameras 7, 21
}

TEST(InputsOrder, RigRunsWithoutTimeAreSortedByFileNameEachOnItsOwn)
{
    Inputs in;
    in.addCameraRig(rigOf(1, {2}));
    in.addCameraRig(rigOf(3, {4}));
    // Written per camera block, as a folder listing would give them.
    const std::pair<const char*, std::uint64_t> imgs[] = {
        {"/d/CAM1_0002.TIF", 1}, {"/d/CAM1_0001.TIF", 1}, {"/d/CAM2_0001.TIF", 2}, {"/d/CAM2_0002.TIF", 2},
        {"/e/CAM3_0001.TIF", 3}, {"/e/CAM3_0002.TIF", 3}, {"/e/CAM4_0001.TIF", 4}, {"/e/CAM4_0002.TIF", 4},
        {"/f/solo.TIF", 9},
    };
    for (const auto& i : imgs)
        in.addImage(groupImage(i.first, i.second, "g", DByte));
    in.sortImages();
    EXPECT_EQ(fileNames(in), (QStringList{"CAM1_0001.TIF", "CAM2_0001.TIF", "CAM1_0002.TIF", "CAM2_0002.TIF",
                                          "CAM3_0001.TIF", "CAM4_0001.TIF", "CAM3_0002.TIF", "CAM4_0002.TIF",
                                          "solo.TIF"}));
}

TEST(InputsOrder, FileNameOrderOfRigImages)
{
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::uint64_t>> images;
        QStringList expected;
    };
    const Case cases[] = {
        {"blocks per camera are interleaved",
         {{"CAM1_0001.TIF", 1}, {"CAM1_0002.TIF", 1}, {"CAM2_0001.TIF", 2}, {"CAM2_0002.TIF", 2}},
         {"CAM1_0001.TIF", "CAM2_0001.TIF", "CAM1_0002.TIF", "CAM2_0002.TIF"}},
        {"already alternating cameras stay",
         {{"CAM2_0002.TIF", 2}, {"CAM1_0001.TIF", 1}, {"CAM2_0001.TIF", 2}, {"CAM1_0002.TIF", 1}},
         {"CAM2_0002.TIF", "CAM1_0001.TIF", "CAM2_0001.TIF", "CAM1_0002.TIF"}},
        {"no common suffix of the prefixes: unchanged",
         {{"A1.TIF", 1}, {"A2.TIF", 1}, {"B1.jpg", 2}, {"B2.jpg", 2}},
         {"A1.TIF", "A2.TIF", "B1.jpg", "B2.jpg"}},
        {"one camera is sorted by file name ignoring case",
         {{"img_3.TIF", 1}, {"img_1.tif", 1}, {"img_2.TIF", 1}},
         {"img_1.tif", "img_2.TIF", "img_3.TIF"}},
        {"file names without a common prefix: unchanged",
         {{"img_3.tif", 1}, {"IMG_1.tif", 1}, {"img_2.tif", 1}},
         {"img_3.tif", "IMG_1.tif", "img_2.tif"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Inputs in;
        for (const auto& i : c.images)
            in.addImage(groupImage(QString("/d/") + i.first, i.second, "g", DByte));
        in.sortRigImagesByFilename(0, in.images.size() - 1);
        EXPECT_EQ(fileNames(in), c.expected);
    }

    // Only the range given moves; a range past the end is cut at the last
    // image; an empty range does nothing.
    Inputs in;
    for (const char* name : {"z.tif", "CAM1_0002.TIF", "CAM1_0001.TIF", "a.tif"})
        in.addImage(groupImage(QString("/d/") + name, 1, "g", DByte));
    in.sortRigImagesByFilename(2, 1);
    EXPECT_EQ(fileNames(in), (QStringList{"z.tif", "CAM1_0002.TIF", "CAM1_0001.TIF", "a.tif"}));
    in.sortRigImagesByFilename(1, 2);
    EXPECT_EQ(fileNames(in), (QStringList{"z.tif", "CAM1_0001.TIF", "CAM1_0002.TIF", "a.tif"}));
    in.sortRigImagesByFilename(2, 1000);
    EXPECT_EQ(fileNames(in), (QStringList{"z.tif", "CAM1_0001.TIF", "CAM1_0002.TIF", "a.tif"}));
    Inputs empty;
    empty.sortRigImagesByFilename(0, 5);
    EXPECT_TRUE(empty.images.empty());
}

TEST(InputsOrder, TimesThatAreNotNumbersSortLastAndSafely)
{
    // Without a consistent place for NaN the ordering is not a strict weak
    // ordering and the sort may read outside the images.
    Inputs in;
    in.addCameraRig(rigOf(1, {2}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int k = 0; k < 40; ++k) {
        InputImage img = groupImage(QString("/d/img%1.tif").arg(k, 2, 10, QChar('0')), k % 3 == 0 ? 5 : 1, "g", DByte);
        img.geo.time = k % 4 == 0 ? nan : 1000.0 - k;
        in.addImage(img);
    }
    in.sortImages();
    ASSERT_EQ(in.images.size(), 40u);
    // The 26 rig images first (re-sorted by file name, as some lack a time),
    // then camera 5 outside rigs: times ascending, then the NaN times.
    for (std::uint64_t i = 0; i < 26; ++i)
        EXPECT_EQ(in.image(i).cameraId, 1u) << i;
    bool seenNan = false;
    double previous = -1.0;
    for (std::uint64_t i = 26; i < 40; ++i) {
        const InputImage& img = in.image(i);
        EXPECT_EQ(img.cameraId, 5u);
        if (std::isnan(img.time())) {
            seenNan = true;
            continue;
        }
        EXPECT_FALSE(seenNan) << img.fileName.toStdString();
        EXPECT_GT(img.time(), previous);
        previous = img.time();
    }
    EXPECT_TRUE(seenNan);
}
