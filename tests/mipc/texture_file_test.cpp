// The texture file's layout as written, and the reader's checks.

#include <gtest/gtest.h>

#include <cstring>

#include "mip_file.h"
#include "test_util.h"

namespace {

// Puts four bytes together with the lowest first, whatever the host's own order. The top byte is
// widened to unsigned before its shift, since 128 or more moved up by 24 would reach an int's sign
// bit. The caller makes sure that at + 3 is inside the vector.
uint32_t u32(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

// Builds three textures afresh for each test but writes no file: a test that wants one calls
// write_texture_file on path itself. Removing a path that was never written merely fails, so the
// teardown suits both kinds.
class TextureFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* names[] = {"brick", "a", "abcdefghijklmnopqrstuvwxyz0"};  // the last is 27 characters
        const Rgb8 colours[] = {{200, 40, 30}, {0, 0, 0}, {17, 130, 250}};
        textures.resize(3);
        for (int i = 0; i < 3; i++) {
            // strcpy stops at the NUL, so the bytes after a short name are known only because of
            // this clearing. The 27-character name and its NUL use all 28 bytes of the field.
            std::memset(textures[i].name, 0, sizeof textures[i].name);
            std::strcpy(textures[i].name, names[i]);
            Image img;
            fill(&img, TEXTURE_SIDE, TEXTURE_SIDE, colours[i]);
            set_pixel(&img, 3, 5, Rgb8{255, 255, 255});   // a second colour so the records differ inside too
            build_texture(&img, &textures[i].record, nullptr);
        }
        path = scratch_path("layout.mip");
    }
    void TearDown() override { std::remove(path.c_str()); }

    std::vector<NamedTexture> textures;
    std::string path;
};

TEST_F(TextureFileTest, HeaderDirectoryAndRecordsSitWhereTheReaderLooks)
{
    std::string error;
    ASSERT_TRUE(write_texture_file(path.c_str(), textures, &error)) << error;
    std::vector<uint8_t> bytes = read_all(path);
    const int count = 3;
    // A four-byte count, one 32-byte entry per texture, then the records: 4 + 96 + 114687 = 114787
    // bytes. Asserted first, as the indexing below relies on it.
    ASSERT_EQ(bytes.size(), 4u + 32u * count + count * 38229u);
    EXPECT_EQ(u32(bytes, 0), 3u);
    for (int i = 0; i < count; i++) {
        const uint8_t* entry = &bytes[4 + 32 * i];
        size_t len = std::strlen(textures[i].name);
        EXPECT_EQ(std::memcmp(entry, textures[i].name, len), 0);
        // The zeros must run to the end of the 32-byte entry, past the 28 bytes a name can take:
        // for "brick" that is bytes 5 to 31.
        for (size_t k = len; k < 32; k++) EXPECT_EQ(entry[k], 0) << "entry " << i << " byte " << k;
    }
    for (int i = 0; i < count; i++) {
        // The three records start at 100, 38329 and 76558.
        size_t at = 4 + 32 * count + static_cast<size_t>(i) * 38229;
        EXPECT_EQ(texture_record_offset(count, i), at);
        std::vector<uint8_t> expected(TEXTURE_RECORD_SIZE);
        texture_to_bytes(&textures[i].record, expected.data());
        EXPECT_EQ(std::memcmp(&bytes[at], expected.data(), TEXTURE_RECORD_SIZE), 0) << "record " << i;
        // Shade entry (31, i) is the 16-bit value at byte 512 * 31 + 2 * i of the record.
        uint16_t v = bytes[at + 512 * 31 + 2 * 1] | (bytes[at + 512 * 31 + 2 * 1 + 1] << 8);
        // Bytes 15874 and 15875 of the record, low byte first, checked here without the help of
        // texture_to_bytes.
        EXPECT_EQ(v, textures[i].record.shade_table[31][1]);
    }
}

