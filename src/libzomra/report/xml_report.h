#pragma once
// The machine-readable quality report of step 1 ("report.xml").

#include "libzomra/feature/zomra_feature_stats.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class QXmlStreamWriter;

namespace zomra {

class AbstractCamera;
class CameraImageVector;
class Param;
class ProcCoordConverter;
class TrackStats;

namespace calibrationUncertainties {
class CalibrationUncertaintiesReport;
}

using CameraModelMap = std::map<unsigned long, std::shared_ptr<AbstractCamera>>;

struct ResultsData
{
    double relativeDifference = -1.0; // percent; -1 when processing failed
    double gcpError = -1.0;           // -1: none
    double meanReprojectionError = 0.0;
    int maxMatches = 100;
    std::string time;
    const CameraModelMap* calibratedModels = nullptr;
    const CameraModelMap* initialModels = nullptr;
    // Sigmas of the internal parameters; none when null.
    const calibrationUncertainties::CalibrationUncertaintiesReport* uncertainties = nullptr;
};

// The status words of the quality check.
struct QualityStatus
{
    QString images; // empty when there are no keypoint statistics
    QString dataset;
    QString cameraOptimization;
    QString matching;
    QString georeferencing;
};

class XmlReport
{
public:
    XmlReport(const Param& param, const FeatureStats& keypoints, const TrackStats& tracks,
              const std::map<int, int>& trackHistogram, const ProcCoordConverter& converter,
              const CameraImageVector& cameras, int gcp2D, int gcp3D, const ResultsData& results);

    // Writes the report; false, with an error logged, when the file cannot
    // be written. A camera model without an initial model is written with
    // its optimized values only (logged).
    bool writeXml(const QString& path) const;

    QualityStatus qualityStatus() const;

private:
    void writeInitialResults(QXmlStreamWriter& w) const;
    void writeQualityCheck(QXmlStreamWriter& w) const;
    void writeCamerasInformation(QXmlStreamWriter& w) const;
    void writeInitialResources(QXmlStreamWriter& w) const;

    const Param& m_param;
    const FeatureStats& m_keypoints;
    const TrackStats& m_tracks;
    const std::map<int, int>& m_histogram;
    const ProcCoordConverter& m_converter;
    const CameraImageVector& m_cameras;
    int m_gcp2D;
    int m_gcp3D;
    ResultsData m_results;
};

// The statistic rounded to an int: trunc(value + 0.5), clamped to the int
// range; 0 for a value that is not finite.
int roundedStat(double value);

} // namespace zomra
