#pragma once
// Options of processing step 3: the raster DSM, the orthomosaic and their
// additional outputs (grid DSM, contour lines, KML tiles).

#include "libzomra/params/zomra_option_map.h"
#include "libzomra/params/zomra_ortho_resolution.h"

#include <zomra/model/Enums.h>
#include <zomra/text/Text.h>

#include <QDomElement>
#include <QString>
#include <QStringList>
#include <QXmlStreamWriter>

#include <cstdint>

namespace zomra {

template <class Group>
class OptionFields;

// A plain value type, copied and assigned member by member. Not thread-safe;
// copies are independent. The option tables (`...Names`) are filled by the
// constructor, never stored in files and not compared.
class OrthoParams {
public:
    // How the point cloud becomes the raster DSM.
    enum DSMType : std::int32_t {
        InverseDistanceWeighting = 0,
        Triangulation = 1,
    };

    OrthoParams();

    // Writes the element `ortho` as a child of the element open on w, with
    // the expert options only when advanced is set (the project file form;
    // templates use the plain form).
    // Throws std::range_error when dsmMethod holds a value outside DSMType.
    void save(QXmlStreamWriter& w, bool advanced) const;

    // Reads the first child element `ortho` of parent; nothing changes when
    // there is none. Each key missing from the element keeps its current
    // value; the expert keys are read whatever form the file has. A
    // `dsmMethod` or `gridDsmXYZDelim` text that does not convert throws
    // (std::range_error or text::bad_cast); members read before it keep
    // their new values. importedDsmPath, kmlMinZoom and kmlMaxZoom are never
    // touched.
    void load(const QDomElement& parent);

    // The stored options in the order they are written; see
    // zomra_option_fields.h.
    static const OptionFields<OrthoParams>& fields();

    // Output queries.
    bool hasAnyOutputChecked() const;  // DSM GeoTIFF, grid DSM or orthomosaic
    bool shouldDoGridDSM() const;
    // Contour lines need the merged raster DSM.
    bool shouldDoContours() const;
    // extension is ".shp", ".pdf" or ".dxf" (exact, dot required); any other
    // text gives false.
    bool shouldDoContours(const QString& extension) const;
    bool shouldDoMosaic() const;
    bool shouldDoOpaqueMosaic() const;
    bool shouldDoKmlTiles() const;

    // "xyz", "las", "laz" for the grid DSM formats that are on, in that order.
    QStringList gridDSMOutputList() const;
    // "shp", "pdf", "dxf" for the contour formats that are on, in that order.
    QStringList contourOutputList() const;

    // Equality without runStep and meanResolution: whether results made with
    // other can be merged with results made with these options.
    bool compatibleWith(const OrthoParams& other) const;

    bool runStep = true;
    OptionMap<DSMType> dsmMethodNames;  // display names; not stored
    DSMType dsmMethod = InverseDistanceWeighting;
    bool dsmTIFF = true;
    bool dsmPNG = false;  // expert
    bool gridDsmXYZ = false;
    bool gridDsmLAS = false;
    bool gridDsmLAZ = false;
    ASCIIDelimType gridDsmXYZDelim = DelimSpace;
    bool contourSHP = false;
    bool contourPDF = false;
    bool contourDXF = false;
    double contourElevationInterval = 10.0;  // output linear unit
    double contourBase = 0.0;                // output linear unit
    std::int32_t contourMinLineSize = 20;    // points
    bool mosaicTIFF = true;
    bool mosaicTIFFNoTransparency = false;
    bool mosaicKML = false;
    bool dsmTIFFMergeTiles = true;
    bool mosaicTIFFMergeTiles = true;
    QString importedDsmPath;  // a DSM imported by the user; not stored
    bool dsmFilterUseNoiseFilter = true;
    bool dsmFilterUseSmoothing = true;
    OptionMap<std::int32_t> dsmFilterSmoothingTypeNames;  // 0 Smooth, 1 Medium, 2 Sharp; not stored
    std::int32_t dsmFilterSmoothingType = 2;
    bool mosaicVisib = true;  // expert
    bool mosaicGainc = true;  // expert
    std::int32_t kmlMinZoom = 0;  // zoom range of the KML tiles made by step 3; not stored
    std::int32_t kmlMaxZoom = 0;
    OrthoResolution meanResolution{-1.0};  // expert
    OrthoResolution orthoResolution{-1.0};
    OrthoResolution gridDsmGridSpacing{100.0};  // cm
    OrthoResolution contourResolution{100.0};   // cm
};

// All stored options equal, resolutions compared by their doubles.
bool operator==(const OrthoParams& a, const OrthoParams& b);
bool operator!=(const OrthoParams& a, const OrthoParams& b);

namespace text {
// "InverseDistanceWeighting" / "Triangulation"; any other value throws
// std::range_error("Error converting from DSMType to text: <value>").
template <> QString toString<OrthoParams::DSMType>(const OrthoParams::DSMType& value);
// Exact (case counts); any other text throws
// std::range_error("Error converting from text to DSMType: <text>").
template <> OrthoParams::DSMType fromString<OrthoParams::DSMType>(const QString& text);
} // namespace text

} // namespace zomra
