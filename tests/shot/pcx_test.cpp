// The PCX writer, checked byte by byte on small images and through a decoder of our own
// (and ImageMagick's, when installed) on larger ones; then the screen shot of each
// rasteriser through the scripted display and the emulated board.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "display/ddraw_display.h"
#include "display/display.h"
#include "geom/camera.h"
#include "platform/faults.h"
#include "platform/board/glide.h"
#include "shot/pcx.h"

namespace {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened gives an empty vector, so the size checks in the
// tests report it.
std::vector<uint8_t> read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Joins two bytes, low byte first: 0x7F, 0x02 gives 0x027F, which is 639. It has no bounds check,
// so callers assert the file size before they use it.
uint16_t word_at(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// 8-bit red, green, blue of a 16-bit pixel: the expansion the file must hold.
struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
// Widens each channel by shifting and leaves the low bits zero, so full white is 248, 252, 248 in
// 5-6-5 and 248 three times in 5-5-5, not 255.
Rgb expand(uint16_t p, bool five_five_five)
{
    // The mask on red drops bit 15, which is no part of a 5-5-5 colour. The 5-6-5 red below needs
    // no mask because it fills the top five bits.
    if (five_five_five)
        return {static_cast<uint8_t>(((p >> 10) & 31) << 3), static_cast<uint8_t>(((p >> 5) & 31) << 3),
                static_cast<uint8_t>((p & 31) << 3)};
    return {static_cast<uint8_t>((p >> 11) << 3), static_cast<uint8_t>(((p >> 5) & 63) << 2),
            static_cast<uint8_t>((p & 31) << 3)};
}

// Decodes the image data of a 3-plane PCX file, checking that no run crosses a plane.
std::vector<Rgb> decode_pcx(const std::vector<uint8_t>& file, int width, int height)
{
    // Starts as all zeros, so a file that ends early gives black for the pixels that were not
    // reached.
    std::vector<Rgb> image(static_cast<size_t>(width) * height);
    size_t at = 128;
    for (int y = 0; y < height; y++)
        for (int plane = 0; plane < 3; plane++) {
            int x = 0;
            while (x < width) {
                EXPECT_LT(at, file.size());
                // The expectation above only records the failure; this return is what stops the
                // loop reading past the end.
                if (at >= file.size())
                    return image;
                uint8_t b = file[at++];
                int count = 1;
                // A byte of 0xC0 or more holds a run length in its low six bits and the value
                // follows it: 0xC2, 0x08 is two pixels of 8. Smaller bytes are a single pixel.
                if (b >= 0xC0) {
                    count = b - 0xC0;
                    b = file[at++];
                }
                // An overlong run is reported here, and the loop below still stops at width, so no
                // write leaves the row.
                EXPECT_LE(x + count, width) << "run crosses the end of a plane at row " << y;
                for (int k = 0; k < count && x < width; k++, x++) {
                    Rgb& p = image[static_cast<size_t>(y) * width + x];
                    (plane == 0 ? p.r : plane == 1 ? p.g : p.b) = b;
                }
            }
        }
    EXPECT_EQ(at, file.size()) << "bytes after the image data";
    return image;
}

// An image with every kind of run: long flat stretches, noise, and values at and above 192.
std::vector<uint16_t> test_image(int width, int height, int row_pixels)
{
    std::vector<uint16_t> pixels(static_cast<size_t>(row_pixels) * height, 0xDEAD);   // padding: never encoded
    // The fixed seed makes each call with the same sizes give the same image, so a failure can be
    // repeated.
    uint32_t seed = 12345;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            seed = seed * 1103515245u + 12345u;
            // Every third row is flat for 70 pixels at a time, longer than the 63 a run can hold,
            // so the writer must split it. The other rows take the high half of the generator,
            // whose low bits repeat sooner.
            uint16_t p = (y % 3 == 0) ? static_cast<uint16_t>(x / 70 * 0x1234) : static_cast<uint16_t>(seed >> 16);
            pixels[static_cast<size_t>(y) * row_pixels + x] = p;
        }
    return pixels;
}

// Runs each test inside an empty directory of its own, because the shots land under the relative
// name test.pcx and several tests check that no such file exists.
class PcxTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        // A parameterised test's name holds a slash, as in RowEncodesToTheseBytes/white, which
        // would otherwise make a nested path.
        for (char& c : name)
            if (c == '/')
                c = '_';
        old_dir = fs::current_path();
        // The process id keeps test programs running side by side apart, and the test name keeps
        // the tests of one program apart.
        dir = fs::temp_directory_path() / ("quarnel_shot_" + std::to_string(getpid()) + "_" + name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
    }
    void TearDown() override
    {
        // Step out before deleting: a process left in a removed directory would make the next
        // SetUp fail when it asks for the current path.
        fs::current_path(old_dir);
        fs::remove_all(dir);
    }
    fs::path old_dir, dir;
};

