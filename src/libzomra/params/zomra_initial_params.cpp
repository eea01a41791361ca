#include "libzomra/params/zomra_initial_params.h"

#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_option_fields.h"

#include <zomra/text/Text.h>
#include <zomra/xml/Xml.h>

#include <QObject>

#include <cmath>
#include <limits>
#include <utility>

namespace zomra {

namespace {

const QString kInitialTag = QStringLiteral("initial");
const QString kDravellineTag = QStringLiteral("dravelline");

void readList(const QDomElement& el, const QString& key, QStringList& list)
{
    QDomElement child = el.firstChildElement(key);
    if (child.isNull())
        return;
    list.clear();
    for (; !child.isNull(); child = child.nextSiblingElement(key))
        list << child.text();
}

QString scaleLabel(const char* fraction, const char* description)
{
    return QString::fromLatin1(fraction) + QStringLiteral(" (") + QObject::tr(description) + QStringLiteral(")");
}

} // namespace

InitialParams::InitialParams()
    : matchStrategyNames{{MatchAutoAerial, QStringLiteral("AutoAerial")},
                         {MatchAutoOblique, QStringLiteral("AutoOblique")},
                         {MatchCustom, QStringLiteral("Custom")}},
      rematchStrategyNames{{RematchAuto, QStringLiteral("Auto")}, {RematchCustom, QStringLiteral("Custom")}}
{
    imageScaleNames = {
        {0.125, scaleLabel("1/8", QT_TRANSLATE_NOOP("QObject", "Eighth image size"))},
        {0.25, scaleLabel("1/4", QT_TRANSLATE_NOOP("QObject", "Quarter image size"))},
        {0.5, scaleLabel("1/2", QT_TRANSLATE_NOOP("QObject", "Half image size"))},
        {1.0, scaleLabel("1", QT_TRANSLATE_NOOP("QObject", "Original image size"))},
        {2.0, scaleLabel("2", QT_TRANSLATE_NOOP("QObject", "Double image size"))},
    };
}

const OptionFields<InitialParams>& InitialParams::fields()
{
    using I = InitialParams;
    using F = OptionField<I>;
    const auto inherited = [](auto member) { return F::fromBase(CameraProcessingOptions::fields().of(member)); };
    // The six matching-pair options are left out of templates unless the
    // user set them (custom matching).
    const auto customMatching = [](const I& p) { return p.matchStrategy == MatchCustom; };
    static const OptionFields<I> table(kInitialTag, {
        F::boolean("runStep", &I::runStep),
        inherited(&I::keypointsImageScale).comment("    General    ").comment("Keypoints Image Scale"),
        inherited(&I::imageScale),
        F::boolean("generateOrthoInReport", &I::generateOrthoInReport).comment("Quality report"),
        F::name("matchStrategy", &I::matchStrategy, &I::matchStrategyNames)
            .comment("    Matching    ").comment("Matching Image Pairs"),
        F::integer("matchTimeNbNeighbours", &I::matchTimeNbNeighbours).expert().alsoWrittenWhen(customMatching),
        F::boolean("matchUseTriangulation", &I::matchUseTriangulation).expert().alsoWrittenWhen(customMatching),
        F::real("matchRelativeDistanceImages", &I::matchRelativeDistanceImages)
            .expert().alsoWrittenWhen(customMatching),
        F::integer("matchMtpMaxImagePair", &I::matchMtpMaxImagePair).expert().alsoWrittenWhen(customMatching),
        F::integer("matchImageSimilarityMaxPairs", &I::matchImageSimilarityMaxPairs)
            .expert().alsoWrittenWhen(customMatching),
        F::integer("matchTimeMultiCamera", &I::matchTimeMultiCamera).expert().alsoWrittenWhen(customMatching),
        F::flag("geometricallyVerifiedMatching", &I::geometricallyVerifiedMatching).comment("Matching Strategy"),
        inherited(&I::keypointSelectionMethod).comment("    Calibration    ").comment("Targeted number of keypoints"),
        inherited(&I::numberOfKeypoints),
        F::enumeration("calibrationMethod", &I::calibrationMethod).comment("Method"),
        F::enumeration("optimizerType", &I::optimizerType).comment("Optimizer"),
        inherited(&I::internalParamOptimization).comment("Camera optimization"),
        inherited(&I::externalParamOptimization),
        F::name("rematchStrategy", &I::rematchStrategy, &I::rematchStrategyNames).comment("Rematch"),
        F::boolean("rematch", &I::rematch),
        F::real("rematchOverlap", &I::rematchOverlap),
        F::boolean("automaticSkyMasking", &I::automaticSkyMasking).comment("SkySegmentation"),
        F::boolean("exportCameraParamsAATBBA", &I::exportCameraParamsAATBBA).comment("Export"),
        F::boolean("exportUndistortedImages", &I::exportUndistortedImages),
        F::boolean("matchAll", &I::matchAll).expert().comment("    Miscellaneous options    "),
        F::real("targetCameraDist", &I::targetCameraDist).expert(),
        F::integer("descriptorType", &I::descriptorType).expert(),
        F::real("minImageDist", &I::minImageDist).expert(),
        F::boolean("rigMatch", &I::rigMatch).expert(),
        F::boolean("saveKMLReport", &I::saveKMLReport).expert(),
        F::boolean("createThumbnails", &I::createThumbnails).expert(),
        F::integer("threshAdd", &I::threshAdd).expert(),
        F::real("threshHom", &I::threshHom).expert(),
    });
    return table;
}

void InitialParams::save(QXmlStreamWriter& w, bool advanced) const
{
    fields().save(w, *this, advanced);
}

void InitialParams::load(const QDomElement& parent)
{
    const QDomElement el = fields().load(parent, *this);
    if (!el.isNull())
        loadDravellineTags(el);
}

void InitialParams::loadDravellineTags(const QDomElement& initial)
{
    const QDomElement el = initial.firstChildElement(kDravellineTag);
    if (el.isNull())
        return;
    xml::readTagText(el, QStringLiteral("relativePipelineImgSource"), relativePipelineImgSource);
    xml::readTagText(el, QStringLiteral("relativePipelineImgConverter"), relativePipelineImgConverter);
    xml::readTagText(el, QStringLiteral("relativePipelineFeaDetector"), relativePipelineFeaDetector);
    xml::readTagText(el, QStringLiteral("relativePipelineFeaSelector"), relativePipelineFeaSelector);
    xml::readTagText(el, QStringLiteral("relativePipelineDescExtractor"), relativePipelineDescExtractor);
    xml::readTagText(el, QStringLiteral("relativePipelineDescMatcher"), relativePipelineDescMatcher);
    xml::readTagText(el, QStringLiteral("relativePipelinePairGeneratorController"),
                     relativePipelinePairGeneratorController);
    xml::readTagText(el, QStringLiteral("relativePipelinePairRelationType"), relativePipelinePairRelationType);
    xml::readTagText(el, QStringLiteral("relativePipelinePairOptimizerType"), relativePipelinePairOptimizerType);
    xml::readTagText(el, QStringLiteral("relativePipelineProcessingController"),
                     relativePipelineProcessingController);
    xml::readTagText(el, QStringLiteral("relativePipelineCameraConstraintType"),
                     relativePipelineCameraConstraintType);
    readList(el, QStringLiteral("relativePipelineGeoPairType"), relativePipelineGeoPairType);
    readList(el, QStringLiteral("relativePipelinePoseOptimizerType"), relativePipelinePoseOptimizerType);
}

QString InitialParams::shortName() const
{
    return QStringLiteral("full_") + QString::number(imageScale, 'g', 6);
}

int InitialParams::featureScaleSelection() const
{
    int position = 0;
    for (const auto& entry : imageScaleNames) {
        if (entry.first == imageScale)
            return position;
        ++position;
    }
    return 1;
}

void InitialParams::setFeatureScaleSelection(int i)
{
    if (i >= 0 && i < static_cast<int>(imageScaleNames.size()))
        imageScale = std::next(imageScaleNames.begin(), i)->first;
    else
        imageScale = 1.0;
}

void InitialParams::setMatchingAlgoToDefault()
{
    geometricallyVerifiedMatching = calibrationMethod == CalibrationAlternative ? 1 : 0;
}

void InitialParams::setFromStrategy(const Inputs& inputs)
{
    const std::uint64_t geotagged = inputs.noEnabledGeotaggedImages();
    const std::uint64_t enabled = inputs.noEnabledImages();

    if (matchStrategy != MatchCustom) {
        matchAll = false;
        matchTimeMultiCamera =
            geotagged == 0 && inputs.noValidCameras() > 1 && inputs.rigs.empty() ? 1 : 0;
        if (calibrationMethod == CalibrationGeolocationBased) {
            matchTimeNbNeighbours = 0;
            matchUseTriangulation = true;
            matchRelativeDistanceImages = 0.0;
            matchMtpMaxImagePair = 5;
            matchImageSimilarityMaxPairs = 0;
        } else if (matchStrategy == MatchAutoAerial && geotagged > 0) {
            matchTimeNbNeighbours = enabled <= 500 ? 2 : 1;
            matchUseTriangulation = true;
            matchRelativeDistanceImages = 0.0;
            matchMtpMaxImagePair = 5;
            matchImageSimilarityMaxPairs = 1;
        } else if (matchStrategy == MatchAutoAerial) {
            matchTimeNbNeighbours = 3;
            matchUseTriangulation = false;
            matchRelativeDistanceImages = 0.0;
            matchMtpMaxImagePair = 5;
            matchImageSimilarityMaxPairs = 6;
        } else if (matchStrategy == MatchAutoOblique) {
            matchTimeNbNeighbours = 4;
            matchUseTriangulation = false;
            matchMtpMaxImagePair = 50;
            matchRelativeDistanceImages = geotagged > 0 ? -5.0 : 0.0;
            matchImageSimilarityMaxPairs = geotagged > 0 ? 4 : 6;
        }
    }

    if (rematchStrategy != RematchCustom) {
        rematchOverlap = 0.3f;
        rematch = geotagged == 0 || enabled <= 500;
    }

    if (keypointsImageScale != FeatureScaleCustom) {
        // Pixel-count classes of the camera models: medium (over 2 and under
        // 40 megapixels) decides at once; otherwise the small and large ones
        // present decide.
        constexpr std::uint64_t kSmall = 2000000;
        constexpr std::uint64_t kLarge = 40000000;
        bool medium = false;
        bool anySmall = false;
        bool anyLarge = false;
        for (const auto& entry : inputs.cameras) {
            const std::uint64_t pixels = entry.second.params.width * entry.second.params.height;
            if (pixels > kSmall && pixels < kLarge) {
                medium = true;
                break;
            }
            anySmall = anySmall || pixels <= kSmall;
            anyLarge = anyLarge || pixels >= kLarge;
        }
        // {full, rapid}: mixed small and large models count as medium.
        std::pair<double, double> scales{1.0, 0.25};
        if (!medium && !anyLarge)
            scales = {2.0, 1.0};
        else if (!medium && !anySmall)
            scales = {0.5, 0.125};
        imageScale = keypointsImageScale == FeatureScaleRapid ? scales.second : scales.first;
    }
}

bool InitialParams::compatibleWith(const InitialParams& o) const
{
    if (matchStrategy == MatchCustom && o.matchStrategy == MatchCustom) {
        if (matchAll != o.matchAll || matchTimeNbNeighbours != o.matchTimeNbNeighbours
            || matchUseTriangulation != o.matchUseTriangulation
            || matchRelativeDistanceImages != o.matchRelativeDistanceImages
            || matchMtpMaxImagePair != o.matchMtpMaxImagePair
            || matchImageSimilarityMaxPairs != o.matchImageSimilarityMaxPairs
            || matchTimeMultiCamera != o.matchTimeMultiCamera)
            return false;
    } else if (matchStrategy != o.matchStrategy) {
        return false;
    }

    if (rematchStrategy == RematchCustom && o.rematchStrategy == RematchCustom) {
        // Written negated so that a NaN overlap is incompatible.
        if (rematch != o.rematch
            || !(std::fabs(rematchOverlap - o.rematchOverlap) <= std::numeric_limits<float>::epsilon()))
            return false;
    } else if (rematchStrategy != o.rematchStrategy) {
        return false;
    }

    if (keypointsImageScale == FeatureScaleCustom && o.keypointsImageScale == FeatureScaleCustom) {
        if (imageScale != o.imageScale)
            return false;
    } else if (keypointsImageScale != o.keypointsImageScale) {
        return false;
    }

    return internalParamOptimization == o.internalParamOptimization
        && externalParamOptimization == o.externalParamOptimization
        && keypointSelectionMethod == o.keypointSelectionMethod && numberOfKeypoints == o.numberOfKeypoints
        && geometricallyVerifiedMatching == o.geometricallyVerifiedMatching
        && calibrationMethod == o.calibrationMethod && optimizerType == o.optimizerType && rigMatch == o.rigMatch
        && threshHom == o.threshHom && threshAdd == o.threshAdd
        && exportCameraParamsAATBBA == o.exportCameraParamsAATBBA
        && exportUndistortedImages == o.exportUndistortedImages && saveTracksAsLas == o.saveTracksAsLas
        && saveKMLReport == o.saveKMLReport && generateOrthoInReport == o.generateOrthoInReport
        && saveBlocks == o.saveBlocks && createThumbnails == o.createThumbnails
        && automaticSkyMasking == o.automaticSkyMasking
        && relativePipelineFeaDetector == o.relativePipelineFeaDetector
        && relativePipelineDescExtractor == o.relativePipelineDescExtractor;
}

bool operator==(const InitialParams& a, const InitialParams& b)
{
    return a.runStep == b.runStep && a.targetCameraDist == b.targetCameraDist
        && a.calibrationMethod == b.calibrationMethod && a.optimizerType == b.optimizerType
        && a.matchStrategy == b.matchStrategy && a.geometricallyVerifiedMatching == b.geometricallyVerifiedMatching
        && a.matchAll == b.matchAll && a.matchTimeNbNeighbours == b.matchTimeNbNeighbours
        && a.matchUseTriangulation == b.matchUseTriangulation
        && a.matchRelativeDistanceImages == b.matchRelativeDistanceImages
        && a.matchMtpMaxImagePair == b.matchMtpMaxImagePair
        && a.matchImageSimilarityMaxPairs == b.matchImageSimilarityMaxPairs
        && a.matchTimeMultiCamera == b.matchTimeMultiCamera && a.rigMatch == b.rigMatch
        && a.rematchStrategy == b.rematchStrategy && a.rematch == b.rematch && a.rematchOverlap == b.rematchOverlap
        && a.threshHom == b.threshHom && a.threshAdd == b.threshAdd && a.minImageDist == b.minImageDist
        && a.exportCameraParamsAATBBA == b.exportCameraParamsAATBBA
        && a.exportUndistortedImages == b.exportUndistortedImages && a.saveTracksAsLas == b.saveTracksAsLas
        && a.saveKMLReport == b.saveKMLReport && a.generateOrthoInReport == b.generateOrthoInReport
        && a.saveBlocks == b.saveBlocks && a.descriptorType == b.descriptorType
        && a.createThumbnails == b.createThumbnails && a.relativePipelineImgSource == b.relativePipelineImgSource
        && a.relativePipelineImgConverter == b.relativePipelineImgConverter
        && a.relativePipelineFeaDetector == b.relativePipelineFeaDetector
        && a.relativePipelineFeaSelector == b.relativePipelineFeaSelector
        && a.relativePipelineDescExtractor == b.relativePipelineDescExtractor
        && a.relativePipelineDescMatcher == b.relativePipelineDescMatcher
        && a.relativePipelinePairGeneratorController == b.relativePipelinePairGeneratorController
        && a.relativePipelineGeoPairType == b.relativePipelineGeoPairType
        && a.relativePipelinePoseOptimizerType == b.relativePipelinePoseOptimizerType
        && a.relativePipelinePairRelationType == b.relativePipelinePairRelationType
        && a.relativePipelinePairOptimizerType == b.relativePipelinePairOptimizerType
        && a.relativePipelineProcessingController == b.relativePipelineProcessingController
        && a.relativePipelineCameraConstraintType == b.relativePipelineCameraConstraintType
        && a.internalParamOptimization == b.internalParamOptimization
        && a.externalParamOptimization == b.externalParamOptimization
        && a.keypointsImageScale == b.keypointsImageScale && a.imageScale == b.imageScale
        && a.keypointSelectionMethod == b.keypointSelectionMethod && a.numberOfKeypoints == b.numberOfKeypoints;
}

bool operator!=(const InitialParams& a, const InitialParams& b)
{
    return !(a == b);
}

} // namespace zomra
