#include "libzomra/common/zomra_csv_importer.h"

#include <zomra/text/Text.h>

#include <QHash>
#include <QTextStream>

namespace zomra {
namespace csv {
namespace {

bool baseDialectCheck(const Dialect& d)
{
    const ColumnBlocks& b = d.blocks();
    return !d.columns().empty() && b.columnCount() == d.columns().size() && b.size() > 0
           && b.blockSize(b.mandatoryBlockIndex()) > 0;
}

bool isNumberText(const QString& trimmed)
{
    try {
        text::fromString<double>(trimmed);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

CSVImporter::CSVImporter(const Dialect& dialect)
{
    if (baseDialectCheck(dialect))
        m_dialect = dialect;
    else
        m_dialectRejected = true;
}

bool CSVImporter::isDialectValid(const Dialect& dialect) const
{
    return baseDialectCheck(dialect);
}

void CSVImporter::clear()
{
    m_lineNumber = 0;
    m_dialectRejected = false;
    m_errorCode = NoError;
    m_errorLine = QString();
}

bool CSVImporter::setDialect(const Dialect& dialect)
{
    if (!isDialectValid(dialect)) {
        m_dialectRejected = true;
        return false;
    }
    m_dialect = dialect;
    return true;
}

bool CSVImporter::setSeparator(QChar separator)
{
    Dialect d = m_dialect;
    d.setSeparator(separator);
    return setDialect(d);
}

bool CSVImporter::readString(const QStringList& cells, int index, QString& text) const
{
    return readCellString(cells, index, text);
}

bool CSVImporter::readDouble(const QStringList& cells, int index, double& value) const
{
    return readCellDouble(cells, index, value);
}

QRegExp CSVImporter::findSeparator(const QString& line) const
{
    const QChar s = m_dialect.separator();
    if (!s.isNull() && line.contains(s))
        return m_dialect.regExp();
    if (s != QLatin1Char(',') && line.contains(QLatin1Char(',')))
        return QRegExp(QStringLiteral(","));
    if (s != QLatin1Char(';') && line.contains(QLatin1Char(';')))
        return QRegExp(QStringLiteral(";"));
    return QRegExp(QStringLiteral("\\s"));
}

std::vector<column_rel_t> CSVImporter::findColumnsFromHeader(const QStringList& cells) const
{
    std::vector<column_rel_t> out;
    if (!m_dialect.searchForColumnsHeader())
        return out;
    QHash<QString, int> index;
    for (int i = 0; i < cells.size(); ++i)
        index.insert(cells[i].toLower(), i);
    const ColumnBlocks& blocks = m_dialect.blocks();
    for (std::uint64_t b = 0; b < blocks.size(); ++b) {
        std::vector<column_rel_t> found;
        bool complete = true;
        const std::uint64_t first = blocks.startColumn(b);
        for (std::uint64_t c = first; c < first + blocks.blockSize(b); ++c) {
            auto it = index.constFind(m_dialect.columns()[c].name.toLower());
            if (it == index.constEnd()) {
                complete = false;
                break;
            }
            found.push_back({c, it.value()});
        }
        if (complete) {
            out.insert(out.end(), found.begin(), found.end());
        } else if (b == blocks.mandatoryBlockIndex()) {
            return {};
        }
    }
    return out;
}

bool CSVImporter::validColumnData(const QStringList& cells, const std::vector<bool>& isNumber, std::uint64_t block,
                                  bool prefixAbsent) const
{
    const ColumnBlocks& blocks = m_dialect.blocks();
    const std::uint64_t a = prefixAbsent ? 1 : 0;
    const std::uint64_t size = blocks.blockSize(block);
    const std::uint64_t first = blocks.startColumn(block);
    if (size == 0)
        return first != ColumnBlocks::npos;
    const std::uint64_t last = first + size - 1;
    // More cells than last - a: compared unsigned, as the cells are counted.
    if (!(static_cast<std::uint64_t>(cells.size()) > last - a))
        return false;
    for (std::uint64_t c = std::max(first, a); c <= last; ++c) {
        const std::uint64_t cell = c - a;
        if (m_dialect.columns()[c].type == Double) {
            if (cell >= isNumber.size() || !isNumber[cell])
                return false;
        } else if (!Dialect::validName(cells[static_cast<int>(cell)])) {
            return false;
        }
    }
    // A decimal number is never a prefix name; an integer may be one.
    if (a == 0 && blocks.hasPrefixBlock() && first == 0 && !isNumber.empty() && isNumber[0]
        && cells[0].contains(QLatin1Char('.')))
        return false;
    return true;
}

std::uint64_t CSVImporter::findLastValidBlock(const QStringList& cells, const std::vector<bool>& isNumber,
                                              bool prefixAbsent) const
{
    const ColumnBlocks& blocks = m_dialect.blocks();
    std::uint64_t b = blocks.mandatoryBlockIndex();
    if (!validColumnData(cells, isNumber, b, prefixAbsent))
        return ColumnBlocks::npos;
    while (b + 1 < blocks.size() && validColumnData(cells, isNumber, b + 1, prefixAbsent))
        ++b;
    return b;
}

std::vector<column_rel_t> CSVImporter::findColumns(const QStringList& cells, bool& isHeader, bool& allText) const
{
    isHeader = false;
    allText = true;
    const ColumnBlocks& blocks = m_dialect.blocks();
    const std::uint64_t mandatorySize = blocks.blockSize(blocks.mandatoryBlockIndex());
    if (cells.isEmpty() || mandatorySize == 0 || static_cast<std::uint64_t>(cells.size()) < mandatorySize)
        return {};

    std::vector<column_rel_t> header = findColumnsFromHeader(cells);
    if (!header.empty()) {
        isHeader = true;
        return header;
    }

    const std::size_t nColumns = m_dialect.columns().size();
    std::vector<bool> isNumber(nColumns, false);
    for (std::size_t i = 0; i < nColumns && i < static_cast<std::size_t>(cells.size()); ++i) {
        QString t;
        if (readString(cells, static_cast<int>(i), t) && isNumberText(t)) {
            isNumber[i] = true;
            allText = false;
        }
    }

    std::uint64_t a = 0;
    std::uint64_t reach = ColumnBlocks::npos;
    if (blocks.hasPrefixBlock() && !validColumnData(cells, isNumber, 0, false)) {
        a = 1;
        reach = findLastValidBlock(cells, isNumber, true);
    } else {
        const std::uint64_t r0 = findLastValidBlock(cells, isNumber, false);
        const std::uint64_t r1 = findLastValidBlock(cells, isNumber, true);
        if (r1 != ColumnBlocks::npos && (r0 == ColumnBlocks::npos || r0 < r1)) {
            a = 1;
            reach = r1;
        } else {
            reach = r0;
        }
    }
    if (reach == ColumnBlocks::npos)
        return {};

    std::vector<column_rel_t> out;
    const std::uint64_t last = blocks.startColumn(reach) + blocks.blockSize(reach) - 1;
    for (std::uint64_t c = a; c <= last; ++c)
        out.push_back({c, static_cast<int>(c - a)});
    return out;
}

void CSVImporter::parseStream(QTextStream& stream, int skipLines)
{
    clear();
    for (int i = 0; i < skipLines; ++i) {
        if (stream.readLine().isNull())
            return;
        ++m_lineNumber;
    }
    QString line;
    if (!parseLines(stream, line))
        m_errorLine = line;
    else if (empty())
        m_errorCode = NoData;
}

bool CSVImporter::parseLines(QTextStream& stream, QString& line)
{
    QRegExp splitter;
    bool haveSplitter = false;
    std::vector<column_rel_t> mapping;
    const auto& columns = m_dialect.columns();
    for (;;) {
        line = stream.readLine();
        if (line.isNull())
            return true;
        ++m_lineNumber;
        if (m_dialect.shouldSkipLine(line))
            continue;
        if (!haveSplitter) {
            splitter = findSeparator(line);
            haveSplitter = true;
        }
        const QStringList cells = line.split(splitter, Qt::KeepEmptyParts);
        if (mapping.empty()) {
            bool isHeader = false;
            bool allText = true;
            mapping = findColumns(cells, isHeader, allText);
            if (isHeader)
                continue;
            if (mapping.empty()) {
                if (m_lineNumber <= m_dialect.maxCommentLines()) {
                    // An ignored leading line (a title) does not decide how
                    // the table is split: the next line chooses again.
                    haveSplitter = false;
                    continue;
                }
                m_errorCode = m_dialect.maxCommentLines() == 0 ? FirstLineInvalid : ColumnsNotFound;
                return false;
            }
        }
        if (static_cast<std::size_t>(cells.size()) < mapping.size()) {
            m_errorCode = MissingValue;
            return false;
        }
        std::vector<QVariant> row(columns.size());
        for (const column_rel_t& m : mapping) {
            if (columns[m.column].type == Double) {
                double v = 0.0;
                if (!readDouble(cells, m.cell, v)) {
                    m_errorCode = WrongDataType;
                    return false;
                }
                row[m.column] = v;
            } else {
                if (m.cell < 0 || m.cell >= cells.size() || cells[m.cell].isEmpty()) {
                    m_errorCode = WrongDataType;
                    return false;
                }
                row[m.column] = cells[m.cell].trimmed();
            }
        }
        if (!pushData(row)) {
            m_errorCode = RowRejected;
            return false;
        }
    }
}

} // namespace csv
} // namespace zomra
