#include "SegmentImages.h"

#include "libzomra/init/segment/zomra_segment_tree.h"

#include <zomra/color/Color.h>
#include <zomra/framework/ServiceRecorders.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using namespace velkad::test;
using zomra::segment::Pixel;
using zomra::segment::Point5;
using zomra::segment::Segment;
using zomra::segment::SegmentTree;

namespace {

const zomra::ibox_t kWhole(zomra::ipoint_t(0, 0), zomra::ipoint_t(0, 0));

SegmentRgb texturedImage() { return noiseRgb(26, 33, 30, 220); }

void build(SegmentTree& tree, const SegmentRgb& rgb)
{
    const QString path = writeRgbPng(rgb, QStringLiteral("image.png"));
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(tree.createTree(path));
}

// Reads band 1 of an 8-bit raster.
SegmentTree::ByteMatrix readBytes(const QString& path)
{
    zomra::GDALStreamer in;
    SegmentTree::ByteMatrix out;
    EXPECT_TRUE(in.openRead(path));
    EXPECT_TRUE(in.read(out, 1, kWhole, 1.0, true, std::uint8_t(0)));
    return out;
}

template <class M>
QString writeBand(const M& m, const QString& name, zomra::DataType type = zomra::DByte, std::size_t bands = 1)
{
    const QString path = tempPath(name);
    zomra::GDALStreamer out;
    EXPECT_TRUE(out.openWrite(path, bands, type, static_cast<int>(m.cols()), static_cast<int>(m.rows())));
    for (std::size_t b = 1; b <= bands; ++b)
        EXPECT_TRUE(out.write(m, b, kWhole));
    EXPECT_TRUE(out.close());
    return path;
}

std::uint64_t u64At(const QByteArray& b, int at)
{
    std::uint64_t v;
    std::memcpy(&v, b.constData() + at, 8);
    return v;
}

void setU64(QByteArray& b, int at, std::uint64_t v) { std::memcpy(b.data() + at, &v, 8); }

std::int32_t i32At(const QByteArray& b, int at)
{
    std::int32_t v;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}

void setI32(QByteArray& b, int at, std::int32_t v) { std::memcpy(b.data() + at, &v, 4); }

// A built tree saved to "tree.bin" and "pixels.png".
struct SavedTree
{
    SegmentTree tree;
    QString treePath, pixelsPath;
    QByteArray treeBytes;
    SegmentTree::ByteMatrix pixels;
    int leaves = 0;

    void make()
    {
        build(tree, texturedImage());
        treePath = tempPath(QStringLiteral("tree.bin"));
        pixelsPath = tempPath(QStringLiteral("pixels.png"));
        ASSERT_TRUE(tree.saveTree(treePath, pixelsPath));
        treeBytes = fileBytes(treePath);
        pixels = readBytes(pixelsPath);
        leaves = static_cast<int>(tree.getNoLeaves());
    }
    int parentsAt() const { return 28 + 13 * leaves; }
    int locationsAt() const { return 28 + 4 * leaves; }
};

} // namespace

