#pragma once
// The parameter service: holds the parameter set of the one project open in
// the program, loads a project file into it, and keeps the list of merged
// projects whose results the merge step reads.
//
// Observers (main window, project-loading thread, command-line runner) talk
// to the service only through its Qt signals. An observer that must answer a
// question of the loading sequence (missing images, an image coordinate
// system without definition) answers inside its slot, while the signal is
// being emitted, by calling fixImagePaths() or setUserCancelation(): the
// service reads the answer right after the emission returns. Connect such
// slots with Qt::DirectConnection (or automatic connection to an object of
// the loading thread); an answer that arrives later does not affect the
// load in progress.
//
// Threads: a project is loaded on the caller's thread and every signal is
// emitted on it. The service takes no lock; only one thread at a time may
// use it (one project loads at a time).
//
// Outcome of loading: always a ProjectLoadResult (libzomra/params/ParamEnums.h),
// never an exception of the service's own. After a failure the parameter set
// keeps what was read so far and projectLoaded() is false.

#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_enums.h"
#include "libzomra/params/zomra_camera_loader.h"

#include <zomra/framework/Service.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace zomra {

class Inputs;

namespace log {
class OstreamLogSink;
}

class ParamService : public QObject, public Service
{
    Q_OBJECT

public:
    // The progress value that ends a load (loadingSteps()).
    static constexpr int kLoadingSteps = 100;

    // Starts with an undefined parameter set, no project loaded, no log.
    explicit ParamService(QObject* parent = nullptr);
    // Closes the project log if one is open.
    ~ParamService() override;

    // --- the open project -----------------------------------------------------

    Param& param() { return m_param; }
    const Param& param() const { return m_param; }
    // A project has been loaded and passed its checks; cleared by closeProject.
    bool projectLoaded() const { return m_projectLoaded; }

    // Loads the project file at path as the open project. Progress values go
    // out through loadingProgress(): 10, 15, 20, values rising per image to
    // 95, 97, then with `check` 98, 99, 100. Returns
    //   ProjectFileMissing (0)     no file at path;
    //   ProjectFileBadFormat (1)   schema check failed, file unreadable, or
    //                              the inputs failed Param::validateInputs;
    //   ImagePathsNotReplaced (2)  images still missing after the observers
    //                              of invalidImagePaths() were asked;
    //   3                          a project is already loaded (nothing but
    //                              the cancel flag changes);
    //   4                          with `check`: fewer than three enabled images;
    //   CamerasLoadError (5)       the camera loader failed (loadCameras);
    //   UserCancelled (6)          an observer cancelled;
    //   ProjectLoaded (9)          loaded.
    // `initLog` opens the project log (initializeLog) before reading.
    // The application state goes to Loading at the start (not for 3) and to
    // Loaded on success. The process-wide foot-unit preference is set from
    // the project's output system. A processing area stored in WGS84 is
    // converted to the output system, or dropped with a warning when it
    // cannot be.
    ProjectLoadResult parseXmlProject(const QString& path, bool check, bool initLog);

    // Checks that every image file exists (asking the observers once through
    // invalidImagePaths() when one does not), then walks the images emitting
    // progress from progress + 5 up to 95; progress ends at 95. Returns 9,
    // 6 (cancelled) or 2 (still missing, logged as information i0023).
    // progress must be below 90.
    ProjectLoadResult loadExif(int& progress);

    // Final checks of a load: 4 with fewer than three enabled images; asks
    // the observers through invalidImageCS() when the image system has no
    // definition (6 if they cancel); emits disabledOutputCS() for a switched-
    // off output system; then progress 98, 99, 100, state Loaded and 9.
    ProjectLoadResult checkZrd(int& progress);

    // Clears the cancel flag and runs a CameraLoader over `inputs` with the
    // current mismatch action, `newProject`, models from EXIF allowed and
    // `requiredBands`. The loader's four warnings are re-emitted as this
    // service's signals of the same names (observers may cancel from their
    // slots). Returns the loader's result: false when it failed or the user
    // cancelled (hasUserCancelled() then tells which).
    bool loadCameras(Inputs& inputs, bool newProject, const QStringList& requiredBands);

