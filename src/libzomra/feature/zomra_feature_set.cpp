#include "libzomra/feature/zomra_feature_set.h"

#include <zomra/features/FeaturesController.h>
#include <zomra/features/Keypoint.h>
#include <zomra/file/File.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/log/Log.h>
#include <zomra/math/Permutation.h>

#include <algorithm>
#include <limits>

namespace zomra {

int descriptorSizeInWords(DescriptorType type)
{
    return type == DescriptorFloat ? 128 : 16;
}

QString selector2Implementation(KeypointSelectorType type)
{
    return type == KeypointSelectorTargetedCount ? QStringLiteral("SDCOri") : QStringLiteral("Default");
}

FeatureSetSettings::FeatureSetSettings(std::uint64_t images, DescriptorType type, KeypointSelectorType selector,
                                       std::uint64_t target)
    : noImages(images), descriptorType(type), descriptorWords(descriptorSizeInWords(type)), selectorType(selector),
      targetKeypoints(target)
{
}

bool operator==(const FeatureSetSettings& a, const FeatureSetSettings& b)
{
    return a.noImages == b.noImages && a.descriptorType == b.descriptorType && a.descriptorWords == b.descriptorWords
           && a.selectorType == b.selectorType
           && (a.selectorType != KeypointSelectorTargetedCount || a.targetKeypoints == b.targetKeypoints);
}

bool operator!=(const FeatureSetSettings& a, const FeatureSetSettings& b)
{
    return !(a == b);
}

struct FeatureSet::Pimpl {
    QStringList paths;
    Points2 points2;
    Points3Hom points3Hom;
    Histograms histograms;
    Descriptors descriptors;
    FeatureSetSettings settings;
    QString detectorName = QStringLiteral("LDAH");
    QString extractorName = QStringLiteral("LDAH");
    QString selectorName = QStringLiteral("Default");
    QString transformName = QStringLiteral("Default");

