#include <gtest/gtest.h>

#include "libzomra/init/zomra_matchset.h"
#include "libzomra/io/match_set_io.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param_paths.h"

#include <velkad/test/LogCapture.h>
#include "params/InputsFixtures.h"

#include <velkad/test/TestSupport.h>

#include <zomra/file/File.h>
#include <zomra/io/BinStreams.h>

#include <QByteArray>
#include <QDir>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace zomra;
using zomra::io::ZrbMatchSet;
using velkad::test::LogCapture;
using velkad::test::fileBytes;
using velkad::test::putFile;
using velkad::test::tempPath;

namespace {

constexpr std::uint32_t kInvalid = MatchSet::kInvalidIndex;

std::vector<std::string> s(const QStringList& list)
{
    std::vector<std::string> out;
    for (const QString& t : list)
        out.push_back(t.toStdString());
    return out;
}

// A small set: three images, three ordered pairs (one of them not
// processed), one empty match list and a match whose weight is a NaN.
MatchSet sample()
{
    float nan = std::numeric_limits<float>::quiet_NaN();
    const QStringList paths = {"/p/a.jpg", QString::fromUtf8("/p/\xc3\xa9t\xc3\xa9.jpg"), "/p/c.jpg"};
    const std::vector<MatchSet::Pair> pairs = {{0, 1}, {1, 0}, {2, 0}};
    const std::vector<std::vector<DMatch>> matches = {
        {{5, 9, 0.25f}, {7, 3, nan}}, {}, {{0xFFFFFFFFu, 0, 1.5f}}};
    return MatchSet(paths, pairs, {true, false, true}, matches);
}

void expectSameContent(const MatchSet& a, const MatchSet& b)
{
    EXPECT_EQ(s(a.paths), s(b.paths));
    EXPECT_EQ(a.pairs, b.pairs);
    EXPECT_EQ(a.matches, b.matches);
}

// Little-endian bytes of a value.
template <class T>
QByteArray le(T v)
{
    return QByteArray(reinterpret_cast<const char*>(&v), sizeof v);
}

QByteArray str(const char* utf8)
{
    const QByteArray b(utf8);
    return le<std::uint32_t>(static_cast<std::uint32_t>(b.size())) + b;
}

// A file of version 2 with two images and one pair holding one match.
QByteArray onePairFile(std::int32_t version = 2)
{
    return le(version) + le<std::uint64_t>(2) + str("/p/a.jpg") + str("/p/b.jpg") + le<std::uint64_t>(1) +
           le<std::uint32_t>(0) + le<std::uint32_t>(1) + le<std::uint64_t>(1) + le<std::uint32_t>(5) +
           le<std::uint32_t>(9) + le<float>(0.5f);
}

} // namespace

// --- the match set --------------------------------------------------------------

TEST(MatchSet, MergePlacesImagesByPathAndKeepsListsAligned)
{
    // "/b" twice: a pair is placed at the first equal entry.
    MatchSet target(QStringList{"/a", "/b", "/c", "/b"}, {{0, 1}}, {false}, {{{1, 1, 1.0f}}});
    const std::vector<std::vector<DMatch>> lists = {{{1, 2, 0.5f}}, {}, {{3, 4, 2.0f}}, {{6, 7, 3.0f}}};
    // Image 1 of `other` ("/x") is unknown; index 9 lies beyond its images.
    const MatchSet other(QStringList{"/c", "/x", "/b"}, {{0, 2}, {1, 0}, {2, 0}, {0, 9}},
                         {false, true, false, true}, lists);
    target.merge(other);

    EXPECT_EQ(s(target.paths), (std::vector<std::string>{"/a", "/b", "/c", "/b"}));
    const std::vector<MatchSet::Pair> pairs = {{0, 1}, {2, 1}, {kInvalid, kInvalid}, {1, 2}, {kInvalid, kInvalid}};
    EXPECT_EQ(target.pairs, pairs);
    EXPECT_EQ(target.processed, (std::vector<bool>{false, true, false, true, false}));
    ASSERT_EQ(target.matches.size(), 5u);
    for (size_t k = 0; k < lists.size(); ++k)
        EXPECT_EQ(target.matches[k + 1], lists[k]) << k;

    // Merging a set into itself appends a copy of what it held.
    MatchSet self(QStringList{"/a", "/b"}, {{1, 0}}, {false}, {{{1, 2, 3.0f}}});
    self.merge(self);
    EXPECT_EQ(self.pairs, (std::vector<MatchSet::Pair>{{1, 0}, {1, 0}}));
    EXPECT_EQ(self.processed, (std::vector<bool>{false, true}));
    EXPECT_EQ(self.matches.size(), 2u);
}

