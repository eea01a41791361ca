#include "libzomra/dense/zomra_dense_report.h"

#include "libzomra/common/zomra_pcl_streamer.h"
#include "libdense/zomra_dense_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_ortho_params.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/params/zomra_result_files.h"
#include "libzomra/report/zomra_report_toolkit.h"

#include <zomra/framework/ProgressStatusService.h>
#include <zomra/log/Log.h>

#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zomra {

namespace {

// One row of a report table: label and value, each in a cell of span 1.
template <class Value>
void writeRow(QTextStream& out, const QString& label, const Value& value)
{
    out << "<tr>" << '\n';
    out << "  <td colspan=\"1\">" << label << "</td>" << '\n';
    out << "  <td colspan=\"1\">" << value << "</td>" << '\n';
    out << "</tr>" << '\n';
}

QString yesNo(bool flag) { return flag ? QStringLiteral("yes") : QStringLiteral("no"); }

// The title table of a section heading (h2 or h3), with an anchor when id is
// not empty.
void writeHeading(QTextStream& out, const QString& tag, const QString& title, const QString& id)
{
    const QString open = id.isEmpty() ? "<" + tag + ">" : "<" + tag + " id=\"" + id.toHtmlEscaped() + "\">";
    out << "<br><br><table class=\"helpinfo_title\">" << '\n';
    out << "<tr>" << '\n';
    out << "  <td>" << open << title.toHtmlEscaped() << "</" << tag << ">" << "</td>" << '\n';
    out << "</tr>" << '\n';
    out << "</table>" << '\n' << '\n';
}

// Resets the stream's number formatting when it goes out of scope.
class FormatGuard {
public:
    explicit FormatGuard(QTextStream& out)
        : m_out(out), m_precision(out.realNumberPrecision()), m_notation(out.realNumberNotation())
    {
    }
    ~FormatGuard()
    {
        m_out.setRealNumberPrecision(m_precision);
        m_out.setRealNumberNotation(m_notation);
    }
    FormatGuard(const FormatGuard&) = delete;
    FormatGuard& operator=(const FormatGuard&) = delete;

private:
    QTextStream& m_out;
    int m_precision;
    QTextStream::RealNumberNotation m_notation;
};

} // namespace

DenseReport::DenseReport(const Param& param, const QString& denseTime, const QString& classificationTime,
                         const QString& meshTime, std::uint64_t noClusters)
    : m_param(param), m_denseTime(denseTime), m_classificationTime(classificationTime), m_meshTime(meshTime),
      m_noClusters(noClusters)
{
}

bool DenseReport::doReport()
{
    checkResults();
    QString text;
    QTextStream out(&text);
    writeReport(out);
    out.flush();
    return report::replaceSection(reportHTMLPath(m_param), reportHTMLTempPath(m_param), text,
                                  report::DENSE_REPORT_START(), report::DENSE_REPORT_END());
}

bool DenseReport::checkResults()
{
    const QStringList files = resultsDenseRawPaths(m_param);
    m_noTiles = static_cast<std::uint64_t>(files.size());
    m_noPoints = 0;
    m_avgDensity = 0.0f;
    const QString text = QStringLiteral("Computing density ");
    serviceProgress()->setProgress(0, text);
    log_processing() << text;
    for (int i = 0; i < files.size(); ++i) {
        std::vector<Eigen::Vector3f> points;
        io::PCLReader reader;
        reader.setPoints(points);
        if (!reader.load(files[i]))
            continue;
        m_noPoints += points.size();
        m_avgDensity += static_cast<float>(computeDensity(points));
        serviceProgress()->setProgress(static_cast<unsigned long>(i + 1), static_cast<unsigned long>(files.size()),
                                       text);
    }
    // Unreadable files count in the mean; no file at all gives 0.
    m_avgDensity = m_noTiles > 0 ? m_avgDensity / static_cast<float>(m_noTiles) : 0.0f;
    if (!std::isfinite(m_avgDensity))
        m_avgDensity = 0.0f;
    serviceProgress()->setProgress(100, text);
    return true;
}

