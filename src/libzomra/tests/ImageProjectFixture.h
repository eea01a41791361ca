#pragma once
// A project in a fresh directory with camera models and images whose files
// the image-preparation tests write themselves.

#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"

#include <velkad/test/TestSupport.h>

#include <zomra/camera/CameraModels.h>

#include <QString>

#include <memory>
#include <vector>

namespace velkad::test {

struct ImageProject {
    zomra::Param param;
    zomra::CameraImageVector cameras;

    ImageProject()
    {
        param.setName(QStringLiteral("site"));
        param.setWorkspace(tempDir());
    }

    // A camera model of w x h pixels; a range for `type` when min < max.
    std::uint64_t addCamera(const QString& name, std::uint64_t w, std::uint64_t h, zomra::DataType type = zomra::DNone,
                            double min = 0.0, double max = 0.0)
    {
        zomra::CameraData c;
        c.setName(name);
        c.params.width = w;
        c.params.height = h;
        if (type != zomra::DNone)
            c.params.pixelRanges.push_back({type, min, max});
        return param.inputs().addCamera(c);
    }

    // Bands of the given weights for a camera model.
    void setWeights(std::uint64_t cameraId, const std::vector<double>& weights)
    {
        zomra::bands_t bands(QStringLiteral("custom"));
        for (std::size_t i = 0; i < weights.size(); ++i)
            bands.emplace_back(QStringLiteral("b%1").arg(i), 500.0 + 100.0 * double(i), 10.0, weights[i]);
        param.inputs().cameras.at(cameraId).bands = bands;
    }

    // An image at tempDir()/name of the camera's model; its file is the
    // caller's to write (or not).
    std::uint64_t addImage(const QString& name, std::uint64_t cameraId, zomra::DataType type, std::uint64_t bands,
                           bool enabled = true)
    {
        zomra::InputImage input;
        input.setPath(tempPath(name));
        input.cameraId = cameraId;
        input.exif.dataType = type;
        input.exif.bandCount = bands;
        input.exif.pageCount = 1;
        input.enabled = enabled;
        param.inputs().addImage(input);
        auto model = std::make_shared<zomra::PerspectiveCamera0>(100.0, 2.0, 2.0, 4, 4);
        zomra::CameraImage image(zomra::CalibCamera(model, zomra::ShutterGlobal));
        image.setPath(input.path);
        image.enabled = enabled ? 2 : 0;
        cameras.cameras.push_back(image);
        return param.inputs().images.size() - 1;
    }
};

} // namespace velkad::test