TEST(MatchSet, ChangePathNeedsTheSameImageCount)
{
    MatchSet set = sample();
    EXPECT_FALSE(set.changePath(QStringList{"/x"}));
    EXPECT_EQ(s(set.paths), s(sample().paths));
    QStringList renamed = {"/q/1", "/q/2", "/q/3"};
    EXPECT_TRUE(set.changePath(renamed));
    EXPECT_EQ(s(set.paths), s(renamed));
    EXPECT_EQ(set.pairs, sample().pairs);
}

// --- the matches file ---------------------------------------------------------

TEST(ZrbMatchSet, WritesTheDocumentedLayoutAndReadsItBack)
{
    const QString path = tempPath("mat.zrb");

    // The empty set: version, N = 0, P = 0.
    ASSERT_TRUE(ZrbMatchSet::write(path, MatchSet()));
    EXPECT_EQ(fileBytes(path), le<std::int32_t>(2) + le<std::uint64_t>(0) + le<std::uint64_t>(0));
    {
        LogCapture log(log::info);
        MatchSet back = sample();
        ASSERT_TRUE(ZrbMatchSet::read(path, back));
        EXPECT_TRUE(back.paths.isEmpty() && back.pairs.empty() && back.matches.empty() && back.processed.empty());
        EXPECT_TRUE(log.has(log::info, "0 pairs loaded"));
    }

    const MatchSet set = sample();
    ASSERT_TRUE(ZrbMatchSet::write(path, set));
    const QByteArray bytes = fileBytes(path);
    const QByteArray expectedHead = le<std::int32_t>(2) + le<std::uint64_t>(3) + str("/p/a.jpg") +
                                    str("/p/\xc3\xa9t\xc3\xa9.jpg") + str("/p/c.jpg") + le<std::uint64_t>(3) +
                                    le<std::uint32_t>(0) + le<std::uint32_t>(1) + le<std::uint32_t>(1) +
                                    le<std::uint32_t>(0) + le<std::uint32_t>(2) + le<std::uint32_t>(0);
    ASSERT_TRUE(bytes.startsWith(expectedHead));
    // Match lists: 2 records, none, 1 record; each a count word then 12 bytes a record.
    EXPECT_EQ(bytes.size(), expectedHead.size() + 3 * 8 + 3 * 12);
    EXPECT_EQ(bytes.mid(expectedHead.size(), 8), le<std::uint64_t>(2));
    EXPECT_EQ(bytes.mid(expectedHead.size() + 8 + 24, 8), le<std::uint64_t>(0)); // the empty list

    MatchSet back;
    ASSERT_TRUE(ZrbMatchSet::read(path, back));
    expectSameContent(back, set); // the NaN weight too: records are kept bit for bit
    EXPECT_EQ(back.processed, (std::vector<bool>{true, true, true})); // flags are not stored

    // Later versions are read with the same layout.
    QByteArray v3 = bytes;
    std::memcpy(v3.data(), le<std::int32_t>(3).constData(), 4);
    putFile(path, v3);
    MatchSet fromV3;
    ASSERT_TRUE(ZrbMatchSet::read(path, fromV3));
    expectSameContent(fromV3, set);
}

TEST(ZrbMatchSet, DamagedFilesFailAndLeaveTheSetAlone)
{
    const QString path = tempPath("mat.zrb");
    const QByteArray whole = onePairFile();
    const MatchSet before = sample();
    const auto expectRefused = [&](const QByteArray& bytes, bool errorLogged, const std::string& what) {
        putFile(path, bytes);
        LogCapture log(log::error);
        MatchSet set = before;
        EXPECT_FALSE(ZrbMatchSet::read(path, set)) << what;
        expectSameContent(set, before);
        EXPECT_EQ(set.processed, before.processed) << what;
        if (errorLogged)
            EXPECT_TRUE(log.has(log::error, "Loading matches from '" + path + "' failed: file too small")) << what;
        else
            EXPECT_EQ(log.atLeast(log::error), 0) << what;
    };

    // Every cut of the file, inside the header, a path, the pair block and the match list.
    for (int n = 0; n < whole.size(); ++n)
        expectRefused(whole.left(n), true, "cut at " + std::to_string(n));

    // Counts far beyond the bytes that follow them fail without allocating.
    const QByteArray header = le<std::int32_t>(2);
    const QByteArray twoImages = le<std::uint64_t>(2) + str("/p/a.jpg") + str("/p/b.jpg");
    const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max() / 2;
    expectRefused(header + le<std::uint64_t>(huge) + str("/p/a.jpg"), true, "image count");
    expectRefused(header + twoImages + le<std::uint64_t>(huge) + le<std::uint64_t>(0), true, "pair count");
    expectRefused(header + twoImages + le<std::uint64_t>(1) + le<std::uint64_t>(1) + le<std::uint64_t>(huge) +
                      QByteArray(24, '\0'),
                  true, "match count");
    // One pair declared but only room for its pair record, not for its list's count.
    expectRefused(header + twoImages + le<std::uint64_t>(1) + le<std::uint64_t>(1), true, "pair without list");

    // Versions before 2 are refused quietly; so is a file that is not there.
    expectRefused(onePairFile(1), false, "version 1");
    expectRefused(onePairFile(-7), false, "negative version");
    MatchSet set = before;
    EXPECT_FALSE(ZrbMatchSet::read(tempPath("absent.zrb"), set));
    expectSameContent(set, before);
}

