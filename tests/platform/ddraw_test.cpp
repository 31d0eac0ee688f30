// The 2D display in memory: the mode list, mode setting, the flipping chain and its
// fallbacks, lock and pitch, flip to the presenter, lost and restore, the clear colour.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <tuple>
#include <vector>

#include "platform/display2d/ddraw.h"
#include "platform/faults.h"
#include "platform/scripted.h"
#include "platform/window/window.h"

namespace {

// The defaulted comparison goes by width, then height, then bits, and brings equality with it. The
// sorting check and the searches in the mode list test both rest on this order.
struct Mode {
    uint32_t width, height, bits;
    auto operator<=>(const Mode&) const = default;
};

// The context must be a pointer to a vector of Mode, as the cast cannot check it. DDENUMRET_OK
// asks for the next mode.
int32_t collect_mode(const DDSurfaceDesc* desc, void* context)
{
    static_cast<std::vector<Mode>*>(context)->push_back(
        {desc->width, desc->height, desc->pixel_format.rgb_bit_count});
    return DDENUMRET_OK;
}

// Records the mode before cancelling, so a list of exactly one entry shows that the enumeration
// really stopped.
int32_t stop_at_first(const DDSurfaceDesc* desc, void* context)
{
    collect_mode(desc, context);
    return DDENUMRET_CANCEL;
}

// Names no kind of memory: tests that care add DDSCAPS_VIDEOMEMORY, and the last fallback goes
// without it.
const uint32_t CHAIN_CAPS = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;

// Starts each test with an object at the exclusive full-screen level, but with no mode set and no
// surfaces. The three pointers belong to the fixture, which releases them at the end; a test that
// releases one early must set it to null, or it would be released twice.
class DDrawTest : public ::testing::Test {
protected:
    DirectDraw* dd = nullptr;
    DirectDrawSurface* primary = nullptr;
    DirectDrawSurface* back = nullptr;

    void SetUp() override
    {
        // The scripted display is shared by the whole process, so it is reset before and after
        // each test.
        scripted_reset();
        ASSERT_EQ(direct_draw_create(&dd), DD_OK);
        ASSERT_EQ(dd_set_cooperative_level(dd, nullptr, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
    }
    void TearDown() override
    {
        // Surfaces go before the object that made them. A test that made no chain, or that nulled
        // a pointer after an early release, passes null here.
        dd_release_surface(back);
        dd_release_surface(primary);
        dd_release(dd);
        scripted_reset();
    }

    // Leaves width and height unset, so the chain takes the size of the current mode. The result
    // goes straight into primary: calling this again after a success would drop the first chain
    // without releasing it.
    DDResult make_chain(uint32_t back_buffers, uint32_t caps)
    {
        DDSurfaceDesc desc{};
        desc.size = 108;
        desc.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        desc.back_buffer_count = back_buffers;
        desc.caps = caps;
        return dd_create_surface(dd, &desc, &primary);
    }

    // The program's order: two back buffers in video memory, one, one in system memory.
    int make_chain_with_fallbacks()
    {
        // The result is the number of the attempt that worked, counted from 0, or -1 when all
        // three failed. A failed attempt must leave nothing behind that would block the next.
        if (make_chain(2, CHAIN_CAPS | DDSCAPS_VIDEOMEMORY) == DD_OK)
            return 0;
        if (make_chain(1, CHAIN_CAPS | DDSCAPS_VIDEOMEMORY) == DD_OK)
            return 1;
        if (make_chain(1, CHAIN_CAPS) == DD_OK)
            return 2;
        return -1;
    }

    void attach_back()
    {
        // A failed assertion leaves only this helper, not the test that called it; the same holds
        // for the other helpers that assert.
        ASSERT_EQ(dd_get_attached_surface(primary, DDSCAPS_BACKBUFFER, &back), DD_OK);
    }

    // Sets only the size, which dd_lock checks before it accepts the description; the lock fills
    // in the rest.
    static DDSurfaceDesc lock_desc()
    {
        DDSurfaceDesc desc{};
        desc.size = 108;
        return desc;
    }

    // Draws a pattern that differs per frame into the back buffer and flips.
    void draw_and_flip(uint16_t frame)
    {
        // The values at one pixel differ by 7 from frame to frame, so showing an older frame is
        // caught at the first pixel. Frame 1, for example, holds 10 at (1, 0): 3 + 0 + 7.
        DDSurfaceDesc desc = lock_desc();
        ASSERT_EQ(dd_lock(back, &desc, DDLOCK_WAIT), DD_OK);
        for (uint32_t y = 0; y < desc.height; y++) {
            // The pitch counts bytes, so the row is found through a byte pointer before the cast
            // to 16-bit pixels.
            uint16_t* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(desc.surface) + y * desc.pitch);
            for (uint32_t x = 0; x < desc.width; x++)
                row[x] = static_cast<uint16_t>(x * 3 + y * 5 + frame * 7);
        }
        // The lock has to end before the flip, which answers DDERR_SURFACEBUSY while the back
        // buffer is held.
        ASSERT_EQ(dd_unlock(back), DD_OK);
        ASSERT_EQ(dd_flip(primary, nullptr, DDFLIP_WAIT), DD_OK);
    }

    // Recomputes the pattern of draw_and_flip, so the frame number must be the one given there.
    // The presented copy has no padding: its rows are exactly w pixels apart, unlike those of a
    // locked surface.
    static void expect_presented(uint16_t frame, int32_t width, int32_t height)
    {
        std::vector<uint16_t> pixels;
        int32_t w = 0, h = 0;
        ASSERT_TRUE(scripted_last_frame(&pixels, &w, &h));
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, height);
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++)
                ASSERT_EQ(pixels[y * w + x], static_cast<uint16_t>(x * 3 + y * 5 + frame * 7)) << x << "," << y;
    }
};

