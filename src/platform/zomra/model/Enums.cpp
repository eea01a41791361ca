#include <zomra/model/Enums.h>

#include <cstddef>

namespace zomra {

namespace {

template <class E>
struct Entry {
    E value;
    const char* text;
};

template <class E>
QString invalidText(E value)
{
    return QStringLiteral("Invalid(%1)").arg(static_cast<long long>(value));
}

template <class E, std::size_t N>
QString textOf(const Entry<E> (&table)[N], E value)
{
    for (const Entry<E>& e : table)
        if (e.value == value)
            return QString::fromLatin1(e.text);
    return invalidText(value);
}

template <class E, std::size_t N>
E valueOf(const Entry<E> (&table)[N], const QString& s, const char* typeName)
{
    const QString t = s.trimmed();
    for (const Entry<E>& e : table)
        if (t == QLatin1String(e.text))
            return e.value;
    throw text::bad_cast(QString::fromLatin1(typeName), s);
}

// The stored texts. They are part of the file formats: never change one.
const Entry<GCPType> kGcpType[] = {
    {GCP_3D, "GCP_3D"},
    {GCP_2D, "GCP_2D"},
    {GCP_UNCONSTRAINED, "GCP_UNCONSTRAINED"},
    {MANUAL_TIE_POINT, "MANUAL_TIE_POINT"},
    {CHECK_POINT, "CHECK_POINT"},
    {MTP_CHECK_POINT, "MTP_CHECK_POINT"},
};

const Entry<CalibrationType> kCalibrationType[] = {
    {CalibrationStandard, "Standard"},
    {CalibrationAlternative, "Alternative"},
    {CalibrationGeolocationBased, "GeolocationBased"},
    {CalibrationRelativePipeline, "RelativePipeline"},
};

const Entry<OptimizerType> kOptimizerType[] = {
    {OptimizerStandard, "Standard"},
    {OptimizerGeneric, "CERES"},
};

const Entry<KeypointSelectorType> kKeypointSelectorType[] = {
    {KeypointSelectorAutomatic, "Automatic"},
    {KeypointSelectorTargetedCount, "CustomNumberOfKeypoints"},
};

const Entry<DescriptorType> kDescriptorType[] = {
    {DescriptorBitString, "BitString"},
    {DescriptorFloat, "Float"},
};

const Entry<OptimIntType> kOptimIntType[] = {
    {OptimIntNone, "None"},
    {OptimIntLeading, "Leading"},
    {OptimIntAll, "All"},
    {OptimIntAllWithPriors, "AllWithPriors"},
};

const Entry<OptimExtType> kOptimExtType[] = {
    {OptimExtNone, "None"},
    {OptimExtThree, "ThreeParameters"},
    {OptimExtThreeAlt, "ThreeParametersAlt"},
    {OptimExtSix, "SixParameters"},
    {OptimExtMotionModel, "MotionModel"},
};

const Entry<OptimRigType> kOptimRigType[] = {
    {OptimRigNone, "None"},
    {OptimRigRotation, "Rotation"},
    {OptimRigRotationTranslation, "RotationTranslation"},
};

const Entry<RigSecondaryProcType> kRigSecondaryProcType[] = {
    {RigRelyOnRelatives, "RelyOnRelatives"},
    {RigFixedRelatives, "FixedRelatives"},
    {RigOptimizeRotationSubset, "OptimizeRelativeRotationSubset"},
    {RigOptimizeRotation, "OptimizeRelativeRotation"},
    {RigOptimizeRotationTranslation, "OptimizeRelativeRotationTranslation"},
    {RigOptimizeIndependently, "OptimizeIndependently"},
    {RigCalibrate, "CalibrateRig"},
    {RigCalibrateRotation, "CalibrateRigRotation"},
    {RigDisabled, "DisableRig"},
};

const Entry<RigSecondaryProcType> kRigSecondaryProcTypeFull[] = {
    {RigRelyOnRelatives, "Rely on Relatives"},
    {RigFixedRelatives, "Fixed Relatives"},
    {RigOptimizeRotationSubset, "Optimize Relative Rotation with a subset of secondaries"},
    {RigOptimizeRotation, "Optimize Relative Rotation"},
    {RigOptimizeRotationTranslation, "Optimize Relative Rotation and Translation"},
    {RigOptimizeIndependently, "Optimize Independently"},
    {RigCalibrate, "Calibrate Rig"},
    {RigCalibrateRotation, "Calibrate Rig Rotation"},
    {RigDisabled, "Disable rig"},
};

const Entry<RigCameraDetection> kRigCameraDetection[] = {
    {RigDetectionDirectory, "DirectoryPerCamera"},
    {RigDetectionMetadata, "TaggedOrMultipage"},
    {RigDetectionNone, "NoDetection"},
};

const Entry<RigKey> kRigKey[] = {
    {RigKeySerialNumber, "SerialNumber"},
    {RigKeyDetectionString, "DetectionString"},
    {RigKeyCameraModel, "CameraModel"},
};

// "zrd" is what project files carry for a model stored in the project.
const Entry<CameraSource> kCameraSource[] = {
    {CameraSourceNone, "None"},
    {CameraSourceInternalDB, "InternalDB"},
    {CameraSourceInternalDBEdited, "InternalDBEdited"},
    {CameraSourceUserDB, "UserDB"},
    {CameraSourceExif, "Exif"},
    {CameraSourceProjectFile, "zrd"},
};

const Entry<ASCIIDelimType> kAsciiDelimType[] = {
    {DelimSpace, "Space"},
    {DelimTab, "Tab"},
    {DelimComma, "Comma"},
    {DelimSemicolon, "Semicolon"},
};

const Entry<SplitMode> kSplitMode[] = {
    {SplitEqualSpacing, "EqualSpacing"},
    {SplitEqualArea, "EqualArea"},
    {SplitJenks, "Jenks"},
};

const Entry<DataType> kDataType[] = {
    {DNone, "None"},
    {DRGB, "RGB"},
    {DRGBA, "RGBA"},
    {DByte, "UInt8"},
    {DInt16, "Int16"},
    {DInt32, "Int32"},
    {DFloat32, "Float32"},
    {DFloat64, "Float64"},
    {DUInt16, "UInt16"},
    {DUInt32, "UInt32"},
    {DUInt12, "UInt12"},
};

const Entry<RadiometricCorrectionType> kRadiometricCorrectionType[] = {
    {RadiometricNone, "NoCorrection"},
    {RadiometricCamera, "Camera"},
    {RadiometricCameraSun, "CameraSunIrradiance"},
    {RadiometricCameraSunAngle, "CameraSunIrradianceSunAngle"},
    {RadiometricCameraSunAngleSensorIMU, "CameraSunIrradianceSunAngleSensorIMU"},
};

const Entry<RadiometricCorrectionType> kRadiometricCorrectionTypeFull[] = {
    {RadiometricNone, "No correction"},
    {RadiometricCamera, "Camera only"},
    {RadiometricCameraSun, "Camera and sun irradiance"},
    {RadiometricCameraSunAngle, "Camera, sun irradiance and sun angle"},
    {RadiometricCameraSunAngleSensorIMU, "Camera, sun irradiance and sun angle using the sensor's IMU"},
};

const Entry<CameraType> kCameraType[] = {
    {CameraPerspective, "Perspective"},
    {CameraFisheye, "Fisheye"},
    {CameraSpherical, "Spherical"},
};

const Entry<ShutterModelType> kShutterModelType[] = {
    {ShutterGlobal, "Global"},
    {ShutterRollingLinear, "RollingLinear"},
    {ShutterRollingLinearIMU, "RollingLinearIMU"},
};

const Entry<UnitAngle> kUnitAngle[] = {
    {UnitRadians, "Radians"},
    {UnitDegrees, "Degrees"},
};

} // namespace

bool pixelTypeIsInteger(DataType type)
{
    switch (type) {
    case DRGB:
    case DRGBA:
    case DByte:
    case DInt16:
    case DInt32:
    case DUInt16:
    case DUInt32:
    case DUInt12: return true;
    default: return false;
    }
}

std::pair<double, double> minMaxForPixelType(DataType type)
{
    switch (type) {
    case DRGB:
    case DRGBA:
    case DByte: return {0.0, 255.0};
    case DInt16: return {-32768.0, 32767.0};
    case DInt32: return {-2147483648.0, 2147483647.0};
    case DUInt16: return {0.0, 65535.0};
    case DUInt32: return {0.0, 4294967295.0};
    case DUInt12: return {0.0, 4095.0};
    default: return {0.0, 1.0};
    }
}

namespace text {

#define ZOMRA_DEFINE_ENUM_TEXT(E, table)                                                           \
    template <> QString toString<E>(const E& value) { return textOf(table, value); }               \
    template <> E fromString<E>(const QString& text) { return valueOf(table, text, #E); }

ZOMRA_DEFINE_ENUM_TEXT(GCPType, kGcpType)
ZOMRA_DEFINE_ENUM_TEXT(CalibrationType, kCalibrationType)
ZOMRA_DEFINE_ENUM_TEXT(OptimizerType, kOptimizerType)
ZOMRA_DEFINE_ENUM_TEXT(KeypointSelectorType, kKeypointSelectorType)
ZOMRA_DEFINE_ENUM_TEXT(DescriptorType, kDescriptorType)
ZOMRA_DEFINE_ENUM_TEXT(OptimIntType, kOptimIntType)
ZOMRA_DEFINE_ENUM_TEXT(OptimExtType, kOptimExtType)
ZOMRA_DEFINE_ENUM_TEXT(OptimRigType, kOptimRigType)
ZOMRA_DEFINE_ENUM_TEXT(RigSecondaryProcType, kRigSecondaryProcType)
ZOMRA_DEFINE_ENUM_TEXT(RigCameraDetection, kRigCameraDetection)
ZOMRA_DEFINE_ENUM_TEXT(RigKey, kRigKey)
ZOMRA_DEFINE_ENUM_TEXT(CameraSource, kCameraSource)
ZOMRA_DEFINE_ENUM_TEXT(ASCIIDelimType, kAsciiDelimType)
ZOMRA_DEFINE_ENUM_TEXT(SplitMode, kSplitMode)
ZOMRA_DEFINE_ENUM_TEXT(DataType, kDataType)
ZOMRA_DEFINE_ENUM_TEXT(RadiometricCorrectionType, kRadiometricCorrectionType)
ZOMRA_DEFINE_ENUM_TEXT(CameraType, kCameraType)
ZOMRA_DEFINE_ENUM_TEXT(ShutterModelType, kShutterModelType)
ZOMRA_DEFINE_ENUM_TEXT(UnitAngle, kUnitAngle)

#undef ZOMRA_DEFINE_ENUM_TEXT

template <> RigSecondaryProcType fromOldString<RigSecondaryProcType>(const QString& text)
{
    return valueOf(kRigSecondaryProcType, text, "RigSecondaryProcType");
}

QString toStringFull(const RadiometricCorrectionType& value)
{
    return textOf(kRadiometricCorrectionTypeFull, value);
}

QString toStringFull(const RigSecondaryProcType& value)
{
    return textOf(kRigSecondaryProcTypeFull, value);
}

} // namespace text

} // namespace zomra
