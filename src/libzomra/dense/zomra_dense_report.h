#pragma once
// The densification section of the project's HTML quality report: the
// options step 2 ran with, its elapsed times, and what it produced (clusters,
// result files, points and the average point density per cubic unit). The
// results are measured from the densified point clouds on disk, so the
// section can be written again later without densifying.

#include <QString>

#include <cstdint>
#include <vector>

#include <Eigen/Core>

class QTextStream;

namespace zomra {

class Param;

class DenseReport {
public:
    // param must outlive the writer; empty times are not shown, 0 clusters
    // means unknown.
    DenseReport(const Param& param, const QString& denseTime, const QString& classificationTime,
                const QString& meshTime, std::uint64_t noClusters);

    // Measures the results and puts the section into the report file,
    // replacing an earlier one; false when the report cannot be rewritten.
    bool doReport();
    // Measures the result files: their number, their points and the mean of
    // their densities (0 when there is no file). Always true.
    bool checkResults();
    // Points per cubic output unit of one file's points: the mean number of
    // points per occupied voxel of side 16 mean ground sampling distances,
    // divided by the voxel volume; 0 when nothing can be measured.
    double computeDensity(const std::vector<Eigen::Vector3f>& points) const;

    void writeReport(QTextStream& out) const;
    void writeAnchor(QTextStream& out) const;
    void writeSummary(QTextStream& out) const;
    void writePointCloudOptions(QTextStream& out) const;
    void writeMeshOptions(QTextStream& out) const;
    void writeAdvancedOptions(QTextStream& out) const;
    void writeSGMOptions(QTextStream& out) const;
    void writeTimings(QTextStream& out) const;
    void writeResults(QTextStream& out) const;

    std::uint64_t noTiles() const { return m_noTiles; }
    std::uint64_t noPoints() const { return m_noPoints; }
    float avgDensity() const { return m_avgDensity; }

private:
    const Param& m_param;
    QString m_denseTime;
    QString m_classificationTime;
    QString m_meshTime;
    std::uint64_t m_noClusters;
    std::uint64_t m_noTiles = 0;
    std::uint64_t m_noPoints = 0;
    float m_avgDensity = 0.0f;
};

} // namespace zomra
