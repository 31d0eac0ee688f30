/*
 * Hands out byte ranges from a fixed block per cache, tracking them in a doubly linked list of
 * lump records kept in offset order. A caller looks an item up with cache_find and, on a miss,
 * asks cache_item_space for room to rebuild it; that evicts until enough bytes are free, tries a
 * first fit, and compacts the block if the free bytes are too scattered. The list covers the whole
 * block, and free_bytes equals the sum of its free lumps. One access counter, advanced by lookups,
 * orders items by age in all caches.
 */
#include "raster/lump_cache.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/diag.h"

LumpCache lump_caches[MAX_CACHES];
int32_t access_counter;

namespace {

int32_t caches_in_use;
// Static records start zeroed, and a zero vacant reads as in use, so this flag is what marks them
// unusable until the first cache_init.
bool initialised;

// Lowest-numbered slot not on the list, or null.
Lump* unassigned_slot(LumpCache* cache)
{
    for (Lump& slot : cache->slots) {
        if (!slot.assigned)
            return &slot;
    }
    return nullptr;
}

// The eviction victim: the least recently used filled lump after the first (earliest on
// a tie); the first lump is taken only when no later lump qualifies. Should that first
// lump hold no item (every item being as recent as the counter, which happens only when
// two items are placed with no lookup between them), the first filled lump is taken
// instead, so that eviction always frees bytes that were in use.
Lump* choose_victim(LumpCache* cache)
{
    Lump* victim = cache->first;
    int32_t bound = access_counter;
    // With the counter at 9 and later lumps last used at 4, 7 and 4, the first 4 is taken, even if
    // the head lump was used at 1.
    for (Lump* lump = victim->next; lump; lump = lump->next) {
        if (!lump->free && lump->access < bound) {
            victim = lump;
            bound = lump->access;
        }
    }
    if (victim->free) {
        for (Lump* lump = cache->first; lump; lump = lump->next) {
            if (!lump->free)
                return lump;
        }
    }
    return victim;
}

}  // namespace

int32_t cache_init(int32_t size)
{
    int32_t n;
    if (!initialised) {
        for (LumpCache& cache : lump_caches)
            cache.vacant = 1;
        caches_in_use = 0;
        access_counter = 0;
        initialised = true;
        n = 0;
    } else {
        // Stopping here when all records are taken guarantees that the downward search below meets
        // a vacant one. Numbers go 0 first, then 7, 6 and so on.
        if (caches_in_use == MAX_CACHES)
            fatal_error("cache_init", "Too many caches");
        n = MAX_CACHES - 1;
        while (!lump_caches[n].vacant)
            n--;
    }

    LumpCache* cache = &lump_caches[n];
    cache->memory = static_cast<uint8_t*>(must_alloc(static_cast<size_t>(size), "cache_init"));
    cache->free_bytes = size;
    cache->total_bytes = size;
    cache->lump_count = 1;
    cache->vacant = 0;

    // A reused record still holds the lumps of its former cache; clearing them makes every slot
    // unassigned again.
    for (Lump& slot : cache->slots)
        slot = Lump{};
    Lump* whole = &cache->slots[0];
    whole->free = 1;
    whole->assigned = 1;
    whole->offset = 0;
    whole->size = size;
    cache->first = whole;

    caches_in_use++;
    return n;
}

void cache_uninit(int32_t n)
{
    if (n < 0 || n >= MAX_CACHES || !initialised || lump_caches[n].vacant)
        fatal_error("cache_uninit", "Cache not initialised");
    LumpCache* cache = &lump_caches[n];
    std::free(cache->memory);
    cache->memory = nullptr;
    cache->vacant = 1;
    caches_in_use--;
}

uint8_t* cache_find(int32_t n, int32_t key)
{
    // Misses count too, so an item placed after a miss is newer than everything already stored,
    // and all of those fall below the bound in choose_victim.
    access_counter++;
    LumpCache* cache = &lump_caches[n];
    for (Lump* lump = cache->first; lump; lump = lump->next) {
        if (!lump->free && lump->key == key) {
            lump->access = access_counter;
            return cache->memory + lump->offset;
        }
    }
    return nullptr;
}

// The key is not looked up here, so call this only after cache_find has missed: a second placement
// under one key makes a second lump, and lookups return the one at the lower offset.
uint8_t* cache_item_space(int32_t n, int32_t key, int32_t size)
{
    LumpCache* cache = &lump_caches[n];
    if (cache->lump_count >= MAX_LUMPS)
        fatal_error("cache_item_space", "Too many lumps in cache %d\n", n);
    // This limit also ends the eviction loop: with every lump freed, free_bytes equals
    // total_bytes, which is enough.
    if (size > cache->total_bytes)
        fatal_error("cache_item_space", "Asked to cache %d byte item in %d byte cache (no. %d)\n", size,
                    cache->total_bytes, n);

    while (cache->free_bytes < size)
        cache_free_lump(n, choose_victim(cache));

    if (uint8_t* p = cache_place(n, size, key))
        return p;
    // Enough bytes are free but no single lump is large enough, as when 50 are wanted and two
    // separate lumps of 30 are free; compacting joins them into one of 60.
    cache_defrag(n);
    if (uint8_t* p = cache_place(n, size, key))
        return p;
    fatal_error("cache_item_space", "fragmentation error in cache %d", n);
}

