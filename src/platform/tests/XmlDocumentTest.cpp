#include <velkad/test/TestSupport.h>

#include <zomra/xml/Xml.h>
#include <zomra/xml/XmlValidator.h>

#include <QDir>
#include <QFile>
#include <QTextCodec>
#include <QUrl>

namespace xml = zomra::xml;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A directory whose name needs UTF-8 to be spelled, so that every path below
// goes through the same file-name encoding as the users' project folders.
QString unicodeDir()
{
    const QString dir = velkad::test::tempPath(QStringLiteral("Ünïcødé – 測量"));
    QDir().mkpath(dir);
    return dir;
}

QString writeFile(const QString& name, const QByteArray& bytes)
{
    return velkad::test::putFile(unicodeDir() + QLatin1Char('/') + name, bytes);
}

const char* const kSchema = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="project">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="camera" minOccurs="0" maxOccurs="unbounded">
          <xs:complexType>
            <xs:attribute name="id" type="xs:int" use="required"/>
            <xs:attribute name="f" type="xs:double"/>
          </xs:complexType>
        </xs:element>
      </xs:sequence>
      <xs:attribute name="version" type="xs:string" use="required"/>
    </xs:complexType>
  </xs:element>
</xs:schema>
)";

const char* const kValidDocument = "<?xml version=\"1.0\"?>\n<project version=\"β\">\n"
                                   "  <camera id=\"1\" f=\"4.5\"/>\n  <camera id=\"2\"/>\n</project>\n";

std::string str(const QString& s)
{
    return s.toStdString();
}

} // namespace

TEST(XmlDocument, DomFromFileReadsUtf8UnderANonAsciiPath)
{
    const QString path = writeFile(QStringLiteral("プロジェクト.zrd"),
                                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<project name=\"Zürich 測量\">\n\t<t>ø &amp; &#x3b1;</t>\n</project>\n");
    QDomDocument doc;
    QString error;
    ASSERT_TRUE(xml::domFromFile(path, doc, &error)) << str(error);
    EXPECT_TRUE(error.isEmpty());
    const QDomElement root = doc.documentElement();
    EXPECT_EQ(root.tagName(), QStringLiteral("project"));
    EXPECT_EQ(xml::readValue(root, "name", ""), QStringLiteral("Zürich 測量"));
    EXPECT_EQ(xml::readTag(root, "t", ""), QStringLiteral("ø & α"));
}

// Hostile and broken inputs are refused by both readers, with a reason that
// names the file, and nothing declared in them is ever expanded or fetched.
TEST(XmlDocument, DoctypesEntitiesOversizedAndBrokenFilesAreRefused)
{
    const QString secretPath = writeFile(QStringLiteral("secret.txt"), "TOP-SECRET");
    const QByteArray secretUrl = QUrl::fromLocalFile(secretPath).toEncoded();

    QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE project [\n<!ENTITY lol0 \"lol\">\n";
    for (int k = 1; k <= 9; ++k)
        laughs += QStringLiteral("<!ENTITY lol%1 \"%2\">\n")
                      .arg(k)
                      .arg(QStringLiteral("&lol%1;").arg(k - 1).repeated(10))
                      .toUtf8();
    laughs += "]>\n<project version=\"1\">&lol9;</project>\n";

    // The codec writes the byte-order mark itself.
    const QByteArray utf16Doctype = QTextCodec::codecForName("UTF-16LE")->fromUnicode(
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                       "<!DOCTYPE project [<!ENTITY x SYSTEM \"%1\">]>\n"
                       "<project version=\"1\">&x;</project>")
            .arg(QString::fromUtf8(secretUrl)));

    const QString doctypeRefused = QStringLiteral("document type declarations");
    const struct
    {
        const char* name;
        QByteArray content;
        QString reason;  // expected in the message; empty: any reason
    } cases[] = {
        {"billion_laughs.xml", laughs, doctypeRefused},
        {"external_entity.xml",
         "<!DOCTYPE project [<!ENTITY secret SYSTEM \"" + secretUrl +
             "\">]>\n<project version=\"1\">&secret;</project>",
         doctypeRefused},
        {"parameter_entity.xml",
         "<!DOCTYPE project [<!ENTITY % ext SYSTEM \"" + secretUrl + "\"> %ext;]>\n<project version=\"1\"/>",
         doctypeRefused},
        {"external_dtd.xml",
         "<?xml version=\"1.0\"?>\n<!-- note -->\n<?pi x?>\n"
         "<!DOCTYPE project SYSTEM \"http://127.0.0.1:9/evil.dtd\">\n<project version=\"1\"/>",
         doctypeRefused},
        {"plain_doctype.xml", "<!DOCTYPE project>\n<project version=\"1\"/>", doctypeRefused},
        {"utf16_doctype.xml", utf16Doctype, doctypeRefused},
        {"undeclared_entity.xml", "<project version=\"1\">&secret;</project>", ""},
        {"unclosed %1 %2.xml",  // placeholders in a path stay as they are
         "<project version=\"1\"><camera id=\"1\">\n</project>", ""},
        {"empty.xml", "", ""},
        {"not_xml.txt", "hello", ""},
        {"missing.xml", QByteArray(), QStringLiteral("cannot open")},
        {"oversized.xml", "<project version=\"1\">",
         QStringLiteral("larger than the limit of %1 bytes").arg(xml::kMaxXmlFileBytes)},
    };

    xml::XmlValidator validator;
    ASSERT_TRUE(validator.loadXsd(writeFile(QStringLiteral("schema.xsd"), kSchema))) << str(validator.lastError());

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        QString path = unicodeDir() + QLatin1Char('/') + name;
        if (name != QLatin1String("missing.xml"))
            path = writeFile(name, c.content);
        if (name == QLatin1String("oversized.xml")) {
            QFile f(path);  // sparse: costs no disk space or time
            ASSERT_TRUE(f.resize(xml::kMaxXmlFileBytes + 1));
        }

        QDomDocument doc;
        doc.setContent(QStringLiteral("<kept/>"));
        QString error;
        EXPECT_FALSE(xml::domFromFile(path, doc, &error));
        EXPECT_EQ(doc.documentElement().tagName(), QStringLiteral("kept"));
        EXPECT_THAT(str(error), HasSubstr(str(name)));
        EXPECT_THAT(str(error), HasSubstr(str(c.reason)));
        EXPECT_THAT(str(error), Not(HasSubstr("TOP-SECRET")));
        EXPECT_FALSE(xml::domFromFile(path, doc));  // the message is optional

        EXPECT_FALSE(validator.validateXml(path));
        EXPECT_THAT(str(validator.lastError()), HasSubstr(str(name)));
        EXPECT_THAT(str(validator.lastError()), HasSubstr(str(c.reason)));
        EXPECT_THAT(str(validator.lastError()), Not(HasSubstr("TOP-SECRET")));
    }
}

