// Key names and the key script format.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/keyboard/dinput.h"
#include "platform/scripted.h"

namespace {

// Checks the table between key names and key codes in both directions, then the parser that turns
// script lines of tick, direction and key name into ScriptEvent records. The parser's expected
// events are written as DIK_ codes, so a wrong name in the table can fail both groups. Rejected
// scripts are judged by the result, the exact error text and the caller's vector.
TEST(KeyNames, EveryNamedCodeRoundTripsAndNamesAreUnique)
{
    std::set<std::string> names;
    // Counted because the loop skips codes without a name: with an empty table nothing inside it
    // would fail.
    int named = 0;
    for (int code = 0; code < 256; code++) {
        const char* name = key_name_from_code(code);
        if (!name)
            continue;
        named += 1;
        EXPECT_EQ(key_code_from_name(name), code) << name;
        // insert gives false in second when the name is already there, so two codes sharing a name
        // fail at the higher one.
        EXPECT_TRUE(names.insert(name).second) << name;
    }
    EXPECT_GE(named, 100);  // the whole standard keyboard, not a handful
}

struct NameCase {
    const char* name;
    int code;
};

class KeyNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(KeyNameTest, NameGivesTheStandardCode)
{
    EXPECT_EQ(key_code_from_name(GetParam().name), GetParam().code);
}

// Case does not matter, but the whole word must match: "UPP" and the prefixed "DIK_UP" give -1.
// Right-hand and keypad twins differ by 0x80, as LMENU 0x38 and RMENU 0xB8.
INSTANTIATE_TEST_SUITE_P(Names, KeyNameTest,
                         ::testing::Values(NameCase{"ESCAPE", DIK_ESCAPE}, NameCase{"UP", 0xC8},
                                           NameCase{"LMENU", 0x38}, NameCase{"RMENU", 0xB8},
                                           NameCase{"RETURN", 0x1C}, NameCase{"F12", 0x58},
                                           NameCase{"A", 0x1E}, NameCase{"Z", 0x2C}, NameCase{"0", 0x0B},
                                           NameCase{"NUMPADENTER", 0x9C}, NameCase{"up", 0xC8},
                                           NameCase{"Next", 0xD1}, NameCase{"DIK_UP", -1},
                                           NameCase{"", -1}, NameCase{"UPP", -1}));

TEST(KeyNames, UnnamedCodesHaveNoName)
{
    EXPECT_EQ(key_name_from_code(0), nullptr);
    // A gap inside the 0 to 255 range; the next two lie just outside it.
    EXPECT_EQ(key_name_from_code(0x54), nullptr);
    EXPECT_EQ(key_name_from_code(256), nullptr);
    EXPECT_EQ(key_name_from_code(-1), nullptr);
}

TEST(ScriptParse, ReadsEventsSkippingCommentsAndBlankLines)
{
    // Events may share a tick and keep their written order. The last tick is the largest a signed
    // 32-bit int holds.
    const std::string text =
        "# a comment line\n"
        "\n"
        "1 down UP\n"
        "   \t\n"
        "1 down LMENU   # with a trailing comment\r\n"
        "101 up up\n"
        "101 UP lmenu\n"
        "2147483647 down F12";  // no final line end
    std::vector<ScriptEvent> events;
    std::string error;
    ASSERT_TRUE(script_parse(text, &events, &error)) << error;
    // Must stop the test on a mismatch, since the loop below indexes expected by the size of
    // events.
    ASSERT_EQ(events.size(), 5u);
    const ScriptEvent expected[] = {
        {1, DIK_UP, true}, {1, DIK_LMENU, true}, {101, DIK_UP, false}, {101, DIK_LMENU, false},
        {2147483647, DIK_F12, true}};
    for (size_t i = 0; i < events.size(); i++) {
        EXPECT_EQ(events[i].tick, expected[i].tick) << i;
        EXPECT_EQ(events[i].key, expected[i].key) << i;
        EXPECT_EQ(events[i].down, expected[i].down) << i;
    }
    // events still holds five entries here, so finding it empty shows that a successful parse
    // replaces the old contents.
    EXPECT_TRUE(script_parse("", &events, &error));
    EXPECT_TRUE(events.empty());
}

struct BadScript {
    const char* text;
    const char* error;
};

class BadScriptTest : public ::testing::TestWithParam<BadScript> {};

TEST_P(BadScriptTest, IsRejectedNamingTheLine)
{
    // Seeded with one event, so a parser that cleared the vector or added the good lines before
    // the bad one would change its size.
    std::vector<ScriptEvent> events = {{5, DIK_A, true}};
    std::string error;
    EXPECT_FALSE(script_parse(GetParam().text, &events, &error));
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(events.size(), 1u);  // left as it was
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BadScriptTest,
    ::testing::Values(
        BadScript{"1 down A\n2 press A\n", "line 2: expected down or up, not \"press\""},
        BadScript{"# keys\n3 down FOO\n", "line 2: unknown key \"FOO\""},
        BadScript{"x down A\n", "line 1: bad tick \"x\" (a number from 1)"},
        BadScript{"0 down A\n", "line 1: bad tick \"0\" (a number from 1)"},
        BadScript{"-4 down A\n", "line 1: bad tick \"-4\" (a number from 1)"},
        BadScript{"2147483648 down A\n", "line 1: bad tick \"2147483648\" (a number from 1)"},
        BadScript{"1 down\n", "line 1: expected \"TICK down KEY\" or \"TICK up KEY\""},
        BadScript{"1 down A B\n", "line 1: expected \"TICK down KEY\" or \"TICK up KEY\""},
        BadScript{"\n\n10 down A\n9 up A\n", "line 4: tick 9 comes before the previous event's tick 10"}));

}  // namespace
