#include "libzomra/coord/ProcCoordConverter.h"

#include <zomra/framework/Time.h>
#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>
#include <zomra/model/Validity.h>

#include <ios>
#include <stdexcept>

namespace zomra {

namespace {

const char* const kDefaultOutWkt =
    "PROJCS[\"WGS 84 / UTM zone 32N\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
    "298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,"
    "AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.01745329251994328,AUTHORITY[\"EPSG\",\"9122\"]],"
    "AUTHORITY[\"EPSG\",\"4326\"]],UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],"
    "PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",0],"
    "PARAMETER[\"central_meridian\",9],PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],"
    "PARAMETER[\"false_northing\",0],AUTHORITY[\"EPSG\",\"32632\"],AXIS[\"Easting\",EAST],"
    "AXIS[\"Northing\",NORTH]]";

// Parsing the default systems costs a WKT import each; every converter (and
// every project inputs) starts from them, so they are built once and copied.
// Copies of a CoordSystem share its parsed definition read-only.
struct DefaultSystems
{
    DefaultSystems()
        : wgs84(QStringLiteral("WGS84"), geo::VerticalDef(geo::AltGeoidHeight, 0.0)),
          out(QString::fromLatin1(kDefaultOutWkt), geo::VerticalDef(geo::AltGeoidHeight, 0.0),
              Eigen::Vector3d::Zero()),
          utm(32, true, geo::VerticalDef(geo::AltArbitrary, 0.0)),
          utmUnit(utm)
    {
        utmUnit.setLinearUnit(geo::UnitFootUS);
    }

