// The scripted runner's own pieces, on data made in the test: the PCX reader against the
// program's PCX writer, the frame checks, the contact sheet and the percentile rule.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "image/pcx_read.h"
#include "image/png_file.h"
#include "image/rgb565.h"
#include "replay/capture.h"
#include "replay/contact_sheet.h"
#include "replay/timedemo.h"
#include "platform/scripted.h"
#include "support/run_dir.h"
#include "shot/pcx.h"

namespace {

namespace fs = std::filesystem;

// The 8-bit values the writer stores for a pixel (low bits zero).
void pcx_channels(uint16_t p, bool five_five_five, uint8_t* rgb)
{
    // The flag picks the layout: with five bits each, red starts at bit 10 and green at bit 5;
    // otherwise red starts at bit 11 and green has six bits. In the second layout 0x8410 gives 16
    // << 3, 32 << 2 and 16 << 3, so 128 in each channel, and 0xFFFF gives 248, 252, 248.
    if (five_five_five) {
        rgb[0] = static_cast<uint8_t>(((p >> 10) & 31) << 3);
        rgb[1] = static_cast<uint8_t>(((p >> 5) & 31) << 3);
    } else {
        rgb[0] = static_cast<uint8_t>((p >> 11) << 3);
        rgb[1] = static_cast<uint8_t>(((p >> 5) & 63) << 2);
    }
    // Blue is the low five bits in both layouts, so it is outside the branch.
    rgb[2] = static_cast<uint8_t>((p & 31) << 3);
}

// One picture for the round trip through writer and reader. The name becomes part of a directory
// name and of the GoogleTest name, so it has to be unique and made of letters, digits and
// underscores.
struct PcxImage {
    const char* name;
    int width, height;
    bool five_five_five;
    // Called once to fill the source and again to work out the expected values, so it must give
    // the same answer for the same x and y.
    std::function<uint16_t(int x, int y)> pixel;
};

// GoogleTest finds this by the argument's namespace and uses it to print the parameter. Without it
// a failure would show the raw bytes of the struct.
void PrintTo(const PcxImage& image, std::ostream* out)
{
    *out << image.name;
}

class PcxRead : public testing::TestWithParam<PcxImage> {};

// Goes source pixels, pcx_save, pcx_decode, then PNG and back. The decoded values are checked
// against the source, and the PNG only against the decoded values, which by then are known to be
// right.
TEST_P(PcxRead, DecodesWhatTheProgramWrites)
{
    const PcxImage& image = GetParam();
    RunDir dir(std::string("pcx_") + image.name);
    // Rows padded past the width, as the display's are, with a value that must not show.
    int pitch_pixels = image.width + 5;
    std::vector<uint16_t> pixels(static_cast<size_t>(pitch_pixels) * image.height, 0xFFFF);
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++)
            pixels[static_cast<size_t>(y) * pitch_pixels + x] = image.pixel(x, y);
    fs::path file = dir.path / "shot.pcx";
    // The depth, 15 or 16, tells the writer which layout the pixels have. The pitch is in bytes,
    // hence the factor 2: the 37 pixel wide image has rows of 42 pixels, or 84 bytes.
    pcx_save(file.c_str(), image.five_five_five ? 15 : 16, pixels.data(), static_cast<uint16_t>(image.width),
             static_cast<uint16_t>(image.height), static_cast<uint16_t>(pitch_pixels * 2));

