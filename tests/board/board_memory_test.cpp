// The board's library around the drawing: query and window life cycle, texture memory
// sizes and layout, the linear frame buffer, read-back and the swap to the presenter.

#include <vector>

#include "board_fixture.h"
#include "platform/scripted.h"

namespace {

// Checks what the board's library does apart from rasterising: sizing and storing textures,
// opening and closing the window, giving access to the back buffer and handing finished frames to
// a sink. Every test runs on the fixture's freshly powered board with a 640 x 480 window already
// open and cleared to black, so tests that need another window close that one first. Results are
// read straight from the board's texture memory and its front and back buffers, or through the
// sink. Faults switched on by a test are cleared in the fixture's teardown, but the frame sink is
// not, so the test that installs it also removes it.
struct MemoryCase {
    const char* name;
    // Both ends are included. The enumerators rise as the side shrinks (side = 256 >> lod), so
    // large holds the smaller number.
    GrLOD_t large, small;
    // The level gives the longer side and the aspect shortens the other, though not below one
    // texel: 8x1 at GR_LOD_32 is 32 x 4, and 4x1 at GR_LOD_1 still takes a texel.
    GrAspectRatio_t aspect;
    GrTextureFormat_t format;
    // Chooses levels by whether their lod value is even or odd. 16 x 16 is lod 4, so from there
    // down EVEN keeps sides 16, 4 and 1 (256 + 16 + 8 bytes) and ODD keeps 8 and 2 (64 + 8).
    FxU32 mask;
    FxU32 bytes;
};

// Each level is width x height x texel bytes, rounded up to 8.
const MemoryCase MEMORY_CASES[] = {
    {"face_texture_chain", GR_LOD_128, GR_LOD_1, GR_ASPECT_1x1, GR_TEXFMT_P_8, GR_MIPMAPLEVELMASK_BOTH,
     16384 + 4096 + 1024 + 256 + 64 + 16 + 8 + 8},
    {"largest_565", GR_LOD_256, GR_LOD_256, GR_ASPECT_1x1, GR_TEXFMT_RGB_565, GR_MIPMAPLEVELMASK_BOTH, 131072},
    {"light_map_8x4", GR_LOD_8, GR_LOD_8, GR_ASPECT_2x1, GR_TEXFMT_RGB_565, GR_MIPMAPLEVELMASK_BOTH, 64},
    {"light_map_32x4", GR_LOD_32, GR_LOD_32, GR_ASPECT_8x1, GR_TEXFMT_RGB_565, GR_MIPMAPLEVELMASK_BOTH, 256},
    {"light_map_16x128", GR_LOD_128, GR_LOD_128, GR_ASPECT_1x8, GR_TEXFMT_RGB_565, GR_MIPMAPLEVELMASK_BOTH, 4096},
    {"wide_small_levels", GR_LOD_4, GR_LOD_1, GR_ASPECT_4x1, GR_TEXFMT_P_8, GR_MIPMAPLEVELMASK_BOTH, 8 + 8 + 8},
    {"565_chain_2x1", GR_LOD_8, GR_LOD_1, GR_ASPECT_2x1, GR_TEXFMT_RGB_565, GR_MIPMAPLEVELMASK_BOTH, 64 + 16 + 8 + 8},
    {"even_levels", GR_LOD_16, GR_LOD_1, GR_ASPECT_1x1, GR_TEXFMT_P_8, GR_MIPMAPLEVELMASK_EVEN, 256 + 16 + 8},
    {"odd_levels", GR_LOD_16, GR_LOD_1, GR_ASPECT_1x1, GR_TEXFMT_P_8, GR_MIPMAPLEVELMASK_ODD, 64 + 8},
};

// GoogleTest finds this by argument-dependent lookup, so a failure shows the case's name instead
// of a dump of the struct's bytes.
void PrintTo(const MemoryCase& c, std::ostream* os)
{
    *os << c.name;
}

class MemoryRequiredTest : public BoardTest, public testing::WithParamInterface<MemoryCase> {};

TEST_P(MemoryRequiredTest, SumsTheLevelsRoundedTo8)
{
    const MemoryCase& c = GetParam();
    // GrTexInfo takes the small level before the large one, the reverse of MemoryCase. The size
    // follows from the shape alone, so no texels are given.
    GrTexInfo info{c.small, c.large, c.aspect, c.format, nullptr};
    EXPECT_EQ(grTexTextureMemRequired(c.mask, &info), c.bytes);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Textures, MemoryRequiredTest, testing::ValuesIn(MEMORY_CASES),
                         [](const testing::TestParamInfo<MemoryCase>& info) { return std::string(info.param.name); });

using TextureMemoryTest = BoardTest;

TEST_F(TextureMemoryTest, AddressRangeIsTwoMebibytes)
{
    // The maximum is one past the last byte: the tests below use it as an exclusive end.
    EXPECT_EQ(grTexMinAddress(GR_TMU0), 0u);
    EXPECT_EQ(grTexMaxAddress(GR_TMU0), 2u * 1024 * 1024);
}

TEST_F(TextureMemoryTest, DownloadStoresLevelsLargestFirstAtRoundedOffsets)
{
    // The face texture chain, level n's texels all n + 1, packed as the texture record has it.
    std::vector<uint8_t> chain;
    // Counting the lod up goes from the 128 x 128 level down to 1 x 1. The source has no padding,
    // hence 21845 bytes, while the board's copy takes 21856 because the 4-byte and 1-byte levels
    // each fill 8.
    for (int lod = GR_LOD_128; lod <= GR_LOD_1; lod++)
        chain.insert(chain.end(), (size_t)(256 >> lod) * (256 >> lod), (uint8_t)(lod + 1));
    ASSERT_EQ(chain.size(), 21845u);
    GrTexInfo info{GR_LOD_1, GR_LOD_128, GR_ASPECT_1x1, GR_TEXFMT_P_8, chain.data()};
    // Not zero, so that the byte just before the texture can be checked too.
    const FxU32 base = 4096;
    grTexDownloadMipMap(GR_TMU0, base, GR_MIPMAPLEVELMASK_BOTH, &info);
    const uint8_t* memory = board_texture_memory();
    // Each offset is the sum of the rounded sizes before it: the 2 x 2 level starts at 21840 and
    // holds 4 bytes, and the 1 x 1 level follows at 21848, not 21844.
    const struct {
        uint32_t offset, bytes, gap;
        uint8_t value;
    } levels[] = {{0, 16384, 0, 2},     {16384, 4096, 0, 3}, {20480, 1024, 0, 4}, {21504, 256, 0, 5},
                  {21760, 64, 0, 6},    {21824, 16, 0, 7},   {21840, 4, 4, 8},    {21848, 1, 7, 9}};
    for (const auto& level : levels) {
        for (uint32_t k = 0; k < level.bytes; k++)
            ASSERT_EQ(memory[base + level.offset + k], level.value) << "level at " << level.offset;
        for (uint32_t k = 0; k < level.gap; k++)  // the rounding is not written
            ASSERT_EQ(memory[base + level.offset + level.bytes + k], 0) << "after level at " << level.offset;
    }
    // The neighbours on both sides keep the zero of a fresh board; base + 21856 is the first byte
    // after the last level's rounding.
    EXPECT_EQ(memory[base - 1], 0);
    EXPECT_EQ(memory[base + 21856], 0);
}

TEST_F(TextureMemoryTest, Download565KeepsTexelsLittleEndian)
{
    uint16_t texels[8 * 4];
    // Both bytes change from texel to texel and differ from each other, so swapped bytes or a
    // shifted copy would show. The first texel must lie in memory as 0x34, 0x12.
    for (int k = 0; k < 32; k++)
        texels[k] = (uint16_t)(0x1234 + 0x0101 * k);
    GrTexInfo info{GR_LOD_8, GR_LOD_8, GR_ASPECT_2x1, GR_TEXFMT_RGB_565, texels};
    grTexDownloadMipMap(GR_TMU0, 100000, GR_MIPMAPLEVELMASK_BOTH, &info);
    const uint8_t* memory = board_texture_memory();
    for (int k = 0; k < 32; k++)
        ASSERT_EQ(memory[100000 + 2 * k] | memory[100000 + 2 * k + 1] << 8, texels[k]);
}

TEST_F(TextureMemoryTest, DownloadPastTheEndIsRefusedWhole)
{
    std::vector<uint8_t> chain(21845, 0xAB);
    GrTexInfo info{GR_LOD_1, GR_LOD_128, GR_ASPECT_1x1, GR_TEXFMT_P_8, chain.data()};
    const FxU32 address = grTexMaxAddress(GR_TMU0) - 21855;  // one byte short of 21856
    grTexDownloadMipMap(GR_TMU0, address, GR_MIPMAPLEVELMASK_BOTH, &info);
    const uint8_t* memory = board_texture_memory();
    // The larger levels would have fitted, yet none of their bytes may appear: the whole size is
    // checked before anything is written.
    for (FxU32 k = address; k < grTexMaxAddress(GR_TMU0); k++)
        ASSERT_EQ(memory[k], 0);
    grTexDownloadMipMap(GR_TMU0, address - 1, GR_MIPMAPLEVELMASK_BOTH, &info);  // fits exactly
    EXPECT_EQ(memory[address - 1], 0xAB);
    EXPECT_EQ(memory[address - 1 + 21848], 0xAB);  // the 1 x 1 level's byte
}

TEST_F(TextureMemoryTest, SourcePastTheEndDrawsBlack)
{
    engine_state();
    solid_texture(0xF8F8F8);
    // This first drawing proves the state and palette work and leaves the pixel light, so the 0
    // read later must come from the second rectangle being drawn black, not from its being
    // skipped.
    fill_rect(0, 0, 8, 8);
    EXPECT_EQ(pixel(2, 2), rgb565(0xF8, 0xF8, 0xF8));
    GrTexInfo info{GR_LOD_1, GR_LOD_128, GR_ASPECT_1x1, GR_TEXFMT_P_8, nullptr};
    grTexSource(GR_TMU0, grTexMaxAddress(GR_TMU0) - 100, GR_MIPMAPLEVELMASK_BOTH, &info);
    fill_rect(0, 0, 8, 8);
    EXPECT_EQ(pixel(2, 2), 0);
}

TEST_F(TextureMemoryTest, PaletteEntriesAreRgb)
{
    engine_state();
    // With point sampling the pixel comes from a single texel, without the bilinear filter.
    grTexFilterMode(GR_TMU0, GR_TEXTUREFILTER_POINT_SAMPLED, GR_TEXTUREFILTER_POINT_SAMPLED);
    solid_texture(0xFF00F8FC);  // the top byte is not colour
    fill_rect(0, 0, 4, 4);
    EXPECT_EQ(pixel(1, 1), rgb565(0x00, 0xF8, 0xF8));
    EXPECT_EQ(pixel(1, 1) & 31, 31);
}

using BoardLifeTest = BoardTest;

TEST_F(BoardLifeTest, QueryFindsOneBoardUnlessThereIsNone)
{
    GrHwConfiguration hw;
    EXPECT_TRUE(grSstQueryBoards(&hw));
    EXPECT_EQ(hw.num_sst, 1);
    EXPECT_EQ(hw.SSTs[0].tmu_count, 1);
    EXPECT_EQ(hw.SSTs[0].tmu_ram_mb, 2);
    EXPECT_TRUE(grSstQueryHardware(&hw));
    platform_set_fault(FAULT_NO_BOARD, true);
    // With no board the count is what tells the caller, so the return value is not checked here.
    grSstQueryBoards(&hw);
    EXPECT_EQ(hw.num_sst, 0);
    EXPECT_FALSE(grSstQueryHardware(&hw));
}

TEST_F(BoardLifeTest, WindowOpensAtEitherHeightAndOnlyOnce)
{
    EXPECT_EQ(board_window_height(), 480);
    EXPECT_FALSE(grSstWinOpen(0, GR_RESOLUTION_640x400, GR_REFRESH_60Hz, GR_COLORFORMAT_ABGR, GR_ORIGIN_UPPER_LEFT,
                              2, 1));  // already open
    grSstWinClose();
    EXPECT_FALSE(board_window_is_open());
    // The window is closed by now, so only the resolution can be the reason for this refusal.
    EXPECT_FALSE(grSstWinOpen(0, 3, GR_REFRESH_60Hz, GR_COLORFORMAT_ABGR, GR_ORIGIN_UPPER_LEFT, 2, 1));
    ASSERT_TRUE(grSstWinOpen(0, GR_RESOLUTION_640x400, GR_REFRESH_60Hz, GR_COLORFORMAT_ABGR, GR_ORIGIN_UPPER_LEFT,
                             2, 1));
    EXPECT_EQ(board_window_height(), 400);
}

TEST_F(BoardLifeTest, WindowFaultFailsTheOpen)
{
    // An open window would make the next open fail anyway, so it is closed first to leave the
    // fault as the only cause.
    grSstWinClose();
    platform_set_fault(FAULT_BOARD_WINDOW, true);
    EXPECT_FALSE(grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_ABGR, GR_ORIGIN_UPPER_LEFT,
                              2, 1));
    EXPECT_FALSE(board_window_is_open());
}