TEST_F(DDrawTest, ModeListHoldsEveryDepthInAFixedOrder)
{
    std::vector<Mode> modes;
    ASSERT_EQ(dd_enum_display_modes(dd, 0, nullptr, &modes, collect_mode), DD_OK);
    std::set<uint32_t> depths;
    // Counts 15 and 16 bits together, since the limit of sixteen applies to both at once.
    int low_colour = 0;
    for (const Mode& mode : modes) {
        depths.insert(mode.bits);
        if (mode.bits == 15 || mode.bits == 16)
            low_colour += 1;
    }
    EXPECT_EQ(depths, (std::set<uint32_t>{8, 15, 16, 24, 32}));
    EXPECT_LE(low_colour, 16);  // the program keeps at most sixteen of them
    EXPECT_TRUE(std::is_sorted(modes.begin(), modes.end()));
    for (uint32_t bits : {8u, 16u, 24u, 32u})
        EXPECT_NE(std::find(modes.begin(), modes.end(), Mode{640, 480, bits}), modes.end()) << bits;
    EXPECT_EQ(modes.front(), (Mode{320, 200, 8}));

    // A second enumeration must give the same modes in the same order, so that a position in the
    // list keeps its meaning.
    std::vector<Mode> again;
    dd_enum_display_modes(dd, 0, nullptr, &again, collect_mode);
    EXPECT_EQ(again, modes);
    std::vector<Mode> first;
    dd_enum_display_modes(dd, 0, nullptr, &first, stop_at_first);
    EXPECT_EQ(first.size(), 1u);
}

struct SetModeCase {
    int32_t width, height, bits;
    DDResult result;
};

// Takes setup and teardown from DDrawTest; the second base only adds the parameter.
class SetModeTest : public DDrawTest, public ::testing::WithParamInterface<SetModeCase> {};

TEST_P(SetModeTest, OnlyListedModesAreSet)
{
    const SetModeCase& c = GetParam();
    EXPECT_EQ(dd_set_display_mode(dd, c.width, c.height, c.bits), c.result);
}

