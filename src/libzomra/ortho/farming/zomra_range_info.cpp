#include "libzomra/ortho/farming/zomra_range_info.h"

#include <algorithm>

namespace zomrf {

RangeInfo::RangeInfo(const QString& indexName, const QString& regionName, int count)
    : m_indexName(indexName), m_regionName(regionName)
{
    const int n = std::max(count, 0);
    m_rates.assign(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i)
        m_comments.append(QString());
}

void RangeInfo::setRange(double a, double b)
{
    m_range1 = a;
    m_range2 = b;
}

double RangeInfo::min() const
{
    return m_range1 < m_range2 ? m_range1 : m_range2;
}

double RangeInfo::max() const
{
    return m_range1 < m_range2 ? m_range2 : m_range1;
}

void RangeInfo::addRange(double rate, const QString& comment)
{
    m_rates.push_back(rate);
    m_comments.append(comment);
}

bool RangeInfo::isDefault() const
{
    return m_colorMapping == zomra::SplitEqualArea && m_palette == zomra::cmap::RdYlGn && !m_paletteInvert &&
           m_comments.size() == 5 && m_rates.size() == 5 &&
           std::all_of(m_rates.begin(), m_rates.end(), [](double r) { return r == 0.0; }) &&
           std::all_of(m_comments.begin(), m_comments.end(), [](const QString& c) { return c.isEmpty(); }) &&
           m_useMinMax && m_range1 == 0.0 && m_range2 == 0.0;
}

bool operator==(const RangeInfo& a, const RangeInfo& b)
{
    return a.indexName() == b.indexName() && a.regionName() == b.regionName() &&
           a.colorMapping() == b.colorMapping() && a.palette() == b.palette() &&
           a.paletteInvert() == b.paletteInvert() && a.useMinMax() == b.useMinMax() && a.range1() == b.range1() &&
           a.range2() == b.range2() && a.rates() == b.rates() && a.comments() == b.comments() &&
           a.anchors() == b.anchors() && a.areas() == b.areas() && a.totalArea() == b.totalArea();
}

bool operator!=(const RangeInfo& a, const RangeInfo& b)
{
    return !(a == b);
}

} // namespace zomrf
