#include <zomra/model/InputImage.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace zomra;

TEST(RecordImage, ExifIdFormat)
{
    struct Case {
        const char* model;
        double focal;
        std::uint64_t w, h;
        const char* expected;
    } cases[] = {
        {"PHANTOM VISION FC200", 5.0, 4608, 3456, "PHANTOMVISIONFC200_5.0_4608x3456"},
        {"Sequoia", 3.98, 1280, 960, "Sequoia_4.0_1280x960"},
        {" a\tb ", 12.34, 1, 2, "ab_12.3_1x2"},
        {"", 0.0, 4000, 3000, "_0.0_4000x3000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExifID::make(c.model, c.focal, c.w, c.h).text(), c.expected);
    EXPECT_TRUE(ExifID().empty());
}

TEST(RecordImage, PathTimeAndKinds)
{
    ExifInfo exif;
    exif.dataType = DByte;
    exif.bandCount = 3;
    InputImage img("/data/flight/IMG_0001.TIF", "w2016", GeoData(), exif, 4, {{2, GcpOnImage(2, 10, 20, 1)}});
    EXPECT_EQ(img.fileName, "IMG_0001.TIF");
    EXPECT_TRUE(img.isTiff());
    EXPECT_TRUE(img.isStandard());
    EXPECT_EQ(img.cameraId, 4u);
    EXPECT_TRUE(img.enabled);
    img.setPath("relative.jpg");
    EXPECT_EQ(img.fileName, "relative.jpg");
    EXPECT_FALSE(img.isTiff());

    struct Kind {
        DataType type;
        std::uint64_t bands, pages;
        bool standard;
    } kinds[] = {{DByte, 1, 0, true},  {DByte, 4, 1, true},    {DByte, 2, 0, false},
                 {DByte, 3, 5, false}, {DUInt16, 3, 0, false}, {DFloat32, 1, 0, false}};
    for (const Kind& k : kinds) {
        img.exif.dataType = k.type;
        img.exif.bandCount = k.bands;
        img.exif.pageCount = k.pages;
        EXPECT_EQ(img.isStandard(), k.standard) << k.type << " " << k.bands << " " << k.pages;
    }

    for (double t : {0.0, std::nan(""), HUGE_VAL}) {
        img.geo.time = t;
        EXPECT_FALSE(img.hasTime()) << t;
    }
    img.geo.time = 1.5e9;
    EXPECT_TRUE(img.hasTime());
    EXPECT_EQ(img.time(), 1.5e9);
}

TEST(RecordImage, GeotagValidityAndClearing)
{
    GeoData g;
    EXPECT_FALSE(g.validGps(true));
    EXPECT_FALSE(g.validGps(false));
    EXPECT_FALSE(g.validOri());
    g.gps = Eigen::Vector3d(480, 46.5, 6.6);
    g.xyz = Eigen::Vector3d(2500000, 1150000, 480);
    g.accXY = 5;
    g.time = 42;
    EXPECT_TRUE(g.validGps(true));
    EXPECT_TRUE(g.validGps(false));

    g.ypr = YawPitchRoll(10, -90, 0, UnitDegrees, true);
    EXPECT_TRUE(g.validOri());
    g.opkSelected = true; // the omega/phi/kappa triple is in use but not set
    EXPECT_FALSE(g.validOri());
    g.opk = OmegaPhiKappa(1, 2, 3, UnitDegrees, true);
    EXPECT_TRUE(g.validOri());

    g.clearGeotag();
    EXPECT_FALSE(g.validGps(true));
    EXPECT_FALSE(g.validOri());
    EXPECT_EQ(g.accXY, 0);
    EXPECT_EQ(g.time, 42);
}
