#include <velkad/test/TestSupport.h>

#include <zomra/text/Text.h>

#include <QLocale>

#include <cmath>
#include <functional>
#include <limits>
#include <map>

using namespace zomra;

namespace {

// Restores the default QLocale when a test changes it.
struct LocaleGuard {
    QLocale saved;
    ~LocaleGuard() { QLocale::setDefault(saved); }
};

} // namespace

TEST(TextFromString, ConvertsWholeValidTexts)
{
    LocaleGuard guard;
    QLocale::setDefault(QLocale(QLocale::German)); // ',' decimal point must not matter

    EXPECT_EQ(text::fromString<int>("42"), 42);
    EXPECT_EQ(text::fromString<int>(" -7 "), -7);
    EXPECT_EQ(text::fromString<int>("+3"), 3);
    EXPECT_EQ(text::fromString<int>("-2147483648"), std::numeric_limits<int>::min());
    EXPECT_EQ(text::fromString<unsigned>("4294967295"), 4294967295u);
    EXPECT_EQ(text::fromString<long>("-9223372036854775808"), std::numeric_limits<long>::min());
    EXPECT_EQ(text::fromString<unsigned long>("18446744073709551615"), std::numeric_limits<unsigned long>::max());
    EXPECT_EQ(text::fromString<double>("1.5e-3"), 1.5e-3);
    EXPECT_EQ(text::fromString<double>("-0.25"), -0.25);
    EXPECT_EQ(text::fromString<double>(".5"), 0.5);
    EXPECT_EQ(text::fromString<double>("\t2.5\n"), 2.5);
    EXPECT_TRUE(std::isinf(text::fromString<double>("-inf")));
    EXPECT_EQ(text::fromString<float>("3.25"), 3.25f);
    EXPECT_EQ(text::fromString<float>("0.1"), 0.1f); // rounded once, to float

    const std::map<QString, bool> bools = {{"true", true}, {"True", true}, {"yes", true},  {"1", true},
                                           {"false", false}, {"NO", false}, {"0", false}, {" false ", false}};
    for (const auto& [t, b] : bools)
        EXPECT_EQ(text::fromString<bool>(t), b) << t.toStdString();

    const std::vector<double> list = text::fromStringList<double>({"1", "2.5", "-3"});
    EXPECT_EQ(list, (std::vector<double>{1, 2.5, -3}));
    EXPECT_EQ(text::fromStringList<QString>({"R", "G"}), (std::vector<QString>{"R", "G"}));
}

TEST(TextFromString, RejectsInvalidTextsWithBadCast)
{
    using Conv = std::function<void(const QString&)>;
    const Conv toInt = [](const QString& t) { text::fromString<int>(t); };
    const Conv toUnsigned = [](const QString& t) { text::fromString<unsigned>(t); };
    const Conv toLong = [](const QString& t) { text::fromString<long>(t); };
    const Conv toULong = [](const QString& t) { text::fromString<unsigned long>(t); };
    const Conv toDouble = [](const QString& t) { text::fromString<double>(t); };
    const Conv toFloat = [](const QString& t) { text::fromString<float>(t); };
    const Conv toBool = [](const QString& t) { text::fromString<bool>(t); };

    const struct {
        const char* type;
        Conv conv;
        QString text;
    } cases[] = {
        {"int", toInt, ""},           {"int", toInt, "   "},         {"int", toInt, "12a"},
        {"int", toInt, "1.5"},        {"int", toInt, "2147483648"},  {"int", toInt, "0x10"},
        {"int", toInt, "1 2"},        {"int", toInt, "+-1"},         {"int", toInt, "-"},
        {"int", toInt, "１２"},       // full-width digits are not C-locale digits
        {"unsigned", toUnsigned, "-1"}, {"unsigned", toUnsigned, "4294967296"},
        {"long", toLong, "9223372036854775808"}, {"unsigned long", toULong, "-1"},
        {"double", toDouble, "1,5"},  {"double", toDouble, "1e400"}, {"double", toDouble, "abc"},
        {"double", toDouble, "1.5x"}, {"double", toDouble, ""},      {"double", toDouble, "1.000,5"},
        {"float", toFloat, "1e39"},   {"bool", toBool, "maybe"},     {"bool", toBool, "2"},
        {"bool", toBool, ""},
    };
    for (const auto& c : cases) {
        try {
            c.conv(c.text);
            ADD_FAILURE() << "accepted " << c.type << " text '" << c.text.toStdString() << "'";
        } catch (const text::bad_cast& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("Error converting from text to ") + c.type + ": " + c.text.toStdString());
        }
    }
    // bad_cast is a std::runtime_error, so callers catching std::exception see it too.
    EXPECT_THROW(text::fromStringList<int>({"1", "x"}), std::runtime_error);
}

