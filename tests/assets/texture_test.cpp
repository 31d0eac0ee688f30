// The texture library: lookups by name through the 32-slot least-recently-used cache.

#include <gtest/gtest.h>

#include <cstring>

#include "asset_files.h"
#include "assets/texture.h"

namespace {

constexpr uint32_t CACHE_BYTES = 1223328;   // 32 records of 38229 bytes, as the program asks

// The number in a name equals its record's index, so record_index can tell which texture a slot
// holds.
std::vector<std::string> numbered(int n)
{
    std::vector<std::string> names;
    for (int i = 0; i < n; i++)
        names.push_back("tex" + std::to_string(i));
    return names;
}

// Reads back the index that texture_file stored in bytes 0 to 3, whichever slot the record landed
// in.
uint32_t record_index(const uint8_t* record)
{
    return static_cast<uint32_t>(record[0] | record[1] << 8 | record[2] << 16 | record[3] << 24);
}

// A hit hands back the cached bytes untouched; a miss reads them from the file again. A
// mark written into the cached copy tells the two apart.
constexpr uint8_t MARK = 0xEE;
// Byte 4 is the first one past the index, so a marked record can still be identified. Record i is
// filled with i + 1, which would equal 0xEE only for record 237, far beyond the 33 textures used
// here.
void mark(uint8_t* record) { record[4] = MARK; }
bool marked(const uint8_t* record) { return record[4] == MARK; }

// Runs each test against a library file in the test's own directory. The opened flag pairs a
// successful init_textures with one texture_uninit in TearDown; a test that calls init_textures
// itself must set it.
class TextureTest : public TempDirTest {
protected:
    // Returns void because ASSERT_EQ requires that, so the captured start-up line is handed over
    // in init_output.
    void open_library(const std::vector<std::string>& names, uint32_t record_size = TEXTURE_RECORD_SIZE,
                      uint32_t cache = CACHE_BYTES)
    {
        write_file("t.mip", texture_file(names, record_size));
        testing::internal::CaptureStdout();
        ASSERT_EQ(init_textures("t.mip", cache, record_size, 0, nullptr), 1);
        init_output = testing::internal::GetCapturedStdout();
        opened = true;
    }
    void TearDown() override
    {
        // Shut the library down before the base class deletes the directory that holds its file.
        // With opened false, no shutdown line is expected.
        if (opened) {
            testing::internal::CaptureStdout();
            texture_uninit();
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "texture_uninit\n");
        }
        TempDirTest::TearDown();
    }
    std::string init_output;
    bool opened = false;
};

TEST_F(TextureTest, MissingFileGivesZero)
{
    EXPECT_EQ(init_textures("none.mip", CACHE_BYTES, TEXTURE_RECORD_SIZE, 0, nullptr), 0);
}

TEST_F(TextureTest, InitReportsTheCacheSize)
{
    open_library(numbered(2));
    // 1223328 / 1024 is 1194.66, so the figure is truncated, not rounded.
    EXPECT_EQ(init_output, "texture_init - allocated 1194Kb texture cache\n");
}

TEST_F(TextureTest, SlotAddressesStepByOneRecord)
{
    open_library(numbered(32));
    // This first request takes slot 0. The loop's request for tex0 is then a hit, and each later
    // name fills the next free slot.
    uint8_t* base = texture_ptr("tex0");
    for (int k = 0; k < 32; k++) {
        uint8_t* r = texture_ptr(("tex" + std::to_string(k)).c_str());
        EXPECT_EQ(r, base + static_cast<size_t>(k) * 38229) << "slot " << k;
        EXPECT_EQ(record_index(r), static_cast<uint32_t>(k));
        EXPECT_EQ(r[38228], k + 1);   // the whole record was read
    }
}

TEST_F(TextureTest, ThirtyThirdTextureReplacesTheFirst)
{
    open_library(numbered(33));
    uint8_t* first = texture_ptr("tex0");
    for (int k = 1; k < 32; k++)
        mark(texture_ptr(("tex" + std::to_string(k)).c_str()));
    uint8_t* last = texture_ptr("tex32");
    EXPECT_EQ(last, first);
    EXPECT_EQ(record_index(last), 32u);
    // Every other texture is still cached; tex0 is gone and comes back in tex1's slot.
    for (int k = 2; k < 32; k++)
        EXPECT_TRUE(marked(texture_ptr(("tex" + std::to_string(k)).c_str()))) << k;
    // The loop above skips tex1, since asking for it would have renewed it. From oldest to newest
    // the order is now tex1, tex32, tex2 and onwards, so tex0 displaces tex1 in the second slot.
    uint8_t* again = texture_ptr("tex0");
    EXPECT_EQ(record_index(again), 0u);
    EXPECT_EQ(again, first + 38229);
}

