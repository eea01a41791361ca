#pragma once
// Reader of delimited text tables described by a csv::Dialect.
//
// The importer chooses the separator on the first meaningful line, works out
// once which cell holds which dialect column (from a header line or from the
// first data line), then hands every data line to the derived class as one
// value per dialect column. It stops at the first faulty line and records an
// error code, the line number and the line's text.
//
// Not thread-safe: one thread per importer.

#include "libzomra/common/zomra_csv_dialect.h"

#include <QRegExp>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <vector>

class QTextStream;

namespace zomra {
namespace csv {

// One mapped column: dialect column -> cell of a split line.
struct column_rel_t {
    std::uint64_t column = 0;
    int cell = 0;
};

class CSVImporter
{
public:
    enum ErrorCode : int {
        NoError = 0,
        ColumnsNotFound = 1,  // no mapping after the allowed leading lines
        FirstLineInvalid = 2, // no mapping, and no leading line may be unreadable
        NoData = 3,           // ended without error and without a row
        MissingValue = 4,     // a line has fewer cells than mapped columns
        WrongDataType = 5,    // a number cell is no number, a text cell is empty
        RowRejected = 6,      // the derived class refused a row
    };

    // Takes the dialect when the base check accepts it; otherwise keeps the
    // default dialect and sets dialectRejected().
    explicit CSVImporter(const Dialect& dialect);
    virtual ~CSVImporter() = default;

    // Base check: at least one column, the blocks count as many columns as
    // there are, at least one block, and a mandatory block of at least one
    // column.
    virtual bool isDialectValid(const Dialect& dialect) const;
    // Resets the status; a derived class also drops its rows.
    virtual void clear();

    bool setDialect(const Dialect& dialect);
    bool setSeparator(QChar separator);

    // Reads the stream to its end or its first error, after skipping
    // skipLines lines (an end among those ends silently).
    void parseStream(QTextStream& stream, int skipLines = 0);

    std::uint64_t lineNumber() const { return m_lineNumber; }
    bool dialectRejected() const { return m_dialectRejected; }
    int errorCode() const { return m_errorCode; }
    const QString& errorLine() const { return m_errorLine; }
    std::uint64_t maxCommentLines() const { return m_dialect.maxCommentLines(); }
    const Dialect& dialect() const { return m_dialect; }

    // The cell splitter for a stream whose first meaningful line is `line`.
    QRegExp findSeparator(const QString& line) const;
    // The column mapping taken from one line, in dialect column order.
    std::vector<column_rel_t> findColumns(const QStringList& cells, bool& isHeader, bool& allText) const;
    std::vector<column_rel_t> findColumnsFromHeader(const QStringList& cells) const;
    // Whether block b fits the line with the prefix column present
    // (prefixAbsent false) or absent (true).
    bool validColumnData(const QStringList& cells, const std::vector<bool>& isNumber, std::uint64_t block,
                         bool prefixAbsent) const;
    // Last block of the unbroken run of fitting blocks from the mandatory
    // one; ColumnBlocks::npos when the mandatory block does not fit.
    std::uint64_t findLastValidBlock(const QStringList& cells, const std::vector<bool>& isNumber,
                                     bool prefixAbsent) const;
    // Cell index, trimmed; false (text null) for a missing or empty cell.
    bool readString(const QStringList& cells, int index, QString& text) const;
    // Cell index as a number; false, value unchanged, when it is none.
    bool readDouble(const QStringList& cells, int index, double& value) const;

protected:
    // One row, one value per dialect column (null where unmapped); false
    // refuses it and stops the parse.
    virtual bool pushData(const std::vector<QVariant>& row) = 0;
    virtual bool empty() const = 0;

private:
    bool parseLines(QTextStream& stream, QString& line);

    Dialect m_dialect;
    std::uint64_t m_lineNumber = 0;
    bool m_dialectRejected = false;
    int m_errorCode = NoError;
    QString m_errorLine;
};

} // namespace csv
} // namespace zomra