TEST(SegmentTreeFiles, roundTripKeepsStructureAndRoundsStatistics)
{
    SavedTree saved;
    saved.make();
    const SegmentTree& built = saved.tree;
    const int leaves = saved.leaves;
    EXPECT_EQ(saved.treeBytes.size(), 24 + 21 * leaves);
    EXPECT_EQ(u64At(saved.treeBytes, 0), built.getNoNodes());
    EXPECT_EQ(u64At(saved.treeBytes, 8), built.getNoLeaves());
    EXPECT_EQ(i32At(saved.treeBytes, 24), 7);

    SegmentTree loaded;
    ASSERT_TRUE(loaded.loadTree(saved.treePath, saved.pixelsPath));
    ASSERT_EQ(loaded.getNoNodes(), built.getNoNodes());
    ASSERT_EQ(loaded.getNoLeaves(), built.getNoLeaves());
    EXPECT_EQ(loaded.getNoRows(), built.getNoRows());
    EXPECT_EQ(loaded.getNoCols(), built.getNoCols());
    for (int i = 0; i < static_cast<int>(built.getNoNodes()); ++i) {
        EXPECT_EQ(loaded.getNode(i).getParent(), built.getNode(i).getParent()) << i;
        EXPECT_EQ(loaded.getSegment(i).getNoPixels(), built.getSegment(i).getNoPixels()) << i;
    }
    for (int i = 0; i < leaves; ++i) {
        const Segment& a = built.getSegment(i);
        const Segment& b = loaded.getSegment(i);
        EXPECT_EQ(b.getLocation(), Eigen::Vector2d(std::trunc(a.getLocation()[0]), std::trunc(a.getLocation()[1])));
        EXPECT_EQ(b.getPixelIndex(), a.getPixelIndex());
        EXPECT_EQ(loaded.computePixels(i), built.computePixels(i)) << i;
        EXPECT_EQ(zomra::color::lab2rgb(b.getColor()), zomra::color::lab2rgb(a.getColor())) << i;
        for (int k = 0; k < 3; ++k) {
            const double dev = std::sqrt(std::max(0.0, a.getStddev()[k]));
            EXPECT_NEAR(std::sqrt(b.getStddev()[k]), dev, 0.5 + 1e-9) << i;
        }
    }
    for (int r = 0; r < built.getNoRows(); ++r)
        for (int c = 0; c < built.getNoCols(); ++c)
            ASSERT_EQ(loaded.getNodeIndex(r, c), built.getNodeIndex(r, c));
    EXPECT_EQ(loaded.computeIndices(), built.computeIndices());
    // Only the leaves are flagged after loading.
    EXPECT_EQ(loaded.getFlagedNodeIndex(Eigen::Vector2d(4, 5)), loaded.getNodeIndex(5, 4));
}

TEST(SegmentTreeFiles, deviationsAreStoredAsRoundedBytes)
{
    SavedTree saved;
    saved.make();
    SegmentTree& tree = saved.tree;
    Segment& leaf = tree.getSegment(0);
    Point5 var;
    var << 30.25, 400, 0, 4, 4;
    const int pixelIndex = leaf.getPixelIndex();
    leaf = Segment(leaf.getNoPixels(), leaf.getCenter(), var);
    leaf.setPixelIndex(pixelIndex);
    ASSERT_TRUE(tree.writeTreeFile(saved.treePath));
    const QByteArray bytes = fileBytes(saved.treePath);
    const int at = 28 + 8 * saved.leaves;
    EXPECT_EQ(bytes.mid(at, 5), QByteArray("\x06\x14\x00\x02\x02", 5));

    SegmentTree loaded;
    ASSERT_TRUE(loaded.loadTree(saved.treePath, saved.pixelsPath));
    Point5 expected;
    expected << 36, 400, 0, 4, 4;
    EXPECT_EQ(loaded.getSegment(0).getStddev(), expected);
}

struct CorruptTree
{
    const char* name;
    std::function<void(QByteArray&, const SavedTree&)> mutate;
};

class SegmentTreeCorruptFile : public ::testing::TestWithParam<CorruptTree> {};

TEST_P(SegmentTreeCorruptFile, isRefusedWithAnEmptyTree)
{
    SavedTree saved;
    saved.make();
    QByteArray bytes = saved.treeBytes;
    GetParam().mutate(bytes, saved);
    ASSERT_NE(bytes, saved.treeBytes);
    putFile(saved.treePath, bytes);
    SegmentTree tree;
    EXPECT_FALSE(tree.loadTree(saved.treePath, saved.pixelsPath));
    EXPECT_EQ(tree.getNoNodes(), 0u);
    EXPECT_EQ(tree.getNoRows(), 0);
    EXPECT_EQ(tree.getNodeIndex(Eigen::Vector2d(1, 1)), -1);
}