    std::string bytes = read_file(file);
    std::vector<uint8_t> rgb;
    int32_t w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(pcx_decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &rgb, &w, &h, &error))
        << error;
    ASSERT_EQ(w, image.width);
    ASSERT_EQ(h, image.height);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            uint8_t expected[3];
            pcx_channels(image.pixel(x, y), image.five_five_five, expected);
            // The decoder returns rows without padding, three bytes a pixel, so the step between
            // rows is w here and not pitch_pixels.
            const uint8_t* got = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            // Stops at the first wrong pixel, since one slip in a run would shift the pixels after
            // it and flood the log. Vectors are compared so that a failure prints all three
            // channels.
            ASSERT_EQ(std::vector<uint8_t>(got, got + 3), std::vector<uint8_t>(expected, expected + 3))
                << "pixel " << x << "," << y;
        }
    }

    // The PNG the runner makes of it holds the same values.
    fs::path png = dir.path / "shot.png";
    ASSERT_TRUE(pcx_file_to_png(file.string(), png.string(), &error)) << error;
    std::vector<uint8_t> from_png;
    ASSERT_TRUE(read_png_rgb(png.string(), &from_png, &w, &h, &error)) << error;
    EXPECT_EQ(from_png, rgb);
}

// The widths are chosen around the longest run of 63: 640 is ten full runs and 10 more, 130 is two
// and 4. In runs_across_63 the red value 248 fills 64 pixels, one more than a run holds, and the
// one left over still needs a count byte because it is above 191. The last lambda names the tests
// after the images instead of numbering them.
INSTANTIATE_TEST_SUITE_P(
    Images, PcxRead,
    testing::Values(
        // One colour: every plane is runs of 63 and a remainder.
        PcxImage{"black_row", 640, 2, false, [](int, int) { return uint16_t{0}; }},
        PcxImage{"white", 130, 3, false, [](int, int) { return uint16_t{0xFFFF}; }},
        // Single values of 192 and above need a count byte; lower ones stand alone.
        PcxImage{"noise", 37, 23, false,
                 [](int x, int y) { return static_cast<uint16_t>((x * 7919 + y * 104729) * 2654435761u >> 16); }},
        PcxImage{"gradient", 300, 9, false, [](int x, int y) { return static_cast<uint16_t>(x * 211 + y); }},
        PcxImage{"runs_across_63", 200, 4, false, [](int x, int) { return static_cast<uint16_t>(x < 64 ? 0xF800 : 0x001F); }},
        PcxImage{"five_five_five", 50, 5, true, [](int x, int y) { return static_cast<uint16_t>((x * 977 + y * 31) & 0x7FFF); }},
        PcxImage{"one_pixel", 1, 1, false, [](int, int) { return uint16_t{0x8410}; }}),
    [](const testing::TestParamInfo<PcxImage>& info) { return std::string(info.param.name); });

// A small valid file: header, then the given image bytes.
std::vector<uint8_t> pcx_file(int width, int height, std::vector<uint8_t> data)
{
    // The header is 128 bytes and starts as zeros, so the minimum x and y are 0 and so are the
    // high bytes of the 16-bit fields. That limits width to 255 and height to 256; pcx_claiming
    // writes both bytes for larger sizes.
    std::vector<uint8_t> f(128 + data.size(), 0);
    f[0] = 10;
    f[1] = 5;
    f[2] = 1;
    f[3] = 8;
    // The header stores the last column and row, not the counts: a width of 2 is written as 1. The
    // bytes per line further down are a count and get the width itself.
    f[8] = static_cast<uint8_t>(width - 1);
    f[10] = static_cast<uint8_t>(height - 1);
    f[65] = 3;
    f[66] = static_cast<uint8_t>(width);
    f[68] = 1;
    for (size_t i = 0; i < data.size(); i++)
        f[128 + i] = data[i];
    return f;
}

