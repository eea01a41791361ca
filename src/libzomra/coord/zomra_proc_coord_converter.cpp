#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/common/zomra_bin_file.h"

#include "libzomra/coord/zomra_point_track_control.h"

#include <zomra/framework/Time.h>
#include <zomra/geo/CoordSystemConverter.h>
#include <zomra/geo/GeoRecords.h>
#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>
#include <zomra/model/Validity.h>

#include <cerrno>
#include <cstring>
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

void writeVertDef(BinWriter& w, const geo::VerticalDef& v)
{
    w.write<std::int32_t>(static_cast<std::int32_t>(v.ref));
    w.write<double>(v.height);
}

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

const geo::CoordSystem& ProcCoordConverter::metricGCPCS() const
{
    if (!gcpCS.isGeogCS() && gcpCS.linearUnitType() == outCS.linearUnitType())
        return gcpCS;
    return outCS.linearUnitType() == geo::UnitFootUS ? utmUnitCS : utmCS;
}

bool ProcCoordConverter::equal(const ProcCoordConverter& other) const
{
    if (!imgCS.equal(other.imgCS) || !gcpCS.equal(other.gcpCS) || !outCS.equal(other.outCS))
        return false;
    if (!outCS.equalCoords(outCS.offset, other.outCS.offset, 0.01, 0.01))
        return false;
    // The calibration only matters where it is used: on an arbitrary output.
    return !outCS.isArbitraryCS() || siteCalibration.equal(other.siteCalibration);
}

bool ProcCoordConverter::validDirectImg2Out() const { return imgCS.convertable(outCS); }

bool ProcCoordConverter::validUserImg2Out() const
{
    return !validDirectImg2Out() && siteCalibration.enabled() && imgCS.convertable(siteCalibration.projCS());
}

bool ProcCoordConverter::img2outConversion() const
{
    return validDirectImg2Out() || (siteCalibration.enabled() && imgCS.convertable(siteCalibration.projCS()));
}

bool ProcCoordConverter::gcp2outConversion() const
{
    return gcpCS.convertable(outCS) || (siteCalibration.enabled() && gcpCS.convertable(siteCalibration.projCS()));
}

