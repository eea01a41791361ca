#pragma once
// How one index map is split into colour classes inside one region: split
// mode, palette and direction, value range and clamping, and a rate and a
// label per class. Class boundaries (anchors) and class pixel counts (areas)
// are derived from the map's statistics and never stored in files.
//
// A plain value type; doubles compare with == (a NaN equals nothing).

#include "libzomra/params/zomra_color_map.h"

#include <zomra/model/Enums.h>

#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

namespace zomrf {

class RangeInfo
{
public:
    // `count` classes of rate 0 and empty label, split mode EqualArea,
    // palette RdYlGn, not inverted, clamped (useMinMax), range (0, 0), no
    // anchors or areas. A negative count gives no class.
    RangeInfo(const QString& indexName, const QString& regionName, int count);

    const QString& indexName() const { return m_indexName; }
    const QString& regionName() const { return m_regionName; }
    void setIndexName(const QString& name) { m_indexName = name; }
    void setRegionName(const QString& name) { m_regionName = name; }

    zomra::SplitMode colorMapping() const { return m_colorMapping; }
    void setColorMapping(zomra::SplitMode mode) { m_colorMapping = mode; }
    zomra::cmap::Palette palette() const { return m_palette; }
    void setPalette(zomra::cmap::Palette palette) { m_palette = palette; }
    bool paletteInvert() const { return m_paletteInvert; }
    void setPaletteInvert(bool invert) { m_paletteInvert = invert; }
    // Values outside the range are clamped to it.
    bool useMinMax() const { return m_useMinMax; }
    void setUseMinMax(bool use) { m_useMinMax = use; }

    // The two ends of the value range as entered, in either order; (0, 0)
    // means no range is set.
    void setRange(double a, double b);
    double range1() const { return m_range1; }
    double range2() const { return m_range2; }
    double min() const; // the smaller end
    double max() const; // the larger end

    // One rate and one label per class; the class count is the label count.
    const std::vector<double>& rates() const { return m_rates; }
    const QList<QString>& comments() const { return m_comments; }
    int count() const { return m_comments.size(); }
    // Appends one class.
    void addRange(double rate, const QString& comment);

    const std::vector<double>& anchors() const { return m_anchors; }
    const std::vector<unsigned long>& areas() const { return m_areas; }
    std::uint64_t totalArea() const { return m_totalArea; }

    // Still the content of a new 5-class description: EqualArea, RdYlGn, not
    // inverted, exactly 5 classes of rate 0 and empty label, clamped, range
    // (0, 0). Names and derived members take no part.
    bool isDefault() const;

private:
    QString m_indexName;
    QString m_regionName;
    zomra::SplitMode m_colorMapping = zomra::SplitEqualArea;
    zomra::cmap::Palette m_palette = zomra::cmap::RdYlGn;
    bool m_paletteInvert = false;
    bool m_useMinMax = true;
    double m_range1 = 0.0;
    double m_range2 = 0.0;
    std::vector<double> m_rates;
    QList<QString> m_comments;
    std::vector<double> m_anchors;
    std::vector<unsigned long> m_areas;
    std::uint64_t m_totalArea = 0;
};

// Every member equal, derived ones included.
bool operator==(const RangeInfo& a, const RangeInfo& b);
bool operator!=(const RangeInfo& a, const RangeInfo& b);

} // namespace zomrf
