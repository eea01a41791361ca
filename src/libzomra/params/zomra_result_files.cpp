// Step file lists, dense result discovery, step-2 checks, the gain data
// location and the schema check.

#include "libzomra/params/zomra_result_files.h"
#include "libzomra/params/zomra_ortho_params.h"
#include "libdense/zomra_dense_params.h"
#include "libzomra/params/zomra_inputs.h"

#include "libzomra/params/zomra_template_schemas.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/params/zomra_result_files_p.h"

#include <zomra/file/File.h>
#include <zomra/text/Text.h>
#include <zomra/xml/Xml.h>
#include <zomra/xml/XmlValidator.h>

#include <algorithm>
#include <exception>
#include <set>

namespace zomra {

namespace {

const QString kRawKind = QStringLiteral("densified_point_cloud");
const QString kDataKind = QStringLiteral("densification_data");
const QString kRawMarker = QStringLiteral("_densified_point_cloud");
const QString kDenseExt = QStringLiteral(".zrb");

// The densification's file-name rule for explicit parts.
QString denseFileName(const QString& dir, const QString& prefix, const QString& kind, const QString& group,
                      std::uint64_t k, const QString& extension)
{
    QString out = dir + prefix;
    if (!group.isEmpty())
        out += QLatin1Char('_') + group;
    out += QLatin1Char('_') + kind;
    if (k != kNoDensePart)
        out += QStringLiteral("_part_") + QString::number(k + 1);
    return out + extension;
}

// The raw dense candidates: the ".zrb" files directly in denseDataDir.
QStringList denseCandidates(const Param& p)
{
    if (!p.isDefined())
        return QStringList();
    return file::find(denseDataDir(p), QStringLiteral("*.zrb"), false);
}

// f with the first occurrence of what removed (f unchanged without one).
QString withoutFirst(QString f, const QString& what)
{
    text::replace_first(f, what, QString());
    return f;
}

// One path per discovered group and part, named by make.
template <class Make>
QStringList perGroupAndPart(const Param& p, Make make)
{
    QStringList out;
    if (!p.isDefined())
        return out;
    for (const QString& group : resultsDenseGroups(p))
        for (std::uint64_t k : resultsDenseClusters(p, group))
            out << make(group, k);
    return out;
}

QStringList gridDsmExtensions(const Param& p)
{
    const OrthoParams& ortho = p.ortho();
    QStringList out;
    if (ortho.gridDsmXYZ)
        out << QStringLiteral(".xyz");
    if (ortho.gridDsmLAS)
        out << QStringLiteral(".las");
    if (ortho.gridDsmLAZ)
        out << QStringLiteral(".laz");
    return out;
}

QStringList stepFiles(const Param& p, const QString& dir)
{
    // The empty directory of an undefined set must never become a listing of
    // the current directory.
    if (!p.isDefined() || dir.isEmpty())
        return QStringList();
    return file::find(dir, QStringLiteral("*"), true);
}

} // namespace

// --- file lists of the steps ---------------------------------------------------

QStringList firstStepFiles(const Param& p) { return stepFiles(p, initialDir(p)); }
QStringList secondStepFiles(const Param& p) { return stepFiles(p, denseDir(p)); }
QStringList thirdStepFiles(const Param& p) { return stepFiles(p, orthoDir(p)); }

// --- dense results found on disk ----------------------------------------------

QStringList resultsDenseGroups(const Param& p)
{
    const QString& name = p.name();
    std::set<QString> groups;
    for (const QString& path : denseCandidates(p)) {
        const QString f = file::filename(path);
        if (f.isEmpty() || name.isEmpty() || !f.contains(name) || !f.contains(kRawMarker))
            continue;
        const QStringList pieces = text::tokenize(withoutFirst(f, name), QStringLiteral("_"), false);
        if (pieces.isEmpty())
            continue;
        // The group runs up to the piece "densified"; rebuilding it from its
        // pieces keeps a group name that holds "_" whole.
        QString group;
        if (pieces.first() != QLatin1String("densified")) {
            group = pieces.first();
            for (int i = 1; i < pieces.size() && pieces.at(i) != QLatin1String("densified"); ++i)
                group += QLatin1Char('_') + pieces.at(i);
        }
        groups.insert(group);
    }
    QStringList out;
    for (const QString& group : groups)
        out << group;
    return out;
}

std::vector<std::uint64_t> resultsDenseClusters(const Param& p, const QString& group)
{
    std::vector<std::uint64_t> parts;
    if (!p.isDefined())
        return parts;
    const QString& name = p.name();
    for (const QString& path : denseCandidates(p)) {
        const QString b = file::basename(path);
        if (!b.contains(name) || (!group.isEmpty() && !b.contains(group)) || !b.contains(kRawMarker))
            continue;
        QString rest = withoutFirst(b, name);
        if (!group.isEmpty())
            rest = withoutFirst(rest, group);
        rest = withoutFirst(rest, kRawMarker);
        const QStringList pieces = text::tokenize(rest, QStringLiteral("_"), false);
        if (pieces.size() != 2 || pieces.at(0) != QLatin1String("part"))
            continue;
        int number = 0;
        try {
            number = text::fromString<int>(pieces.at(1));
        } catch (const std::exception&) {
            continue;
        }
        if (number < 1)
            continue;
        const std::uint64_t k = static_cast<std::uint64_t>(number) - 1;
        // The loose reading above would also take "site_x_rgb_..." for the
        // group "rgb"; only the exact name of the part counts.
        if (file::samepath(path, denseRawPath(p, group, k, kDenseExt)))
            parts.push_back(k);
    }
    if (parts.empty()) {
        if (file::exists(denseRawPath(p, group, kNoDensePart, kDenseExt)))
            parts.push_back(kNoDensePart);
        return parts;
    }
    std::sort(parts.begin(), parts.end());
    parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
    return parts;
}

QStringList resultsDenseRawPaths(const Param& p)
{
    return perGroupAndPart(p, [&p](const QString& g, std::uint64_t k) { return denseRawPath(p, g, k, kDenseExt); });
}

QStringList resultsDenseDataPaths(const Param& p)
{
    return perGroupAndPart(p, [&p](const QString& g, std::uint64_t k) { return denseDataPath(p, g, k, kDenseExt); });
}

QStringList denseOutputPaths(const Param& p, const QString& extension)
{
    return perGroupAndPart(
        p, [&p, &extension](const QString& g, std::uint64_t k) { return denseOutputPath(p, g, k, extension); });
}

bool hasAnySecondStepResults(const Param& p)
{
    return p.isDefined() && !resultsDenseRawPaths(p).isEmpty();
}

bool hasAllSecondStepResults(const Param& p)
{
    return hasAnySecondStepResults(p);
}

bool hasAllSecondStepOutputs(const Param& p)
{
    if (!hasAnySecondStepResults(p))
        return false;
    const DenseParams& dense = p.dense();

    const struct {
        bool on;
        const char* extension;
    } clouds[] = {
        {dense.pclExportLAS, ".las"},
        {dense.pclExportLAZ, ".laz"},
        {dense.pclExportPLY, ".ply"},
        {dense.pclExportXYZ, ".xyz"},
    };
    for (const auto& cloud : clouds)
        if (cloud.on && !file::allExist(denseOutputPaths(p, QString::fromLatin1(cloud.extension))))
            return false;

    for (const char* ext : {".ply", ".fbx", ".dxf"}) {
        const QString extension = QString::fromLatin1(ext);
        if (dense.shouldDoMeshOutput(extension) && !file::exists(meshSimplifiedOutputPath(p, extension)))
            return false;
    }
    if (dense.shouldDoMeshOutput(QStringLiteral(".obj")) && !file::allExist(meshSimplifiedOutputOBJPaths(p)))
        return false;
    if (dense.shouldDoMeshOutput(QStringLiteral(".pdf")) && !file::exists(pdf3dPath(p)))
        return false;
    return true;
}

// --- gain data -------------------------------------------------------------------

QString gainDir(const Param& p)
{
    if (!p.isDefined())
        return QString();
    return resultsDenseRawPaths(p).isEmpty() ? initGainDir(p) : denseGainDir(p);
}

QString gainDataPath(const Param& p, const QString& group)
{
    const QString dir = gainDir(p);
    if (dir.isEmpty())
        return QString();
    return dir + QStringLiteral("gain_data_") + group + kDenseExt;
}

// --- grid DSM point clouds ---------------------------------------------------------

QStringList dsmPCLGridPaths(const Param& p)
{
    QStringList out;
    for (const QString& ext : gridDsmExtensions(p))
        out << dsmPCLGridPath(p, ext);
    return out;
}

QStringList dsmPCLOrigPaths(const Param& p)
{
    QStringList out;
    for (const QString& ext : gridDsmExtensions(p))
        out << dsmPCLOrigPath(p, ext);
    return out;
}

// --- the project's images --------------------------------------------------------

QString imageUniqueName(const Param& p, std::uint64_t i)
{
    if (!p.isDefined())
        return QString();
    return p.inputs().imageUniqueName(i);
}

bool hasAllImagePaths(const Param& p)
{
    if (!p.isDefined())
        return false;
    for (const InputImage& image : p.inputs().images)
        if (!file::exists(image.path))
            return false;
    return true;
}

// --- dense file names from explicit parts ------------------------------------------

QString rawPath(const QString& dir, const QString& prefix, const QString& group, std::uint64_t k,
                const QString& extension)
{
    return denseFileName(dir, prefix, kRawKind, group, k, extension);
}

QString dataPath(const QString& dir, const QString& prefix, const QString& group, std::uint64_t k,
                 const QString& extension)
{
    return denseFileName(dir, prefix, kDataKind, group, k, extension);
}

// --- schema check ----------------------------------------------------------------

namespace result_files_detail {

bool hasLatestFormatIn(const QString& xsdDir, const QString& path, ZrdFileType type)
{
    const QString schema = xsdDir + QLatin1Char('/') +
                           (type != ZrdProjectFile ? QStringLiteral("template.xsd") : QStringLiteral("zomra.xsd"));
    xml::XmlValidator validator;
    if (!validator.loadXsd(schema))
        return false;
    return validator.validateXml(path);
}

} // namespace result_files_detail

bool hasLatestFormat(const QString& path, ZrdFileType type)
{
    // The schemas are resources of this static library; they are only
    // reachable once registered.
    initParamsResources();
    return result_files_detail::hasLatestFormatIn(getCurrentXsdPath(), path, type);
}

} // namespace zomra
