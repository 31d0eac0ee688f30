/*
 * Exercises the lump cache, which divides one block of memory into a linked list of filled and
 * free lumps, and checks the list, the slot use and the free byte total after each operation. The
 * usual order is a cache_find that misses and advances the access counter, then cache_item_space,
 * which stamps the new item with that counter. Some tests skip the lookup on purpose, to make an
 * item as recent as the counter. The cache records and the counter are global and outlive a test,
 * so expectations are relative to values read during it. Fatal errors are run in child processes.
 */
#include "raster/lump_cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "raster_fixture.h"

namespace {

// One lump as the list shows it.
struct LumpView {
    bool free;
    int32_t offset;
    int32_t size;
    int32_t key;
    bool operator==(const LumpView&) const = default;
};

// GoogleTest prints a mismatch through this operator, so a failing list reads as lumps and not as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const LumpView& l)
{
    return out << (l.free ? "free" : "filled") << "@" << l.offset << "+" << l.size << " key " << l.key;
}

// A cache made for one test and released after it.
class LumpCacheTest : public ::testing::Test {
protected:
    void make(int32_t size) { n = cache_init(size); }
    void TearDown() override
    {
        // Record 0 is a valid cache; -1 means that make() was not called and there is nothing to
        // release.
        if (n >= 0)
            cache_uninit(n);
    }

    LumpCache& cache() { return lump_caches[n]; }

    std::vector<LumpView> lumps()
    {
        std::vector<LumpView> out;
        // Walks the list in order of its links. A free lump's key is shown as 0, so expected lists
        // need not know what an evicted item left there.
        for (Lump* l = cache().first; l; l = l->next)
            out.push_back({l->free != 0, l->offset, l->size, l->free ? 0 : l->key});
        return out;
    }

    int assigned_slots()
    {
        int count = 0;
        // Counts over the slot array and not the list, so a slot that was unlinked but not given
        // back would still show.
        for (const Lump& slot : cache().slots)
            count += slot.assigned;
        return count;
    }

    Lump* lump_with_key(int32_t key)
    {
        for (Lump* l = cache().first; l; l = l->next) {
            if (!l->free && l->key == key)
                return l;
        }
        return nullptr;
    }

    // A lookup that misses, then room for the item, as the face renderer asks.
    uint8_t* add(int32_t key, int32_t size)
    {
        // The lookup also advances the counter, so items added one after another get rising access
        // numbers.
        EXPECT_EQ(cache_find(n, key), nullptr);
        return cache_item_space(n, key, size);
    }