// The refusals differ in kind: 641 is no listed width, 12 is no listed depth, and 320 by 200 is
// listed at 16 bits but not at 15. Width, height and depth must therefore match together, not each
// by itself.
INSTANTIATE_TEST_SUITE_P(Modes, SetModeTest,
                         ::testing::Values(SetModeCase{640, 480, 16, DD_OK}, SetModeCase{320, 200, 16, DD_OK},
                                           SetModeCase{1600, 1200, 32, DD_OK}, SetModeCase{640, 480, 15, DD_OK},
                                           SetModeCase{641, 480, 16, DDERR_INVALIDMODE},
                                           SetModeCase{320, 200, 15, DDERR_INVALIDMODE},
                                           SetModeCase{640, 480, 12, DDERR_INVALIDMODE}));

TEST_F(DDrawTest, ModeNeedsTheExclusiveLevelAndARefusalKeepsThePreviousMode)
{
    // This second object never asks for a cooperative level, which is why its mode change is
    // refused.
    DirectDraw* shared = nullptr;
    ASSERT_EQ(direct_draw_create(&shared), DD_OK);
    EXPECT_EQ(dd_set_display_mode(shared, 640, 480, 16), DDERR_NOEXCLUSIVEMODE);
    dd_release(shared);

    ASSERT_EQ(dd_set_display_mode(dd, 320, 240, 16), DD_OK);
    platform_set_fault(FAULT_DD_SET_MODE, true);
    EXPECT_NE(dd_set_display_mode(dd, 800, 600, 16), DD_OK);
    // A chain takes its size from the mode in force, so the lock below tells which mode survived:
    // 320 by 240, not the refused 800 by 600.
    ASSERT_EQ(make_chain(1, CHAIN_CAPS), DD_OK);
    attach_back();
    DDSurfaceDesc desc = lock_desc();
    ASSERT_EQ(dd_lock(back, &desc, 0), DD_OK);
    EXPECT_EQ(desc.width, 320u);
    EXPECT_EQ(desc.height, 240u);
    dd_unlock(back);
}

// The last two fields describe the chain that results and are not looked at when attempt is -1.
struct FallbackCase {
    PlatformFault fault;   // FAULT_COUNT: none
    int attempt;           // which of the three attempts succeeds, -1 for none
    uint32_t back_buffers;
    uint32_t memory;       // DDSCAPS_VIDEOMEMORY or DDSCAPS_SYSTEMMEMORY
};

class FallbackTest : public DDrawTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(FallbackTest, EachFallbackIsReachedByItsFault)
{
    const FallbackCase& c = GetParam();
    ASSERT_EQ(dd_set_display_mode(dd, 640, 480, 16), DD_OK);
    // The case without a fault still passes FAULT_COUNT here, and the first attempt must then
    // succeed.
    platform_set_fault(c.fault, true);
    ASSERT_EQ(make_chain_with_fallbacks(), c.attempt);
    // With no chain there is nothing to lock; what matters is that the failed attempts left the
    // pointer null for the teardown.
    if (c.attempt < 0) {
        EXPECT_EQ(primary, nullptr);
        return;
    }
    attach_back();
    DDSurfaceDesc desc = lock_desc();
    ASSERT_EQ(dd_lock(back, &desc, DDLOCK_WAIT), DD_OK);
    // The back buffer's own description reports the count for the whole chain, so one lock is
    // enough to tell two buffers from one.
    EXPECT_EQ(desc.back_buffer_count, c.back_buffers);
    EXPECT_EQ(desc.caps & (DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY), c.memory);
    EXPECT_TRUE(desc.caps & DDSCAPS_BACKBUFFER);
    dd_unlock(back);
}

