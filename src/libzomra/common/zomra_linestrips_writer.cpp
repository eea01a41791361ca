#include "libzomra/common/zomra_linestrips_writer.h"

#include "libzomra/common/zomra_ogr_data.h"
#include "libzomra/common/zomra_vector_templates.h"

#include <zomra/file/File.h>
#include <zomra/log/Log.h>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <QTextCodec>

#include <memory>
#include <stdexcept>

namespace zomra {
namespace io {
namespace {

const char* const kInvalidType = "invalid file type for exporting linestrips";

struct FeatureDeleter {
    void operator()(OGRFeature* f) const { OGRFeature::DestroyFeature(f); }
};
using FeaturePtr = std::unique_ptr<OGRFeature, FeatureDeleter>;

// Closes the holder's dataset before the holder itself is released: the
// holder removes the template files first, and the DXF driver still reads
// them when the dataset is closed. Declared after the holder, so it runs on
// every way out, exceptions included.
class CloseFirst {
public:
    explicit CloseFirst(Data& data) : m_data(data) {}
    CloseFirst(const CloseFirst&) = delete;
    CloseFirst& operator=(const CloseFirst&) = delete;
    ~CloseFirst() { close(); }
    // Closes the dataset; false when the driver reported a failure while
    // completing the file.
    bool close()
    {
        if (!m_data.dataset)
            return true;
        CPLErrorReset();
        GDALClose(m_data.dataset);
        m_data.dataset = nullptr;
        return CPLGetLastErrorType() != CE_Failure && CPLGetLastErrorType() != CE_Fatal;
    }

private:
    Data& m_data;
};

// The spatial reference of a WKT; axis order as the coordinates are given
// (x = easting or longitude).
bool spatialReference(const QString& wkt, OGRSpatialReference& srs)
{
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    const QByteArray utf8 = wkt.toUtf8();
    return srs.importFromWkt(utf8.constData()) == OGRERR_NONE;
}

std::unique_ptr<OGRPolygon> polygonOf(const std::vector<Eigen::Vector3d>& outline)
{
    auto ring = std::make_unique<OGRLinearRing>();
    for (const Eigen::Vector3d& p : outline)
        ring->addPoint(p.x(), p.y(), p.z());
    ring->closeRings();
    auto polygon = std::make_unique<OGRPolygon>();
    polygon->addRingDirectly(ring.release());
    return polygon;
}

// A label as the bytes the driver stores. The DXF writer copies them as
// they are into a drawing whose header declares the Windows-1252 code page
// ($DWGCODEPAGE ANSI_1252), so they are encoded in it; characters it cannot
// hold become '_', as OGR does with the characters DXF forbids in layer
// names. Every other driver takes UTF-8.
QByteArray labelBytes(const QString& label, PCLFileType type)
{
    if (type != PCLDXF)
        return label.toUtf8();
    const QTextCodec* codec = QTextCodec::codecForName("windows-1252");
    if (!codec)
        return label.toUtf8();
    QByteArray out;
    for (const uint cp : label.toUcs4()) {
        const QString ch = QString::fromUcs4(&cp, 1);
        if (cp < 0x80)
            out += static_cast<char>(cp);
        else if (codec->canEncode(ch))
            out += codec->fromUnicode(ch);
        else
            out += '_';
    }
    return out;
}

enum class Kind { Point, Linestrip, Polygon };

// Everything one layer needs to be written.
struct LayerJob {
    const char* name;
    OGRwkbGeometryType type;
    const char* failure; // logged when the layer cannot be created
    Kind kind;
    const std::vector<Eigen::Vector3d>* points = nullptr;                 // Kind::Point
    const std::vector<std::vector<Eigen::Vector3d>>* outlines = nullptr; // otherwise
    const QStringList* labels = nullptr;                                  // null: no label field
};

// Writes the features of one created layer; false when a feature could not
// be added (the rest of the layer is then skipped).
bool writeFeatures(OGRLayer& layer, const LayerJob& job, const QString& field, PCLFileType type)
{
    bool labelled = false;
    if (job.labels) {
        OGRFieldDefn defn(field.toUtf8().constData(), OFTString);
        defn.SetWidth(171);
        if (layer.CreateField(&defn, TRUE) == OGRERR_NONE)
            labelled = true;
        else
            log_warning() << "OGRLayer: failed to create named field!";
    }
    const int fieldIndex = labelled ? layer.GetLayerDefn()->GetFieldIndex(field.toUtf8().constData()) : -1;

    const std::size_t n = job.kind == Kind::Point ? job.points->size() : job.outlines->size();
    for (std::size_t i = 0; i < n; ++i) {
        std::unique_ptr<OGRGeometry> geometry;
        if (job.kind == Kind::Point) {
            const Eigen::Vector3d& p = (*job.points)[i];
            geometry = std::make_unique<OGRPoint>(p.x(), p.y(), p.z());
        } else {
            const std::vector<Eigen::Vector3d>& outline = (*job.outlines)[i];
            if (outline.empty()) {
                log_error() << (job.kind == Kind::Linestrip ? "OGRLayer: cannot export a linestrip with no points!"
                                                            : "OGRLayer: cannot export a polygon with no points!");
                continue;
            }
            if (job.kind == Kind::Linestrip) {
                auto line = std::make_unique<OGRLineString>();
                for (const Eigen::Vector3d& p : outline)
                    line->addPoint(p.x(), p.y(), p.z());
                geometry = std::move(line);
            } else {
                geometry = polygonOf(outline);
            }
        }
        FeaturePtr feature(OGRFeature::CreateFeature(layer.GetLayerDefn()));
        feature->SetGeometryDirectly(geometry.release());
        if (fieldIndex >= 0 && i < static_cast<std::size_t>(job.labels->size()))
            feature->SetField(fieldIndex, labelBytes(job.labels->at(static_cast<int>(i)), type).constData());
        if (layer.CreateFeature(feature.get()) != OGRERR_NONE) {
            log_error() << "OGRLayer: failed to create feature!";
            return false;
        }
    }
    return true;
}

} // namespace

QString nameField(PCLFileType type) { return type == PCLDXF ? QStringLiteral("Layer") : QStringLiteral("Name"); }

void LinestripsWriter::setWKT(const QString& wkt) { m_wkt = wkt; }

void LinestripsWriter::setPoints(const std::vector<Eigen::Vector3d>& points, const QStringList& labels)
{
    m_points = points;
    m_pointLabels = labels;
}

void LinestripsWriter::setLinestrips(const std::vector<std::vector<Eigen::Vector3d>>& linestrips,
                                     const QStringList& labels)
{
    m_linestrips = linestrips;
    m_linestripLabels = labels;
}

void LinestripsWriter::setPolygons(const std::vector<std::vector<Eigen::Vector3d>>& polygons,
                                   const QStringList& labels)
{
    m_polygons = polygons;
    m_polygonLabels = labels;
}

void LinestripsWriter::setTriangles(const std::vector<Eigen::Vector3d>& vertices,
                                    const std::vector<geom3d::TTriangle<int>>& triangles)
{
    m_meshVertices = vertices;
    m_meshTriangles = triangles;
}

bool LinestripsWriter::write(const QString& path, bool metric)
{
    if (m_linestrips.empty() && m_polygons.empty() && m_points.empty() && m_meshTriangles.empty()) {
        log_info() << "Nothing to write";
        return false;
    }
    m_path = path;
    log_info() << "Writing file of " << m_linestrips.size() << " linestrips and " << m_polygons.size()
               << " polygons and " << m_meshTriangles.size() << " triangles and " << m_points.size() << " points "
               << "to " << path << ".";

    m_fileType = detectFileType(path);
    if (m_fileType == PCLUnknown)
        return false;
    if (m_fileType != PCLSHP && m_fileType != PCLDXF && m_fileType != PCLKML && m_fileType != PCLDGN)
        throw std::runtime_error(kInvalidType);

    if (file::exists(path) && !file::remove(path))
        return false;
    return write(metric);
}

bool LinestripsWriter::write(bool metric)
{
    const QString base = file::basepath(m_path);
    const QString seedPath = base + ".tmp_seed";
    const QString headerPath = base + "_header.dxf";
    const QString trailerPath = base + "_trailer.dxf";

    Data data;
    CloseFirst closer(data);
    switch (m_fileType) {
    case PCLSHP:
        data.driverName = "ESRI Shapefile";
        break;
    case PCLDXF:
        CPLSetConfigOption("DXF_WRITE_HATCH", "NO");
        data.driverName = "DXF";
        data.options = CSLSetNameValue(data.options, "HEADER", headerPath.toUtf8().constData());
        data.options = CSLSetNameValue(data.options, "TRAILER", trailerPath.toUtf8().constData());
        data.dxfHeaderPath = headerPath;
        data.dxfTrailerPath = trailerPath;
        writeDXFHeader(headerPath, metric);
        writeDXFTrailer(trailerPath);
        break;
    case PCLKML:
        data.driverName = "KML";
        break;
    case PCLDGN:
        data.driverName = "DGN";
        data.options = CSLSetNameValue(data.options, "SEED", seedPath.toUtf8().constData());
        data.options = CSLSetNameValue(data.options, "UOR_PER_SUB_UNIT", "1");
        data.dgnSeedPath = seedPath;
        writeDGNSeed(seedPath);
        break;
    default:
        throw std::runtime_error(kInvalidType);
    }

    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(data.driverName);
    if (!driver) {
        log_error() << "OGR driver " << data.driverName << " not available!";
        return false;
    }
    data.dataset = driver->Create(m_path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, data.options);
    if (!data.dataset) {
        log_error() << "Cannot create OGR output file " << m_path << "!";
        return false;
    }

    OGRSpatialReference srs;
    if (!spatialReference(m_wkt, srs))
        log_error() << "OGRSpatialReference creation from WKT string failed: " << m_wkt;
    OGRSpatialReference* layerSrs = srs.IsEmpty() ? nullptr : &srs;

    // The mesh is written as polygons of three vertices each.
    std::vector<std::vector<Eigen::Vector3d>> meshPolygons;
    meshPolygons.reserve(m_meshTriangles.size());
    for (const geom3d::TTriangle<int>& t : m_meshTriangles)
        meshPolygons.push_back({m_meshVertices[t[0]], m_meshVertices[t[1]], m_meshVertices[t[2]]});

    const bool labels = m_fileType != PCLDGN;
    std::vector<LayerJob> jobs;
    if (!m_points.empty())
        jobs.push_back({"points", wkbPoint25D, "Cannot create OGR layer for tie points!", Kind::Point, &m_points,
                        nullptr, labels ? &m_pointLabels : nullptr});
    if (!m_linestrips.empty())
        jobs.push_back({"linestrips", wkbLineString25D, "Cannot create OGR layer for linestrips!", Kind::Linestrip,
                        nullptr, &m_linestrips, labels ? &m_linestripLabels : nullptr});
    if (!m_polygons.empty())
        jobs.push_back({"polygons", wkbPolygon25D, "Cannot create OGR layer for polygons!", Kind::Polygon, nullptr,
                        &m_polygons, labels ? &m_polygonLabels : nullptr});
    if (!meshPolygons.empty())
        jobs.push_back({"polygons", wkbPolygon25D, "Cannot create OGR layer for meshes!", Kind::Polygon, nullptr,
                        &meshPolygons, nullptr});

    // Shapefile text is stored as UTF-8 (declared in a .cpg file beside it):
    // the driver's default code page, ISO-8859-1, turns every other
    // character of a label into '?'.
    char** layerOptions = CSLDuplicate(data.options);
    if (m_fileType == PCLSHP)
        layerOptions = CSLSetNameValue(layerOptions, "ENCODING", "UTF-8");
    std::unique_ptr<char*, void (*)(char**)> layerOptionsOwner(layerOptions, CSLDestroy);

    const QString field = nameField(m_fileType);
    bool ok = true;
    bool allLayers = true;
    for (const LayerJob& job : jobs) {
        OGRLayer* layer = data.dataset->CreateLayer(job.name, layerSrs, job.type, layerOptions);
        if (!layer) {
            log_error() << job.failure;
            allLayers = false;
            break;
        }
        if (!writeFeatures(*layer, job, field, m_fileType))
            ok = false;
    }
    if (!allLayers)
        return false;

    if (m_fileType == PCLSHP && !m_wkt.isEmpty())
        file::writeText(base + ".prj", m_wkt);

    // Drivers such as DXF assemble the file only now.
    if (!closer.close()) {
        log_error() << "Cannot complete OGR output file " << m_path << "!";
        return false;
    }
    return ok;
}

bool writeSHPAttributeZ(const QString& path, const std::vector<Eigen::Vector3d>& points,
                        const QString& attributeName, const QString& wkt)
{
    const char* driverName = "ESRI Shapefile";
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName);
    if (!driver) {
        log_error() << "OGR driver " << driverName << " not available!";
        return false;
    }
    file::remove(path);

