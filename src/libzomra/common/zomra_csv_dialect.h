#pragma once
// The description of a delimited text table: its columns with names and
// types, grouped into an optional one-column prefix block, a mandatory block
// and optional trailing blocks, with the separator, comment markers and
// header search of the files it describes.

#include <QChar>
#include <QRegExp>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <limits>
#include <vector>

namespace zomra {
namespace csv {

enum Type : std::int32_t { String = 0, Double = 1 };

// Blocks are numbered 0 = the prefix block when there is one, then the
// mandatory block, then the optional blocks in order.
class ColumnBlocks
{
public:
    static constexpr std::uint64_t npos = std::numeric_limits<std::uint64_t>::max();

    std::uint64_t size() const { return m_optionalStarts.size() + (m_prefix ? 2 : 1); }
    std::uint64_t columnCount() const { return m_columnCount; }
    // First column of block b; npos beyond the last block.
    std::uint64_t startColumn(std::uint64_t b) const;
    // Columns of block b; 0 beyond the last block.
    std::uint64_t blockSize(std::uint64_t b) const;
    std::uint64_t mandatoryBlockIndex() const { return m_prefix ? 1 : 0; }
    bool hasPrefixBlock() const { return m_prefix; }

    // Column 0 becomes the optional prefix (once).
    void addPrefixOptionalColumn();
    // A new optional block of one column after the last one.
    void addOptionalBlock();
    void addColumnToLastBlock() { ++m_columnCount; }
    // Raises the column count to n when it is lower.
    void raiseColumnCount(std::uint64_t n);

private:
    bool m_prefix = false;
    std::vector<std::uint64_t> m_optionalStarts; // ascending
    std::uint64_t m_columnCount = 1;              // the mandatory block's first column
};

class Dialect
{
public:
    struct ColumnDescriptor {
        QString name;
        Type type = String;
    };

    Dialect() = default;

    // Appends a column unless one has exactly that name; it extends the last
    // block.
    void addColumn(const QString& name, Type type);
    // Appends a column unless one has exactly that name (false). optional:
    // the first column becomes the prefix, a later one starts an optional
    // block. Not optional: with exactly one column and no prefix yet, that
    // column becomes the prefix and the new one starts the mandatory block.
    bool addBlockColumn(const QString& name, Type type, bool optional);
    void addCommentMarker(const QString& marker) { m_commentMarkers.push_back(marker); }
    void setMaxCommentLines(std::uint64_t n) { m_maxCommentLines = n; }
    void setSearchForColumnsHeader(bool on) { m_searchHeader = on; }
    void setSeparator(QChar separator) { m_separator = separator; }

    bool hasColumnNamed(const QString& name) const;
    // First column whose name compares equal; -1 when none.
    int columnIndexForHeader(const QString& name, Qt::CaseSensitivity cs) const;
    // Null or empty, or starting (after trimming) with a comment marker.
    // A line of blanks only is not skipped.
    bool shouldSkipLine(const QString& line) const;
    // ASCII letters, digits, '.', '_' and '-' only, at least one character.
    static bool validName(const QString& text);
    // The splitter of the dialect's own separator: one white-space character
    // for a space, else the separator character taken literally.
    QRegExp regExp() const;
    QStringList columnHeaders() const;

    const std::vector<ColumnDescriptor>& columns() const { return m_columns; }
    const ColumnBlocks& blocks() const { return m_blocks; }
    QChar separator() const { return m_separator; }
    const std::vector<QString>& commentMarkers() const { return m_commentMarkers; }
    std::uint64_t maxCommentLines() const { return m_maxCommentLines; }
    bool searchForColumnsHeader() const { return m_searchHeader; }

private:
    std::vector<ColumnDescriptor> m_columns;
    ColumnBlocks m_blocks;
    QChar m_separator = QLatin1Char(',');
    std::vector<QString> m_commentMarkers;
    std::uint64_t m_maxCommentLines = 5;
    bool m_searchHeader = false;
};

// A cell as written into a delimited table: in double quotes, inner quotes
// doubled, when it holds the separator (any white space for a blank
// separator), a double quote or a line break, so that readers split the
// line back into the same cells; otherwise unchanged.
QString quoteCell(const QString& cell, const QString& separator);

// Cell `index`, trimmed; false (text null) for a missing or empty cell.
bool readCellString(const QStringList& cells, int index, QString& text);
// Cell `index` as a number; false, value unchanged, when it is none.
bool readCellDouble(const QStringList& cells, int index, double& value);

} // namespace csv
} // namespace zomra