// Each fault stops a different number of attempts. The second back buffer fault hits only the
// request for two; the video memory fault hits both requests that name video memory, so the third
// lands in system memory; the surface fault hits all three.
INSTANTIATE_TEST_SUITE_P(
    Faults, FallbackTest,
    ::testing::Values(FallbackCase{FAULT_COUNT, 0, 2, DDSCAPS_VIDEOMEMORY},
                      FallbackCase{FAULT_DD_SECOND_BACK_BUFFER, 1, 1, DDSCAPS_VIDEOMEMORY},
                      FallbackCase{FAULT_DD_VIDEO_MEMORY, 2, 1, DDSCAPS_SYSTEMMEMORY},
                      FallbackCase{FAULT_DD_SURFACE, -1, 0, 0}));

TEST_F(DDrawTest, ChainRequestsThatAreRefused)
{
    DDSurfaceDesc desc{};
    desc.size = 100;  // not the description's size
    desc.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.back_buffer_count = 1;
    desc.caps = CHAIN_CAPS;
    EXPECT_EQ(dd_create_surface(dd, &desc, &primary), DDERR_INVALIDPARAMS);
    // Two back buffers are accepted elsewhere in these tests, three are not.
    EXPECT_EQ(make_chain(3, CHAIN_CAPS), DDERR_INVALIDPARAMS);
    ASSERT_EQ(make_chain(1, CHAIN_CAPS), DD_OK);
    // A separate pointer, so that the refused request cannot disturb the chain held in primary.
    DirectDrawSurface* second = nullptr;
    DDSurfaceDesc again{};
    again.size = 108;
    again.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    again.back_buffer_count = 1;
    again.caps = CHAIN_CAPS;
    EXPECT_EQ(dd_create_surface(dd, &again, &second), DDERR_PRIMARYSURFACEALREADYEXISTS);
    dd_release_surface(primary);
    // Nulled so that the teardown has nothing to release twice should the next creation fail.
    primary = nullptr;
    EXPECT_EQ(make_chain(1, CHAIN_CAPS), DD_OK);  // released, so a new one can be made
}

TEST_F(DDrawTest, LockGivesTheWholeSurfaceWithAPaddedPitchAndIsExclusive)
{
    // At 512 pixels of two bytes a row needs 1024 bytes, so the pitch has to be larger than that
    // and a multiple of 8.
    ASSERT_EQ(dd_set_display_mode(dd, 512, 384, 16), DD_OK);
    ASSERT_EQ(make_chain(2, CHAIN_CAPS | DDSCAPS_VIDEOMEMORY), DD_OK);
    attach_back();
    DDSurfaceDesc desc = lock_desc();
    ASSERT_EQ(dd_lock(back, &desc, DDLOCK_WAIT), DD_OK);
    ASSERT_NE(desc.surface, nullptr);
    EXPECT_EQ(desc.width, 512u);
    EXPECT_EQ(desc.height, 384u);
    EXPECT_EQ(desc.pixel_format.rgb_bit_count, 16u);
    EXPECT_GT(desc.pitch, 512 * 2);  // code taking the pitch for width * 2 draws wrong
    EXPECT_EQ(desc.pitch % 8, 0);
    // The last pixel of the last row is inside the surface (the sanitizers check).
    uint8_t* last_row = static_cast<uint8_t*>(desc.surface) + (desc.height - 1) * desc.pitch;
    reinterpret_cast<uint16_t*>(last_row)[desc.width - 1] = 0xFFFF;

    // A refused lock leaves this description fit for use: it is passed again below without setting
    // its size anew.
    DDSurfaceDesc busy = lock_desc();
    EXPECT_EQ(dd_lock(back, &busy, DDLOCK_WAIT), DDERR_SURFACEBUSY);
    // The lock is on the back buffer, yet the flip is asked of the primary: one locked member
    // holds up the whole chain.
    EXPECT_EQ(dd_flip(primary, nullptr, DDFLIP_WAIT), DDERR_SURFACEBUSY);
    EXPECT_EQ(dd_unlock(back), DD_OK);
    EXPECT_EQ(dd_unlock(back), DDERR_NOTLOCKED);
    ASSERT_EQ(dd_lock(back, &busy, DDLOCK_WAIT), DD_OK);
    // No flip came between the two locks, so the memory must be the same.
    EXPECT_EQ(busy.surface, desc.surface);
    dd_unlock(back);

    DDSurfaceDesc wrong{};
    wrong.size = 20;
    EXPECT_EQ(dd_lock(back, &wrong, DDLOCK_WAIT), DDERR_INVALIDPARAMS);
    platform_set_fault(FAULT_DD_LOCK, true);
    EXPECT_NE(dd_lock(back, &busy, DDLOCK_WAIT), DD_OK);
    platform_set_fault(FAULT_DD_LOCK, false);
    EXPECT_EQ(dd_lock(back, &busy, DDLOCK_WAIT), DD_OK);  // a failed lock leaves it unlocked
    dd_unlock(back);
}

