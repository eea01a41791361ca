#include <zomra/model/Enums.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace zomra;

namespace {

// Every value must have its own text, and that text must read back to it.
template <class E>
void expectRoundTrip(const char* name, std::initializer_list<E> values)
{
    SCOPED_TRACE(name);
    std::set<QString> seen;
    for (E v : values) {
        const QString t = text::toString(v);
        SCOPED_TRACE(t.toStdString());
        EXPECT_FALSE(t.isEmpty());
        EXPECT_FALSE(t.startsWith(QLatin1String("Invalid")));
        EXPECT_TRUE(seen.insert(t).second) << "text used twice";
        EXPECT_EQ(text::fromString<E>(t), v);
    }
}

} // namespace

TEST(EnumsText, EveryValueRoundTrips)
{
    expectRoundTrip("GCPType", {GCP_3D, GCP_2D, GCP_UNCONSTRAINED, MANUAL_TIE_POINT, CHECK_POINT,
                                MTP_CHECK_POINT});
    expectRoundTrip("CalibrationType", {CalibrationStandard, CalibrationAlternative,
                                        CalibrationGeolocationBased, CalibrationRelativePipeline});
    expectRoundTrip("OptimizerType", {OptimizerStandard, OptimizerGeneric});
    expectRoundTrip("KeypointSelectorType", {KeypointSelectorAutomatic, KeypointSelectorTargetedCount});
    expectRoundTrip("DescriptorType", {DescriptorBitString, DescriptorFloat});
    expectRoundTrip("OptimIntType", {OptimIntNone, OptimIntLeading, OptimIntAll, OptimIntAllWithPriors});
    expectRoundTrip("OptimExtType", {OptimExtNone, OptimExtThree, OptimExtThreeAlt, OptimExtSix,
                                     OptimExtMotionModel});
    expectRoundTrip("OptimRigType", {OptimRigNone, OptimRigRotation, OptimRigRotationTranslation});
    expectRoundTrip("RigSecondaryProcType",
                    {RigRelyOnRelatives, RigFixedRelatives, RigOptimizeRotationSubset, RigOptimizeRotation,
                     RigOptimizeRotationTranslation, RigOptimizeIndependently, RigCalibrate,
                     RigCalibrateRotation, RigDisabled});
    expectRoundTrip("RigCameraDetection", {RigDetectionDirectory, RigDetectionMetadata, RigDetectionNone});
    expectRoundTrip("RigKey", {RigKeySerialNumber, RigKeyDetectionString, RigKeyCameraModel});
    expectRoundTrip("CameraSource", {CameraSourceNone, CameraSourceInternalDB, CameraSourceInternalDBEdited,
                                     CameraSourceUserDB, CameraSourceExif, CameraSourceProjectFile});
    expectRoundTrip("ASCIIDelimType", {DelimSpace, DelimTab, DelimComma, DelimSemicolon});
    expectRoundTrip("SplitMode", {SplitEqualSpacing, SplitEqualArea, SplitJenks});
    expectRoundTrip("DataType", {DNone, DRGB, DRGBA, DByte, DInt16, DInt32, DFloat32, DFloat64, DUInt16,
                                 DUInt32, DUInt12});
    expectRoundTrip("RadiometricCorrectionType",
                    {RadiometricNone, RadiometricCamera, RadiometricCameraSun, RadiometricCameraSunAngle,
                     RadiometricCameraSunAngleSensorIMU});
    expectRoundTrip("CameraType", {CameraPerspective, CameraFisheye, CameraSpherical});
    expectRoundTrip("ShutterModelType", {ShutterGlobal, ShutterRollingLinear, ShutterRollingLinearIMU});
    expectRoundTrip("UnitAngle", {UnitRadians, UnitDegrees});
}

// Texts that files written elsewhere (built-in templates, project files)
// already carry.
TEST(EnumsText, FixedTexts)
{
    EXPECT_EQ(text::toString(CalibrationAlternative), "Alternative");
    EXPECT_EQ(text::toString(KeypointSelectorTargetedCount), "CustomNumberOfKeypoints");
    EXPECT_EQ(text::toString(SplitEqualArea), "EqualArea");
    EXPECT_EQ(text::toString(SplitEqualSpacing), "EqualSpacing");
    EXPECT_EQ(text::toString(SplitJenks), "Jenks");
    EXPECT_EQ(text::fromString<CameraSource>(QStringLiteral("zrd")), CameraSourceProjectFile);
    EXPECT_EQ(text::toString(GCP_3D), "GCP_3D");
    EXPECT_EQ(text::toString(MTP_CHECK_POINT), "MTP_CHECK_POINT");
}

