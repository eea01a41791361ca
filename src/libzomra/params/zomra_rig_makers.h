#pragma once
// Rig makers: step workers that turn the images of a project into the images
// of one camera rig. A maker makes one camera model per enabled rig camera of
// its rig model, builds the project rig (zomra::Rig) from the model, assigns
// every rig image to its rig camera and, in its last step, replaces the
// project inputs by the result.
//
// - MultipageRigMaker: multi-page TIFF images (one page per enabled rig
//   camera; each is split into one TIFF per page) and single images tagged
//   with a rig camera index. Images that are not part of the rig are carried
//   over unchanged.
// - FileStructRigMaker: one directory of images per rig position; only the
//   images of those directories are kept.
//
// Split pages: page k of image "D/B.tif" goes to "<base>_cam<p+1>/B_<p+1>.tif",
// p the position of the k-th enabled camera, <base> the split directory
// (when set) or D. Each page file gets the metadata of the image with its
// rig camera index p, a rig camera serial number and the image's geotag.
//
// Threading: a maker runs on one thread. It keeps a reference to the source
// inputs, which must outlive it and must not be touched by anyone else until
// the run has ended (the last step replaces them). Page files are outside
// input: every metadata or raster error becomes a failed split (logged),
// never an exception.

#include "libzomra/params/zomra_inputs.h"

#include <zomra/framework/Worker.h>
#include <zomra/model/CameraData.h>
#include <zomra/model/InputImage.h>
#include <zomra/model/Rig.h>

#include <QString>

#include <string>
#include <vector>

namespace zomra {

class CameraRigMaker : public Worker
{
public:
    // Keeps a reference to the inputs and a copy of the model.
    CameraRigMaker(Inputs& inputs, const RigModel& model);
    ~CameraRigMaker() override;

    // Same class, equal rig models (RigModel::equal) and the same model
    // source.
    virtual bool equal(const CameraRigMaker& other) const;
    virtual const char* className() const = 0;
    // Whether the image belongs to the rig (as the camera at `position` for
    // makers that know the position of an image beforehand).
    virtual bool partOfTheRig(const InputImage& image, std::uint64_t position) const = 0;

    const RigModel& rigModel() const { return m_model; }

    // One default camera model per enabled position, in position order,
    // named after the position's camera name (when it has one) and with its
    // bands (as user bands, when it has any).
    void getRigCameras(std::vector<CameraData>& cameras) const;

    // Fills the working inputs: the source camera models of the images that
    // are not split (pageLists[i] empty; all images when pageLists is
    // shorter are taken as split), the source rigs whose cameras are all
    // there, the rig cameras (their ids are set), and the rig built from the
    // model with the rig cameras at its enabled positions, unless it shares
    // cameras with a rig already there.
    void copyCameras(const Inputs& inputs, std::vector<CameraData>& cameras,
                     const std::vector<std::vector<std::string>>& pageLists);

    // The rig camera of the enabled position `position`, counted among the
    // enabled positions; nullptr for a disabled position or one that does
    // not exist.
    const CameraData* rigCameraOfPosition(std::uint64_t position) const;

protected:
    // Empty working inputs with the coordinate systems of the source.
    void resetWorkingInputs();
    // Sorts the working inputs, hands them to the source and empties them.
    void finish();

    RigModel m_model;
    Inputs& m_source;
    Inputs m_work;
    std::vector<CameraData> m_rigCameras;
};

class MultipageRigMaker : public CameraRigMaker
{
public:
    MultipageRigMaker(Inputs& inputs, const RigModel& model);
    ~MultipageRigMaker() override;

    const char* className() const override { return "MultipageRigMaker"; }
    // multipageRigImage(model, image); the position is not used.
    bool partOfTheRig(const InputImage& image, std::uint64_t position) const override;

    // Steps: 0..N-1 split source image i; N make the rig cameras and the
    // rig; N+1..2N place source image i-(N+1); the last one also hands the
    // result to the source inputs. No steps (false) without images.
    bool do_init(unsigned long& steps) override;
    bool do_step(unsigned long i) override;

    // Where split pages go (see the file comment); null: beside the image.
    void setSplitDir(const QString& dir) { m_splitDir = dir; }
    const QString& splitDir() const { return m_splitDir; }

    // The metadata fits the model: a multi-page rig image whose page count
    // equals the model's enabled camera count and whose camera model is the
    // reference camera's, or a single tagged image whose rig camera index is
    // a position of the model whose camera model it has (letter case
    // ignored).
    static bool matchingExif(const RigModel& model, const ExifInfo& exif);
    // matchingExif, and: a multi-page image must be a TIFF; a single tagged
    // image must have the bands of its position's camera (the same count,
    // the camera's count 0, or the count without the camera's garbage
    // bands).
    static bool multipageRigImage(const RigModel& model, const InputImage& image);

    // Splits source image `index` (see the file comment) and fills its page
    // list and page metadata; a single tagged image's page list is its own
    // path. With overwrite false and every page file present, the existing
    // files are taken and their metadata read. False, page list empty, when
    // the image is not part of the rig or cannot be split.
    bool splitRigMultipageImage(std::uint64_t index, bool overwrite);

    const std::vector<std::vector<std::string>>& pageLists() const { return m_pages; }
    const std::vector<std::vector<ExifInfo>>& pageExifs() const { return m_pageExifs; }

private:
    void placeImage(std::uint64_t j);
    bool writePageMetadata(const InputImage& image, const QStringList& pagePaths);

    QString m_splitDir;
    std::vector<std::vector<std::string>> m_pages;
    std::vector<std::vector<ExifInfo>> m_pageExifs;
};

class FileStructRigMaker : public CameraRigMaker
{
public:
    // One directory per rig position, in position order.
    FileStructRigMaker(Inputs& inputs, const RigModel& model, const std::vector<std::string>& directories);
    ~FileStructRigMaker() override;

    const char* className() const override { return "FileStructRigMaker"; }
    // Also the same directories in the same order.
    bool equal(const CameraRigMaker& other) const override;
    // The image has metadata, `position` is a position of the model, the
    // camera model of that position is the image's (letter case ignored),
    // the serial numbers do not contradict, and the bands fit (as for
    // MultipageRigMaker::multipageRigImage).
    bool partOfTheRig(const InputImage& image, std::uint64_t position) const override;

    // Lists the images of every directory (files the raster library opens),
    // cut to the smallest count m over the directories listed; steps =
    // m * directories + 2: 0 makes the rig cameras and the rig, then one step
    // per file (directory by directory), the last hands the result to the
    // source inputs. No steps with the wrong number of directories, a
    // detection other than by directory, or an empty directory.
    bool do_init(unsigned long& steps) override;
    bool do_step(unsigned long i) override;

    const std::vector<std::string>& directories() const { return m_directories; }
    const std::vector<std::vector<std::string>>& fileLists() const { return m_files; }

private:
    std::vector<std::string> m_directories;
    std::vector<std::vector<std::string>> m_files;
    std::size_t m_perDirectory = 0;
};

} // namespace zomra
