#include "libzomra/common/zomra_csv_dialect.h"

#include <zomra/text/Text.h>

#include <algorithm>

namespace zomra {
namespace csv {

std::uint64_t ColumnBlocks::startColumn(std::uint64_t b) const
{
    if (b >= size())
        return npos;
    if (b == 0)
        return 0;
    if (m_prefix)
        return b == 1 ? 1 : m_optionalStarts[b - 2];
    return m_optionalStarts[b - 1];
}

std::uint64_t ColumnBlocks::blockSize(std::uint64_t b) const
{
    if (b >= size())
        return 0;
    const std::uint64_t end = b + 1 < size() ? startColumn(b + 1) : m_columnCount;
    return end - startColumn(b);
}

void ColumnBlocks::addPrefixOptionalColumn()
{
    if (m_prefix)
        return;
    for (auto& s : m_optionalStarts)
        ++s;
    ++m_columnCount;
    m_prefix = true;
}

void ColumnBlocks::addOptionalBlock()
{
    m_optionalStarts.push_back(m_columnCount);
    ++m_columnCount;
}

void ColumnBlocks::raiseColumnCount(std::uint64_t n)
{
    m_columnCount = std::max(m_columnCount, n);
}

void Dialect::addColumn(const QString& name, Type type)
{
    if (hasColumnNamed(name))
        return;
    m_columns.push_back({name, type});
    m_blocks.raiseColumnCount(m_columns.size());
}

bool Dialect::addBlockColumn(const QString& name, Type type, bool optional)
{
    if (hasColumnNamed(name))
        return false;
    if (optional) {
        if (m_columns.empty())
            m_blocks.addPrefixOptionalColumn();
        else
            m_blocks.addOptionalBlock();
    } else if (m_columns.size() == 1 && !m_blocks.hasPrefixBlock()) {
        m_blocks.addPrefixOptionalColumn();
    }
    m_columns.push_back({name, type});
    return true;
}

bool Dialect::hasColumnNamed(const QString& name) const
{
    return columnIndexForHeader(name, Qt::CaseSensitive) >= 0;
}

int Dialect::columnIndexForHeader(const QString& name, Qt::CaseSensitivity cs) const
{
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].name.compare(name, cs) == 0)
            return static_cast<int>(i);
    return -1;
}

bool Dialect::shouldSkipLine(const QString& line) const
{
    if (line.isEmpty())
        return true;
    const QString trimmed = line.trimmed();
    for (const QString& marker : m_commentMarkers)
        if (trimmed.startsWith(marker))
            return true;
    return false;
}

bool Dialect::validName(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
                        || u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

QRegExp Dialect::regExp() const
{
    if (m_separator == QLatin1Char(' '))
        return QRegExp(QStringLiteral("\\s"));
    // Taken literally: a separator such as '|' or '.' is no pattern.
    return QRegExp(QRegExp::escape(QString(m_separator)));
}

QStringList Dialect::columnHeaders() const
{
    QStringList out;
    for (const auto& c : m_columns)
        out << c.name;
    return out;
}

QString quoteCell(const QString& cell, const QString& separator)
{
    const bool blank = separator == QLatin1String(" ");
    bool needs = !separator.isEmpty() && cell.contains(separator);
    for (const QChar c : cell) {
        if ((blank && c.isSpace()) || c == QLatin1Char('"') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            needs = true;
            break;
        }
    }
    if (!needs)
        return cell;
    QString q = cell;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

bool readCellString(const QStringList& cells, int index, QString& text)
{
    if (index < 0 || index >= cells.size() || cells[index].isEmpty()) {
        text = QString();
        return false;
    }
    text = cells[index].trimmed();
    return true;
}

bool readCellDouble(const QStringList& cells, int index, double& value)
{
    QString t;
    if (!readCellString(cells, index, t))
        return false;
    try {
        value = text::fromString<double>(t);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace csv
} // namespace zomra