TEST_F(BoardLifeTest, NothingIsDrawnWithoutAWindow)
{
    engine_state();
    solid_texture(0xF8F8F8);
    grSstWinClose();
    fill_rect(0, 0, 8, 8);
    // The fixture cleared this pixel to black, so 0 means the rectangle left no mark.
    EXPECT_EQ(pixel(2, 2), 0);
    grGlideShutdown();
    EXPECT_FALSE(grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_ABGR, GR_ORIGIN_UPPER_LEFT,
                              2, 1));
}

TEST_F(BoardLifeTest, ClearFillsTheBackBufferInTheWindowsColourFormat)
{
    grBufferClear(0x00102030, 0, 0);  // ABGR: red 0x30, green 0x20, blue 0x10
    EXPECT_EQ(pixel(0, 0), rgb565(0x30, 0x20, 0x10));
    EXPECT_EQ(pixel(639, 479), rgb565(0x30, 0x20, 0x10));
    EXPECT_EQ(board_back_buffer()[480 * BOARD_STRIDE_PIXELS - 1], 0);  // outside the window's width
}

using FrameBufferTest = BoardTest;

TEST_F(FrameBufferTest, LockGivesTheBackBufferWithA2048ByteStride)
{
    GrLfbInfo_t info{};
    info.size = 20;
    ASSERT_TRUE(grLfbLock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_ANY, GR_ORIGIN_UPPER_LEFT, FXFALSE,
                          &info));
    EXPECT_EQ(info.strideInBytes, 2048u);
    EXPECT_EQ(info.lfbPtr, board_back_buffer());
    uint16_t* p = (uint16_t*)info.lfbPtr;
    // 2048 bytes are 1024 pixels of 16 bits, so this is column 5 of row 3, read back below as
    // pixel(5, 3).
    p[3 * 1024 + 5] = 0x1234;
    EXPECT_FALSE(grLfbLock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_ANY, GR_ORIGIN_UPPER_LEFT,
                           FXFALSE, &info));  // already locked
    EXPECT_TRUE(grLfbUnlock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER));
    EXPECT_FALSE(grLfbUnlock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER));
    EXPECT_EQ(pixel(5, 3), 0x1234);
}

