#include "libvelkad/services/zomra_coord_system_service.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QRegularExpression>

#include <algorithm>

namespace zomra {

namespace {

// WGS 84 as the catalogue has always given it, so that stored definitions
// compare equal to the catalogue's.
const char* const kWgs84Wkt =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],"
    "TOWGS84[0,0,0,0,0,0,0],AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],"
    "UNIT[\"degree\",0.01745329251994328,AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4326\"]]";

// Datums whose ESRI state-plane systems (in US feet) join the catalogue:
// NAD83 and NAD83 HARN.
constexpr int kNad83 = 6269;
constexpr int kNad83Harn = 6152;

std::vector<geo::CoordSystemListEntry> databaseSystems()
{
    std::vector<geo::CoordSystemListEntry> systems = geo::listCoordSystems();
    QHash<int, QString> datumNames;
    for (const geo::CoordSystemListEntry& e : systems)
        if (e.datumCode >= 0)
            datumNames.insert(e.datumCode, e.datum);
    geo::CoordSystemListFilter esri;
    esri.authority = QStringLiteral("ESRI");
    esri.minCode = 102229;
    esri.maxCode = 102766;
    for (geo::CoordSystemListEntry& e : geo::listCoordSystems(esri)) {
        if (e.datumCode != kNad83 && e.datumCode != kNad83Harn)
            continue;
        // Grouped under the EPSG name of the same datum.
        e.datum = datumNames.value(e.datumCode, e.datum);
        systems.push_back(std::move(e));
    }
    return systems;
}

const geo::VerticalDef kVertDef(geo::AltGeoidHeight, 0.0);

// The names a WKT carries itself: its datum (blanks for underscores) and
// its own name. No datum for arbitrary systems.
void namesOfWkt(const QString& wkt, QString& datum, QString& coord)
{
    datum.clear();
    coord.clear();
    const geo::CoordSystem cs(wkt, kVertDef);
    if (cs.wktType() == geo::CoordSystem::WktNone)
        return;
    coord = cs.name();
    if (cs.isArbitraryCS())
        return;
    static const QRegularExpression datumRe(QStringLiteral("DATUM\\[\"([^\"]*)\""));
    const QRegularExpressionMatch m = datumRe.match(cs.wkt());
    if (m.hasMatch())
        datum = m.captured(1).replace(QLatin1Char('_'), QLatin1Char(' '));
}

} // namespace

QString CoordSystemInfo::epsgString() const
{
    const QString code = QString::number(epsg);
    return deprecated ? QObject::tr("%1 (deprecated)").arg(code) : code;
}

bool operator<(const CoordSystemInfo& a, const CoordSystemInfo& b)
{
    if (a.geographic == b.geographic)
        return a.displayName.compare(b.displayName, Qt::CaseInsensitive) < 0;
    return !a.geographic && b.geographic;
}

CoordSystemService::CoordSystemService() : CoordSystemService(databaseSystems) {}

CoordSystemService::CoordSystemService(Source source) : m_source(std::move(source)) { parseCSVList(); }

void CoordSystemService::parseCSVList()
{
    m_datums.clear();
    m_csInfos.clear();
    if (!m_source)
        return;
    QMap<QString, QList<CoordSystemInfo>> byDatum;
    for (const geo::CoordSystemListEntry& e : m_source()) {
        if (e.code < 0 || e.wkt.isEmpty())
            continue;
        const QString name = e.deprecated ? QObject::tr("%1 (deprecated)").arg(e.name) : e.name;
        QList<CoordSystemInfo>& list = byDatum[e.datum];
        list.append(CoordSystemInfo(name, e.code, e.wkt, e.unit, e.geographic, e.deprecated));
        // The datum's geographic system, from its first projected system.
        if (list.size() == 1 && !e.geographic && e.baseCode >= 0 && !e.baseWkt.isEmpty()) {
            const QString wkt = e.baseCode == 4326 ? QString::fromLatin1(kWgs84Wkt) : e.baseWkt;
            list.append(CoordSystemInfo(e.baseName, e.baseCode, wkt, geo::UnitMeter, true, false));
        }
    }
    for (auto it = byDatum.begin(); it != byDatum.end(); ++it) {
        std::sort(it.value().begin(), it.value().end());
        m_datums.append(it.key());
        m_csInfos.append(it.value());
    }
}