double DenseReport::computeDensity(const std::vector<Eigen::Vector3f>& points) const
{
    if (points.empty())
        return 0.0;
    const OrthoResolution& gsd = m_param.ortho().meanResolution;
    float side = static_cast<float>(16.0 * gsd.cm(gsd) * 0.01 / m_param.unitFactor());

    Eigen::Vector3f lo = Eigen::Vector3f::Constant(std::numeric_limits<float>::max());
    Eigen::Vector3f hi = -lo;
    for (const Eigen::Vector3f& p : points) {
        lo = lo.cwiseMin(p);
        hi = hi.cwiseMax(p);
    }
    const Eigen::Vector3f extent = hi - lo;
    // Without a measured ground sampling distance the voxel side follows the
    // extent of the points.
    if (!(side > 0.0f) || !std::isfinite(side))
        side = 0.001f * extent.maxCoeff();
    if (!(side > 0.0f) || !std::isfinite(side) || !extent.allFinite())
        return 0.0;

    const double h = side / 2.0, r = 1.0 / side;
    auto cell = [h, r](double v) { return static_cast<std::uint64_t>(std::round((v + h) * r)); };
    const std::uint64_t ny = cell(extent.y()) + 1, nz = cell(extent.z()) + 1;
    std::vector<std::uint64_t> keys;
    keys.reserve(points.size());
    for (const Eigen::Vector3f& p : points) {
        const std::uint64_t z = nz > 1 ? cell(p.z() - lo.z()) : 0;
        keys.push_back(cell(p.x() - lo.x()) * (ny * nz) + cell(p.y() - lo.y()) * nz + z);
    }
    std::sort(keys.begin(), keys.end());
    const auto occupied = static_cast<float>(std::unique(keys.begin(), keys.end()) - keys.begin());
    if (occupied == 0.0f)
        return 0.0;
    const float density = (static_cast<float>(points.size()) / occupied) / (side * side * side);
    return std::isfinite(density) ? static_cast<double>(density) : 0.0;
}

void DenseReport::writeReport(QTextStream& out) const
{
    writeAnchor(out);
    writeSummary(out);
    writeResults(out);
}

void DenseReport::writeAnchor(QTextStream& out) const
{
    writeHeading(out, "h2", "Point Cloud Densification details", report::DENSE_REPORT_ANCHOR());
}

void DenseReport::writeSummary(QTextStream& out) const
{
    writeHeading(out, "h3", "Processing Options", QString());
    out << "<table class=\"summary\">" << '\n';
    writePointCloudOptions(out);
    writeMeshOptions(out);
    writeAdvancedOptions(out);
    writeSGMOptions(out);
    writeTimings(out);
    out << "</table>" << '\n' << '\n';
}

void DenseReport::writePointCloudOptions(QTextStream& out) const
{
    const DenseParams& d = m_param.dense();
    const QString multiscale = d.pclImageMultiscale && !d.addOnUseSGM ? "multiscale, " : "";
    writeRow(out, "Image Scale", multiscale + d.pclImageDownscaleFactorNames.nameOf(d.pclImageDownscaleFactor));
    writeRow(out, "Point Density", d.pclDensityNames.nameOf(d.pclDensity));
    writeRow(out, "Minimum Number of Matches", d.pclMinNoMatchesNames.nameOf(d.pclMinNoMatches));
}

void DenseReport::writeMeshOptions(QTextStream& out) const
{
    const DenseParams& d = m_param.dense();
    writeRow(out, "3D Textured Mesh Generation", yesNo(d.meshGenerate3dTexturedMesh));
    if (!d.meshGenerate3dTexturedMesh)
        return;
    QString settings = QString("Resolution: %1").arg(d.meshResolutionNames.nameOf(d.meshResolution));
    if (d.meshResolution == DenseParams::Custom) {
        settings += QString("<br>Maximum Octree Depth: %1<br>Texture Size [pixels]: %2")
                        .arg(d.meshMaxOctreeDepth)
                        .arg(d.meshTextureSizeNames.nameOf(d.meshTextureSize));
        const QString criterion = d.meshDecimationCriteriaNames.nameOf(d.meshDecimationCriteria);
        if (d.meshDecimationCriteria == DenseParams::Quantitative)
            settings += QString("<br>Decimation Criteria: %1, Maximum Number of Triangles: %2")
                            .arg(criterion)
                            .arg(d.meshMaxTriangles);
        else if (d.meshDecimationCriteria == DenseParams::Qualitative)
            settings += QString("<br>Decimation Criteria: %1, Strategy: %2")
                            .arg(criterion, d.meshDecimationStrategyNames.nameOf(d.meshDecimationStrategy));
    }
    settings += QString("<br>Color Balancing: %1").arg(yesNo(d.meshTextureColorBalancing));
    writeRow(out, "3D Textured Mesh Settings: ", settings);
    writeRow(out, "Advanced: 3D Textured Mesh Settings",
             QString("Sample Density Divider: %1<br>").arg(d.meshSampleDensityDivider));
}

