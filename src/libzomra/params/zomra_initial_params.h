#pragma once
// Options of processing step 1: keypoints, image pairs, matching,
// calibration, rematch, sky masking and exports, plus the component names of
// the relative-orientation pipeline.
//
// InitialParams is a plain value type (copy and assignment member by member,
// no virtual operations); the step-1 code reads its members directly. It
// writes and reads its own XML element, `initial`, inside the options section
// of project files and templates. No operation takes a lock; one instance
// must not be used from two threads at once.

#include "libzomra/params/zomra_camera_processing_options.h"
#include "libzomra/params/zomra_option_map.h"

#include <zomra/model/Enums.h>

#include <QDomElement>
#include <QString>
#include <QStringList>
#include <QXmlStreamWriter>

#include <cstdint>
#include <map>

namespace zomra {

class Inputs;
template <class Group>
class OptionFields;

// How image pairs are chosen. Values outside the enumerators may be held;
// they have no name and are written as an empty element.
enum MatchingStrategy : std::int32_t {
    MatchAutoAerial = 0,  // grid or corridor flights
    MatchAutoOblique = 1, // free flight or terrestrial
    MatchCustom = 2,      // the matching options as set by the user
};

// How the rematch after the first calibration is configured.
enum RematchStrategy : std::int32_t {
    RematchAuto = 0,   // derived from the images
    RematchCustom = 1, // as set by the user
};

// The step-1 options. The members of the CameraProcessingOptions base
// (keypoint image scale, keypoint selection, camera optimisation) are keys of
// the same element and belong to this group in every respect.
class InitialParams : public CameraProcessingOptions {
public:
    // Size in pixels of the image thumbnails.
    static constexpr std::int64_t THUMBNAIL_SIZE = 512;

    // Every default, tables built.
    InitialParams();

    bool runStep = true;
    // Distance from the cameras to the object; 0 when unknown.
    double targetCameraDist = 0.0;
    CalibrationType calibrationMethod = CalibrationStandard;
    OptimizerType optimizerType = OptimizerStandard;

    OptionMap<MatchingStrategy> matchStrategyNames;
    MatchingStrategy matchStrategy = MatchAutoAerial;
    // 1 selects geometrically verified matching; any other value does not.
    int geometricallyVerifiedMatching = 0;
    bool matchAll = false;
    // Neighbours in capture order each image is paired with.
    int matchTimeNbNeighbours = 2;
    // Pair images by a triangulation of their positions.
    bool matchUseTriangulation = true;
    // Distance limit for pairing by position: negative is relative (its
    // magnitude), zero or positive absolute.
    double matchRelativeDistanceImages = -1.5;
    int matchMtpMaxImagePair = 50;
    int matchImageSimilarityMaxPairs = 2;
    // Pairing by capture time across several cameras: 0 or 1.
    int matchTimeMultiCamera = 0;
    bool rigMatch = true;

    OptionMap<RematchStrategy> rematchStrategyNames;
    RematchStrategy rematchStrategy = RematchAuto;
    bool rematch = true;
    float rematchOverlap = 0.3f;
    double threshHom = 10.0;
    std::uint64_t threshAdd = 20;
    double minImageDist = 0.0;

    bool exportCameraParamsAATBBA = true;
    bool exportUndistortedImages = false;
    // Not stored: when false, step 1 does not write its tie points as LAS.
    bool saveTracksAsLas = true;
    bool saveKMLReport = false;
    bool generateOrthoInReport = true;
    // Not stored: step 1 saves each block of calibrated cameras as a project.
    bool saveBlocks = false;
    std::uint8_t descriptorType = 0;
    bool createThumbnails = true;
    bool automaticSkyMasking = true;

