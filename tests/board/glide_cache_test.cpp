// The board's texture-memory cache: placement from the base, hits and misses, exact fits,
// least-recently-used eviction that spares the lowest lump, merging, and its fatal limits.

#include <gtest/gtest.h>

#include <string>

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

using GlideCacheDeathTest = GlideCacheTest;

TEST_F(GlideCacheDeathTest, ItemLargerThanTextureMemoryIsFatal)
{
    EXPECT_EXIT(load("huge", TOTAL + 1), testing::ExitedWithCode(1),
                "Fatal error: Asked to cache 2097153 byte item in 2097152 byte cache");
}

TEST_F(GlideCacheDeathTest, The1025thLumpIsFatal)
{
    EXPECT_EXIT(
        {
            for (int i = 0; i < MAX_GLIDE_LUMPS; i++)
                load(std::to_string(i).c_str(), 8);
        },
        testing::ExitedWithCode(1), "Fatal error: Too many lumps in cache");
}

}  // namespace