    int32_t n = -1;
};

TEST_F(LumpCacheTest, ExactSizeRequestInAnEmptyCacheLeavesOneLump)
{
    make(4096);
    uint8_t* p = add(7, 4096);
    EXPECT_EQ(p, cache().memory);
    // An exact fit leaves no free lump of 0 bytes behind it.
    EXPECT_EQ(lumps(), (std::vector<LumpView>{{false, 0, 4096, 7}}));
    EXPECT_EQ(cache().free_bytes, 0);
    EXPECT_EQ(cache().lump_count, 1);
}

TEST_F(LumpCacheTest, ExactSizeRequestEvictsEverythingWhenInUse)
{
    make(4096);
    for (int32_t key = 1; key <= 3; key++)
        add(key, 1024);
    EXPECT_EQ(cache().lump_count, 4);  // three items and the free rest
    // Only 1024 bytes are free, so all three items must go before 4096 bytes lie together.
    uint8_t* p = add(9, 4096);
    EXPECT_EQ(p, cache().memory);
    EXPECT_EQ(lumps(), (std::vector<LumpView>{{false, 0, 4096, 9}}));
    for (int32_t key = 1; key <= 3; key++)
        EXPECT_EQ(cache_find(n, key), nullptr);
    EXPECT_EQ(cache().free_bytes, 0);
}

TEST_F(LumpCacheTest, ExactFitTakesNoNewSlot)
{
    make(3072);
    add(1, 1024);
    add(2, 1024);
    // Two items and the 1024-byte rest; the third item takes over the rest as it is, without a
    // split.
    ASSERT_EQ(assigned_slots(), 3);
    uint8_t* p = add(3, 1024);
    EXPECT_EQ(p, cache().memory + 2048);
    EXPECT_EQ(assigned_slots(), 3);
    EXPECT_EQ(cache().lump_count, 3);
    EXPECT_EQ(cache().free_bytes, 0);
}

TEST_F(LumpCacheTest, SplittingTakesTheLowestUnassignedSlot)
{
    make(4096);
    add(1, 1024);  // slot 0 holds it, slot 1 the rest
    add(2, 1024);  // slot 2 the rest
    // A split lump keeps its slot for the item, and the remainder goes into the newly taken one.
    EXPECT_EQ(lump_with_key(1), &cache().slots[0]);
    EXPECT_EQ(lump_with_key(2), &cache().slots[1]);
    EXPECT_EQ(cache().slots[2].assigned, 1);
    EXPECT_EQ(cache().slots[2].free, 1);
    EXPECT_EQ(cache().slots[1].assigned, 1);
}

TEST_F(LumpCacheTest, FreeingALumpBetweenTwoFreeLumpsMergesAllThree)
{
    make(4096);
    for (int32_t key = 1; key <= 4; key++)
        add(key, 1024);
    cache_free_lump(n, lump_with_key(1));
    cache_free_lump(n, lump_with_key(3));
    // Lumps 1 and 3 have filled neighbours, so neither merges and the count stays at 4.
    EXPECT_EQ(cache().lump_count, 4);
    cache_free_lump(n, lump_with_key(2));
    // The three pieces of 1024 bytes become one at offset 0, and two of the four slots are given
    // back.
    EXPECT_EQ(lumps(), (std::vector<LumpView>{{true, 0, 3072, 0}, {false, 3072, 1024, 4}}));
    EXPECT_EQ(cache().lump_count, 2);
    EXPECT_EQ(assigned_slots(), 2);
    EXPECT_EQ(cache().free_bytes, 3072);
}

TEST_F(LumpCacheTest, FreeingMergesWithTheNextFreeLumpOnly)
{
    make(4096);
    add(1, 1024);
    add(2, 1024);  // the free rest follows at 2048
    cache_free_lump(n, lump_with_key(2));
    // 1024 bytes join the 2048 behind them to make 3072; the lump before is filled and stays as it
    // is.
    EXPECT_EQ(lumps(), (std::vector<LumpView>{{false, 0, 1024, 1}, {true, 1024, 3072, 0}}));
    EXPECT_EQ(cache().free_bytes, 3072);
}

TEST_F(LumpCacheTest, AHitRefreshesTheLumpAndAMissOnlyAdvancesTheCounter)
{
    make(4096);
    add(1, 1024);
    add(2, 1024);
    const int32_t placed = lump_with_key(1)->access;
    const int32_t before = access_counter;

    EXPECT_EQ(cache_find(n, 99), nullptr);
    EXPECT_EQ(access_counter, before + 1);
    EXPECT_EQ(lump_with_key(1)->access, placed);

    EXPECT_EQ(cache_find(n, 1), cache().memory);
    EXPECT_EQ(access_counter, before + 2);
    // The counter moves first and the lump is stamped after it: one step for the miss, a second
    // for this hit.
    EXPECT_EQ(lump_with_key(1)->access, before + 2);
}

TEST_F(LumpCacheTest, PlacementStampsTheCurrentCounterWithoutAdvancingIt)
{
    make(4096);
    cache_find(n, 5);
    const int32_t now = access_counter;
    cache_item_space(n, 5, 100);
    EXPECT_EQ(access_counter, now);
    EXPECT_EQ(lump_with_key(5)->access, now);
}

TEST_F(LumpCacheTest, EvictionTakesTheLeastRecentlyUsedAfterTheFirstLump)
{
    make(4096);
    for (int32_t key = 1; key <= 4; key++)
        add(key, 1024);
    // If key 1 was stamped c + 1, the others hold c + 2 to c + 4. This lookup lifts key 2 to c +
    // 5, which leaves key 3 with c + 3 as the oldest behind the first lump.
    cache_find(n, 2);  // 2 becomes the most recent; 1 stays the oldest
    add(5, 1024);
    // The first lump (key 1) is not compared: 3 is the oldest of the others.
    EXPECT_NE(lump_with_key(1), nullptr);
    EXPECT_NE(lump_with_key(2), nullptr);
    EXPECT_EQ(lump_with_key(3), nullptr);
    EXPECT_NE(lump_with_key(4), nullptr);
    EXPECT_EQ(lump_with_key(5)->offset, 2048);
}

TEST_F(LumpCacheTest, TheFirstLumpIsEvictedWhenNoLaterLumpQualifies)
{
    make(2048);
    add(1, 1024);
    cache_find(n, 1);
    cache_find(n, 1);
    // Key 2 is placed at the current counter, so it does not qualify as older.
    cache_item_space(n, 2, 1024);
    // No lump is older than the counter, so the first one is given up and key 3 lands at offset 0.
    cache_item_space(n, 3, 1024);
    EXPECT_EQ(lump_with_key(1), nullptr);
    EXPECT_EQ(lumps(), (std::vector<LumpView>{{false, 0, 1024, 3}, {false, 1024, 1024, 2}}));
}

TEST_F(LumpCacheTest, EvictionFreesAnItemWhenTheFirstLumpIsAlreadyFree)
{
    make(2048);
    add(1, 1024);
    add(2, 1024);
    cache_free_lump(n, lump_with_key(1));
    // No lookup in between: key 2 is as recent as the counter. Freeing the free first
    // lump again would count its bytes twice; key 2 is evicted instead.
    uint8_t* p = cache_item_space(n, 3, 2048);
    EXPECT_EQ(p, cache().memory);
    EXPECT_EQ(lumps(), (std::vector<LumpView>{{false, 0, 2048, 3}}));
    EXPECT_EQ(cache().free_bytes, 0);
}

TEST_F(LumpCacheTest, FragmentedFreeSpaceIsCompactedAndTheItemLandsInTheTail)
{
    make(4096);
    for (int32_t key = 1; key <= 4; key++) {
        uint8_t* p = add(key, 1024);
        // A different fill byte for each key (0x20 for 2, 0x40 for 4) shows whether a move mixed
        // up or cut off the contents.
        memset(p, 0x10 * key, 1024);
    }
    cache_free_lump(n, lump_with_key(1));
    cache_free_lump(n, lump_with_key(3));
    // Enough bytes for the next item, but in two pieces of 1024 at offsets 0 and 2048.
    ASSERT_EQ(cache().free_bytes, 2048);

    // Compaction slides key 2 to offset 0 and key 4 to 1024, which gathers the free bytes at 2048.
    // Pointers handed out before it no longer point at their items.
    uint8_t* p = add(5, 2048);
    EXPECT_EQ(p, cache().memory + 2048);
    EXPECT_EQ(lumps(), (std::vector<LumpView>{{false, 0, 1024, 2}, {false, 1024, 1024, 4}, {false, 2048, 2048, 5}}));
    // The moved items kept their bytes.
    EXPECT_EQ(cache_find(n, 2)[1023], 0x20);
    EXPECT_EQ(cache_find(n, 4)[0], 0x40);
    EXPECT_EQ(cache_find(n, 4)[1023], 0x40);
}

TEST_F(LumpCacheTest, CompactionLeavesAnEmptyTailWhenNothingIsFree)
{
    make(2048);
    add(1, 1024);
    add(2, 1024);
    cache_defrag(n);
    // The tail lump is made even at size 0, so compaction needs a spare slot.
    EXPECT_EQ(lumps(), (std::vector<LumpView>{{false, 0, 1024, 1}, {false, 1024, 1024, 2}, {true, 2048, 0, 0}}));
}

TEST_F(LumpCacheTest, TheFirstFilledLumpWithAKeyWins)
{
    make(4096);
    add(8, 1024);
    // Calls cache_item_space directly because add() expects its lookup to miss, and here it would
    // hit.
    cache_item_space(n, 8, 1024);  // a second item under the same key
    EXPECT_EQ(cache_find(n, 8), cache().memory);
}

TEST_F(LumpCacheTest, DumpOfAVacantRecordPrintsTheHeaderAndFree)
{
    make(1024);
    // The first cache ever made takes record 0, later ones the highest vacant; record 3
    // stays vacant while fewer than five caches are in use.
    ASSERT_EQ(lump_caches[3].vacant, 1);
    ::testing::internal::CaptureStdout();
    cache_dump(3);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Current access no. " + std::to_string(access_counter) + "\nCache number 3\nFree\n");
}

TEST_F(LumpCacheTest, DumpOfACacheInUseListsItsLumps)
{
    make(4096);
    add(5, 1000);
    const int32_t stamp = lump_with_key(5)->access;
    ::testing::internal::CaptureStdout();
    cache_dump(n);
    std::string out = ::testing::internal::GetCapturedStdout();
    // 4096 - 1000 leaves 3096 bytes free. The rest was never placed as an item, so its access
    // number is 0.
    std::string expected = "Current access no. " + std::to_string(access_counter) + "\nCache number " +
                           std::to_string(n) + "\n2 lumps\nTotal space 4096 bytes (3096 free)\n" +
                           "Filled lump with key 5 Size 1000 bytes Cache offset 0 Access no. " +
                           std::to_string(stamp) + "\nFree lump Size 3096 bytes Cache offset 1000 Access no. 0\n";
    EXPECT_EQ(out, expected);
}

// Searches from the top down, and gives -1 when every record is in use.
int32_t highest_vacant()
{
    for (int32_t i = MAX_CACHES - 1; i >= 0; i--) {
        if (lump_caches[i].vacant)
            return i;
    }
    return -1;
}

TEST_F(LumpCacheTest, LaterCachesTakeTheHighestVacantRecord)
{
    make(1024);
    // Read before cache_init, which takes that very record.
    const int32_t expected_second = highest_vacant();
    const int32_t second = cache_init(1024);
    const int32_t expected_third = highest_vacant();
    const int32_t third = cache_init(1024);
    EXPECT_EQ(second, expected_second);
    EXPECT_EQ(third, expected_third);
    EXPECT_EQ(third, second - 1);
    EXPECT_EQ(lump_caches[second].vacant, 0);
    cache_uninit(third);
    cache_uninit(second);
    EXPECT_EQ(lump_caches[second].vacant, 1);
}

// Fatal paths: each message under the caption "Fatal error", exit code 1. The dying child
// first moves to a scratch directory, so that its "error.txt" lands there.
class LumpCacheDeathTest : public LumpCacheTest {
protected:
    void SetUp() override { scratch = temp_dir(); }
    void TearDown() override
    {
        unlink((scratch + "/error.txt").c_str());
        rmdir(scratch.c_str());
        // The override replaces the base version, so the cache is released only through this
        // explicit call.
        LumpCacheTest::TearDown();
    }
    void enter_scratch() const
    {
        if (chdir(scratch.c_str()) != 0)
            std::abort();
    }
    std::string scratch;
};

TEST_F(LumpCacheDeathTest, ANinthCacheIsTooMany)
{
    make(64);
    EXPECT_EXIT(
        {
            enter_scratch();
            for (int i = 0; i < MAX_CACHES; i++)
                cache_init(64);
        },
        ::testing::ExitedWithCode(1), "Fatal error: Too many caches");
}

TEST_F(LumpCacheDeathTest, UninitOfAVacantRecord)
{
    make(64);
    ASSERT_EQ(lump_caches[2].vacant, 1);
    // The outer parentheses make the two calls one macro argument; without them the comma would
    // split it.
    EXPECT_EXIT((enter_scratch(), cache_uninit(2)), ::testing::ExitedWithCode(1), "Fatal error: Cache not initialised");
}

TEST_F(LumpCacheDeathTest, AnItemLargerThanTheBlock)
{
    make(4096);
    // One byte more than the whole block, which no eviction could make room for.
    EXPECT_EXIT((enter_scratch(), cache_item_space(n, 1, 4097)), ::testing::ExitedWithCode(1),
                "Fatal error: Asked to cache 4097 byte item in 4096 byte cache \\(no. " + std::to_string(n) + "\\)");
}

TEST_F(LumpCacheDeathTest, TooManyLumpsOnEntry)
{
    make(MAX_LUMPS * 16);
    for (int32_t key = 0; key < MAX_LUMPS - 1; key++)
        add(key, 16);
    ASSERT_EQ(cache().lump_count, MAX_LUMPS);  // 255 items and the free rest
    // The free rest has exactly the 16 bytes asked for, yet the request fails: the lump count is
    // checked before any placing.
    EXPECT_EXIT((enter_scratch(), add(999, 16)), ::testing::ExitedWithCode(1),
                "Fatal error: Too many lumps in cache " + std::to_string(n));
}

TEST_F(LumpCacheDeathTest, TooManyLumpsForSplitting)
{
    make(MAX_LUMPS * 16);
    for (int32_t key = 0; key < MAX_LUMPS - 1; key++)
        add(key, 16);
    cache_free_lump(n, lump_with_key(100));  // between two filled lumps: still 256 lumps
    ASSERT_EQ(cache().lump_count, MAX_LUMPS);
    // 8 bytes out of a 16-byte lump would need a 257th lump. cache_place is called directly
    // because cache_item_space would already stop at the full count.
    EXPECT_EXIT((enter_scratch(), cache_place(n, 8, 999)), ::testing::ExitedWithCode(1),
                "Fatal error: Too many lumps in cache " + std::to_string(n) + " for splitting");
}

TEST_F(LumpCacheDeathTest, NoUnassignedSlotForASplit)
{
    make(MAX_LUMPS * 16);
    for (int32_t key = 0; key < MAX_LUMPS - 1; key++)
        add(key, 16);
    cache_free_lump(n, lump_with_key(100));
    // Gets past the count check, so that the search for a slot is reached while all 256 are
    // assigned.
    cache().lump_count = 10;  // a record whose count disagrees with its slots
    EXPECT_EXIT((enter_scratch(), cache_place(n, 8, 999)), ::testing::ExitedWithCode(1),
                "Fatal error: Couldn't find unassigned lump slot in cache " + std::to_string(n));
}

TEST_F(LumpCacheDeathTest, CompactionWithNoFreeSlot)
{
    make(MAX_LUMPS * 16);
    for (int32_t key = 0; key < MAX_LUMPS; key++) {
        cache_find(n, key);
        // The last item fits the rest exactly and needs no split, which gives 256 filled lumps.
        // cache_item_space would refuse it, as the count is already 256 by then.
        ASSERT_NE(cache_place(n, 16, key), nullptr);
    }
    ASSERT_EQ(assigned_slots(), MAX_LUMPS);
    // Nothing is free, but the empty tail lump still needs a slot.
    EXPECT_EXIT((enter_scratch(), cache_defrag(n)), ::testing::ExitedWithCode(1), "Fatal error: No free slots");
}

}  // namespace
