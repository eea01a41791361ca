#pragma once
// What every calibration method must reach on a synthetic block made from
// known cameras: the focal length within 0.5 %, camera centres within 0.1 %
// of the scene after a similarity onto the truth, more than 500 tracks and a
// reprojection RMS below three times the keypoint noise. The tracks are a
// copy: measuring the error writes into them.

#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "SyntheticBlock.h"

#include <gtest/gtest.h>

#include <iostream>

namespace velkad::test {

inline void expectCalibrationMeetsTheBar(const zomra::CameraImageVector& cameras, const SyntheticBlock& truth,
                                         zomra::PointTrackVector tracks, double noisePx)
{
    const CalibrationAccuracy accuracy = calibrationAccuracy(cameras, truth);
    std::cout << "worst relative focal error: " << accuracy.worstFocal << "\n";
    EXPECT_LT(accuracy.worstFocal, 0.005);
    std::cout << "worst centre error / scene size: " << accuracy.worstCentre / accuracy.sceneSize << "\n";
    EXPECT_LT(accuracy.worstCentre, 0.001 * accuracy.sceneSize);

    ASSERT_GT(tracks.tracks.size(), 500u);
    const double rms = zomra::InitialProcessing::computeProjectionErrorScale(cameras, tracks);
    std::cout << "reprojection rms (px): " << rms << " tracks " << tracks.tracks.size() << "\n";
    EXPECT_LT(rms, 3.0 * noisePx);
}

} // namespace velkad::test