TEST_F(TextureFileTest, ReadingGivesBackTheNamesAndRecords)
{
    std::string error;
    ASSERT_TRUE(write_texture_file(path.c_str(), textures, &error)) << error;
    std::vector<NamedTexture> back;
    ASSERT_TRUE(read_texture_file(path.c_str(), &back, &error)) << error;
    ASSERT_EQ(back.size(), textures.size());
    for (size_t i = 0; i < back.size(); i++) {
        EXPECT_STREQ(back[i].name, textures[i].name);
        // Comparing the whole struct covers each member without naming it.
        EXPECT_EQ(std::memcmp(&back[i].record, &textures[i].record, sizeof(TextureRecord)), 0);
    }
}

TEST(MipLevels, OffsetsAndSides)
{
    // Each level starts where the one before ends, at one byte per pixel: 128 * 128 = 16384, then
    // 64 * 64 more gives 20480, and so on down to the single pixel at 21844.
    const int offsets[MIP_LEVELS] = {0, 16384, 20480, 21504, 21760, 21824, 21840, 21844};
    for (int k = 0; k < MIP_LEVELS; k++) {
        EXPECT_EQ(mip_level_offset(k), offsets[k]) << "level " << k;
        EXPECT_EQ(mip_level_side(k), 128 >> k);
    }
    // The pyramid is 21845 bytes, which leaves 16384 of the record: room for 32 shade rows of 512
    // bytes.
    EXPECT_EQ(mip_level_offset(7) + 1, MIP_PYRAMID_BYTES);
    EXPECT_EQ(TEXTURE_RECORD_SIZE, 38229);
}

TEST_F(TextureFileTest, WriterRefusesNamesThatDoNotFitAnEntry)
{
    std::string error;
    std::vector<NamedTexture> one(1);
    // A good texture with only its name altered, so the name is the one thing left to refuse. The
    // fixture's 27-character name is the longest that fits.
    one[0] = textures[0];
    std::memset(one[0].name, 0, sizeof one[0].name);
    EXPECT_FALSE(write_texture_file(path.c_str(), one, &error));   // empty name
    std::memset(one[0].name, 'x', sizeof one[0].name);             // 28 characters, no NUL
    EXPECT_FALSE(write_texture_file(path.c_str(), one, &error));
}

// Each case damages a good file in one way; the reader must refuse it with a message.
TEST_F(TextureFileTest, ReaderRefusesDamagedFiles)
{
    std::string error;
    ASSERT_TRUE(write_texture_file(path.c_str(), textures, &error)) << error;
    const std::vector<uint8_t> good = read_all(path);
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>*);
        const char* message;
    };
    // The expected messages also fix the order of the checks. Setting byte 3 to 0x40 turns the
    // count into 0x40000003, which no longer fits the file's size either, yet the count's own
    // limit must be what is reported. The unterminated name is put in the second entry, at byte
    // 36, so the first entry still reads well.
    const Case cases[] = {
        {"empty", [](std::vector<uint8_t>* b) { b->clear(); }, "too short"},
        {"one record short", [](std::vector<uint8_t>* b) { b->resize(4 + 32 * 3 + 2 * 38229); }, "does not match"},
        {"a byte too many", [](std::vector<uint8_t>* b) { b->push_back(0); }, "does not match"},
        {"count too large", [](std::vector<uint8_t>* b) { (*b)[3] = 0x40; }, "more than"},
        {"name without NUL", [](std::vector<uint8_t>* b) { std::memset(&(*b)[4 + 32], 'q', 28); }, "no NUL"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        c.damage(&bad);
        write_all(path, bad);
        std::vector<NamedTexture> out;
        // Cleared so that a message left by the previous case cannot pass for this one's.
        error.clear();
        EXPECT_FALSE(read_texture_file(path.c_str(), &out, &error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_TRUE(out.empty()) << c.what;
    }
}

TEST(TextureFile, ReaderReportsAMissingFile)
{
    std::vector<NamedTexture> out;
    std::string error;
    EXPECT_FALSE(read_texture_file("/nonexistent/dir/x.mip", &out, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

}  // namespace
