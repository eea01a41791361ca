#include "libzomra/report/xml_report.h"

#include "libzomra/init/zomra_calibration_uncertainties.h"

#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_track_stats.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_ortho_params.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/report/initial_html.h"

#include <zomra/camera/AbstractCamera.h>
#include <zomra/camera/CameraModels.h>
#include <zomra/log/Log.h>

#include <QDateTime>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace zomra {

namespace {

std::string statText(const FeatureStats::stat_one_t& s)
{
    std::ostringstream os;
    os << s;
    return os.str();
}

QString real(double v) { return QString::number(v, 'g', 10); }

void writeDistribution(QXmlStreamWriter& w, const FeatureStats::stat_one_t& s)
{
    w.writeStartElement(QStringLiteral("distribution"));
    w.writeAttribute(QStringLiteral("max"), QString::number(roundedStat(s.max)));
    w.writeAttribute(QStringLiteral("min"), QString::number(roundedStat(s.min)));
    w.writeAttribute(QStringLiteral("mean"), QString::number(roundedStat(s.mean)));
    w.writeAttribute(QStringLiteral("median"), QString::number(roundedStat(s.median)));
    w.writeEndElement();
}

QString level(double value, double success, double warning)
{
    return value >= success ? QStringLiteral("success") : value >= warning ? QStringLiteral("warning") : QStringLiteral("failure");
}

void writeModel(QXmlStreamWriter& w, const QString& name, const AbstractCamera& m)
{
    w.writeStartElement(name);
    w.writeTextElement(QStringLiteral("type"), m.typeName());
    w.writeTextElement(QStringLiteral("width"), QString::number(m.width()));
    w.writeTextElement(QStringLiteral("height"), QString::number(m.height()));
    w.writeTextElement(QStringLiteral("focalLengthPixel"), real(m.focalLength()));
    w.writeTextElement(QStringLiteral("principalPointXPixel"), QString::number(m.principalPoint().x(), 'f', 1));
    w.writeTextElement(QStringLiteral("principalPointYPixel"), QString::number(m.principalPoint().y(), 'f', 1));
    w.writeEndElement();
}

// The sigmas of a model's internal parameters, read through a copy of the
// model whose parameters are the sigmas.
void writeUncertainties(QXmlStreamWriter& w, unsigned long id, const AbstractCamera& optimized,
                        const calibrationUncertainties::CalibrationUncertaintiesReport& report)
{
    Eigen::VectorXd sigmas;
    report.internalsSigma(id, sigmas);
    if (std::size_t(sigmas.size()) != optimized.parameterCount()) {
        log_info() << "Cannot report internals uncertainties for camera model " << id << " has "
                   << optimized.parameterCount() << " internals, but we have " << sigmas.size() << " uncertainties";
        return;
    }
    const std::shared_ptr<AbstractCamera> copy = optimized.clone();
    const std::vector<double> values(sigmas.data(), sigmas.data() + sigmas.size());
    copy->setParameters(values, OptimIntAll, false);
    auto value = [&](const QString& name, double v) { w.writeTextElement(name, QString::number(v, 'g', 10)); };
    w.writeStartElement(QStringLiteral("uncertainties"));
    value(QStringLiteral("principalPointXPixel"), copy->principalPoint().x());
    value(QStringLiteral("principalPointYPixel"), copy->principalPoint().y());
    const std::vector<double>& p = copy->parameters();
    if (copy->type() == CameraPerspective) {
        value(QStringLiteral("focalLengthmm"), copy->focalLength() * copy->pixelSizeUm() / 1000.0);
        for (std::size_t i = 3; i < p.size(); ++i)
            value(i < 6 ? QStringLiteral("radialK%1").arg(i - 2) : QStringLiteral("tangentialT%1").arg(i - 5), p[i]);
    } else if (copy->type() == CameraFisheye && p.size() >= 6) {
        // [c, d, e, f, cx, cy, p0, p2, ...]: p1 is fixed.
        const auto* fisheye = dynamic_cast<const FisheyeCamera*>(copy.get());
        if (p.size() > 6 && !(fisheye && fisheye->p0zero()))
            value(QStringLiteral("poly0"), p[6]);
        for (std::size_t i = 7; i < p.size(); ++i)
            value(QStringLiteral("poly%1").arg(i - 5), p[i]);
        value(QStringLiteral("c"), p[0]);
        value(QStringLiteral("d"), p[1]);
        value(QStringLiteral("e"), p[2]);
        value(QStringLiteral("f"), p[3]);
    }
    w.writeEndElement();
}

} // namespace

