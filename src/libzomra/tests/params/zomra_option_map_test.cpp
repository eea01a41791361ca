#include <gtest/gtest.h>

#include "libzomra/params/zomra_option_map.h"

namespace {

zomra::OptionMap<int> smoothingTable()
{
    return {{0, "Smooth"}, {1, "Medium"}, {2, "Sharp"}};
}

TEST(OptionMap, NamesComeInValueOrderAndUnknownValuesHaveNoName)
{
    const zomra::OptionMap<int> table{{2, "Sharp"}, {0, "Smooth"}, {1, "Medium"}};
    EXPECT_EQ(table.names(), (QStringList{"Smooth", "Medium", "Sharp"}));
    EXPECT_EQ(table.nameOf(2), "Sharp");
    EXPECT_EQ(table.nameOf(3), "");
    EXPECT_EQ(table.nameOf(-1), "");
}

TEST(OptionMap, ReadingMatchesWholeTextCaseSensitively)
{
    const zomra::OptionMap<int> table{{0, "AutoAerial"}, {1, "AutoOblique"}, {2, "Custom"}};
    struct Case {
        const char* text;
        bool found;
        int value;
    };
    for (const Case& c : {Case{"Custom", true, 2}, Case{"custom", false, 0}, Case{"", false, 0},
                          Case{"Custom ", false, 0}, Case{"AutoOblique", true, 1}}) {
        int value = 0;
        EXPECT_EQ(table.valueOf(c.text, value), c.found) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    EXPECT_TRUE(smoothingTable().contains(1));
}

} // namespace