INSTANTIATE_TEST_SUITE_P(
    SegmentTreeFiles, SegmentTreeCorruptFile,
    ::testing::Values(
        CorruptTree{"cutShort", [](QByteArray& b, const SavedTree&) { b.chop(1); }},
        CorruptTree{"headerOnly", [](QByteArray& b, const SavedTree&) { b.truncate(20); }},
        CorruptTree{"trailingByte", [](QByteArray& b, const SavedTree&) { b.append('\0'); }},
        CorruptTree{"nodeCountNotTwiceLeavesLessOne",
                    [](QByteArray& b, const SavedTree&) { setU64(b, 0, u64At(b, 0) - 2); }},
        CorruptTree{"noLeaves", [](QByteArray& b, const SavedTree&) {
                        setU64(b, 0, ~std::uint64_t(0));
                        setU64(b, 8, 0);
                    }},
        CorruptTree{"hugeCounts", [](QByteArray& b, const SavedTree&) {
                        setU64(b, 8, std::uint64_t(1) << 40);
                        setU64(b, 0, (std::uint64_t(1) << 41) - 1);
                    }},
        CorruptTree{"rowsDisagreeWithPixelCounts",
                    [](QByteArray& b, const SavedTree&) { setI32(b, 16, i32At(b, 16) + 1); }},
        CorruptTree{"zeroRows", [](QByteArray& b, const SavedTree&) { setI32(b, 16, 0); }},
        CorruptTree{"leafWithoutPixels", [](QByteArray& b, const SavedTree&) { b[28] = 0; }},
        CorruptTree{"pixelCountsShifted", [](QByteArray& b, const SavedTree&) {
                        b[28] = static_cast<char>(static_cast<unsigned char>(b[28]) + 1);
                        b[29] = static_cast<char>(static_cast<unsigned char>(b[29]) - 1);
                    }},
        CorruptTree{"locationOutsideImage",
                    [](QByteArray& b, const SavedTree& s) {
                        setI32(b, s.locationsAt(), s.tree.getNoRows() * s.tree.getNoCols());
                    }},
        CorruptTree{"negativeLocation", [](QByteArray& b, const SavedTree& s) { setI32(b, s.locationsAt(), -5); }},
        CorruptTree{"locationMoved",
                    [](QByteArray& b, const SavedTree& s) {
                        setI32(b, s.locationsAt(), i32At(b, s.locationsAt()) + 1);
                    }},
        CorruptTree{"leafAsParent", [](QByteArray& b, const SavedTree& s) { setI32(b, s.parentsAt(), 1); }},
        CorruptTree{"parentBelowChild",
                    [](QByteArray& b, const SavedTree& s) {
                        const int inner = s.leaves; // first inner node
                        setI32(b, s.parentsAt() + 4 * inner, inner - 1);
                    }},
        CorruptTree{"secondRoot",
                    [](QByteArray& b, const SavedTree& s) {
                        const int inner = s.leaves;
                        setI32(b, s.parentsAt() + 4 * inner, inner);
                    }},
        CorruptTree{"rootWithParent",
                    [](QByteArray& b, const SavedTree& s) {
                        const int root = 2 * s.leaves - 2;
                        setI32(b, s.parentsAt() + 4 * root, root + 1);
                    }},
        CorruptTree{"threeChildren",
                    [](QByteArray& b, const SavedTree& s) {
                        // Leaf 0 moves under a node that already has two
                        // other children.
                        const int p0 = i32At(b, s.parentsAt());
                        for (int i = 1; i < s.leaves; ++i) {
                            const int p = i32At(b, s.parentsAt() + 4 * i);
                            if (p != p0) {
                                setI32(b, s.parentsAt(), p);
                                return;
                            }
                        }
                    }}),
    [](const ::testing::TestParamInfo<CorruptTree>& info) { return std::string(info.param.name); });