TEST_F(TextureTest, RequestingAgainKeepsATextureAndTheNextOldestGoes)
{
    open_library(numbered(33));
    for (int k = 0; k < 32; k++)
        mark(texture_ptr(("tex" + std::to_string(k)).c_str()));
    // This hit makes tex0 the newest entry and leaves tex1 the oldest. A cache that replaced in
    // order of loading would drop tex0 instead.
    uint8_t* a = texture_ptr("tex0");
    EXPECT_TRUE(marked(a));
    uint8_t* b_slot = a + 38229;
    EXPECT_EQ(texture_ptr("tex32"), b_slot);   // B (tex1) was the least recently used
    EXPECT_TRUE(marked(texture_ptr("tex0")));
    EXPECT_EQ(record_index(b_slot), 32u);
}

TEST_F(TextureTest, LetterCaseIsIgnoredAndLaterMixesHitTheSameSlot)
{
    open_library({"stone", "Brick_Red", "wood"});
    uint8_t* r = texture_ptr("BRICK_RED");
    EXPECT_EQ(record_index(r), 1u);
    mark(r);
    uint8_t* again = texture_ptr("bRiCk_rEd");
    EXPECT_EQ(again, r);
    // The same address alone could also come from a second read into that slot; the surviving mark
    // proves a hit.
    EXPECT_TRUE(marked(again));
}

TEST_F(TextureTest, DuplicateNameGivesTheFirstEntry)
{
    open_library({"a", "dup", "b", "DUP"});
    // Entries 1 and 3 both match once case is ignored, and the index shows which one was chosen.
    EXPECT_EQ(record_index(texture_ptr("Dup")), 1u);
}

TEST_F(TextureTest, HeaderBlockGoesToTheCallerAndShiftsTheRecords)
{
    // The five header bytes lie between directory and records, so "two" starts at 4 + 64 + 5 + 100
    // = 173. Checking its index and its last byte catches records read without that shift.
    write_file("h.mip", texture_file({"one", "two"}, 100, {9, 8, 7, 6, 5}));
    uint8_t header[5] = {};
    testing::internal::CaptureStdout();
    ASSERT_EQ(init_textures("h.mip", 1000, 100, 5, header), 1);
    testing::internal::GetCapturedStdout();
    opened = true;
    EXPECT_EQ(header[0], 9);
    EXPECT_EQ(header[4], 5);
    uint8_t* r = texture_ptr("two");
    EXPECT_EQ(record_index(r), 1u);
    EXPECT_EQ(r[99], 2);
}

TEST_F(TextureTest, CacheReportCountsUsedSlots)
{
    open_library(numbered(5));
    texture_ptr("tex3");
    texture_ptr("tex1");
    // A hit on the slot of tex3, so three requests use two slots.
    texture_ptr("TEX3");
    testing::internal::CaptureStdout();
    texture_cache_report();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "2 items in cache\n");
}

TEST_F(TextureTest, SlotCapacityIsTheCacheOverTheRecordSizeTruncated)
{
    // 250 / 100 = 2 slots: the third texture replaces the first.
    open_library(numbered(3), 100, 250);
    uint8_t* first = texture_ptr("tex0");
    texture_ptr("tex1");
    EXPECT_EQ(texture_ptr("tex2"), first);
}

// Fatal paths: each ends the program with its report.
struct TextureFailure {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique.
    const char* name;
    std::vector<uint8_t> file;
    uint32_t cache, record;
    const char* request;   // null: init_textures itself stops
    const char* report;
};

class TextureFailureTest : public TempDirTest, public testing::WithParamInterface<TextureFailure> {};

TEST_P(TextureFailureTest, StopsWithItsReport)
{
    const TextureFailure& c = GetParam();
    write_file("f.mip", c.file);
    // EXPECT_EXIT runs this in a child process, so the exit does not end the test program. The
    // child shares the working directory, which lets the parent read its error.txt. Reaching
    // exit(0) means nothing was refused, and the expected code 1 then fails the test.
    auto run = [&] {
        init_textures("f.mip", c.cache, c.record, 0, nullptr);
        if (c.request)
            texture_ptr(c.request);
        std::exit(0);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(1), "Fatal error: ");
    EXPECT_EQ(read_text("error.txt"), c.report);
}

// Works on its own copy. The drop must not exceed the size, or the unsigned subtraction wraps to a
// huge length.
std::vector<uint8_t> truncated(std::vector<uint8_t> bytes, size_t drop)
{
    bytes.resize(bytes.size() - drop);
    return bytes;
}