    // Closes the project log, empties the parameter set, clears
    // projectLoaded and removes the closed project's temporary directory.
    // The service is ready for another parseXmlProject afterwards.
    void closeProject();
    // Closes the current project log, then, for a defined parameter set,
    // creates the results directory and appends every log line of the
    // process to logPath(param()) until finishLog or closeProject.
    void initializeLog();
    void finishLog();
    bool hasProjectLog() const { return m_logSink != nullptr; }

    // Clears the cancel flag and returns r; every exit of the loading
    // sequence goes through it.
    ProjectLoadResult resetAppStateAndReturn(ProjectLoadResult r);
    int loadingSteps() const { return kLoadingSteps; }

    // --- answers of observers and state queries -------------------------------

    // Called by an observer from its slot to cancel the load in progress.
    void setUserCancelation() { m_userCancelled = true; }
    bool hasUserCancelled() const { return m_userCancelled; }

    // What the camera loader does when a project camera model differs from
    // the database's; CameraMismatchNoPreference at start.
    void setCameraMismatchAction(CameraMismatchAction action) { m_cameraMismatchAction = action; }
    CameraMismatchAction cameraMismatchAction() const { return m_cameraMismatchAction; }

    // True when an image file of the open project is missing; the first one
    // (project order) is then remembered as lastAccessedInvalidImage().
    bool hasInvalidImagePaths() const;
    const QString& lastAccessedInvalidImage() const { return m_lastInvalidImage; }
    // Image paths have no length limit: always true.
    bool hasValidPathSizes() const { return true; }
    // The image coordinate system has a definition text.
    bool hasValidImgCS() const;

    // --- repair of moved images ---------------------------------------------------

    // The one folder below the project directory that holds a file named like
    // lastAccessedInvalidImage(); empty when none or ambiguous.
    QString findImageFolderForInvalidImagePath() const;
    // Repairs the image paths from the missing image's directory and the
    // folder that now holds it, step-1 result files included; true when an
    // image path changed. On false the parameter set is unchanged. Meant for
    // observers of invalidImagePaths().
    bool fixImagePaths(const QString& folder);

    // --- merge bookkeeping ----------------------------------------------------

    // Project files of merged projects whose step-1 results are complete.
    void addPathToResultFiles(const QString& path) { m_resultFiles.append(path); }
    void clearResultFiles() { m_resultFiles.clear(); }
    const QStringList& resultFiles() const { return m_resultFiles; }

signals:
    // The freshly read parameter set written back to text (not the raw file).
    void originalXmlContent(QString msg);
    void loadingProgress(int val);
    // An image file is missing; see lastAccessedInvalidImage(). Answer in the
    // slot (repair the paths, or setUserCancelation()).
    void invalidImagePaths();
    // The image coordinate system has no definition; answer in the slot.
    void invalidImageCS();
    // The stored output system is the switched-off one ("DISABLED_OUT_CS").
    void disabledOutputCS();
    // A successful load with `check` of a project that names a template.
    void applyTemplate(QString templateName) const;
    // Warnings of the camera loader, forwarded to the observers.
    void warnTooManyCameraModels();
    void warnRotatedImages(QString cameraModelName);
    void warnReqBandsMissing(QString bandsName);
    void warnEstimatedCameraParams(QString cameraModelName, bool pixelSize, bool focalLength);

private:
    void emitProgress(int value);
    void convertProcessingArea();

    Param m_param;
    std::unique_ptr<log::OstreamLogSink> m_logSink;
    bool m_userCancelled = false;
    bool m_projectLoaded = false;
    CameraMismatchAction m_cameraMismatchAction = CameraMismatchNoPreference;
    mutable QString m_lastInvalidImage;
    QStringList m_resultFiles;
};

// Owner of the process-wide parameter service. instance() creates it on
// first use (thread-safe initialisation); it lives until process exit.
class ZomraServices
{
public:
    static ZomraServices* instance();
    virtual ~ZomraServices();

    ParamService* paramService() const { return m_paramService; }

    ZomraServices(const ZomraServices&) = delete;
    ZomraServices& operator=(const ZomraServices&) = delete;

private:
    ZomraServices();

    ParamService* m_paramService; // owned
};

// The process-wide parameter service; never null.
ParamService* serviceParam();

} // namespace zomra
