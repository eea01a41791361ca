#include "libzomra/params/zomra_initial_params.h"

#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_option_xml.h"

#include <zomra/text/Text.h>
#include <zomra/xml/Xml.h>

#include <QObject>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace zomra {

namespace {

// Doubles of this element are written with ten decimals.
constexpr int kPrecision = 10;

const QString kInitialTag = QStringLiteral("initial");
const QString kDravellineTag = QStringLiteral("dravelline");

template <class T>
void writeOption(QXmlStreamWriter& w, const QString& key, const OptionMap<T>& names, T value)
{
    // A value outside the table has no name and is written as an empty element.
    xml::writeTag(w, key, names.nameOf(value));
}

// A name that the table does not hold (wrong case, empty, unknown) keeps the value.
// The boolean at `key`, or nothing when the key is missing or its text is not
// a boolean (the reader then returns each of two different defaults).
std::optional<bool> readOptionalBool(const QDomElement& el, const QString& key)
{
    const bool asTrue = xml::readTag(el, key, true);
    const bool asFalse = xml::readTag(el, key, false);
    if (asTrue != asFalse)
        return std::nullopt;
    return asTrue;
}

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

void InitialParams::save(QXmlStreamWriter& w, bool advanced) const
{
    w.writeStartElement(kInitialTag);
    xml::writeTag(w, QStringLiteral("runStep"), runStep);

    w.writeComment(QStringLiteral("    General    "));
    w.writeComment(QStringLiteral("Keypoints Image Scale"));
    writeOption(w, QStringLiteral("keypointsImageScale"), keypointsImageScaleNames, keypointsImageScale);
    xml::writeTag(w, QStringLiteral("imageScale"), imageScale, kPrecision);
    w.writeComment(QStringLiteral("Quality report"));
    xml::writeTag(w, QStringLiteral("generateOrthoInReport"), generateOrthoInReport);

    w.writeComment(QStringLiteral("    Matching    "));
    w.writeComment(QStringLiteral("Matching Image Pairs"));
    writeOption(w, QStringLiteral("matchStrategy"), matchStrategyNames, matchStrategy);
    if (advanced || matchStrategy == MatchCustom) {
        xml::writeTag(w, QStringLiteral("matchTimeNbNeighbours"), matchTimeNbNeighbours);
        xml::writeTag(w, QStringLiteral("matchUseTriangulation"), matchUseTriangulation);
        xml::writeTag(w, QStringLiteral("matchRelativeDistanceImages"), matchRelativeDistanceImages, kPrecision);
        xml::writeTag(w, QStringLiteral("matchMtpMaxImagePair"), matchMtpMaxImagePair);
        xml::writeTag(w, QStringLiteral("matchImageSimilarityMaxPairs"), matchImageSimilarityMaxPairs);
        xml::writeTag(w, QStringLiteral("matchTimeMultiCamera"), matchTimeMultiCamera);
    }
    w.writeComment(QStringLiteral("Matching Strategy"));
    xml::writeTag(w, QStringLiteral("geometricallyVerifiedMatching"), geometricallyVerifiedMatching == 1);

    w.writeComment(QStringLiteral("    Calibration    "));
    w.writeComment(QStringLiteral("Targeted number of keypoints"));
    xml::writeTag(w, QStringLiteral("keypointSelectionMethod"), text::toString(keypointSelectionMethod));
    xml::writeTag(w, QStringLiteral("numberOfKeypoints"), static_cast<unsigned long>(numberOfKeypoints));
    w.writeComment(QStringLiteral("Method"));
    xml::writeTag(w, QStringLiteral("calibrationMethod"), text::toString(calibrationMethod));
    w.writeComment(QStringLiteral("Optimizer"));
    xml::writeTag(w, QStringLiteral("optimizerType"), text::toString(optimizerType));
    w.writeComment(QStringLiteral("Camera optimization"));
    xml::writeTag(w, QStringLiteral("internalParamOptimization"), text::toString(internalParamOptimization));
    xml::writeTag(w, QStringLiteral("externalParamOptimization"), text::toString(externalParamOptimization));
    w.writeComment(QStringLiteral("Rematch"));
    writeOption(w, QStringLiteral("rematchStrategy"), rematchStrategyNames, rematchStrategy);
    xml::writeTag(w, QStringLiteral("rematch"), rematch);
    xml::writeTag(w, QStringLiteral("rematchOverlap"), static_cast<double>(rematchOverlap), kPrecision);
    w.writeComment(QStringLiteral("SkySegmentation"));
    xml::writeTag(w, QStringLiteral("automaticSkyMasking"), automaticSkyMasking);
    w.writeComment(QStringLiteral("Export"));
    xml::writeTag(w, QStringLiteral("exportCameraParamsAATBBA"), exportCameraParamsAATBBA);
    xml::writeTag(w, QStringLiteral("exportUndistortedImages"), exportUndistortedImages);

    if (advanced) {
        w.writeComment(QStringLiteral("    Miscellaneous options    "));
        xml::writeTag(w, QStringLiteral("matchAll"), matchAll);
        xml::writeTag(w, QStringLiteral("targetCameraDist"), targetCameraDist, kPrecision);
        xml::writeTag(w, QStringLiteral("descriptorType"), static_cast<int>(descriptorType));
        xml::writeTag(w, QStringLiteral("minImageDist"), minImageDist, kPrecision);
        xml::writeTag(w, QStringLiteral("rigMatch"), rigMatch);
        xml::writeTag(w, QStringLiteral("saveKMLReport"), saveKMLReport);
        xml::writeTag(w, QStringLiteral("createThumbnails"), createThumbnails);
        xml::writeTag(w, QStringLiteral("threshAdd"), static_cast<unsigned long>(threshAdd));
        xml::writeTag(w, QStringLiteral("threshHom"), threshHom, kPrecision);
    }
    w.writeEndElement();
}

void InitialParams::load(const QDomElement& parent)
{
    const QDomElement el = parent.firstChildElement(kInitialTag);
    if (el.isNull())
        return;

    runStep = xml::readTag(el, QStringLiteral("runStep"), runStep);
    targetCameraDist = xml::readTag(el, QStringLiteral("targetCameraDist"), targetCameraDist);
    readEnumText(el, QStringLiteral("calibrationMethod"), calibrationMethod);
    readEnumText(el, QStringLiteral("optimizerType"), optimizerType);
    readOptionName(el, QStringLiteral("matchStrategy"), matchStrategyNames, matchStrategy);
    // Written as a boolean; a missing or unreadable key keeps any value, 2 included.
    if (const auto verified = readOptionalBool(el, QStringLiteral("geometricallyVerifiedMatching")))
        geometricallyVerifiedMatching = *verified ? 1 : 0;
    matchAll = xml::readTag(el, QStringLiteral("matchAll"), matchAll);
    matchTimeNbNeighbours = xml::readTag(el, QStringLiteral("matchTimeNbNeighbours"), matchTimeNbNeighbours);
    matchUseTriangulation = xml::readTag(el, QStringLiteral("matchUseTriangulation"), matchUseTriangulation);
    matchRelativeDistanceImages =
        xml::readTag(el, QStringLiteral("matchRelativeDistanceImages"), matchRelativeDistanceImages);
    matchMtpMaxImagePair = xml::readTag(el, QStringLiteral("matchMtpMaxImagePair"), matchMtpMaxImagePair);
    matchImageSimilarityMaxPairs =
        xml::readTag(el, QStringLiteral("matchImageSimilarityMaxPairs"), matchImageSimilarityMaxPairs);
    matchTimeMultiCamera = xml::readTag(el, QStringLiteral("matchTimeMultiCamera"), matchTimeMultiCamera);
    rigMatch = xml::readTag(el, QStringLiteral("rigMatch"), rigMatch);
    readOptionName(el, QStringLiteral("rematchStrategy"), rematchStrategyNames, rematchStrategy);
    rematch = xml::readTag(el, QStringLiteral("rematch"), rematch);
    rematchOverlap = static_cast<float>(
        xml::readTag(el, QStringLiteral("rematchOverlap"), static_cast<double>(rematchOverlap)));
    minImageDist = xml::readTag(el, QStringLiteral("minImageDist"), minImageDist);
    exportCameraParamsAATBBA = xml::readTag(el, QStringLiteral("exportCameraParamsAATBBA"), exportCameraParamsAATBBA);
    exportUndistortedImages = xml::readTag(el, QStringLiteral("exportUndistortedImages"), exportUndistortedImages);
    saveKMLReport = xml::readTag(el, QStringLiteral("saveKMLReport"), saveKMLReport);
    generateOrthoInReport = xml::readTag(el, QStringLiteral("generateOrthoInReport"), generateOrthoInReport);
    descriptorType = static_cast<std::uint8_t>(
        xml::readTag(el, QStringLiteral("descriptorType"), static_cast<int>(descriptorType)));
    createThumbnails = xml::readTag(el, QStringLiteral("createThumbnails"), createThumbnails);
    automaticSkyMasking = xml::readTag(el, QStringLiteral("automaticSkyMasking"), automaticSkyMasking);

    readOptionName(el, QStringLiteral("keypointsImageScale"), keypointsImageScaleNames, keypointsImageScale);
    imageScale = xml::readTag(el, QStringLiteral("imageScale"), imageScale);
    readEnumText(el, QStringLiteral("keypointSelectionMethod"), keypointSelectionMethod);
    numberOfKeypoints = xml::readTag(el, QStringLiteral("numberOfKeypoints"),
                                     static_cast<unsigned long>(numberOfKeypoints));
    readEnumText(el, QStringLiteral("internalParamOptimization"), internalParamOptimization);
    readEnumText(el, QStringLiteral("externalParamOptimization"), externalParamOptimization);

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
