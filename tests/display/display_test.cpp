/*
 * Tests finding, opening, switching and closing the displays behind the rasterisers, with platform
 * faults switched on to force the failure paths. Opening goes through the fixture's camera, which
 * names the rasteriser and receives the screen size, and the results are read from shared globals:
 * the DirectDraw object and surfaces, the mode list and display_busy. That flag is raised by a
 * close or a failed mode change and lowered once a mode is set. The fixture resets faults, flag
 * and mode count before each test and closes the display after it, so a test may end with a
 * display open or half open.
 */
#include <cstring>
#include <set>
#include <vector>

#include "display_fixture.h"
#include "display/glide_device.h"
#include "platform/display2d/ddraw.h"

namespace {

// One combination of missing hardware and the exact list that detection must then give, order
// included.
struct DetectCase {
    const char* name;
    bool no_2d, no_board;
    std::vector<int32_t> expected;
};

TEST_F(DisplayTest, DetectListsNoneThenSoftwareThenBoardAsPresent)
{
    const DetectCase cases[] = {
        {"both", false, false, {RASTERISER_NONE, RASTERISER_SOFTWARE, RASTERISER_VOODOO}},
        {"board only", true, false, {RASTERISER_NONE, RASTERISER_VOODOO}},
        {"2D only", false, true, {RASTERISER_NONE, RASTERISER_SOFTWARE}},
        {"neither", true, true, {RASTERISER_NONE}},
    };
    for (const DetectCase& c : cases) {
        SCOPED_TRACE(c.name);
        platform_set_fault(FAULT_DD_CREATE, c.no_2d);
        platform_set_fault(FAULT_NO_BOARD, c.no_board);
        int32_t list[MAX_RASTERISERS];
        // Fills the list with a value that is no rasteriser kind, so a write past the returned
        // count shows up.
        std::fill(std::begin(list), std::end(list), -7);
        int32_t n = detect_rasterisers(list);
        ASSERT_EQ(n, static_cast<int32_t>(c.expected.size()));
        EXPECT_EQ(std::vector<int32_t>(list, list + n), c.expected);
        EXPECT_EQ(list[n], -7);  // nothing written past the used entries
        EXPECT_EQ(ddraw, nullptr);  // the probe is not kept
    }
}

TEST_F(DisplayTest, AvailableSearchesOnlyTheUsedEntries)
{
    rasteriser_list[0] = RASTERISER_NONE;
    rasteriser_list[1] = RASTERISER_SOFTWARE;
    rasteriser_list[2] = RASTERISER_VOODOO;
    // The third entry holds the board but lies outside the count, so it must be treated as absent
    // even though its value is there.
    rasteriser_count = 2;
    EXPECT_TRUE(rasteriser_available(RASTERISER_NONE));
    EXPECT_TRUE(rasteriser_available(RASTERISER_SOFTWARE));
    EXPECT_FALSE(rasteriser_available(RASTERISER_VOODOO));
}

TEST_F(DisplayTest, NameWritesTheNameAndItsTerminatorOnly)
{
    struct {
        int32_t kind;
        const char* name;  // null: the buffer is left as it was
    } cases[] = {{RASTERISER_NONE, "NONE"},       {RASTERISER_SOFTWARE, "SOFTWARE"},
                 {RASTERISER_VOODOO, "3DFX VOODOO"}, {3, nullptr}, {-1, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        rasteriser_name(c.kind, buffer);
        // "NONE" may touch 5 bytes, its 4 letters and the terminator, and the other 11 must still
        // be '#'. For an unknown kind such as 3 or -1 this is 0, so the whole buffer must be
        // untouched.
        size_t written = c.name ? std::strlen(c.name) + 1 : 0;
        if (c.name) {
            EXPECT_STREQ(buffer, c.name);
        }
        for (size_t i = written; i < sizeof buffer; i++)
            EXPECT_EQ(buffer[i], '#') << "byte " << i;
    }
    char buffer[12];
    rasteriser_name(RASTERISER_VOODOO, buffer);  // exactly fills 12 bytes
    EXPECT_EQ(buffer[11], '\0');
}

// Locks and flips n times and counts the distinct back-buffer addresses: one more than the
// chain's back buffers.
int distinct_back_buffers(int flips)
{
    // Flipping passes the surfaces' memory round the chain, the front one's included, so the
    // addresses repeat after one full turn. Six flips go twice round a chain of three, and the
    // count stays 3.
    std::set<void*> seen;
    for (int i = 0; i < flips; i++) {
        DDSurfaceDesc desc{};
        // DirectDraw expects the caller to fill in the size of the description before the lock.
        desc.size = 108;
        EXPECT_EQ(dd_lock(back_buffer, &desc, DDLOCK_WAIT), DD_OK);
        seen.insert(desc.surface);
        // The lock has to be given back before the flip, since DirectDraw doesn't flip a surface
        // that is still locked.
        dd_unlock(back_buffer);
        dd_flip(primary_surface, nullptr, DDFLIP_WAIT);
    }
    return static_cast<int>(seen.size());
}

TEST_F(DisplayTest, SoftwareOpensAt640x480x16)
{
    ASSERT_TRUE(open(RASTERISER_SOFTWARE));
    EXPECT_FALSE(display_busy);
    EXPECT_NE(ddraw, nullptr);
    EXPECT_NE(primary_surface, nullptr);
    EXPECT_NE(back_buffer, nullptr);
    EXPECT_EQ(camera.screen_width, 640);
    EXPECT_EQ(camera.screen_height, 480);
    EXPECT_EQ(camera.bits_per_pixel, 16);
    EXPECT_DOUBLE_EQ(camera.x_scale, 320.0);  // the projection constants follow the mode
    EXPECT_GT(mode_count, 0);
}

TEST_F(DisplayTest, SurfaceFaultsFallBackToSmallerChains)
{
    // FAULT_COUNT lies one past the real faults and stands for "none" here, so it must never reach
    // platform_set_fault. The buffer figures include the front surface: 3 means two back buffers,
    // 2 means one.
    struct {
        const char* name;
        PlatformFault fault;
        bool opens;
        int buffers;         // distinct back-buffer addresses over several flips
        bool system_memory;  // the chain was made without video memory
    } cases[] = {
        {"no fault", FAULT_COUNT, true, 3, false},
        {"no second back buffer", FAULT_DD_SECOND_BACK_BUFFER, true, 2, false},
        {"no video memory", FAULT_DD_VIDEO_MEMORY, true, 2, true},
        {"no chain at all", FAULT_DD_SURFACE, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Closes what the previous row opened, before the new fault is switched on, so that the
        // fault meets only the opening. On the first row there is nothing open yet, and the close
        // must cope with that.
        display_close(camera.rasteriser, false);
        if (c.fault != FAULT_COUNT)
            platform_set_fault(c.fault, true);
        camera.rasteriser = RASTERISER_SOFTWARE;
        bool opened = display_open(&camera, test_window);
        ASSERT_EQ(opened, c.opens);
        if (c.opens) {
            EXPECT_FALSE(display_busy);
            EXPECT_EQ(distinct_back_buffers(6), c.buffers);
            // The lock also fills in the surface's capabilities, which tell whether the chain
            // ended up in system memory.
            DDSurfaceDesc desc{};
            desc.size = 108;
            ASSERT_EQ(dd_lock(back_buffer, &desc, DDLOCK_WAIT), DD_OK);
            EXPECT_EQ((desc.caps & DDSCAPS_SYSTEMMEMORY) != 0, c.system_memory);
            dd_unlock(back_buffer);
        } else {
            EXPECT_TRUE(display_busy);
            EXPECT_EQ(primary_surface, nullptr);
            EXPECT_EQ(back_buffer, nullptr);
            EXPECT_NE(ddraw, nullptr);  // stays in exclusive mode until released
        }
        if (c.fault != FAULT_COUNT)
            platform_set_fault(c.fault, false);
    }
}

// The flag was down after the opening, so the refused change itself raises it and leaves it up.
// The surfaces and the camera's size stay at the old mode until a later change succeeds and lowers
// it.
TEST_F(DisplayTest, RefusedModeKeepsTheOldSurfacesAndStaysBusy)
{
    ASSERT_TRUE(open(RASTERISER_SOFTWARE));
    DirectDrawSurface* primary = primary_surface;
    DirectDrawSurface* back = back_buffer;
    platform_set_fault(FAULT_DD_SET_MODE, true);
    EXPECT_FALSE(display_set_mode(&camera, 320, 240, 16));
    EXPECT_TRUE(display_busy);
    EXPECT_EQ(primary_surface, primary);
    EXPECT_EQ(back_buffer, back);
    EXPECT_EQ(camera.screen_width, 640);
    EXPECT_EQ(camera.screen_height, 480);

    platform_set_fault(FAULT_DD_SET_MODE, false);
    EXPECT_TRUE(display_set_mode(&camera, 640, 480, 16));
    EXPECT_FALSE(display_busy);
}

// The DirectDraw object is made before exclusive use is asked for, so a refusal leaves it behind
// and ddraw_release has to free it. The release nulls the pointer, which is what makes the second
// call harmless.
TEST_F(DisplayTest, RefusedCooperativeLevelLeavesTheObjectForRelease)
{
    platform_set_fault(FAULT_DD_COOPERATIVE, true);
    EXPECT_FALSE(open(RASTERISER_SOFTWARE));
    EXPECT_NE(ddraw, nullptr);
    ddraw_release();
    EXPECT_EQ(ddraw, nullptr);
    ddraw_release();  // safe when nothing is open
    EXPECT_EQ(ddraw, nullptr);
}

TEST_F(DisplayTest, FailedCreateLeavesNothingToRelease)
{
    platform_set_fault(FAULT_DD_CREATE, true);
    EXPECT_FALSE(open(RASTERISER_SOFTWARE));
    EXPECT_EQ(ddraw, nullptr);
    ddraw_release();
    EXPECT_EQ(ddraw, nullptr);
}

TEST_F(DisplayTest, BoardOffersTwoModesAndRunsAt640By400Or480)
{
    ASSERT_TRUE(open(RASTERISER_VOODOO));
    EXPECT_FALSE(display_busy);
    ASSERT_EQ(mode_count, 2);
    EXPECT_EQ(mode_list[0].width, 640);
    EXPECT_EQ(mode_list[0].height, 480);
    EXPECT_EQ(mode_list[1].width, 640);
    EXPECT_EQ(mode_list[1].height, 400);

    // The height alone decides: 400 is kept, and other heights here become 480. The width is
    // always set to 640, so 320x400 gives 640x400 and 800x600 gives 640x480.
    struct {
        int32_t width, height;
        int32_t got_height;
    } cases[] = {{640, 400, 400}, {800, 600, 480}, {640, 480, 480}, {320, 400, 400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        EXPECT_TRUE(display_set_mode(&camera, c.width, c.height, 16));
        EXPECT_FALSE(display_busy);
        EXPECT_EQ(camera.screen_width, 640);
        EXPECT_EQ(camera.screen_height, c.got_height);
        EXPECT_EQ(camera.bits_per_pixel, 16);
    }
}

TEST_F(DisplayTest, BoardWindowFailureStaysBusy)
{
    platform_set_fault(FAULT_BOARD_WINDOW, true);
    EXPECT_FALSE(open(RASTERISER_VOODOO));
    EXPECT_TRUE(display_busy);
}

TEST_F(DisplayTest, SwitchingBackEndsRebuildsTheModeList)
{
    ASSERT_TRUE(open(RASTERISER_SOFTWARE));
    // A copy is needed because opening the board overwrites the shared mode list.
    std::vector<std::pair<int, int>> software_modes;
    for (int i = 0; i < mode_count; i++)
        software_modes.emplace_back(mode_list[i].width, mode_list[i].height);
    ASSERT_FALSE(software_modes.empty());

    // Software to board and back, as the menu does it.
    display_close(camera.rasteriser, false);
    // The kind changes only after the close, which must be told the rasteriser that was open.
    camera.rasteriser = RASTERISER_VOODOO;
    ASSERT_TRUE(display_open(&camera, test_window));
    EXPECT_EQ(mode_count, 2);
    EXPECT_TRUE(glide_window_open);

    display_close(camera.rasteriser, false);
    camera.rasteriser = RASTERISER_SOFTWARE;
    ASSERT_TRUE(display_open(&camera, test_window));
    std::vector<std::pair<int, int>> again;
    for (int i = 0; i < mode_count; i++)
        again.emplace_back(mode_list[i].width, mode_list[i].height);
    EXPECT_EQ(again, software_modes);
    EXPECT_FALSE(glide_window_open);  // setting the 2D mode clears it

    display_close(camera.rasteriser, false);
    // A second visit to the board shows that its two modes replace the longer software list again
    // and aren't added to it.
    camera.rasteriser = RASTERISER_VOODOO;
    ASSERT_TRUE(display_open(&camera, test_window));
    EXPECT_EQ(mode_count, 2);
    EXPECT_EQ(mode_list[1].height, 400);
}

TEST_F(DisplayTest, NoRasteriserOpensAndKeepsTheModeList)
{
    // A made-up entry that no display would report, so finding it afterwards proves the list was
    // left alone. The camera still gets 640x480 without a rasteriser.
    mode_list[0] = {123, 45};
    mode_count = 1;
    EXPECT_TRUE(open(RASTERISER_NONE));
    EXPECT_FALSE(display_busy);
    ASSERT_EQ(mode_count, 1);
    EXPECT_EQ(mode_list[0].width, 123);
    EXPECT_EQ(camera.screen_width, 640);
    EXPECT_EQ(camera.screen_height, 480);
}

TEST_F(DisplayTest, CloseSetsBusyUntilAModeIsSet)
{
    for (int32_t kind : {RASTERISER_NONE, RASTERISER_SOFTWARE, RASTERISER_VOODOO}) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(open(kind));
        EXPECT_FALSE(display_busy);
        display_close(camera.rasteriser, false);
        EXPECT_TRUE(display_busy);
        // A software close drops the DirectDraw object too, even when it is only partial. A failed
        // opening is different: it can leave the object for ddraw_release.
        if (kind == RASTERISER_SOFTWARE) {
            EXPECT_EQ(ddraw, nullptr);
            EXPECT_EQ(back_buffer, nullptr);
        }
    }
}

}  // namespace
