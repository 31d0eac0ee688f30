// The PNG and PCX files: what is written reads back, the same pixels give the same bytes,
// and every failure is reported, never crashed on.

#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "image/pcx_read.h"
#include "image/png_file.h"

namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own under the temporary directory and removes it
// afterwards. The process id and test name in the path keep tests that run at the same time apart.
class PngFile : public testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("quarnel_image_" + std::to_string(getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, so a folder left by a run that was cut short could still
        // be there.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }

    struct Refusal {
        const char* name;   // a file of the test's folder
        const char* says;   // a part of the message
    };
    using Reader = bool (*)(const std::string&, std::vector<uint8_t>*, int32_t*, int32_t*, std::string*);
    // Each file refused by read, with a message that says why.
    void expect_refused(Reader read, std::initializer_list<Refusal> cases) const
    {
        for (const Refusal& c : cases) {
            std::vector<uint8_t> rgb;
            int32_t w = 0, h = 0;
            std::string error;
            EXPECT_FALSE(read(path(c.name), &rgb, &w, &h, &error)) << c.name;
            // Only a part of the message is compared, so the reader may add the path or other
            // detail around it.
            EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        }
    }

    fs::path dir;
};

// A file that cannot be opened gives an empty string, so callers assert that the write succeeded
// first.
std::string file_bytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void put_bytes(const std::string& file, const std::string& bytes)
{
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before a reader opens it.
    std::ofstream(file, std::ios::binary) << bytes;
}

// A PNG of any kind through libpng directly, for the kinds the codec never writes. Each
// sample is fill(x, y, channel), cut to the bit depth.
template <typename Fill>
void write_kind(const std::string& file, uint32_t w, uint32_t h, int colour_type, int depth, Fill fill)
{
    FILE* f = std::fopen(file.c_str(), "wb");
    // A failed ASSERT leaves only this function, and the calling test goes on.
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point with a nonzero value, which then fails
    // the assertion.
    ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, depth, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Every other colour type counts as three channels, so this helper suits grey, RGB and RGBA,
    // at depths of 8 or 16.
    int channels = colour_type == PNG_COLOR_TYPE_GRAY ? 1 : colour_type == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
    int bytes = depth == 16 ? 2 : 1;
    std::vector<png_byte> row(static_cast<size_t>(w) * channels * bytes);
    for (uint32_t y = 0; y < h; y++) {
        for (uint32_t x = 0; x < w; x++)
            for (int c = 0; c < channels; c++) {
                uint32_t v = fill(x, y, c);
                // For 16-bit RGB, channel 2 of pixel 1 starts at (1 * 3 + 2) * 2 = 10.
                size_t at = (static_cast<size_t>(x) * channels + c) * bytes;
                if (bytes == 2) {
                    // PNG stores the high byte first: 9000, or 0x2328, is written as 0x23, 0x28.
                    row[at] = static_cast<png_byte>(v >> 8);
                    row[at + 1] = static_cast<png_byte>(v);
                } else {
                    row[at] = static_cast<png_byte>(v);
                }
            }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

bool has_chunk(const std::string& bytes, const char* name)
{
    // This looks through the raw bytes and does not walk the chunks, so it suits small files with
    // known pixels.
    return bytes.find(name) != std::string::npos;
}

TEST_F(PngFile, A565FrameIsWidenedByBitReplicationAndItsPitchSkipped)
{
    // Two rows of three pixels, each row padded to five pixels with a value never written.
    const uint16_t frame[10] = {0x0000, 0xFFFF, 0x8410, 0xDEAD, 0xDEAD,
                                0xF800, 0x07E0, 0x001F, 0xDEAD, 0xDEAD};
    // Replication fills the low bits from the high ones. In 0x8410 red and blue are 16, giving 16
    // << 3 | 16 >> 2 = 132, and green is 32, giving 32 << 2 | 32 >> 4 = 130.
    const uint8_t expected[18] = {0, 0, 0, 255, 255, 255, 132, 130, 132, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    // The pitch is in bytes: five pixels of two bytes make 10. Taking it as pixels, or ignoring
    // it, would bring 0xDEAD or wrong pixels into the second row.
    ASSERT_TRUE(write_png_565(path("f.png"), frame, 3, 2, 10));
    std::vector<uint8_t> rgb;
    int32_t w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(read_png_rgb(path("f.png"), &rgb, &w, &h, &error)) << error;
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(rgb, std::vector<uint8_t>(expected, expected + 18));
}

TEST_F(PngFile, TheSamePixelsGiveTheSameBytesAndTheNoteOnlyAddsAChunk)
{
    std::vector<uint8_t> rgb(17 * 9 * 3);
    for (size_t i = 0; i < rgb.size(); i++)
        rgb[i] = static_cast<uint8_t>(i * 37 + (i >> 4));
    ASSERT_TRUE(write_png_rgb(path("a.png"), rgb.data(), 17, 9));
    ASSERT_TRUE(write_png_rgb(path("b.png"), rgb.data(), 17, 9));
    ASSERT_TRUE(write_png_rgb(path("s.png"), rgb.data(), 17, 9, PNG_SRGB));
    std::string a = file_bytes(path("a.png")), s = file_bytes(path("s.png"));
    // Anything that varies from one write to the next, such as a time stamp chunk, would break
    // this.
    EXPECT_EQ(a, file_bytes(path("b.png")));
    EXPECT_FALSE(has_chunk(a, "sRGB"));
    EXPECT_TRUE(has_chunk(s, "sRGB"));
    EXPECT_EQ(s.size(), a.size() + 13);   // one chunk of one byte: length, name, value, check
    for (const char* name : {"a.png", "s.png"}) {
        std::vector<uint8_t> back;
        int32_t w = 0, h = 0;
        std::string error;
        ASSERT_TRUE(read_png_rgb(path(name), &back, &w, &h, &error)) << error;
        EXPECT_EQ(back, rgb) << name;
        // back still holds the pixels of the first read, so this also checks that the reader
        // replaces the vector's contents and does not append to them.
        ASSERT_TRUE(read_png_any_rgb(path(name), &back, &w, &h, &error)) << error;
        EXPECT_EQ(back, rgb) << name;
    }
}

TEST_F(PngFile, AWriteThatCannotHappenIsReported)
{
    // Enough for either writer: 2 x 2 pixels of three bytes, or two 565 rows of 4 bytes.
    const uint8_t rgb[12] = {};
    struct Case {
        const char* what;
        std::string file;
        int32_t w, h;
    };
    // The cases fail at different stages: the size, the opening of the file, and the writing. On
    // Linux /dev/full opens normally and refuses the data with "no space left", which buffered
    // output may notice only when it is flushed.
    const Case cases[] = {
        {"no width", path("w.png"), 0, 2},
        {"negative height", path("h.png"), 2, -1},
        {"a folder that is not there", path("none/x.png"), 2, 2},
        {"a folder in the file's place", dir.string(), 2, 2},
        {"a full disk", "/dev/full", 2, 2},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(write_png_rgb(c.file, rgb, c.w, c.h)) << c.what;
        EXPECT_FALSE(write_png_565(c.file, reinterpret_cast<const uint16_t*>(rgb), c.w, c.h, 4)) << c.what;
    }
    // A refused size must leave no file behind, not even an empty one.
    EXPECT_FALSE(fs::exists(path("w.png")));
    EXPECT_FALSE(fs::exists(path("h.png")));
}

TEST_F(PngFile, OurOwnReaderTakesOnly8BitRgbAndDropsAlpha)
{
    // With x = 0 the colour is 1, 2, 3 and with x = 1 it is 11, 12, 13. Alpha is 0 throughout, so
    // a reader that blended or premultiplied would return black or a background colour.
    write_kind(path("rgba.png"), 2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, [](uint32_t x, uint32_t, int c) {
        return c == 3 ? 0u : 10 * x + c + 1;   // fully transparent: the colour must stay as stored
    });
    std::vector<uint8_t> rgb;
    int32_t w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(read_png_rgb(path("rgba.png"), &rgb, &w, &h, &error)) << error;
    EXPECT_EQ(rgb, (std::vector<uint8_t>{1, 2, 3, 11, 12, 13}));

    write_kind(path("grey.png"), 4, 4, PNG_COLOR_TYPE_GRAY, 8, [](uint32_t x, uint32_t, int) { return x * 60; });
    write_kind(path("deep.png"), 4, 4, PNG_COLOR_TYPE_RGB, 16, [](uint32_t x, uint32_t, int) { return x * 9000; });
    ASSERT_TRUE(write_png_rgb(path("good.png"), std::vector<uint8_t>(64 * 64 * 3, 90).data(), 64, 64));
    std::string good = file_bytes(path("good.png"));
    // Half of the file still contains the 33 bytes of signature and header, so it begins as a
    // proper PNG and breaks off later, unlike the text and the empty file, which fail at the
    // signature.
    put_bytes(path("cut.png"), good.substr(0, good.size() / 2));
    put_bytes(path("text.png"), "not a png at all");
    put_bytes(path("empty.png"), "");
    // The messages keep three causes apart: a file that does not open, one that does not decode,
    // and a valid PNG of a kind this reader does not take.
    expect_refused(read_png_rgb, {
                                     {"missing.png", "cannot open"},
                                     {"text.png", "is not a readable PNG"},
                                     {"empty.png", "is not a readable PNG"},
                                     {"cut.png", "is not a readable PNG"},
                                     {"grey.png", "is not an 8-bit RGB PNG"},
                                     {"deep.png", "is not an 8-bit RGB PNG"},
                                 });
}

TEST_F(PngFile, TheSourceReaderConvertsAnyKindAndRefusesAHugeOneBeforeAllocating)
{
    write_kind(path("grey.png"), 3, 1, PNG_COLOR_TYPE_GRAY, 8, [](uint32_t x, uint32_t, int) { return x * 100; });
    write_kind(path("deep.png"), 1, 1, PNG_COLOR_TYPE_RGB, 16, [](uint32_t, uint32_t, int c) {
        return c == 0 ? 0u : c == 1 ? 0xFFFFu : 0x8000u;
    });
    std::vector<uint8_t> rgb;
    int32_t w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(read_png_any_rgb(path("grey.png"), &rgb, &w, &h, &error)) << error;
    // Each grey sample is repeated in all three channels.
    EXPECT_EQ(rgb, (std::vector<uint8_t>{0, 0, 0, 100, 100, 100, 200, 200, 200}));
    ASSERT_TRUE(read_png_any_rgb(path("deep.png"), &rgb, &w, &h, &error)) << error;
    // libpng takes 16-bit samples as linear light and encodes them for the 8-bit rows: the
    // ends stay, the middle comes out brighter than half.
    ASSERT_EQ(rgb.size(), 3u);
    EXPECT_EQ(rgb[0], 0);
    EXPECT_EQ(rgb[1], 255);
    EXPECT_GT(rgb[2], 128);
    EXPECT_LT(rgb[2], 255);

    // One pixel over the limit in width but only one row high: the file stays tiny, and the
    // refusal must come from the side length, not from the pixel count.
    write_kind(path("wide.png"), PNG_SOURCE_MAX_SIDE + 1, 1, PNG_COLOR_TYPE_GRAY, 8,
               [](uint32_t, uint32_t, int) { return 0u; });
    put_bytes(path("text.png"), "not a png at all");
    expect_refused(read_png_any_rgb, {
                                         {"missing.png", "cannot open"},
                                         {"text.png", "is not a readable PNG"},
                                         {"wide.png", "a PNG source may be at most 4096 x 4096"},
                                     });
}

// A 2 x 1 PCX as the program writes one: header, then each plane of the row as raw bytes
// (red 10, 200; green 20, 0xC5 as a run of one; blue 30, 40).
std::string small_pcx()
{
    std::string bytes(128, '\0');
    bytes[0] = 10, bytes[1] = 5, bytes[2] = 1, bytes[3] = 8;
    // The maximum is inclusive, so 1 means two pixels across, and the y maximum left at 0 means
    // one row.
    bytes[8] = 1;              // x_max
    bytes[65] = 3;             // planes
    bytes[66] = 2;             // bytes per plane line
    // A PCX byte with its two top bits set is a run count, so values from 0xC0 up cannot stand
    // alone. 200 is 0xC8 and needs 0xC1, a run of one, before it, as 0xC5 does; 10, 20, 30 and 40
    // are stored as they are.
    const unsigned char row[] = {10, 0xC1, 200, 20, 0xC1, 0xC5, 30, 40};
    bytes.append(reinterpret_cast<const char*>(row), sizeof row);
    return bytes;
}

TEST_F(PngFile, APcxShotBecomesAPngOrSaysWhyNot)
{
    put_bytes(path("shot.pcx"), small_pcx());
    std::string error;
    ASSERT_TRUE(pcx_file_to_png(path("shot.pcx"), path("shot.png"), &error)) << error;
    std::vector<uint8_t> rgb;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(read_png_rgb(path("shot.png"), &rgb, &w, &h, &error)) << error;
    // The planes are woven into pixels: red 10, 200, green 20, 0xC5 and blue 30, 40 become (10,
    // 20, 30) and (200, 0xC5, 40).
    EXPECT_EQ(rgb, (std::vector<uint8_t>{10, 20, 30, 200, 0xC5, 40}));

    // The whole file is 128 + 8 = 136 bytes, so cutting it at 100 ends it inside the header.
    put_bytes(path("short.pcx"), small_pcx().substr(0, 100));
    struct Case {
        const char* pcx;
        std::string png;
        std::string says;
    };
    // The last case has a sound source, so only the output can fail. Read errors name the source
    // and write errors the target, and the text is compared in full.
    const Case cases[] = {
        {"missing.pcx", path("a.png"), "cannot read " + path("missing.pcx")},
        {"short.pcx", path("b.png"), path("short.pcx") + ": shorter than a PCX header"},
        {"shot.pcx", path("none/c.png"), "cannot write " + path("none/c.png")},
    };
    for (const Case& c : cases) {
        // Without this, a message from the case before could stand in for one that was never set.
        error.clear();
        EXPECT_FALSE(pcx_file_to_png(path(c.pcx), c.png, &error)) << c.pcx;
        EXPECT_EQ(error, c.says) << c.pcx;
    }
}

}  // namespace
