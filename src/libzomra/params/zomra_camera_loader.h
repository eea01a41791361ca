#pragma once
// Settles the camera models of a project's inputs: every image gets a camera
// model from the project, the camera database or its own metadata, camera
// models whose images come from different cameras are split, and the rigs
// are brought into line with the database's rig models.
//
// Three sources compete for a camera model: the project (what the project
// file or an earlier step stored), the database (internal or user part) and
// the images' metadata (parameters estimated from EXIF). What wins when the
// project's model differs from the database's is the mismatch action.
//
// Side effects: the inputs' camera models, image camera ids and rigs are
// changed in place; new camera models, added band configurations and rig
// models go to the process-wide camera database (serviceCamDB()), always
// into its user part.
//
// Warnings go out as Qt signals on the loader's thread. Right after each
// warning the loader asks its cancellation callback (the parameter service
// passes its cancel flag), which an observer may set from its slot; a
// cancellation ends the load with false. Changes made before stay.
//
// Threads: one loader serves one load() on one thread. No lock is taken; the
// inputs must not be used by another thread meanwhile.

#include <zomra/cameradb/CameraModelDb.h>
#include <zomra/model/CameraData.h>
#include <zomra/model/InputImage.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <iosfwd>

namespace zomra {

class Inputs;

namespace log {
class LogStreamer;
}

// What wins when a project camera model differs from the database's model
// of the same camera.
enum CameraMismatchAction : std::int32_t {
    CameraMismatchNoPreference = 0, // the project's model, with the conflict logged
    CameraMismatchFromProject = 1,  // the project's model
    CameraMismatchFromDatabase = 2, // the database's model
};

// "no preference", "from Project file", "from Camera database"; other values
// print as their number.
std::ostream& operator<<(std::ostream& os, CameraMismatchAction action);
log::LogStreamer& operator<<(log::LogStreamer& s, CameraMismatchAction action);

// Resets a camera model that cannot serve images with this metadata. Nothing
// happens when the metadata is empty or compatible (exif::compatible without
// the band check). Otherwise the model's parameters are cleared (its name is
// kept, its image size becomes 0x0) and, when the name is valid and the
// metadata has a serial number, the model takes that serial number. Logs a
// debug line when the model had an image size.
void clearIncompatibleCamera(const ExifInfo& exif, CameraData& camera);

class CameraLoader : public QObject
{
    Q_OBJECT

public:
    // Nothing happens until load(). `inputs` must outlive the loader.
    // newProject: the inputs belong to a project being created (rather than
    // one loaded from its file or merged). createCamerasFromExif: a model may
    // be estimated from the metadata when neither the project nor the
    // database has one. requiredBands: band names the user asked for.
    // cancelled: asked right after each warning; true ends the load. Empty:
    // the load is never cancelled.
    CameraLoader(Inputs& inputs, CameraMismatchAction action, bool newProject, bool createCamerasFromExif,
                 const QStringList& requiredBands, std::function<bool()> cancelled = {});

    // Splits camera models by the images' metadata, settles every camera
    // model that some image uses, then every rig. True when nothing failed
    // and the user did not cancel; a failure or cancellation is logged at
    // error level (": " and the reason) and gives false. Never throws.
    bool load();

    // Recomputes where every camera model and every rig of the inputs comes
    // from (CameraModelDb::calcCameraSource / calcRigSource) and stores the
    // changed ones. Changes nothing else.
    static void updateCameraSource(Inputs& inputs);

signals:
    // The images fall into more than 30 groups of similar metadata.
    void warnTooManyCameraModels();
    // A new camera model with portrait images (width below height) that the
    // database does not know is being added.
    void warnRotatedImages(QString cameraModelName);
    // A camera lacks the required band names, or no band list can be made
    // from them.
    void warnReqBandsMissing(QString bandsName);
    // A model estimated from the metadata got a default pixel size and/or
    // focal length because the metadata lacked them.
    void warnEstimatedCameraParams(QString cameraModelName, bool pixelSize, bool focalLength);

private:
    void splitCamerasWithDistinctExif();
    void loadCameras();
    void loadCamera(const ExifInfo& exif, CameraData& camera);
    void getCameraModelDB(const CameraData& camera, const ExifInfo& exif, CameraModelFromDB& model,
                          bool& fromDB) const;
    void synchronizeCameraWithDB(CameraData& camera, CameraModelFromDB& model);
    bool createCameraFromExif(const ExifInfo& exif, CameraData& camera);
    void addCameraModel(const CameraData& camera, const ExifInfo& exif);
    bool addCameraBandsToDB(CameraModelFromDB& model, const bands_t& bands);
    bool findRequiredBands(const CameraData& camera, const CameraModelFromDB& model, int& index);
    void notifyReqBandsMissing(const CameraData& camera);
    void loadRigs();

    // The unique name of the stored camera model `id`.
    QString uniqueName(std::uint64_t id) const;
    // Database lookups stay in the internal part when the user's database
    // may not be loaded.
    bool restricted() const;
    bool userCancelled() const;

    Inputs& m_inputs;
    CameraMismatchAction m_action;
    bool m_newProject;
    bool m_createCamerasFromExif;
    QStringList m_requiredBands;
    std::function<bool()> m_cancelled;
};

} // namespace zomra