TEST(EnumsText, UnknownTextsThrowBadCast)
{
    const std::vector<std::function<void()>> reads = {
        [] { text::fromString<CalibrationType>(QStringLiteral("alternative")); }, // case counts
        [] { text::fromString<CalibrationType>(QString()); },
        [] { text::fromString<SplitMode>(QStringLiteral("Equal Area")); },
        [] { text::fromString<GCPType>(QStringLiteral("3D GCP")); }, // a display label, not the text
        [] { text::fromString<DataType>(QStringLiteral("Invalid(42)")); },
        [] { text::fromString<RigSecondaryProcType>(QStringLiteral("Calibrate Rig")); },
        [] { text::fromOldString<RigSecondaryProcType>(QString()); },
        [] { text::fromString<KeypointSelectorType>(QStringLiteral("1")); },
    };
    for (std::size_t i = 0; i < reads.size(); ++i)
        EXPECT_THROW(reads[i](), text::bad_cast) << "case " << i;

    try {
        text::fromString<OptimExtType>(QStringLiteral("bogus"));
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Error converting from text to OptimExtType: bogus");
    }
}

TEST(EnumsText, SurroundingWhiteSpaceIsIgnored)
{
    EXPECT_EQ(text::fromString<SplitMode>(QStringLiteral(" Jenks\n")), SplitJenks);
    EXPECT_EQ(text::fromString<CameraSource>(QStringLiteral("\tzrd ")), CameraSourceProjectFile);
}

TEST(EnumsText, ValuesOutsideTheEnumerationAreMarkedInvalid)
{
    EXPECT_EQ(text::toString(static_cast<GCPType>(6)), "Invalid(6)");
    EXPECT_EQ(text::toString(static_cast<CameraSource>(-2)), "Invalid(-2)");
    EXPECT_EQ(text::toString(static_cast<DescriptorType>(200)), "Invalid(200)");
    EXPECT_EQ(text::toStringFull(static_cast<RigSecondaryProcType>(9)), "Invalid(9)");
}

TEST(EnumsText, OldRigModesAndDisplayTexts)
{
    for (auto m : {RigRelyOnRelatives, RigOptimizeRotation, RigDisabled})
        EXPECT_EQ(text::fromOldString<RigSecondaryProcType>(text::toString(m)), m);

    // The labels the rig editor shows for the modes it offers.
    const std::pair<RigSecondaryProcType, const char*> labels[] = {
        {RigRelyOnRelatives, "Rely on Relatives"},
        {RigOptimizeRotationSubset, "Optimize Relative Rotation with a subset of secondaries"},
        {RigOptimizeRotation, "Optimize Relative Rotation"},
        {RigOptimizeIndependently, "Optimize Independently"},
        {RigCalibrate, "Calibrate Rig"},
        {RigDisabled, "Disable rig"},
    };
    for (const auto& [mode, label] : labels)
        EXPECT_EQ(text::toStringFull(mode), QLatin1String(label));

    std::set<QString> full;
    for (auto t : {RadiometricNone, RadiometricCamera, RadiometricCameraSun, RadiometricCameraSunAngle,
                   RadiometricCameraSunAngleSensorIMU})
        full.insert(text::toStringFull(t));
    EXPECT_EQ(full.size(), 5u);
    EXPECT_EQ(text::toStringFull(RadiometricNone), "No correction");
}

TEST(EnumsPixelType, IntegerTypesAndRanges)
{
    struct Case {
        DataType type;
        bool integer;
        double min, max;
    };
    const Case cases[] = {
        {DNone, false, 0, 1},
        {DRGB, true, 0, 255},
        {DRGBA, true, 0, 255},
        {DByte, true, 0, 255},
        {DInt16, true, -32768, 32767},
        {DInt32, true, -2147483648.0, 2147483647.0},
        {DFloat32, false, 0, 1},
        {DFloat64, false, 0, 1},
        {DUInt16, true, 0, 65535},
        {DUInt32, true, 0, 4294967295.0},
        {DUInt12, true, 0, 4095},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text::toString(c.type).toStdString());
        EXPECT_EQ(pixelTypeIsInteger(c.type), c.integer);
        const auto [lo, hi] = minMaxForPixelType(c.type);
        EXPECT_EQ(lo, c.min);
        EXPECT_EQ(hi, c.max);
    }
}
