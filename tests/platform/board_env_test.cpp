// The board's two environment settings, QUARNEL_BOARD_THREADS and QUARNEL_BOARD_AVX2: each
// value either acts or is named on one line of standard error while the default is used.
// The board reads them once per process, so each case runs in a fresh child (a death test
// in the threadsafe style runs the test binary again) whose exit code is what it chose.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/board/board.h"

namespace {

struct EnvCase {
    const char* value;   // null: the variable unset
    int chosen;          // what the board must use; -1: the default
    bool named;          // standard error names the value
};

// In the child: the variable set, the choice made afresh, the choice as the exit code.
[[noreturn]] void choose_threads(const char* value)
{
    if (value)
        setenv("QUARNEL_BOARD_THREADS", value, 1);
    else
        unsetenv("QUARNEL_BOARD_THREADS");
    board_set_threads(0);
    std::exit(board_thread_count());
}

[[noreturn]] void choose_avx2(const char* value)
{
    if (value)
        setenv("QUARNEL_BOARD_AVX2", value, 1);
    else
        unsetenv("QUARNEL_BOARD_AVX2");
    std::exit(board_uses_avx2() ? 1 : 0);
}

std::string named_line(const char* variable, const char* value)
{
    return std::string("quarnel: ") + variable + " is .*, not \"" + value + "\"; the default is used\n";
}

class BoardEnv : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(BoardEnv, ThreadCountIsAWholeNumberFromOneToSixteen)
{
    // The default, as this process (with the variable unset) would choose it.
    unsetenv("QUARNEL_BOARD_THREADS");
    board_set_threads(0);
    int fallback = board_thread_count();
    ASSERT_GE(fallback, 1);
    const EnvCase cases[] = {
        {nullptr, -1, false}, {"", -1, false},   {"1", 1, false},     {"3", 3, false},    {"16", 16, false},
        {"07", 7, false},     {"0", -1, true},   {"17", -1, true},    {"100", -1, true},  {"-2", -1, true},
        {"4x", -1, true},     {" 4", -1, true},  {"four", -1, true},  {"4.0", -1, true},
    };
    for (const EnvCase& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        int expected = c.chosen < 0 ? fallback : c.chosen;
        if (c.named)
            EXPECT_EXIT(choose_threads(c.value), testing::ExitedWithCode(expected),
                        named_line("QUARNEL_BOARD_THREADS", c.value));
        else
            EXPECT_EXIT(choose_threads(c.value), testing::ExitedWithCode(expected), "^$");
    }
}

TEST_F(BoardEnv, Avx2IsZeroOrOne)
{
    // On a processor without AVX2 the loops stay off whatever is asked.
    int have = __builtin_cpu_supports("avx2") ? 1 : 0;
    const EnvCase cases[] = {
        {nullptr, have, false}, {"", have, false},   {"1", have, false},   {"0", 0, false},
        {"yes", have, true},    {"off", have, true}, {"00", have, true},   {"2", have, true},
    };
    for (const EnvCase& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.named)
            EXPECT_EXIT(choose_avx2(c.value), testing::ExitedWithCode(c.chosen), named_line("QUARNEL_BOARD_AVX2", c.value));
        else
            EXPECT_EXIT(choose_avx2(c.value), testing::ExitedWithCode(c.chosen), "^$");
    }
}

}  // namespace
