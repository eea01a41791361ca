#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/io/zomra_feature_set_io.h"

#include <velkad/test/BinBytes.h>
#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <zomra/io/BinStreams.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace zomra;
using velkad::test::LogCapture;

namespace {

FeatureSet setOf(const QStringList& paths, DescriptorType type = DescriptorBitString,
                 KeypointSelectorType selector = KeypointSelectorAutomatic, std::uint64_t target = 0)
{
    FeatureSet set(FeatureSetSettings(std::uint64_t(paths.size()), type, selector, target), "LDAH", "LDAH",
                   "Default");
    set.paths() = paths;
    return set;
}

// Image i gets n keypoints and descriptors whose values tell them apart.
void fill(FeatureSet& set, std::size_t i, int n)
{
    const bool floats = set.type() == DescriptorFloat;
    DescMat d(n, floats ? 128 : 16, floats ? DescMat::F32 : DescMat::U8);
    set.points2()[i].clear();
    for (int k = 0; k < n; ++k) {
        set.points2()[i].emplace_back(10.5f * k, float(i), 2.0f + k);
        for (int c = 0; c < d.cols(); ++c) {
            if (floats)
                d.rowF32(k)[c] = 0.25f * float(k + c + int(i));
            else
                d.rowU8(k)[c] = std::uint8_t(k * 7 + c + int(i));
        }
    }
    set.descriptors()[i] = d;
    set.done(i);
}

QByteArray bytesOf(const FeatureSet& set)
{
    return velkad::test::writtenBytes([&](BinWriter& w) { ASSERT_TRUE(io::ZrbFeatureSet::write(w, set)); },
                                      QStringLiteral("feat_full_1.zrb"));
}

enum class Read { Whole, Counts };

bool readBytes(const QByteArray& bytes, FeatureSet& set, Read how = Read::Whole,
               std::vector<std::uint64_t>* counts = nullptr)
{
    const QString path = velkad::test::putFile(velkad::test::tempPath("in.zrb"), bytes);
    BinReader r;
    EXPECT_TRUE(r.open(path));
    if (how == Read::Whole)
        return io::ZrbFeatureSet::read(r, set);
    std::vector<std::uint64_t> local;
    return io::ZrbFeatureSet::readNumberOfFeatures(r, set, counts ? *counts : local);
}

template <class T>
QByteArray raw(T v)
{
    return QByteArray(reinterpret_cast<const char*>(&v), int(sizeof v));
}

void expectSameSet(const FeatureSet& a, const FeatureSet& b)
{
    ASSERT_EQ(a.paths(), b.paths());
    ASSERT_EQ(a.points2().size(), b.points2().size());
    for (std::size_t i = 0; i < a.points2().size(); ++i) {
        EXPECT_EQ(a.points2()[i], b.points2()[i]) << i;
        const DescMat& da = a.descriptors()[i];
        const DescMat& db = b.descriptors()[i];
        EXPECT_EQ(da.rows(), db.rows()) << i;
        if (da.rows() > 0)
            EXPECT_EQ(da.type(), db.type()) << i;
        EXPECT_EQ(std::memcmp(da.data(), db.data(), da.bytes()), 0) << i;
        EXPECT_EQ(a.histograms()[i].counts(), b.histograms()[i].counts()) << i;
    }
}

} // namespace

TEST(ZrbFeatureSet, HeaderLayoutAndTable)
{
    FeatureSet set = setOf({"/a.jpg", "/b.jpg"}, DescriptorFloat, KeypointSelectorTargetedCount, 7000);
    fill(set, 1, 3);
    const QByteArray bytes = bytesOf(set);
    const QByteArray header = raw<std::int32_t>(5) + raw<std::int32_t>(1) + raw<std::int32_t>(5)
                              + raw<std::uint64_t>(2) + raw<std::int32_t>(1) + raw<std::int32_t>(128)
                              + raw<std::int32_t>(1) + raw<std::uint64_t>(7000);
    ASSERT_EQ(header.size(), 40);
    EXPECT_EQ(bytes.left(40), header);
    const QByteArray table = velkad::test::writtenBytes([](BinWriter& w) {
        w.writeString(QStringLiteral("/a.jpg"));
        w.write(std::uint64_t(0));
        w.writeString(QStringLiteral("/b.jpg"));
        w.write(std::uint64_t(3));
    });
    EXPECT_EQ(bytes.mid(40, table.size()), table);
    const int histogramBytes = 4 + 4 * FeatureHistogram::kWords;
    EXPECT_EQ(bytes.size(), 40 + table.size() + 2 * histogramBytes + 3 * 12 + 3 * 128 * 4);
}