    Data data;
    CloseFirst closer(data);
    data.dataset = driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    if (!data.dataset) {
        log_error() << "Cannot create OGR output file " << path << "!";
        return false;
    }

    OGRSpatialReference srs;
    if (!spatialReference(wkt, srs))
        log_warning() << "Cannot setup WKT <" << wkt << "> to OGR output file!";
    OGRLayer* layer = data.dataset->CreateLayer("points", srs.IsEmpty() ? nullptr : &srs, wkbPoint25D, nullptr);
    if (!layer) {
        log_error() << "Cannot create OGR layer!";
        return false;
    }

    const QByteArray name = attributeName.toUtf8();
    OGRFieldDefn defn(name.constData(), OFTReal);
    if (layer->CreateField(&defn, TRUE) != OGRERR_NONE) {
        log_error() << "Cannot create named OGR field <" << attributeName << ">!";
        return false;
    }
    // The driver may have shortened the name (10 bytes in a DBF file); the
    // field just created is the last one.
    const int fieldIndex = layer->GetLayerDefn()->GetFieldCount() - 1;

    for (std::size_t i = 0; i < points.size(); ++i) {
        FeaturePtr feature(OGRFeature::CreateFeature(layer->GetLayerDefn()));
        feature->SetGeometryDirectly(new OGRPoint(points[i].x(), points[i].y()));
        feature->SetField(fieldIndex, points[i].z());
        if (layer->CreateFeature(feature.get()) != OGRERR_NONE) {
            log_error() << "Cannot create OGR feature (" << i + 1 << "/" << points.size() << ") with attribute "
                        << attributeName << "!";
            return false;
        }
    }

    if (!wkt.isEmpty())
        file::writeText(file::basepath(path) + ".prj", wkt);
    if (!closer.close()) {
        log_error() << "Cannot complete OGR output file " << path << "!";
        return false;
    }
    return true;
}

} // namespace io
} // namespace zomra