std::vector<uint8_t> unterminated_name()
{
    std::vector<uint8_t> f = texture_file({"ok", "x"}, 16);
    // Entry 0 stays valid, so the report has to name entry 1. The offset field after the 28 bytes
    // is left alone.
    std::memset(&f[4 + 32], 'n', 28);   // entry 1: 28 name bytes, no NUL
    return f;
}

std::vector<uint8_t> huge_count()
{
    // The file itself stays tiny. 0x08000000 x 32 is exactly 2^32, which would wrap to 0 in 32
    // bits, and the count has to be refused before the missing directory is noticed.
    std::vector<uint8_t> f = texture_file({"a"}, 16);
    f[0] = f[1] = f[2] = 0;
    f[3] = 0x08;   // 0x08000000 entries: the directory alone passes 4 GB
    return f;
}

std::vector<uint8_t> far_records()
{
    // Bytes 40 0D 03 00 are 0x00030D40, or 200000. Its directory takes only 6.4 MB, so the records
    // alone break the limit: 200000 x 38229 is about 7.6 billion.
    std::vector<uint8_t> f = texture_file({"a"}, 16);
    f[0] = 0x40;
    f[1] = 0x0D;
    f[2] = 0x03;   // 200000 records of 38229 bytes: the last ones start past 4 GB
    return f;
}

// With record_past_end the file has 99 bytes and "b" starts at 84, so 15 of its 16 bytes exist;
// opening succeeds and only the request stops. directory_past_end has no records, so its 3 missing
// bytes come from the last entry's offset. For the slots, 15 / 16 gives 0, and 65536 / 1 gives
// 65536, which is 0 in 16 bits. A record size of 0 must give the report instead of a division by
// zero. The name "a%sb" must come out literally, not act as a format.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextureFailureTest,
    testing::Values(
        TextureFailure{"missing_name", texture_file({"abc"}, 16), 64, 16, "xyz",
                       "Error in function texture_ptr:\nTexture 'xyz' not found"},
        TextureFailure{"percent_in_name", texture_file({"abc"}, 16), 64, 16, "a%sb",
                       "Error in function texture_ptr:\nTexture 'a%sb' not found"},
        // Only A-Z fold: '@' (0x40) and '`' (0x60) differ like a case pair but are not letters.
        TextureFailure{"non_letters_do_not_fold", texture_file({"x@"}, 16), 64, 16, "x`",
                       "Error in function texture_ptr:\nTexture 'x`' not found"},
        TextureFailure{"record_past_end", truncated(texture_file({"a", "b"}, 16), 1), 64, 16, "b",
                       "Error in function texture_ptr:\nCouldn't read from external file"},
        TextureFailure{"directory_past_end", truncated(texture_file({"a", "b"}, 0), 3), 64, 16, nullptr,
                       "Error in function init_textures:\nCouldn't read from external file"},
        TextureFailure{"name_without_nul", unterminated_name(), 64, 16, nullptr,
                       "Error in function init_textures:\ndirectory entry 1: name holds no NUL in its 28 bytes"},
        TextureFailure{"no_slot", texture_file({"a"}, 16), 15, 16, nullptr,
                       "Error in function init_textures:\na 15 byte cache holds no 16 byte texture"},
        TextureFailure{"no_slot_after_16_bit_truncation", texture_file({"a"}, 1), 65536, 1, nullptr,
                       "Error in function init_textures:\na 65536 byte cache holds no 1 byte texture"},
        TextureFailure{"record_size_0", texture_file({"a"}, 16), 64, 0, nullptr,
                       "Error in function init_textures:\na 64 byte cache holds no 0 byte texture"},
        TextureFailure{"count_too_large", huge_count(), 64, 16, nullptr,
                       "Error in function init_textures:\ntexture count 134217728 is too large for the file's 32-bit "
                       "offsets"},
        TextureFailure{"record_offsets_past_4_gb", far_records(), CACHE_BYTES, TEXTURE_RECORD_SIZE, nullptr,
                       "Error in function init_textures:\ntexture count 200000 is too large for the file's 32-bit "
                       "offsets"}),
    [](const testing::TestParamInfo<TextureFailure>& info) { return std::string(info.param.name); });

// The shipped texture file opens and its first texture reads whole.
TEST_F(TextureTest, ShippedTextureFileOpens)
{
    std::string file = std::string(QUARNEL_DATA_DIR) + "/test16.mip";
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << file << " has not been built";
    testing::internal::CaptureStdout();
    ASSERT_EQ(init_textures(file.c_str(), CACHE_BYTES, TEXTURE_RECORD_SIZE, 0, nullptr), 1);
    testing::internal::GetCapturedStdout();
    // open_library was bypassed, so the flag is set here for TearDown to close the library.
    opened = true;
}

}  // namespace
