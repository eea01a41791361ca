#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include "libzomra/zomra_processing_interface_helpers.h"

#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/services/param_service.h"

#include <zomra/framework/ServiceRecorders.h>

#include <QDir>
#include <QFile>
#include <QTextStream>

using namespace zomra;
using namespace zomra::processingInterfaceHelpers;

namespace {

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct ResultsRemoval : ::testing::Test {
    servicetest::ScopedFreshServices fresh;
    void SetUp() override
    {
        const QString dir = velkad::test::tempPath("proj");
        QDir(dir).removeRecursively();
        serviceParam()->param() = Param("proj", dir);
        html = reportHTMLPath(serviceParam()->param());
        QDir().mkpath(QFileInfo(html).path());
        velkad::test::putFile(html, "<html>\n<!-- DENSE_REPORT_START -->\ndense\n<!-- DENSE_REPORT_END -->\n"
                                    "<!-- ORTHO_REPORT_START -->\northo\n<!-- ORTHO_REPORT_END -->\n</html>\n");
    }
    QString html;
};

} // namespace

TEST(ProcessingInterfaceHelpers, InvalidStepsTable)
{
    struct Case {
        bool in[4];
        bool out[4];
    };
    const Case cases[] = {
        {{true, false, false, false}, {true, true, true, true}},
        {{false, true, false, false}, {false, true, true, true}},
        {{false, false, true, false}, {false, false, true, true}},
        {{false, false, false, true}, {false, false, false, true}},
        {{false, false, false, false}, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        bool o[4];
        getInvalidSteps(c.in[0], c.in[1], c.in[2], c.in[3], o[0], o[1], o[2], o[3]);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(o[i], c.out[i]) << i;
    }
}

TEST_F(ResultsRemoval, DenseRunEmptiesTheLaterSectionsAndInitialRunDeletesTheReport)
{
    ASSERT_TRUE(removeExistingResults(false, false, false, false)); // nothing removed
    EXPECT_TRUE(readAll(html).contains("dense"));
    ASSERT_TRUE(removeExistingResults(false, true, false, false));
    const QString cleared = readAll(html);
    EXPECT_EQ(cleared, "<html>\n<!-- DENSE_REPORT_START -->\n<!-- DENSE_REPORT_END -->\n"
                       "<!-- ORTHO_REPORT_START -->\n<!-- ORTHO_REPORT_END -->\n</html>\n");
    ASSERT_TRUE(removeExistingResults(true, false, false, false));
    EXPECT_FALSE(QFile::exists(html));
    velkad::test::LogCapture log;
    EXPECT_TRUE(removeExistingResults(true, false, false, false));
    EXPECT_TRUE(log.has(log::warning, "Failed to open report HTML to clean it"));
}

TEST(ReportHeading, TableRowsAndEscapedText)
{
    QString text;
    QTextStream out(&text);
    report::writeHelpInfoTitleTable(out, "Bands <R&G>", "h2", "", "", "", true);
    EXPECT_EQ(text, "<br><br><table class=\"helpinfo_title\">\n<tr>\n  <td><h2>Bands &lt;R&amp;G&gt;</h2></td>\n"
                    "</tr>\n</table>\n\n");
    text.clear();
    report::writeH3(out, "Camera \"A\"", "help.html", "info.html", false, "cam");
    EXPECT_EQ(text, "<br><br><table class=\"helpinfo_title\">\n<tr>\n"
                    "  <td class=\"icon\"><a class=\"help\" href=\"help.html\"><img alt=\"help\" "
                    "src=\"report_help_icon.png\"/></a></td>\n"
                    "  <td><h3 id=\"cam\">Camera &quot;A&quot;</h3></td>\n"
                    "  <td class=\"icon\"><a class=\"info\" href=\"info.html\"><img alt=\"info\" "
                    "src=\"report_info_icon.png\"/></a></td>\n</tr>\n");
}
