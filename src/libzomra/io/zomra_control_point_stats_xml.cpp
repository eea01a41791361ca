#include "libzomra/io/zomra_control_point_stats_xml.h"

#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/coord/control_points_stats.h"

#include <zomra/text/Text.h>
#include <zomra/xml/Xml.h>

#include <cmath>

namespace zomra::io {

namespace {

constexpr int kErrorPrecision = 10;
constexpr int kPixelPrecision = 3;

using PointList = StatsControlPoints::PointList;

// The statistics hold every list they are set up with; a map built by other
// means may lack one, which then reads as empty instead of failing.
const PointList& listOf(const std::map<GCPType, PointList>& lists, GCPType type)
{
    static const PointList kEmpty;
    const auto it = lists.find(type);
    return it == lists.end() ? kEmpty : it->second;
}

void writeVector(QXmlStreamWriter& w, const QString& element, const Eigen::Vector3d& v)
{
    w.writeStartElement(element);
    xml::writeValue(w, QStringLiteral("x"), v.x(), kErrorPrecision);
    xml::writeValue(w, QStringLiteral("y"), v.y(), kErrorPrecision);
    xml::writeValue(w, QStringLiteral("z"), v.z(), kErrorPrecision);
    w.writeEndElement();
}

void writeStatsBlock(QXmlStreamWriter& w, const StatsN<double, 3>& stats, const geo::OutCoordSystem& out)
{
    for (int axis = 0; axis < 3; ++axis)
        if (stats[axis].count() == 0)
            return;
    writeVector(w, QStringLiteral("avg"), out.enu2xyz(stats.avg()));
    writeVector(w, QStringLiteral("stdev"), out.enu2xyz(stats.stdev()));
    writeVector(w, QStringLiteral("rms"), out.enu2xyz(stats.rms()));
}

void writeControlPoints(QXmlStreamWriter& w, const PointList& points, const QString& element,
                        const geo::OutCoordSystem& out)
{
    for (const PointTrackControl& p : points) {
        w.writeStartElement(element);
        xml::writeValue(w, QStringLiteral("name"), p.label);
        xml::writeValue(w, QStringLiteral("inliers"), p.nrInliers);
        xml::writeValue(w, QStringLiteral("valid"), p.nrCalibratedMarks);
        const Eigen::Vector3d error = out.enu2xyz(p.xyzError);
        w.writeStartElement(QStringLiteral("error"));
        xml::writeValue(w, QStringLiteral("x"), error.x(), kErrorPrecision);
        xml::writeValue(w, QStringLiteral("y"), error.y(), kErrorPrecision);
        if (p.type != GCP_2D)
            xml::writeValue(w, QStringLiteral("z"), error.z(), kErrorPrecision);
        xml::writeValue(w, QStringLiteral("pixel"), p.error, kErrorPrecision);
        w.writeEndElement(); // error
        w.writeEndElement(); // point
    }
}

bool holdsType(const PointList& points, GCPType type)
{
    for (const PointTrackControl& p : points)
        if (p.type == type)
            return true;
    return false;
}

void writeTiePoints(QXmlStreamWriter& w, const PointList& points, const StatsMTPCheckPoints& tieStats)
{
    const QString element = text::toString(MTP_CHECK_POINT);
    for (const PointTrackControl& p : points) {
        if (p.type != MTP_CHECK_POINT)
            continue;
        w.writeStartElement(element);
        xml::writeValue(w, QStringLiteral("label"), p.label);
        xml::writeValue(w, QStringLiteral("reprojectionError"), p.error, kPixelPrecision);
        xml::writeValue(w, QStringLiteral("inliers"), p.nrInliers);
        xml::writeValue(w, QStringLiteral("total"), p.nrCalibratedMarks);
        for (const CalibratedImagePoint& o : p.points) {
            w.writeStartElement(QStringLiteral("observed"));
            xml::writeValue(w, QStringLiteral("x"), o.p2.x(), kPixelPrecision);
            xml::writeValue(w, QStringLiteral("y"), o.p2.y(), kPixelPrecision);
            xml::writeValue(w, QStringLiteral("scale"), o.scale, kPixelPrecision);
            xml::writeValue(w, QStringLiteral("weight"), o.weight, kPixelPrecision);
            xml::writeValue(w, QStringLiteral("cameraIndex"), o.cam);
            const double error = tieStats.getObservationError(p.label, o.cam);
            // -1 means "not recorded"; a NaN would only print as "nan".
            if (error >= 0.0)
                xml::writeValue(w, QStringLiteral("reprojectionError"), error, kPixelPrecision);
            w.writeEndElement(); // observed
        }
        w.writeEndElement(); // tie point
    }
}

} // namespace

void writeStatsControlPoints(QXmlStreamWriter& w, const StatsControlPoints& stats,
                             const ProcCoordConverter& converter, const QString& name)
{
    const geo::OutCoordSystem& out = converter.outCS;
    const QString gcp3d = QStringLiteral("gcp3d");
    const QString gcp2d = QStringLiteral("gcp2d");
    const QString checkPoint = text::toString(CHECK_POINT);

    w.writeStartElement(name);

    w.writeStartElement(QStringLiteral("gcps"));
    writeStatsBlock(w, stats.gcpError, out);
    w.writeStartElement(QStringLiteral("inliers"));
    writeControlPoints(w, listOf(stats.inliers, GCP_3D), gcp3d, out);
    writeControlPoints(w, listOf(stats.inliers, GCP_2D), gcp2d, out);
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("outliers"));
    writeControlPoints(w, listOf(stats.outliers, GCP_3D), gcp3d, out);
    writeControlPoints(w, listOf(stats.outliers, GCP_2D), gcp2d, out);
    w.writeEndElement();
    w.writeEndElement(); // gcps

