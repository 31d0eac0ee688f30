// The scripted timer: virtual time in lockstep with the idle passes of the message loop,
// the kill, the faults, real-time mode and a process end from the tick thread.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/faults.h"
#include "platform/scripted.h"
#include "platform/timer/timer.h"
#include "platform/window/window.h"

namespace {

std::atomic<int> ticks{0};
std::atomic<uint32_t> last_id{0};
std::atomic<uintptr_t> last_user{0};
std::atomic<bool> on_other_thread{false};
std::thread::id test_thread;

void counting_tick(uint32_t timer_id, uint32_t, uintptr_t user, uintptr_t, uintptr_t)
{
    ticks += 1;
    last_id = timer_id;
    last_user = user;
    on_other_thread = std::this_thread::get_id() != test_thread;
}

// One idle pass: nothing is waiting, so the peek moves virtual time on.
void idle_pass()
{
    Message message{};
    ASSERT_FALSE(peek_message(&message));
}

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scripted_reset();
        ticks = 0;
        test_thread = std::this_thread::get_id();
    }
    void TearDown() override { scripted_reset(); }
};

TEST_F(TimerTest, EachTenMillisecondPassRunsExactlyOneTickBeforeItReturns)
{
    uint32_t id = time_set_event(10, 0, counting_tick, 42, TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    for (int pass = 1; pass <= 50; pass++) {
        idle_pass();
        ASSERT_EQ(ticks.load(), pass);  // no sleep needed: the pass waits for its ticks
        ASSERT_EQ(time_get_time(), static_cast<uint32_t>(pass * 10));
    }
    EXPECT_EQ(last_id.load(), id);
    EXPECT_EQ(last_user.load(), 42u);
    EXPECT_TRUE(on_other_thread.load());
}

class StepTest : public TimerTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(StepTest, TicksRunAsTheyFallDue)
{
    uint32_t step = GetParam();
    scripted_set_step(step);
    ASSERT_NE(time_set_event(10, 0, counting_tick, 0, TIME_PERIODIC), 0u);
    for (uint32_t pass = 1; pass <= 40; pass++) {
        idle_pass();
        ASSERT_EQ(ticks.load(), static_cast<int>(pass * step / 10)) << "pass " << pass;
    }
    EXPECT_EQ(scripted_virtual_time(), 40 * step);
}

INSTANTIATE_TEST_SUITE_P(Steps, StepTest, ::testing::Values(1u, 7u, 10u, 25u, 100u));

TEST_F(TimerTest, FirstTickIsOnePeriodAfterTheStart)
{
    scripted_set_step(5);
    idle_pass();  // clock 5 before the timer starts
    ASSERT_NE(time_set_event(10, 0, counting_tick, 0, TIME_PERIODIC), 0u);
    idle_pass();  // 10
    idle_pass();  // 15: the first tick is due
    EXPECT_EQ(ticks.load(), 1);
}

TEST_F(TimerTest, KillStopsTicksAndANewTimerStartsAfresh)
{
    uint32_t id = time_set_event(10, 0, counting_tick, 0, TIME_PERIODIC);
    for (int i = 0; i < 5; i++)
        idle_pass();
    time_kill_event(id);
    for (int i = 0; i < 5; i++)
        idle_pass();
    EXPECT_EQ(ticks.load(), 5);

    uint32_t second = time_set_event(10, 0, counting_tick, 0, TIME_PERIODIC);
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, id);
    idle_pass();
    EXPECT_EQ(ticks.load(), 6);
    time_kill_event(id);  // a stale id leaves the running timer alone
    idle_pass();
    EXPECT_EQ(ticks.load(), 7);
}

TEST_F(TimerTest, OneShotRunsOnce)
{
    ASSERT_NE(time_set_event(30, 0, counting_tick, 0, TIME_ONESHOT), 0u);
    for (int i = 0; i < 10; i++)
        idle_pass();
    EXPECT_EQ(ticks.load(), 1);
}

TEST_F(TimerTest, StartFailures)
{
    platform_set_fault(FAULT_TIMER, true);
    EXPECT_EQ(time_set_event(10, 0, counting_tick, 0, TIME_PERIODIC), 0u);
    platform_set_fault(FAULT_TIMER, false);
    EXPECT_EQ(time_set_event(0, 0, counting_tick, 0, TIME_PERIODIC), 0u);
    ASSERT_NE(time_set_event(10, 0, counting_tick, 0, TIME_PERIODIC), 0u);
    EXPECT_EQ(time_set_event(10, 0, counting_tick, 0, TIME_PERIODIC), 0u);  // one at a time
}

TEST_F(TimerTest, MessagesWaitingDoNotMoveTheClock)
{
    ASSERT_NE(time_set_event(10, 0, counting_tick, 0, TIME_PERIODIC), 0u);
    post_quit_message(0);
    Message message{};
    ASSERT_TRUE(peek_message(&message));
    EXPECT_EQ(message.message, static_cast<uint32_t>(WM_QUIT));
    EXPECT_EQ(time_get_time(), 0u);
    EXPECT_EQ(ticks.load(), 0);
}

TEST_F(TimerTest, RealTimeModeTicksWithoutIdlePasses)
{
    scripted_set_real_time(true);
    uint32_t id = time_set_event(10, 0, counting_tick, 0, TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    // Generous: only that ticks come on their own, not how fast.
    for (int i = 0; i < 500 && ticks.load() < 3; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    time_kill_event(id);
    int after_kill = ticks.load();
    EXPECT_GE(after_kill, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ticks.load(), after_kill);
}

// A tick that ends the process (F12, the menu's QUIT, a fatal error) while the window
// thread waits for it must end it, not hang.
void exit_tick(uint32_t, uint32_t, uintptr_t code, uintptr_t, uintptr_t)
{
    if (code >= 100)
        _exit(static_cast<int>(code - 100));
    std::exit(static_cast<int>(code));
}

class ExitTest : public ::testing::TestWithParam<uintptr_t> {};

TEST_P(ExitTest, ProcessEndOnTheTickThreadDoesNotDeadlock)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    uintptr_t code = GetParam();
    int expected = static_cast<int>(code >= 100 ? code - 100 : code);
    EXPECT_EXIT(
        {
            scripted_reset();
            time_set_event(10, 0, exit_tick, code, TIME_PERIODIC);
            Message message{};
            for (;;)
                peek_message(&message);
        },
        ::testing::ExitedWithCode(expected), "");
}

INSTANTIATE_TEST_SUITE_P(Exits, ExitTest, ::testing::Values(uintptr_t{3}, uintptr_t{104}));

}  // namespace
