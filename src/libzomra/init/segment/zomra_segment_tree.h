#pragma once
// A hierarchical colour segmentation of one photograph.
//
// The leaves are compact, colour-uniform, 4-connected superpixels (SLIC in
// CIELAB on a 7-pixel grid); the inner nodes are unions of two adjacent
// regions, joined in the order of the smallest total colour deviation, up to
// one root that covers the whole image. Leaves have indices 0..L-1, inner
// nodes L..2L-2 in the order they were made; the root is node 2L-2 and both
// children of a node have smaller indices than the node.
//
// Labels are 8-bit mask values kept in an int (0: none; 128, 192 and 255 are
// the mask classes); an inner node carries the common label of its two
// children, or -1 when they differ. Flags (0 or 1) mark, for a size
// threshold, the nodes that cut the image into the regions shown at that
// scale: every path from a leaf to the root holds exactly one flagged node.
//
// A tree is built from an image file (createTree) or loaded from its two
// files (loadTree); the labels are kept in a separate label image. An empty
// tree (getNoNodes() == 0) means that no tree is there.
//
// Thread-safety: none. A tree is built or loaded on one thread and may then
// be handed to another; it must never be used from two threads at once.
// Internal loops run in parallel (OpenMP).

#include "libzomra/init/segment/zomra_segment.h"

#include <Eigen/Core>
#include <QString>

#include <cstdint>
#include <vector>

namespace zomra::segment {

class SegmentTreeNode {
public:
    SegmentTreeNode() = default;
    SegmentTreeNode(std::int32_t parent, std::int32_t left, std::int32_t right)
        : m_parent(parent), m_leftChild(left), m_rightChild(right)
    {
    }

    std::int32_t getParent() const { return m_parent; }
    std::int32_t getLeftChild() const { return m_leftChild; }
    std::int32_t getRightChild() const { return m_rightChild; }
    void setParent(std::int32_t v) { m_parent = v; }
    void setLeftChild(std::int32_t v) { m_leftChild = v; }
    void setRightChild(std::int32_t v) { m_rightChild = v; }
    // A node is a leaf exactly when both child indices are equal (-1).
    bool isLeaf() const { return m_leftChild == m_rightChild; }

private:
    std::int32_t m_parent = -1;
    std::int32_t m_leftChild = -1;
    std::int32_t m_rightChild = -1;
};

class SegmentTree {
public:
    // Row-major images: packed colours 0xAARRGGBB, segment labels, bytes.
    using RgbMatrix = Eigen::Matrix<std::uint32_t, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    using LabelMatrix = Eigen::Matrix<std::int32_t, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    using ByteMatrix = Eigen::Matrix<std::uint8_t, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    using ColorList = std::vector<Color>;
    using SegmentList = std::vector<Segment>;
    using PixelList = std::vector<std::uint8_t>;

    // Number of SLIC iterations.
    static constexpr int m_noIterations = 5;
    // Number of status-bar progress steps of creating a tree.
    static constexpr int m_noSteps = 8;
    // Pieces of at most this many pixels are folded into a neighbour.
    static constexpr int m_maxSmallSegment = 5;

    SegmentTree();
    ~SegmentTree();

    // --- creation ---

    // Builds the whole tree from the image at path (3 bands of 8-bit
    // samples). Call once, on an empty tree. False, with nothing built, when
    // the image cannot be read as such.
    bool createTree(const QString& path);
    // Reads a 3-band 8-bit image as packed colours (alpha 255).
    static bool readImage(const QString& path, RgbMatrix& rgb);

    // --- structure ---

    int getNoRows() const { return m_noRows; }
    int getNoCols() const { return m_noCols; }
    std::uint64_t getNoNodes() const { return m_noNodes; }
    std::uint64_t getNoLeaves() const { return m_noLeaves; }
    // No bounds checks on node indices.
    SegmentTreeNode& getNode(std::size_t i) { return m_nodes[i]; }
    const SegmentTreeNode& getNode(std::size_t i) const { return m_nodes[i]; }
    Segment& getSegment(std::size_t i) { return m_segments[i]; }
    const Segment& getSegment(std::size_t i) const { return m_segments[i]; }
    int getNodeLabel(std::size_t i) const { return m_labels[i]; }

    // --- picking ---

    // The leaf at image position (x, y) (x along the columns), the pixel
    // centre at integer coordinates; -1 outside the image.
    int getNodeIndex(const Eigen::Vector2d& point) const;
    int getNodeIndex(int row, int col) const;
    // The flagged node above the leaf at (x, y); -1 outside the image.
    int getFlagedNodeIndex(const Eigen::Vector2d& point) const;

