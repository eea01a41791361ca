#include "libvelkad/zomra_initial_report.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/report/zomra_initial_report.h"
#include "libzomra/report/initial_html_sections.h"
#include "libzomra/params/zomra_template.h"
#include "libvelkad/services/zomra_lightweight_services.h"
#include "libvelkad/services/zomra_templates_service.h"
#include "libvelkad/zomra_sky_segmentation.h"

#include <zomra/file/File.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/log/Log.h>

#include <QDir>

#include <exception>
#include <stdexcept>

namespace zomra {

void installReportHooks()
{
    html::setTemplateMatcher([](const Param& param) {
        html::TemplateMatch match;
        const velkad::TemplatesService* templates = velkad::serviceTemplates();
        if (!templates)
            throw std::runtime_error("no template service");
        match.name = templates->matchWith(param.processingOptions(), &param.inputs());
        if (!match.name.isEmpty()) {
            try {
                match.userDefined = templates->getTemplate(match.name).isUserDefined();
            } catch (const std::out_of_range& e) {
                throw std::runtime_error(e.what());
            }
        }
        return match;
    });
    html::setSkyMaskingCheck([](const Param& param) { return containsBebopImages(param.inputs().images); });
}

bool writeInitialReport(Param& param, const ProcCoordConverter& converter, const CameraImageVector& cameras,
                        PointTrackVector& tracks, const PointTrackControlVector& controlPoints, const QString& title,
                        const QString& elapsed, bool failed)
{
    installReportHooks();
    try {
        if (!failed) {
            const geo::CoordSystem& out = param.inputs().outCS;
            setOrthoResolutionFromTracks(param.ortho(), tracks, out.unit(), out.linearUnitFactor());
        }
        const QString temp = tempDir(param);
        if (!QDir().mkpath(temp))
            return false;
        if (!writeInitialQualityReport(param, converter, cameras, tracks, controlPoints, title, elapsed, failed))
            return false;
        if (!QDir(temp).removeRecursively())
            return false;
        // The exports renumber the control points; the stored ones keep theirs.
        PointTrackControlVector exported = controlPoints;
        return saveInitialExports(param, converter, cameras, tracks, exported);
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