// The parameter is the number of back buffers; the chain has one buffer more, the one being shown.
class FlipTest : public DDrawTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(FlipTest, FlipPresentsTheBackBufferAndRotatesTheChain)
{
    uint32_t back_buffers = GetParam();
    ASSERT_EQ(dd_set_display_mode(dd, 320, 240, 16), DD_OK);
    ASSERT_EQ(make_chain(back_buffers, CHAIN_CAPS | DDSCAPS_VIDEOMEMORY), DD_OK);
    attach_back();
    std::vector<void*> addresses;
    for (uint16_t frame = 0; frame < 6; frame++) {
        DDSurfaceDesc desc = lock_desc();
        ASSERT_EQ(dd_lock(back, &desc, DDLOCK_WAIT), DD_OK);
        // The back handle stays the same across flips while the memory behind it changes. The
        // address is therefore noted before each flip.
        addresses.push_back(desc.surface);
        dd_unlock(back);
        draw_and_flip(frame);
        expect_presented(frame, 320, 240);
        // One flip, one presented frame: the count is 1 after frame 0.
        ASSERT_EQ(scripted_present_count(), frame + 1u);
    }
    // The back buffer cycles through the chain's other buffers.
    uint32_t buffers = back_buffers + 1;
    // With one back buffer the six addresses run A B A B A B, with two A B C A B C. Six frames
    // thus go round either chain at least twice, which the comparison below needs.
    EXPECT_EQ(std::set<void*>(addresses.begin(), addresses.end()).size(), buffers);
    for (size_t i = buffers; i < addresses.size(); i++)
        EXPECT_EQ(addresses[i], addresses[i - buffers]);
}

INSTANTIATE_TEST_SUITE_P(BackBuffers, FlipTest, ::testing::Values(1u, 2u));

// What the frame sink saw of each frame: its count and whether every pixel was the pattern
// draw_and_flip drew for it.
uint32_t sink_frames = 0;
// Once false it stays false, so one wrong pixel in any frame is still seen at the end.
bool sink_pattern_held = true;

// Takes the frame number from its own count, so the frames must be drawn as 0, 1, 2 and so on from
// the moment the count is cleared. Rows are stepped by the pitch in bytes, because the sink need
// not be given tightly packed rows.
void pattern_sink(const uint16_t* pixels, int32_t width, int32_t height, int32_t pitch_bytes)
{
    uint16_t frame = static_cast<uint16_t>(sink_frames++);
    for (int32_t y = 0; y < height; y++) {
        const uint16_t* row = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(pixels) + y * pitch_bytes);
        for (int32_t x = 0; x < width; x++)
            sink_pattern_held &= row[x] == static_cast<uint16_t>(x * 3 + y * 5 + frame * 7);
    }
}