    geo::CoordSystem wgs84;
    geo::OutCoordSystem out;
    geo::CoordSystem utm;
    geo::CoordSystem utmUnit;
};

const DefaultSystems& defaults()
{
    static const DefaultSystems systems;
    return systems;
}

// The inverse of a site transform. A degenerate scale (zero or not finite,
// as a damaged file may carry) has none: false.
bool invertTransform(const RigidTransform3D& t, RigidTransform3D& inverse)
{
    try {
        inverse = t.inverse();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A system of a definition read from a file: an empty system (with the
// definition's vertical reference) when the text defines none, never the
// previous value.
geo::CoordSystem systemOf(const geo::SystemDef& def) { return geo::CoordSystem(def); }

geo::VerticalDef readVertDef(BinReader& r)
{
    const auto ref = static_cast<geo::AltReference>(r.readInt32());
    const double height = r.readDouble();
    return geo::VerticalDef(ref, height);
}

} // namespace

ProcCoordConverter::ProcCoordConverter()
    : imgCS(defaults().wgs84),
      gcpCS(defaults().wgs84),
      outCS(defaults().out),
      utmCS(defaults().utm),
      utmUnitCS(defaults().utmUnit)
{
}

void ProcCoordConverter::setUTM(int zone, bool hemisphere, const geo::VerticalDef& vertDef)
{
    utmCS.setUTM(zone, hemisphere, vertDef);
    utmUnitCS.setUTM(zone, hemisphere, vertDef);
    utmUnitCS.setLinearUnit(geo::UnitFootUS);
}

int ProcCoordConverter::getUTMzone(bool& hemisphere) const
{
    bool north = true;
    const int zone = utmCS.getUTMzone(&north);
    hemisphere = north;
    return zone;
}

const geo::CoordSystem& ProcCoordConverter::metricImgCS() const
{
    if (!imgCS.isGeogCS() && imgCS.linearUnitType() == outCS.linearUnitType())
        return imgCS;
    return outCS.linearUnitType() == geo::UnitFootUS ? utmUnitCS : utmCS;
}

bool ProcCoordConverter::gcp2outConversion(bool& viaSite, geo::CoordSystem& cs, RigidTransform3D& t) const
{
    viaSite = false;
    if (gcpCS.convertable(outCS))
        return true;
    if (siteCalibration.enabled() && gcpCS.convertable(siteCalibration.projCS())) {
        cs = siteCalibration.projCS();
        t = siteCalibration.transf();
        viaSite = true;
        return true;
    }
    return false;
}

bool ProcCoordConverter::gcp2wgs84Conversion(bool& viaSite, RigidTransform3D& t, geo::CoordSystem& cs) const
{
    viaSite = false;
    if (gcpCS.convertable())
        return true;
    if (siteCalibration.enabled() && siteCalibration.projCS().convertable() && gcpCS.equal(outCS)) {
        RigidTransform3D inverse;
        if (!invertTransform(siteCalibration.transf(), inverse))
            return false;
        t = inverse;
        cs = siteCalibration.projCS();
        viaSite = true;
        return true;
    }
    return false;
}

void ProcCoordConverter::out2proc(const Eigen::Vector3d& p, Eigen::Vector3d& q) const { q = p - outCS.offset; }

void ProcCoordConverter::proc2out(const Eigen::Vector3d& p, Eigen::Vector3d& q) const { q = p + outCS.offset; }

bool ProcCoordConverter::gcp2proc(const Eigen::Vector3d& p, Eigen::Vector3d& q) const
{
    Eigen::Vector3d r;
    if (!gcpCS.toOtherCS(p, r, outCS)) {
        q = Eigen::Vector3d::Zero();
        return false;
    }
    q = r - outCS.offset;
    return true;
}

bool ProcCoordConverter::wgs842out(const Eigen::Vector3d& p, Eigen::Vector3d& q) const
{
    if (!siteCalibration.enabled() || outCS.convertable())
        return outCS.fromWGS84(p, q);
    Eigen::Vector3d r;
    if (!siteCalibration.projCS().fromWGS84(p, r))
        return false;
    q = siteCalibration.transf().transform(r);
    return true;
}

bool ProcCoordConverter::out2wgs84(const Eigen::Vector3d& p, Eigen::Vector3d& q) const
{
    if (siteCalibration.enabled() && !outCS.convertable()) {
        RigidTransform3D inverse;
        if (!invertTransform(siteCalibration.transf(), inverse))
            return false;
        return siteCalibration.projCS().toWGS84(inverse.transform(p), q);
    }
    return outCS.toWGS84(p, q);
}

bool ProcCoordConverter::gcp2wgs84(const Eigen::Vector3d& p, Eigen::Vector3d& q) const
{
    bool viaSite = false;
    RigidTransform3D t;
    geo::CoordSystem cs;
    if (!gcp2wgs84Conversion(viaSite, t, cs)) {
        q = Eigen::Vector3d::Zero();
        return false;
    }
    if (viaSite)
        return cs.toWGS84(t.transform(p), q);
    return gcpCS.toWGS84(p, q);
}

bool ProcCoordConverter::wgs842gcp(const Eigen::Vector3d& p, Eigen::Vector3d& q) const
{
    bool viaSite = false;
    RigidTransform3D t;
    geo::CoordSystem cs;
    if (!gcp2wgs84Conversion(viaSite, t, cs))
        return false;
    if (!viaSite)
        return gcpCS.fromWGS84(p, q);
    Eigen::Vector3d r;
    if (!cs.fromWGS84(p, r))
        return false;
    // t maps output into projected coordinates; the calibration itself maps
    // back.
    q = siteCalibration.transf().transform(r);
    return true;
}

bool ProcCoordConverter::img2out(const GeoData& geo, Eigen::Vector3d& q) const
{
    q = Eigen::Vector3d::Zero();
    if (!geo.validGps(imgCS.isGeogCS()))
        return false;
    const Eigen::Vector3d& position = geo.xyz;
    if (imgCS.equal(outCS)) {
        q = position;
        return true;
    }
    if (imgCS.isArbitraryCS()) {
        // Factors are metres per unit: image units -> metres -> output units.
        q = position * (imgCS.linearUnitFactor() / outCS.linearUnitFactor());
        return true;
    }
    const bool valid = xyzValid(position);
    if (valid && imgCS.toOtherCS(position, q, outCS))
        return true;
    Eigen::Vector3d r;
    if (outCS.isArbitraryCS() && valid && imgCS.toOtherCS(position, r, siteCalibration.projCS())) {
        q = siteCalibration.enabled() ? siteCalibration.transf().transform(r) : r;
        return true;
    }
    q = Eigen::Vector3d::Zero();
    return false;
}

bool ProcCoordConverter::read(const QString& path)
{
    const time::Debugger timer(QStringLiteral("ProcCoordConverter::read"));
    BinReader reader;
    if (!reader.open(path))
        return false;
    // Read into a copy: a damaged file must not leave this converter half
    // overwritten.
    ProcCoordConverter loaded(*this);
    try {
        loaded.readBin(reader);
    } catch (const std::ios_base::failure&) {
        log_error() << "Loading coordinate systems from '" << path << "' failed: I/O error";
        return false;
    } catch (const std::exception& e) {
        log_error() << "Loading coordinate systems from '" << path << "' failed: " << e.what();
        return false;
    }
    *this = loaded;
    return true;
}

void ProcCoordConverter::readBin(BinReader& r)
{
    const std::int32_t v = r.readInt32();
    r.version = v;

    const geo::VerticalDef defaultVert(geo::AltGeoidHeight, 0.0);

    geo::SystemDef imgDef(QStringLiteral("WGS84"), defaultVert, -1, -1);
    imgDef.setWkt(r.readString());
    const QString utmWkt = r.readString();
    QString utmUnitWkt;
    if (v >= 5)
        utmUnitWkt = r.readString();

    if (v >= 5) {
        imgDef.vertDef = readVertDef(r);
    } else if (v >= 3) {
        imgDef.vertDef = geo::VerticalDef(geo::AltGeoidHeight, r.readDouble());
        r.skip(8);
    }

    geo::SystemDef gcpDef(QStringLiteral("WGS84"), defaultVert, -1, -1);
    geo::SystemDef outDef(QStringLiteral("WGS84"), defaultVert, -1, -1);
    gcpDef.setWkt(r.readString());
    outDef.setWkt(r.readString());

    if (v >= 5) {
        gcpDef.vertDef = readVertDef(r);
        outDef.vertDef = readVertDef(r);
    } else if (v >= 3) {
        gcpDef.vertDef = geo::VerticalDef(geo::AltGeoidHeight, r.readDouble());
        outDef.vertDef = geo::VerticalDef(geo::AltGeoidHeight, r.readDouble());
    }

    if (v <= 7) {
        imgDef.validateArbitraryWkt();
        gcpDef.validateArbitraryWkt();
        outDef.validateArbitraryWkt();
    }

    imgCS = systemOf(imgDef);
    gcpCS = systemOf(gcpDef);
    static_cast<geo::CoordSystem&>(outCS) = systemOf(outDef);

    Eigen::Vector3d offset;
    offset.x() = r.readDouble();
    offset.y() = r.readDouble();
    offset.z() = r.readDouble();
    outCS.offset = offset;
    if (v == 6)
        r.skip(1);

    const geo::VerticalDef& imgVert = imgCS.vertDef();
    utmCS = geo::CoordSystem(utmWkt, imgVert);
    if (v <= 7) {
        utmUnitCS = utmCS;
        utmUnitCS.setLinearUnit(geo::UnitFootUS);
    } else {
        utmUnitCS = geo::CoordSystem(utmUnitWkt, imgVert);
    }

    RigidTransform3D transform;
    if (v >= 4) {
        const double a1 = r.readDouble();
        const double a2 = r.readDouble();
        const double a3 = r.readDouble();
        transform.R.set(a1, a2, a3);
        transform.t.x() = r.readDouble();
        transform.t.y() = r.readDouble();
        transform.t.z() = r.readDouble();
        transform.s = r.readDouble();
    }

    bool enabled = false;
    if (v >= 8)
        enabled = r.read<std::uint8_t>() != 0;
    else
        enabled = outCS.isArbitraryCS() && !transform.identity(false);

    geo::CoordSystem projCS;
    if (v >= 9 || (v == 8 && enabled)) {
        const QString wkt = r.readString();
        const geo::VerticalDef vert = readVertDef(r);
        projCS = systemOf(geo::SystemDef(wkt, vert, -1, -1));
    } else if (v >= 5) {
        projCS = metricImgCS();
    } else {
        projCS = imgCS.isGeogCS() ? utmCS : imgCS;
    }

    siteCalibration.setProjCS(projCS);
    siteCalibration.setTransf(transform);
    siteCalibration.enable(enabled);

    if (v <= 4)
        siteCalibration.changeProjCSLinearUnit(outCS.linearUnitType());
    if (v == 2 || v == 3)
        r.skip(24);
}

} // namespace zomra
