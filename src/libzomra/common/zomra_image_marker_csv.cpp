#include "libzomra/common/zomra_image_marker_csv.h"

#include "libzomra/common/zomra_gcp_lookup.h"
#include "libzomra/common/zomra_import_checks.h"

#include <zomra/file/File.h>
#include <zomra/log/Log.h>
#include <zomra/text/Text.h>

#include <QDir>
#include <QTextStream>

namespace zomra {
namespace csv {

namespace igcp {

const QString HeaderImage = QStringLiteral("image");
const QString HeaderLabel = QStringLiteral("label");
const QString HeaderX = QStringLiteral("x");
const QString HeaderY = QStringLiteral("y");
const QString HeaderScale = QStringLiteral("scale");
const QString HeaderDirectory = QStringLiteral("directory");
const QStringList RequiredColumnnKeys{HeaderImage, HeaderLabel, HeaderX, HeaderY};
const QStringList OptionalColumnnKeys{HeaderScale, HeaderDirectory};

Dialect defaultIGCPDialect(QChar separator)
{
    Dialect d;
    d.setSeparator(separator);
    for (const QString& name : {HeaderImage, HeaderLabel, HeaderX, HeaderY})
        d.addColumn(name, String);
    return d;
}

bool addScale(Dialect& dialect)
{
    return dialect.addBlockColumn(HeaderScale, Double, true);
}

bool addDirectory(Dialect& dialect)
{
    return dialect.addBlockColumn(HeaderDirectory, String, true);
}

bool dialectIsValid(const Dialect& dialect)
{
    for (const QString& name : {HeaderImage, HeaderLabel, HeaderX, HeaderY})
        if (!dialect.hasColumnNamed(name))
            return false;
    return true;
}

} // namespace igcp

namespace {

// Splits one line into cells at `separator` (any single white-space
// character when it is a space), keeping empty cells. A cell whose first
// character other than blanks is a double quote runs to the closing quote,
// a doubled quote standing for one; separators inside it do not split.
// Without quotes this is exactly a split at the separator.
QStringList splitCells(const QString& line, QChar separator)
{
    const bool whiteSpace = separator == QLatin1Char(' ');
    const auto isSeparator = [&](QChar c) { return whiteSpace ? c.isSpace() : c == separator; };
    QStringList cells;
    QString cell;
    const int n = line.size();
    int i = 0;
    for (;;) {
        // Look for an opening quote after leading blanks of the cell.
        int j = i;
        while (j < n && !isSeparator(line[j]) && (line[j] == QLatin1Char(' ') || line[j] == QLatin1Char('\t')))
            ++j;
        if (j < n && line[j] == QLatin1Char('"')) {
            QString quoted;
            int k = j + 1;
            bool closed = false;
            while (k < n) {
                if (line[k] == QLatin1Char('"')) {
                    if (k + 1 < n && line[k + 1] == QLatin1Char('"')) {
                        quoted += QLatin1Char('"');
                        k += 2;
                        continue;
                    }
                    closed = true;
                    ++k;
                    break;
                }
                quoted += line[k++];
            }
            if (closed) {
                // Text after the closing quote up to the separator is kept.
                while (k < n && !isSeparator(line[k]))
                    quoted += line[k++];
                cells << quoted;
                if (k >= n)
                    return cells;
                i = k + 1;
                continue;
            }
            // An unclosed quote is plain text.
        }
        cell.clear();
        while (i < n && !isSeparator(line[i]))
            cell += line[i++];
        cells << cell;
        if (i >= n)
            return cells;
        ++i;
    }
}

} // namespace

// --- importer ------------------------------------------------------------------

ImageMarkerCSVImporter::ImageMarkerCSVImporter(const Dialect& dialect)
{
    setDialect(dialect);
}

void ImageMarkerCSVImporter::setDialect(const Dialect& dialect)
{
    if (igcp::dialectIsValid(dialect))
        m_dialect = dialect;
    else
        m_dialectRejected = true;
}

bool ImageMarkerCSVImporter::readString(const QStringList& cells, int index, QString& text) const
{
    return readCellString(cells, index, text);
}

bool ImageMarkerCSVImporter::readDouble(const QStringList& cells, int index, double& value) const
{
    return readCellDouble(cells, index, value);
}

std::uint64_t ImageMarkerCSVImporter::gcpIdForMarkerNamed(const QString& label)
{
    const auto it = m_markerIds.find(label);
    if (it != m_markerIds.end())
        return it->second;
    const std::uint64_t id = m_labels.size();
    m_markerIds.emplace(label, id);
    m_labels.push_back(label);
    return id;
}

QString ImageMarkerCSVImporter::imagePathWithDirectory(const QString& image, const QString& directory)
{
    if (directory.isEmpty())
        return image;
    return QDir::cleanPath(QDir::fromNativeSeparators(directory) + QLatin1Char('/') + image);
}

void ImageMarkerCSVImporter::parseStream(QTextStream& stream, int skipLines)
{
    m_marks.clear();
    m_markerIds.clear();
    m_labels.clear();
    m_incompleteLines = false;

    const int cImage = m_dialect.columnIndexForHeader(igcp::HeaderImage, Qt::CaseInsensitive);
    const int cLabel = m_dialect.columnIndexForHeader(igcp::HeaderLabel, Qt::CaseInsensitive);
    const int cX = m_dialect.columnIndexForHeader(igcp::HeaderX, Qt::CaseInsensitive);
    const int cY = m_dialect.columnIndexForHeader(igcp::HeaderY, Qt::CaseInsensitive);
    const int cScale = m_dialect.columnIndexForHeader(igcp::HeaderScale, Qt::CaseInsensitive);
    const int cDirectory = m_dialect.columnIndexForHeader(igcp::HeaderDirectory, Qt::CaseInsensitive);
    int positioned = 0;
    for (int c : {cImage, cLabel, cX, cY, cScale, cDirectory})
        positioned += c >= 0 ? 1 : 0;

    std::uint64_t lineNumber = 0;
    for (int i = 0; i < skipLines; ++i, ++lineNumber)
        if (stream.readLine().isNull())
            return;

    for (;;) {
        const QString line = stream.readLine();
        if (line.isNull())
            return;
        ++lineNumber;
        if (m_dialect.shouldSkipLine(line))
            continue;
        const QStringList cells = splitCells(line, m_dialect.separator());
        if (cells.size() < positioned)
            m_incompleteLines = true;

        QString image, label;
        double x = 0.0, y = 0.0;
        if (!readString(cells, cImage, image) || image.isEmpty() || !readString(cells, cLabel, label)
            || label.isEmpty() || !readDouble(cells, cX, x) || !readDouble(cells, cY, y)) {
            m_incompleteLines = true;
            log_warning() << "Image marks: line " << static_cast<qulonglong>(lineNumber)
                          << " dropped (missing image or label, or x or y not a number): " << line;
            continue;
        }
        // The project file's marks are read by the same rules (importcheck).
        const QString where = QStringLiteral("Image marks, line %1").arg(static_cast<qulonglong>(lineNumber));
        const QString problem = importcheck::markProblem(x, y);
        if (!problem.isEmpty()) {
            m_incompleteLines = true;
            importcheck::warnMarkSkipped(where, problem);
            continue;
        }
        QString directory;
        if (!readString(cells, cDirectory, directory))
            directory = QString();
        double scale = 1.0;
        if (!readDouble(cells, cScale, scale))
            scale = 1.0;
        scale = importcheck::checkedMarkScale(where, scale);
        const std::uint64_t id = gcpIdForMarkerNamed(label);
        m_marks[imagePathWithDirectory(image, directory)].emplace_back(id, x, y, scale);
    }
}

void ImageMarkerCSVImporter::commitMarkers(IGCPCommitter& committer) const
{
    for (const auto& [path, marks] : m_marks)
        for (const GcpOnImage& mark : marks)
            if (mark.gcpId < m_labels.size())
                committer.addIGCPForImageAndControlPointNamed(mark, path, m_labels[mark.gcpId]);
}

// --- exporter ------------------------------------------------------------------

ImageMarkerCSVExporter::ImageMarkerCSVExporter(const Dialect& dialect, IGCPInputsLinearAdapter& adapter)
    : m_dialect(dialect), m_adapter(adapter)
{
    m_formatters[igcp::HeaderImage] = [this](const GcpOnImage& m) { return imageString(m); };
    m_formatters[igcp::HeaderLabel] = [this](const GcpOnImage& m) { return labelString(m); };
    m_formatters[igcp::HeaderX] = [this](const GcpOnImage& m) { return xString(m); };
    m_formatters[igcp::HeaderY] = [this](const GcpOnImage& m) { return yString(m); };
    m_formatters[igcp::HeaderScale] = [this](const GcpOnImage& m) { return scaleString(m); };
    m_formatters[igcp::HeaderDirectory] = [this](const GcpOnImage& m) { return directoryString(m); };
}

bool ImageMarkerCSVExporter::writeStream(QTextStream& stream, bool writeHeader)
{
    std::vector<const std::function<QString(const GcpOnImage&)>*> columns;
    for (const auto& column : m_dialect.columns()) {
        const auto it = m_formatters.find(column.name);
        if (it == m_formatters.end())
            return false;
        columns.push_back(&it->second);
    }
    const QChar separator = m_dialect.separator();
    if (writeHeader) {
        QStringList names;
        for (const QString& name : m_dialect.columnHeaders())
            names << quoteCell(name, QString(separator));
        stream << names.join(separator) << '\n';
    }
    QStringList cells;
    while (!m_adapter.endOfInputs()) {
        GcpOnImage mark;
        m_adapter.getIGCP(mark);
        cells.clear();
        for (const auto* format : columns)
            cells << quoteCell((*format)(mark), QString(separator));
        stream << cells.join(separator) << '\n';
        m_adapter.next();
    }
    return true;
}

QString ImageMarkerCSVExporter::imageString(const GcpOnImage& mark) const
{
    const QString path = m_adapter.imageFullNameForIGCP(mark);
    return m_dialect.hasColumnNamed(igcp::HeaderDirectory) ? file::filename(path) : file::basename(path);
}

QString ImageMarkerCSVExporter::labelString(const GcpOnImage& mark) const
{
    return m_adapter.gcpLabelForIGCP(mark);
}

QString ImageMarkerCSVExporter::xString(const GcpOnImage& mark) const
{
    return QString::number(mark.x, 'f', 4);
}

QString ImageMarkerCSVExporter::yString(const GcpOnImage& mark) const
{
    return QString::number(mark.y, 'f', 4);
}

QString ImageMarkerCSVExporter::scaleString(const GcpOnImage& mark) const
{
    return QString::number(mark.scale, 'f', 4);
}

QString ImageMarkerCSVExporter::directoryString(const GcpOnImage& mark) const
{
    return file::dirname(m_adapter.imageFullNameForIGCP(mark));
}

} // namespace csv
} // namespace zomra
