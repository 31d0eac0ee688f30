// The board's texture-memory cache: placement from the base, hits and misses, exact fits,
// least-recently-used eviction that spares the lowest lump, merging, and its fatal limits.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/glide_cache.h"
#include "platform/faults.h"
#include "platform/board/glide.h"

namespace {

const int32_t TOTAL = 2 * 1024 * 1024;
const int32_t QUARTER = TOTAL / 4;

class GlideCacheTest : public testing::Test {
protected:
    void SetUp() override { glide_cache_init(); }

    // A lookup that misses followed by the placement, as the face path does it.
    static int32_t load(const char* name, int32_t size)
    {
        EXPECT_EQ(glide_cache_find(name), -1) << name;
        return glide_cache_item_space(name, size);
    }

    static int lumps_listed()
    {
        int n = 0;
        int32_t offset = 0;
        for (GlideLump* lump = glide_cache_first(); lump; lump = lump->next) {
            EXPECT_EQ(lump->offset, offset) << "lumps tile the memory in order";
            EXPECT_EQ(lump->assigned, 1);
            if (lump->next) {
                EXPECT_EQ(lump->next->previous, lump);
            }
            offset += lump->size;
            n++;
        }
        EXPECT_EQ(offset, TOTAL);
        return n;
    }
};

TEST_F(GlideCacheTest, StartsAsOneFreeLumpOverAllTextureMemory)
{
    EXPECT_EQ(glide_access_counter, 0);
    EXPECT_EQ(glide_cache_total_bytes(), TOTAL);
    EXPECT_EQ(glide_cache_free_bytes(), TOTAL);
    EXPECT_EQ(glide_cache_lump_count(), 1);
    EXPECT_EQ(lumps_listed(), 1);
}

TEST_F(GlideCacheTest, FirstTextureGoesToTheBase)
{
    EXPECT_EQ(load("brick1", 21856), (int32_t)grTexMinAddress(GR_TMU0));
    EXPECT_EQ(load("stone", 64), 21856);
    EXPECT_EQ(glide_cache_free_bytes(), TOTAL - 21856 - 64);
    EXPECT_EQ(glide_cache_lump_count(), 3);
    EXPECT_EQ(lumps_listed(), 3);
}

TEST_F(GlideCacheTest, LookupsAdvanceTheCounterAndHitsRefresh)
{
    load("brick1", 1000);                 // counter 1, placed with access 1
    EXPECT_EQ(glide_access_counter, 1);
    EXPECT_EQ(glide_cache_first()->access, 1);
    EXPECT_EQ(glide_cache_find("other"), -1);  // a miss only advances
    EXPECT_EQ(glide_access_counter, 2);
    EXPECT_EQ(glide_cache_first()->access, 1);
    EXPECT_EQ(glide_cache_find("BRICK1"), 0);  // letters compare without case
    EXPECT_EQ(glide_access_counter, 3);
    EXPECT_EQ(glide_cache_first()->access, 3);
}

TEST_F(GlideCacheTest, ExactFitTakesNoNewSlot)
{
    load("big", TOTAL - 100);
    EXPECT_EQ(glide_cache_lump_count(), 2);
    EXPECT_EQ(load("small", 100), TOTAL - 100);
    EXPECT_EQ(glide_cache_lump_count(), 2);
    EXPECT_EQ(glide_cache_free_bytes(), 0);
}

TEST_F(GlideCacheTest, WholeMemoryItemInAnEmptyCache)
{
    EXPECT_EQ(load("all", TOTAL), 0);
    EXPECT_EQ(glide_cache_lump_count(), 1);
}

TEST_F(GlideCacheTest, EvictsTheLeastRecentlyUsedButSparesTheLowestLump)
{
    load("a", QUARTER);
    load("b", QUARTER);
    load("c", QUARTER);
    load("d", QUARTER);
    // a is now the least recently used, b the next.
    glide_cache_find("b");
    glide_cache_find("c");
    glide_cache_find("d");
    glide_cache_find("b");
    EXPECT_EQ(load("e", QUARTER), 2 * QUARTER);  // c went: the oldest after a
    EXPECT_EQ(glide_cache_find("a"), 0);
    EXPECT_EQ(glide_cache_find("c"), -1);
    EXPECT_EQ(glide_cache_find("b"), QUARTER);
    EXPECT_EQ(glide_cache_find("d"), 3 * QUARTER);
    EXPECT_EQ(lumps_listed(), 4);
}

TEST_F(GlideCacheTest, EvictedSpaceMergesWithFreeNeighbours)
{
    load("a", QUARTER);
    load("b", QUARTER);
    load("c", QUARTER);
    load("d", QUARTER / 2);  // the last eighth stays free
    // Needs more than any one lump: b (oldest after a) goes, then c, and they merge.
    glide_cache_find("d");
    EXPECT_EQ(load("wide", QUARTER + QUARTER / 2), QUARTER);
    EXPECT_EQ(glide_cache_find("b"), -1);
    EXPECT_EQ(glide_cache_find("c"), -1);
    EXPECT_EQ(glide_cache_find("d"), 3 * QUARTER);
    EXPECT_EQ(glide_cache_lump_count(), 5);  // a, wide, the rest of b and c, d, the free tail
    EXPECT_EQ(lumps_listed(), 5);
    EXPECT_EQ(glide_cache_free_bytes(), QUARTER);
}

TEST_F(GlideCacheTest, TheLowestLumpGoesWhenItIsTheOnlyOne)
{
    load("a", TOTAL - 10);
    EXPECT_EQ(load("b", 20), 0);
    EXPECT_EQ(glide_cache_find("a"), -1);
    EXPECT_EQ(glide_cache_lump_count(), 2);
}

TEST_F(GlideCacheTest, ResetForgetsEveryName)
{
    load("a", 1000);
    load("12lm", 64);
    glide_cache_init();
    EXPECT_EQ(glide_cache_find("a"), -1);
    EXPECT_EQ(glide_cache_find("12lm"), -1);
    EXPECT_EQ(load("12lm", 64), 0);
}

TEST_F(GlideCacheTest, LongNamesAreCutToElevenCharacters)
{
    load("abcdefghijklmnop", 8);
    EXPECT_STREQ(glide_cache_first()->name, "abcdefghijk");
}

// Out of lump records with memory to spare: tiny textures, one record each, until every
// record is in use, then one more. The cache evicts as when memory runs out (the least
// recently used after the lowest lump, merging free neighbours) until the new texture has
// an exact fit or a record for its split.
struct Kept {
    const char* name;
    int32_t address;
};

struct RecordLimitCase {
    const char* name;
    int32_t size;                  // the texture placed with every record in use
    int32_t address;               // where it goes
    int32_t evicted;               // how many textures go for it
    std::vector<const char*> gone; // some of them
    std::vector<Kept> kept;        // some that stay, where they stay
    int32_t lumps;                 // records in use after it
};

class GlideCacheRecordLimit : public GlideCacheTest, public testing::WithParamInterface<RecordLimitCase> {};

void PrintTo(const RecordLimitCase& c, std::ostream* os)
{
    *os << c.name;
}

TEST_P(GlideCacheRecordLimit, EvictsTheLeastRecentlyUsed)
{
    const RecordLimitCase& c = GetParam();
    // "t0" .. "t1022", 8 bytes each, oldest first; the free tail is the 1024th record.
    for (int i = 0; i < MAX_GLIDE_LUMPS - 1; i++)
        load(("t" + std::to_string(i)).c_str(), 8);
    ASSERT_EQ(glide_cache_lump_count(), MAX_GLIDE_LUMPS);
    glide_cache_find("t1");  // refreshed: t2 is now the least recently used after t0

    EXPECT_EQ(load("new", c.size), c.address);
    EXPECT_EQ(glide_cache_lump_count(), c.lumps);
    EXPECT_EQ(lumps_listed(), c.lumps);
    EXPECT_EQ(glide_cache_free_bytes(), TOTAL - 8 * (MAX_GLIDE_LUMPS - 1 - c.evicted) - c.size);
    for (const char* name : c.gone)
        EXPECT_EQ(glide_cache_find(name), -1) << name;
    for (const Kept& k : c.kept)
        EXPECT_EQ(glide_cache_find(k.name), k.address) << k.name;
    EXPECT_EQ(glide_cache_find("new"), c.address);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlideCacheRecordLimit,
    testing::Values(
        // t2's 8 bytes fit it exactly: no new record.
        RecordLimitCase{"same size takes the evicted lump", 8, 16, 1, {"t2"}, {{"t0", 0}, {"t1", 8}, {"t3", 24}},
                        MAX_GLIDE_LUMPS},
        // t2 alone leaves 8 bytes between filled lumps and no record for the tail's split;
        // t3 goes next and merges with it: 16 bytes, an exact fit, one record fewer.
        RecordLimitCase{"twice the size merges two", 16, 16, 2, {"t2", "t3"}, {{"t0", 0}, {"t1", 8}, {"t4", 32}},
                        MAX_GLIDE_LUMPS - 1},
        // Smaller than the merged lump: split there once the merge has freed a record.
        RecordLimitCase{"a smaller one splits the merged lump", 4, 16, 2, {"t2", "t3"}, {{"t4", 32}, {"t1022", 8176}},
                        MAX_GLIDE_LUMPS},
        // Larger than the free tail: evicted until the freed run joins the tail; the
        // lowest lump and the refreshed one stay.
        RecordLimitCase{"larger than the free tail", TOTAL - 8000, 16, MAX_GLIDE_LUMPS - 3, {"t2", "t500", "t1022"},
                        {{"t0", 0}, {"t1", 8}}, 4}),
    [](const testing::TestParamInfo<RecordLimitCase>& info) { return std::to_string(info.index); });

using GlideCacheDeathTest = GlideCacheTest;

TEST_F(GlideCacheDeathTest, ItemLargerThanTextureMemoryIsFatal)
{
    EXPECT_EXIT(load("huge", TOTAL + 1), testing::ExitedWithCode(1),
                "Fatal error: Asked to cache 2097153 byte item in 2097152 byte cache");
}

}  // namespace
