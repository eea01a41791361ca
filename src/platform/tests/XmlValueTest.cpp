#include <velkad/test/TestSupport.h>

#include <zomra/xml/Xml.h>

#include <QLocale>

#include <climits>
#include <functional>
#include <limits>

namespace xml = zomra::xml;

namespace {

// Every test runs under a locale with a decimal comma and digit grouping, so
// that any locale-dependent formatting or parsing shows up as a failure.
class XmlValue : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = QLocale();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    void TearDown() override { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

// The text of one element <e> whose attributes and children `body` writes.
QString writeElement(const std::function<void(QXmlStreamWriter&)>& body)
{
    QString out;
    QXmlStreamWriter w(&out);
    w.writeStartElement(QStringLiteral("e"));
    body(w);
    w.writeEndElement();
    return out;
}

QDomDocument parse(const QString& text)
{
    QDomDocument doc;
    QString error;
    EXPECT_TRUE(doc.setContent(text, &error)) << error.toStdString();
    return doc;
}

// <e a="text"><a>text</a></e>, or <e/> when text is null: the same text seen
// by readValue (attribute "a") and readTag (child "a").
QDomDocument holding(const char* text)
{
    QDomDocument doc;
    QDomElement e = doc.createElement(QStringLiteral("e"));
    doc.appendChild(e);
    if (text) {
        e.setAttribute(QStringLiteral("a"), QString::fromUtf8(text));
        QDomElement child = doc.createElement(QStringLiteral("a"));
        child.appendChild(doc.createTextNode(QString::fromUtf8(text)));
        e.appendChild(child);
    }
    return doc;
}

template <class T>
struct ReadCase
{
    const char* text;  // null: the value is absent
    T def;
    T expected;
};

template <class T>
void expectReads(const std::vector<ReadCase<T>>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(absent)");
        const QDomDocument doc = holding(c.text);
        const QDomElement e = doc.documentElement();
        EXPECT_EQ(xml::readValue(e, QStringLiteral("a"), c.def), c.expected);
        EXPECT_EQ(xml::readTag(e, QStringLiteral("a"), c.def), c.expected);
    }
}

} // namespace

