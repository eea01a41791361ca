#include "libzomra/report/zomra_report_toolkit.h"

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <QFile>

#include <gtest/gtest.h>

using namespace zomra;
using velkad::test::fileText;
using velkad::test::putText;
using velkad::test::tempPath;

namespace {

const QString S = QStringLiteral("<!-- DENSE_REPORT_START -->");
const QString E = QStringLiteral("<!-- DENSE_REPORT_END -->");

} // namespace

TEST(ReplaceSection, RewritesTheMarkedSection)
{
    struct Case {
        const char* name;
        QString report;
        QString section;
        QString expected;
    };
    const Case cases[] = {
        {"replaced in place", "<html>\n" + S + "\nold\nold2\n" + E + "\nafter\n</body>\n", "new\n",
         "<html>\n" + S + "\nnew\n" + E + "\nafter\n</body>\n"},
        {"emptied", "a\n" + S + "\nold\n" + E + "\n</body>\n", "", "a\n" + S + "\n" + E + "\n</body>\n"},
        {"final line break added", "a\n" + S + "\n" + E + "\n", "new", "a\n" + S + "\nnew\n" + E + "\n"},
        {"inserted before the body end", "a\n</body>\n</html>\n", "new\n",
         "a\n" + S + "\nnew\n" + E + "\n</body>\n</html>\n"},
        {"unterminated section keeps the body end", "a\n" + S + "\nold\n</body>\n</html>\n", "new\n",
         "a\n" + S + "\nnew\n" + E + "\n</body>\n</html>\n"},
        {"indented body end is no body end", "a\n  </body>\n", "new\n", "a\n  </body>\n"},
        {"two sections of one name", S + "\nx\n" + E + "\n" + S + "\ny\n" + E + "\n", "n\n", S + "\nn\n" + E + "\n"},
    };
    for (const Case& c : cases) {
        const QString report = putText(tempPath("index.html"), c.report);
        ASSERT_TRUE(report::replaceSection(report, tempPath("index.tmp"), c.section, S, E)) << c.name;
        EXPECT_EQ(fileText(report), c.expected) << c.name;
        EXPECT_FALSE(QFile::exists(tempPath("index.tmp"))) << c.name;
    }
}

TEST(ReplaceSection, FailureLeavesTheReportAsItWas)
{
    velkad::test::LogCapture capture(log::error);
    EXPECT_FALSE(report::replaceSection(tempPath("missing.html"), tempPath("t.tmp"), "x\n", S, E));
    EXPECT_TRUE(capture.hasPart(log::error, "missing.html"));

    const QString original = "a\n" + S + "\nold\n" + E + "\n";
    const QString report = putText(tempPath("index.html"), original);
    EXPECT_FALSE(report::replaceSection(report, tempPath("no/such/dir/t.tmp"), "new\n", S, E));
    EXPECT_EQ(fileText(report), original);
}
