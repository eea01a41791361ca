#include "libzomra/common/zomra_csv_importer.h"

#include <gtest/gtest.h>

#include <QTextStream>

namespace {

using namespace zomra::csv;

// Collects rows; refuses a row whose first number is negative.
class Collector : public CSVImporter
{
public:
    using CSVImporter::CSVImporter;
    std::vector<std::vector<QVariant>> rows;
    void clear() override
    {
        CSVImporter::clear();
        rows.clear();
    }
    void parse(QString text, int skip = 0)
    {
        QTextStream s(&text);
        parseStream(s, skip);
    }

protected:
    bool pushData(const std::vector<QVariant>& row) override
    {
        for (const QVariant& v : row)
            if (v.type() == QVariant::Double)
                if (v.toDouble() < 0)
                    return false;
        rows.push_back(row);
        return true;
    }
    bool empty() const override { return rows.empty(); }
};

// name (optional prefix), x y z (mandatory), a b c (optional block).
Dialect geotagDialect()
{
    Dialect d;
    d.addBlockColumn("name", String, true);
    d.addColumn("x", Double);
    d.addColumn("y", Double);
    d.addColumn("z", Double);
    d.addBlockColumn("a", Double, true);
    d.addColumn("b", Double);
    d.addColumn("c", Double);
    d.addCommentMarker("#");
    return d;
}

std::vector<std::pair<std::uint64_t, int>> mapping(const Collector& c, const QString& line)
{
    bool isHeader = false, allText = true;
    std::vector<std::pair<std::uint64_t, int>> out;
    const QStringList cells = line.split(c.findSeparator(line), Qt::KeepEmptyParts);
    for (const column_rel_t& r : c.findColumns(cells, isHeader, allText))
        out.emplace_back(r.column, r.cell);
    return out;
}

TEST(CsvDialect, BlocksFollowTheColumnsAdded)
{
    const Dialect d = geotagDialect();
    const ColumnBlocks& b = d.blocks();
    EXPECT_EQ(b.size(), 3u);
    EXPECT_EQ(b.columnCount(), 7u);
    EXPECT_EQ(b.mandatoryBlockIndex(), 1u);
    EXPECT_EQ(std::vector<std::uint64_t>({b.startColumn(0), b.startColumn(1), b.startColumn(2), b.startColumn(3)}),
              std::vector<std::uint64_t>({0, 1, 4, ColumnBlocks::npos}));
    EXPECT_EQ(std::vector<std::uint64_t>({b.blockSize(0), b.blockSize(1), b.blockSize(2)}),
              std::vector<std::uint64_t>({1, 3, 3}));
    Dialect copy = d;
    EXPECT_FALSE(copy.addBlockColumn("x", Double, false));
    EXPECT_TRUE(Dialect::validName("IMG_0001.JPG"));
    EXPECT_FALSE(Dialect::validName("a b"));
    EXPECT_FALSE(Dialect::validName(""));
    EXPECT_TRUE(d.shouldSkipLine("  # comment"));
    EXPECT_FALSE(d.shouldSkipLine("   "));
}

TEST(CsvImporter, SeparatorChoice)
{
    Collector c(geotagDialect());
    EXPECT_EQ(c.findSeparator("a;1;2;3").pattern(), ";");
    EXPECT_EQ(c.findSeparator("a;1,2;3").pattern(), ",");
    EXPECT_EQ(c.findSeparator("a 1 2 3").pattern(), "\\s");
    ASSERT_TRUE(c.setSeparator('|'));
    // The separator is taken literally, not as a pattern.
    EXPECT_EQ(QString("a|1|2|3").split(c.findSeparator("a|1|2|3")), QStringList({"a", "1", "2", "3"}));
    // Two blanks give an empty cell, neither a number nor a name.
    EXPECT_EQ(mapping(Collector(geotagDialect()), "img  1 2 3"), (std::vector<std::pair<std::uint64_t, int>>{}));
}

TEST(CsvImporter, ColumnMappingFromData)
{
    using M = std::vector<std::pair<std::uint64_t, int>>;
    Collector c(geotagDialect());
    const M seven = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}};
    const M prefixAndMandatory = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    const M noPrefix = {{1, 0}, {2, 1}, {3, 2}};
    struct Case {
        const char* line;
        M expected;
    } cases[] = {
        {"img1,1,2,3,4,5,6", seven},
        {"img1,1,2,3,4", prefixAndMandatory}, // the fourth number is ignored
        {"1.5,2,3", noPrefix},                // a decimal is never a name
        {"1,2,3", noPrefix},
        {"12,1,2,3", prefixAndMandatory}, // an integer may be a name
        {"img1,1,x,3", {}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(mapping(c, k.line), k.expected) << k.line;
}

TEST(CsvImporter, ParsesRowsAndHeaders)
{
    Dialect d = geotagDialect();
    d.setSearchForColumnsHeader(true);
    Collector c(d);
    c.parse("# exported\nZ;Name;Y;X;a\n3;imgA;2;1;9\n\n6;imgB;5;4;9\n");
    EXPECT_EQ(c.errorCode(), CSVImporter::NoError);
    ASSERT_EQ(c.rows.size(), 2u);
    // The header put the columns in its own order; "a" alone does not map its block.
    EXPECT_EQ(c.rows[0][0].toString(), "imgA");
    EXPECT_DOUBLE_EQ(c.rows[0][1].toDouble(), 1.0); // X is the fourth cell
    EXPECT_DOUBLE_EQ(c.rows[1][3].toDouble(), 6.0);
    EXPECT_TRUE(c.rows[0][4].isNull());
    EXPECT_EQ(c.lineNumber(), 5u);
}

TEST(CsvImporter, ErrorsStopAtTheFaultyLine)
{
    struct Case {
        const char* text;
        std::uint64_t maxComment;
        int code;
        std::uint64_t line;
        const char* errorLine;
        std::size_t rows;
    } cases[] = {
        {"title\nt2\n\n# c\nt5\nt6\nimg,1,2,3\n", 5, CSVImporter::ColumnsNotFound, 6, "t6", 0},
        // An ignored title, with or without the separator, does not decide
        // how the table is split.
        {"Geotags, exported\nimg,1,2,3\n", 5, CSVImporter::NoError, 2, "", 1},
        {"Flight 7 positions\nimg,1,2,3\nimg2,4,5,6\n", 5, CSVImporter::NoError, 3, "", 2},
        {"title\nimg,1,2,3\n", 0, CSVImporter::FirstLineInvalid, 1, "title", 0},
        {"img,1,2,3\nimg2,1,2\n", 5, CSVImporter::MissingValue, 2, "img2,1,2", 1},
        {"img,1,2,3\nimg2,1,b,3\n", 5, CSVImporter::WrongDataType, 2, "img2,1,b,3", 1},
        {"img,1,2,3\n,1,2,3\n", 5, CSVImporter::WrongDataType, 2, ",1,2,3", 1},
        {"img,1,2,3\nimg2,-1,2,3\n", 5, CSVImporter::RowRejected, 2, "img2,-1,2,3", 1},
        {"# only\n\n", 5, CSVImporter::NoData, 2, "", 0},
    };
    for (const Case& k : cases) {
        Dialect d = geotagDialect();
        d.setMaxCommentLines(k.maxComment);
        Collector c(d);
        c.parse(k.text);
        EXPECT_EQ(c.errorCode(), k.code) << k.text;
        EXPECT_EQ(c.lineNumber(), k.line) << k.text;
        EXPECT_EQ(c.errorLine(), k.errorLine) << k.text;
        EXPECT_EQ(c.rows.size(), k.rows) << k.text;
    }

    Collector c(geotagDialect());
    c.parse("skip me\n", 3); // the stream ends among the skipped lines
    EXPECT_EQ(c.errorCode(), CSVImporter::NoError);
    EXPECT_EQ(c.lineNumber(), 1u);
}

TEST(CsvImporter, RefusedDialectKeepsThePreviousOne)
{
    Collector c(Dialect{}); // no column
    EXPECT_TRUE(c.dialectRejected());
    EXPECT_TRUE(c.setDialect(geotagDialect()));
    Dialect broken = geotagDialect();
    broken.addBlockColumn("extra", Double, false); // a column the blocks do not count
    EXPECT_FALSE(c.setDialect(broken));
    EXPECT_TRUE(c.dialectRejected());
    EXPECT_EQ(c.dialect().columns().size(), 7u);
}

} // namespace
