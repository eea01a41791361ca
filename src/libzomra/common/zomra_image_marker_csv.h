#pragma once
// The marks file: the program's delimited text format for image marks, one
// line per mark: image, label of the GCP or tie point, x and y in pixels,
// then the optional columns in the order they were added to the dialect
// (scale, image directory). No header line is read; numbers are written
// with 4 decimals.
//
// Cells holding the separator, a double quote or a line break are written
// in double quotes with inner quotes doubled, and read back whole; other
// cells are written and read as they are.
//
// Not thread-safe: one thread per importer or exporter.

#include "libzomra/common/zomra_csv_dialect.h"

#include <zomra/model/Gcp.h>

#include <QChar>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class QTextStream;

namespace zomra {

class IGCPCommitter;
class IGCPInputsLinearAdapter;

namespace csv {

namespace igcp {

extern const QString HeaderImage;     // "image"
extern const QString HeaderLabel;     // "label"
extern const QString HeaderX;         // "x"
extern const QString HeaderY;         // "y"
extern const QString HeaderScale;     // "scale"
extern const QString HeaderDirectory; // "directory"
// image, label, x, y
extern const QStringList RequiredColumnnKeys;
// scale, directory
extern const QStringList OptionalColumnnKeys;

// A dialect with `separator` and the four required columns (text) as its
// mandatory block; no comment markers.
Dialect defaultIGCPDialect(QChar separator);
// Adds the optional "scale" (number) / "directory" (text) column; false when
// the dialect has it already.
bool addScale(Dialect& dialect);
bool addDirectory(Dialect& dialect);
// The dialect has columns named exactly image, label, x and y.
bool dialectIsValid(const Dialect& dialect);

} // namespace igcp

// Reads a marks file. Marks are grouped by image path; labels get marker
// ids 0, 1, ... in order of first appearance. Lines that lack a required
// value are dropped one by one (incompleteLines() tells, and a warning is
// logged per line); reading never stops early and never throws on bad
// input.
class ImageMarkerCSVImporter
{
public:
    // Takes the dialect when dialectIsValid accepts it; otherwise keeps an
    // empty one and sets dialectRejected().
    explicit ImageMarkerCSVImporter(const Dialect& dialect);

    // The same check; a refused dialect sets dialectRejected() and keeps the
    // one in force.
    void setDialect(const Dialect& dialect);

    // Reads the stream to its end after dropping skipLines lines. Each line
    // (empty ones and those starting with a comment marker skipped) is split
    // at the separator (any single white-space character for a space), empty
    // cells kept; the columns are read at the positions of their dialect
    // names (letter case ignored). A line with an empty or missing image or
    // label, or an x or y that is no number, is dropped. A missing or
    // unreadable scale is 1; a missing directory is empty. The values then
    // follow the rules of the project file's marks (zomra_import_checks.h):
    // an x or y that is not finite drops the line with the coded warning
    // w0072 (and sets incompleteLines); a scale is trimmed
    // (GcpOnImage::trimScale), with w0073 when that changes it. Starts by
    // emptying marks, labels and incompleteLines (not dialectRejected).
    void parseStream(QTextStream& stream, int skipLines = 0);

    // The cell `index`, trimmed; false (text null) for an index out of range
    // or an empty cell.
    bool readString(const QStringList& cells, int index, QString& text) const;
    // The cell as a number; false, value unchanged, when it is none.
    bool readDouble(const QStringList& cells, int index, double& value) const;

    // The marker id of `label`, a new one when the label is new.
    std::uint64_t gcpIdForMarkerNamed(const QString& label);
    // `image` when `directory` is empty; else directory (native separators
    // turned into "/") + "/" + image, cleaned as QDir::cleanPath does.
    static QString imagePathWithDirectory(const QString& image, const QString& directory);

    // Hands every mark to the committer: images in ascending path order,
    // marks in file order, with the image path and the mark's label. Marks
    // the committer refuses (image not in the project) are passed over.
    void commitMarkers(IGCPCommitter& committer) const;

    const Dialect& dialect() const { return m_dialect; }
    const std::map<QString, std::uint64_t>& markerIds() const { return m_markerIds; }
    const std::vector<QString>& labels() const { return m_labels; }
    // Image path -> its marks (GcpOnImage::gcpId is the marker id).
    const std::map<QString, std::vector<GcpOnImage>>& marks() const { return m_marks; }
    bool dialectRejected() const { return m_dialectRejected; }
    bool incompleteLines() const { return m_incompleteLines; }

private:
    Dialect m_dialect;
    std::map<QString, std::uint64_t> m_markerIds;
    std::vector<QString> m_labels;
    std::map<QString, std::vector<GcpOnImage>> m_marks;
    bool m_dialectRejected = false;
    bool m_incompleteLines = false;
};

// Writes all marks of a project, walked by an adapter, in a dialect's
// column order. Holds a reference to the adapter, which it advances.
class ImageMarkerCSVExporter
{
public:
    ImageMarkerCSVExporter(const Dialect& dialect, IGCPInputsLinearAdapter& adapter);
    // The formatters refer to this object.
    ImageMarkerCSVExporter(const ImageMarkerCSVExporter&) = delete;
    ImageMarkerCSVExporter& operator=(const ImageMarkerCSVExporter&) = delete;

    // Writes the header line when asked (the column names), then one line
    // per remaining mark of the adapter, leaving the adapter at its end.
    // False, nothing written, when a dialect column is none of the six
    // names.
    bool writeStream(QTextStream& stream, bool writeHeader);

    // The cells of one mark of the adapter's current image: the image's
    // file name when the dialect has a directory column, else its base name;
    // the label of the mark's point; x, y and scale with 4 decimals; the
    // image's directory.
    QString imageString(const GcpOnImage& mark) const;
    QString labelString(const GcpOnImage& mark) const;
    QString xString(const GcpOnImage& mark) const;
    QString yString(const GcpOnImage& mark) const;
    QString scaleString(const GcpOnImage& mark) const;
    QString directoryString(const GcpOnImage& mark) const;

private:
    Dialect m_dialect;
    IGCPInputsLinearAdapter& m_adapter;
    std::map<QString, std::function<QString(const GcpOnImage&)>> m_formatters;
};

} // namespace csv
} // namespace zomra