TEST(PcxReadDamaged, RefusedWithAReason)
{
    // In the valid file 0xC2 0x10 is a run of two for the red plane, 0x20 and 0x21 stand alone for
    // green, and 0xC2 0x00 is blue. The damaged headers change one byte of a file that is
    // otherwise complete. A run may pass from plane to plane, as 0xC6 fills all six bytes of a 2
    // pixel row, but 0xC7 would reach into the next row and is refused.
    struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* says;
    } cases[] = {
        {"valid 2x1", pcx_file(2, 1, {0xC2, 0x10, 0x20, 0x21, 0xC2, 0x00}), nullptr},
        {"short header", std::vector<uint8_t>(100, 0), "header"},
        {"not PCX", [] { auto f = pcx_file(2, 1, {0xC6, 0}); f[0] = 11; return f; }(), "not a 24-bit"},
        {"one plane", [] { auto f = pcx_file(2, 1, {0xC6, 0}); f[65] = 1; return f; }(), "not a 24-bit"},
        {"no encoding", [] { auto f = pcx_file(2, 1, {0xC6, 0}); f[2] = 0; return f; }(), "not a 24-bit"},
        {"x max below x min", [] { auto f = pcx_file(2, 1, {0xC6, 0}); f[4] = 5; return f; }(), "size"},
        {"line shorter than the width", [] { auto f = pcx_file(4, 1, {0xCC, 0}); f[66] = 2; return f; }(), "size"},
        {"data ends early", pcx_file(2, 2, {0xC6, 0x10}), "ends early, in row 1"},
        {"data ends inside a run", pcx_file(2, 1, {0xC5}), "inside a run"},
        {"run crosses the row", pcx_file(2, 1, {0xC7, 0x10}), "crosses the end of row 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> rgb;
        int32_t w = 0, h = 0;
        std::string error;
        bool ok = pcx_decode(c.bytes.data(), c.bytes.size(), &rgb, &w, &h, &error);
        if (!c.says) {
            ASSERT_TRUE(ok) << error;
            // The file holds a row plane by plane, the result pixel by pixel: 10 20 00, then 10 21
            // 00.
            EXPECT_EQ(rgb, (std::vector<uint8_t>{0x10, 0x20, 0x00, 0x10, 0x21, 0x00}));
        } else {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
        }
    }
}

// A header claiming x max, y max and bytes per line (16-bit each), then data.
std::vector<uint8_t> pcx_claiming(int x_max, int y_max, int line_bytes, std::vector<uint8_t> data)
{
    // Builds a 1 x 1 file and then overwrites its size fields, low byte first: 1600 is 0x0640 and
    // goes in as 0x40, 0x06. The first two arguments are maxima and the third is a count, so an
    // image 1600 wide is claimed with 1599 and 1600.
    std::vector<uint8_t> f = pcx_file(1, 1, std::move(data));
    f[8] = static_cast<uint8_t>(x_max);
    f[9] = static_cast<uint8_t>(x_max >> 8);
    f[10] = static_cast<uint8_t>(y_max);
    f[11] = static_cast<uint8_t>(y_max >> 8);
    f[66] = static_cast<uint8_t>(line_bytes);
    f[67] = static_cast<uint8_t>(line_bytes >> 8);
    return f;
}

// Black rows of w pixels, each plane as runs of 63 and the rest: the fewest bytes a row
// of that width can take.
std::vector<uint8_t> black_rows(int w, int h)
{
    std::vector<uint8_t> data;
    // One turn for each plane of each row. No run goes past the end of a plane: 1600 pixels are 25
    // runs of 63 and one of 25, so 52 bytes a plane and 156 a row.
    for (int r = 0; r < 3 * h; r++) {
        for (int left = w; left > 0; left -= 63) {
            // The top two bits mark a count byte and the low six hold the count, which is why 63,
            // written as 0xFF, is the longest run.
            data.push_back(static_cast<uint8_t>(0xC0 + (left < 63 ? left : 63)));
            data.push_back(0);
        }
    }
    return data;
}

