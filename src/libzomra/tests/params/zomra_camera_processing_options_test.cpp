#include <gtest/gtest.h>

#include "libzomra/params/zomra_camera_processing_options.h"

namespace {

TEST(CameraProcessingOptions, DefaultsAndStrategyNames)
{
    const zomra::CameraProcessingOptions o;
    EXPECT_EQ(o.keypointsImageScale, zomra::FeatureScaleFull);
    EXPECT_EQ(o.keypointsImageScaleNames.nameOf(o.keypointsImageScale), "Full");
    EXPECT_EQ(o.imageScale, 1.0);
    EXPECT_EQ(o.keypointSelectionMethod, 0);
    EXPECT_EQ(o.numberOfKeypoints, 10000u);
    EXPECT_EQ(o.internalParamOptimization, 2);
    EXPECT_EQ(o.externalParamOptimization, 4);

    // Exactly the three strategies have names; any other value has none.
    EXPECT_EQ(o.keypointsImageScaleNames.names(), (QStringList{"Full", "Rapid", "Custom"}));
    EXPECT_EQ(o.keypointsImageScaleNames.table().size(), 3u);
    for (int v : {-1, 3, 100})
        EXPECT_EQ(o.keypointsImageScaleNames.nameOf(static_cast<zomra::FeatureScaleStrategy>(v)), "") << v;
}

} // namespace
