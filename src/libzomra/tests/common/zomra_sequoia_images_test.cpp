#include "libzomra/common/zomra_sequoia_images.h"

#include "params/InputsFixtures.h"

#include <zomra/exif/Sequoia.h>

#include <gtest/gtest.h>

#include <QStringList>

namespace zomra {
namespace {

ExifInfo exifOf(const QString& make, const QString& model, const QStringList& bandNames)
{
    ExifInfo e;
    e.make = make;
    e.model = model;
    for (const QString& n : bandNames)
        e.bands.push_back(band_t(n, 0.0, 0.0, 1.0));
    return e;
}

InputImage imageOf(const QString& path, const ExifInfo& exif)
{
    InputImage img = velkad::test::image(path);
    img.setExif(exif);
    return img;
}

const QStringList kRgb{"Red", "Green", "Blue"};

InputImage sequoia(const QString& path, const QStringList& bands)
{
    return imageOf(path, exifOf("Parrot", "Sequoia", bands));
}

QStringList paths(const std::vector<InputImage>& images)
{
    QStringList out;
    for (const InputImage& i : images)
        out << i.path;
    return out;
}

TEST(Sequoia, RecognisesTheCameraByModelAndMaker)
{
    struct Case {
        const char* make;
        const char* model;
        bool expected;
    } cases[] = {
        {"Parrot", "Sequoia", true},
        {"PARROT SA ", " sequoia ", true},
        {"Parrot", "Sequoia+", true},
        {"", "Sequoia", true},
        {"Parrot", "Bebop 2", false},
        {"Acme", "Sequoia", false},
        {"Parrot", "", false},
        {"", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sequoia::isSequoiaImage(exifOf(c.make, c.model, {})), c.expected) << c.make << "/" << c.model;
}

TEST(Sequoia, MixedOnlyWithRgbAndSingleBandSequoiaImages)
{
    EXPECT_FALSE(hasMixedSequoiaImages({}));
    EXPECT_FALSE(hasMixedSequoiaImages({sequoia("/a.tif", {"Green"}), sequoia("/b.tif", {"Red"}),
                                        sequoia("/c.tif", {"NIR"})}));
    EXPECT_FALSE(hasMixedSequoiaImages({sequoia("/a.jpg", kRgb), sequoia("/b.jpg", kRgb)}));
    EXPECT_TRUE(hasMixedSequoiaImages({sequoia("/a.jpg", kRgb), sequoia("/b.tif", {"Green"})}));
    // Any band count other than three is single-band, none included.
    EXPECT_TRUE(hasMixedSequoiaImages({sequoia("/a.tif", {}), sequoia("/b.jpg", {"x", "y", "z"})}));
    // An RGB image of another camera does not make the set mixed.
    EXPECT_FALSE(hasMixedSequoiaImages({imageOf("/o.jpg", exifOf("Acme", "Cam", kRgb)),
                                        sequoia("/b.tif", {"Green"})}));
}

TEST(Sequoia, RemovesOnlyTheSequoiaRgbImagesAndKeepsOrder)
{
    std::vector<InputImage> images{
        sequoia("/rgb1.jpg", kRgb),
        sequoia("/g.tif", {"Green"}),
        imageOf("/other.jpg", exifOf("Acme", "Cam", kRgb)),
        sequoia("/lower.jpg", {"red", "green", "blue"}),
        sequoia("/rgb2.jpg", kRgb),
        sequoia("/swapped.jpg", {"Red", "Blue", "Green"}),
        sequoia("/four.tif", {"Red", "Green", "Blue", "NIR"}),
        sequoia("/r.tif", {"Red"}),
    };
    ASSERT_TRUE(hasMixedSequoiaImages(images));
    EXPECT_EQ(removeSequoiaRgbImages(images), 2u);
    EXPECT_EQ(paths(images), (QStringList{"/g.tif", "/other.jpg", "/lower.jpg", "/swapped.jpg", "/four.tif",
                                          "/r.tif"}));
    EXPECT_EQ(removeSequoiaRgbImages(images), 0u);
    EXPECT_EQ(images.size(), 6u);
}

TEST(Sequoia, MissingIrradianceOnlyForSequoiaImages)
{
    ExifInfo seq = exifOf("Parrot", "Sequoia", {"Green"});
    EXPECT_TRUE(isSequoiaWithMissingIrradiance(seq));
    seq.irradiance = {1.25};
    EXPECT_FALSE(isSequoiaWithMissingIrradiance(seq));
    seq.irradiance = {1.0, 2.0, 3.0, 4.0};
    EXPECT_FALSE(isSequoiaWithMissingIrradiance(seq));
    EXPECT_FALSE(isSequoiaWithMissingIrradiance(exifOf("Acme", "Cam", {"Green"})));
}

} // namespace
} // namespace zomra
