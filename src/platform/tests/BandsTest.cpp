#include <zomra/model/Bands.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

using namespace zomra;

namespace {

bands_t twoBands(double w1, double w2)
{
    return bands_t({band_t("Green", 550, 40, w1), band_t("NIR", 790, 40, w2)}, "Green_NIR");
}

} // namespace

TEST(BandGarbage, MarkLivesInTheNameAndCountsEverywhere)
{
    bands_t b = band::makeBands("NIR", 790, 40, 3);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b.name, "NIR");
    EXPECT_EQ(b[0], band_t("NIR", 790, 40, 1.0));
    EXPECT_EQ(b.garbageBandCount(), 2u);
    EXPECT_EQ(b.realBands().size(), 1u);
    EXPECT_EQ(b.realBands().name, "NIR");
    EXPECT_EQ(b.joinBandNames(false), "NIR");
    EXPECT_DOUBLE_EQ(b.totalWeight(), 1.0);

    // Giving a garbage band a name makes it real again; marking one hides it.
    b[1].name = "Red";
    EXPECT_FALSE(band::isGarbage(b[1]));
    band::setGarbage(b[0]);
    EXPECT_TRUE(b[0].isGarbage());
    EXPECT_EQ(b.joinBandNames(true), "Red");
    b.removeGarbage();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].name, "Red");

    // A zero count still gives the real band.
    EXPECT_EQ(band::makeBands("X", 500, 10, 0).size(), 1u);
}

TEST(BandLookup, FindBandSkipsGarbageAndAllowsHalfNanometre)
{
    bands_t b({band_t("Blue", 470, 20, 0.5), band_t("", 550, 0, 0), band_t("Red", 660, 20, 0.5)}, "x");
    b[1].setGarbage();
    struct Case {
        double wl;
        int expected;
    } cases[] = {{470, 0}, {470.5, 0}, {469.4, -1}, {550, -1}, {659.6, 2}, {NAN, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(b.findBand(c.wl), c.expected) << c.wl;
}

TEST(BandLookup, NameAndWaveLengthComparisons)
{
    const bands_t a = twoBands(0.5, 0.5);
    EXPECT_TRUE(a.sameNames(QStringList{"Green", "NIR"}));
    EXPECT_FALSE(a.sameNames(QStringList{"NIR", "Green"}));
    EXPECT_FALSE(a.sameNames(QStringList{"Green"}));
    bands_t b = a;
    b[1].centralWaveLength = 790.4;
    EXPECT_TRUE(a.sameCentralWaveLengths(b));
    b[1].centralWaveLength = 791;
    EXPECT_FALSE(a.sameCentralWaveLengths(b));
    b.pop_back();
    EXPECT_FALSE(a.sameCentralWaveLengths(b));
}

TEST(BandMakers, StandardRgbAndUnknownBands)
{
    const bands_t rgb = band::makeRGBBands();
    EXPECT_TRUE(rgb.isRGB());
    EXPECT_EQ(rgb.name, "RGB");
    EXPECT_NEAR(rgb.totalWeight(), 1.0, 1e-12);
    QString msg;
    EXPECT_TRUE(rgb.valid(msg, true, true, false)) << msg.toStdString();

    // Names are matched through normBandName, in the order given.
    const bands_t ms = band::makeStdBands({"green", "Red edge", "NIR"});
    ASSERT_EQ(ms.size(), 3u);
    EXPECT_EQ(ms.name, "Green_RedEdge_NIR");
    EXPECT_LT(ms[0].centralWaveLength, ms[1].centralWaveLength);
    EXPECT_FALSE(ms.isRGB());
    EXPECT_TRUE(band::makeStdBands({"Green", "Thermal"}).empty());
    EXPECT_TRUE(band::makeStdBands({}).empty());

    const bands_t unnamed = band::makeUnknownBands(4, true);
    ASSERT_EQ(unnamed.size(), 4u);
    EXPECT_TRUE(unnamed.name.isEmpty());
    EXPECT_TRUE(unnamed[3].name.isEmpty());
    EXPECT_NEAR(unnamed.totalWeight(), 1.0, 1e-12);
    EXPECT_EQ(band::makeUnknownBands(2, false).name, "Band 1_Band 2");

    EXPECT_EQ(band::normBandName(" Red-Edge_x "), "rededgex");
    EXPECT_TRUE(band::zeroWaveLength(0.0));
    EXPECT_TRUE(band::zeroWaveLength(-5.0));
    EXPECT_TRUE(band::zeroWaveLength(NAN));
    EXPECT_FALSE(band::zeroWaveLength(450.0));
}

TEST(BandValidity, ChecksAsRequested)
{
    bands_t garbageOnly({band_t("", 0, 0, 0)}, "");
    garbageOnly[0].setGarbage();
    bands_t noName = twoBands(0.5, 0.5);
    noName[0].name = " ";
    bands_t dupName = twoBands(0.5, 0.5);
    dupName[1].name = "green";
    bands_t noWl = twoBands(0.5, 0.5);
    noWl[1].centralWaveLength = 0;
    bands_t negWidth = twoBands(0.5, 0.5);
    negWidth[0].width = -1;
    bands_t nanWeight = twoBands(0.5, NAN);

    struct Case {
        const char* name;
        bands_t bands;
        bool names, wavelengths, ignoreWeights, expected;
    } cases[] = {
        {"good", twoBands(0.5, 0.5), true, true, false, true},
        {"empty", bands_t(), false, false, true, false},
        {"only garbage", garbageOnly, false, false, true, false},
        {"blank name, names checked", noName, true, false, true, false},
        {"blank name, names not checked", noName, false, false, true, true},
        {"name used twice ignoring case", dupName, true, false, true, false},
        {"zero wavelength checked", noWl, false, true, true, false},
        {"zero wavelength not checked", noWl, false, false, true, true},
        {"negative width", negWidth, false, false, true, false},
        {"weights not summing to 1", twoBands(0.5, 0.6), false, false, false, false},
        {"weights ignored", twoBands(0.5, 0.6), false, false, true, true},
        {"weight not a number", nanWeight, false, false, false, false},
    };
    for (const Case& c : cases) {
        QString msg;
        EXPECT_EQ(c.bands.valid(msg, c.names, c.wavelengths, c.ignoreWeights), c.expected) << c.name;
        EXPECT_EQ(msg.isEmpty(), c.expected) << c.name << ": " << msg.toStdString();
    }
}

TEST(BandInfo, OrdersAsMapKeyAndPrints)
{
    std::map<BandInfo, int> m;
    m[BandInfo("NIR", 790, 40)] = 1;
    m[BandInfo("Green", 550, 40)] = 2;
    m[band_t("Green", 550, 40, 0.3)] = 3; // same identity as the previous key, another weight
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m.begin()->first.name, "Green");
    EXPECT_EQ(m.begin()->second, 3);

    std::ostringstream os;
    os << BandInfo("Red", 660, 20.5);
    EXPECT_EQ(os.str(), "Red (660 nm, 20.5 nm)");
}