// Sizes a header can claim: past the largest the program saves (1600 x 1200), or more than
// the file's bytes can hold, are refused before the image is allocated.
TEST(PcxReadHostile, TheClaimedSizeIsCheckedBeforeAllocating)
{
    std::vector<uint8_t> min_1600 = black_rows(1600, 1200);
    // A row of 1600 pixels unpacks to 4800 bytes, and two file bytes give at most 63, so it needs
    // 4800 * 2 / 63 = 152.4, rounded up to 153. This vector is one byte below that for 1200 rows:
    // 183,599 of the 187,200 bytes in min_1600.
    std::vector<uint8_t> short_1600(min_1600.begin(), min_1600.begin() + 1200 * 153 - 1);
    // The files one step past a limit, such as 1601 wide or 1201 high, carry all their data, so
    // only the size rule can refuse them. The decoded ones guard the other side: the last has 9
    // bytes for 192, each 0xFF pair giving 63 and the lone byte the 64th.
    struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* says;  // null: decoded
    } cases[] = {
        {"16384 x 16384 in 148 bytes", pcx_claiming(16383, 16383, 16384, std::vector<uint8_t>(20, 0xFF)), "size"},
        {"65536 x 1", pcx_claiming(65535, 0, 65535, {0xC1, 0}), "size"},
        {"1601 wide", pcx_claiming(1600, 0, 1601, black_rows(1601, 1)), "size"},
        {"1201 high", pcx_claiming(0, 1200, 1, black_rows(1, 1201)), "size"},
        {"lines longer than the largest width", pcx_claiming(9, 0, 1602, black_rows(1602, 1)), "size"},
        {"1600 x 1200 in 20 bytes", pcx_claiming(1599, 1199, 1600, std::vector<uint8_t>(20, 0xFF)), "needs at least"},
        {"1600 x 1200, a byte below 2 / 63 of its lines", pcx_claiming(1599, 1199, 1600, short_1600), "needs at least"},
        {"1600 x 1200 in the fewest bytes", pcx_claiming(1599, 1199, 1600, min_1600), nullptr},
        {"1 x 1200 in the fewest bytes", pcx_claiming(0, 1199, 1, std::vector<uint8_t>(3 * 1200, 0x10)), nullptr},
        {"64-byte lines with a lone byte after each run", pcx_claiming(63, 0, 64, {0xFF, 1, 2, 0xFF, 3, 4, 0xFF, 5, 6}),
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> rgb;
        int32_t w = 0, h = 0;
        std::string error;
        bool ok = pcx_decode(c.bytes.data(), c.bytes.size(), &rgb, &w, &h, &error);
        if (!c.says) {
            ASSERT_TRUE(ok) << error;
            EXPECT_EQ(rgb.size(), static_cast<size_t>(w) * h * 3);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
            // Capacity is checked and not size, because a vector that was allocated and then
            // cleared would also have size 0. This relies on rgb being new for each case.
            EXPECT_EQ(rgb.capacity(), 0u);  // nothing was allocated for the image
        }
    }
}

// The kept fuzz inputs of the two runner parsers, with the fuzz targets' checks: a script
// is refused naming its line (each kept one holds a control byte), a PCX file is refused
// before its image is allocated or decoded to exactly its size.
TEST(KeptFuzzInputs, ScriptsAndPcxFilesAreRefusedCleanly)
{
    int count = 0;
    for (const char* kind : {"script", "pcx"}) {
        fs::path folder = fs::path(QUARNEL_SOURCE_DIR) / "tests/fuzz/regressions" / kind;
        // Has to stop the test here, since directory_iterator throws when the folder does not
        // exist.
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            SCOPED_TRACE(entry.path().string());
            std::string bytes = read_file(entry.path());
            count += 1;
            std::string error;
            if (std::string(kind) == "script") {
                std::vector<ScriptEvent> events;
                // Every file in the script folder must be refused for a control byte, so an input
                // kept for some other reason would fail here and needs a check of its own.
                EXPECT_FALSE(script_parse(bytes, &events, &error));
                EXPECT_EQ(error.compare(0, 5, "line "), 0) << error;
                EXPECT_NE(error.find("control byte"), std::string::npos) << error;
            } else {
                std::vector<uint8_t> rgb;
                int32_t w = 0, h = 0;
                bool ok = pcx_decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &rgb, &w, &h, &error);
                // Either outcome is accepted for a PCX file; what is checked is that the buffer
                // agrees with it, full size when decoded and never allocated when refused.
                if (ok)
                    EXPECT_EQ(rgb.size(), static_cast<size_t>(w) * h * 3);
                else
                    EXPECT_EQ(rgb.capacity(), 0u) << error;
            }
        }
    }
    // Without this the loops would pass without checking anything if the folders were empty.
    EXPECT_GT(count, 0);  // the folders were found and read
}