TEST_F(PcxTest, HeaderOfA640By480Shot)
{
    std::vector<uint16_t> black(640 * 480, 0);
    pcx_save("test.pcx", 16, black.data(), 640, 480, 1280);
    std::vector<uint8_t> f = read_bytes("test.pcx");
    // A plane of 640 equal pixels takes eleven runs of two bytes, so a row of three planes takes
    // 66. The assertion also guards the indexing below.
    ASSERT_EQ(f.size(), 128u + 480u * 66u);
    EXPECT_EQ(f[0], 0x0A);
    EXPECT_EQ(f[1], 0x05);
    EXPECT_EQ(f[2], 0x01);
    EXPECT_EQ(f[3], 0x08);
    EXPECT_EQ(word_at(f, 4), 0);
    EXPECT_EQ(word_at(f, 6), 0);
    // The header holds the last column and row, not the size: 639 for a width of 640.
    EXPECT_EQ(word_at(f, 8), 639);
    EXPECT_EQ(word_at(f, 10), 479);
    EXPECT_EQ(word_at(f, 12), 150);
    EXPECT_EQ(word_at(f, 14), 150);
    for (int i = 16; i < 65; i++)
        EXPECT_EQ(f[i], 0) << i;
    EXPECT_EQ(f[65], 3);
    EXPECT_EQ(word_at(f, 66), 640);
    EXPECT_EQ(word_at(f, 68), 1);
    for (int i = 70; i < 128; i++)
        EXPECT_EQ(f[i], 0) << i;
}

// 640 is 10 times 63 plus 10, so each plane is ten pairs starting 0xFF (0xC0 + 63) and one
// starting 0xCA (0xC0 + 10).
TEST_F(PcxTest, BlackRowIsTenFullRunsAndOneOfTenPerPlane)
{
    std::vector<uint16_t> black(640, 0);
    pcx_save("test.pcx", 16, black.data(), 640, 1, 1280);
    std::vector<uint8_t> f = read_bytes("test.pcx");
    std::vector<uint8_t> plane;
    for (int i = 0; i < 10; i++)
        plane.insert(plane.end(), {0xFF, 0x00});
    plane.insert(plane.end(), {0xCA, 0x00});
    std::vector<uint8_t> want;
    for (int p = 0; p < 3; p++)
        want.insert(want.end(), plane.begin(), plane.end());
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 128, f.end()), want);
}

struct RunCase {
    // Becomes the end of the test's name through the function at the foot of the suite, so it must
    // be unique and use only letters, digits and underscores.
    const char* name;
    // One row of pixels; its length is also the image width.
    std::vector<uint16_t> row;
    bool five_five_five;
    std::vector<uint8_t> data;   // the encoded red, green and blue planes
};

// Takes WithParamInterface instead of TestWithParam because PcxTest already brings in
// testing::Test.
class PcxRunTest : public PcxTest, public testing::WithParamInterface<RunCase> {};

