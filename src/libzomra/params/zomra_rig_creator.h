#pragma once
// Finds the camera rigs that the images of a project form and creates the
// rig makers that turn those images into rig images (RigMakers.h).
//
// Three situations:
// - images that describe their rig themselves (multi-page images, one page
//   per rig camera, and single images tagged with a rig name and a rig
//   camera index): createMultipageRigMakers recognises every rig, finds its
//   model in the camera database (or builds one from the metadata) and makes
//   one multi-page rig maker per distinct rig;
// - a rig model chosen by the user for such images: createMultipageRigMaker;
// - a rig model chosen by the user with one directory of images per rig
//   position: createFileStructureRigMaker.
//
// Images of a Tetracam multi-camera array need the array's camera
// configuration file (.mca); when it is missing or unreadable the creator
// says so through its signals and creates nothing more.
//
// Threading: lives on the caller's thread; the signals are emitted directly
// during the calls (a slot connected to tetracamMCAPathRequired() may set the
// path before the call goes on). The makers it creates keep references to
// the inputs they were made for and run later, one at a time. Nothing here
// throws.

#include "libzomra/params/zomra_rig_makers.h"

#include <zomra/model/Rig.h>

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zomra {

class Inputs;
class TetracamMCAReader;

// The creator's working record for one possible rig.
struct RigCandidate {
    QString serialNumber;
    // Detection by metadata, first (sameCount) flag set, not Tetracam.
    rig_filter_t filter{0, QString(), RigDetectionMetadata};
    RigModel model;
    bool makerCreated = false;

    // Both filter flags, the filters and the serial numbers are equal.
    bool operator==(const RigCandidate& o) const;
};

class RigCreator : public QObject
{
    Q_OBJECT
public:
    explicit RigCreator(QObject* parent = nullptr);
    ~RigCreator() override;

    // Releases all makers.
    void clear();
    void setMultipageSplitDir(const QString& dir) { m_splitDir = dir; }
    void setTetracamMCAPath(const QString& path) { m_mcaPath = path; }
    const QString& multipageSplitDir() const { return m_splitDir; }
    const QString& tetracamMCAPath() const { return m_mcaPath; }

    const std::vector<std::shared_ptr<CameraRigMaker>>& makers() const { return m_makers; }

    // Some image has metadata naming a rig.
    static bool rigInExif(const Inputs& inputs);

    // Reads the configuration file into `reader`: the set path, else (when
    // the database knows a rig of the image's camera model) the path a slot
    // of tetracamMCAPathRequired() sets. True when the reader then holds at
    // least one camera. Signals: tetracamMCAReadFailed() for an unreadable
    // file, tetracamMCAPathMissing() when no path was given,
    // rigModelNotInCameraDB(model) when the database knows no such rig.
    bool readMCA(TetracamMCAReader& reader, const ExifInfo& exif) const;

    // Replaces the makers by one multi-page rig maker per rig found in the
    // images. True when a maker exists afterwards, and for inputs without
    // images; false at once when a needed camera configuration cannot be
    // read (makers made so far stay).
    bool createMultipageRigMakers(Inputs& inputs, bool dbModelsOnly);

    // The rig model and the filter of the first rig found in the images,
    // without reading a camera configuration and without makers. False when
    // no rig fits.
    bool getMultipageRigModel(const std::vector<InputImage>& images, bool dbModelsOnly, RigModel& model,
                              rig_filter_t& filter) const;

    // Clears the makers and adds one multi-page rig maker for the model.
    bool createMultipageRigMaker(Inputs& inputs, const RigModel& model);
    // Adds a multi-page rig maker for the model (with the split directory)
    // unless an equal maker exists; true when added.
    bool addMultipageRigMaker(Inputs& inputs, const RigModel& model);
    // Clears the makers; with one directory per model position, adds a
    // file-structure rig maker unless an equal one exists. True when added.
    bool createFileStructureRigMaker(Inputs& inputs, const RigModel& model, const QStringList& dirs);

signals:
    void rigModelNotInCameraDB(QString cameraModel) const;
    void tetracamMCAPathRequired() const;
    void tetracamMCAPathMissing() const;
    void tetracamMCAReadFailed() const;

private:
    using RigImageGroups = std::map<QString, std::vector<std::uint64_t>>;

    bool findRigs(const std::vector<InputImage>& images, Inputs* inputs, bool dbModelsOnly, RigModel* firstModel,
                  rig_filter_t* firstFilter);
    bool lookUpRigModel(RigCandidate& candidate, std::vector<RigCandidate>& cache, const TetracamMCAReader& reader,
                        bool dbModelsOnly) const;

    std::vector<std::shared_ptr<CameraRigMaker>> m_makers;
    QString m_splitDir;
    QString m_mcaPath;
};

// The filter of a multi-page image: one camera per page (per camera of the
// configuration for a Tetracam image when `reader` holds cameras; absent
// cameras disabled). False for an image without metadata, one that is not
// multi-page, or fewer than two cameras.
bool filterFromMultipageImage(const ExifInfo& exif, const TetracamMCAReader& reader, rig_filter_t& filter,
                              bool& tetracam);
// Enters a tagged single image into the group of its rig name (lower case),
// at its rig camera index; the first image of an index wins. Indexes at or
// above kMaxRigCameras are refused (false).
bool addToRigImageGroup(std::uint64_t index, const ExifInfo& exif,
                        std::map<QString, std::vector<std::uint64_t>>& groups);
// The filter of a group of tagged images, one camera per slot (empty slots
// disabled). False for fewer than two slots, or, for Tetracam images, fewer
// than two cameras the configuration lists.
bool filterFromImageGroup(const std::vector<InputImage>& images, std::vector<std::uint64_t>& indexes,
                          const TetracamMCAReader& reader, rig_filter_t& filter, bool& tetracam);
// Copies the rig-relative angles of the group's images into the model's
// secondary cameras, unless the model comes from the user's database or an
// edited internal one.
void copyImageRigRelatives(const std::vector<InputImage>& images, const std::vector<std::uint64_t>& indexes,
                           RigModel& model);

// The largest number of cameras a rig described by image metadata may have.
constexpr std::uint64_t kMaxRigCameras = 64;

} // namespace zomra