    // Appends the keypoints of a tile (positions relative to the tile) and
    // their descriptor rows to image i.
    void appendKeypointsAndDescriptors(const std::vector<Keypoint>& keypoints, std::vector<Eigen::Vector3f>& points,
                                       DescMat& imageDescriptors, const DescMat& tileDescriptors,
                                       std::int32_t x0, std::int32_t y0)
    {
        imageDescriptors.push_back(tileDescriptors);
        points.reserve(points.size() + keypoints.size());
        const float dx = float(x0);
        const float dy = float(y0);
        for (const Keypoint& k : keypoints)
            points.emplace_back(k.x + dx, k.y + dy, k.scale);
    }
};

FeatureSet::FeatureSet() : m_pimpl(std::make_unique<Pimpl>()) {}

FeatureSet::FeatureSet(const FeatureSetSettings& settings, const QString& detector, const QString& extractor,
                       const QString& transform)
    : m_pimpl(std::make_unique<Pimpl>())
{
    m_pimpl->settings = settings;
    m_pimpl->detectorName = detector;
    m_pimpl->extractorName = extractor;
    m_pimpl->selectorName = selector2Implementation(settings.selectorType);
    m_pimpl->transformName = transform;
    resize();
}

FeatureSet::FeatureSet(const FeatureSet& other) : m_pimpl(std::make_unique<Pimpl>(*other.m_pimpl)) {}

FeatureSet::FeatureSet(FeatureSet&& other) noexcept = default;

FeatureSet::~FeatureSet() = default;

QStringList& FeatureSet::paths()
{
    return m_pimpl->paths;
}

const QStringList& FeatureSet::paths() const
{
    return m_pimpl->paths;
}

FeatureSet::Points2& FeatureSet::points2()
{
    return m_pimpl->points2;
}

const FeatureSet::Points2& FeatureSet::points2() const
{
    return m_pimpl->points2;
}

FeatureSet::Points3Hom& FeatureSet::points3Hom()
{
    return m_pimpl->points3Hom;
}

const FeatureSet::Points3Hom& FeatureSet::points3Hom() const
{
    return m_pimpl->points3Hom;
}

FeatureSet::Histograms& FeatureSet::histograms()
{
    return m_pimpl->histograms;
}

const FeatureSet::Histograms& FeatureSet::histograms() const
{
    return m_pimpl->histograms;
}

FeatureSet::Descriptors& FeatureSet::descriptors()
{
    return m_pimpl->descriptors;
}

const FeatureSet::Descriptors& FeatureSet::descriptors() const
{
    return m_pimpl->descriptors;
}

const FeatureSetSettings& FeatureSet::settings() const
{
    return m_pimpl->settings;
}

DescriptorType FeatureSet::type() const
{
    return m_pimpl->settings.descriptorType;
}

const QString& FeatureSet::detectorName() const
{
    return m_pimpl->detectorName;
}

const QString& FeatureSet::extractorName() const
{
    return m_pimpl->extractorName;
}

const QString& FeatureSet::selectorName() const
{
    return m_pimpl->selectorName;
}

const QString& FeatureSet::transformName() const
{
    return m_pimpl->transformName;
}

std::uint64_t FeatureSet::size() const
{
    return std::uint64_t(m_pimpl->paths.size());
}

std::uint64_t FeatureSet::size(std::uint64_t i) const
{
    return i < m_pimpl->points2.size() ? m_pimpl->points2[i].size() : 0;
}

bool FeatureSet::setPaths(const QStringList& paths)
{
    if (paths.size() != m_pimpl->paths.size())
        return false;
    m_pimpl->paths = paths;
    return true;
}

void FeatureSet::setDescriptors(const Descriptors& descriptors)
{
    m_pimpl->descriptors = descriptors;
}

void FeatureSet::clear(std::uint64_t i)
{
    std::vector<Eigen::Vector3f>().swap(m_pimpl->points2[i]);
    std::vector<Eigen::Vector3d>().swap(m_pimpl->points3Hom[i]);
    m_pimpl->descriptors[i].release();
}

void FeatureSet::push(std::uint64_t i, const Tile& tile, double scale, std::int32_t x0, std::int32_t y0,
                      std::int32_t height, std::int32_t width)
{
    Pimpl& p = *m_pimpl;
    FeaturesController controller(p.detectorName, p.extractorName, p.selectorName, p.transformName);
    // The target travels as a 32-bit integer; a larger one means "as many as
    // possible", not a wrapped negative count.
    const std::uint64_t target = std::min<std::uint64_t>(p.settings.targetKeypoints,
                                                         std::uint64_t(std::numeric_limits<std::int32_t>::max()));
    controller.setFeatureSetParams(scale, height, width, int(target));
    controller.setDescriptorType(p.settings.descriptorType);
    std::vector<Keypoint> keypoints;
    DescMat tileDescriptors;
    controller.process(tile, keypoints, tileDescriptors);
    if (keypoints.empty())
        return;
    p.appendKeypointsAndDescriptors(keypoints, p.points2[i], p.descriptors[i], tileDescriptors, x0, y0);
}

void FeatureSet::done(std::uint64_t i)
{
    m_pimpl->histograms[i].classify(m_pimpl->descriptors[i]);
}

std::uint64_t FeatureSet::distance(std::uint64_t i, std::uint64_t j) const
{
    return m_pimpl->histograms[i].distance(m_pimpl->histograms[j]);
}

bool FeatureSet::merge(const FeatureSet& other)
{
    log_processing() << "Merging keypoints for project.";
    const QStringList& otherPaths = other.paths();
    const unsigned long n = static_cast<unsigned long>(otherPaths.size());
    for (unsigned long i = 0; i < n; ++i) {
        const QString& path = otherPaths[int(i)];
        serviceProgress()->setProgress(i, n, QStringLiteral("Merging keypoints for project."));
        serviceProgress()->setCurrentImage(path, 1);
        const int found = file::findPathInList(m_pimpl->paths, path);
        if (found < 0 || found >= m_pimpl->paths.size())
            continue;
        const std::size_t w = std::size_t(found);
        const std::uint64_t k = other.size(i);
        const std::uint64_t m = size(w);
        if (k == 0)
            continue;
        const QString tail = QString::number(w) + "<-" + QString::number(i) + "> <" + path + ">, no keypoints: <"
                             + QString::number(k) + "->" + QString::number(m) + ">";
        if (m == 0)
            log_info() << "Set keypoints: <" << tail;
        else if (m == k)
            log_info() << "Merging keypoints: <" << tail;
        else
            log_warning() << "Merging keypoints do not match size: <" << tail;
        m_pimpl->points2[w] = other.m_pimpl->points2[i];
        m_pimpl->points3Hom[w] = i < other.m_pimpl->points3Hom.size() ? other.m_pimpl->points3Hom[i]
                                                                      : std::vector<Eigen::Vector3d>();
        m_pimpl->histograms[w] = other.m_pimpl->histograms[i];
        other.m_pimpl->descriptors[i].copyTo(m_pimpl->descriptors[w]);
    }
    return true;
}

int FeatureSet::reorder(const std::vector<std::uint64_t>& permutation)
{
    if (isUnitPermutation(permutation))
        return 1;
    Pimpl& p = *m_pimpl;
    // Build every array first so that a bad entry leaves the set unchanged.
    QStringList paths = apply_permutation(p.paths, permutation);
    Points2 points2 = apply_permutation(p.points2, permutation);
    Points3Hom points3Hom = apply_permutation(p.points3Hom, permutation);
    Descriptors descriptors = apply_permutation(p.descriptors, permutation);
    Histograms histograms = apply_permutation(p.histograms, permutation, FeatureHistogram(type()));
    p.paths.swap(paths);
    p.points2.swap(points2);
    p.points3Hom.swap(points3Hom);
    p.descriptors.swap(descriptors);
    p.histograms.swap(histograms);
    log_debug() << "Reordered paths: " << p.paths.join(QStringLiteral(", "));
    return 2;
}

void FeatureSet::resize()
{
    Pimpl& p = *m_pimpl;
    const std::size_t n = std::size_t(p.settings.noImages);
    p.points2.resize(n);
    p.points3Hom.resize(n);
    p.descriptors.resize(n);
    p.histograms.resize(n, FeatureHistogram(p.settings.descriptorType));
}

} // namespace zomra