TEST_F(FrameBufferTest, LockFaultAndClosedWindowFail)
{
    GrLfbInfo_t info{};
    info.size = 20;
    platform_set_fault(FAULT_BOARD_LFB_LOCK, true);
    EXPECT_FALSE(grLfbLock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_ANY, GR_ORIGIN_UPPER_LEFT,
                           FXFALSE, &info));
    // Cleared so that the next refusal can only come from the closed window.
    platform_set_fault(FAULT_BOARD_LFB_LOCK, false);
    grSstWinClose();
    EXPECT_FALSE(grLfbLock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_ANY, GR_ORIGIN_UPPER_LEFT,
                           FXFALSE, &info));
}

TEST_F(FrameBufferTest, ReadRegionCopiesARectangle)
{
    // Neighbours in a row differ by 7 and rows by 131, so a misplaced copy shows. The sum can pass
    // 16 bits: the last pixel's 67222 is stored as 1686, which is why the expected values are cast
    // as well.
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            board_back_buffer()[y * BOARD_STRIDE_PIXELS + x] = (uint16_t)(x * 7 + y * 131);
    // Three rows 100 bytes apart, each receiving 5 pixels or 10 bytes; the 0xEE filling shows any
    // byte written beyond them.
    std::vector<uint8_t> out(3 * 100 + 10, 0xEE);
    ASSERT_TRUE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 10, 20, 5, 3, 100, out.data()));
    for (int row = 0; row < 3; row++) {
        for (int k = 0; k < 5; k++) {
            uint16_t v = (uint16_t)(out[row * 100 + 2 * k] | out[row * 100 + 2 * k + 1] << 8);
            EXPECT_EQ(v, (uint16_t)((10 + k) * 7 + (20 + row) * 131));
        }
        EXPECT_EQ(out[row * 100 + 10], 0xEE);  // beyond the rectangle's width
    }
    // The whole screen, as a screen shot reads it.
    std::vector<uint16_t> shot(640 * 480);
    ASSERT_TRUE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 0, 0, 640, 480, 1280, shot.data()));
    EXPECT_EQ(shot[479 * 640 + 639], (uint16_t)(639 * 7 + 479 * 131));
}

