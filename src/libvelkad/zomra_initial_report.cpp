#include "libvelkad/zomra_initial_report.h"

#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/report/zomra_initial_report.h"

#include <zomra/file/File.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/log/Log.h>

#include <QDir>

#include <exception>

namespace zomra {

bool writeInitialReport(Param& param, const ProcCoordConverter& converter, const CameraImageVector& cameras,
                        PointTrackVector& tracks, const PointTrackControlVector& controlPoints, const QString& title,
                        const QString& elapsed, bool failed)
{
    try {
        const QString temp = tempDir(param);
        if (!QDir().mkpath(temp))
            return false;
        if (!writeInitialQualityReport(param, converter, cameras, tracks, controlPoints, title, elapsed, failed))
            return false;
        if (!QDir(temp).removeRecursively())
            return false;
        return saveInitialExports(param, cameras, tracks, controlPoints);
    } catch (const std::exception& e) {
        log_error() << "Report processing: " << e.what() << "!";
    }
    return false;
}

void markAllImagesDone(const Inputs& inputs)
{
    for (const InputImage& image : inputs.images)
        serviceProgress()->setCurrentImage(image.path, 1);
}

} // namespace zomra