TEST(ZrbFeatureSet, RoundTripsBothDescriptorTypes)
{
    for (DescriptorType type : {DescriptorBitString, DescriptorFloat}) {
        FeatureSet set = setOf({"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"}, type);
        fill(set, 0, 5);
        fill(set, 2, 1); // b has none: only its histogram is stored
        FeatureSet back = setOf({"", "", ""}, type);
        back.points3Hom()[0].assign(4, Eigen::Vector3d::Ones());
        ASSERT_TRUE(readBytes(bytesOf(set), back)) << int(type);
        expectSameSet(set, back);
        EXPECT_EQ(back.descriptors()[1].rows(), 0);
        EXPECT_EQ(back.points3Hom().size(), 3u);
        EXPECT_TRUE(back.points3Hom()[0].empty());
    }

    FeatureSet none = setOf({});
    FeatureSet backNone = setOf({});
    EXPECT_TRUE(readBytes(bytesOf(none), backNone));
    EXPECT_EQ(backNone.size(), 0u);
}

// Only settings that matter for the stored keypoints reject a file.
TEST(ZrbFeatureSet, SettingsCheck)
{
    FeatureSet automatic = setOf({"/a", "/b"}, DescriptorBitString, KeypointSelectorAutomatic, 5000);
    fill(automatic, 0, 4);
    FeatureSet otherCount = setOf({"/x", "/y"}, DescriptorBitString, KeypointSelectorAutomatic, 9000);
    EXPECT_TRUE(readBytes(bytesOf(automatic), otherCount));
    EXPECT_EQ(otherCount.paths(), QStringList({"/a", "/b"}));

    FeatureSet targeted = setOf({"/a", "/b"}, DescriptorBitString, KeypointSelectorTargetedCount, 5000);
    fill(targeted, 0, 4);
    FeatureSet rejecting = setOf({"/x", "/y"}, DescriptorBitString, KeypointSelectorTargetedCount, 9000);
    LogCapture log;
    EXPECT_FALSE(readBytes(bytesOf(targeted), rejecting));
    EXPECT_TRUE(log.has(log::info, "Due to changes in the settings keypoints need to be recomputed."));
    EXPECT_EQ(rejecting.paths(), QStringList({"/x", "/y"}));

    FeatureSet floats = setOf({"/x", "/y"}, DescriptorFloat);
    EXPECT_FALSE(readBytes(bytesOf(automatic), floats));

    // The counts are read whatever the settings.
    std::vector<std::uint64_t> counts;
    EXPECT_TRUE(readBytes(bytesOf(targeted), rejecting, Read::Counts, &counts));
    EXPECT_EQ(counts, (std::vector<std::uint64_t>{4, 0}));
    EXPECT_EQ(rejecting.paths(), QStringList({"/a", "/b"}));
    EXPECT_EQ(rejecting.size(0), 0u);
}

TEST(ZrbFeatureSet, ReadsVersionFour)
{
    QByteArray bytes = raw<std::int32_t>(4) + raw<std::uint64_t>(1);
    bytes += velkad::test::writtenBytes([](BinWriter& w) {
        w.writeString(QStringLiteral("/old.jpg"));
        w.write(std::uint64_t(2));
        FeatureHistogram().writeBin(w);
        const float points[6] = {1, 2, 3, 4, 5, 6};
        w.writeBytes(points, sizeof points);
        for (int i = 0; i < 32; ++i)
            w.write(std::uint8_t(i));
    });
    FeatureSet set = setOf({""});
    ASSERT_TRUE(readBytes(bytes, set));
    EXPECT_EQ(set.paths(), QStringList{"/old.jpg"});
    ASSERT_EQ(set.size(0), 2u);
    EXPECT_EQ(set.points2()[0][1], Eigen::Vector3f(4, 5, 6));
    EXPECT_EQ(set.descriptors()[0].rowU8(1)[15], 31);

    FeatureSet targeted = setOf({""}, DescriptorBitString, KeypointSelectorTargetedCount, 10);
    EXPECT_FALSE(readBytes(bytes, targeted));
}

