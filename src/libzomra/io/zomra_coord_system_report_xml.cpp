#include "libzomra/io/zomra_coord_system_report_xml.h"

#include "libzomra/coord/zomra_proc_coord_converter.h"

#include <zomra/geo/CoordSystem.h>
#include <zomra/text/Text.h>
#include <zomra/xml/Xml.h>

namespace zomra::io {

namespace {

constexpr int kPrecision = 10;

void writeXyz(QXmlStreamWriter& w, const QString& element, double x, double y, double z)
{
    w.writeStartElement(element);
    xml::writeValue(w, QStringLiteral("x"), x, kPrecision);
    xml::writeValue(w, QStringLiteral("y"), y, kPrecision);
    xml::writeValue(w, QStringLiteral("z"), z, kPrecision);
    w.writeEndElement();
}

void writeSystemBlock(QXmlStreamWriter& w, const geo::CoordSystem& cs)
{
    w.writeStartElement(QStringLiteral("horizontal"));
    // The verbose attribute carries the stored one-line WKT and "wkt" the
    // indented form: the attribute names are part of the report format.
    xml::writeValue(w, QStringLiteral("wktVerbose"), cs.wkt());
    xml::writeValue(w, QStringLiteral("wkt"), cs.wktNice());
    xml::writeValue(w, QStringLiteral("linearUnits"), cs.linearUnit().first);
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("vertical"));
    xml::writeValue(w, QStringLiteral("name"), cs.vertName());
    xml::writeValue(w, QStringLiteral("altitudeReference"), text::toString(cs.vertDef().ref));
    xml::writeValue(w, QStringLiteral("geoidHeight"), cs.vertDef().height, kPrecision);
    w.writeEndElement();
}

void writeSystem(QXmlStreamWriter& w, const QString& element, const geo::CoordSystem& cs)
{
    w.writeStartElement(element);
    writeSystemBlock(w, cs);
    w.writeEndElement();
}

} // namespace

void writeCoordinateSystemInformation(QXmlStreamWriter& w, const ProcCoordConverter& converter)
{
    w.writeStartElement(QStringLiteral("coordinateSystem"));

    writeSystem(w, QStringLiteral("images"), converter.imgCS);
    writeSystem(w, QStringLiteral("gcp"), converter.gcpCS);

    const geo::OutCoordSystem& out = converter.outCS;
    w.writeStartElement(QStringLiteral("output"));
    writeSystemBlock(w, out);
    writeXyz(w, QStringLiteral("xyzMean"), out.offset.x(), out.offset.y(), out.offset.z());
    w.writeEndElement();

    const geo::SiteCalibration& site = converter.siteCalibration;
    const RigidTransform3D& transf = site.transf();
    w.writeStartElement(QStringLiteral("siteCalibration"));
    xml::writeValue(w, QStringLiteral("enabled"), site.enabled());
    writeSystemBlock(w, site.projCS());
    w.writeStartElement(QStringLiteral("rigidTransform"));
    xml::writeValue(w, QStringLiteral("scale"), transf.s, kPrecision);
    writeXyz(w, QStringLiteral("translation"), transf.t.x(), transf.t.y(), transf.t.z());
    w.writeStartElement(QStringLiteral("rotation"));
    double omega = 0.0, phi = 0.0, kappa = 0.0;
    transf.R.getOmegaPhiKappa(omega, phi, kappa);
    xml::writeValue(w, QStringLiteral("omega"), omega, kPrecision);
    xml::writeValue(w, QStringLiteral("phi"), phi, kPrecision);
    xml::writeValue(w, QStringLiteral("kappa"), kappa, kPrecision);
    const Eigen::RowVector3d euler = transf.R.eulerAngles();
    writeXyz(w, QStringLiteral("eulerAngles"), euler(0), euler(1), euler(2));
    w.writeEndElement(); // rotation
    w.writeEndElement(); // rigidTransform
    w.writeEndElement(); // siteCalibration

    w.writeEndElement(); // coordinateSystem
}

} // namespace zomra::io