TEST_F(XmlValue, DoublesAreWrittenInFixedNotationWithTheGivenPrecision)
{
    const struct
    {
        double value;
        int precision;
        const char* text;
    } cases[] = {
        {1234.56789, 1, "1234.6"},
        {1e20, 1, "100000000000000000000.0"},
        {0.1, 3, "0.100"},
        {2.0 / 3.0, 4, "0.6667"},
        {47.123456789, 8, "47.12345679"},
        {8.5e-6, 9, "0.000008500"},
        {double(0.3f), 10, "0.3000000119"},
        {-1.5, 10, "-1.5000000000"},
        {1e-12, 10, "0.0000000000"},
        {0.1, 17, "0.10000000000000001"},
        {1.0 / 3.0, 17, "0.33333333333333331"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString expected = QStringLiteral("<e v=\"%1\"><t>%1</t></e>").arg(QLatin1String(c.text));
        EXPECT_EQ(writeElement([&](QXmlStreamWriter& w) {
                      xml::writeValue(w, QStringLiteral("v"), c.value, c.precision);
                      xml::writeTag(w, QStringLiteral("t"), c.value, c.precision);
                  }),
                  expected);
    }
}

TEST_F(XmlValue, OtherValuesAreWrittenAsDecimalOrEscapedText)
{
    const struct
    {
        std::function<void(QXmlStreamWriter&)> write;
        QString expected;
    } cases[] = {
        {[](QXmlStreamWriter& w) { xml::writeValue(w, "v", true), xml::writeTag(w, "t", true); },
         "<e v=\"true\"><t>true</t></e>"},
        {[](QXmlStreamWriter& w) { xml::writeValue(w, "v", false), xml::writeTag(w, "t", false); },
         "<e v=\"false\"><t>false</t></e>"},
        {[](QXmlStreamWriter& w) { xml::writeValue(w, "v", INT_MIN), xml::writeTag(w, "t", -42); },
         "<e v=\"-2147483648\"><t>-42</t></e>"},
        {[](QXmlStreamWriter& w) {
             xml::writeValue(w, "v", std::numeric_limits<unsigned long>::max());
             xml::writeTag(w, "t", 0ul);
         },
         "<e v=\"18446744073709551615\"><t>0</t></e>"},
        {[](QXmlStreamWriter& w) {
             xml::writeValue(w, "v", QStringLiteral("a<b & \"c\""));
             xml::writeTag(w, "t", QStringLiteral("a<b & \"c\""));
         },
         "<e v=\"a&lt;b &amp; &quot;c&quot;\"><t>a&lt;b &amp; &quot;c&quot;</t></e>"},
        {[](QXmlStreamWriter& w) { xml::writeValue(w, "v", "Zürich 測量"), xml::writeTag(w, "t", "Zürich 測量"); },
         QStringLiteral("<e v=\"Zürich 測量\"><t>Zürich 測量</t></e>")},
        {[](QXmlStreamWriter& w) {
             xml::writeValue(w, "v", static_cast<const char*>(nullptr));
             xml::writeTag(w, "t", static_cast<const char*>(nullptr));
         },
         "<e v=\"\"><t></t></e>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(writeElement(c.write), c.expected);
    }
}

TEST_F(XmlValue, EveryReaderReadsBackWhatItsWriterWrote)
{
    const unsigned long bigU = std::numeric_limits<unsigned long>::max();
    const QString text = QStringLiteral("  <a> & \"b\" 'c' – ø\t");
    const double doubles[] = {0.1, -1234.5678901234567, 1.0 / 3.0, 6378137.0};

    const QDomDocument doc = parse(writeElement([&](QXmlStreamWriter& w) {
        xml::writeValue(w, "b0", false), xml::writeValue(w, "b1", true);
        xml::writeValue(w, "i", INT_MIN), xml::writeValue(w, "u", bigU);
        xml::writeValue(w, "s", text), xml::writeValue(w, "c", "Zürich"), xml::writeValue(w, "empty", "");
        for (int k = 0; k < 4; ++k)
            xml::writeValue(w, QStringLiteral("d%1").arg(k), doubles[k], 17);
        xml::writeTag(w, "b0", false), xml::writeTag(w, "b1", true);
        xml::writeTag(w, "i", INT_MAX), xml::writeTag(w, "u", bigU);
        xml::writeTag(w, "s", text), xml::writeTag(w, "c", "Zürich"), xml::writeTag(w, "empty", "");
        for (int k = 0; k < 4; ++k)
            xml::writeTag(w, QStringLiteral("d%1").arg(k), doubles[k], 17);
    }));
    const QDomElement e = doc.documentElement();

    EXPECT_FALSE(xml::readValue(e, "b0", true));
    EXPECT_TRUE(xml::readValue(e, "b1", false));
    EXPECT_EQ(xml::readValue(e, "i", 0), INT_MIN);
    EXPECT_EQ(xml::readValue(e, "u", 0ul), bigU);
    EXPECT_EQ(xml::readValue(e, "s", ""), text);
    EXPECT_EQ(xml::readValue(e, "c", QString()), QStringLiteral("Zürich"));
    EXPECT_EQ(xml::readValue(e, "empty", "default"), QString(""));
    EXPECT_FALSE(xml::readTag(e, "b0", true));
    EXPECT_TRUE(xml::readTag(e, "b1", false));
    EXPECT_EQ(xml::readTag(e, "i", 0), INT_MAX);
    EXPECT_EQ(xml::readTag(e, "u", 0ul), bigU);
    EXPECT_EQ(xml::readTag(e, "s", ""), text);
    EXPECT_EQ(xml::readTag(e, "c", QString()), QStringLiteral("Zürich"));
    EXPECT_EQ(xml::readTag(e, "empty", "default"), QString(""));
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(xml::readValue(e, QStringLiteral("d%1").arg(k), 0.0), doubles[k]);
        EXPECT_EQ(xml::readTag(e, QStringLiteral("d%1").arg(k), 0.0), doubles[k]);
    }
}

TEST_F(XmlValue, ReadersConvertInTheCLocaleOrFallBackToTheDefault)
{
    expectReads<bool>({
        {"true", false, true},   {"yes", false, true},  {"1", false, true},     {"TRUE", false, true},
        {" yes\n", false, true}, {"false", true, false}, {"no", true, false},    {"0", true, false},
        {"maybe", true, true},   {"maybe", false, false}, {"2", false, false},  {"", true, true},
        {nullptr, true, true},
    });
    expectReads<int>({
        {"42", -1, 42},      {"-7", 0, -7},       {" 12 ", 0, 12},  {"2147483647", 0, INT_MAX},
        {"2147483648", 5, 5}, {"2.5", 5, 5},      {"1e3", 5, 5},    {"0x10", 5, 5},
        {"1.000", 5, 5},     {"abc", 5, 5},       {"", 5, 5},       {nullptr, 5, 5},
    });
    const unsigned long bigU = std::numeric_limits<unsigned long>::max();
    expectReads<unsigned long>({
        {"18446744073709551615", 0, bigU},
        {"0", 7, 0},
        {"-1", 7, 7},
        {"-0", 7, 7},
        {"18446744073709551616", 7, 7},
        {"1.0", 7, 7},
        {nullptr, 7, 7},
    });
    expectReads<double>({
        {"1.5", 0, 1.5},     {"-2.25e3", 0, -2250}, {" 0.125 ", 0, 0.125}, {"1,5", 9, 9},
        {"1.234,5", 9, 9},   {"1.5.2", 9, 9},       {"abc", 9, 9},          {"", 9, 9},
        {nullptr, 9, 9},
    });
    expectReads<QString>({
        {"", "def", ""},
        {" x y ", "def", " x y "},
        {nullptr, "def", "def"},
    });
    // A UTF-8 default given as const char* comes back as a QString.
    const QDomDocument doc = holding(nullptr);
    EXPECT_EQ(xml::readValue(doc.documentElement(), "a", "défaut"), QStringLiteral("défaut"));
    EXPECT_EQ(xml::readTag(doc.documentElement(), "a", "défaut"), QStringLiteral("défaut"));
}

TEST_F(XmlValue, KeysNameAnAttributeOrAnAttributeOfTheFirstChild)
{
    const QDomDocument doc = parse(
        "<e x=\"1\"><wrap><child attr=\"deep\"/></wrap><child attr=\"5\"/><child attr=\"6\"/>"
        "<other attr=\"\"/></e>");
    const QDomElement e = doc.documentElement();
    const struct
    {
        const char* key;
        bool present;
        const char* value;
    } cases[] = {
        {"x", true, "1"},
        {"child.attr", true, "5"},  // the first direct child only
        {"other.attr", true, ""},
        {"child.nope", false, "def"},
        {"missing.attr", false, "def"},
        {"y", false, "def"},
        {".attr", false, "def"},
        {"child.", false, "def"},
        {"", false, "def"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(xml::hasValue(e, c.key), c.present);
        EXPECT_EQ(xml::readValue(e, c.key, "def"), QString(c.value));
    }
    EXPECT_EQ(xml::readValue(e, "child.attr", 0), 5);
    EXPECT_EQ(xml::readValue(QDomElement(), "x", 3), 3);
    EXPECT_FALSE(xml::hasValue(QDomElement(), "x"));
}

TEST_F(XmlValue, ReadTagTextLeavesTheOutputUnchangedWhenTheChildIsMissing)
{
    const QDomDocument doc = parse("<e t=\"attr\"><t>text</t><t>second</t><empty/><wrap><deep>x</deep></wrap></e>");
    const QDomElement e = doc.documentElement();
    const struct
    {
        const char* name;
        bool found;
        const char* out;
    } cases[] = {
        {"t", true, "text"},
        {"empty", true, ""},
        {"missing", false, "preset"},
        {"deep", false, "preset"},  // not a direct child
        {"", false, "preset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString out = QStringLiteral("preset");
        EXPECT_EQ(xml::readTagText(e, c.name, out), c.found);
        EXPECT_EQ(out, QString(c.out));
        EXPECT_EQ(xml::readTag(e, c.name, QStringLiteral("preset")), QString(c.out));
    }
}