TEST(ZrbFeatureSet, DamagedFilesAreRefusedAndLeaveTheSet)
{
    FeatureSet set = setOf({"/a", "/b"});
    fill(set, 0, 6);
    fill(set, 1, 2);
    const QByteArray whole = bytesOf(set);

    struct Case
    {
        const char* name;
        QByteArray bytes;
        log::level level;
        QString message;
    };
    // Version 6 with the settings of the set: read up to the body.
    const QByteArray v6 = raw<std::int32_t>(6) + raw<std::uint64_t>(2) + raw<std::int32_t>(0) + raw<std::int32_t>(16)
                          + raw<std::int32_t>(0) + raw<std::uint64_t>(0) + whole.mid(40);
    // The table announces more keypoints than the file holds.
    QByteArray hostile = whole;
    const std::uint64_t huge = std::uint64_t(1) << 60;
    std::memcpy(hostile.data() + 40 + 4 + 2, &huge, 8);
    const Case cases[] = {
        {"header cut", whole.left(30), log::error, "Unable to read keypoints header: file too small"},
        {"blocks cut", whole.left(whole.size() - 5), log::error,
         "Loading keypoints from '" + velkad::test::tempPath("in.zrb") + "' failed: file too small"},
        {"table cut", whole.left(48), log::error,
         "Loading keypoints from '" + velkad::test::tempPath("in.zrb") + "' failed: file too small"},
        {"newer version", v6, log::error, "Reading keypoints: cannot process file version 6, expecting >=4"},
        {"hostile count", hostile, log::error,
         "Loading keypoints from '" + velkad::test::tempPath("in.zrb") + "' failed: file too small"},
    };
    for (const Case& c : cases) {
        FeatureSet target = setOf({"/x", "/y"});
        fill(target, 1, 3);
        LogCapture log;
        EXPECT_FALSE(readBytes(c.bytes, target)) << c.name;
        EXPECT_TRUE(log.hasPart(c.level, c.message)) << c.name << ": " << log.messages(c.level).join("|").toStdString();
        EXPECT_EQ(target.paths(), QStringList({"/x", "/y"})) << c.name;
        EXPECT_EQ(target.size(1), 3u) << c.name;
    }
}

// A file of another image count is refused, also when only the counts are
// read (they would be taken for the project's images).
TEST(ZrbFeatureSet, ImageCountMismatchIsRefused)
{
    FeatureSet three = setOf({"/a", "/b", "/c"});
    fill(three, 0, 2);
    const QByteArray bytes = bytesOf(three);
    FeatureSet two = setOf({"/x", "/y"});
    LogCapture log;
    std::vector<std::uint64_t> counts;
    EXPECT_FALSE(readBytes(bytes, two, Read::Counts, &counts));
    EXPECT_TRUE(log.hasPart(log::error, "failed: the file holds 3 images, the project 2"));
    EXPECT_TRUE(counts.empty());
    EXPECT_EQ(two.paths(), QStringList({"/x", "/y"}));
    EXPECT_FALSE(readBytes(bytes, two));
    EXPECT_TRUE(log.has(log::info, "Due to changes in the settings keypoints need to be recomputed."));
}

TEST(ZrbFeatureSet, InconsistentSetIsNotWritten)
{
    const QString path = velkad::test::tempPath("feat_keep.zrb");
    velkad::test::putFile(path, "previous");
    FeatureSet nine(FeatureSetSettings(10), "LDAH", "LDAH", "Default");
    for (int i = 0; i < 10; ++i)
        nine.paths().push_back(QString("/img/%1.jpg").arg(i));
    nine.points2().resize(9);

    FeatureSet badRows = setOf({"/a"});
    fill(badRows, 0, 3);
    badRows.points2()[0].pop_back(); // 2 keypoints, 3 descriptor rows

    for (const FeatureSet* set : {&nine, &badRows}) {
        LogCapture log;
        BinWriter w;
        ASSERT_TRUE(w.open(path));
        EXPECT_FALSE(io::ZrbFeatureSet::write(w, *set));
        EXPECT_EQ(log.atLeast(log::error), 1);
        EXPECT_EQ(velkad::test::fileBytes(path), "previous");
        if (set == &nine)
            EXPECT_TRUE(log.hasPart(log::error, "Unable to write keypoints: [")
                        && log.hasPart(log::error, "Found only 9 2d points for 10 images"));
    }
}