TEST_F(FrameBufferTest, ReadRegionOutsideTheWindowCopiesNothing)
{
    std::vector<uint8_t> out(4000, 0xEE);
    // One pixel too far: 636 + 5 is 641 columns, and in the next call 478 + 3 is 481 rows.
    EXPECT_FALSE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 636, 0, 5, 1, 100, out.data()));
    EXPECT_FALSE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 0, 478, 1, 3, 100, out.data()));
    // In 32 bits this x plus the width wraps round to 4, so a bounds check on the plain sum would
    // let it through.
    EXPECT_FALSE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 0xFFFFFFF0u, 0, 20, 1, 100, out.data()));
    EXPECT_FALSE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 0, 0, 20, 1, 30, out.data()));  // stride below the width
    for (uint8_t b : out)
        ASSERT_EQ(b, 0xEE);
}

struct Presented {
    int frames = 0;
    int32_t width = 0, height = 0, pitch = 0;
    uint16_t first_pixel = 0;
};
// The sink is a plain function with no state of its own, so it leaves its record here, and the
// test resets it before use.
Presented presented;

void sink(const uint16_t* pixels, int32_t width, int32_t height, int32_t pitch)
{
    presented.frames++;
    presented.width = width;
    presented.height = height;
    presented.pitch = pitch;
    presented.first_pixel = pixels[0];
}

