#pragma once
// Sky label images for the images of Bebop drones, written by the separate
// program nebrin, which is started once per image as a child process.

#include "libzomra/params/zomra_param.h"

#include <zomra/framework/Worker.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace zomra {

struct ExifInfo;
struct InputImage;

// The maker text, trimmed, contains "Parrot" (letter case ignored).
bool isExifMakerParrot(const ExifInfo& exif);
// The camera-model text, trimmed, contains "Bebop" (letter case ignored).
bool isCameraModelBebop(const ExifInfo& exif);
// Both of the above.
bool isExifFromBebop(const ExifInfo& exif);
// At least one image passes isExifFromBebop.
bool containsBebopImages(const std::vector<InputImage>& images);

// The absolute path nebrin is started from: the running program's directory
// followed by "/nebrin". Empty without a Qt application object, so that the
// program is never looked up relative to the working directory or the search
// path.
QString getBinaryPath();
// The same inside a given directory; empty for an empty or relative directory.
QString getBinaryPath(const QString& programDir);

// How a child run ended.
enum class ChildRunStatus {
    NotFound,      // no file at the program path, or the path is not absolute
    FailedToStart, // the process could not be started
    Finished,      // exit code 0
    NonZeroExit,   // exited with another code
    Crashed,       // ended by a signal
    TimedOut,      // killed when the time limit passed
    Stopped        // killed because a stop was requested
};

struct ChildRunResult {
    ChildRunStatus status = ChildRunStatus::NotFound;
    int exitCode = 0;
};

// Runs `program` (an absolute path) with `arguments` to its end. Waits in
// slices of `sliceMs` and asks `shouldStop` after each slice; a stop or the
// passing of `timeoutMs` kills the child and waits for it to go. The child's
// output goes to this program's output. Never throws.
ChildRunResult runChildProcess(const QString& program, const QStringList& arguments, int timeoutMs, int sliceMs,
                               const std::function<bool()>& shouldStop);

// Writes the missing sky label images of the project's Bebop images, one
// nebrin run per image. A failed image is logged at warning level and leaves
// its label image missing; the run still succeeds.
class SkySegmentation : public Worker {
public:
    // Time one image may take before its child is killed.
    static constexpr int kTimeoutMs = 10 * 60 * 1000;
    // Interval between stop polls while a child runs.
    static constexpr int kPollSliceMs = 200;

    // `programDir` is where nebrin is looked for; empty means the running
    // program's directory.
    explicit SkySegmentation(const Param& param, const QString& programDir = QString());
    ~SkySegmentation() override;

    // max(1, maximum CPUs / 3).
    int getNumberOfConcurrentWorkers() const;

    // Collects the images that need a label image and creates the segments
    // directory. False when nebrin is missing (logged at warning level) or
    // when no image needs a label image.
    bool do_init(unsigned long& steps) override;
    // Runs nebrin on job `index`; true unless a stop ended the child.
    bool do_step(unsigned long index) override;

    // The (image path, label path) pairs found by do_init.
    const std::vector<std::pair<QString, QString>>& jobs() const { return m_jobs; }

    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

private:
    QString programPath() const;

    Param m_param;
    QString m_programDir;
    int m_timeoutMs = kTimeoutMs;
    std::vector<std::pair<QString, QString>> m_jobs;
};

// Step 1's sky masking: when the project holds Bebop images and automatic sky
// masking is on, runs the worker; a failure is logged and step 1 goes on.
void runSkySegmentation(const Param& param, const QString& programDir = QString());

} // namespace zomra
