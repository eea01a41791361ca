#pragma once
// The index calculator's per-project elements of the project file's inputs:
//   indexRegions            named regions of the index maps, each made of
//                           polygons (`poly`, vertex content as written by
//                           saveRoi, without altitudes)
//   indexClasses            per index map and region: split mode, palette,
//                           range and classes
// Numbers are written in fixed notation with 10 decimals. (The radiometric
// calibrations are a child of the index options' own element and are
// written and read with them, in IndexParams.h.)
//
// Readers never reject content: missing values take their defaults and
// elements of other names and comments between children are skipped. A
// colour-mapping text that is not a split mode throws zomra::text::bad_cast
// out of readIndexClasses. All functions work only on their arguments and are
// reentrant.

#include "libzomra/ortho/farming/zomra_range_info.h"
#include "libzomra/params/zomra_ortho_region.h"

#include <QDomElement>
#include <QXmlStreamWriter>

#include <vector>

namespace zomra::io {

// Writes `indexRegions` with one `region` (attribute `name`) per region in
// order and one `poly` per polygon that has at least three distinct vertices
// (a closing repeat of the first vertex does not count); degenerate polygons
// are left out.
void writeOrthoRegions(QXmlStreamWriter& writer, const std::vector<OrthoRegion>& regions);

// The regions of an `indexRegions` element (anything else, a null element
// included, gives none): `name` defaults to "Unnamed"; every polygon is read
// back closed and clockwise, as it is held in memory.
std::vector<OrthoRegion> readOrthoRegions(const QDomElement& element);

// Writes `indexClasses` with one `classInfo` per description that is not in
// its default state (isDefault); the element is written even when empty.
// The range is written as its smaller end (`min`) and larger end (`max`).
void writeIndexClasses(QXmlStreamWriter& writer, const std::vector<zomrf::RangeInfo>& infos);

// The descriptions of an `indexClasses` element, in document order, without
// any check (two for the same index and region are both kept). Defaults:
// empty names, "EqualArea", "RdYlGn", not inverted, useMinMax false, range
// (0, 0), a class without `rate` has rate -1.
std::vector<zomrf::RangeInfo> readIndexClasses(const QDomElement& element);

} // namespace zomra::io
