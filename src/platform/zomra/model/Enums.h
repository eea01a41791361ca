#pragma once
// Enumerations of the data model shared by every layer, with their text forms.
//
// Each enumeration has a fixed underlying type and fixed values: the values
// are stored as integers in binary files and the texts in project files,
// templates, settings and logs, so neither may change.
//
// Text conversions (namespace zomra::text):
//   toString(v)   the stored text of v. A value outside the enumeration gives
//                 "Invalid(<n>)", which is meant for logs and never converts
//                 back.
//   fromString(s) the value whose text is s, compared exactly (case counts)
//                 after trimming surrounding white space. Any other text
//                 throws zomra::text::bad_cast.
// Every text converts back to its own value. All functions are pure and safe
// to call from any thread.
//
// axis_t has no text conversion here: its texts belong to the parameter code.

#include <zomra/PlatformExport.h>

#include <zomra/text/Text.h>

#include <QString>

#include <cstdint>
#include <utility>

namespace zomra {

// Kind of a control point. Stored as a signed 32-bit integer.
enum GCPType : std::int32_t {
    GCP_3D = 0,            // constrains x, y and z
    GCP_2D = 1,            // constrains x and y
    GCP_UNCONSTRAINED = 2, // constrains no coordinate
    MANUAL_TIE_POINT = 3,  // known only by its image marks
    CHECK_POINT = 4,       // surveyed, used only to measure accuracy
    MTP_CHECK_POINT = 5,   // tie point used only to measure reprojection errors
};

// Calibration method of initial processing.
enum CalibrationType : std::int32_t {
    CalibrationStandard = 0,
    CalibrationAlternative = 1,
    CalibrationGeolocationBased = 2, // accurate geolocation and orientation
    CalibrationRelativePipeline = 3,
};

// Bundle-adjustment engine.
enum OptimizerType : std::int32_t {
    OptimizerStandard = 0, // the lattice solver
    OptimizerGeneric = 1,  // the general non-linear least-squares solver
};

// How keypoints are selected per image.
enum KeypointSelectorType : std::uint8_t {
    KeypointSelectorAutomatic = 0,
    KeypointSelectorTargetedCount = 1, // a custom number of keypoints
};

// Descriptor kind: 16 x u8 bit strings or 128 x f32.
enum DescriptorType : std::uint8_t {
    DescriptorBitString = 0,
    DescriptorFloat = 1,
};

// Which internal camera parameters an adjustment estimates.
enum OptimIntType : std::int32_t {
    OptimIntNone = 0,
    OptimIntLeading = 1,       // the leading part the camera model selects
    OptimIntAll = 2,
    OptimIntAllWithPriors = 3, // all, with priors on their starting values
};

// Which motion parameters of an image an adjustment estimates. Geotag terms
// exist only above OptimExtThreeAlt.
enum OptimExtType : std::int32_t {
    OptimExtNone = 0,
    OptimExtThree = 1,       // three values
    OptimExtThreeAlt = 2,    // three values
    OptimExtSix = 3,         // orientation and position
    OptimExtMotionModel = 4, // the motion model's own parameter count
};

// What is estimated of a rig secondary's relative pose.
enum OptimRigType : std::int32_t {
    OptimRigNone = 0,
    OptimRigRotation = 1,
    OptimRigRotationTranslation = 2,
};

// Processing mode of a rig's secondary cameras. The rig editor offers 0, 2,
// 3, 5, 6 and 8.
enum RigSecondaryProcType : std::int32_t {
    RigRelyOnRelatives = 0,
    RigFixedRelatives = 1,
    RigOptimizeRotationSubset = 2, // with a subset of secondaries
    RigOptimizeRotation = 3,
    RigOptimizeRotationTranslation = 4,
    RigOptimizeIndependently = 5,
    RigCalibrate = 6,
    RigCalibrateRotation = 7,
    RigDisabled = 8,
};

// How the images of each rig camera are recognised.
enum RigCameraDetection : std::int32_t {
    RigDetectionDirectory = 0, // one directory of images per camera
    RigDetectionMetadata = 1,  // tagged or multi-page images
    RigDetectionNone = 2,      // nothing is detected (not offered)
};

// Index of a match key of a rig camera filter.
enum RigKey : std::int32_t {
    RigKeySerialNumber = 0,
    RigKeyDetectionString = 1,
    RigKeyCameraModel = 2,
};

// Where a camera model comes from.
enum CameraSource : std::int32_t {
    CameraSourceNone = -1,
    CameraSourceInternalDB = 0,
    CameraSourceInternalDBEdited = 1, // internal database, edited by the user
    CameraSourceUserDB = 2,
    CameraSourceExif = 3,
    CameraSourceProjectFile = 4,
};

// Column delimiter of text point files.
enum ASCIIDelimType : std::int32_t {
    DelimSpace = 0,
    DelimTab = 1,
    DelimComma = 2,
    DelimSemicolon = 3,
};

// How a value range is split into classes.
enum SplitMode : std::int32_t {
    SplitEqualSpacing = 0,
    SplitEqualArea = 1,
    SplitJenks = 2,
};

// Pixel sample type of an image or raster.
enum DataType : std::int32_t {
    DNone = 0,
    DRGB = 1,     // packed colours written as three 8-bit bands
    DRGBA = 2,    // packed colours written as four 8-bit bands
    DByte = 3,    // unsigned 8-bit
    DInt16 = 4,
    DInt32 = 5,
    DFloat32 = 6,
    DFloat64 = 7,
    DUInt16 = 8,
    DUInt32 = 9,
    DUInt12 = 10, // unsigned 16-bit samples holding 12-bit data
};

// True for the types whose samples are integers: every type but DNone,
// DFloat32 and DFloat64. False for values outside the enumeration.
ZOMRA_PLATFORM_EXPORT bool pixelTypeIsInteger(DataType type);

// Smallest and largest sample value of an integer type (packed colours:
// 0..255 per channel; DUInt12: 0..4095). Floating-point samples are taken as
// already normalised and give (0, 1); so do DNone and values outside the
// enumeration.
ZOMRA_PLATFORM_EXPORT std::pair<double, double> minMaxForPixelType(DataType type);

// Radiometric correction of a camera's images.
enum RadiometricCorrectionType : std::int32_t {
    RadiometricNone = 0,
    RadiometricCamera = 1,                 // the camera's exposure terms
    RadiometricCameraSun = 2,              // and the sun irradiance
    RadiometricCameraSunAngle = 3,         // and the sun angle (sensor pose relative to the camera)
    RadiometricCameraSunAngleSensorIMU = 4 // and the sun angle (sensor pose from its own IMU)
};

// Projection model of a camera.
enum CameraType : std::int32_t {
    CameraPerspective = 0,
    CameraFisheye = 1,
    CameraSpherical = 2,
};

// Shutter model of a camera's pose.
enum ShutterModelType : std::int32_t {
    ShutterGlobal = 0,
    ShutterRollingLinear = 1,
    ShutterRollingLinearIMU = 2,
};

// Unit of angles.
enum UnitAngle : std::int32_t {
    UnitRadians = 0,
    UnitDegrees = 1,
};

// Axis of an orientation constraint; the sign gives the direction (-1 is the
// negative X axis).
enum axis_t : std::int32_t {
    AXIS_X = 1,
    AXIS_Y = 2,
    AXIS_Z = 3,
};

namespace text {

// Reading of texts written by older project files; throws bad_cast like
// fromString.
template <class T>
ZOMRA_PLATFORM_EXPORT T fromOldString(const QString& text);

#define ZOMRA_DECLARE_ENUM_TEXT(E)                                                                 \
    template <> QString toString<E>(const E& value);                                              \
    template <> E fromString<E>(const QString& text);

ZOMRA_DECLARE_ENUM_TEXT(GCPType)
ZOMRA_DECLARE_ENUM_TEXT(CalibrationType)
ZOMRA_DECLARE_ENUM_TEXT(OptimizerType)
ZOMRA_DECLARE_ENUM_TEXT(KeypointSelectorType)
ZOMRA_DECLARE_ENUM_TEXT(DescriptorType)
ZOMRA_DECLARE_ENUM_TEXT(OptimIntType)
ZOMRA_DECLARE_ENUM_TEXT(OptimExtType)
ZOMRA_DECLARE_ENUM_TEXT(OptimRigType)
ZOMRA_DECLARE_ENUM_TEXT(RigSecondaryProcType)
ZOMRA_DECLARE_ENUM_TEXT(RigCameraDetection)
ZOMRA_DECLARE_ENUM_TEXT(RigKey)
ZOMRA_DECLARE_ENUM_TEXT(CameraSource)
ZOMRA_DECLARE_ENUM_TEXT(ASCIIDelimType)
ZOMRA_DECLARE_ENUM_TEXT(SplitMode)
ZOMRA_DECLARE_ENUM_TEXT(DataType)
ZOMRA_DECLARE_ENUM_TEXT(RadiometricCorrectionType)
ZOMRA_DECLARE_ENUM_TEXT(CameraType)
ZOMRA_DECLARE_ENUM_TEXT(ShutterModelType)
ZOMRA_DECLARE_ENUM_TEXT(UnitAngle)

#undef ZOMRA_DECLARE_ENUM_TEXT

// Rig processing modes of older project files. They used the same texts.
template <> ZOMRA_PLATFORM_EXPORT RigSecondaryProcType fromOldString<RigSecondaryProcType>(const QString& text);

// Untranslated display texts for people ("Calibrate Rig"); one direction
// only. A value outside the enumeration gives "Invalid(<n>)".
ZOMRA_PLATFORM_EXPORT QString toStringFull(const RadiometricCorrectionType& value);
ZOMRA_PLATFORM_EXPORT QString toStringFull(const RigSecondaryProcType& value);

} // namespace text

} // namespace zomra
