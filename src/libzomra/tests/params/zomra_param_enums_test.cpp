#include <gtest/gtest.h>

#include "libzomra/params/zomra_param_enums.h"

#include <stdexcept>

using namespace zomra;

TEST(ParamEnums, DownsamplingReadsIgnoringCaseAndFallsBackToGauss)
{
    const std::pair<const char*, DownsamplingStrategy> cases[] = {
        {"gaussfast", GaussFast}, {"GAUSSFAST", GaussFast}, {"GaussFast", GaussFast},
        {"75%quantile", Quantile75}, {"Warp", Warp}, {"average", Average}, {"", Gauss},
        {"Bicubic", Gauss}};
    for (const auto& [text, value] : cases)
        EXPECT_EQ(text::fromString<DownsamplingStrategy>(text), value) << text;
    for (int v = 0; v <= 7; ++v) {
        const auto s = static_cast<DownsamplingStrategy>(v);
        EXPECT_EQ(text::fromString<DownsamplingStrategy>(text::toString(s)), s);
    }
    EXPECT_EQ(text::toString(static_cast<DownsamplingStrategy>(8)), "inavlid");
}

TEST(ParamEnums, TemplateTypeIsExactAndThrowsOnUnknown)
{
    EXPECT_EQ(text::fromString<TemplateType>("standard"), TemplateType::Standard);
    EXPECT_EQ(text::fromString<TemplateType>("advanced"), TemplateType::Advanced);
    EXPECT_EQ(text::toString(TemplateType::Advanced), "advanced");
    try {
        text::fromString<TemplateType>("Standard");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "error trying to obtain TemplateType from string: Standard");
    }
    EXPECT_THROW(text::toString(static_cast<TemplateType>(2)), std::runtime_error);
}

TEST(ParamEnums, ProjectLoadResultAndAxisTexts)
{
    EXPECT_EQ(text::toString(AXIS_Y), "Axis-Y");
    EXPECT_EQ(text::toString(static_cast<axis_t>(0)), "Invalid");
    EXPECT_EQ(text::toString(static_cast<axis_t>(-3)), "Invalid");
    EXPECT_EQ(text::toString(ProjectLoaded), "The project file was loaded successfully");
    EXPECT_EQ(text::toString(ProjectFileMissing), "The project file doesn't exist");
    EXPECT_EQ(text::toString(static_cast<ProjectLoadResult>(3)), "Non expected return value");
    EXPECT_EQ(text::toString(static_cast<ProjectLoadResult>(42)), "Non expected return value");
}