bool ProcCoordConverter::gcp2wgs84Conversion() const
{
    return gcpCS.convertable() ||
           (siteCalibration.enabled() && siteCalibration.projCS().convertable() && gcpCS.equal(outCS));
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

bool ProcCoordConverter::gcp2out(const Eigen::Vector3d& p, Eigen::Vector3d& q) const
{
    return gcpCS.toOtherCS(p, q, outCS);
}

bool ProcCoordConverter::out2gcp(const Eigen::Vector3d& p, Eigen::Vector3d& q) const
{
    return outCS.toOtherCS(p, q, gcpCS);
}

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

bool ProcCoordConverter::getTangentAxes(const GeoData& geo, Eigen::Vector3d& e1, Eigen::Vector3d& e2,
                                        Eigen::Vector3d& e3) const
{
    Eigen::Vector3d position;
    if (!img2out(geo, position))
        return false;
    return outCS.getTangentAxes(position, e1, e2, e3);
}

namespace {

// Not (0, 0, 0); a NaN coordinate counts as non-zero.
bool nonZero(const Eigen::Vector3d& p) { return !(p.x() == 0.0 && p.y() == 0.0 && p.z() == 0.0); }

} // namespace

bool ProcCoordConverter::validOutputTransform(const std::vector<InputImage>& images) const
{
    const geo::CoordSystemConverter conv(imgCS, outCS);
    if (!conv.valid())
        return true;
    for (const InputImage& image : images) {
        const Eigen::Vector3d& p = image.geo.xyz;
        if (nonZero(p) && xyzValid(p))
            return conv.validTransformation(p);
    }
    return true;
}

bool ProcCoordConverter::validOutputTransform(const gcps_t& gcps) const
{
    const geo::CoordSystemConverter conv(gcpCS, outCS);
    if (!conv.valid())
        return true;
    for (const auto& entry : gcps)
        if (entry.second.type != MANUAL_TIE_POINT)
            return conv.validTransformation(entry.second.position);
    return true;
}

bool ProcCoordConverter::convertPos(const Gcp& gcp, PointTrackControl& control) const
{
    if (gcp.type != control.type) {
        log_info() << static_cast<int>(gcp.type) << " " << static_cast<int>(control.type);
        return false;
    }
    const bool tiePoint = gcp.type == MANUAL_TIE_POINT || gcp.type == MTP_CHECK_POINT;
    control.gcpPosition = tiePoint ? Eigen::Vector3d::Zero() : gcp.position;
    control.xyz.setZero();
    control.p3.setZero();
    control.projected3dPosition = false;
    control.explicit3dPosition = false;

    bool viaSite = false;
    geo::CoordSystem siteCS;
    RigidTransform3D t;
    const bool route = gcp2outConversion(viaSite, siteCS, t);
    if (!route && !(gcpCS.isArbitraryCS() && outCS.isArbitraryCS()))
        return gcp.type == MANUAL_TIE_POINT;
    const geo::CoordSystem& target = viaSite ? siteCS : static_cast<const geo::CoordSystem&>(outCS);

    if (gcp.type == MANUAL_TIE_POINT) {
        if (gcp.valid3dPosition()) {
            Eigen::Vector3d q;
            if (gcpCS.toOtherCS(gcp.position, q, target)) {
                if (viaSite)
                    q = t.transform(q);
                control.xyz = q;
                control.p3 = q - outCS.offset;
            }
            control.gcpPosition = gcp.position;
        }
        control.explicit3dPosition = gcp.explicit3dPosition;
        return true;
    }

    Eigen::Vector3d q;
    if (!gcpCS.toOtherCS(gcp.position, q, target)) {
        control.xyz.setZero();
        return control.type == CHECK_POINT;
    }
    control.xyz = viaSite ? t.transform(q) : q;
    return true;
}

bool ProcCoordConverter::convertPos(const PointTrackControl& control, Gcp& gcp) const
{
    gcp.position.setZero();
    gcp.wgs84Position.setZero();
    if (control.type != gcp.type)
        return false;
    if (control.type == MANUAL_TIE_POINT) {
        gcp.explicit3dPosition = control.hasExplicit3dPosition();
        gcp.projected3dPosition = control.projected3dPosition;
        if (!gcp.valid3dPosition())
            return false;
        Eigen::Vector3d q;
        if (!outCS.toOtherCS(control.p3 + outCS.offset, q, gcpCS))
            return false;
        gcp.position = q;
    } else {
        gcp.position = control.gcpPosition;
    }
    gcp2wgs84(gcp.position, gcp.wgs84Position);
    return true;
}

bool ProcCoordConverter::gcp2out(const Eigen::Vector3d& p, PointTrackControl& control) const
{
    control.gcpPosition = p;
    control.xyz.setZero();
    bool viaSite = false;
    geo::CoordSystem siteCS;
    RigidTransform3D t;
    if (!gcp2outConversion(viaSite, siteCS, t) && !(gcpCS.isArbitraryCS() && outCS.isArbitraryCS()))
        return control.type == MANUAL_TIE_POINT;
    const geo::CoordSystem& target = viaSite ? siteCS : static_cast<const geo::CoordSystem&>(outCS);

    Eigen::Vector3d q;
    if (control.type == MANUAL_TIE_POINT && gcpCS.toOtherCS(p, q, target))
        control.p3 = (viaSite ? t.transform(q) : q) - outCS.offset;
    if (!gcpCS.toOtherCS(p, q, target))
        return false;
    control.xyz = viaSite ? t.transform(q) : q;
    return true;
}

bool ProcCoordConverter::p3ToTiePoint(const Eigen::Vector3d& procPosition, PointTrackControl& control) const
{
    if (control.type != MANUAL_TIE_POINT && control.type != MTP_CHECK_POINT)
        return false;
    control.p3 = procPosition;
    control.xyz = procPosition + outCS.offset;
    Eigen::Vector3d q;
    control.gcpPosition = outCS.toOtherCS(control.xyz, q, gcpCS) ? q : Eigen::Vector3d::Zero();
    return true;
}

RigidTransform3D ProcCoordConverter::rigidOut2rigidProc(const RigidTransform3D& t, const Eigen::Vector3d& o) const
{
    return zomra::rigidOut2rigidProc(t, o);
}

RigidTransform3D rigidOut2rigidProc(const RigidTransform3D& t, const Eigen::Vector3d& o)
{
    RigidTransform3D r = t;
    r.t = t.transform(o) - o;
    return r;
}

RigidTransform3D rigidProc2rigidOut(const RigidTransform3D& t, const Eigen::Vector3d& o)
{
    RigidTransform3D r = t;
    r.t = o + 2.0 * t.t - t.transform(o);
    return r;
}

bool ProcCoordConverter::calcSiteCalibrationFromBias(const RigidTransform3D& bias, geo::SiteCalibration& out) const
{
    const Eigen::Vector3d& o = outCS.offset;
    RigidTransform3D m;
    if (!invertTransform(bias, m))
        return false;
    if (siteCalibration.enabled())
        m = m * zomra::rigidOut2rigidProc(siteCalibration.transf(), o);
    out.setProjCS(siteCalibration.projCS());
    out.setTransf(rigidProc2rigidOut(m, o));
    return true;
}

OmegaPhiKappa computeOPK(const ProcCoordConverter& conv, const GeoData& geo)
{
    if (geo.opkSelected) {
        if (geo.opk.valid())
            return geo.opk;
        return OmegaPhiKappa(geo.opk.unit());
    }
    OmegaPhiKappa angles(UnitDegrees);
    Eigen::Vector3d position;
    if (!conv.img2out(geo, position))
        return angles;
    geo::computeOPK(conv.outCS, position, geo.ypr, angles);
    return angles;
}

void ProcCoordConverter::writeBin(BinWriter& w) const
{
    w.write<std::int32_t>(kFileVersion);
    w.writeString(imgCS.def().wkt);
    w.writeString(utmCS.def().wkt);
    w.writeString(utmUnitCS.def().wkt);
    writeVertDef(w, imgCS.vertDef());
    w.writeString(gcpCS.def().wkt);
    w.writeString(outCS.def().wkt);
    writeVertDef(w, gcpCS.vertDef());
    writeVertDef(w, outCS.vertDef());
    w.write<double>(outCS.offset.x());
    w.write<double>(outCS.offset.y());
    w.write<double>(outCS.offset.z());
    const RigidTransform3D& t = siteCalibration.transf();
    const Eigen::RowVector3d angles = t.R.eulerAngles();
    w.write<double>(angles(0));
    w.write<double>(angles(1));
    w.write<double>(angles(2));
    w.write<double>(t.t.x());
    w.write<double>(t.t.y());
    w.write<double>(t.t.z());
    w.write<double>(t.s);
    w.write<std::uint8_t>(siteCalibration.enabled() ? 1 : 0);
    w.writeString(siteCalibration.projCS().def().wkt);
    writeVertDef(w, siteCalibration.projCS().vertDef());
}

bool ProcCoordConverter::write(const QString& path) const
{
    if (path.isEmpty())
        return false;
    return writeBinFile(
        path, [this](BinWriter& w) { writeBin(w); },
        [&](const std::exception& e, const char*) {
            log_error() << "Unable to write coordinate systems to '" << path << "': " << e.what();
        });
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
    // A newer file may have moved or added fields: reading it with this
    // layout would give systems built from the wrong bytes.
    if (v > kFileVersion)
        throw file_version_error(v);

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
