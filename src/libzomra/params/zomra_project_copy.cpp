#include "libzomra/params/zomra_project_copy.h"

#include "libzomra/params/zomra_param_dirs.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/params/zomra_result_files.h"
#include "libzomra/common/zomra_zip_archive.h"
#include "libmesh/core/mesh.h"

#include <zomra/file/File.h>
#include <zomra/log/Log.h>
#include <zomra/text/Text.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>
#include <stdexcept>
#include <vector>

namespace zomra {

namespace {

enum StepKind : int { CopyPair = 0, UpdateTexture = 1 };

[[noreturn]] void refuse(const char* code, const char* reason)
{
    throw std::runtime_error(std::string("Error ") + code + ":\n\nCould not copy project. " + reason);
}

} // namespace

struct ParamCopier::Pimpl {
    const Param* sourceParam;
    Param copy;
    std::vector<int> stepKinds;
};

ParamCopier::ParamCopier(const Param& sourceParam, const QString& newProjectFile)
    : FileCopier(QStringList(), QStringList()), m(new Pimpl{&sourceParam, sourceParam, {}})
{
    if (QFileInfo::exists(newProjectFile))
        refuse("e0039a", "The zrd file already exists.");
    if (file::extension(newProjectFile) != QLatin1String(".zrd"))
        refuse("e0039z", "The new project file must have .zrd extension.");

    const QFileInfo info(newProjectFile);
    m->copy.setWorkspace(QDir::fromNativeSeparators(QDir::cleanPath(info.absolutePath())));
    m->copy.setName(info.completeBaseName());

    const QString sourceResults = resultDir(sourceParam);
    if (!sourceResults.isEmpty() && m->copy.workspaceDir().startsWith(sourceResults, Qt::CaseInsensitive))
        refuse("e0039b", "Choosing a subfolder of the results folder is not allowed.");

    // A failed copy is cleaned up by removing the new results directory; it
    // must therefore never hold anything the copy did not create.
    const QString newResults = resultDir(m->copy);
    if (file::exists(newResults) && !file::empty(newResults))
        refuse("e0039e", "The results folder of the new project already exists and is not empty.");

    const QString workspace = m->copy.workspaceDir();
    if (file::exists(workspace)) {
        // Probe that the project file can be created; NewOnly makes sure the
        // file removed afterwards is the one made here.
        QFile probe(info.absoluteFilePath());
        if (!probe.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::NewOnly))
            refuse("e0039d", "Cannot write file in workspace folder.");
        probe.close();
        probe.remove();
    } else if (!file::mkdir(workspace)) {
        refuse("e0039c", "Cannot access workspace folder.");
    }
}

ParamCopier::~ParamCopier()
{
    stopAndWait(); // steps use the record
}

bool ParamCopier::do_init(unsigned long& steps)
{
    const Param& source = *m->sourceParam;
    const Param& copy = m->copy;
    const QString oldResults = file::cleanup(resultDir(source));
    const QString newResults = file::cleanup(resultDir(copy));
    const QString oldName = source.name();
    const QString newName = copy.name();

    makeFirstStepDirs(copy);
    QStringList files = firstStepFiles(source);
    if (hasAnySecondStepResults(source)) {
        makeSecondStepDirs(copy);
        files += secondStepFiles(source);
    }
    if (hasAnyThirdStepResults(source)) {
        makeThirdStepDirs(copy);
        files += thirdStepFiles(source);
    }
    if (hasAnyFourthStepResults(source))
        files += file::find(indexDir(source), QStringLiteral("*"), true);
    if (file::exists(mosaicEditorDir(source)))
        files += file::find(mosaicEditorDir(source), QStringLiteral("*"), true);

    clear();
    for (const QString& f : files) {
        if (!file::exists(f))
            continue;
        const QString sourceFile = file::cleanup(f);
        QString dir = file::dirname(sourceFile);
        text::replace_first(dir, oldResults, newResults);
        QString name = file::filename(sourceFile);
        if (text::starts_with(name, oldName))
            text::replace_first(name, oldName, newName);
        if (!file::exists(dir))
            file::mkdir(dir);
        const QString destination = file::cleanup(dir + "/" + name);
        if (!file::samepath(sourceFile, destination))
            add(sourceFile, destination);
        log_info() << "Copy <" << sourceFile << ">" << "  to <" << destination << "> ...";
    }

    if (!FileCopier::do_init(steps))
        return false;
    m->stepKinds.assign(steps, CopyPair);
    m->stepKinds.push_back(UpdateTexture);
    steps = static_cast<unsigned long>(m->stepKinds.size());
    return true;
}

bool ParamCopier::do_step(unsigned long i)
{
    if (i >= m->stepKinds.size())
        return false;
    switch (m->stepKinds[i]) {
    case CopyPair:
        return FileCopier::do_step(i);
    case UpdateTexture:
        return updateTextureName();
    default:
        return false;
    }
}

bool ParamCopier::updateTextureName()
{
    const Param& copy = m->copy;
    const QString texture = file::filename(meshTexPath(copy, std::numeric_limits<unsigned long>::max(),
                                                       std::numeric_limits<unsigned long>::max()));
    const geo::LinearUnits units = copy.inputs().outCS.linearUnitType();
    const QStringList meshes = {meshSimplifiedPath(copy, QStringLiteral(".zrb")),
                                meshSimplifiedOutputPath(copy, QStringLiteral(".ply")),
                                meshSimplifiedOutputPath(copy, QStringLiteral(".obj"))};
    for (const QString& path : meshes) {
        if (!file::exists(path))
            continue;
        Mesh mesh;
        if (!mesh.load(path))
            return false;
        mesh.setTextureFile(texture);
        if (!mesh.save(path, units))
            return false;
    }

    const QString zip = meshSimplifiedOutputPath(copy, QStringLiteral(".zip"));
    if (!file::exists(zip))
        return true;
    file::remove(zip); // the copy made it; it would pack the old texture name
    const QStringList objFiles = meshSimplifiedOutputOBJPaths(copy);
    for (const QString& f : objFiles) {
        if (!file::exists(f))
            return true; // an incomplete OBJ export gets no new archive
    }
    return writeZip(objFiles, zip);
}

Param* ParamCopier::getNewParamInstance()
{
    return &m->copy;
}

} // namespace zomra