    w.writeStartElement(QStringLiteral("checkPoints"));
    writeStatsBlock(w, stats.checkPointError, out);
    w.writeStartElement(QStringLiteral("inliers"));
    writeControlPoints(w, listOf(stats.inliers, CHECK_POINT), checkPoint, out);
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("outliers"));
    writeControlPoints(w, listOf(stats.outliers, CHECK_POINT), checkPoint, out);
    w.writeEndElement();
    w.writeEndElement(); // checkPoints

    w.writeEndElement(); // name
}

void writeStatsMTPCheckPoints(QXmlStreamWriter& w, const StatsControlPoints& stats)
{
    const PointList& in = listOf(stats.inliers, MTP_CHECK_POINT);
    const PointList& out = listOf(stats.outliers, MTP_CHECK_POINT);
    if (!holdsType(in, MTP_CHECK_POINT) && !holdsType(out, MTP_CHECK_POINT))
        return;

    w.writeStartElement(QStringLiteral("statsMTPCheckPoints"));
    const Stats<double> errors = stats.mtpCheckPoints.reprojectionErrorStats();
    if (errors.count() != 0) {
        w.writeStartElement(QStringLiteral("reProjectionError"));
        xml::writeValue(w, QStringLiteral("avg"), errors.avg(), kPixelPrecision);
        xml::writeValue(w, QStringLiteral("min"), errors.min(), kPixelPrecision);
        xml::writeValue(w, QStringLiteral("max"), errors.max(), kPixelPrecision);
        xml::writeValue(w, QStringLiteral("stdev"), errors.stdev(), kPixelPrecision);
        w.writeEndElement();
    }
    w.writeStartElement(QStringLiteral("inliers"));
    writeTiePoints(w, in, stats.mtpCheckPoints);
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("outliers"));
    writeTiePoints(w, out, stats.mtpCheckPoints);
    w.writeEndElement();
    w.writeEndElement(); // statsMTPCheckPoints
}

} // namespace zomra::io