    // Component names of the relative-orientation pipeline. Read from the
    // `dravelline` child of the element, never written.
    QString relativePipelineImgSource = QStringLiteral("FilesQt");
    QString relativePipelineImgConverter = QStringLiteral("default");
    QString relativePipelineFeaDetector = QStringLiteral("LDAH");
    QString relativePipelineFeaSelector = QStringLiteral("SDCOri");
    // Not stored; the keypoint code replaces it by "Spherical" when every
    // camera is spherical.
    QString keypointExtractionVariant = QStringLiteral("Default");
    QString relativePipelineDescExtractor = QStringLiteral("LDAH");
    QString relativePipelineDescMatcher = QStringLiteral("DistFrac");
    QString relativePipelinePairGeneratorController = QStringLiteral("SimplePairGeneratorController");
    QStringList relativePipelineGeoPairType{QStringLiteral("Subsequent"), QStringLiteral("BruteForce"),
                                            QStringLiteral("Delaunay")};
    QStringList relativePipelinePoseOptimizerType{QStringLiteral("RotationAveraging"),
                                                  QStringLiteral("EssentialMatrix")};
    QString relativePipelinePairRelationType = QStringLiteral("EssentialMatrix");
    QString relativePipelinePairOptimizerType = QStringLiteral("EssentialMatrix");
    QString relativePipelineProcessingController = QStringLiteral("MultiThreaded");
    QString relativePipelineCameraConstraintType = QStringLiteral("GraphTriangle");

    // The choices of a custom keypoint image scale (0.125, 0.25, 0.5, 1, 2)
    // with their translated labels, as "1/2 (Half image size)". Not stored.
    std::map<double, QString> imageScaleNames;

    // Writes the `initial` element as a child of the element open on `w`.
    // With `advanced` clear (templates) the expert options are left out and
    // the six matching-pair options are written only for MatchCustom.
    void save(QXmlStreamWriter& w, bool advanced) const;

    // Reads the first child element `initial` of `parent`; nothing changes
    // when there is none. Every key missing from the element keeps its
    // current value; a name not in an option table keeps the value.
    // Throws zomra::text::bad_cast when a calibration, optimizer, keypoint
    // selection or optimisation text does not convert; the keys before it in
    // the written order keep their new values.
    void load(const QDomElement& parent);

    // The stored options in the order they are written (the members of the
    // CameraProcessingOptions base among them); see zomra_option_fields.h.
    static const OptionFields<InitialParams>& fields();

    // Reads the relative-pipeline names from the `dravelline` child of
    // `initial`; nothing changes when there is none. A list present with at
    // least one entry replaces the whole list.
    void loadDravellineTags(const QDomElement& initial);

    // "full_" followed by imageScale in the general format with 6 significant
    // digits: "full_1", "full_0.5", "full_0.333333". Names step-1 result files.
    QString shortName() const;

    // Position (0..4) of imageScale among the keys of imageScaleNames when it
    // equals one exactly; otherwise 1.
    int featureScaleSelection() const;
    // imageScale becomes the key at position i (0..4); any other i sets 1.0.
    void setFeatureScaleSelection(int i);

    bool isRelativePipeline() const { return calibrationMethod == CalibrationRelativePipeline; }

    // Geometrically verified matching on for the alternative calibration,
    // off otherwise.
    void setMatchingAlgoToDefault();

    // Sets the options that the automatic strategies derive from the project's
    // images, cameras and rigs. Options whose strategy is custom keep their
    // values.
    void setFromStrategy(const Inputs& inputs);

    // Whether two projects with these options can be merged: their matching,
    // rematch and keypoint-scale settings (compared in detail only when both
    // are custom), camera optimisation, keypoint selection, calibration and
    // export settings agree.
    bool compatibleWith(const InitialParams& other) const;
};

// Every stored or run-time option compared exactly (a NaN makes the groups
// unequal), except automaticSkyMasking, keypointExtractionVariant and the
// tables.
bool operator==(const InitialParams& a, const InitialParams& b);
bool operator!=(const InitialParams& a, const InitialParams& b);

} // namespace zomra
