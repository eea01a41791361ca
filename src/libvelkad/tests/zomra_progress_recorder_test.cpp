#include "libvelkad/zomra_progress_recorder.h"

#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_processing_options.h"
#include "libzomra/services/param_service.h"

#include <gtest/gtest.h>

namespace {

zomra::ProcessingStep sub(int v) { return static_cast<zomra::ProcessingStep>(v); }

class ProgressRecorderTest : public ::testing::Test {
protected:
    void SetUp() override { m_saved = param().processingOptions(); }
    void TearDown() override
    {
        param().processingOptions() = m_saved;
        param().inputs().rigs.clear();
    }
    static zomra::Param& param() { return zomra::serviceParam()->param(); }
    zomra::ProcessingOptions m_saved;
};

} // namespace

TEST_F(ProgressRecorderTest, QueuesSubStepsOfTheOptions)
{
    auto& init = param().initial();
    init.calibrationMethod = zomra::CalibrationRelativePipeline;
    init.rematch = false;
    init.exportCameraParamsAATBBA = false;
    init.exportUndistortedImages = false;
    ZomraProgressRecorder r;
    r.reset(true, false, false);
    // 0, 1, 4, 2, 6: ending sub-step 2 moves the first four.
    EXPECT_EQ(r.stepsTotal(ZomraProgressRecorder::Initial), 5);
    r.changeStep(sub(2), sub(6));
    EXPECT_EQ(r.stepsDone(ZomraProgressRecorder::Initial), 4);

    init.calibrationMethod = zomra::CalibrationType(0);
    init.rematch = true;
    init.exportCameraParamsAATBBA = true;
    init.exportUndistortedImages = true;
    param().inputs().rigs.emplace_back();
    r.reset(true, false, false);
    EXPECT_EQ(r.stepsTotal(7), 10);
    EXPECT_EQ(r.stepsDone(7), 0);
    r.changeStep(sub(4), sub(5));
    EXPECT_EQ(r.stepsDone(7), 5);
    EXPECT_EQ(r.percentage(), 50);
    r.changeStep(sub(2), sub(6)); // the second entry of value 2
    EXPECT_EQ(r.stepsDone(7), 7);
    for (int s : {-1, 11, 3}) { // none, never queued, already done
        r.changeStep(sub(s), sub(0));
        EXPECT_EQ(r.stepsDone(7), 7);
    }
}

TEST_F(ProgressRecorderTest, PercentageAndRatios)
{
    ZomraProgressRecorder r;
    r.reset(false, false, false);
    EXPECT_EQ(r.percentage(), 0);
    EXPECT_EQ(r.ratioTotal(7), 0.0);
    r.enqueue(ZomraProgressRecorder::Initial, sub(0));
    r.enqueue(ZomraProgressRecorder::Dense, sub(9));
    r.enqueue(ZomraProgressRecorder::Ortho, sub(21));
    r.changeStep(sub(0), sub(9));
    EXPECT_EQ(r.percentage(), 33);
    r.changeStep(sub(9), sub(21));
    EXPECT_EQ(r.percentage(), 67);
    EXPECT_EQ(r.stepsTotal(ZomraProgressRecorder::Initial | ZomraProgressRecorder::Ortho), 2);
    EXPECT_DOUBLE_EQ(r.ratioTotal(ZomraProgressRecorder::Dense), 1.0 / 3.0);
}

TEST_F(ProgressRecorderTest, DenseAndOrthoSubSteps)
{
    auto& d = param().dense();
    d.pclExportLAS = true;
    d.pclTerrainClassf = true;
    d.meshGenerate3dTexturedMesh = true;
    d.meshExportOBJ = true;
    ZomraProgressRecorder r;
    r.reset(false, true, false);
    EXPECT_EQ(r.stepsTotal(ZomraProgressRecorder::Dense), 1 + 1 + 1 + 6 + 1 + 1);
    r.changeStep(sub(20), sub(-1)); // the export entry moves with the report
    EXPECT_EQ(r.percentage(), 100);
    d.pclExportLAS = false;
    d.meshGenerate3dTexturedMesh = false;
    d.pclTerrainClassf = false;
    r.reset(false, true, false);
    EXPECT_EQ(r.stepsTotal(7), 2);
}
