#pragma once
// Options of processing step 2: how the dense point cloud is computed and
// exported, whether and how the textured mesh is made and exported, the
// terrain classification of the points and the external semi-global
// matching route.
//
// DenseParams is a plain value type: copy and assignment copy every member,
// the display-name tables included; there are no virtual operations. It
// writes and reads its own XML element, `dense`, in the options section of
// project files and templates (the same form in both). No operation takes a
// lock; one instance must not be used from two threads at once.

#include "libzomra/params/zomra_option_map.h"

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

class DenseParams {
public:
    // Mesh preset. Mesh generation reads the individual mesh members; the
    // preset only records which of them the user picked.
    enum MeshSettings : std::int32_t {
        High = 0,
        Medium = 1,
        Low = 2,
        Custom = 3,
    };

    // How the mesh is decimated.
    enum DecimationCriteria : std::int32_t {
        Quantitative = 0, // to meshMaxTriangles triangles
        Qualitative = 1,  // to the error bound meshDecimationStrategy
    };

    // Every default, display-name tables filled.
    DenseParams();

    // The members of a choice are its display-name table (`...Names`, never
    // stored or compared) followed by its current value. A value missing
    // from its table has an empty display name.
    bool runStep = true;
    // Image scale as a number of halvings of the full image (0..3).
    OptionMap<int> pclImageDownscaleFactorNames;
    int pclImageDownscaleFactor = 1;
    // Cell size in pixels at the processing scale: 1, 2 or 4.
    OptionMap<int> pclDensityNames;
    int pclDensity = 2;
    // Minimum number of images a dense point is matched in (2..6).
    OptionMap<int> pclMinNoMatchesNames;
    int pclMinNoMatches = 3;
    // Matching window side in pixels: 7 or 9.
    OptionMap<int> pclWindowSizeNames;
    int pclWindowSize = 7;
    bool pclImageMultiscale = true;
    // The external semi-global matching route and its options; the overlaps
    // are percentages, -1 when not set.
    bool addOnUseSGM = false;
    bool addOnSGMOptimizeForDSM = true;
    int addOnSGMOverlapForward = -1;
    int addOnSGMOverlapSideward = -1;
    bool pclUseProcessingArea = true;
    bool pclUseAnnotations = true;
    bool pclLimitDepthAutomatically = false;
    // Image groups of the point cloud; the single empty entry means all.
    QStringList pclImageGroups{QString()};
    bool pclExportPLY = false;
    bool pclExportXYZ = false;
    bool pclExportLAS = true;
    bool pclExportLAZ = false;
    ASCIIDelimType pclExportXYZDelim = DelimSpace;
    bool pclExportMergeTiles = false;
    bool pclTerrainClassf = false;
    // Terrain classification, in the output system's linear unit.
    double pclTerrainClassfMinLength = 0.1;
    double pclTerrainClassfMaxLength = 400.0;
    double pclTerrainClassfMinHeight = 0.1;
    bool meshGenerate3dTexturedMesh = true;
    OptionMap<MeshSettings> meshResolutionNames;
    MeshSettings meshResolution = Medium;
    int meshMaxOctreeDepth = 12;
    // Texture side in pixels: the powers of two from 256 to 131072.
    OptionMap<int> meshTextureSizeNames;
    int meshTextureSize = 8192;
    // Not stored: largest texture tile side in pixels.
    int meshMaxTextureTileSize = 8192;
    OptionMap<DecimationCriteria> meshDecimationCriteriaNames;
    DecimationCriteria meshDecimationCriteria = Quantitative;
    int meshMaxTriangles = 1000000;
    // Maximum quadric error of qualitative decimation: 0.001 or 0.1.
    OptionMap<float> meshDecimationStrategyNames;
    float meshDecimationStrategy = 0.001f;
    // Not stored: maximum normal deviation of decimation, in degrees.
    float meshMaxNormalDeviation = 45.0f;
    bool meshTextureColorBalancing = false;
    // Image groups of the mesh geometry and texture; same convention as
    // pclImageGroups.
    QStringList meshGeometryImageGroups{QString()};
    QStringList meshTextureImageGroups{QString()};
    bool meshExportPLY = false;
    bool meshExportOBJ = true;
    bool meshExportTiledOBJ = false;
    bool meshExportFBX = true;
    bool meshExportDXF = false;
    bool meshExportOSGB = false;
    bool meshExportPDF3D = false;
    QString meshExportPDF3DLogoPath;
    int meshSampleDensityDivider = 1;