int roundedStat(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double r = std::trunc(value + 0.5);
    return int(std::clamp(r, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

XmlReport::XmlReport(const Param& param, const FeatureStats& keypoints, const TrackStats& tracks,
                     const std::map<int, int>& trackHistogram, const ProcCoordConverter& converter,
                     const CameraImageVector& cameras, int gcp2D, int gcp3D, const ResultsData& results)
    : m_param(param)
    , m_keypoints(keypoints)
    , m_tracks(tracks)
    , m_histogram(trackHistogram)
    , m_converter(converter)
    , m_cameras(cameras)
    , m_gcp2D(gcp2D)
    , m_gcp3D(gcp3D)
    , m_results(results)
{
}

bool XmlReport::writeXml(const QString& path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        log_error() << "Cannot write the XML report <" << path << ">: " << file.errorString();
        return false;
    }
    QXmlStreamWriter w(&file);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("report"));
    w.writeAttribute(QStringLiteral("project"), m_param.name());
    w.writeAttribute(QStringLiteral("processed"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    w.writeStartElement(QStringLiteral("software"));
    w.writeTextElement(QStringLiteral("projectVersion"), Param::version());
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("results"));
    writeInitialResults(w);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    if (w.hasError() || !file.commit()) {
        log_error() << "Cannot write the XML report <" << path << ">";
        return false;
    }
    return true;
}

void XmlReport::writeInitialResults(QXmlStreamWriter& w) const
{
    w.writeStartElement(QStringLiteral("initial"));
    if (m_cameras.nrCalibratedWithGeo() > 0 || m_gcp2D > 0 || m_gcp3D > 0) {
        const double r = m_param.ortho().meanResolution.value();
        w.writeStartElement(QStringLiteral("gsd"));
        w.writeAttribute(QStringLiteral("cm"), real(r));
        w.writeAttribute(QStringLiteral("inches"), real(r / 2.54));
        w.writeEndElement();
    }
    if (!m_histogram.empty()) {
        long long observed = 0, points = 0;
        for (const auto& [images, count] : m_histogram) {
            observed += static_cast<long long>(images) * count;
            points += count;
        }
        w.writeStartElement(QStringLiteral("trackHistogram"));
        w.writeAttribute(QStringLiteral("observed2DPoints"), QString::number(observed));
        w.writeAttribute(QStringLiteral("numberOf3DPoints"), QString::number(points));
        for (const auto& [images, count] : m_histogram) {
            w.writeStartElement(QStringLiteral("bin"));
            w.writeAttribute(QStringLiteral("images"), QString::number(images));
            w.writeAttribute(QStringLiteral("points3D"), QString::number(count));
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeStartElement(QStringLiteral("points2D"));
    w.writeStartElement(QStringLiteral("general"));
    w.writeStartElement(QStringLiteral("keypoints"));
    writeDistribution(w, m_keypoints.overall);
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("tracks"));
    writeDistribution(w, m_tracks.overall);
    w.writeEndElement();
    w.writeEndElement();
    log_info() << "RESULT 2D Keypoints per Image: " << statText(m_keypoints.overall);
    log_info() << "RESULT Matched 2D Keypoints per Image: " << statText(m_tracks.overall);
    if (m_tracks.perCamera.size() > 1) {
        for (const auto& [id, stats] : m_tracks.perCamera) {
            const auto keypoints = m_keypoints.perCamera.find(id);
            if (keypoints == m_keypoints.perCamera.end())
                continue;
            const auto pos = std::find(m_tracks.ids.begin(), m_tracks.ids.end(), id);
            if (pos == m_tracks.ids.end())
                continue;
            const std::ptrdiff_t k = pos - m_tracks.ids.begin();
            const int first = m_cameras.indexOf(id);
            w.writeStartElement(QStringLiteral("camera"));
            w.writeAttribute(QStringLiteral("name"), first >= 0 ? m_cameras.cameraUniqueName(std::size_t(first)) : QString::number(id));
            w.writeStartElement(QStringLiteral("keypoints"));
            writeDistribution(w, keypoints->second);
            w.writeEndElement();
            w.writeStartElement(QStringLiteral("tracks"));
            writeDistribution(w, stats);
            for (std::ptrdiff_t i = 0; i < std::ptrdiff_t(m_tracks.ids.size()); ++i) {
                const std::ptrdiff_t r = std::min(i, k), c = std::max(i, k);
                const int other = m_cameras.indexOf(m_tracks.ids[std::size_t(i)]);
                w.writeStartElement(QStringLiteral("relation"));
                w.writeAttribute(QStringLiteral("cameraName"), other >= 0 ? m_cameras.cameraUniqueName(std::size_t(other))
                                                                          : QString::number(m_tracks.ids[std::size_t(i)]));
                if (m_tracks.median(r, c) != TrackStats::kNotAvailable)
                    w.writeAttribute(QStringLiteral("median"), QString::number(m_tracks.median(r, c)));
                if (m_tracks.upperQuartile(r, c) != TrackStats::kNotAvailable)
                    w.writeAttribute(QStringLiteral("quartile75"), QString::number(m_tracks.upperQuartile(r, c)));
                w.writeAttribute(QStringLiteral("max"), QString::number(m_tracks.maximum(r, c)));
                w.writeEndElement();
            }
            w.writeEndElement();
            w.writeEndElement();
        }
    }
    w.writeEndElement(); // points2D
    writeQualityCheck(w);
    w.writeStartElement(QStringLiteral("atps"));
    w.writeAttribute(QStringLiteral("meanProjectionError"), real(m_results.meanReprojectionError));
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("general"));
    w.writeAttribute(QStringLiteral("time"), QString::fromStdString(m_results.time));
    w.writeEndElement();
    writeCamerasInformation(w);
    writeInitialResources(w);
    w.writeEndElement(); // initial
}

QualityStatus XmlReport::qualityStatus() const
{
    const bool low = m_param.initial().imageScale <= 0.25;
    QualityStatus q;
    if (!m_keypoints.empty())
        q.images = level(m_keypoints.overall.median, low ? 1000 : 10000, low ? 200 : 500);
    const int p = html::calibratedPercentage(m_cameras.nrCalibratedAndEnabled(), m_cameras.nrEnabled());
    q.dataset = m_cameras.nrEnabled() == 0 ? QStringLiteral("failure")
        : p > 94                            ? QStringLiteral("success")
        : p > 59                            ? QStringLiteral("warning")
                                            : QStringLiteral("failure");
    const double d = m_results.relativeDifference;
    q.cameraOptimization = d < 0 || d >= 20 ? QStringLiteral("failure") : d >= 5 ? QStringLiteral("warning") : QStringLiteral("success");
    q.matching = level(m_tracks.overall.median, low ? 1000 : 10000, low ? 200 : 500);
    if (m_results.gcpError < 0) {
        q.georeferencing = m_converter.validUserImg2Out() ? QStringLiteral("success") : QStringLiteral("warning");
    } else {
        const double g = m_param.ortho().meanResolution.value() * 0.01 / std::max(m_param.unitFactor(), 1e-12);
        const double e = m_results.gcpError;
        q.georeferencing = e >= 4 * g ? QStringLiteral("failure") : e >= 2 * g ? QStringLiteral("warning") : QStringLiteral("success");
    }
    return q;
}

void XmlReport::writeQualityCheck(QXmlStreamWriter& w) const
{
    const unsigned long total = m_cameras.size();
    const unsigned long enabled = m_cameras.nrEnabled();
    w.writeStartElement(QStringLiteral("images"));
    w.writeAttribute(QStringLiteral("total"), QString::number(total));
    w.writeAttribute(QStringLiteral("enabled"), QString::number(enabled));
    w.writeAttribute(QStringLiteral("calibrated"), QString::number(m_cameras.nrCalibrated()));
    w.writeAttribute(QStringLiteral("calibratedEnabled"), QString::number(m_cameras.nrCalibratedAndEnabled()));
    w.writeAttribute(QStringLiteral("calibratedPercentage"),
                     QString::number(html::calibratedPercentage(m_cameras.nrCalibratedAndEnabled(), enabled)));
    w.writeAttribute(QStringLiteral("calibratedGeolocated"), QString::number(m_cameras.nrCalibratedWithGeo()));
    w.writeAttribute(QStringLiteral("disabled"), QString::number(total - enabled));
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("cameraOpmitization"));
    if (m_results.relativeDifference >= 0)
        w.writeAttribute(QStringLiteral("relativeDifference"), real(m_results.relativeDifference));
    w.writeEndElement();
    const QualityStatus q = qualityStatus();
    w.writeStartElement(QStringLiteral("qualityStatus"));
    if (!q.images.isEmpty())
        w.writeAttribute(QStringLiteral("images"), q.images);
    w.writeAttribute(QStringLiteral("dataset"), q.dataset);
    w.writeAttribute(QStringLiteral("cameraOptimization"), q.cameraOptimization);
    w.writeAttribute(QStringLiteral("matching"), q.matching);
    w.writeAttribute(QStringLiteral("georeferencing"), q.georeferencing);
    w.writeEndElement();
}

void XmlReport::writeCamerasInformation(QXmlStreamWriter& w) const
{
    if (m_results.calibratedModels == nullptr)
        return;
    for (const auto& [id, optimized] : *m_results.calibratedModels) {
        if (!optimized)
            continue;
        const int first = m_cameras.indexOf(id);
        w.writeStartElement(QStringLiteral("camera"));
        w.writeAttribute(QStringLiteral("name"), first >= 0 ? m_cameras.cameraUniqueName(std::size_t(first)) : QString());
        w.writeTextElement(QStringLiteral("id"), QString::number(id));
        const auto initial = m_results.initialModels ? m_results.initialModels->find(id) : CameraModelMap::const_iterator();
        if (m_results.initialModels && initial != m_results.initialModels->end() && initial->second)
            writeModel(w, QStringLiteral("initialValues"), *initial->second);
        else
            log_info() << "No initial values of camera model " << id << " for the XML report";
        writeModel(w, QStringLiteral("optimizedValues"), *optimized);
        if (m_results.uncertainties)
            writeUncertainties(w, id, *optimized, *m_results.uncertainties);
        w.writeEndElement();
    }
}

void XmlReport::writeInitialResources(QXmlStreamWriter& w) const
{
    w.writeStartElement(QStringLiteral("resources"));
    w.writeStartElement(QStringLiteral("matchesLegend"));
    const float maxMatches = float(std::max(m_results.maxMatches, 1));
    const float step = std::max(1.0f, maxMatches / 9.0f);
    for (int i = 0; i < 10; ++i) {
        const int d = int(std::trunc(255.0f * float(i) * step / maxMatches));
        w.writeStartElement(QStringLiteral("bin"));
        w.writeAttribute(QStringLiteral("intensity"), QString::number(d <= 24 ? 230 : 255 - std::min(d, 255)));
        w.writeAttribute(QStringLiteral("name"), QString::number(std::max(25, int(std::trunc(float(i) * step)))));
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
}

} // namespace zomra