    // --- regions and statistics ---

    // Every pixel (row, column) under the node, leaf after leaf
    // (breadth-first order of the subtree).
    std::vector<Pixel> computePixels(int node) const;
    // The node's segment recomputed from its leaves (centre only).
    Segment computeSegment(int node) const;
    // The segments of all nodes, inner nodes merged from their children.
    SegmentList computeSegments() const;
    // Number of nodes from the node up to the root, both included.
    int computeDepth(int node) const;
    std::vector<int> computeDepths() const;
    // Number of levels of the node's subtree (a leaf has height 1).
    int computeHeight(int node) const;
    std::vector<int> computeHeights() const;

    // --- labels and flags ---

    // Labels the node and its subtree, then updates its ancestors.
    void setNodeLabel(int node, int label);
    // Flags the regions for a size threshold in pixels.
    void updateFlags(double threshold);

    // --- files ---

    // Writes the tree file and the pixels file of a built tree.
    bool saveTree(const QString& treePath, const QString& pixelsPath);
    // Reads both files into an empty tree. On any failure the result is
    // false and the tree is empty.
    bool loadTree(const QString& treePath, const QString& pixelsPath);
    // Writes the label image: every leaf's label (label < 0), or that label
    // alone with 0 elsewhere.
    bool saveLabels(const QString& path, int label);
    // Reads the label image when the file exists; true and the labels
    // unchanged when it does not.
    bool loadLabels(const QString& path);

    bool writeTreeFile(const QString& path) const;
    bool readTreeFile(const QString& path);
    bool writePixelsFile(const QString& path) const;
    bool readPixelsFile(const QString& path);
    bool writeLabelsFile(const QString& path, int label) const;
    bool readLabelsFile(const QString& path);
    // The leaf covering each pixel, rebuilt from the leaves' pixel codes;
    // -1 where no leaf lies.
    LabelMatrix computeIndices() const;
    // Writes an RGB image with each pixel in the colour of its segment.
    static bool saveSegmentImage(const QString& path, const std::vector<std::uint32_t>& colours,
                                 const LabelMatrix& labels);

    // --- superpixels (work only on the containers given) ---

    // Cuts an image into 4-connected superpixels: the label of each pixel,
    // the segments (normalised, locations at bounding-box centres) and the
    // pixel codes of all segments, segment after segment. Always true.
    static bool createSegments(const RgbMatrix& rgb, LabelMatrix& labels, SegmentList& segments, PixelList& pixels);
    // All five components of every segment from the pixels carrying its label.
    static void updateSegmentsFromIndices(const ColorList& colours, const LabelMatrix& labels, SegmentList& segments);
    // Pixel counts and colour components only; locations stay.
    static void updateColorsFromIndices(const ColorList& colours, const LabelMatrix& labels, SegmentList& segments);
    // Each segment's location to the centre of its bounding box.
    static void computeLocationsFromIndices(const LabelMatrix& labels, SegmentList& segments);
    // Drops segments without pixels and renumbers the labels.
    static void removeEmptySegments(LabelMatrix& labels, SegmentList& segments);
    // Gives every unlabelled pixel (-1) a segment of its own.
    static void checkUnassignedPixels(const ColorList& colours, LabelMatrix& labels, SegmentList& segments);
    // Rebuilds the segments as 4-connected pieces and folds pieces of at most
    // m_maxSmallSegment pixels into a similar neighbour.
    static void enforceConnectivity(const ColorList& colours, LabelMatrix& labels, SegmentList& segments);
    // Fills the pixel codes, segment after segment, and each segment's pixel
    // index (its first code).
    static void computePixelIndices(const LabelMatrix& labels, SegmentList& segments, PixelList& pixels);

private:
    // For each leaf, the ascending list of other leaves 4-adjacent to it.
    std::vector<std::vector<std::int32_t>> computeNeighbors();
    // Back to the empty tree.
    void clear();
    // True when the parents form one binary tree with the root last.
    bool structureIsConsistent() const;
    // Fills the leaf index of each pixel from the leaves' codes. False when a
    // code lies outside the image or a pixel is covered twice or not at all.
    bool fillIndices(LabelMatrix& indices) const;

    std::int32_t m_noRows = 0;
    std::int32_t m_noCols = 0;
    std::uint64_t m_noLeaves = 0;
    std::uint64_t m_noNodes = 0;
    std::vector<SegmentTreeNode> m_nodes;
    SegmentList m_segments;
    std::vector<std::int32_t> m_labels;
    std::vector<std::uint8_t> m_flags;
    LabelMatrix m_nodeIndices;
    PixelList m_pixels;
};

} // namespace zomra::segment
