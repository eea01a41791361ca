#include "libvelkad/services/zomra_json.h"

#include <gtest/gtest.h>

#include <QVariantList>
#include <QVariantMap>

using zomra::Json;

TEST(Json, SerializesCompactWithSortedKeys)
{
    struct Case {
        QVariant value;
        const char* json;
    };
    QVariantMap ba;
    ba["b"] = 1;
    ba["a"] = true;
    QVariantMap nested;
    nested["list"] = QVariantList{1, 2.5, QString("x\"y\n")};
    nested["map"] = ba;
    const Case cases[] = {
        {QVariantMap(), "{}"},
        {QVariantList(), "[]"},
        {QVariant(), "null"},
        {ba, R"({"a":true,"b":1})"},
        {nested, R"({"list":[1,2.5,"x\"y\n"],"map":{"a":true,"b":1}})"},
        {QVariant(QByteArray("ab\0cd", 5)), R"("ab")"},
        {QVariant(quint64(4000000000ull)), "4000000000"},
        {QVariant(uint(4000000000u)), "4000000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Json::instance()->serialize(c.value).toStdString(), c.json);
}

// Large unsigned 64-bit values come out in full instead of wrapping at 2^32.
TEST(Json, UnsignedSixtyFourBitKeepsFullValue)
{
    QVariantMap m;
    m["n"] = quint64(1) << 32;
    m["m"] = quint64(123456789012ull);
    EXPECT_EQ(Json::instance()->serialize(m).toStdString(), R"({"m":123456789012,"n":4294967296})");
}

TEST(Json, ParseRoundTrip)
{
    const QVariantMap parsed = Json::instance()->parse(R"({"a":[1,"b"],"c":{"d":false}})");
    EXPECT_EQ(parsed.value("a").toList().size(), 2);
    EXPECT_FALSE(parsed.value("c").toMap().value("d").toBool());
    EXPECT_TRUE(Json::instance()->parse("not json").isEmpty());
}
