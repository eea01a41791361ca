// Database camera models as values: copy and move, band configurations,
// containment; the exchangeability of project camera models; the guess of a
// camera's radiometric correction.
#include <zomra/cameradb/CameraModelDb.h>
#include <zomra/exif/Radiometry.h>

#include <gtest/gtest.h>

using namespace zomra;

namespace {

CameraModelFromDB pixelModel()
{
    CameraModelFromDB m;
    m.serial = QStringLiteral("SN1");
    m.params.name = QStringLiteral("Cam");
    m.params.width = 400;
    m.params.height = 300;
    m.params.pixelSize = 2.0;
    m.params.ppx = 200;
    m.params.ppy = 150;
    m.params.perspective.focalLengthPx = 1000;
    m.params.pixel2mm();
    m.params.pixelRanges.push_back({DUInt16, 0, 4095});
    m.bandConfigs.push_back(band::makeStdBands({"Green", "NIR"}));
    m.bandConfigs.push_back(band::makeRGBBands());
    m.modified = 1234;
    m.exifId = QStringLiteral("Cam_4.0_400x300");
    return m;
}

CameraData cameraOf(const CameraModelFromDB& m, const bands_t& bands)
{
    CameraData c;
    c.serial = m.serial;
    c.params = m.params;
    c.bands = bands;
    return c;
}

} // namespace

TEST(CameraDbModelRecord, CopyIsDeepAndMoveTakesOnlyTheVectors)
{
    const CameraModelFromDB original = pixelModel();

    CameraModelFromDB copy = original;
    EXPECT_TRUE(copy.equal(original));
    EXPECT_EQ(copy.modified, 1234u);
    EXPECT_EQ(copy.exifId, original.exifId);
    copy.bandConfigs[0][0].name = QStringLiteral("Changed");
    EXPECT_EQ(original.bandConfigs[0][0].name, "Green");

    CameraModelFromDB source = original;
    CameraModelFromDB moved(std::move(source));
    EXPECT_TRUE(moved.equal(original));
    EXPECT_EQ(moved.exifId, original.exifId);
    // NOLINTBEGIN(bugprone-use-after-move): the documented moved-from state
    EXPECT_EQ(source.serial, "SN1");
    EXPECT_EQ(source.exifId, original.exifId);
    EXPECT_EQ(source.params.name, "Cam");
    EXPECT_EQ(source.modified, 1234u);
    EXPECT_TRUE(source.bandConfigs.empty());
    EXPECT_TRUE(source.params.pixelRanges.empty());

    CameraModelFromDB target;
    target = std::move(moved);
    EXPECT_TRUE(target.equal(original));
    EXPECT_EQ(target.modified, 1234u);
    EXPECT_EQ(moved.serial, "SN1");
    EXPECT_TRUE(moved.bandConfigs.empty());
    // NOLINTEND(bugprone-use-after-move)
}

TEST(CameraDbModelRecord, BandConfigurationsForACamera)
{
    const CameraModelFromDB m = pixelModel();
    EXPECT_EQ(m.bandConfigIndexByNames({"Green", "NIR"}), 0);
    EXPECT_EQ(m.bandConfigIndexByNames({"NIR", "Green"}), -1);
    EXPECT_EQ(m.bandConfigIndexByNames({"Red", "Green", "Blue"}), 1);

    // Values first, then names, then the band count; a camera without bands
    // picks none.
    bands_t sameNamesOtherWaves = band::makeStdBands({"Green", "NIR"});
    sameNamesOtherWaves[1].centralWaveLength += 20;
    bands_t twoOthers = band::makeStdBands({"Red", "Blue"});
    const struct {
        bands_t bands;
        int index;
    } cases[] = {
        {band::makeRGBBands(), 1},
        {sameNamesOtherWaves, 0},
        {twoOthers, 0},
        {band::makeStdBands({"Red", "Green", "Blue", "NIR"}), -1},
        {bands_t(), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m.bestBandConfigIndex(cameraOf(m, c.bands)), c.index) << c.bands.bandsNames().join(',').toStdString();
}

TEST(CameraDbModelRecord, ContainsAndReplacement)
{
    CameraModelFromDB m = pixelModel();
    EXPECT_TRUE(m.contains(cameraOf(m, band::makeRGBBands()), true));
    EXPECT_TRUE(m.contains(cameraOf(m, bands_t()), true));
    EXPECT_FALSE(m.contains(cameraOf(m, band::makeStdBands({"Red"})), true));
    EXPECT_TRUE(m.contains(cameraOf(m, band::makeStdBands({"Red"})), false));

    CameraData otherName = cameraOf(m, bands_t());
    otherName.setName(QStringLiteral("Renamed"));
    EXPECT_TRUE(m.contains(otherName, true));
    CameraData otherFocal = cameraOf(m, bands_t());
    otherFocal.params.perspective.focalLengthPx += 1;
    EXPECT_FALSE(m.contains(otherFocal, true));

    CameraData c = cameraOf(m, band::makeStdBands({"Red"}));
    c.serial = QStringLiteral("SN2");
    c.setName(QStringLiteral("New"));
    m.setParamsAndReplaceBands(c);
    EXPECT_EQ(m.name(), "New");
    EXPECT_EQ(m.serial, "SN2");
    ASSERT_EQ(m.bandConfigs.size(), 1u);
    EXPECT_EQ(m.bandConfigs[0], c.bands);
    EXPECT_EQ(m.exifId, "Cam_4.0_400x300");
    m.setParamsAndReplaceBands(cameraOf(m, bands_t()));
    EXPECT_TRUE(m.bandConfigs.empty());
}

TEST(CameraDbModelRecord, ExchangeableProjectModels)
{
    const CameraModelFromDB m = pixelModel();
    const CameraData a = cameraOf(m, band::makeRGBBands());

    CameraData b = a;
    b.serial = QStringLiteral("other body");
    b.params.source = CameraSourceExif;
    b.bands[0].weight = 0.5; // names count, not values
    EXPECT_TRUE(a.exchangeable(b));

    CameraData renamed = a;
    renamed.setName(QStringLiteral("Cam2"));
    CameraData resized = a;
    resized.params.width = 401;
    CameraData otherBands = a;
    otherBands.bands = band::makeStdBands({"Green", "NIR"});
    CameraData otherFocal = a;
    otherFocal.params.perspective.focalLengthPx = 900;
    for (const CameraData& other : {renamed, resized, otherBands, otherFocal})
        EXPECT_FALSE(a.exchangeable(other));
}

TEST(RadiometricGuess, MultispectralBandsCallForTheCameraCorrection)
{
    std::vector<InputImage> images(3);
    images[0].cameraId = 1;
    images[0].exif.bands = band::makeRGBBands();
    images[1].cameraId = 2;
    images[1].exif.bands = band::makeStdBands({"NIR"});
    images[2].cameraId = 3;
    EXPECT_EQ(exif::guessRadiometricCorrectionTypeFromImage(images, 1), RadiometricNone);
    EXPECT_EQ(exif::guessRadiometricCorrectionTypeFromImage(images, 2), RadiometricCamera);
    EXPECT_EQ(exif::guessRadiometricCorrectionTypeFromImage(images, 3), RadiometricNone);
    EXPECT_EQ(exif::guessRadiometricCorrectionTypeFromImage(images, 7), RadiometricNone);
}
