// The files of a segment tree: the tree file (leaf statistics and parents),
// the pixels file (the leaves' pixel codes as an 8-bit image), the label
// image and an inspection image of a segmentation.
//
// Tree file, little-endian, no header magic: node count N (u64), leaf count
// L (u64), rows, columns and the window half-width 7 (i32 each); then per
// leaf, array after array: pixel count (u8), mean colour as red, green, blue
// (u8 x 3), location as row * columns + column (i32), deviations of L, a, b,
// row and column rounded to bytes (u8 x 5); then per node its parent (i32,
// the root its own index). Length 28 + 13L + 4N. Reading checks every count
// and index against the file and the image before the tree is used.

#include "libzomra/init/segment/zomra_segment_tree.h"

#include "libzomra/io/zomra_gdal_streamer.h"

#include <zomra/color/Color.h>
#include <zomra/file/File.h>
#include <zomra/framework/StatusBarService.h>
#include <zomra/log/Log.h>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace zomra::segment {

namespace {

constexpr std::uint64_t kHeaderSize = 28;
constexpr std::uint64_t kLeafBytes = 13;
constexpr std::uint64_t kNodeBytes = 4;
// Node indices are 32-bit.
constexpr std::uint64_t kMaxLeaves = 0x3FFFFFFF;
// Loops run in parallel only above these sizes.
constexpr long kParallelLeaves = 1L << 12;
constexpr long kParallelPixels = 1L << 16;

ibox_t wholeRaster() { return ibox_t(ipoint_t(0, 0), ipoint_t(0, 0)); }

void putU64(std::vector<char>& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void putI32(char* at, std::int32_t v)
{
    const std::uint32_t u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

std::uint64_t getU64(const unsigned char* at)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | at[i];
    return v;
}

std::int32_t getI32(const unsigned char* at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | at[i];
    return static_cast<std::int32_t>(v);
}

// A variance as a deviation byte: square root, rounded half up; negative
// (from rounding) or NaN gives 0.
std::uint8_t deviationByte(double variance)
{
    if (!(variance > 0.0))
        return 0;
    const double d = std::sqrt(variance) + 0.5;
    return d >= 255.0 ? 255 : static_cast<std::uint8_t>(d);
}

// The label value a sample of a label image stands for.
int labelOfSample(std::uint8_t v) { return v == 0 || v == 128 || v == 192 || v == 255 ? v : 0; }

} // namespace

// --- tree and pixels ----------------------------------------------------------

bool SegmentTree::saveTree(const QString& treePath, const QString& pixelsPath)
{
    const QString text = QStringLiteral("Saving segmented image");
    serviceStatusBar()->setProgress(0, 0, 2, text);
    ZOMRA_LOG(log::processing) << text;
    if (!writeTreeFile(treePath))
        return false;
    serviceStatusBar()->setProgress(1, 0, 2, text);
    if (!writePixelsFile(pixelsPath))
        return false;
    serviceStatusBar()->setMessage(QString());
    return true;
}

bool SegmentTree::loadTree(const QString& treePath, const QString& pixelsPath)
{
    clear();
    if (!readTreeFile(treePath) || !readPixelsFile(pixelsPath)) {
        clear();
        return false;
    }
    return true;
}

bool SegmentTree::writeTreeFile(const QString& path) const
{
    log_info() << "Writing " << path;
    std::ofstream out;
    if (!file::openStdFstream(path, out, std::ios::binary | std::ios::out | std::ios::trunc))
        return false;

    const std::size_t leaves = m_noLeaves;
    std::vector<char> bytes;
    bytes.reserve(kHeaderSize + kLeafBytes * leaves + kNodeBytes * m_noNodes);
    putU64(bytes, m_noNodes);
    putU64(bytes, m_noLeaves);
    bytes.resize(kHeaderSize);
    putI32(bytes.data() + 16, m_noRows);
    putI32(bytes.data() + 20, m_noCols);
    putI32(bytes.data() + 24, Segment::m_initSize);
    bytes.resize(kHeaderSize + kLeafBytes * leaves + kNodeBytes * m_noNodes);

    char* counts = bytes.data() + kHeaderSize;
    char* colours = counts + leaves;
    char* locations = colours + 3 * leaves;
    char* deviations = locations + 4 * leaves;
    char* parents = deviations + 5 * leaves;
#pragma omp parallel for schedule(dynamic, 32) if (static_cast<long>(leaves) > kParallelLeaves)
    for (long li = 0; li < static_cast<long>(leaves); ++li) {
        const std::size_t i = static_cast<std::size_t>(li);
        const Segment& seg = m_segments[i];
        counts[i] = static_cast<char>(static_cast<std::uint8_t>(seg.getNoPixels()));
        const std::uint32_t rgb = color::lab2rgb(seg.getColor());
        colours[3 * i] = static_cast<char>((rgb >> 16) & 0xFF);
        colours[3 * i + 1] = static_cast<char>((rgb >> 8) & 0xFF);
        colours[3 * i + 2] = static_cast<char>(rgb & 0xFF);
        const Eigen::Vector2d loc = seg.getLocation();
        putI32(locations + 4 * i, static_cast<int>(loc[0]) * m_noCols + static_cast<int>(loc[1]));
        const Point5 var = seg.getStddev();
        for (int k = 0; k < 5; ++k)
            deviations[5 * i + static_cast<std::size_t>(k)] = static_cast<char>(deviationByte(var[k]));
    }
#pragma omp parallel for schedule(static) if (static_cast<long>(m_noNodes) > kParallelPixels)
    for (long ni = 0; ni < static_cast<long>(m_noNodes); ++ni)
        putI32(parents + 4 * ni, m_nodes[static_cast<std::size_t>(ni)].getParent());

    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    return static_cast<bool>(out);
}

bool SegmentTree::readTreeFile(const QString& path)
{
    log_info() << "Reading " << path;
    clear();
    std::ifstream in;
    if (!file::openStdFstream(path, in, std::ios::binary | std::ios::in))
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    in.seekg(0, std::ios::beg);
    if (!in || length < static_cast<std::streamoff>(kHeaderSize))
        return false;

    unsigned char header[kHeaderSize];
    in.read(reinterpret_cast<char*>(header), kHeaderSize);
    const std::uint64_t nodes = getU64(header);
    const std::uint64_t leaves = getU64(header + 8);
    const std::int32_t rows = getI32(header + 16);
    const std::int32_t cols = getI32(header + 20);
    // The counts must describe a whole binary tree over a non-empty image, and
    // the file must hold exactly what they announce.
    if (!in || leaves < 1 || leaves > kMaxLeaves || nodes != 2 * leaves - 1 || rows < 1 || cols < 1 ||
        static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(cols) > 0x7FFFFFFFu ||
        leaves > static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(cols) ||
        static_cast<std::uint64_t>(length) != kHeaderSize + kLeafBytes * leaves + kNodeBytes * nodes)
        return false;

    std::vector<unsigned char> body(static_cast<std::size_t>(kLeafBytes * leaves + kNodeBytes * nodes));
    in.read(reinterpret_cast<char*>(body.data()), static_cast<std::streamsize>(body.size()));
    if (!in)
        return false;

    const std::size_t L = leaves, N = nodes;
    const unsigned char* counts = body.data();
    const unsigned char* colours = counts + L;
    const unsigned char* locations = colours + 3 * L;
    const unsigned char* deviations = locations + 4 * L;
    const unsigned char* parents = deviations + 5 * L;

    m_noNodes = nodes;
    m_noLeaves = leaves;
    m_noRows = rows;
    m_noCols = cols;
    m_segments.assign(N, Segment());
    m_nodes.assign(N, SegmentTreeNode());
    m_labels.assign(N, 0);
    m_flags.assign(N, 0);

    const std::int64_t imageSize = static_cast<std::int64_t>(rows) * cols;
    bool leavesValid = true;
#pragma omp parallel for schedule(dynamic, 32) reduction(&& : leavesValid) if (static_cast<long>(L) > kParallelLeaves)
    for (long li = 0; li < static_cast<long>(L); ++li) {
        const std::size_t i = static_cast<std::size_t>(li);
        const int count = counts[i];
        const std::int32_t index = getI32(locations + 4 * i);
        // A leaf covers 1 to 15 x 15 pixels around a location in the image.
        if (count < 1 || count > 225 || index < 0 || index >= imageSize) {
            leavesValid = false;
            continue;
        }
        const std::uint32_t packed = 0xFF000000u + colours[3 * i] * 65536u + colours[3 * i + 1] * 256u +
                                     colours[3 * i + 2];
        const Color lab = color::rgb2lab(packed);
        Point5 center;
        center << lab[0], lab[1], lab[2], static_cast<double>(index / cols), static_cast<double>(index % cols);
        Point5 var;
        for (int k = 0; k < 5; ++k) {
            const double d = deviations[5 * i + static_cast<std::size_t>(k)];
            var[k] = d * d;
        }
        m_segments[i] = Segment(count, center, var);
    }
    if (!leavesValid) {
        clear();
        return false;
    }
    int running = 0;
    for (std::size_t i = 0; i < L; ++i) {
        m_segments[i].setPixelIndex(running);
        running += m_segments[i].getNoPixels();
    }
    if (running != imageSize) {
        clear();
        return false;
    }

    for (std::size_t i = 0; i < N; ++i) {
        const std::int32_t p = getI32(parents + 4 * i);
        m_nodes[i].setParent(p);
        if (p == static_cast<std::int32_t>(i))
            continue;
        // Parents lie above their children and are inner nodes; only the last
        // node may be its own parent.
        if (p < static_cast<std::int32_t>(i) || static_cast<std::size_t>(p) >= N || static_cast<std::size_t>(p) < L) {
            clear();
            return false;
        }
        SegmentTreeNode& parent = m_nodes[static_cast<std::size_t>(p)];
        if (parent.getLeftChild() == -1)
            parent.setLeftChild(static_cast<std::int32_t>(i));
        else if (parent.getRightChild() == -1)
            parent.setRightChild(static_cast<std::int32_t>(i));
        else {
            clear();
            return false;
        }
    }
    if (!structureIsConsistent()) {
        clear();
        return false;
    }

    for (std::size_t i = L; i < N; ++i)
        m_segments[i] = Segment::mergeSegments(m_segments[static_cast<std::size_t>(m_nodes[i].getLeftChild())],
                                               m_segments[static_cast<std::size_t>(m_nodes[i].getRightChild())]);
    updateFlags(1.0);
    return true;
}

bool SegmentTree::structureIsConsistent() const
{
    // With every parent above its child, the tree is whole when only the
    // root is its own parent and every inner node has two children.
    if (m_noNodes == 0 || m_nodes.back().getParent() != static_cast<std::int32_t>(m_noNodes - 1))
        return false;
    for (std::size_t i = 0; i + 1 < m_noNodes; ++i)
        if (m_nodes[i].getParent() == static_cast<std::int32_t>(i))
            return false;
    for (std::size_t i = m_noLeaves; i < m_noNodes; ++i)
        if (m_nodes[i].getLeftChild() < 0 || m_nodes[i].getRightChild() < 0)
            return false;
    return true;
}

bool SegmentTree::writePixelsFile(const QString& path) const
{
    log_info() << "Writing " << path;
    ByteMatrix bytes(m_noRows, m_noCols);
    const long size = std::min(static_cast<long>(m_pixels.size()), static_cast<long>(bytes.size()));
#pragma omp parallel for schedule(static) if (size > kParallelPixels)
    for (long i = 0; i < size; ++i)
        bytes.data()[i] = m_pixels[static_cast<std::size_t>(i)];
    GDALStreamer streamer;
    if (!streamer.openWrite(path, 1, DByte, m_noCols, m_noRows) || streamer.files().empty())
        return false;
    const bool written = streamer.write(bytes, 1, wholeRaster());
    // The picture is produced when the stream closes.
    return streamer.close() && written;
}

bool SegmentTree::readPixelsFile(const QString& path)
{
    log_info() << "Reading " << path;
    GDALStreamer streamer;
    if (!streamer.openRead(path) || streamer.bands() != 1 || streamer.dataType() != DByte ||
        streamer.files().empty())
        return false;
    const Workspace& ws = streamer.workspace();
    const long width = ws.dx2px(ws.xmax() - ws.xmin());
    const long height = ws.dy2px(ws.ymax() - ws.ymin());
    // The codes belong to this tree only when the raster has its size.
    if (width != m_noCols || height != m_noRows || m_noNodes == 0) {
        clear();
        return false;
    }
    ByteMatrix bytes(height, width);
    if (!streamer.read(bytes, 1, wholeRaster(), 1.0, true, std::uint8_t(0))) {
        clear();
        return false;
    }
    m_pixels.assign(bytes.data(), bytes.data() + bytes.size());
    if (!fillIndices(m_nodeIndices)) {
        clear();
        return false;
    }
    return true;
}

bool SegmentTree::fillIndices(LabelMatrix& indices) const
{
    indices.setConstant(m_noRows, m_noCols, -1);
    if (m_noLeaves == 0 || m_pixels.size() != static_cast<std::size_t>(indices.size()))
        return false;
    std::int32_t* cells = indices.data();
    const long cols = m_noCols;
    bool whole = true;
#pragma omp parallel for schedule(dynamic, 64) reduction(&& : whole) if (static_cast<long>(m_noLeaves) > kParallelLeaves / 4)
    for (long li = 0; li < static_cast<long>(m_noLeaves); ++li) {
        const Segment& seg = m_segments[static_cast<std::size_t>(li)];
        const std::size_t first = static_cast<std::size_t>(seg.getPixelIndex());
        const std::size_t last = first + static_cast<std::size_t>(seg.getNoPixels());
        if (seg.getPixelIndex() < 0 || last > m_pixels.size()) {
            whole = false;
            continue;
        }
        for (std::size_t k = first; k < last; ++k) {
            const Pixel p = seg.getPixelFromIndex(m_pixels[k]);
            if (m_pixels[k] > 224 || p[0] < 0 || p[1] < 0 || p[0] >= m_noRows || p[1] >= m_noCols) {
                whole = false;
                continue;
            }
            // Each pixel belongs to exactly one leaf.
            std::int32_t expected = -1;
            if (!__atomic_compare_exchange_n(&cells[p[0] * cols + p[1]], &expected, static_cast<std::int32_t>(li),
                                             false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
                whole = false;
        }
    }
    const Segment& lastLeaf = m_segments[static_cast<std::size_t>(m_noLeaves) - 1];
    return whole && static_cast<std::size_t>(lastLeaf.getPixelIndex() + lastLeaf.getNoPixels()) == m_pixels.size();
}

SegmentTree::LabelMatrix SegmentTree::computeIndices() const
{
    LabelMatrix indices;
    fillIndices(indices);
    return indices;
}

// --- labels -------------------------------------------------------------------

bool SegmentTree::saveLabels(const QString& path, int label) { return writeLabelsFile(path, label); }

bool SegmentTree::loadLabels(const QString& path)
{
    if (!file::exists(path))
        return true;
    return readLabelsFile(path);
}

bool SegmentTree::writeLabelsFile(const QString& path, int label) const
{
    log_info() << "Writing " << path;
    if (m_nodeIndices.rows() != m_noRows || m_nodeIndices.cols() != m_noCols)
        return false;
    ByteMatrix bytes(m_noRows, m_noCols);
#pragma omp parallel for schedule(static) if (static_cast<long>(m_noRows) * m_noCols > kParallelPixels)
    for (long r = 0; r < static_cast<long>(m_noRows); ++r) {
        for (long c = 0; c < static_cast<long>(m_noCols); ++c) {
            const std::int32_t leaf = m_nodeIndices(r, c);
            const int v = leaf >= 0 ? m_labels[static_cast<std::size_t>(leaf)] : 0;
            bytes(r, c) = static_cast<std::uint8_t>(label < 0 ? v : (v == label ? label : 0));
        }
    }
    GDALStreamer streamer;
    if (!streamer.openWrite(path, 1, DByte, m_noCols, m_noRows) || streamer.files().empty())
        return false;
    const bool written = streamer.write(bytes, 1, wholeRaster());
    return streamer.close() && written;
}

bool SegmentTree::readLabelsFile(const QString& path)
{
    log_info() << "Reading " << path;
    GDALStreamer streamer;
    if (!streamer.openRead(path) || streamer.bands() != 1 || streamer.dataType() != DByte ||
        streamer.files().empty())
        return false;
    if (m_pixels.size() != static_cast<std::size_t>(m_noRows) * static_cast<std::size_t>(m_noCols))
        return false;
    // Sized to the tree: pixels the image does not cover read as 0.
    ByteMatrix bytes;
    if (!streamer.read(bytes, 1, ibox_t(ipoint_t(0, 0), ipoint_t(m_noCols, m_noRows)), 1.0, true, std::uint8_t(0)))
        return false;
    m_labels.resize(m_noNodes, 0);
#pragma omp parallel for schedule(static) if (static_cast<long>(m_noLeaves) > kParallelLeaves)
    for (long li = 0; li < static_cast<long>(m_noLeaves); ++li) {
        const Segment& seg = m_segments[static_cast<std::size_t>(li)];
        const Pixel p = seg.getPixelFromIndex(m_pixels[static_cast<std::size_t>(seg.getPixelIndex())]);
        m_labels[static_cast<std::size_t>(li)] = labelOfSample(bytes(p[0], p[1]));
    }
    for (std::size_t i = m_noLeaves; i < m_noNodes; ++i) {
        const int left = m_labels[static_cast<std::size_t>(m_nodes[i].getLeftChild())];
        const int right = m_labels[static_cast<std::size_t>(m_nodes[i].getRightChild())];
        m_labels[i] = left == right ? left : -1;
    }
    return true;
}

// --- inspection ---------------------------------------------------------------

bool SegmentTree::saveSegmentImage(const QString& path, const std::vector<std::uint32_t>& colours,
                                   const LabelMatrix& labels)
{
    const long rows = labels.rows(), cols = labels.cols();
    RgbMatrix image(rows, cols);
#pragma omp parallel for schedule(dynamic, 32) if (rows * cols > kParallelPixels)
    for (long r = 0; r < rows; ++r) {
        for (long c = 0; c < cols; ++c) {
            const std::int32_t l = labels(r, c);
            image(r, c) = l >= 0 && static_cast<std::size_t>(l) < colours.size() ? colours[static_cast<std::size_t>(l)]
                                                                                 : 0xFF000000u;
        }
    }
    GDALStreamer streamer;
    if (!streamer.openWrite(path, 3, DByte, static_cast<int>(cols), static_cast<int>(rows)))
        return false;
    const bool written = streamer.writeRGB(image, wholeRaster());
    return streamer.close() && written;
}

} // namespace zomra::segment
