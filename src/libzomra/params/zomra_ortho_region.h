#pragma once
// A named region of the index maps: a name and the polygons that make it up.

#include <QString>

#include <vector>

namespace zomra {

// A copyable value type. Polygons are kept exactly as given: each one a ring
// of map coordinates, by convention clockwise and closed (the first point
// repeated at the end). The region with no polygon and the name WHOLE_MAP
// stands for the whole map.
class OrthoRegion {
public:
    struct Point {
        double x = 0.0;
        double y = 0.0;
    };
    using Ring = std::vector<Point>;
    using Polygons = std::vector<Ring>;

    // "__WholeMap__": the name of the implicit region covering the whole map.
    static const QString WHOLE_MAP;

    // The unnamed region: empty name, no polygon.
    OrthoRegion() = default;
    // Copies name and polygons unchanged.
    OrthoRegion(const QString& name, const Polygons& polygons);

    const QString& name() const { return m_name; }
    const Polygons& polygons() const { return m_polygons; }

    // True when the region has at least one polygon and every polygon is a
    // simple ring: finite coordinates, at least three distinct vertices once
    // repeated neighbours and the closing point are set aside, and no two
    // edges meeting except neighbouring edges at their shared vertex
    // (touching, crossing and folding back along an edge all count as
    // self-intersection). Open rings are treated as closed.
    bool isValid() const;

private:
    QString m_name;
    Polygons m_polygons;
};

// Exact comparison of both coordinates (a NaN is equal to nothing).
bool operator==(const OrthoRegion::Point& a, const OrthoRegion::Point& b);
bool operator!=(const OrthoRegion::Point& a, const OrthoRegion::Point& b);

// Equal names (case-sensitive) and equal polygons, point for point.
bool operator==(const OrthoRegion& a, const OrthoRegion& b);
bool operator!=(const OrthoRegion& a, const OrthoRegion& b);

} // namespace zomra
