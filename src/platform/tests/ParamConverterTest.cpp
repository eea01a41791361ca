#include <velkad/test/TestSupport.h>

#include <zomra/misc/ParamConverter.h>

#include <QFile>

#include <stdexcept>

namespace {

using zomra::ParamConverter;

QString writeFile(const QString& name, const QByteArray& content)
{
    return velkad::test::putFile(velkad::test::tempPath(name), content);
}

QByteArray project(const QByteArray& version)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<velkad>\n\t<software>\n\t\t<projectVersion>"
           + version
           + "</projectVersion>\n\t\t<zrdVersion>9</zrdVersion>\n\t</software>\n\t<options/>\n</velkad>\n";
}

QByteArray templ(const QByteArray& version)
{
    return "<?xml version=\"1.0\"?>\n<zomratmpl><information><info>x</info><version>" + version
           + "</version></information><initial/></zomratmpl>\n";
}

TEST(ParamConverter, NewerFilesAreRecognisedByTheirVersion)
{
    struct Case {
        const char* name;
        QByteArray content;
        const char* version;
        bool bigger;
    };
    const Case cases[] = {
        {"current.zrd", project("3.0.17"), "3.0.17", false},
        {"older.zrd", project("2.1.0"), "2.1.0", false},
        {"patch.zrd", project("3.0.18"), "3.0.18", true},
        {"minor.zrd", project("3.1"), "3.1", true},
        {"numeric.zrd", project("10.0.0"), "10.0.0", true},
        {"spaces.zrd", project("  3.0.20\n"), "3.0.20", true},
        {"noversion.zrd", "<?xml version=\"1.0\"?><velkad><software/></velkad>", "", false},
        {"nosoftware.zrd", "<velkad><inputs/></velkad>", "", false},
        // Only the first software section counts.
        {"twice.zrd",
         "<velkad><software><projectVersion>3.0.1</projectVersion></software>"
         "<software><projectVersion>9.9.9</projectVersion></software></velkad>",
         "3.0.1", false},
        // Nothing after the version is read.
        {"truncated.zrd", "<velkad><software><projectVersion>4.0.0</projectVersion></software><opt",
         "4.0.0", true},
        {"template.tmpl", templ("3.0.5"), "3.0.5", false},
        {"newtemplate.tmpl", templ("3.2.0"), "3.2.0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParamConverter converter(writeFile(QString::fromLatin1(c.name), c.content));
        EXPECT_EQ(converter.getProjectVersion(), QString::fromLatin1(c.version));
        EXPECT_EQ(converter.biggerVersion(), c.bigger);
        EXPECT_FALSE(converter.needsConversion());
    }
}

TEST(ParamConverter, UnreadableFilesThrow)
{
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"empty.zrd", ""},
        {"text.zrd", "not xml at all"},
        {"broken.zrd", "<velkad><software><projectVersion>3.0.17</software></velkad>"},
        {"nested.zrd", "<velkad><software><projectVersion><b>3</b></projectVersion></software></velkad>"},
        {"other.zrd", "<project><software><projectVersion>3.0.17</projectVersion></software></project>"},
        {"dtd.zrd",
         "<?xml version=\"1.0\"?><!DOCTYPE velkad [<!ENTITY v \"9.9.9\">]>"
         "<velkad><software><projectVersion>&v;</projectVersion></software></velkad>"},
    };
    for (const auto& c : cases)
        EXPECT_THROW(ParamConverter(writeFile(QString::fromLatin1(c.name), c.content)),
                     std::runtime_error)
            << c.name;
    EXPECT_THROW(ParamConverter(velkad::test::tempPath(QStringLiteral("missing.zrd"))),
                 std::runtime_error);
}

TEST(ParamConverter, ConvertCopiesTheFile)
{
    const QByteArray content = project("3.0.17") + QByteArray("<!-- \xc3\xa9 -->\n");
    const QString source = writeFile(QStringLiteral("site.zrd"), content);
    ParamConverter converter(source);
    converter.setZrdBackupPath(QStringLiteral("auto"));

    const QString copy = velkad::test::tempPath(QStringLiteral("copy.zrd"));
    EXPECT_TRUE(converter.convert(copy));
    EXPECT_EQ(velkad::test::fileBytes(copy), content);

    // An existing output is replaced.
    writeFile(QStringLiteral("old.zrd"), "previous content that is longer than the project");
    EXPECT_TRUE(converter.convert(velkad::test::tempPath(QStringLiteral("old.zrd"))));
    EXPECT_EQ(velkad::test::fileBytes(velkad::test::tempPath(QStringLiteral("old.zrd"))), content);

    // In place: nothing to do, the file stays as it is.
    EXPECT_TRUE(converter.convert(source));
    EXPECT_EQ(velkad::test::fileBytes(source), content);

    EXPECT_FALSE(converter.convert(velkad::test::tempPath(QStringLiteral("no/such/dir/out.zrd"))));

    ParamConverter::setTemplatesDataLocation(QStringLiteral("/home/u/.local/share/velkad/templates/"));
    EXPECT_EQ(ParamConverter::templatesDataLocation(),
              QStringLiteral("/home/u/.local/share/velkad/templates/"));
}

} // namespace