TEST_F(DDrawTest, EveryFrameReachesTheSinkWhetherOrNotTheLastIsKept)
{
    // Both are globals that outlast a test, so they start afresh here, before the sink can be
    // called.
    sink_frames = 0;
    sink_pattern_held = true;
    scripted_set_frame_sink(pattern_sink);
    ASSERT_EQ(dd_set_display_mode(dd, 320, 240, 16), DD_OK);
    ASSERT_EQ(make_chain(1, CHAIN_CAPS | DDSCAPS_VIDEOMEMORY), DD_OK);
    attach_back();
    // Not kept: counted and handed on, but nothing to hand back.
    scripted_set_keep_last_frame(false);
    draw_and_flip(0);
    EXPECT_EQ(scripted_present_count(), 1u);
    // Null is passed for all three outputs because only the answer matters: no frame is held.
    EXPECT_FALSE(scripted_last_frame(nullptr, nullptr, nullptr));
    // Kept again from the next frame on.
    scripted_set_keep_last_frame(true);
    draw_and_flip(1);
    expect_presented(1, 320, 240);
    // Turned off once more, the frame kept before is not handed back for a later one.
    scripted_set_keep_last_frame(false);
    draw_and_flip(2);
    // Frame 1 was kept earlier, but frame 2 is now the last one shown, and handing back frame 1 in
    // its place would mislead a test.
    EXPECT_FALSE(scripted_last_frame(nullptr, nullptr, nullptr));
    EXPECT_EQ(scripted_present_count(), 3u);
    EXPECT_EQ(sink_frames, 3u);
    EXPECT_TRUE(sink_pattern_held);
    // The reset keeps frames again.
    scripted_reset();
    // The chain made before the reset is still usable afterwards; only the display's settings went
    // back.
    draw_and_flip(3);
    expect_presented(3, 320, 240);
}

TEST_F(DDrawTest, FifteenBitFramesArePresentedAsFiveSixFive)
{
    ASSERT_EQ(dd_set_display_mode(dd, 640, 480, 15), DD_OK);
    ASSERT_EQ(make_chain(1, CHAIN_CAPS), DD_OK);
    attach_back();
    DDSurfaceDesc desc = lock_desc();
    ASSERT_EQ(dd_lock(back, &desc, DDLOCK_WAIT), DD_OK);
    EXPECT_EQ(desc.pixel_format.rgb_bit_count, 15u);
    // Writes to the first row only, so the pitch plays no part.
    uint16_t* row = static_cast<uint16_t*>(desc.surface);
    row[0] = 0x7FFF;  // white
    row[1] = 0x03E0;  // full green
    row[2] = 0x7C00;  // full red
    row[3] = 0x0210;  // half green (16 of 31), half blue
    dd_unlock(back);
    ASSERT_EQ(dd_flip(primary, nullptr, 0), DD_OK);
    std::vector<uint16_t> pixels;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(scripted_last_frame(&pixels, &w, &h));
    // Red and blue keep their five bits, and red moves up by one place; green grows from five bits
    // to six. A plain shift would turn full green, 31, into 62 and not 63, so the top bit is
    // repeated at the bottom. In the last pixel green 16 becomes 32 + 1 = 33, and 33 * 32 + 16 is
    // 0x0430.
    EXPECT_EQ(pixels[0], 0xFFFF);
    EXPECT_EQ(pixels[1], 0x07E0);
    EXPECT_EQ(pixels[2], 0xF800);
    EXPECT_EQ(pixels[3], 0x0430);  // green 16 of 31 becomes 33 of 63: its top bit repeated below
}

TEST_F(DDrawTest, LostSurfacesFailUntilRestored)
{
    ASSERT_EQ(make_chain(1, CHAIN_CAPS), DD_OK);
    attach_back();
    EXPECT_EQ(dd_is_lost(primary), DD_OK);
    // Set only after the chain exists and has reported itself present, so the loss strikes
    // surfaces already in use.
    platform_set_fault(FAULT_DD_LOST, true);
    DDSurfaceDesc desc = lock_desc();
    EXPECT_EQ(dd_is_lost(primary), DDERR_SURFACELOST);
    EXPECT_EQ(dd_lock(back, &desc, DDLOCK_WAIT), DDERR_SURFACELOST);
    EXPECT_EQ(dd_flip(primary, nullptr, DDFLIP_WAIT), DDERR_SURFACELOST);
    // Restoring the primary brings the back buffer back too. It works although the fault is never
    // switched off here.
    EXPECT_EQ(dd_restore(primary), DD_OK);
    EXPECT_EQ(dd_is_lost(primary), DD_OK);
    EXPECT_EQ(dd_lock(back, &desc, DDLOCK_WAIT), DD_OK);
    dd_unlock(back);
}

