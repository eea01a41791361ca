#include "libvelkad/zomra_sky_segmentation.h"

#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param_paths.h"

#include <zomra/file/File.h>
#include <zomra/framework/ProcessingResources.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/log/Log.h>
#include <zomra/model/InputImage.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>

namespace zomra {

namespace {

const char* const kProgramName = "nebrin";

bool containsWord(const QString& text, const char* word)
{
    return text.trimmed().contains(QLatin1String(word), Qt::CaseInsensitive);
}

} // namespace

bool isExifMakerParrot(const ExifInfo& exif)
{
    return containsWord(exif.make, "Parrot");
}

bool isCameraModelBebop(const ExifInfo& exif)
{
    return containsWord(exif.model, "Bebop");
}

bool isExifFromBebop(const ExifInfo& exif)
{
    return isExifMakerParrot(exif) && isCameraModelBebop(exif);
}

bool containsBebopImages(const std::vector<InputImage>& images)
{
    return std::any_of(images.begin(), images.end(),
                       [](const InputImage& image) { return isExifFromBebop(image.exif); });
}

QString getBinaryPath(const QString& programDir)
{
    if (programDir.isEmpty() || QDir::isRelativePath(programDir))
        return QString();
    return QDir::cleanPath(programDir + QLatin1Char('/') + QLatin1String(kProgramName));
}

QString getBinaryPath()
{
    if (!QCoreApplication::instance())
        return QString();
    return getBinaryPath(QCoreApplication::applicationDirPath());
}

ChildRunResult runChildProcess(const QString& program, const QStringList& arguments, int timeoutMs, int sliceMs,
                               const std::function<bool()>& shouldStop)
{
    ChildRunResult result;
    if (program.isEmpty() || QDir::isRelativePath(program) || !QFileInfo(program).isFile()) {
        result.status = ChildRunStatus::NotFound;
        return result;
    }
    try {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program, arguments, QIODevice::ReadWrite);
        if (!process.waitForStarted(std::max(timeoutMs, 1000))) {
            result.status = ChildRunStatus::FailedToStart;
            return result;
        }
        QElapsedTimer clock;
        clock.start();
        const int slice = std::max(sliceMs, 1);
        for (;;) {
            const qint64 left = static_cast<qint64>(timeoutMs) - clock.elapsed();
            if (process.waitForFinished(static_cast<int>(std::max<qint64>(1, std::min<qint64>(slice, left)))))
                break;
            if (process.state() == QProcess::NotRunning)
                break;
            const bool stop = shouldStop && shouldStop();
            if (stop || clock.elapsed() >= timeoutMs) {
                process.kill();
                process.waitForFinished(-1);
                result.status = stop ? ChildRunStatus::Stopped : ChildRunStatus::TimedOut;
                return result;
            }
        }
        result.exitCode = process.exitCode();
        if (process.exitStatus() == QProcess::CrashExit)
            result.status = ChildRunStatus::Crashed;
        else
            result.status = result.exitCode == 0 ? ChildRunStatus::Finished : ChildRunStatus::NonZeroExit;
    } catch (const std::exception& e) {
        log_warning() << "Running " << program << " failed: " << e.what();
        result.status = ChildRunStatus::FailedToStart;
    }
    return result;
}

SkySegmentation::SkySegmentation(const Param& param, const QString& programDir)
    : Worker(static_cast<unsigned long>(std::max(1, getProcessingResources()->maxCPUs())))
    , m_param(param)
    , m_programDir(programDir)
{
}

SkySegmentation::~SkySegmentation()
{
    stopAndWait();
}

int SkySegmentation::getNumberOfConcurrentWorkers() const
{
    return std::max(1, getProcessingResources()->maxCPUs() / 3);
}

QString SkySegmentation::programPath() const
{
    return m_programDir.isEmpty() ? getBinaryPath() : getBinaryPath(m_programDir);
}

bool SkySegmentation::do_init(unsigned long& steps)
{
    m_jobs.clear();
    const std::vector<InputImage>& images = m_param.inputs().images;
    for (std::uint64_t i = 0; i < images.size(); ++i) {
        if (!isExifFromBebop(images[i].exif))
            continue;
        const QString label = segmentLabelPath(m_param, i);
        if (!file::exists(label))
            m_jobs.emplace_back(imagePath(m_param, i), label);
    }
    const QString dir = segmentDir(m_param);
    if (!file::exists(dir))
        file::mkdir(dir);
    const QString program = programPath();
    if (program.isEmpty() || !QFileInfo(program).isFile()) {
        log_warning() << "Cannot find the external tool " << (program.isEmpty() ? QString(kProgramName) : program)
                      << "; no sky label images are written.";
        return false;
    }
    steps = m_jobs.size();
    return !m_jobs.empty();
}

bool SkySegmentation::do_step(unsigned long index)
{
    const std::pair<QString, QString>& job = m_jobs.at(index);
    const QString program = programPath();
    const ChildRunResult r = runChildProcess(program, {job.first, job.second}, m_timeoutMs, kPollSliceMs,
                                             [this] { return stopRequested(); });
    switch (r.status) {
    case ChildRunStatus::Finished:
        return true;
    case ChildRunStatus::Stopped:
        return false;
    case ChildRunStatus::NonZeroExit:
        log_warning() << "Sky detection of " << job.first << " ended with exit code " << r.exitCode << ".";
        return true;
    case ChildRunStatus::TimedOut:
        log_warning() << "Sky detection of " << job.first << " did not end within " << m_timeoutMs / 1000
                      << " s and was stopped.";
        return true;
    case ChildRunStatus::Crashed:
        log_warning() << "Sky detection of " << job.first << " crashed.";
        return true;
    case ChildRunStatus::NotFound:
    case ChildRunStatus::FailedToStart:
        log_warning() << "Sky detection of " << job.first << ": " << program << " could not be started.";
        return true;
    }
    return true;
}

void runSkySegmentation(const Param& param, const QString& programDir)
{
    SkySegmentation worker(param, programDir);
    if (!containsBebopImages(param.inputs().images) || !param.initial().automaticSkyMasking)
        return;
    const int n = worker.getNumberOfConcurrentWorkers();
    log_info() << "Bebop sky detection using " << n << " concurrent Workers.";
    if (!Worker::manage(worker, "Detecting sky from Bebop images", static_cast<unsigned long>(n)))
        log_error() << "Failed skyDetection in Bebop images!";
}

} // namespace zomra
