// Superpixels of an image: SLIC in CIELAB on a 7-pixel grid, made 4-connected,
// with tiny pieces folded into a similar neighbour, and the pixel codes.
//
// Accumulations of pixel statistics go through a per-segment list of the
// pixels in row-major order, so every sum is formed in the same order on any
// number of threads and the segmentation is reproducible.

#include "libzomra/init/segment/zomra_segment_tree.h"

#include <zomra/color/Color.h>
#include <zomra/framework/StatusBarService.h>
#include <zomra/framework/Time.h>
#include <zomra/log/Log.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <numeric>

namespace zomra::segment {

namespace {

constexpr int kWindow = Segment::m_initSize;

// Loops run in parallel only above these sizes: below them the threads cost
// more than they save.
constexpr long kParallelPixels = 1L << 15;
constexpr long kParallelSegments = 1L << 10;

// Size of the per-thread cache of CIELAB conversions.
constexpr int kLabCacheBits = 14;
constexpr std::size_t kLabCacheSize = std::size_t(1) << kLabCacheBits;

QString creatingText() { return QStringLiteral("Creating segmented image"); }

void showProgress(int step) { serviceStatusBar()->setProgress(step, 0, SegmentTree::m_noSteps, creatingText()); }

int truncated(double v) { return static_cast<int>(v); }

// The pixels of every segment in row-major order: the pixel indices of
// segment s are order[start[s]] .. order[start[s + 1] - 1].
struct PixelsBySegment
{
    std::vector<std::size_t> start;
    std::vector<std::uint32_t> order;