TEST(TextHelpers, TokenizeSplitsAtAnySeparator)
{
    const struct {
        QString text, seps;
        bool keepEmpty;
        QStringList expected;
    } cases[] = {
        {"a,b;;c", ",;", false, {"a", "b", "c"}},
        {"a,b;;c", ",;", true, {"a", "b", "", "c"}},
        {",a,", ",", false, {"a"}},
        {",a,", ",", true, {"", "a", ""}},
        {"", ",", false, {}},
        {"part_3", "_", false, {"part", "3"}},
        {"abc", "", false, {"abc"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::tokenize(c.text, c.seps, c.keepEmpty), c.expected)
            << c.text.toStdString() << " keepEmpty=" << c.keepEmpty;
}

TEST(TextHelpers, ReplaceFirstEditsOnlyTheFirstOccurrence)
{
    const struct {
        QString text, what, with, expected;
        bool replaced;
    } cases[] = {
        {"/a/x/a/y", "/a", "/b/c", "/b/c/x/a/y", true},
        {"abc", "z", "y", "abc", false},
        {"abc", "", "y", "abc", false},
        {"ñandú", "ñ", "n", "nandú", true},
    };
    for (const auto& c : cases) {
        QString t = c.text;
        EXPECT_EQ(text::replace_first(t, c.what, c.with), c.replaced) << c.text.toStdString();
        EXPECT_EQ(t, c.expected);
    }
}

TEST(TextHelpers, VersionSmallerThanComparesDottedNumbers)
{
    const struct {
        const char *a, *b;
        bool smaller;
    } cases[] = {
        {"2.0.9", "2.1.0", true},   {"2.1.0", "2.1.0", false}, {"3.0.5", "2.1.0", false},
        {"3.0.17", "2.1.0", false}, {"3.0.5", "3.0.17", true},  {"3.0.17", "3.0.5", false},
        {"1.2.7", "1.2.63", true},  {"10.0", "9.9", false},     {"2.1", "2.1.0", false},
        {"2.1.0", "2.1", false},    {"2.1", "2.1.1", true},     {"2.07", "2.7", false},
        {"", "0.1", true},          {"99999999999999999999.1", "100000000000000000000", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::versionSmallerThan(c.a, c.b), c.smaller) << c.a << " < " << c.b;
}

TEST(TextHelpers, CommonPrefixAndSuffix)
{
    const struct {
        QStringList texts;
        bool caseSensitive;
        QString prefix, suffix;
    } cases[] = {
        {{}, true, "", ""},
        {{"alone"}, true, "alone", "alone"},
        {{"/a/photos/day1", "/b/c/photos/day1"}, true, "/", "/photos/day1"},
        {{"IMG_0001.JPG", "IMG_0002.jpg", "img_0003.jpg"}, true, "", ""},
        {{"IMG_0001.JPG", "IMG_0002.jpg", "img_0003.jpg"}, false, "IMG_000", ".JPG"},
        {{"DSC01.tif", "DSC02.tif"}, true, "DSC0", ".tif"},
        // Characters outside the basic plane: never cut between the two halves.
        {{QString::fromUtf8("\xF0\x9F\x98\x80x"), QString::fromUtf8("\xF0\x9F\x98\x81x")}, true, "", "x"},
        {{QString::fromUtf8("a\xF0\x90\x80\x80"), QString::fromUtf8("a\xF0\x90\x90\x80")}, true, "a", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::commonPrefix(c.texts, c.caseSensitive), c.prefix) << c.texts.join('|').toStdString();
        EXPECT_EQ(text::commonSuffix(c.texts, c.caseSensitive), c.suffix) << c.texts.join('|').toStdString();
    }
}

TEST(TextHelpers, AffixTestsAndEquality)
{
    EXPECT_TRUE(text::starts_with("/a/b", "/a"));
    EXPECT_FALSE(text::starts_with("/a/b", "/A"));
    EXPECT_TRUE(text::ends_with("x.ply", ".ply"));
    EXPECT_FALSE(text::ends_with("x.PLY", ".ply"));
    EXPECT_TRUE(text::iends_with("x.PLY", ".ply"));
    EXPECT_FALSE(text::iends_with("x.ply.bak", ".ply"));
    EXPECT_TRUE(text::equals("Ab", "Ab"));
    EXPECT_FALSE(text::equals("Ab", "ab"));
    EXPECT_TRUE(text::equals("Ab", "ab", Qt::CaseInsensitive));
    EXPECT_TRUE(text::iequals("ŽLUŤ", "žluť"));
}

TEST(TextHelpers, LocaleAwareCompareOrdersShorterFirst)
{
    EXPECT_TRUE(text::localeAwareCompare("r9", "r10"));
    EXPECT_FALSE(text::localeAwareCompare("r10", "r9"));
    EXPECT_TRUE(text::localeAwareCompare("a", "b"));
    EXPECT_FALSE(text::localeAwareCompare("b", "a"));
    EXPECT_FALSE(text::localeAwareCompare("a", "a"));

    std::map<QString, int, decltype(&text::localeAwareCompare)> regions(&text::localeAwareCompare);
    for (const char* name : {"r10", "r2", "r1", "region"})
        regions[name] = 0;
    QStringList order;
    for (const auto& r : regions)
        order << r.first;
    EXPECT_EQ(order, (QStringList{"r1", "r2", "r10", "region"}));
}

TEST(TextNiceDouble, FormatsTable)
{
    const struct {
        double v;
        int precision;
        const char* expected;
    } cases[] = {
        {0.0, -1, "0"},
        {-0.0, -1, "0"},
        {1.5, -1, "1.5"},
        {-2.5, -1, "-2.5"},
        {100.0, -1, "100"},
        {0.1, -1, "0.1"},
        {0.1 + 0.2, -1, "0.30000000000000004"},
        {1e21, -1, "1000000000000000000000"},
        {1e-7, -1, "0.0000001"},
        {123456.789, -1, "123456.789"},
        {2.50, 3, "2.5"},
        {2.0, 3, "2"},
        {100.0, 2, "100"},
        {1234.5678, 2, "1234.57"},
        {1.005, 2, "1"}, // 1.005 is stored as 1.00499999999999989...
        {-0.0001, 2, "0"},
        {-0.0, 4, "0"},
        {-1.25, 1, "-1.2"}, // exact tie rounds to even
        {123456789.75, 0, "123456790"},
        {0.000123456, 4, "0.0001"},
        {std::numeric_limits<double>::quiet_NaN(), -1, "nan"},
        {std::numeric_limits<double>::infinity(), 3, "inf"},
        {-std::numeric_limits<double>::infinity(), -1, "-inf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::niceDouble(c.v, c.precision).toStdString(), c.expected)
            << c.v << " precision " << c.precision;

    EXPECT_EQ(text::niceDouble(1e300), "1" + QString(300, '0'));
    EXPECT_EQ(text::niceDouble(5e-324), "0." + QString(323, '0') + "5");
    EXPECT_EQ(text::niceDouble(0.5, 100000), "0.5");
}

TEST(TextNiceDouble, ShortestFormReadsBackExactly)
{
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int i = 0; i < 2000; ++i) {
        const double v = std::ldexp(mantissa(velkad::test::rng()), exponent(velkad::test::rng()));
        const QString t = text::niceDouble(v);
        EXPECT_FALSE(t.contains('e'));
        ASSERT_EQ(text::fromString<double>(t), v) << t.toStdString();
    }
}
