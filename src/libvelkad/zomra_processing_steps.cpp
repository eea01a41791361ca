#include "libvelkad/zomra_processing_steps.h"

#include "libvelkad/zomra_initial_processing_driver.h"
#include "libvelkad/zomra_merge_driver.h"
#include "libvelkad/zomra_processing_entries.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_dirs.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/params/zomra_param_printer.h"
#include "libzomra/report/zomra_failure_message.h"
#include "libzomra/services/param_service.h"

#include <zomra/framework/Services.h>
#include <zomra/framework/Worker.h>
#include <zomra/framework/Time.h>
#include <zomra/log/Log.h>

#include <omp.h>

#include <exception>

namespace processing {

using namespace zomra;

namespace {

const char* const kDashes = "--------------------------------------------";

bool notBuilt(const char* what)
{
    serviceApplicationState()->setProcFailure(1, QString::fromLatin1(what) + " is not available in this build.",
                                              QString());
    log_error() << failure_message::message();
    return false;
}

// Runs an entry point; an exception becomes failure 1 with its text.
template <class F>
bool guarded(const char* step, F&& f)
{
    QString text;
    try {
        return f();
    } catch (const std::exception& e) {
        text = QString::fromLocal8Bit(e.what());
    } catch (...) {
        text = "unknown exception";
    }
    serviceApplicationState()->setProcFailure(1, QString::fromLatin1(step) + " failed: " + text, QString());
    log_error() << failure_message::message();
    return false;
}

void setUsage(int key, double value)
{
    serviceUsageStats()->setValue(static_cast<UsageStatsService::UsageKey>(key), value);
}

bool runStep(const char* name, const char* label, int usageKey, bool setThreads, const std::function<bool()>& entry)
{
    if (setThreads)
        omp_set_num_threads(getProcessingResources()->maxCPUs());
    printParams(serviceParam()->param());
    const time::TimePoint start = time::now();
    serviceUsageStats()->setValue(static_cast<UsageStatsService::UsageKey>(usageKey), 0);
    const bool ok = guarded(name, entry);
    log_info() << label << time::elapsed(start, true) << " / " << time::elapsedMinutes(start) << " min.";
    setUsage(usageKey, time::elapsedSeconds(start));
    return ok;
}

} // namespace

EntryPoints& entryPoints()
{
    static EntryPoints points{
        [] { return doInitialProcessing(); },
        [] { return doDenseProcessing(); },
        [] { return notBuilt("DSM and orthomosaic generation"); },
        [](std::vector<Param>& projects, bool flag) { return doMergeProcessing(projects, flag); },
    };
    return points;
}

void printParams(Param& param)
{
    log_info() << kDashes;
    ParamIO::printParam(param);
    log_info() << kDashes;
}

void setNumThreads(Param&)
{
    omp_set_num_threads(getProcessingResources()->maxCPUs());
}

bool doInitial()
{
    return runStep("Initial processing", ">>>Step1<<< done in ", 0, true, entryPoints().initial);
}

bool doDense()
{
    return runStep("Point cloud densification", ">>>Step2<<< done in ", 1, false, entryPoints().dense);
}

bool doOrtho()
{
    return runStep("DSM and orthomosaic", ">>>Step3<<< done in ", 2, false, entryPoints().ortho);
}

bool doMerge(bool flag)
{
    return guarded("Project merge", [flag] {
        Param& open = serviceParam()->param();
        const time::TimePoint start = time::now();
        omp_set_num_threads(getProcessingResources()->maxCPUs());
        makeFirstStepDirs(open);
        printParams(open);
        const bool hasRoi = open.hasRoi();
        std::vector<Param> projects;
        int complete = 0;
        const QStringList files = serviceParam()->resultFiles();
        for (const QString& path : files) {
            Param p{QString(), QString(), Inputs()};
            if (!p.loadFromFile(path)) {
                // Merging whatever the loader left would merge a wrong project.
                serviceApplicationState()->setProcFailure(1, "Cannot load the project " + path + " to merge.",
                                                          QString());
                log_error() << failure_message::message();
                return false;
            }
            if (!hasRoi)
                p.setRoi({});
            if (hasAllFirstStepResults(p))
                ++complete;
            projects.push_back(p);
        }
        const bool ok = entryPoints().merge(projects, flag);
        serviceUsageStats()->increaseCount(
            static_cast<UsageStatsService::UsageKey>(complete < files.size() ? 15 : 22));
        log_info() << ">>>Merge<<< done in " << time::elapsed(start, true) << " / " << time::elapsedMinutes(start)
                   << " min.";
        return ok;
    });
}

} // namespace processing