TEST(SegmentTreeFiles, pixelsFilesThatDoNotFitTheTreeAreRefused)
{
    SavedTree saved;
    saved.make();
    const SegmentTree::ByteMatrix& good = saved.pixels;
    const auto refused = [&](const QString& pixelsPath) {
        SegmentTree tree;
        const bool ok = tree.loadTree(saved.treePath, pixelsPath);
        return !ok && tree.getNoNodes() == 0;
    };

    SegmentTree::ByteMatrix badCode = good;
    badCode(0, 0) = 255;
    EXPECT_TRUE(refused(writeBand(badCode, QStringLiteral("code255.png"))));

    // Two codes of the first leaf naming one pixel.
    SegmentTree::ByteMatrix twice = good;
    twice(0, 1) = twice(0, 0);
    EXPECT_TRUE(refused(writeBand(twice, QStringLiteral("twice.png"))));

    const SegmentTree::ByteMatrix larger = SegmentTree::ByteMatrix::Constant(good.rows() + 1, good.cols(), 112);
    EXPECT_TRUE(refused(writeBand(larger, QStringLiteral("larger.png"))));

    EXPECT_TRUE(refused(writeBand(good, QStringLiteral("rgb.png"), zomra::DByte, 3)));
    const zomra::RasterMatrix<std::uint16_t> wide = good.cast<std::uint16_t>();
    EXPECT_TRUE(refused(writeBand(wide, QStringLiteral("wide.tif"), zomra::DUInt16)));
    EXPECT_TRUE(refused(tempPath(QStringLiteral("missing.png"))));

    // The tree file alone is not enough.
    SegmentTree tree;
    EXPECT_TRUE(tree.readTreeFile(saved.treePath));
    EXPECT_FALSE(tree.readPixelsFile(writeBand(larger, QStringLiteral("larger2.png"))));
    EXPECT_EQ(tree.getNoNodes(), 0u);
}

TEST(SegmentTreeFiles, savingShowsProgressAndClearsTheMessage)
{
    zomra::servicetest::ScopedFreshServices fresh;
    SegmentTree tree;
    build(tree, texturedImage());
    zomra::servicetest::StatusBarRecorder bar;
    ASSERT_TRUE(tree.saveTree(tempPath(QStringLiteral("t.bin")), tempPath(QStringLiteral("p.png"))));
    const auto events = bar.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].text, QStringLiteral("Saving segmented image"));
    EXPECT_EQ(events[0].value, 0);
    EXPECT_EQ(events[1].value, 1);
    EXPECT_EQ(events[1].maximum, 2);
    EXPECT_EQ(events[2].kind, zomra::servicetest::StatusBarRecorder::Kind::SetMessage);
    EXPECT_TRUE(events[2].text.isEmpty());

    // A tree path that cannot be written (a directory) fails the save.
    EXPECT_FALSE(tree.saveTree(tempDir(), tempPath(QStringLiteral("p2.png"))));
}

TEST(SegmentTreeFiles, labelImagesWriteAllLabelsOrOneMask)
{
    SegmentTree tree;
    build(tree, texturedImage());
    const int leaves = static_cast<int>(tree.getNoLeaves());
    const int classes[3] = {0, 128, 192};
    for (int i = 0; i < leaves; ++i)
        tree.setNodeLabel(i, classes[i % 3]);

    const QString all = tempPath(QStringLiteral("labels.png"));
    const QString mask = tempPath(QStringLiteral("mask.png"));
    ASSERT_TRUE(tree.saveLabels(all, -1));
    ASSERT_TRUE(tree.saveLabels(mask, 192));
    const SegmentTree::ByteMatrix allBytes = readBytes(all);
    const SegmentTree::ByteMatrix maskBytes = readBytes(mask);
    ASSERT_EQ(allBytes.rows(), tree.getNoRows());
    ASSERT_EQ(allBytes.cols(), tree.getNoCols());
    for (int r = 0; r < tree.getNoRows(); ++r)
        for (int c = 0; c < tree.getNoCols(); ++c) {
            const int label = tree.getNodeLabel(tree.getNodeIndex(r, c));
            ASSERT_EQ(allBytes(r, c), label);
            ASSERT_EQ(maskBytes(r, c), label == 192 ? 192 : 0);
        }

    // Reading back into a fresh tree restores the leaf labels and the
    // common labels of the inner nodes.
    SegmentTree again;
    const QString treePath = tempPath(QStringLiteral("t.bin")), pixelsPath = tempPath(QStringLiteral("p.png"));
    ASSERT_TRUE(tree.saveTree(treePath, pixelsPath));
    ASSERT_TRUE(again.loadTree(treePath, pixelsPath));
    ASSERT_TRUE(again.loadLabels(all));
    for (int i = 0; i < static_cast<int>(tree.getNoNodes()); ++i)
        EXPECT_EQ(again.getNodeLabel(i), tree.getNodeLabel(i)) << i;

    // A missing label file keeps the labels.
    EXPECT_TRUE(again.loadLabels(tempPath(QStringLiteral("none.png"))));
    EXPECT_EQ(again.getNodeLabel(1), tree.getNodeLabel(1));
}

