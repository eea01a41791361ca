#include "velkad/app/zomra_license_notices.h"

#include "velkad/test/TestSupport.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

using velkad::test::putText;
using velkad::test::tempDir;

namespace {

// A layout whose notices are easy to pick apart: one line per notice.
void putLayout(const QString& folder)
{
    putText(folder + "/header.html", "[head %1|%2|%3]\n");
    putText(folder + "/template.html", "<notice name=\"%1\" site=\"%2\">%3</notice>\n");
}

QString licenseXml(const QString& inner)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<license>" + inner + "</license>\n";
}

} // namespace

TEST(LicenseNotices, ListsNoticesByNameWithoutCaseAndOnlyLowerCaseXml)
{
    const QString layout = tempDir() + "/layout";
    const QString data = tempDir() + "/data";
    putLayout(layout);
    putText(data + "/Ceres.xml", licenseXml("<name>Ceres Solver</name><website>http://c.example/</website>"));
    putText(data + "/Ceres.txt", "ceres text");
    putText(data + "/boost.xml", licenseXml("<info>from here</info><name>Boost</name><website>https://b.example/</website>"));
    putText(data + "/boost.txt", "boost text");
    // Capitals in the extension: not a notice, and its text file is not one either.
    putText(data + "/alpha.XML", licenseXml("<name>Alpha</name>"));
    putText(data + "/alpha.txt", "alpha text");

    const QString html = zomra::licenseNoticesHtml(data, layout);
    EXPECT_TRUE(html.startsWith("[head website|show license|hide license]\n<h3>Third Party Licenses:</h3><br><br>"))
        << html.toStdString();
    EXPECT_TRUE(html.endsWith("<notice name=\"Boost\" site=\"https://b.example/\">boost text</notice>\n"
                              "<notice name=\"Ceres Solver\" site=\"http://c.example/\">ceres text</notice>\n"))
        << html.toStdString();
    EXPECT_FALSE(html.contains("Alpha"));
    EXPECT_FALSE(html.contains("alpha text"));
}

TEST(LicenseNotices, EachBrokenNoticeIsReplacedByItsErrorText)
{
    const QString layout = tempDir() + "/layout";
    const QString data = tempDir() + "/data";
    putLayout(layout);
    // a: no website; its texts keep their blanks and show markup as text.
    putText(data + "/a.xml", licenseXml("<name> Lib &amp; Co\n</name><other><name>no</name></other>"));
    putText(data + "/a.txt", "<signature of Ty Coon>, 100%1 sure");
    // b: the licence text is missing.
    putText(data + "/b.xml", licenseXml("<name>B</name>"));
    // c: no license element before the end of the file; d: not XML at all.
    putText(data + "/c.xml", "<?xml version=\"1.0\"?>\n<notice><name>C</name></notice>\n");
    putText(data + "/c.txt", "c text");
    putText(data + "/d.xml", "this is not xml");
    putText(data + "/d.txt", "d text");
    // e: a second dot; the text file is the name up to the first one.
    putText(data + "/e.v2.xml", licenseXml("<name>E</name><website>https://e.example/</website>"));
    putText(data + "/e.txt", "e text");

    const QString html = zomra::licenseNoticesHtml(data, layout);
    const QString body = html.mid(html.indexOf("<br><br>") + 8);
    const QString expected = "<notice name=\" Lib &amp; Co\n\" site=\"\">&lt;signature of Ty Coon&gt;, 100%1 sure</notice>\n"
                             "License not found: " + QDir(data).filePath("b.txt") +
                             "License malformatted: " + QDir(data).filePath("c.xml") +
                             "License malformatted: " + QDir(data).filePath("d.xml") +
                             "<notice name=\"E\" site=\"https://e.example/\">e text</notice>\n";
    EXPECT_EQ(body.toStdString(), expected.toStdString());
}

TEST(LicenseNotices, MissingLayoutGivesEmptyTemplates)
{
    const QString data = tempDir() + "/data";
    putText(data + "/boost.xml", licenseXml("<name>Boost</name>"));
    putText(data + "/boost.txt", "boost text");
    EXPECT_EQ(zomra::licenseNoticesHtml(data, tempDir() + "/no-layout"), "<h3>Third Party Licenses:</h3><br><br>");
    EXPECT_EQ(zomra::licenseNoticesHtml(tempDir() + "/no-data", tempDir() + "/no-layout"),
              "<h3>Third Party Licenses:</h3><br><br>");
}

// The notices the program ships: every one complete, with its name, an
// address on the web and a licence text, in the shipped layout.
TEST(LicenseNotices, ShippedNoticesAreComplete)
{
    const QString folder = QStringLiteral(VELKAD_NOTICES_DIR);
    const QStringList xmlFiles = QDir(folder + "/data").entryList({"*.xml"}, QDir::Files);
    const QStringList txtFiles = QDir(folder + "/data").entryList({"*.txt"}, QDir::Files);
    ASSERT_GE(xmlFiles.size(), 10);
    EXPECT_EQ(xmlFiles.size(), txtFiles.size());

    const QString html = zomra::licenseNoticesHtml(folder + "/data", folder + "/layout");
    EXPECT_FALSE(html.contains("License not found"));
    EXPECT_FALSE(html.contains("License malformatted"));
    EXPECT_EQ(html.count("<div class=\"product\">"), xmlFiles.size());
    EXPECT_EQ(html.count(QRegularExpression("<div class=\"title\">[^<]+</div>")), xmlFiles.size());
    EXPECT_EQ(html.count(QRegularExpression("<a href=\"https?://[^\"]+\"></a>")), xmlFiles.size());
    EXPECT_EQ(html.count(QRegularExpression("<pre>[^<]{200,}</pre>")), xmlFiles.size());
    // The header's arguments are all filled.
    EXPECT_FALSE(html.contains(QRegularExpression("%[1-3]")));
    EXPECT_TRUE(html.contains("content: \"show license\""));
}
