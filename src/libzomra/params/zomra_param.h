#pragma once
// The complete parameter set of one project: its identity (name, directory,
// version that wrote it), the processing options, the inputs (images,
// cameras, rigs, GCPs, coordinate systems, user objects), the processing area
// and the stored output coordinate-system definition.
//
// Param is a value type: copying copies the whole record, so copies are
// independent, except that they share the processing area. The area is
// never changed in place; a new area replaces the pointer (setRoi,
// setOutputRoi, or assigning roi()), so sharing it is safe for readers.
// What copies of the inputs share is decided by Inputs.
//
// No lock: code that shares one Param between threads serialises access
// itself. Param is a Qt metatype ("zomra::Param") and crosses queued signal
// connections as a copy.

#include <QMetaType>
#include <QPointF>
#include <QString>
#include <QVector>

#include <memory>

class QDomDocument;
class QXmlStreamWriter;

namespace zomra {

// The parts of the record; include their own headers to use them.
class Inputs;
class ProcessingOptions;
class InitialParams;
class DenseParams;
class OrthoParams;
class IndexParams;
class ProcCoordConverter;
class RegionOfInterest;
namespace geo {
struct SystemDef;
}

class Param {
public:
    // A parameter set of that name and workspace holding a copy of inputs.
    // Options are the defaults, the project version is version(), there is
    // no processing area and the stored output definition is "WGS84" with a
    // geoid height of 0 (codes -1). Without inputs, the inputs are empty.
    explicit Param(const QString& name = QString(), const QString& workspace = QString());
    Param(const QString& name, const QString& workspace, const Inputs& inputs);
    Param(const Param& other);
    Param& operator=(const Param& other);
    ~Param();

    // Back to Param(): every field, inputsValidated included, takes its
    // initial value; isDefined() is false afterwards.
    void clear();

    // --- identity and paths -------------------------------------------------

    const QString& name() const;
    void setName(const QString& name);
    // Stored as given; the caller passes it without a trailing "/".
    void setWorkspace(const QString& workspace);
    const QString& projectVersion() const;
    const QString& templateToLoad() const;
    bool needsRoiConvertion() const;

    // The workspace becomes the directory of path and the name its last
    // component without its last extension ("/p/site.zrd": "/p", "site").
    void setProjectFile(const QString& path);
    // workspace + "/" + name + ".zrd"; plain concatenation, never normalised.
    QString path() const;
    // workspace + "/".
    QString workspaceDir() const;
    // Neither the name nor the workspace is empty. The project path functions
    // give empty paths for a set that is not defined.
    bool isDefined() const;

    // The version of this software, "3.0.17".
    static QString version();
    // Stamps the set with version(), so that the next save carries it.
    void updateProjectVersion();

    // --- parts of the record ------------------------------------------------

    const ProcessingOptions& processingOptions() const;
    ProcessingOptions& processingOptions();
    const InitialParams& initial() const;
    InitialParams& initial();
    const DenseParams& dense() const;
    DenseParams& dense();
    const OrthoParams& ortho() const;
    OrthoParams& ortho();
    const IndexParams& index() const;
    IndexParams& index();

    const Inputs& inputs() const;
    Inputs& inputs();

    // The processing area in output coordinates; null when the project has
    // none. Replace the pointer rather than changing the area it points to:
    // copies of the set share it.
    const std::shared_ptr<RegionOfInterest>& roi() const;
    std::shared_ptr<RegionOfInterest>& roi();
    bool hasRoi() const;

    // The stored output coordinate-system definition. The WKT text
    // "DISABLED_OUT_CS" marks a switched-off output system.
    const geo::SystemDef& outCSDef() const;
    geo::SystemDef& outCSDef();

    // The runStep flags of the initial, dense and ortho options.
    void setRunFirstStep(bool run);
    void setRunSecondStep(bool run);
    void setRunThirdStep(bool run);
    bool runFirstStep() const;
    bool runSecondStep() const;
    bool runThirdStep() const;

    // --- derived queries ----------------------------------------------------

    // The inputs hold no image.
    bool emptyInputs() const;
    // No image of the inputs, enabled or not, has a valid geotag.
    bool noGeotaggedImages() const;
    // The calibration method of the initial options is the alternative one.
    bool isAlternative() const;
    // "Alternative", "Geolocation Based" or "Relative pipeline" for those
    // calibration methods; "Standard" for the standard one and any other value.
    QString projectTypeName() const;
    // Units of the output coordinate system of the inputs: the horizontal
    // unit text, the linear unit text, metres per linear unit and whether the
    // linear unit is the metre.
    QString unitXYName() const;
    QString unitZName() const;
    double unitFactor() const;
    bool isMeters() const;

    // --- processing area ----------------------------------------------------

    // Sets the processing area from points in output coordinates, in order
    // and unchanged, as the ring of a new area named "Processing Area"
    // without altitude limits. An empty list removes the area.
    void setOutputRoi(const QVector<QPointF>& points);
    // Sets the processing area from points in WGS84 (x latitude, y longitude
    // in degrees), each converted with the inputs' wgs842out. When any point
    // does not convert (or converts to a non-finite position), the warning
    // "Failed to convert the processing area to output coordinate system" is
    // logged, the processing area is removed and false is returned; an area
    // is never stretched to made-up vertices. An empty list removes the area
    // and gives true.
    bool setRoi(const QVector<QPointF>& points);

    // --- project file -------------------------------------------------------
    // Defined together with the project-file reader and writer.

    // Reads the project file at path(); false when it cannot be read or
    // parsed, or its content is rejected.
    bool loadFromFile();
    // setProjectFile(path), then loadFromFile().
    bool loadFromFile(const QString& path);
    // Reads an already parsed project document.
    bool parseDomDocument(const QDomDocument& doc);
    // Writes the project file; false on any error, leaving an existing file
    // as it was.
    bool saveToFile(const QString& path) const;
    // Empties out, then writes the same document into it.
    void saveToString(QString& out) const;
    // Writes the `software` element alone.
    void saveInformation(QXmlStreamWriter& w) const;

    // --- checks after loading -----------------------------------------------
    // Defined in ParamChecks.cpp; see ParamChecks.h.

    // Reads the step-1 converter file into converter and gives it the
    // project's current GCP system; false (logged) when the file is missing
    // or unreadable.
    bool readProcConv(ProcCoordConverter& converter) const;
    // Brings the inputs up to date after a load, a creation or a rename;
    // false when an image group has an invalid name.
    bool validateInputs();
    // Makes point groups 0 and 1 the fixed groups and drops duplicate ids.
    void validatePointGroups();
    // Converts the camera paths of projects older than 1.2.63 to output
    // coordinates, once.
    void updateCameraPathObjects();

private:
    struct Pimpl;
    std::unique_ptr<Pimpl> m_d; // never null
};

} // namespace zomra

Q_DECLARE_METATYPE(zomra::Param)