TEST(ZrbMatchSet, PairsBeyondTheImageListAreRefused)
{
    const QString path = tempPath("mat.zrb");
    const QString prefix = "Loading matches from '" + path + "' failed: ";
    const QByteArray twoImages = le<std::int32_t>(2) + le<std::uint64_t>(2) + str("/p/a.jpg") + str("/p/b.jpg");
    const auto onePair = [&](std::uint32_t i, std::uint32_t j) {
        return twoImages + le<std::uint64_t>(1) + le(i) + le(j) + le<std::uint64_t>(0);
    };
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* reason; // nullptr: read
    } cases[] = {
        // No image at all, one pair (5, 7) with no match.
        {"no images", QByteArray::fromHex("020000000000000000000000010000000000000005000000070000000000000000000000"),
         "pair 0 (5, 7) refers to an image beyond the 0 images"},
        {"second index", onePair(0, 2), "pair 0 (0, 2) refers to an image beyond the 2 images"},
        {"first index", onePair(2, 1), "pair 0 (2, 1) refers to an image beyond the 2 images"},
        {"half unplaced", onePair(kInvalid, 1), "pair 0 (4294967295, 1) refers to an image beyond the 2 images"},
        {"last image", onePair(1, 0), nullptr},
        // What a merge writes for a pair it could not place.
        {"unplaced pair", onePair(kInvalid, kInvalid), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        putFile(path, c.bytes);
        LogCapture log(log::error);
        MatchSet set = sample();
        EXPECT_EQ(ZrbMatchSet::read(path, set), c.reason == nullptr);
        if (c.reason) {
            EXPECT_TRUE(log.has(log::error, prefix + c.reason)) << log.messages(log::error).join("|").toStdString();
            expectSameContent(set, sample());
        } else {
            EXPECT_EQ(set.pairs.size(), 1u);
        }
    }
}

TEST(ZrbMatchSet, FailedWritesKeepThePreviousFile)
{
    const QString path = tempPath("mat.zrb");
    putFile(path, onePairFile());

    // The new content cannot be created beside the target.
    ASSERT_TRUE(QDir().mkdir(path + ".part"));
    {
        LogCapture log(log::warning);
        EXPECT_FALSE(ZrbMatchSet::write(path, sample()));
        EXPECT_TRUE(log.hasPart(log::warning, "Unable to write " + path + ": "));
    }
    EXPECT_EQ(fileBytes(path), onePairFile());
    ASSERT_TRUE(QDir().rmdir(path + ".part"));

    // A set with more match lists than pairs cannot be read back: refused.
    MatchSet inconsistent = sample();
    inconsistent.matches.push_back({});
    {
        LogCapture log(log::error);
        EXPECT_FALSE(ZrbMatchSet::write(path, inconsistent));
        EXPECT_TRUE(log.hasPart(log::error, "Unable to write matches: "));
    }
    EXPECT_EQ(fileBytes(path), onePairFile());
    EXPECT_FALSE(file::exists(path + ".part"));
}

