#include "libzomra/ortho/zomra_gain_data.h"

#include "ImageProjectFixture.h"
#include "RasterFixtures.h"

#include "libzomra/params/zomra_result_files.h"

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <zomra/file/File.h>
#include <zomra/framework/ProgressStatusService.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace zomra;
using velkad::test::constant;
using velkad::test::ImageProject;
using velkad::test::writeRaster;

namespace {

// Two images of group "rgb" with band means 50 and 200, and one of group
// "nir".
struct GainProject : ImageProject {
    GainProject()
    {
        const auto cam = addCamera("cam", 40, 20);
        add("dark.tif", cam, "rgb", 50);
        add("bright.tif", cam, "rgb", 200);
        add("nir.tif", cam, "nir", 90);
    }

    void add(const QString& name, std::uint64_t cam, const QString& group, std::uint8_t value)
    {
        const auto i = addImage(name, cam, DByte, 3);
        param.inputs().image(i).group = group;
        const auto band = constant<std::uint8_t>(40, 20, value);
        EXPECT_TRUE(writeRaster(param.inputs().image(i).path, DByte, std::vector<RasterMatrix<std::uint8_t>>{band, band, band}));
    }
};

} // namespace

TEST(GainData, ComputedOnceThenLoaded)
{
    GainProject p;
    velkad::test::LogCapture log;
    const auto gains = getGainData(p.param, "rgb");
    ASSERT_TRUE(gains);
    EXPECT_EQ(gains->bands, 3u);
    for (std::uint64_t b = 0; b < 3; ++b) {
        EXPECT_NEAR(gains->gain(0, b), 2.0, 1e-9);
        EXPECT_NEAR(gains->gain(1, b), 0.5, 1e-9);
        EXPECT_EQ(gains->gain(2, b), 1.0); // another group
    }
    EXPECT_TRUE(log.has(log::warning, "Ortho gain: cannot load precomputed gain data. It will be computed."));
    EXPECT_TRUE(file::exists(gainDataPath(p.param, "rgb")));

    // The second call reads the file: changed images do not change the gains.
    file::remove(p.param.inputs().image(0).path);
    velkad::test::LogCapture again;
    const auto loaded = getGainData(p.param, "rgb");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(again.atLeast(log::warning), 0);
    EXPECT_EQ(loaded->gains, gains->gains);
    EXPECT_EQ(loaded->means, gains->means);
}

TEST(GainData, InvalidFileIsComputedAgain)
{
    GainProject p;
    const QString path = gainDataPath(p.param, "rgb");
    for (const QByteArray& bytes : {QByteArray("garbage"), QByteArray(4, '\1')}) {
        velkad::test::putFile(path, bytes);
        velkad::test::LogCapture log(log::warning);
        ASSERT_TRUE(getGainData(p.param, "rgb"));
        EXPECT_TRUE(log.hasPart(log::warning, "Ortho gain: invalid gain data file <" + path + ">"));
        GainData reread(p.param, "rgb");
        EXPECT_TRUE(reread.load());
    }
    // Gains of another project (a different image count) are not taken.
    GainProject other;
    other.add("more.tif", 0, "rgb", 10);
    velkad::test::putFile(gainDataPath(other.param, "rgb"), velkad::test::fileBytes(path));
    EXPECT_FALSE(GainData(other.param, "rgb").load());
}

TEST(GainData, NothingIsHandedOutWhenGainsCannotBeStoredOrComputed)
{
    GainProject p;
    const QString path = gainDataPath(p.param, "rgb");
    velkad::test::putFile(file::dirname(path), "a file where the gain folder belongs");
    velkad::test::LogCapture log(log::warning);
    EXPECT_FALSE(getGainData(p.param, "rgb"));
    EXPECT_TRUE(log.has(log::warning, "Ortho gain: failed to save to file <" + path + ">!"));

    GainProject q;
    EXPECT_FALSE(getGainData(q.param, "no such group"));
    file::remove(q.param.inputs().image(2).path);
    EXPECT_FALSE(getGainData(q.param, "nir")); // no image could be read
    EXPECT_FALSE(file::exists(gainDataPath(q.param, "nir")));
}

TEST(GainData, StopLeavesNoGains)
{
    GainProject p;
    serviceProgress()->stop();
    const auto gains = getGainData(p.param, "rgb");
    serviceProgress()->start();
    EXPECT_FALSE(gains);
    EXPECT_FALSE(file::exists(gainDataPath(p.param, "rgb")));
}