    PixelsBySegment(const SegmentTree::LabelMatrix& labels, std::size_t noSegments)
        : start(noSegments + 1, 0), order()
    {
        const std::int32_t* l = labels.data();
        const std::size_t size = static_cast<std::size_t>(labels.size());
        for (std::size_t p = 0; p < size; ++p)
            if (l[p] >= 0 && static_cast<std::size_t>(l[p]) < noSegments)
                ++start[static_cast<std::size_t>(l[p]) + 1];
        std::partial_sum(start.begin(), start.end(), start.begin());
        order.resize(start.back());
        std::vector<std::size_t> cursor(start.begin(), start.end() - 1);
        for (std::size_t p = 0; p < size; ++p)
            if (l[p] >= 0 && static_cast<std::size_t>(l[p]) < noSegments)
                order[cursor[static_cast<std::size_t>(l[p])]++] = static_cast<std::uint32_t>(p);
    }
};

void addColour(Point5& sum, Point5& sumSq, const Color& v)
{
    for (int k = 0; k < 3; ++k) {
        sum[k] += v[k];
        sumSq[k] += v[k] * v[k];
    }
}

// Sets a segment from the sums of its pixels: all five components, or with
// colourOnly the colour components and the count (location kept).
void setFromSums(Segment& seg, int count, Point5 sum, Point5 sumSq, bool colourOnly)
{
    if (colourOnly) {
        sum.tail<2>() = seg.getCenter().tail<2>();
        sumSq.tail<2>() = seg.getStddev().tail<2>();
    }
    const int pixelIndex = seg.getPixelIndex();
    seg = Segment(count, sum, sumSq);
    if (colourOnly)
        seg.normalizeColor();
    else
        seg.normalize();
    seg.setPixelIndex(pixelIndex);
}

// The SLIC update after an assignment step: every pixel of a segment lies in
// the window around the location the assignment used, so each segment
// gathers its pixels from its own window, in row-major order as the general
// path does.
void updateSegmentsFromWindows(const SegmentTree::ColorList& colours, const SegmentTree::LabelMatrix& labels,
                               SegmentTree::SegmentList& segments)
{
    const long rows = labels.rows(), cols = labels.cols();
    const long n = static_cast<long>(segments.size());
#pragma omp parallel for schedule(dynamic, 256) if (n > kParallelSegments)
    for (long s = 0; s < n; ++s) {
        Segment& seg = segments[static_cast<std::size_t>(s)];
        Point5 sum = Point5::Zero();
        Point5 sumSq = Point5::Zero();
        int count = 0;
        if (seg.getNoPixels() > 0) {
            const Eigen::Vector2d loc = seg.getLocation();
            const long h = truncated(loc[0]), w = truncated(loc[1]);
            for (long r = std::max(0L, h - kWindow); r <= std::min(rows - 1, h + kWindow); ++r) {
                for (long c = std::max(0L, w - kWindow); c <= std::min(cols - 1, w + kWindow); ++c) {
                    if (labels(r, c) != s)
                        continue;
                    const Color& v = colours[static_cast<std::size_t>(r * cols + c)];
                    for (int k = 0; k < 3; ++k) {
                        sum[k] += v[k];
                        sumSq[k] += v[k] * v[k];
                    }
                    const double rr = static_cast<double>(r), cc = static_cast<double>(c);
                    sum[3] += rr;
                    sumSq[3] += rr * rr;
                    sum[4] += cc;
                    sumSq[4] += cc * cc;
                    ++count;
                }
            }
        }
        setFromSums(seg, count, sum, sumSq, false);
    }
}

// Recomputes the pixel count and the colour components, and with
// withLocation the location components, of every segment from its pixels.
void accumulate(const SegmentTree::ColorList& colours, const SegmentTree::LabelMatrix& labels,
                SegmentTree::SegmentList& segments, bool withLocation)
{
    const PixelsBySegment bySegment(labels, segments.size());
    const long cols = labels.cols();
    const long n = static_cast<long>(segments.size());
#pragma omp parallel for schedule(dynamic, 256) if (n > kParallelSegments)
    for (long s = 0; s < n; ++s) {
        Segment& seg = segments[static_cast<std::size_t>(s)];
        const std::size_t begin = bySegment.start[static_cast<std::size_t>(s)];
        const std::size_t end = bySegment.start[static_cast<std::size_t>(s) + 1];
        Point5 sum = Point5::Zero();
        Point5 sumSq = Point5::Zero();
        for (std::size_t i = begin; i < end; ++i) {
            const std::uint32_t p = bySegment.order[i];
            const Color& c = colours[p];
            for (int k = 0; k < 3; ++k) {
                sum[k] += c[k];
                sumSq[k] += c[k] * c[k];
            }
            if (withLocation) {
                const double r = static_cast<double>(p / cols);
                const double q = static_cast<double>(p % cols);
                sum[3] += r;
                sumSq[3] += r * r;
                sum[4] += q;
                sumSq[4] += q * q;
            }
        }
        setFromSums(seg, static_cast<int>(end - begin), sum, sumSq, !withLocation);
    }
}

// The segment k after taking in the pixels of segment j: count and colour
// statistics of the union, location and location variances of k.
Segment absorbColors(const Segment& k, const Segment& j)
{
    const Segment merged = Segment::mergeSegments(k, j);
    Point5 center = merged.getCenter();
    Point5 var = merged.getStddev();
    center.tail<2>() = k.getCenter().tail<2>();
    var.tail<2>() = k.getStddev().tail<2>();
    Segment out(merged.getNoPixels(), center, var);
    out.setPixelIndex(k.getPixelIndex());
    return out;
}

} // namespace

bool SegmentTree::createSegments(const RgbMatrix& rgb, LabelMatrix& labels, SegmentList& segments, PixelList& pixels)
{
    auto timer = time::now();
    const long rows = rgb.rows(), cols = rgb.cols();
    segments.clear();
    pixels.clear();
    labels.resize(rows, cols);
    if (rows == 0 || cols == 0)
        return true;

    const long gridRows = (rows - 1) / kWindow + 1;
    const long gridCols = (cols - 1) / kWindow + 1;
    ZOMRA_LOG(log::debug) << "Image size " << cols << "*" << rows << ", segment grid size " << gridCols << "*"
                          << gridRows << ", noInitSegments = " << gridRows * gridCols << ", initSize = " << kWindow;

    showProgress(0);
    ZOMRA_LOG(log::processing) << creatingText();

    ColorList colours(static_cast<std::size_t>(rows * cols));
#pragma omp parallel if (rows * cols > kParallelPixels)
    {
        // Neighbouring pixels often share a colour: a small cache of
        // conversions per thread saves most of them.
        std::vector<std::uint32_t> keys(kLabCacheSize, 0u);
        std::vector<Color> values(kLabCacheSize);
#pragma omp for schedule(dynamic, 16)
        for (long r = 0; r < rows; ++r) {
            const long cellRow = (r / kWindow) * gridCols;
            for (long c = 0; c < cols; ++c) {
                const std::uint32_t pixel = rgb(r, c) | 0xFF000000u;
                const std::size_t slot = (pixel * 2654435761u) >> (32 - kLabCacheBits);
                if (keys[slot] != pixel) {
                    keys[slot] = pixel;
                    values[slot] = color::rgb2lab(pixel);
                }
                colours[static_cast<std::size_t>(r * cols + c)] = values[slot];
                labels(r, c) = static_cast<std::int32_t>(cellRow + c / kWindow);
            }
        }
    }
    ZOMRA_LOG(log::debug) << "Converting RGB to LAB done in " << time::elapsed(timer, true);
    timer = time::now();
    const auto segmentsStart = timer;

    segments.assign(static_cast<std::size_t>(gridRows * gridCols), Segment());
    std::vector<double> distances(static_cast<std::size_t>(rows * cols));

    // The assignment runs over bands of rows in parallel: each band visits
    // the segments whose windows reach into it in increasing index, so every
    // pixel ends with the nearest segment, the lowest index among equals.
    constexpr long kBandRows = 16;
    const long noBands = (rows + kBandRows - 1) / kBandRows;
    std::vector<std::vector<std::int32_t>> bandSegments(static_cast<std::size_t>(noBands));

    for (int iteration = 0; iteration < m_noIterations; ++iteration) {
        showProgress(iteration + 1);
        auto stepTimer = time::now();
        if (iteration == 0)
            updateSegmentsFromIndices(colours, labels, segments);
        else
            updateSegmentsFromWindows(colours, labels, segments);
        ZOMRA_LOG(log::debug) << "#" << iteration << " : " << segments.size() << " segments, iteration done in "
                              << time::elapsed(stepTimer, true);
        stepTimer = time::now();

        std::fill(distances.begin(), distances.end(), std::numeric_limits<double>::max());
        labels.setConstant(-1);
        for (auto& list : bandSegments)
            list.clear();
        for (std::size_t j = 0; j < segments.size(); ++j) {
            if (segments[j].getNoPixels() < 1)
                continue;
            const int h = truncated(segments[j].getLocation()[0]);
            const long first = std::max(0L, static_cast<long>(h) - kWindow) / kBandRows;
            const long last = std::min(rows - 1, static_cast<long>(h) + kWindow) / kBandRows;
            for (long b = first; b <= last; ++b)
                bandSegments[static_cast<std::size_t>(b)].push_back(static_cast<std::int32_t>(j));
        }
#pragma omp parallel for schedule(dynamic, 1) if (rows * cols > kParallelPixels)
        for (long b = 0; b < noBands; ++b) {
            const long bandBegin = b * kBandRows;
            const long bandEnd = std::min(rows, bandBegin + kBandRows);
            for (const std::int32_t j : bandSegments[static_cast<std::size_t>(b)]) {
                const Segment& seg = segments[static_cast<std::size_t>(j)];
                const Eigen::Vector2d loc = seg.getLocation();
                const long h = truncated(loc[0]), w = truncated(loc[1]);
                const long r0 = std::max({0L, h - kWindow, bandBegin});
                const long r1 = std::min({rows - 1, h + kWindow, bandEnd - 1});
                const long c0 = std::max(0L, w - kWindow);
                const long c1 = std::min(cols - 1, w + kWindow);
                for (long r = r0; r <= r1; ++r) {
                    for (long c = c0; c <= c1; ++c) {
                        const std::size_t p = static_cast<std::size_t>(r * cols + c);
                        const double d = seg.computeDistance(colours[p], static_cast<double>(r), static_cast<double>(c));
                        if (d < distances[p]) {
                            distances[p] = d;
                            labels(r, c) = j;
                        }
                    }
                }
            }
        }
        ZOMRA_LOG(log::debug) << "#" << iteration << " : " << segments.size() << " segments, iteration done in "
                              << time::elapsed(stepTimer, true);
    }
    distances = std::vector<double>();

    removeEmptySegments(labels, segments);
    checkUnassignedPixels(colours, labels, segments);
    ZOMRA_LOG(log::debug) << "Computing segments done in " << time::elapsed(segmentsStart, true);

    // The connectivity step rebuilds every segment from the labels alone.
    enforceConnectivity(colours, labels, segments);
    computePixelIndices(labels, segments, pixels);
    return true;
}

void SegmentTree::updateSegmentsFromIndices(const ColorList& colours, const LabelMatrix& labels,
                                            SegmentList& segments)
{
    accumulate(colours, labels, segments, true);
}

void SegmentTree::updateColorsFromIndices(const ColorList& colours, const LabelMatrix& labels, SegmentList& segments)
{
    accumulate(colours, labels, segments, false);
}

void SegmentTree::computeLocationsFromIndices(const LabelMatrix& labels, SegmentList& segments)
{
    const std::size_t n = segments.size();
    std::vector<int> minRow(n, std::numeric_limits<int>::max()), minCol(n, std::numeric_limits<int>::max());
    std::vector<int> maxRow(n, std::numeric_limits<int>::min() + 1), maxCol(n, std::numeric_limits<int>::min() + 1);
    for (long r = 0; r < labels.rows(); ++r) {
        for (long c = 0; c < labels.cols(); ++c) {
            const std::int32_t l = labels(r, c);
            if (l < 0 || static_cast<std::size_t>(l) >= n)
                continue;
            const std::size_t s = static_cast<std::size_t>(l);
            minRow[s] = std::min(minRow[s], static_cast<int>(r));
            maxRow[s] = std::max(maxRow[s], static_cast<int>(r));
            minCol[s] = std::min(minCol[s], static_cast<int>(c));
            maxCol[s] = std::max(maxCol[s], static_cast<int>(c));
        }
    }
#pragma omp parallel for schedule(static) if (static_cast<long>(n) > 16 * kParallelSegments)
    for (long i = 0; i < static_cast<long>(n); ++i) {
        const std::size_t s = static_cast<std::size_t>(i);
        if (minRow[s] > maxRow[s])
            continue;
        segments[s].setLocation((minRow[s] + maxRow[s]) / 2, (minCol[s] + maxCol[s]) / 2);
    }
}

void SegmentTree::removeEmptySegments(LabelMatrix& labels, SegmentList& segments)
{
    std::vector<std::int32_t> newIndex(segments.size(), -1);
    std::size_t kept = 0;
    for (std::size_t s = 0; s < segments.size(); ++s) {
        if (segments[s].getNoPixels() == 0)
            continue;
        newIndex[s] = static_cast<std::int32_t>(kept);
        if (kept != s)
            segments[kept] = segments[s];
        ++kept;
    }
    const std::size_t removed = segments.size() - kept;
    segments.resize(kept);
    ZOMRA_LOG(log::debug) << "Removed " << removed << " unused segments";
    if (removed == 0)
        return;
    const long n = static_cast<long>(newIndex.size());
#pragma omp parallel for schedule(dynamic, 32) if (labels.size() > kParallelPixels)
    for (long r = 0; r < labels.rows(); ++r) {
        for (long c = 0; c < labels.cols(); ++c) {
            std::int32_t& l = labels(r, c);
            if (l != -1)
                l = l >= 0 && l < n ? newIndex[static_cast<std::size_t>(l)] : -1;
        }
    }
}

void SegmentTree::checkUnassignedPixels(const ColorList& colours, LabelMatrix& labels, SegmentList& segments)
{
    const long cols = labels.cols();
    for (long r = 0; r < labels.rows(); ++r) {
        for (long c = 0; c < cols; ++c) {
            if (labels(r, c) != -1)
                continue;
            labels(r, c) = static_cast<std::int32_t>(segments.size());
            segments.emplace_back(colours[static_cast<std::size_t>(r * cols + c)], static_cast<double>(r),
                                  static_cast<double>(c));
        }
    }
}

void SegmentTree::enforceConnectivity(const ColorList& colours, LabelMatrix& labels, SegmentList& segments)
{
    auto timer = time::now();
    showProgress(6);

    const long rows = labels.rows(), cols = labels.cols();
    const std::size_t size = static_cast<std::size_t>(rows * cols);
    const std::int32_t* oldLabels = labels.data();
    LabelMatrix newLabels = LabelMatrix::Constant(rows, cols, -1);
    std::int32_t* fresh = newLabels.data();
    segments.clear();

    // Pixel lists of the new segments: the flood fill of each segment ends
    // before the next seed is found, so the lists lie one after the other in
    // one array; pixels a segment takes in later go to its extra list.
    std::vector<std::uint32_t> order;
    order.reserve(size);
    std::vector<std::size_t> begin, end;
    const auto visit = [&](std::size_t p, auto&& f) {
        const long r = static_cast<long>(p) / cols, c = static_cast<long>(p) % cols;
        if (r > 0)
            f(p - static_cast<std::size_t>(cols));
        if (r + 1 < rows)
            f(p + static_cast<std::size_t>(cols));
        if (c > 0)
            f(p - 1);
        if (c + 1 < cols)
            f(p + 1);
    };
    for (std::size_t seed = 0; seed < size; ++seed) {
        if (fresh[seed] != -1)
            continue;
        const std::int32_t k = static_cast<std::int32_t>(segments.size());
        const std::int32_t old = oldLabels[seed];
        segments.emplace_back();
        fresh[seed] = k;
        begin.push_back(order.size());
        order.push_back(static_cast<std::uint32_t>(seed));
        for (std::size_t q = begin.back(); q < order.size(); ++q) {
            visit(order[q], [&](std::size_t nb) {
                if (fresh[nb] == -1 && oldLabels[nb] == old) {
                    fresh[nb] = k;
                    order.push_back(static_cast<std::uint32_t>(nb));
                }
            });
        }
        end.push_back(order.size());
    }
    labels.swap(newLabels);
    newLabels = LabelMatrix();
    // Locations at the centres of the bounding boxes and the colour
    // statistics, from each piece's pixel list.
    const long pieces = static_cast<long>(segments.size());
#pragma omp parallel for schedule(dynamic, 256) if (pieces > kParallelSegments)
    for (long k = 0; k < pieces; ++k) {
        const std::size_t j = static_cast<std::size_t>(k);
        int minRow = std::numeric_limits<int>::max(), minCol = minRow;
        int maxRow = std::numeric_limits<int>::min(), maxCol = maxRow;
        Point5 sum = Point5::Zero(), sumSq = Point5::Zero();
        for (std::size_t i = begin[j]; i < end[j]; ++i) {
            const std::uint32_t p = order[i];
            const int r = static_cast<int>(p / static_cast<std::uint32_t>(cols));
            const int c = static_cast<int>(p % static_cast<std::uint32_t>(cols));
            minRow = std::min(minRow, r);
            maxRow = std::max(maxRow, r);
            minCol = std::min(minCol, c);
            maxCol = std::max(maxCol, c);
            addColour(sum, sumSq, colours[p]);
        }
        segments[j].setLocation((minRow + maxRow) / 2, (minCol + maxCol) / 2);
        setFromSums(segments[j], static_cast<int>(end[j] - begin[j]), sum, sumSq, true);
    }
    ZOMRA_LOG(log::debug) << "Enforcing connectivity with " << segments.size() << " segments done in "
                          << time::elapsed(timer, true);
    timer = time::now();

    // Small pieces.
    std::int32_t* lab = labels.data();
    std::vector<std::vector<std::uint32_t>> extra(segments.size());
    const auto forPixels = [&](std::size_t j, auto&& f) {
        for (std::size_t i = begin[j]; i < end[j]; ++i)
            f(order[i]);
        for (const std::uint32_t p : extra[j])
            f(p);
    };
    std::size_t merged = 0;
    std::vector<std::int32_t> around;
    std::vector<std::pair<double, std::int32_t>> candidates;
    for (std::size_t j = 0; j < segments.size(); ++j) {
        const int n = segments[j].getNoPixels();
        if (n < 1 || n > m_maxSmallSegment)
            continue;
        around.clear();
        forPixels(j, [&](std::uint32_t p) {
            visit(p, [&](std::size_t nb) {
                if (lab[nb] != static_cast<std::int32_t>(j))
                    around.push_back(lab[nb]);
            });
        });
        std::sort(around.begin(), around.end());
        around.erase(std::unique(around.begin(), around.end()), around.end());
        candidates.clear();
        for (const std::int32_t k : around)
            if (segments[static_cast<std::size_t>(k)].getNoPixels() >= n)
                candidates.emplace_back(
                    Segment::computeColorVarDistance(segments[j], segments[static_cast<std::size_t>(k)]), k);
        std::sort(candidates.begin(), candidates.end());
        for (const auto& [cost, k] : candidates) {
            const Eigen::Vector2d loc = segments[static_cast<std::size_t>(k)].getLocation();
            const long h = truncated(loc[0]), w = truncated(loc[1]);
            bool fits = true;
            forPixels(j, [&](std::uint32_t p) {
                const long r = static_cast<long>(p) / cols, c = static_cast<long>(p) % cols;
                fits = fits && std::abs(r - h) <= kWindow && std::abs(c - w) <= kWindow;
            });
            if (!fits)
                continue;
            auto& target = extra[static_cast<std::size_t>(k)];
            forPixels(j, [&](std::uint32_t p) {
                lab[p] = k;
                target.push_back(p);
            });
            segments[static_cast<std::size_t>(k)] = absorbColors(segments[static_cast<std::size_t>(k)], segments[j]);
            segments[j].reset();
            end[j] = begin[j];
            extra[j].clear();
            ++merged;
            break;
        }
    }

    // The pieces that keep pixels, in order, as removeEmptySegments numbers
    // them.
    std::vector<std::size_t> keptPieces;
    for (std::size_t j = 0; j < segments.size(); ++j)
        if (segments[j].getNoPixels() != 0)
            keptPieces.push_back(j);
    removeEmptySegments(labels, segments);

    // Colour statistics and location variances of the final pieces; the
    // locations stay.
    const long kept = static_cast<long>(keptPieces.size());
#pragma omp parallel for schedule(dynamic, 256) if (kept > kParallelSegments)
    for (long k = 0; k < kept; ++k) {
        const std::size_t j = keptPieces[static_cast<std::size_t>(k)];
        Point5 sum = Point5::Zero(), sumSq = Point5::Zero();
        int count = 0;
        forPixels(j, [&](std::uint32_t p) {
            addColour(sum, sumSq, colours[p]);
            const double r = static_cast<double>(p / static_cast<std::uint32_t>(cols));
            const double c = static_cast<double>(p % static_cast<std::uint32_t>(cols));
            sum[3] += r;
            sumSq[3] += r * r;
            sum[4] += c;
            sumSq[4] += c * c;
            ++count;
        });
        Segment& seg = segments[static_cast<std::size_t>(k)];
        Segment stats(count, sum, sumSq);
        stats.normalize();
        Point5 center = stats.getCenter();
        center.tail<2>() = seg.getCenter().tail<2>();
        seg = Segment(count, center, stats.getStddev());
    }
    ZOMRA_LOG(log::debug) << "Merging " << merged << " small segments done in " << time::elapsed(timer, true);
}

void SegmentTree::computePixelIndices(const LabelMatrix& labels, SegmentList& segments, PixelList& pixels)
{
    showProgress(7);
    const auto timer = time::now();
    int next = 0;
    for (Segment& seg : segments) {
        seg.setPixelIndex(next);
        next += seg.getNoPixels();
        seg.setNoPixels(0);
    }
    pixels.assign(static_cast<std::size_t>(labels.size()), 0);
    for (long r = 0; r < labels.rows(); ++r) {
        for (long c = 0; c < labels.cols(); ++c) {
            const std::int32_t l = labels(r, c);
            if (l < 0)
                continue;
            Segment& seg = segments[static_cast<std::size_t>(l)];
            pixels[static_cast<std::size_t>(seg.getPixelIndex() + seg.getNoPixels())] =
                static_cast<std::uint8_t>(seg.getIndexFromPixel(static_cast<int>(r), static_cast<int>(c)));
            seg.setNoPixels(seg.getNoPixels() + 1);
        }
    }
    ZOMRA_LOG(log::debug) << "Computing pixel indices done in " << time::elapsed(timer, true);
}

} // namespace zomra::segment