// Passes each message on to the default handling; the window class needs a procedure, but these
// tests look at no messages.
intptr_t quiet_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    return def_window_proc(window, message, wparam, lparam);
}

// The object was given no window at its cooperative level, so here the loss follows from the
// program being inactive, not from a window tied to the display.
TEST_F(DDrawTest, LosingTheForegroundLosesTheScreen)
{
    WindowClass window_class{0, quiet_proc, nullptr, true, true, nullptr, "Quarnel"};
    ASSERT_TRUE(register_class(&window_class));
    WindowHandle window = create_window(0, "Quarnel", "Quarnel", 0, 0, 0, 640, 480);
    show_window(window, SW_SHOWNORMAL);
    ASSERT_EQ(make_chain(1, CHAIN_CAPS), DD_OK);
    EXPECT_EQ(dd_is_lost(primary), DD_OK);
    scripted_set_active(false);
    EXPECT_EQ(dd_is_lost(primary), DDERR_SURFACELOST);
    scripted_set_active(true);
    // Being lost is remembered, not worked out from the current foreground. A program that looked
    // only after coming back would otherwise miss it.
    EXPECT_EQ(dd_is_lost(primary), DDERR_SURFACELOST);  // until the program restores it
    dd_restore(primary);
    EXPECT_EQ(dd_is_lost(primary), DD_OK);
}

TEST_F(DDrawTest, ClearColourFillsTheBackBufferHandedOutByAFlip)
{
    ASSERT_EQ(make_chain(1, CHAIN_CAPS), DD_OK);
    attach_back();
    draw_and_flip(1);
    // Without a clear colour the back buffer keeps what it held (the frame before).
    DDSurfaceDesc desc = lock_desc();
    ASSERT_EQ(dd_lock(back, &desc, DDLOCK_WAIT), DD_OK);
    // The chain has two buffers. Frame 1 went into the first, and its flip handed out the second,
    // which nothing has drawn to yet.
    EXPECT_EQ(static_cast<uint16_t*>(desc.surface)[0], 0);
    dd_unlock(back);
    draw_and_flip(2);
    ASSERT_EQ(dd_lock(back, &desc, DDLOCK_WAIT), DD_OK);
    // Frame 2 went into the second buffer, so its flip handed the first one back with frame 1
    // still in it.
    EXPECT_EQ(static_cast<uint16_t*>(desc.surface)[1], static_cast<uint16_t>(3 + 7));  // frame 1's pixel (1, 0)
    dd_unlock(back);

    // Set before the flip, because the flip is what fills the buffer it hands out.
    scripted_set_clear_colour(0xF81F);
    draw_and_flip(3);
    ASSERT_EQ(dd_lock(back, &desc, DDLOCK_WAIT), DD_OK);
    for (uint32_t y = 0; y < desc.height; y++) {
        const uint16_t* row = reinterpret_cast<const uint16_t*>(static_cast<uint8_t*>(desc.surface) + y * desc.pitch);
        for (uint32_t x = 0; x < desc.width; x++)
            ASSERT_EQ(row[x], 0xF81F) << x << "," << y;
    }
    dd_unlock(back);
    // No mode was set in this test, so the chain has the size 640 by 480.
    expect_presented(3, 640, 480);  // the shown frame is untouched
}

TEST_F(DDrawTest, ObjectReleasedBeforeItsChainIsSafe)
{
    ASSERT_EQ(make_chain(2, CHAIN_CAPS), DD_OK);
    attach_back();
    dd_release(dd);
    // Nulled because the object is already gone and the teardown would release it again.
    dd = nullptr;
    draw_and_flip(4);  // the chain lives until its own release
    expect_presented(4, 640, 480);
}

}  // namespace