TEST_F(FrameBufferTest, SwapShowsTheBackBufferUnlessDeactivated)
{
    presented = Presented{};
    scripted_set_frame_sink(sink);
    board_back_buffer()[0] = 0x4321;
    // Kept from before the swap, to show that the swap exchanges the buffers instead of copying
    // pixels: the same address must become the front buffer.
    uint16_t* drawn = board_back_buffer();
    grBufferSwap(0);
    EXPECT_EQ(board_front_buffer(), drawn);
    EXPECT_EQ(presented.frames, 1);
    EXPECT_EQ(presented.width, 640);
    EXPECT_EQ(presented.height, 480);
    EXPECT_EQ(presented.pitch, 2048);
    EXPECT_EQ(presented.first_pixel, 0x4321);
    EXPECT_NE(board_back_buffer(), drawn);

    grSstControl(GR_CONTROL_DEACTIVATE);
    // While deactivated the swap must not reach the sink, so the frame count stays at 1.
    grBufferSwap(0);
    EXPECT_EQ(presented.frames, 1);
    grSstControl(GR_CONTROL_ACTIVATE);
    grSstWinClose();
    ASSERT_TRUE(grSstWinOpen(0, GR_RESOLUTION_640x400, GR_REFRESH_60Hz, GR_COLORFORMAT_ABGR, GR_ORIGIN_UPPER_LEFT,
                             2, 1));
    grBufferSwap(0);
    EXPECT_EQ(presented.frames, 2);
    EXPECT_EQ(presented.height, 400);
    scripted_set_frame_sink(nullptr);
}

TEST_F(FrameBufferTest, ClearColourMarksTheBackBufferAfterEachSwap)
{
    board_back_buffer()[0] = 0x1111;
    board_set_clear_colour(0xF81F);
    grBufferSwap(0);
    // The fill comes after the exchange, so the frame just shown keeps its pixels and only the new
    // back buffer takes the colour.
    EXPECT_EQ(board_front_buffer()[0], 0x1111);
    EXPECT_EQ(board_back_buffer()[0], 0xF81F);
    EXPECT_EQ(board_back_buffer()[479 * BOARD_STRIDE_PIXELS + 639], 0xF81F);
    // A negative colour turns the filling off.
    board_set_clear_colour(-1);
    board_back_buffer()[0] = 0x2222;
    // Two swaps bring the same buffer round to the back again, so 0x2222 survives only if neither
    // swap filled it.
    grBufferSwap(0);
    grBufferSwap(0);
    EXPECT_EQ(board_back_buffer()[0], 0x2222);
}

}  // namespace
