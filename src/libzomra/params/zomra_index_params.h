#pragma once
// Options of the reflectance and index maps of processing step 3, and the
// index calculator's per-project data: formulas, regions, class ranges,
// radiometric calibrations and direct-sunlight fractions.

#include "libzomra/ortho/farming/zomra_formula_list.h"
#include "libzomra/ortho/farming/zomra_radiometric_calibration.h"
#include "libzomra/ortho/farming/zomra_range_info.h"
#include "libzomra/params/zomra_ortho_region.h"
#include "libzomra/params/zomra_ortho_resolution.h"
#include "libzomra/params/zomra_param_enums.h"

#include <zomra/model/Bands.h>

#include <Eigen/Core>

#include <QDomElement>
#include <QString>
#include <QStringList>
#include <QXmlStreamWriter>

#include <map>
#include <vector>

namespace zomra {

class Inputs;
template <class Group>
class OptionFields;

// A plain value type, copied and assigned member by member (collections
// deeply). Not thread-safe; copies are independent.
class IndexParams {
public:
    IndexParams() = default;

    // Writes the element `index` as a child of the element open on w:
    // radiometric calibrations (when there are any), resolution and
    // downsampling, reflectance flags, the formulas (`indices`; only the
    // enabled ones with onlyEnabledFormulas, otherwise every one that checks
    // Ok) and the shapefile exports. Regions and class ranges are written by
    // the project file itself; computeIndexDsm and the sunlight fractions are
    // never written.
    void save(QXmlStreamWriter& w, bool onlyEnabledFormulas) const;

    // Reads the first child element `index` of parent; nothing changes when
    // there is none. Each missing key keeps its current value; a missing
    // `radiometricCalibration` or `indices` child keeps the calibrations or
    // formulas held. Resolutions go through OrthoResolution::setCm (0 becomes
    // -1); a downsampling text that names no method reads as Gauss.
    void load(const QDomElement& parent);

    // The stored options and child elements in the order they are written;
    // see zomra_option_fields.h. The form flag of the table's save is the
    // project-file form (the negation of onlyEnabledFormulas).
    static const OptionFields<IndexParams>& fields();

    // The options that decide the index results are equal and the formula
    // lists enable the same names. Regions, classes, calibrations and
    // sunlight fractions are not compared.
    bool compatibleWith(const IndexParams& other) const;
    // Equal indexResolution and indexReflectanceMergeTiles.
    bool sameReflectanceParams(const IndexParams& other) const;

    bool hasAnyEnabledIndex() const;   // an enabled formula
    bool hasAnyOutputChecked() const;  // indexReflectance
    bool shouldDoIndices() const;      // reflectance and an enabled formula
    bool shouldDoIndexGrid() const;    // ... and indexExportPointSHP
    bool shouldDoIndexRange() const;   // ... and indexExportPolygonSHP

    // Adds the user's formulas (settings form: alternating names and texts)
    // and the built-in formulas that the project's cameras allow.
    void addUserAndInternalFormulas(const QStringList& userFormulas, const Inputs& inputs);

    // A copy of the sensitivity list of that camera's calibration; empty when
    // the camera has none.
    std::vector<double> cameraSensitivity(unsigned long cameraId) const;
    // One entry per band of `bands`, in order: its stored direct-sunlight
    // fraction, 0 when none is stored.
    Eigen::VectorXd fractionOfDirectSunlight(const bands_t& bands) const;

    // A copy of the first stored description for exactly these names, or a
    // new 5-class description for them (not stored).
    zomrf::RangeInfo rangeInfo(const QString& indexName, const QString& regionName) const;
    // Overwrites the description with the same names, or appends it.
    void storeRangeInfo(const zomrf::RangeInfo& info);

    // Not stored: step 3 first computes a full-resolution DSM for the index
    // maps when reflectance maps are made.
    bool computeIndexDsm = true;
    bool indexReflectance = false;
    bool indexReflectanceMergeTiles = false;
    bool indexExportPointSHP = false;
    bool indexExportPolygonSHP = false;
    OrthoResolution indexResolution{-1.0};               // -1: one ground sampling distance
    OrthoResolution indexExportPointSHPGridSize{200.0};  // cm
    OrthoResolution indexExportPolygonSHPGridSize{400.0};// cm
    DownsamplingStrategy indexDownsamplingMethod = Gauss;
    zomrf::FormulaList formulas;
    // Stored by the project file as indexRegions.
    std::vector<OrthoRegion> regions;
    // Stored by the project file as indexClasses; at most one per pair of
    // index and region names.
    std::vector<zomrf::RangeInfo> rangeInfos;
    // By camera id.
    std::map<unsigned long, zomrf::RadiometricCalibration> radiometricCalibrations;
    // Not stored: filled from the images' irradiance data before reflectance
    // maps are made.
    std::map<BandInfo, double> directSunlightFractions;
};

// The `radiometricCalibration` child of `index`: one `camera` per entry in
// ascending id (attributes `id`, `imagePath`, `pageIndex` unless -1), with
// `poly` (its `point`s, x and y) when there is an outline point and `albedo`
// (one `band` per value, 10 decimals) when there is a value. Nothing at all
// is written for an empty map.
void writeRadiometricCalibration(QXmlStreamWriter& writer,
                                 const std::map<unsigned long, zomrf::RadiometricCalibration>& calibrations);

// The calibrations of a `radiometricCalibration` element. A `camera` without
// a readable `id` is skipped; a later `camera` with the same id replaces an
// earlier one. Outline coordinates default to 1 and are cut toward zero
// (clamped to the int range; a NaN reads as the default); a `band` text that
// is not a number reads as 0. The sensitivity lists are empty. Elements of
// other names and comments between children are skipped; nothing throws.
std::map<unsigned long, zomrf::RadiometricCalibration> readRadiometricCalibration(const QDomElement& element);

// Every stored member equal (the sunlight fractions are not compared;
// calibrations by their own equality, which ignores outline and sensitivity).
bool operator==(const IndexParams& a, const IndexParams& b);
bool operator!=(const IndexParams& a, const IndexParams& b);

} // namespace zomra