bool CoordSystemService::wktFromEPSG(int code, QString& wkt) const
{
    if (code >= 0)
        for (const QList<CoordSystemInfo>& list : m_csInfos)
            for (const CoordSystemInfo& info : list)
                if (info.epsg == code) {
                    wkt = info.wkt;
                    return true;
                }
    wkt.clear();
    return false;
}

bool CoordSystemService::wktFromCoord(const QString& name, QString& wkt) const
{
    if (!name.isEmpty())
        for (const QList<CoordSystemInfo>& list : m_csInfos)
            for (const CoordSystemInfo& info : list)
                if (info.displayName == name) {
                    wkt = info.wkt;
                    return true;
                }
    wkt.clear();
    return false;
}

bool CoordSystemService::containsUnit(int datumIndex, const geo::LinearUnits& unit) const
{
    const QList<CoordSystemInfo>& list = m_csInfos.at(datumIndex);
    return std::any_of(list.begin(), list.end(), [unit](const CoordSystemInfo& i) { return i.linearUnit == unit; });
}

void CoordSystemService::getDatumsWithUnit(const geo::LinearUnits& unit, QStringList& names, QList<int>& indices) const
{
    for (int d = 0; d < m_datums.size(); ++d)
        if (containsUnit(d, unit)) {
            names.append(m_datums.at(d));
            indices.append(d);
        }
}

void CoordSystemService::getDatumAndCoordIndex(const QString& wkt, int& datumIndex, int& coordIndex) const
{
    datumIndex = -1;
    coordIndex = -1;
    if (wkt.isEmpty())
        return;
    geo::CoordSystem cs(QStringLiteral("WGS84"), kVertDef);
    const int code = cs.setWkt(wkt) ? cs.epsg() : -1;
    for (int d = 0; d < m_csInfos.size(); ++d) {
        const QList<CoordSystemInfo>& list = m_csInfos.at(d);
        for (int c = 0; c < list.size(); ++c) {
            const bool match = code >= 0 ? list.at(c).epsg == code : list.at(c).wkt == wkt;
            if (match) {
                datumIndex = d;
                coordIndex = c;
                return;
            }
        }
    }
}

void CoordSystemService::getDatumAndCoord(const QString& wkt, QString& datum, QString& coord) const
{
    if (!geo::isZomraArbitraryCS(wkt)) {
        int d = -1;
        int c = -1;
        getDatumAndCoordIndex(wkt, d, c);
        if (d >= 0 && c >= 0) {
            datum = m_datums.at(d);
            coord = m_csInfos.at(d).at(c).displayName;
            return;
        }
    }
    namesOfWkt(wkt, datum, coord);
}

void CoordSystemService::getFullName(const geo::CoordSystem& cs, QString& datum, QString& coord) const
{
    getDatumAndCoord(cs.wkt(), datum, coord);
    if (!cs.isZomraArbitraryCS() && !cs.vertName().isEmpty())
        coord += QStringLiteral(" (") + cs.vertName() + QLatin1Char(')');
}

bool CoordSystemService::getSummary(const geo::CoordSystem& cs, bool twoLines, QString& summary) const
{
    QString datum;
    QString coord;
    getFullName(cs, datum, coord);
    if (!datum.isEmpty())
        summary = (twoLines ? QObject::tr("Datum: %1\nCoordinate System: %2")
                            : QObject::tr("Datum: %1; Coordinate System: %2"))
                      .arg(datum, coord);
    else
        summary = QObject::tr("Coordinate System: %1").arg(coord);
    return !coord.isEmpty();
}

} // namespace zomra