TEST(FrameChecks, CountTheSentinelAndHashOnlyTheVisiblePixels)
{
    // Three pixels of padding follow each row of eight, so the pitch is 22 bytes. Code that took
    // the width for the pitch would read padding as picture.
    const int width = 8, height = 3, pitch_pixels = 11;
    const uint16_t sentinel = 0xF81F;
    std::vector<uint16_t> a(pitch_pixels * height, 0x1234);
    // Padding past the width holds the sentinel: neither counted nor hashed.
    for (int y = 0; y < height; y++)
        for (int x = width; x < pitch_pixels; x++)
            a[y * pitch_pixels + x] = sentinel;
    EXPECT_EQ(count_colour(a.data(), width, height, pitch_pixels * 2, sentinel), 0);
    // Marks the pixels (1,0), (7,0) and (6,2). The box is left, top, right, bottom with both ends
    // included, so it must come out as 1, 0, 7, 2, its corners drawn from different pixels.
    a[1] = a[width - 1] = a[(height - 1) * pitch_pixels + width - 2] = sentinel;
    int32_t box[4];
    EXPECT_EQ(count_colour(a.data(), width, height, pitch_pixels * 2, sentinel, box), 3);
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{1, 0, width - 1, height - 1}));

    std::vector<uint16_t> packed;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            packed.push_back(a[y * pitch_pixels + x]);
    // The same picture with and without padding must hash alike, so hashes can be compared between
    // buffers of different pitch. One flipped bit in a visible pixel must then change the hash.
    uint64_t h = frame_hash(a.data(), width, height, pitch_pixels * 2);
    EXPECT_EQ(h, frame_hash(packed.data(), width, height, width * 2));
    packed[5] ^= 1;
    EXPECT_NE(h, frame_hash(packed.data(), width, height, width * 2));
}

// A solid 64 x 48 frame whose colour stands for its number (below 2048).
std::vector<uint16_t> numbered_frame(int number)
{
    // With a single colour all over, scaling the frame down leaves the value as it was. Frame 100,
    // for example, is green 3 and blue 4, as 3 * 32 + 4 = 100.
    return std::vector<uint16_t>(64 * 48, static_cast<uint16_t>(number));
}

// The numbers of the frames on a written sheet, read back from its copies' colours.
std::vector<int> sheet_numbers(const fs::path& file, int count)
{
    std::vector<uint8_t> rgb;
    int32_t w = 0, h = 0;
    std::string error;
    EXPECT_TRUE(read_png_rgb(file.string(), &rgb, &w, &h, &error)) << error;
    std::vector<int> numbers;
    // A failed read above is only an EXPECT and does not return, so the test for an empty rgb
    // keeps the loop from indexing into nothing. The caller then gets an empty list.
    for (int i = 0; i < count && !rgb.empty(); i++) {
        // Copies are laid out row by row with a gap before each one. The sample is taken 10 pixels
        // inside the copy, clear of the gap.
        int x = SHEET_GAP + (i % SHEET_COLUMNS) * (SHEET_THUMB_WIDTH + SHEET_GAP) + 10;
        int y = SHEET_GAP + (i / SHEET_COLUMNS) * (SHEET_THUMB_HEIGHT + SHEET_GAP) + 10;
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
        numbers.push_back(pack_565(p[0], p[1], p[2]));
    }
    return numbers;
}

