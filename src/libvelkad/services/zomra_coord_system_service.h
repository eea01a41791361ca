#pragma once
// The catalogue of coordinate systems the user chooses from for outputs,
// GCPs and images: the projected systems of the projection database (the
// EPSG systems and the ESRI state-plane systems in US feet of NAD83 and
// NAD83 HARN), each datum with the geographic system of its first projected
// system, grouped by datum. Read once, when the service is built.

#include <zomra/framework/Service.h>
#include <zomra/geo/CoordSystem.h>
#include <zomra/geo/CoordSystemList.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace zomra {

class CoordSystemInfo {
public:
    CoordSystemInfo(QString displayName, int epsg, QString wkt, geo::LinearUnits linearUnit, bool geographic,
                    bool deprecated)
        : displayName(std::move(displayName)), wkt(std::move(wkt)), epsg(epsg), geographic(geographic),
          deprecated(deprecated), linearUnit(linearUnit)
    {
    }

    // The code; for a deprecated system followed by " (deprecated)".
    QString epsgString() const;

    QString displayName;
    QString wkt;
    int epsg;
    bool geographic;
    bool deprecated;
    geo::LinearUnits linearUnit;
};

// Projected systems before geographic ones; within a kind by display name,
// case-insensitively.
bool operator<(const CoordSystemInfo& a, const CoordSystemInfo& b);

class CoordSystemService : public Service {
public:
    // Where the systems come from: the projection database by default.
    using Source = std::function<std::vector<geo::CoordSystemListEntry>()>;

    CoordSystemService();
    explicit CoordSystemService(Source source);

    // (Re)builds the lists from the source. When the source gives nothing
    // (the database is unavailable) the lists stay empty.
    void parseCSVList();

    // Datum names, ascending, each once.
    const QStringList& datums() const { return m_datums; }
    // One list per datum, index for index with datums(): its projected
    // systems by name, then its geographic system.
    const QList<QList<CoordSystemInfo>>& csInfos() const { return m_csInfos; }
    const QList<CoordSystemInfo>& csInfos(int datumIndex) const { return m_csInfos.at(datumIndex); }

    // The first entry (datum order, then list order) with that code, or with
    // that display name. False, wkt emptied, when none.
    bool wktFromEPSG(int code, QString& wkt) const;
    bool wktFromCoord(const QString& name, QString& wkt) const;

    bool containsUnit(int datumIndex, const geo::LinearUnits& unit) const;
    // Appends the datums holding a system of that unit; the lists are not
    // emptied first.
    void getDatumsWithUnit(const geo::LinearUnits& unit, QStringList& names, QList<int>& indices) const;

    // The entry of a WKT: by its EPSG code when the geo module finds one,
    // else by the exact text. -1 and -1 when none.
    void getDatumAndCoordIndex(const QString& wkt, int& datumIndex, int& coordIndex) const;
    // Datum and display name of a WKT: the catalogue's when it lists the
    // system, else the names the WKT itself carries.
    void getDatumAndCoord(const QString& wkt, QString& datum, QString& coord) const;
    // As getDatumAndCoord, the vertical reference appended to the name in
    // brackets (not for the arbitrary system).
    void getFullName(const geo::CoordSystem& cs, QString& datum, QString& coord) const;
    // "Datum: ...; Coordinate System: ..." (two lines when asked), or only
    // the system when there is no datum. True when the system has a name.
    bool getSummary(const geo::CoordSystem& cs, bool twoLines, QString& summary) const;

private:
    Source m_source;
    QStringList m_datums;
    QList<QList<CoordSystemInfo>> m_csInfos;
};

} // namespace zomra