TEST_P(PcxRunTest, RowEncodesToTheseBytes)
{
    const RunCase& c = GetParam();
    pcx_save("test.pcx", c.five_five_five ? 15 : 16, c.row.data(), static_cast<uint16_t>(c.row.size()), 1,
             static_cast<uint16_t>(c.row.size() * 2));
    std::vector<uint8_t> f = read_bytes("test.pcx");
    // Stops a short file here, as an iterator 128 past the start would lie outside the vector.
    ASSERT_GE(f.size(), 128u);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 128, f.end()), c.data);
}

std::vector<uint16_t> repeat(uint16_t p, int n) { return std::vector<uint16_t>(static_cast<size_t>(n), p); }

// Each case is worked out by hand from the pixel. 0x8210 in 5-6-5 is 16 in every channel, which
// gives 0x80, 0x40, 0x80 because green shifts by two and the others by three. In the runs of 64,
// the pixel left over after 63 is a plain byte when it is 0x08 but needs 0xC1 in front when it is
// 0xF8.
INSTANTIATE_TEST_SUITE_P(
    Cases, PcxRunTest,
    testing::Values(
        // Red 248 alone needs a count byte (top bits set); green 0x80 alone stands for itself.
        RunCase{"lone_248_and_lone_0x80", {0xF800 | (32 << 5)}, false, {0xC1, 0xF8, 0x80, 0x00}},
        RunCase{"white", {0xFFFF}, false, {0xC1, 0xF8, 0xC1, 0xFC, 0xC1, 0xF8}},
        RunCase{"white_555", {0x7FFF}, true, {0xC1, 0xF8, 0xC1, 0xF8, 0xC1, 0xF8}},
        RunCase{"bit_15_ignored_in_555", {0xFC00}, true, {0xC1, 0xF8, 0x00, 0x00}},
        RunCase{"channels_565", {0x8210}, false, {0x80, 0x40, 0x80}},
        RunCase{"channels_555", {0x4210}, true, {0x80, 0x80, 0x80}},
        RunCase{"run_of_2", {0x0800, 0x0800}, false, {0xC2, 0x08, 0xC2, 0x00, 0xC2, 0x00}},
        RunCase{"run_of_63", repeat(0x0800, 63), false, {0xFF, 0x08, 0xFF, 0x00, 0xFF, 0x00}},
        RunCase{"run_of_64_splits", repeat(0x0800, 64), false, {0xFF, 0x08, 0x08, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00}},
        RunCase{"run_of_64_high_value", repeat(0xF800, 64), false,
                {0xFF, 0xF8, 0xC1, 0xF8, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00}},
        RunCase{"changes_end_runs", {0x0800, 0x1000, 0x1000, 0x0800}, false,
                {0x08, 0xC2, 0x10, 0x08, 0xC4, 0x00, 0xC4, 0x00}}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// Blue ends the first row with 8 and red starts the second with 8, so a writer that carried the
// run on would emit 0xC4, 0x08 at the join.
TEST_F(PcxTest, RunsNeverCrossIntoTheNextRow)
{
    std::vector<uint16_t> grey(2 * 2, 0x0821);   // 8, 4, 8 everywhere
    pcx_save("test.pcx", 16, grey.data(), 2, 2, 4);
    std::vector<uint8_t> f = read_bytes("test.pcx");
    std::vector<uint8_t> row = {0xC2, 0x08, 0xC2, 0x04, 0xC2, 0x08};
    std::vector<uint8_t> want = row;
    want.insert(want.end(), row.begin(), row.end());
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 128, f.end()), want);
}

