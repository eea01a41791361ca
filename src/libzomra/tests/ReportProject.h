#pragma once
// A project around a synthetic calibrated block for the report and result
// file tests: one camera model, one input image per camera, a workspace in
// the test's temporary directory.

#include "SyntheticBlock.h"

#include "libzomra/coord/zomra_proc_coord_converter.h"
#include <zomra/model/CameraData.h>
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"

#include <velkad/test/TestSupport.h>

#include <QDir>

namespace velkad::test {

struct ReportProject
{
    zomra::Param param;
    zomra::ProcCoordConverter converter;
    SyntheticBlock block;

    explicit ReportProject(const QString& name = QStringLiteral("site"), const QString& cameraName = QStringLiteral("cam"),
                           const SyntheticBlockOptions& options = {})
    {
        param.setName(name);
        param.setWorkspace(tempDir());
        block = makeSyntheticBlock(options);
        zomra::CameraData camera;
        camera.setName(cameraName);
        camera.params.width = 2000;
        camera.params.height = 1500;
        const std::uint64_t id = param.inputs().addCamera(camera);
        for (std::size_t i = 0; i < block.cameras.size(); ++i) {
            zomra::InputImage input;
            input.setPath(block.cameras[i].path);
            input.cameraId = id;
            input.enabled = true;
            param.inputs().addImage(input);
        }
        block.cameras[0].calibCamera->model()->setCameraIndex(id);
        block.cameras[0].calibCamera->model()->setCameraName(cameraName, cameraName);
        block.cameras[0].calibCamera->model()->setPixelSizeUm(4.0);
        block.cameras.computeCameraMap();
        for (auto& t : block.tracks.tracks)
            t.useInBundle = true;
        QDir().mkpath(param.workspaceDir());
    }
};

} // namespace velkad::test