void DenseReport::writeAdvancedOptions(QTextStream& out) const
{
    const DenseParams& d = m_param.dense();
    if (!d.addOnUseSGM)
        writeRow(out, "Advanced: Matching Window Size", d.pclWindowSizeNames.nameOf(d.pclWindowSize));
    const bool allGroups = d.pclImageGroups.size() == 1 && d.pclImageGroups.front().isEmpty();
    const QStringList groups = allGroups ? m_param.inputs().groups() : d.pclImageGroups;
    writeRow(out, "Advanced: Image Groups", groups.join(", ").toHtmlEscaped());
    writeRow(out, "Advanced: Use Processing Area", yesNo(d.pclUseProcessingArea));
    writeRow(out, "Advanced: Use Annotations", yesNo(d.pclUseAnnotations));
    if (!d.addOnUseSGM)
        writeRow(out, "Advanced: Limit Camera Depth Automatically", yesNo(d.pclLimitDepthAutomatically));
    if (d.pclTerrainClassf)
        writeRow(out, "Advanced: Point Cloud Classification (Beta)",
                 QString("yes<br> Minimum Object Length [%1]: %2<br> Maximum Object Length [%1]: %3<br> Minimum "
                         "Object Height [%4]: %5")
                     .arg(m_param.unitXYName().toHtmlEscaped())
                     .arg(d.pclTerrainClassfMinLength, 0, 'g', 6)
                     .arg(d.pclTerrainClassfMaxLength, 0, 'g', 6)
                     .arg(m_param.unitZName().toHtmlEscaped())
                     .arg(d.pclTerrainClassfMinHeight, 0, 'g', 6));
}

void DenseReport::writeSGMOptions(QTextStream& out) const
{
    const DenseParams& d = m_param.dense();
    if (d.addOnUseSGM)
        writeRow(out, "Advanced: Semi-Global Matching",
                 "yes, Optimize for 2.5D DSM: " + yesNo(d.addOnSGMOptimizeForDSM));
}

void DenseReport::writeTimings(QTextStream& out) const
{
    const DenseParams& d = m_param.dense();
    if (!m_denseTime.isEmpty())
        writeRow(out, "Time for Point Cloud Densification", m_denseTime);
    if (d.pclTerrainClassf && !m_classificationTime.isEmpty())
        writeRow(out, "Time for Point Cloud Classification", m_classificationTime);
    if (!m_meshTime.isEmpty())
        writeRow(out, "Time for 3D Textured Mesh Generation",
                 d.meshGenerate3dTexturedMesh ? m_meshTime : QStringLiteral("NA"));
}

void DenseReport::writeResults(QTextStream& out) const
{
    FormatGuard guard(out);
    out.setRealNumberPrecision(6);
    writeHeading(out, "h3", "Results", QString());
    out << "<table class=\"summary\">" << '\n';
    if (m_noClusters > 1)
        writeRow(out, "Number of Processed Clusters", static_cast<qulonglong>(m_noClusters));
    writeRow(out, "Number of Generated Tiles", static_cast<qulonglong>(m_noTiles));
    writeRow(out, "Number of 3D Densified Points", static_cast<qulonglong>(m_noPoints));
    const double density = std::trunc(static_cast<double>(m_avgDensity) * 100.0) / 100.0;
    writeRow(out, "Average Density (per m<sup>3</sup>)", density);
    out << "</table>" << '\n' << '\n';
}

} // namespace zomra
