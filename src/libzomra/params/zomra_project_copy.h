#pragma once
// Copying a project with all its results to a new project file path.
//
//   ParamCopier copier(openParam, "/data/site2.zrd");   // throws on bad path
//   if (Worker::manage(copier, "Saving Project As: Copying Results ...", 1))
//       adopt(*copier.getNewParamInstance());            // then save it
//
// The constructor checks the new path and prepares the copy's parameter set
// (same inputs and options, new name and workspace). The run creates the
// copy's step directories, copies every existing result file into the new
// results tree (file names that start with the old project name get the new
// one), then points the copied mesh files at the copy's texture. Images are
// not copied: the copy keeps the source project's image paths. The copy's
// project file is not written here.
//
// Failures: the constructor throws std::runtime_error with a coded text
// ("Error e0039a:\n\n..."); a failed copy step fails the run with the file
// copier's message. The copier never removes anything but a mesh archive it
// copied itself, and it refuses a target whose results directory already
// holds files, so a caller that removes the new results directory after a
// failed run only ever removes what the copy created.
//
// The source parameter set must outlive the copier and not change while it
// runs. One thread (see FileCopier).

#include "libzomra/params/zomra_file_copier.h"
#include "libzomra/params/zomra_param.h"

#include <QString>

#include <memory>

namespace zomra {

class ParamCopier : public FileCopier {
public:
    ParamCopier(const Param& sourceParam, const QString& newProjectFile);
    ~ParamCopier() override;

    // Creates the copy's directories and lists the file pairs; steps is the
    // number of pairs plus one for the texture update.
    bool do_init(unsigned long& steps) override;
    // The copy of pair i, or for the last step updateTextureName().
    bool do_step(unsigned long i) override;

    // Makes the copied mesh files name the copy's texture file. False when a
    // mesh file cannot be rewritten.
    bool updateTextureName();

    // The parameter set of the copy; owned by the copier.
    Param* getNewParamInstance();

private:
    struct Pimpl;
    std::unique_ptr<Pimpl> m;
};

} // namespace zomra