TEST(ZrbMatchSet, PathRewriteReportsWhatHappenedToTheFile)
{
    const QString path = tempPath("mat.zrb");

    // An empty map touches nothing, not even a missing file.
    EXPECT_TRUE(ZrbMatchSet::updatePathsInZRBFile(tempPath("absent.zrb"), {}));
    EXPECT_FALSE(file::exists(tempPath("absent.zrb")));

    const MatchSet set = sample();
    ASSERT_TRUE(ZrbMatchSet::write(path, set));
    const QByteArray original = fileBytes(path);
    {
        // No stored path among the keys: rewritten all the same, same bytes.
        LogCapture log;
        EXPECT_TRUE(ZrbMatchSet::updatePathsInZRBFile(path, {{"/elsewhere.jpg", "/x.jpg"}}));
        EXPECT_EQ(fileBytes(path), original);
        EXPECT_TRUE(log.has(log::info, "Updated match file"));
    }
    {
        LogCapture log(log::debug);
        EXPECT_TRUE(ZrbMatchSet::updatePathsInZRBFile(path, {{"/p/c.jpg", "/new/c.jpg"}, {"/P/A.JPG", "/no"}}));
        EXPECT_TRUE(log.has(log::debug, "MatchSet: replace '/p/c.jpg' by '/new/c.jpg'"));
    }
    MatchSet back;
    ASSERT_TRUE(ZrbMatchSet::read(path, back));
    MatchSet expected = set;
    expected.paths[2] = "/new/c.jpg";
    expectSameContent(back, expected);
    // Renaming back gives the original bytes again.
    EXPECT_TRUE(ZrbMatchSet::updatePathsInZRBFile(path, {{"/new/c.jpg", "/p/c.jpg"}}));
    EXPECT_EQ(fileBytes(path), original);

    // A rewrite that cannot be completed is a failure, and the file is kept whole.
    ASSERT_TRUE(QDir().mkdir(path + ".part"));
    EXPECT_FALSE(ZrbMatchSet::updatePathsInZRBFile(path, {{"/p/a.jpg", "/moved/a.jpg"}}));
    EXPECT_EQ(fileBytes(path), original);
    ASSERT_TRUE(QDir().rmdir(path + ".part"));

    // Unreadable files: false, nothing written.
    EXPECT_FALSE(ZrbMatchSet::updatePathsInZRBFile(tempPath("absent.zrb"), {{"/a", "/b"}}));
    EXPECT_FALSE(file::exists(tempPath("absent.zrb")));
    putFile(path, original.left(original.size() - 1));
    EXPECT_FALSE(ZrbMatchSet::updatePathsInZRBFile(path, {{"/p/a.jpg", "/moved/a.jpg"}}));
    EXPECT_EQ(fileBytes(path), original.left(original.size() - 1));
}

TEST(ZrbMatchSet, ReadMergeCombinesTheProjectsThatCanBeRead)
{
    const QString workspace = velkad::test::tempDir();
    Param merged(QStringLiteral("merged"), workspace);
    for (const char* image : {"/img/a.jpg", "/img/b.jpg", "/img/c.jpg"})
        ASSERT_TRUE(merged.inputs().addImage(velkad::test::image(QString::fromUtf8(image))));

    const Param missing(QStringLiteral("missing"), workspace); // no matches file
    const Param first(QStringLiteral("first"), workspace);
    const Param second(QStringLiteral("second"), workspace);
    ASSERT_TRUE(file::mkdir(file::dirname(matchesPath(first))));
    ASSERT_TRUE(file::mkdir(file::dirname(matchesPath(second))));
    // "/other/x.jpg" is not an image of the merged project.
    const std::vector<std::vector<DMatch>> firstLists = {{{1, 2, 1.0f}}, {{3, 4, 2.0f}}, {}};
    ASSERT_TRUE(ZrbMatchSet::write(
        matchesPath(first),
        MatchSet(QStringList{"/img/c.jpg", "/other/x.jpg", "/img/a.jpg"}, {{0, 2}, {1, 0}, {2, 0}},
                 {false, false, false}, firstLists)));
    const std::vector<std::vector<DMatch>> secondLists = {{{8, 9, 0.5f}}};
    ASSERT_TRUE(ZrbMatchSet::write(matchesPath(second),
                                   MatchSet(QStringList{"/img/b.jpg", "/img/a.jpg"}, {{1, 0}}, {false}, secondLists)));

    LogCapture log(log::info);
    const MatchSet result = ZrbMatchSet::readMerge(merged, {missing, first, second});
    EXPECT_TRUE(log.has(log::info, "MatchSet: merging 3 projects..."));
    EXPECT_EQ(s(result.paths), (std::vector<std::string>{"/img/a.jpg", "/img/b.jpg", "/img/c.jpg"}));
    const std::vector<MatchSet::Pair> pairs = {{2, 0}, {kInvalid, kInvalid}, {0, 2}, {0, 1}};
    EXPECT_EQ(result.pairs, pairs);
    EXPECT_EQ(result.processed, (std::vector<bool>{true, false, true, true}));
    std::vector<std::vector<DMatch>> lists = firstLists;
    lists.insert(lists.end(), secondLists.begin(), secondLists.end());
    EXPECT_EQ(result.matches, lists);
}