TEST(XmlDocument, ValidatorAcceptsValidDocumentsAndNamesTheLineOfAFault)
{
    xml::XmlValidator validator;
    ASSERT_TRUE(validator.loadXsd(writeFile(QStringLiteral("schema.xsd"), kSchema))) << str(validator.lastError());
    EXPECT_TRUE(validator.lastError().isEmpty());

    const struct
    {
        const char* name;
        const char* content;
        const char* reason;  // null: the document is valid
    } cases[] = {
        {"valid.xml", kValidDocument, nullptr},
        {"no_version.xml", "<project>\n  <camera id=\"1\"/>\n</project>", "no_version.xml:1:"},
        {"bad_int %2.xml", "<project version=\"3\">\n  <camera id=\"1\"/>\n  <camera id=\"x\"/>\n</project>",
         "bad_int %2.xml:3:"},
        {"unknown_child.xml", "<project version=\"3\">\n\n  <lens/>\n</project>", "unknown_child.xml:3:"},
        {"other_root.xml", "<other/>", "other_root.xml:1:"},
        {"unclosed_late.xml", "<project version=\"3\">\n  <camera id=\"1\">\n</project>", "unclosed_late.xml:3:"},
        {"valid_again.xml", kValidDocument, nullptr},  // a failure leaves nothing behind
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(QString::fromUtf8(c.name), c.content);
        EXPECT_EQ(validator.validateXml(path), c.reason == nullptr);
        if (c.reason)
            EXPECT_THAT(str(validator.lastError()), HasSubstr(c.reason));
        else
            EXPECT_EQ(validator.lastError(), QString());
    }
}

TEST(XmlDocument, ValidatorRefusesSchemasItCannotUseSafely)
{
    const QString goodSchema = writeFile(QStringLiteral("schema.xsd"), kSchema);
    const QString validDoc = writeFile(QStringLiteral("valid.xml"), kValidDocument);
    const QByteArray head = "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n";
    const struct
    {
        const char* name;
        QByteArray content;  // empty: not created
        const char* reason;
    } cases[] = {
        {"missing.xsd", QByteArray(), "cannot open"},
        {"garbage %1.xsd", "garbage", "garbage %1.xsd"},
        {"not_a_schema.xsd", "<project version=\"1\"/>", "not_a_schema.xsd"},
        {"bad_type.xsd", head + "<xs:element name=\"a\" type=\"xs:nonsense\"/>\n</xs:schema>", "bad_type.xsd"},
        {"doctype.xsd", "<!DOCTYPE xs:schema [<!ENTITY e \"x\">]>\n" + head + "</xs:schema>",
         "document type declarations"},
        {"include.xsd", head + "<xs:include schemaLocation=\"schema.xsd\"/>\n</xs:schema>", "self-contained"},
        {"import.xsd",
         head + "<xs:import namespace=\"urn:x\" schemaLocation=\"http://127.0.0.1:9/x.xsd\"/>\n</xs:schema>",
         "self-contained"},
    };

    xml::XmlValidator validator;
    EXPECT_FALSE(validator.validateXml(validDoc));
    EXPECT_THAT(str(validator.lastError()), HasSubstr("no schema loaded"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        const QString path =
            c.content.isEmpty() ? unicodeDir() + QLatin1Char('/') + name : writeFile(name, c.content);
        ASSERT_TRUE(validator.loadXsd(goodSchema)) << str(validator.lastError());
        EXPECT_FALSE(validator.loadXsd(path));
        EXPECT_THAT(str(validator.lastError()), HasSubstr(c.reason));
        // A failed load drops the schema held before.
        EXPECT_FALSE(validator.validateXml(validDoc));
        EXPECT_THAT(str(validator.lastError()), HasSubstr("no schema loaded"));
    }
    ASSERT_TRUE(validator.loadXsd(goodSchema));
    EXPECT_TRUE(validator.validateXml(validDoc)) << str(validator.lastError());
}