TEST(ContactSheet, KeepsTheFramesInOrderAndTheLast)
{
    RunDir dir("sheet_small");
    // The sheet is kept between calls outside the test, so frames offered by another test would
    // still be on it without this.
    sheet_reset();
    for (int i = 1; i <= 7; i++) {
        std::vector<uint16_t> f = numbered_frame(i);
        sheet_offer(f.data(), 64, 48, 128, static_cast<uint32_t>(i));
    }
    std::vector<uint16_t> last = numbered_frame(9);
    // Number 9 skips 8 on purpose: the sheet must show the number it was given and not the next in
    // sequence. Seven offered frames and this one make the count of 8.
    sheet_add_last(last.data(), 64, 48, 128, 9);
    sheet_add_last(last.data(), 64, 48, 128, 9);  // the same frame again is not kept twice
    ASSERT_EQ(sheet_count(), 8);
    fs::path file = dir.path / "sheet.png";
    ASSERT_TRUE(sheet_write(file.string()));
    EXPECT_EQ(sheet_numbers(file, 8), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 9}));
    std::vector<uint8_t> rgb;
    int32_t w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(read_png_rgb(file.string(), &rgb, &w, &h, &error));
    EXPECT_EQ(w, SHEET_COLUMNS * (SHEET_THUMB_WIDTH + SHEET_GAP) + SHEET_GAP);
    // Eight copies are expected on two rows, which holds only while SHEET_COLUMNS is between 4 and
    // 7.
    EXPECT_EQ(h, 2 * (SHEET_THUMB_HEIGHT + SHEET_GAP) + SHEET_GAP);
}

TEST(ContactSheet, AFullSheetThinsOutEvenly)
{
    RunDir dir("sheet_full");
    sheet_reset();
    const int offered = 200;
    for (int i = 0; i < offered; i++) {
        std::vector<uint16_t> f = numbered_frame(i);
        sheet_offer(f.data(), 64, 48, 128, static_cast<uint32_t>(i));
    }
    std::vector<uint16_t> last = numbered_frame(offered - 1);
    sheet_add_last(last.data(), 64, 48, 128, offered - 1);
    int count = sheet_count();
    // The one extra is for sheet_add_last, which may put the final frame on a sheet that is
    // already full. The lower bound shows that thinning does not drop more than it must.
    ASSERT_LE(count, SHEET_MAX_THUMBS + 1);
    ASSERT_GT(count, SHEET_MAX_THUMBS / 2);
    fs::path file = dir.path / "sheet.png";
    ASSERT_TRUE(sheet_write(file.string()));
    std::vector<int> numbers = sheet_numbers(file, count);
    ASSERT_EQ(static_cast<int>(numbers.size()), count);
    EXPECT_EQ(numbers.front(), 0);
    EXPECT_EQ(numbers.back(), offered - 1);
    int stride = numbers[1] - numbers[0];
    // The last copy is left out, because the final frame is added whether or not it falls on the
    // stride. Were the stride 8, the copies would run 0, 8 and so on to 192, and then 199.
    for (int i = 1; i + 1 < count; i++)
        EXPECT_EQ(numbers[i] - numbers[i - 1], stride) << "copy " << i;
}

TEST(Percentile, NearestRank)
{
    std::vector<double> hundred;
    for (int i = 1; i <= 100; i++)
        hundred.push_back(i);
    // The rank is p / 100 * n rounded up, counted from 1. For two values p50 gives rank 1 and p51
    // gives 1.02, so rank 2; for a hundred values p0.5 rounds up to rank 1. An empty list gives 0.
    // The result is an element of the list and not a value in between, so exact comparison of
    // doubles works.
    struct {
        std::vector<double> sorted;
        double p, expected;
    } cases[] = {
        {hundred, 50, 50}, {hundred, 95, 95}, {hundred, 99, 99}, {hundred, 100, 100}, {hundred, 0.5, 1},
        {{7}, 50, 7},      {{1, 2}, 50, 1},   {{1, 2}, 51, 2},   {{1, 2, 3}, 99, 3},  {{}, 50, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(percentile(c.sorted, c.p), c.expected) << "p" << c.p << " of " << c.sorted.size();
}

}  // namespace