uint8_t* cache_place(int32_t n, int32_t size, int32_t key)
{
    LumpCache* cache = &lump_caches[n];
    Lump* lump = cache->first;
    while (lump && !(lump->free && lump->size >= size))
        lump = lump->next;
    if (!lump)
        return nullptr;

    // An exact fit needs no new record. Otherwise the item takes the front: 30 bytes from a free
    // lump of 100 at offset 40 leave a free lump of 70 at offset 70.
    if (lump->size > size) {
        if (cache->lump_count >= MAX_LUMPS)
            fatal_error("cache_item_space", "Too many lumps in cache %d for splitting\n", n);
        Lump* rest = unassigned_slot(cache);
        if (!rest)
            fatal_error("cache_item_space", "Couldn't find unassigned lump slot in cache %d", n);
        rest->free = 1;
        rest->assigned = 1;
        rest->offset = lump->offset + size;
        rest->size = lump->size - size;
        rest->key = 0;
        rest->access = 0;
        rest->previous = lump;
        rest->next = lump->next;
        if (lump->next)
            lump->next->previous = rest;
        lump->next = rest;
        cache->lump_count++;
    }

    lump->free = 0;
    lump->size = size;
    lump->key = key;
    lump->access = access_counter;
    cache->free_bytes -= size;
    return cache->memory + lump->offset;
}

// The lump must be filled, or its bytes would be counted as free twice.
void cache_free_lump(int32_t n, Lump* lump)
{
    LumpCache* cache = &lump_caches[n];
    // Taken before merging, since absorbing a free successor enlarges this lump: 20 bytes joined
    // to a free 30 make 50, yet only 20 are newly free.
    int32_t freed = lump->size;
    lump->free = 1;

    Lump* space = lump;
    if (lump->previous && lump->previous->free) {
        space = lump->previous;
        space->size += lump->size;
        cache_unlink(n, lump);
    }
    // Read after the first merge, so it is the lump beyond the freed one. One look each way is
    // enough because free lumps are never left side by side.
    if (Lump* next = space->next; next && next->free) {
        space->size += next->size;
        cache_unlink(n, next);
    }
    cache->free_bytes += freed;
}

// Leaves free_bytes and the neighbours' sizes alone; the caller accounts for the space. The links
// are cleared, so a caller walking the list must save next beforehand.
void cache_unlink(int32_t n, Lump* lump)
{
    LumpCache* cache = &lump_caches[n];
    cache->lump_count--;
    if (lump->previous)
        lump->previous->next = lump->next;
    else
        cache->first = lump->next;
    if (lump->next)
        lump->next->previous = lump->previous;
    lump->previous = nullptr;
    lump->next = nullptr;
    lump->assigned = 0;
}

// Items keep their records, keys and access numbers but may change address, so pointers obtained
// earlier no longer hold.
void cache_defrag(int32_t n)
{
    LumpCache* cache = &lump_caches[n];
    int32_t offset = 0;
    Lump* last = nullptr;
    for (Lump* lump = cache->first; lump;) {
        Lump* next = lump->next;
        if (lump->free) {
            cache_unlink(n, lump);
        } else {
            // The destination lies below the source, so a forward copy is safe.
            if (lump->offset > offset) {
                std::memmove(cache->memory + offset, cache->memory + lump->offset, static_cast<size_t>(lump->size));
                lump->offset = offset;
            }
            offset += lump->size;
            last = lump;
        }
        lump = next;
    }

    Lump* tail = unassigned_slot(cache);
    if (!tail)
        fatal_error("cache_defrag", "No free slots");
    tail->free = 1;
    tail->assigned = 1;
    tail->size = cache->free_bytes;
    // The items now fill the block from 0 without gaps, so the free space starts where they end:
    // with 40 of 100 bytes free, at offset 60.
    tail->offset = cache->total_bytes - cache->free_bytes;
    tail->key = 0;
    tail->access = 0;
    tail->previous = last;
    tail->next = nullptr;
    if (last)
        last->next = tail;
    else
        cache->first = tail;
    cache->lump_count++;
}

void cache_dump(int32_t n)
{
    LumpCache* cache = &lump_caches[n];
    std::printf("Current access no. %d\n", access_counter);
    std::printf("Cache number %d\n", n);
    if (cache->vacant || !initialised) {
        std::printf("Free\n");
        return;
    }
    std::printf("%d lumps\n", cache->lump_count);
    std::printf("Total space %d bytes (%d free)\n", cache->total_bytes, cache->free_bytes);
    for (Lump* lump = cache->first; lump; lump = lump->next) {
        if (lump->free)
            std::printf("Free lump ");
        else
            std::printf("Filled lump with key %d ", lump->key);
        std::printf("Size %d bytes ", lump->size);
        std::printf("Cache offset %d ", lump->offset);
        std::printf("Access no. %d\n", lump->access);
    }
}