TEST(SegmentTreeFiles, readLabelsTakesEachLeafsFirstPixelAndKnownClassesOnly)
{
    SegmentTree tree;
    build(tree, texturedImage());
    const int leaves = static_cast<int>(tree.getNoLeaves());
    const std::uint8_t samples[6] = {0, 50, 128, 192, 200, 255};
    const int expected[6] = {0, 0, 128, 192, 0, 255};
    SegmentTree::ByteMatrix image = SegmentTree::ByteMatrix::Constant(tree.getNoRows(), tree.getNoCols(), 128);
    for (int i = 0; i < leaves; ++i) {
        const Pixel first = tree.computePixels(i).front();
        image(first[0], first[1]) = samples[i % 6];
    }
    ASSERT_TRUE(tree.loadLabels(writeBand(image, QStringLiteral("labels.png"))));
    for (int i = 0; i < leaves; ++i)
        EXPECT_EQ(tree.getNodeLabel(i), expected[i % 6]) << i;
    const int root = static_cast<int>(tree.getNoNodes()) - 1;
    EXPECT_EQ(tree.getNodeLabel(root), -1);

    // A label image smaller than the tree: pixels it lacks read as 0.
    ASSERT_TRUE(tree.loadLabels(writeBand(SegmentTree::ByteMatrix::Constant(1, 1, 255), QStringLiteral("tiny.png"))));
    EXPECT_EQ(tree.getNodeLabel(tree.getNodeIndex(0, 0)), 255);
    EXPECT_EQ(tree.getNodeLabel(tree.getNodeIndex(tree.getNoRows() - 1, tree.getNoCols() - 1)), 0);

    EXPECT_FALSE(tree.loadLabels(writeBand(image, QStringLiteral("rgb.png"), zomra::DByte, 3)));
}

TEST(SegmentTreeFiles, segmentImageColoursEachSegment)
{
    SegmentTree::LabelMatrix labels(2, 3);
    labels << 0, 1, 1, 1, 0, 2;
    const std::vector<std::uint32_t> colours{packRgb(255, 0, 0), packRgb(0, 255, 0), packRgb(1, 2, 3)};
    const QString path = tempPath(QStringLiteral("segments.png"));
    ASSERT_TRUE(SegmentTree::saveSegmentImage(path, colours, labels));
    SegmentRgb back;
    ASSERT_TRUE(SegmentTree::readImage(path, back));
    ASSERT_EQ(back.rows(), 2);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(back(r, c), colours[static_cast<std::size_t>(labels(r, c))]);
}

TEST(SegmentTreeFiles, photographTreeSurvivesItsFiles)
{
    VELKAD_REQUIRE_SHARED_DATA();
    const QString photo = sharedDataDir() + QStringLiteral("/lund/01.jpg");
    SegmentTree tree;
    ASSERT_TRUE(tree.createTree(photo));
    EXPECT_EQ(tree.getNoRows(), 768);
    EXPECT_EQ(tree.getNoCols(), 1024);
    // About one leaf per 7 x 7 cell, plus the pieces connectivity makes.
    EXPECT_GT(tree.getNoLeaves(), 768u * 1024u / 49u / 2u);
    EXPECT_LT(tree.getNoLeaves(), 768u * 1024u / 49u * 4u);
    EXPECT_EQ(tree.getSegment(tree.getNoNodes() - 1).getNoPixels(), 768 * 1024);

    const QString treePath = tempPath(QStringLiteral("01.bin")), pixelsPath = tempPath(QStringLiteral("01.png"));
    ASSERT_TRUE(tree.saveTree(treePath, pixelsPath));
    SegmentTree loaded;
    ASSERT_TRUE(loaded.loadTree(treePath, pixelsPath));
    EXPECT_EQ(loaded.getNoNodes(), tree.getNoNodes());
    EXPECT_EQ(loaded.computeIndices(), tree.computeIndices());
}