    // Writes the element `dense`, every stored key, as a child of the element
    // open on w. Throws std::range_error, before anything is written, when
    // pclDensity or meshResolution holds a value that has no text form.
    void save(QXmlStreamWriter& w) const;

    // Reads the first child element `dense` of parent; nothing changes when
    // there is none. Every key missing from the element keeps its current
    // value. A choice value outside its table is ignored (the member keeps
    // its value). A pclDensity or meshResolution text that does not convert
    // throws std::range_error, and a delimiter text that does not convert
    // throws text::bad_cast; keys read before it keep their new values.
    // meshMaxTextureTileSize and meshMaxNormalDeviation are never read.
    void load(const QDomElement& parent);

    // The stored options in the order they are written; see
    // libzomra/params/zomra_option_fields.h.
    static const OptionFields<DenseParams>& fields();

    // Whether results made with these options and with other agree: the
    // options that determine the point cloud, its exports and the mesh (the
    // custom mesh members only when this preset is Custom) are equal.
    // runStep and the logo path do not count.
    bool compatibleWith(const DenseParams& other) const;

    // Whether the group list holds exactly one entry and it is empty (all
    // image groups take part). An empty list gives false.
    bool allDenseGroupsEnabled() const;
    bool allMeshGeomGroupsEnabled() const;
    bool allMeshTexGroupsEnabled() const;

    // Whether the mesh is written with the extension (".ply", ".obj", ".fbx",
    // ".dxf", ".osgb"; exact, case counts). Always false while
    // meshGenerate3dTexturedMesh is off, and for every other text (".pdf"
    // included).
    bool shouldDoMeshOutput(const QString& extension) const;
    // Whether a mesh is written as ".ply", ".obj", ".fbx" or ".dxf" (the
    // level-of-detail, tiled and PDF outputs do not count).
    bool shouldDoMeshOutput() const;
    // The extensions, with leading ".", of the selected point-cloud exports,
    // in this order: ".ply", ".las", ".laz", ".xyz"; empty when none is
    // selected.
    QStringList pclOutputExtensions() const;
    // The selected mesh exports by name, in this order: "ply", "fbx", "dxf",
    // "obj", "tiledtexture", "3dpdf". Read from the export flags alone:
    // meshGenerate3dTexturedMesh is not consulted and ".osgb" is not named.
    QStringList meshOutputsToList() const;

    // "High", "Optimal", "Low" for 1, 2, 4; any other value throws
    // std::range_error("Error converting from pclDensity to string: <value>").
    static QString pclDensityToString(int density);
    // The inverse (exact, case counts); any other text throws
    // std::range_error("Error converting from string to pclDensity: <text>").
    static int pclDensityFromString(const QString& text);
};

// Every member compared exactly except the display-name tables (a NaN makes
// the groups unequal).
bool operator==(const DenseParams& a, const DenseParams& b);
bool operator!=(const DenseParams& a, const DenseParams& b);

namespace text {
// "High", "Medium", "Low", "Custom"; any other value throws
// std::range_error("Error converting from MeshSettings to text: <value>").
template <> QString toString<DenseParams::MeshSettings>(const DenseParams::MeshSettings& value);
// Exact (case counts); any other text throws
// std::range_error("Error converting from text to MeshSettings: <text>").
template <> DenseParams::MeshSettings fromString<DenseParams::MeshSettings>(const QString& text);
} // namespace text

} // namespace zomra