// Large enough to pass through the 16384-byte output buffer many times, read with a pitch
// wider than the rows, decoded back pixel by pixel.
TEST_F(PcxTest, LargeImageDecodesToTheExpandedPixels)
{
    for (bool five : {false, true}) {
        // The 32 extra pixels per row hold padding; encoding them, or stepping by the width
        // instead of the pitch, would put the decoded image out of place.
        const int w = 640, h = 480, row_pixels = 672;
        std::vector<uint16_t> pixels = test_image(w, h, row_pixels);
        pcx_save("test.pcx", five ? 15 : 16, pixels.data(), w, h, row_pixels * 2);
        std::vector<uint8_t> f = read_bytes("test.pcx");
        // More than 65536 bytes, so the comparison covers data written after several refills of
        // the buffer.
        ASSERT_GT(f.size(), 4u * 16384u);
        std::vector<Rgb> image = decode_pcx(f, w, h);
        // Mismatches are counted and checked once, since one expectation per pixel could print up
        // to 307200 failures.
        int wrong = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                wrong += !(image[static_cast<size_t>(y) * w + x] == expand(pixels[static_cast<size_t>(y) * row_pixels + x], five));
        EXPECT_EQ(wrong, 0) << (five ? "5-5-5" : "5-6-5");
    }
}

