#include "libzomra/init/segment/zomra_segment_tree.h"

#include "libzomra/io/zomra_gdal_streamer.h"

#include <zomra/framework/StatusBarService.h>
#include <zomra/framework/Time.h>
#include <zomra/log/Log.h>

#include <algorithm>
#include <queue>

namespace zomra::segment {

namespace {

// Loops over leaves or nodes run in parallel only above this size.
constexpr long kParallelNodes = 1L << 10;

// One entry of the merge queue. The queue pops the largest entry first:
// the smallest cost, then the larger first index, then the larger second.
struct Edge
{
    double negCost;
    std::int32_t a;
    std::int32_t b;

    bool operator<(const Edge& o) const
    {
        if (negCost != o.negCost)
            return negCost < o.negCost;
        if (a != o.a)
            return a < o.a;
        return b < o.b;
    }
};

// A first-in first-out queue of node indices over one growing array.
class NodeQueue {
public:
    explicit NodeQueue(std::int32_t first) { m_items.push_back(first); }
    bool empty() const { return m_head == m_items.size(); }
    std::int32_t pop() { return m_items[m_head++]; }
    void push(std::int32_t node) { m_items.push_back(node); }

private:
    std::vector<std::int32_t> m_items;
    std::size_t m_head = 0;
};

} // namespace

SegmentTree::SegmentTree() = default;
SegmentTree::~SegmentTree() = default;

void SegmentTree::clear()
{
    m_noRows = 0;
    m_noCols = 0;
    m_noLeaves = 0;
    m_noNodes = 0;
    m_nodes.clear();
    m_segments.clear();
    m_labels.clear();
    m_flags.clear();
    m_nodeIndices.resize(0, 0);
    m_pixels.clear();
}

bool SegmentTree::readImage(const QString& path, RgbMatrix& rgb)
{
    GDALStreamer streamer;
    if (!streamer.openRead(path, SingleFile))
        return false;
    if (streamer.bands() != 3 || streamer.dataType() != DByte)
        return false;
    const Workspace& ws = streamer.workspace();
    const long width = ws.dx2px(ws.xmax() - ws.xmin());
    const long height = ws.dy2px(ws.ymax() - ws.ymin());
    rgb.resize(height, width);
    return streamer.readRGB(rgb, ibox_t(ipoint_t(0, 0), ipoint_t(0, 0)), 1.0, true, 0u);
}

bool SegmentTree::createTree(const QString& path)
{
    RgbMatrix rgb;
    if (!readImage(path, rgb) || rgb.size() == 0)
        return false;
    const auto start = time::now();

    createSegments(rgb, m_nodeIndices, m_segments, m_pixels);
    rgb = RgbMatrix();
    const std::size_t leaves = m_segments.size();
    m_noLeaves = leaves;
    m_noNodes = 2 * leaves - 1;
    const std::size_t nodes = m_noNodes;
    m_segments.resize(nodes);
    m_nodes.assign(nodes, SegmentTreeNode());
    m_labels.assign(nodes, 0);
    m_flags.assign(nodes, 0);
    std::vector<std::int32_t> representative(nodes);
#pragma omp parallel for schedule(static) if (static_cast<long>(leaves) > 16 * kParallelNodes)
    for (long i = 0; i < static_cast<long>(leaves); ++i) {
        m_nodes[static_cast<std::size_t>(i)] = SegmentTreeNode(static_cast<std::int32_t>(i), -1, -1);
        representative[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(i);
    }

    const std::vector<std::vector<std::int32_t>> neighbors = computeNeighbors();

    auto timer = time::now();
    std::vector<Edge> initial;
    for (std::size_t e = 0; e < leaves; ++e)
        for (const std::int32_t k : neighbors[e])
            if (static_cast<std::size_t>(k) > e)
                initial.push_back({-Segment::computeColorVarDistance(m_segments[e], m_segments[static_cast<std::size_t>(k)]),
                                   static_cast<std::int32_t>(e), k});
    const std::size_t noEdges = initial.size();
    std::priority_queue<Edge> queue(std::less<Edge>(), std::move(initial));
    ZOMRA_LOG(log::debug) << "Creating " << noEdges << " edges done in " << time::elapsed(timer, true);

    serviceStatusBar()->setProgress(7, 0, m_noSteps, QStringLiteral("Creating segmented image"));

    // The current region of a node: follow the representatives up to a node
    // that represents itself, and point the whole path there.
    const auto region = [&representative](std::int32_t x) {
        std::int32_t root = x;
        while (representative[static_cast<std::size_t>(root)] != root)
            root = representative[static_cast<std::size_t>(root)];
        while (representative[static_cast<std::size_t>(x)] != root) {
            const std::int32_t next = representative[static_cast<std::size_t>(x)];
            representative[static_cast<std::size_t>(x)] = root;
            x = next;
        }
        return root;
    };

    std::int32_t next = static_cast<std::int32_t>(leaves);
    // For each current region, the regions it has a re-evaluated entry
    // with in the queue. Such an entry keeps its cost while both stay
    // regions, so a second one would only be dropped when popped.
    std::vector<std::vector<std::int32_t>> pending(nodes);
    while (!queue.empty()) {
        const Edge top = queue.top();
        queue.pop();
        const std::int32_t a = top.a, b = top.b;
        if (representative[static_cast<std::size_t>(a)] == a && representative[static_cast<std::size_t>(b)] == b) {
            if (a == b)
                continue;
            const std::size_t k = static_cast<std::size_t>(next);
            m_nodes[k] = SegmentTreeNode(next, a, b);
            m_segments[k] = Segment::mergeSegments(m_segments[static_cast<std::size_t>(a)],
                                                   m_segments[static_cast<std::size_t>(b)]);
            m_labels[k] = 0;
            m_nodes[static_cast<std::size_t>(a)].setParent(next);
            m_nodes[static_cast<std::size_t>(b)].setParent(next);
            representative[static_cast<std::size_t>(a)] = next;
            representative[static_cast<std::size_t>(b)] = next;
            representative[k] = next;
            pending[static_cast<std::size_t>(a)] = std::vector<std::int32_t>();
            pending[static_cast<std::size_t>(b)] = std::vector<std::int32_t>();
            ++next;
        } else {
            const std::int32_t ra = region(a), rb = region(b);
            if (ra == rb)
                continue;
            std::vector<std::int32_t>& waiting = pending[static_cast<std::size_t>(ra)];
            if (std::find(waiting.begin(), waiting.end(), rb) != waiting.end())
                continue;
            waiting.push_back(rb);
            queue.push({-Segment::computeColorVarDistance(m_segments[static_cast<std::size_t>(ra)],
                                                          m_segments[static_cast<std::size_t>(rb)]),
                        ra, rb});
        }
    }

    updateFlags(1.0);
    ZOMRA_LOG(log::debug) << "Creating " << m_noNodes << " nodes, done in " << time::elapsed(start, true);
    return true;
}

std::vector<std::vector<std::int32_t>> SegmentTree::computeNeighbors()
{
    const auto timer = time::now();
    m_noRows = static_cast<std::int32_t>(m_nodeIndices.rows());
    m_noCols = static_cast<std::int32_t>(m_nodeIndices.cols());
    const long leaves = static_cast<long>(m_noLeaves);
    std::vector<std::vector<std::int32_t>> neighbors(static_cast<std::size_t>(leaves));
#pragma omp parallel for schedule(dynamic, 64) if (leaves > kParallelNodes)
    for (long i = 0; i < leaves; ++i) {
        const Segment& seg = m_segments[static_cast<std::size_t>(i)];
        std::vector<std::int32_t>& out = neighbors[static_cast<std::size_t>(i)];
        const auto look = [&](int r, int c) {
            if (r < 0 || c < 0 || r >= m_noRows || c >= m_noCols)
                return;
            const std::int32_t other = m_nodeIndices(r, c);
            if (other != i)
                out.push_back(other);
        };
        const std::size_t first = static_cast<std::size_t>(seg.getPixelIndex());
        for (std::size_t k = first; k < first + static_cast<std::size_t>(seg.getNoPixels()); ++k) {
            const Pixel p = seg.getPixelFromIndex(m_pixels[k]);
            look(p[0] - 1, p[1]);
            look(p[0] + 1, p[1]);
            look(p[0], p[1] - 1);
            look(p[0], p[1] + 1);
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }
    ZOMRA_LOG(log::debug) << "Detecting neighbors done in " << time::elapsed(timer, true);
    return neighbors;
}

// --- picking ------------------------------------------------------------------

int SegmentTree::getNodeIndex(const Eigen::Vector2d& point) const
{
    const double row = point.y() + 0.5;
    const double col = point.x() + 0.5;
    // Positions are truncated toward zero; anything at or beyond -1 or the far
    // edge (and NaN) is outside.
    if (!(row > -1.0 && row < m_noRows && col > -1.0 && col < m_noCols))
        return -1;
    return getNodeIndex(static_cast<int>(row), static_cast<int>(col));
}

int SegmentTree::getNodeIndex(int row, int col) const
{
    if (row < 0 || col < 0 || row >= m_nodeIndices.rows() || col >= m_nodeIndices.cols())
        return -1;
    return m_nodeIndices(row, col);
}

int SegmentTree::getFlagedNodeIndex(const Eigen::Vector2d& point) const
{
    int node = getNodeIndex(point);
    if (node < 0)
        return -1;
    while (m_flags[static_cast<std::size_t>(node)] != 1) {
        const int parent = m_nodes[static_cast<std::size_t>(node)].getParent();
        if (parent == node)
            break;
        node = parent;
    }
    return node;
}

// --- regions and statistics ---------------------------------------------------

std::vector<Pixel> SegmentTree::computePixels(int node) const
{
    std::vector<Pixel> out;
    out.reserve(static_cast<std::size_t>(std::max(0, m_segments[static_cast<std::size_t>(node)].getNoPixels())));
    NodeQueue queue(node);
    while (!queue.empty()) {
        const std::int32_t n = queue.pop();
        const SegmentTreeNode& tn = m_nodes[static_cast<std::size_t>(n)];
        if (tn.isLeaf()) {
            const Segment& seg = m_segments[static_cast<std::size_t>(n)];
            const std::size_t first = static_cast<std::size_t>(seg.getPixelIndex());
            for (std::size_t k = first; k < first + static_cast<std::size_t>(seg.getNoPixels()); ++k)
                out.push_back(seg.getPixelFromIndex(m_pixels[k]));
        } else {
            queue.push(tn.getLeftChild());
            queue.push(tn.getRightChild());
        }
    }
    return out;
}

Segment SegmentTree::computeSegment(int node) const
{
    Point5 sum = Point5::Zero();
    int count = 0;
    NodeQueue queue(node);
    while (!queue.empty()) {
        const std::int32_t n = queue.pop();
        const SegmentTreeNode& tn = m_nodes[static_cast<std::size_t>(n)];
        if (tn.isLeaf()) {
            const Segment& seg = m_segments[static_cast<std::size_t>(n)];
            count += seg.getNoPixels();
            sum += seg.getNoPixels() * seg.getCenter();
        } else {
            queue.push(tn.getLeftChild());
            queue.push(tn.getRightChild());
        }
    }
    return Segment(count, count > 0 ? Point5(sum / count) : sum);
}

SegmentTree::SegmentList SegmentTree::computeSegments() const
{
    SegmentList out(m_noNodes);
    const long leaves = static_cast<long>(m_noLeaves);
#pragma omp parallel for schedule(static) if (leaves > 16 * kParallelNodes)
    for (long i = 0; i < leaves; ++i)
        out[static_cast<std::size_t>(i)] = m_segments[static_cast<std::size_t>(i)];
    for (std::size_t i = m_noLeaves; i < m_noNodes; ++i)
        out[i] = Segment::mergeSegments(out[static_cast<std::size_t>(m_nodes[i].getLeftChild())],
                                        out[static_cast<std::size_t>(m_nodes[i].getRightChild())]);
    return out;
}

int SegmentTree::computeDepth(int node) const
{
    int depth = 1;
    while (m_nodes[static_cast<std::size_t>(node)].getParent() != node) {
        node = m_nodes[static_cast<std::size_t>(node)].getParent();
        ++depth;
    }
    return depth;
}

std::vector<int> SegmentTree::computeDepths() const
{
    std::vector<int> depths(m_noNodes, 0);
    if (m_noNodes == 0)
        return depths;
    depths[m_noNodes - 1] = 1;
    for (std::size_t i = m_noNodes; i-- > m_noLeaves;) {
        depths[static_cast<std::size_t>(m_nodes[i].getLeftChild())] = depths[i] + 1;
        depths[static_cast<std::size_t>(m_nodes[i].getRightChild())] = depths[i] + 1;
    }
    return depths;
}

int SegmentTree::computeHeight(int node) const
{
    std::vector<std::pair<std::int32_t, int>> queue{{node, 1}};
    int height = 0;
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const auto [n, level] = queue[head];
        const SegmentTreeNode& tn = m_nodes[static_cast<std::size_t>(n)];
        if (tn.isLeaf()) {
            height = std::max(height, level);
        } else {
            queue.emplace_back(tn.getLeftChild(), level + 1);
            queue.emplace_back(tn.getRightChild(), level + 1);
        }
    }
    return height;
}

std::vector<int> SegmentTree::computeHeights() const
{
    std::vector<int> heights(m_noNodes, 1);
    for (std::size_t i = 0; i + 1 < m_noNodes; ++i) {
        int& parent = heights[static_cast<std::size_t>(m_nodes[i].getParent())];
        parent = std::max(parent, heights[i] + 1);
    }
    return heights;
}

// --- labels and flags ---------------------------------------------------------

void SegmentTree::setNodeLabel(int node, int label)
{
    NodeQueue queue(node);
    while (!queue.empty()) {
        const std::int32_t n = queue.pop();
        m_labels[static_cast<std::size_t>(n)] = label;
        const SegmentTreeNode& tn = m_nodes[static_cast<std::size_t>(n)];
        if (!tn.isLeaf()) {
            queue.push(tn.getLeftChild());
            queue.push(tn.getRightChild());
        }
    }
    int current = node;
    while (m_nodes[static_cast<std::size_t>(current)].getParent() != current) {
        const int parent = m_nodes[static_cast<std::size_t>(current)].getParent();
        const SegmentTreeNode& tn = m_nodes[static_cast<std::size_t>(parent)];
        const int left = m_labels[static_cast<std::size_t>(tn.getLeftChild())];
        const int right = m_labels[static_cast<std::size_t>(tn.getRightChild())];
        m_labels[static_cast<std::size_t>(parent)] = left == right ? left : -1;
        current = parent;
    }
}

void SegmentTree::updateFlags(double threshold)
{
    if (m_noNodes == 0)
        return;
    const long nodes = static_cast<long>(m_noNodes);
#pragma omp parallel for schedule(static) if (nodes > 16 * kParallelNodes)
    for (long i = 0; i < nodes; ++i)
        m_flags[static_cast<std::size_t>(i)] = 0;

    NodeQueue queue(static_cast<std::int32_t>(m_noNodes - 1));
    while (!queue.empty()) {
        const std::int32_t n = queue.pop();
        const SegmentTreeNode& tn = m_nodes[static_cast<std::size_t>(n)];
        if (tn.isLeaf()) {
            m_flags[static_cast<std::size_t>(n)] = 1;
            continue;
        }
        const Segment& seg = m_segments[static_cast<std::size_t>(n)];
        const double count = seg.getNoPixels();
        if ((seg.getColorStddev() < 9.0 && count < 0.25 * threshold) || count < 0.001 * threshold) {
            m_flags[static_cast<std::size_t>(n)] = 1;
            continue;
        }
        queue.push(tn.getLeftChild());
        queue.push(tn.getRightChild());
    }
}

} // namespace zomra::segment
