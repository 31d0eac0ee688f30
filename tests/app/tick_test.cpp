/*
 * Runs game_tick against scripted key presses and checks the motion, the menu and the display
 * changes that result. A test sets the shell's globals, hands play a list of held keys per tick,
 * calls game_tick as many times as it needs and reads the globals back. Motion carries over from
 * tick to tick through velocity and the turn rates, while the menu is driven by menu_open,
 * modes_open and the selection they share. Tests of quitting run the fatal tick in a child
 * process.
 */
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "app_fixture.h"
#include "input/keyboard.h"
#include "platform/keyboard/dinput.h"
#include "platform/scripted.h"
#include "ui/portal_view.h"

namespace {

namespace fs = std::filesystem;

using Keys = std::vector<uint8_t>;

// Gives each test a reset shell, a camera at rest and a working directory of its own, which
// matters because the screen shot key writes test.pcx to the current directory.
class TickTest : public testing::Test {
protected:
    void SetUp() override
    {
        make_window_once();
        reset_shell();
        // The keyboard is opened once per process and kept, since the window it is opened on is
        // also made once and outlives the single test.
        static bool keyboard = false;
        if (!keyboard) {
            ASSERT_TRUE(keyboard_open(instance, main_window));
            keyboard = true;
        }
        rasteriser_count = detect_rasterisers(rasteriser_list);
        camera.rasteriser = RASTERISER_NONE;
        velocity = Vec3{0, 0, 0};
        pitch_rate = yaw_rate = roll_rate = 0;
        old_dir = fs::current_path();
        // The process id and the test name together keep parallel and successive tests apart.
        dir = fs::temp_directory_path() /
              ("quarnel_tick_" + std::to_string(getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        fs::current_path(dir);
    }
    void TearDown() override
    {
        scripted_set_script({});
        reset_shell();
        // Leaves the directory before removing it, so the process is never left standing in a
        // deleted one.
        fs::current_path(old_dir);
        fs::remove_all(dir);
    }

    // The keys held in each of the next ticks (one entry a tick); everything is released
    // in the tick after the last entry.
    void play(const std::vector<Keys>& held)
    {
        // A new script starts with all keys up, whatever the last one left down.
        std::memset(key_state, 0, sizeof key_state);
        std::memset(prev_key_state, 0, sizeof prev_key_state);
        std::vector<ScriptEvent> events;
        std::set<uint8_t> down;
        int32_t tick = 1;
        // Turns the set of keys held now into events by comparing it with the set of the tick
        // before: keys that went are released, keys that came are pressed, and a key in both gives
        // no event. So {UP}, {UP} becomes down in tick 1 and, through the empty step at the end,
        // up in tick 3.
        auto step = [&](const std::set<uint8_t>& now) {
            for (uint8_t k : down)
                if (!now.count(k))
                    events.push_back({tick, k, false});
            for (uint8_t k : now)
                if (!down.count(k))
                    events.push_back({tick, k, true});
            down = now;
            tick += 1;
        };
        for (const Keys& keys : held)
            step(std::set<uint8_t>(keys.begin(), keys.end()));
        step({});
        scripted_set_script(events);
    }
    // Keys pressed alone in one tick each, with a tick of nothing between them.
    void press_in_turn(const std::vector<Keys>& presses)
    {
        // The gap makes each entry a new press, even when the same key comes twice running. Press
        // n falls in tick 2n - 1, which is why callers run one tick for the first press and two
        // for each later one.
        std::vector<Keys> held;
        for (const Keys& k : presses) {
            held.push_back(k);
            held.push_back({});
        }
        play(held);
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; i++)
            game_tick();
    }

    fs::path old_dir, dir;
};

TEST_F(TickTest, HoldingUpAcceleratesAlongTheHeadingAndReleaseDecays)
{
    play({{DIK_UP}, {DIK_UP}, {DIK_UP}, {DIK_UP}});
    // A tick moves the camera by the velocity it finds, then keeps 0.55 of that velocity and adds
    // 0.13 for the held key. The velocity after each tick is thus 0.13, 0.2015, 0.2408, and each
    // shows up as the move of the tick after; the first move is 0.
    const double expected_moves[] = {0, 0.13, 0.13 * 1.55, 0.13 + 0.55 * 0.13 * 1.55};
    double z = camera.position.z;
    for (double expected : expected_moves) {
        game_tick();
        EXPECT_NEAR(camera.position.z - z, expected, 1e-12);
        EXPECT_EQ(camera.position.x, 0);  // yaw 0: straight along z
        z = camera.position.z;
    }
    // Released: each tick moves 0.55 times the last.
    double last = 0.13 + 0.55 * (0.13 + 0.55 * 0.13 * 1.55);
    // The first move after the release is the largest, 0.13 + 0.55 * 0.2408 = 0.2625, because it
    // still carries the impulse of the fourth held tick.
    for (int i = 0; i < 4; i++) {
        game_tick();
        EXPECT_NEAR(camera.position.z - z, last, 1e-12);
        z = camera.position.z;
        last *= 0.55;
    }
    EXPECT_EQ(tick_count, 8);
}

TEST_F(TickTest, FlyingKeysActAlongTheCurrentYaw)
{
    struct {
        const char* name;
        Keys keys;
        // The columns run x, z, y, with height last, unlike the x, y, z of a Vec3.
        double dx, dz, dy;            // velocity after one tick from rest
        double pitch, yaw, roll;      // rates after one tick
    } cases[] = {
        {"forward", {DIK_UP}, -0.13 * std::sin(0.5), 0.13 * std::cos(0.5), 0, 0, 0, 0},
        {"backward", {DIK_DOWN}, 0.13 * std::sin(0.5), -0.13 * std::cos(0.5), 0, 0, 0, 0},
        {"up", {DIK_D}, 0, 0, 0.13, 0, 0, 0},
        {"down", {DIK_C}, 0, 0, -0.13, 0, 0, 0},
        {"roll N", {DIK_N}, 0, 0, 0, 0, 0, 0.0097},
        {"roll M", {DIK_M}, 0, 0, 0, 0, 0, -0.0097},
        {"turn left", {DIK_LEFT}, 0, 0, 0, 0, 0.0097, 0},
        {"turn right", {DIK_RIGHT}, 0, 0, 0, 0, -0.0097, 0},
        {"strafe left", {DIK_LMENU, DIK_LEFT}, -0.13 * std::cos(0.5), -0.13 * std::sin(0.5), 0, 0, 0, 0},
        {"strafe right", {DIK_RMENU, DIK_RIGHT}, 0.13 * std::cos(0.5), 0.13 * std::sin(0.5), 0, 0, 0, 0},
        {"pitch A", {DIK_A}, 0, 0, 0, 0.0097, 0, 0},
        {"pitch Z", {DIK_Z}, 0, 0, 0, -0.0097, 0, 0},
        {"up and down cancel", {DIK_UP, DIK_DOWN}, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Motion left by the case before would decay into this one, so each starts from rest.
        velocity = Vec3{0, 0, 0};
        pitch_rate = yaw_rate = roll_rate = 0;
        // At 0.5 the sine (0.479) and the cosine (0.878) differ, so swapped axes or a wrong sign
        // show; at yaw 0 one of them would vanish. Forward is (-sin, cos) in x and z, and strafing
        // right is (cos, sin).
        camera.yaw = 0.5;
        play({c.keys});
        game_tick();
        EXPECT_NEAR(velocity.x, c.dx, 1e-12);
        EXPECT_NEAR(velocity.y, c.dy, 1e-12);
        EXPECT_NEAR(velocity.z, c.dz, 1e-12);
        EXPECT_NEAR(pitch_rate, c.pitch, 1e-12);
        EXPECT_NEAR(yaw_rate, c.yaw, 1e-12);
        EXPECT_NEAR(roll_rate, c.roll, 1e-12);
    }
}

TEST_F(TickTest, AltLeftStrafesWithoutTurningAndLeftAloneTurns)
{
    // Two ticks, because the impulse of the first moves the camera only in the second.
    play({{DIK_LMENU, DIK_LEFT}, {DIK_LMENU, DIK_LEFT}});
    ticks(2);
    EXPECT_EQ(camera.yaw, 0);
    EXPECT_NEAR(camera.position.x, -0.13, 1e-12);

    camera = Camera{};
    velocity = Vec3{0, 0, 0};
    play({{DIK_LEFT}, {DIK_LEFT}});
    ticks(2);
    EXPECT_NEAR(camera.yaw, 0.0097, 1e-12);
    EXPECT_EQ(camera.position.x, 0);
    EXPECT_EQ(camera.position.z, 0);
}

TEST_F(TickTest, MotionGoesOnWhileTheKeyboardCannotBeRead)
{
    velocity = Vec3{0, 0, 1};
    yaw_rate = 0.1;
    play({{DIK_UP}, {DIK_UP}});
    scripted_set_active(false);  // the device is lost; acquiring fails in the background
    ticks(2);
    scripted_set_active(true);
    Message message;
    // Empties the message queue, so nothing from the two changes of activity is left for a later
    // test.
    while (peek_message(&message))
        dispatch_message(&message);
    // The first tick moves by 1 and the second by 0.55; an impulse from UP would add 0.13.
    EXPECT_NEAR(camera.position.z, 1 + 0.55, 1e-12);  // no impulse from the held key
    // Turning dies away faster than moving: a rate keeps 0.38 of itself per tick, so 0.1 is
    // followed by 0.038.
    EXPECT_NEAR(camera.yaw, 0.1 + 0.038, 1e-12);
    EXPECT_EQ(tick_count, 2);
}

TEST_F(TickTest, EscapeOpensTheMenuAndThatTicksFlyingKeysStillAct)
{
    // Both keys stay down for two ticks. The first sees ESCAPE as a new press and still applies
    // UP; the second only lets the velocity decay, from 0.13 to 0.0715.
    play({{DIK_ESCAPE, DIK_UP}, {DIK_ESCAPE, DIK_UP}});
    game_tick();
    EXPECT_TRUE(menu_open);
    EXPECT_NEAR(velocity.z, 0.13, 1e-12);
    game_tick();  // menu open: the held keys no longer fly, ESCAPE held does not close it
    EXPECT_TRUE(menu_open);
    EXPECT_NEAR(velocity.z, 0.13 * 0.55, 1e-12);
    EXPECT_EQ(menu_selection, 1);
}

TEST_F(TickTest, MainItemsWrapAroundAndEscapeKeepsTheSelection)
{
    // The number of rasterisers is also the index of QUIT, and the later tests rely on that.
    ASSERT_EQ(rasteriser_count, 3);  // MODES, SOFTWARE, 3DFX VOODOO, QUIT
    menu_open = true;
    menu_selection = 0;
    press_in_turn({{DIK_UP}, {DIK_DOWN}, {DIK_DOWN}, {DIK_ESCAPE}});
    game_tick();
    EXPECT_EQ(menu_selection, 3);  // UP from MODES to QUIT
    ticks(2);
    EXPECT_EQ(menu_selection, 0);  // DOWN from QUIT to MODES
    ticks(2);
    EXPECT_EQ(menu_selection, 1);
    ticks(2);
    EXPECT_FALSE(menu_open);
    EXPECT_EQ(menu_selection, 1);
}

TEST_F(TickTest, ReturnOnTheRasteriserInUseLeavesTheDisplayAlone)
{
    camera.rasteriser = RASTERISER_SOFTWARE;
    ASSERT_TRUE(display_open(&camera, main_window));
    // Kept to compare: had the display been closed and opened again, the mode or the buffer
    // pointer could have changed.
    DirectDrawSurface* back = back_buffer;
    menu_open = true;
    menu_selection = 1;  // SOFTWARE
    play({{DIK_RETURN}});
    game_tick();
    EXPECT_EQ(camera.rasteriser, RASTERISER_SOFTWARE);
    EXPECT_FALSE(display_busy);
    EXPECT_EQ(back_buffer, back);
    EXPECT_TRUE(menu_open);
}

TEST_F(TickTest, ReturnOnAnotherRasteriserSwitchesToIt)
{
    camera.rasteriser = RASTERISER_SOFTWARE;
    ASSERT_TRUE(display_open(&camera, main_window));
    menu_open = true;
    menu_selection = 2;  // 3DFX VOODOO
    // RETURN in tick 1 switches to the board; UP in tick 3 moves from item 2 to item 1, and RETURN
    // in tick 5 switches back.
    play({{DIK_RETURN}, {}, {DIK_UP}, {}, {DIK_RETURN}});
    game_tick();
    EXPECT_EQ(camera.rasteriser, RASTERISER_VOODOO);
    EXPECT_FALSE(display_busy);
    // DirectDraw must be let go when the board takes over, and the mode list is now the board's,
    // with two entries.
    EXPECT_EQ(ddraw, nullptr);
    EXPECT_EQ(mode_count, 2);
    ticks(4);  // and back to SOFTWARE
    EXPECT_EQ(camera.rasteriser, RASTERISER_SOFTWARE);
    EXPECT_FALSE(display_busy);
    EXPECT_NE(back_buffer, nullptr);
    EXPECT_GT(mode_count, 2);
}

TEST_F(TickTest, ReturnOnModesOpensTheModeListAtItsFirstEntry)
{
    menu_open = true;
    menu_selection = 0;
    play({{DIK_RETURN}});
    game_tick();
    EXPECT_TRUE(modes_open);
    EXPECT_EQ(menu_selection, 0);
}

TEST_F(TickTest, ModeListSetsTheChosenModeAndWraps)
{
    camera.rasteriser = RASTERISER_SOFTWARE;
    ASSERT_TRUE(display_open(&camera, main_window));
    // With three modes or more, the last entry, the first and the second are all different, so
    // each step of the walk can be told apart.
    ASSERT_GE(mode_count, 3);
    menu_open = modes_open = true;
    menu_selection = 0;
    press_in_turn({{DIK_UP}, {DIK_DOWN}, {DIK_DOWN}, {DIK_RETURN}});
    game_tick();
    EXPECT_EQ(menu_selection, mode_count - 1);
    ticks(2);
    EXPECT_EQ(menu_selection, 0);
    ticks(2);
    EXPECT_EQ(menu_selection, 1);
    ticks(2);
    // RETURN on entry 1 sets that mode at once and leaves the list open for another choice.
    EXPECT_EQ(camera.screen_width, mode_list[1].width);
    EXPECT_EQ(camera.screen_height, mode_list[1].height);
    EXPECT_FALSE(display_busy);
    EXPECT_TRUE(modes_open);
}

TEST_F(TickTest, EscapeAndReturnTogetherInTheModeListGoBackThenSetModeZero)
{
    camera.rasteriser = RASTERISER_SOFTWARE;
    ASSERT_TRUE(display_open(&camera, main_window));
    // If mode 0 were 640x480, the size checks at the end could pass without any mode having been
    // set.
    ASSERT_TRUE(mode_list[0].width != 640 || mode_list[0].height != 480);
    menu_open = modes_open = true;
    menu_selection = 2;
    // ESCAPE is handled first: it returns to the main items and puts the selection at 0. RETURN in
    // the same tick is still taken as a choice from the mode list, so it sets mode 0 instead of
    // opening the list again.
    play({{DIK_ESCAPE, DIK_RETURN}});
    game_tick();
    EXPECT_FALSE(modes_open);
    EXPECT_TRUE(menu_open);
    EXPECT_EQ(menu_selection, 0);
    EXPECT_EQ(camera.screen_width, mode_list[0].width);
    EXPECT_EQ(camera.screen_height, mode_list[0].height);
}

// Keys that leave the mode list and move the selection in the same tick, and RETURN on a
// selection no item has: the selection must end within the list that is showing, and
// RETURN past QUIT must change nothing.
TEST_F(TickTest, SelectionStaysWithinTheListShowing)
{
    camera.rasteriser = RASTERISER_SOFTWARE;
    ASSERT_TRUE(display_open(&camera, main_window));
    ASSERT_EQ(rasteriser_count, 3);  // MODES, SOFTWARE, 3DFX VOODOO, QUIT
    ASSERT_GT(mode_count, 4);        // the mode list wraps well past QUIT
    // ESCAPE puts the selection at 0 before UP and DOWN act, and these then wrap within the four
    // main items. So ESCAPE with UP goes 0 to 3, with DOWN 0 to 1, and with both 0 to 3 and back
    // to 0, wherever the mode list stood.
    struct {
        const char* name;
        bool modes;                  // start in the mode list
        int32_t selection;
        std::vector<Keys> held;      // keys held in each tick
        bool modes_after;
        int32_t selection_after;
    } cases[] = {
        {"escape and up from the first mode", true, 0, {{DIK_ESCAPE, DIK_UP}}, false, 3},
        {"escape and up from the last mode", true, -1, {{DIK_ESCAPE, DIK_UP}}, false, 3},
        {"escape and down", true, 4, {{DIK_ESCAPE, DIK_DOWN}}, false, 1},
        {"escape, up and down", true, 2, {{DIK_ESCAPE, DIK_UP, DIK_DOWN}}, false, 0},
        {"escape, then up in the main items", true, 2, {{DIK_ESCAPE}, {}, {DIK_UP}}, false, 3},
        {"up alone still wraps in the mode list", true, 0, {{DIK_UP}}, true, -1},
        {"return past quit", false, -2, {{DIK_RETURN}}, false, -2},
        {"return past quit, far", false, 14, {{DIK_RETURN}}, false, 14},
        {"return below modes", false, -1, {{DIK_RETURN}}, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        menu_open = true;
        modes_open = c.modes;
        // -1 and -2 stand for the mode list's last entry and one past QUIT.
        menu_selection = c.selection == -1 && c.modes ? mode_count - 1
                         : c.selection == -2           ? rasteriser_count + 1
                                                       : c.selection;
        int32_t expected = c.selection_after == -1 && c.modes_after ? mode_count - 1
                           : c.selection_after == -2                ? rasteriser_count + 1
                                                                    : c.selection_after;
        int32_t width = camera.screen_width, height = camera.screen_height;
        DirectDrawSurface* back = back_buffer;
        play(c.held);
        // One tick more than the held entries, so that the release of the keys is played as well
        // and must not move the selection.
        ticks(static_cast<int>(c.held.size()) + 1);
        EXPECT_TRUE(menu_open);
        EXPECT_EQ(modes_open, c.modes_after);
        EXPECT_EQ(menu_selection, expected);
        EXPECT_EQ(camera.rasteriser, RASTERISER_SOFTWARE);
        EXPECT_FALSE(display_busy);
        EXPECT_EQ(back_buffer, back);
        EXPECT_EQ(camera.screen_width, width);
        EXPECT_EQ(camera.screen_height, height);
    }
}

TEST_F(TickTest, EmptyModeListIgnoresUpDownAndReturn)
{
    // With no entries there is no last one to wrap to: stepping up to count - 1 would give -1.
    mode_count = 0;
    menu_open = modes_open = true;
    menu_selection = 0;
    press_in_turn({{DIK_UP}, {DIK_DOWN}, {DIK_RETURN}, {DIK_ESCAPE}});
    // Covers UP, DOWN and RETURN with their gaps; ESCAPE comes in tick 7 and must still close the
    // empty list.
    ticks(6);
    EXPECT_EQ(menu_selection, 0);
    EXPECT_TRUE(modes_open);
    ticks(2);
    EXPECT_FALSE(modes_open);
}

TEST_F(TickTest, ScreenShotAndShakeKeysWorkWithTheMenuOpenOrClosed)
{
    camera.rasteriser = RASTERISER_SOFTWARE;
    ASSERT_TRUE(display_open(&camera, main_window));
    for (bool open : {false, true}) {
        SCOPED_TRACE(open ? "menu open" : "menu closed");
        menu_open = open;
        fs::remove("test.pcx");
        // The setting is not put back between the rounds, so the second round switches off what
        // the first switched on; each check is against the value before the press.
        bool shake = shake_enabled;
        play({{DIK_S, DIK_T}, {DIK_S, DIK_T}});
        game_tick();
        EXPECT_TRUE(fs::exists("test.pcx"));
        EXPECT_EQ(shake_enabled, !shake);
        // Removed between the two ticks, so a shot wrongly taken while the key is held would bring
        // the file back.
        fs::remove("test.pcx");
        game_tick();  // held, not pressed again
        EXPECT_FALSE(fs::exists("test.pcx"));
        EXPECT_EQ(shake_enabled, !shake);
        EXPECT_EQ(menu_open, open);
    }
}

TEST_F(TickTest, F10StepsThePortalViewThroughItsModesWithTheMenuOpenOrClosed)
{
    // Off, outlines, tint, then off again; a held key steps once.
    const int32_t after[] = {PORTAL_VIEW_OUTLINE, PORTAL_VIEW_TINT, PORTAL_VIEW_OFF, PORTAL_VIEW_OUTLINE};
    for (bool open : {false, true}) {
        SCOPED_TRACE(open ? "menu open" : "menu closed");
        menu_open = open;
        portal_view = PORTAL_VIEW_OFF;
        for (int32_t expected : after) {
            // Each play clears the key state, so F10 counts as a new press although the last
            // script never reached its release.
            play({{DIK_F10}, {DIK_F10}});
            game_tick();
            EXPECT_EQ(portal_view, expected);
            game_tick();  // held, not pressed again
            EXPECT_EQ(portal_view, expected);
        }
        EXPECT_EQ(menu_open, open);
        EXPECT_FALSE(shake_enabled);
    }
}

TEST_F(TickTest, TickWaitsForTheFrameLockBeforeMovingTheCamera)
{
    velocity = Vec3{1, 0, 0};
    std::atomic<bool> done{false};
    std::unique_lock<std::mutex> hold(frame_lock);
    std::thread tick([&] {
        game_tick();
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done);
    // Can be read here without a race, since the tick has to take the held lock before it moves
    // the camera.
    EXPECT_EQ(camera.position.x, 0);
    // Released before the join, or the tick would wait for the lock and the test for the tick.
    hold.unlock();
    tick.join();
    EXPECT_EQ(camera.position.x, 1);
}

using TickDeathTest = TickTest;

TEST_F(TickDeathTest, F12QuitsWithExitCodeZeroEvenWithTheMenuOpen)
{
    for (bool open : {false, true}) {
        SCOPED_TRACE(open ? "menu open" : "menu closed");
        menu_open = open;
        play({{DIK_F12}});
        // The tick runs in a child process, so its exit ends the child and this process goes on to
        // the next round.
        EXPECT_EXIT(game_tick(), testing::ExitedWithCode(0), "");
    }
}

TEST_F(TickDeathTest, QuitItemEndsWithExitCodeZero)
{
    menu_open = true;
    // QUIT follows the rasterisers, so its index is their count.
    menu_selection = rasteriser_count;
    play({{DIK_RETURN}});
    EXPECT_EXIT(game_tick(), testing::ExitedWithCode(0), "");
}

// From the main items: MODES, then ESCAPE and UP in one tick (back to the main items with
// QUIT highlighted), then RETURN: the program quits, as QUIT does.
TEST_F(TickDeathTest, ReturnAfterLeavingTheModeListWithUpQuits)
{
    camera.rasteriser = RASTERISER_SOFTWARE;
    ASSERT_TRUE(display_open(&camera, main_window));
    menu_open = true;
    menu_selection = 0;
    // Tick 1 opens the mode list, and tick 3 leaves it with the selection at 0 and then wraps up
    // to QUIT. These four ticks run in the test process; only the last RETURN is left to the
    // child.
    play({{DIK_RETURN}, {}, {DIK_ESCAPE, DIK_UP}, {}});
    ticks(4);
    // The two checks make sure the exit below comes from the QUIT item of the main menu and not
    // from a leftover position in the mode list.
    ASSERT_FALSE(modes_open);
    ASSERT_EQ(menu_selection, rasteriser_count);
    play({{DIK_RETURN}});
    EXPECT_EXIT(game_tick(), testing::ExitedWithCode(0), "");
}

}  // namespace