TEST_F(PcxTest, ImageMagickReadsTheSamePixels)
{
    // The shell's own lookup returns non-zero when the tool is absent, and the test is then
    // skipped, not failed.
    if (std::system("command -v convert > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    const int w = 200, h = 120;
    std::vector<uint16_t> pixels = test_image(w, h, w);
    pcx_save("test.pcx", 16, pixels.data(), w, h, w * 2);
    ASSERT_EQ(std::system("convert test.pcx out.ppm"), 0);
    std::vector<uint8_t> ppm = read_bytes("out.ppm");
    // Only the start of the file is parsed as text, and the minimum keeps the range valid when the
    // file is shorter than 32 bytes.
    std::string head(ppm.begin(), ppm.begin() + std::min<size_t>(ppm.size(), 32));
    std::istringstream in(head);
    std::string magic;
    int pw, ph, maxval;
    in >> magic >> pw >> ph >> maxval;
    ASSERT_EQ(magic, "P6");
    ASSERT_EQ(pw, w);
    ASSERT_EQ(ph, h);
    // A maximum of 255 means one byte per sample, which the size and offsets below rely on.
    ASSERT_EQ(maxval, 255);
    // Reading maxval stops right after its digits, and one whitespace byte separates them from the
    // pixels.
    size_t data = static_cast<size_t>(in.tellg()) + 1;
    ASSERT_EQ(ppm.size(), data + static_cast<size_t>(w) * h * 3);
    int wrong = 0;
    for (int i = 0; i < w * h; i++) {
        Rgb want = expand(pixels[i], false);
        wrong += ppm[data + 3 * i] != want.r || ppm[data + 3 * i + 1] != want.g || ppm[data + 3 * i + 2] != want.b;
    }
    EXPECT_EQ(wrong, 0);
}

// Tries two causes of failure: a directory that does not exist and one without write permission.
TEST_F(PcxTest, FileThatCannotBeCreatedWritesNothing)
{
    std::vector<uint16_t> pixels(4, 0xFFFF);
    pcx_save("no_such_dir/test.pcx", 16, pixels.data(), 2, 2, 4);
    EXPECT_FALSE(fs::exists("no_such_dir"));
    fs::create_directory("ro");
    // Execute permission stays on so that the exists call can still look inside the directory.
    fs::permissions("ro", fs::perms::owner_read | fs::perms::owner_exec);
    pcx_save("ro/test.pcx", 16, pixels.data(), 2, 2, 4);
    // The result is kept first and the permissions restored before the check, so cleaning up does
    // not depend on the outcome.
    bool created = fs::exists("ro/test.pcx");
    fs::permissions("ro", fs::perms::owner_all);
    if (geteuid() != 0) {   // root writes through permissions
        EXPECT_FALSE(created);
    }
}

// The old file is far longer than the new one, so a writer that did not truncate would leave its
// tail. One black pixel takes a single zero byte in each of the three planes.
TEST_F(PcxTest, ExistingFileIsReplacedWhole)
{
    std::vector<uint8_t> big(100000, 0x77);
    std::ofstream("test.pcx", std::ios::binary).write(reinterpret_cast<const char*>(big.data()), 100000);
    std::vector<uint16_t> pixel(1, 0);
    pcx_save("test.pcx", 16, pixel.data(), 1, 1, 2);
    EXPECT_EQ(read_bytes("test.pcx").size(), 128u + 3u);
}

// The screen shot of each rasteriser, through the scripted 2D display and emulated board.
class ScreenShotTest : public PcxTest {
protected:
    void TearDown() override
    {
        // A test that stops at a failed assertion may leave the fault on, and later tests would
        // then see their locks fail.
        platform_set_fault(FAULT_DD_LOCK, false);
        PcxTest::TearDown();
    }
    // A 640 x 480 x 16 flipping chain whose back buffer holds the test image.
    void open_display(DirectDraw** dd, DirectDrawSurface** primary, std::vector<uint16_t>* drawn)
    {
        // The ASSERT macros return from the function they stand in and so need a void one; results
        // go back through the pointers.
        ASSERT_EQ(direct_draw_create(dd), DD_OK);
        ASSERT_EQ(dd_set_cooperative_level(*dd, nullptr, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
        ASSERT_EQ(dd_set_display_mode(*dd, 640, 480, 16), DD_OK);
        DDSurfaceDesc desc{};
        desc.size = DDSURFACEDESC_SIZE;
        desc.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        desc.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
        desc.back_buffer_count = 1;
        ASSERT_EQ(dd_create_surface(*dd, &desc, primary), DD_OK);
        // Fills the shared back_buffer that save_screen_shot reads, not a variable of this
        // fixture.
        ASSERT_EQ(dd_get_attached_surface(*primary, DDSCAPS_BACKBUFFER, &back_buffer), DD_OK);
        DDSurfaceDesc lock{};
        lock.size = DDSURFACEDESC_SIZE;
        ASSERT_EQ(dd_lock(back_buffer, &lock, DDLOCK_WAIT), DD_OK);
        // The pitch is in bytes and a pixel takes two.
        int row_pixels = lock.pitch / 2;
        ASSERT_GT(row_pixels, 640);   // a padded pitch, so the shot must use it
        *drawn = test_image(640, 480, 640);
        uint16_t* px = static_cast<uint16_t*>(lock.surface);
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++)
                px[y * row_pixels + x] = (*drawn)[y * 640 + x];
        // The lock has to be given back before a shot, which takes its own and fails while another
        // is held.
        ASSERT_EQ(dd_unlock(back_buffer), DD_OK);
        camera_set_screen(&camera, 640, 480);
        camera.bits_per_pixel = 16;
        camera.rasteriser = RASTERISER_SOFTWARE;
    }
    void close_display(DirectDraw* dd, DirectDrawSurface* primary)
    {
        dd_release_surface(back_buffer);
        dd_release_surface(primary);
        dd_release(dd);
        // Cleared so that a shot taken after closing finds no display instead of a released
        // surface.
        back_buffer = nullptr;
    }
    Camera camera{};   // what the shot is told: the rasteriser, the screen size and depth
};

TEST_F(ScreenShotTest, SoftwareShotSavesTheBackBufferAndUnlocksIt)
{
    DirectDraw* dd;
    DirectDrawSurface* primary;
    std::vector<uint16_t> drawn;
    open_display(&dd, &primary, &drawn);
    save_screen_shot(&camera);
    std::vector<uint8_t> f = read_bytes("test.pcx");
    ASSERT_GT(f.size(), 128u);
    EXPECT_EQ(word_at(f, 8), 639);
    std::vector<Rgb> image = decode_pcx(f, 640, 480);
    int wrong = 0;
    for (int i = 0; i < 640 * 480; i++)
        wrong += !(image[i] == expand(drawn[i], false));
    EXPECT_EQ(wrong, 0);
    DDSurfaceDesc lock{};
    lock.size = DDSURFACEDESC_SIZE;
    EXPECT_EQ(dd_lock(back_buffer, &lock, DDLOCK_WAIT), DD_OK);   // the shot gave the lock back
    dd_unlock(back_buffer);
    close_display(dd, primary);
}

// Each step breaks one condition and leaves the rest good. They share a directory, so a file
// written by one step would also fail the steps after it.
TEST_F(ScreenShotTest, FailedLockOrNoDisplayOrNoRasteriserWritesNothing)
{
    DirectDraw* dd;
    DirectDrawSurface* primary;
    std::vector<uint16_t> drawn;
    open_display(&dd, &primary, &drawn);
    platform_set_fault(FAULT_DD_LOCK, true);
    save_screen_shot(&camera);
    EXPECT_FALSE(fs::exists("test.pcx"));
    // Turned off before the test takes a lock itself, which would otherwise fail too.
    platform_set_fault(FAULT_DD_LOCK, false);

    DDSurfaceDesc lock{};   // the frame holds the back buffer: the shot's lock fails
    lock.size = DDSURFACEDESC_SIZE;
    ASSERT_EQ(dd_lock(back_buffer, &lock, DDLOCK_WAIT), DD_OK);
    save_screen_shot(&camera);
    EXPECT_FALSE(fs::exists("test.pcx"));
    dd_unlock(back_buffer);

    camera.rasteriser = RASTERISER_NONE;
    save_screen_shot(&camera);
    EXPECT_FALSE(fs::exists("test.pcx"));
    close_display(dd, primary);

    camera.rasteriser = RASTERISER_SOFTWARE;   // display closed: no back buffer
    save_screen_shot(&camera);
    EXPECT_FALSE(fs::exists("test.pcx"));
}

TEST_F(ScreenShotTest, VoodooShotReadsTheBoardsBackBuffer)
{
    grGlideInit();
    grSstSelect(0);
    // Two colour buffers are asked for, so there is a back buffer to draw in.
    ASSERT_TRUE(grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_ARGB, GR_ORIGIN_UPPER_LEFT, 2, 1));
    GrLfbInfo_t info{};
    info.size = 20;
    ASSERT_TRUE(grLfbLock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_565, GR_ORIGIN_UPPER_LEFT, FXFALSE,
                          &info));
    std::vector<uint16_t> drawn = test_image(640, 480, 640);
    uint16_t* px = static_cast<uint16_t*>(info.lfbPtr);
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            px[y * (info.strideInBytes / 2) + x] = drawn[y * 640 + x];
    grLfbUnlock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER);

    camera_set_screen(&camera, 640, 480);
    camera.bits_per_pixel = 16;
    camera.rasteriser = RASTERISER_VOODOO;
    // Taken while the board is still open, since a closed one gives no file. The saved file
    // outlasts the shutdown and is read afterwards.
    save_screen_shot(&camera);
    grSstWinClose();
    grGlideShutdown();

    std::vector<uint8_t> f = read_bytes("test.pcx");
    ASSERT_GT(f.size(), 128u);
    std::vector<Rgb> image = decode_pcx(f, 640, 480);
    int wrong = 0;
    for (int i = 0; i < 640 * 480; i++)
        wrong += !(image[i] == expand(drawn[i], false));
    EXPECT_EQ(wrong, 0);
}

// The camera names the Voodoo but this test opens no board, so the shot has to notice that by
// itself.
TEST_F(ScreenShotTest, VoodooShotWithTheBoardClosedWritesNothing)
{
    camera_set_screen(&camera, 640, 480);
    camera.rasteriser = RASTERISER_VOODOO;
    save_screen_shot(&camera);
    EXPECT_FALSE(fs::exists("test.pcx"));
}

}  // namespace
