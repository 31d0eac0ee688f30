#pragma once
// The lump cache: a small allocator for items that can be rebuilt at will. Each cache owns
// one block carved into lumps, each lump holding one item under an integer key; when room
// is short the least recently used items are evicted, free neighbours merged and, as a
// last resort, the block compacted. The software rasteriser keeps its lit surfaces here.

#include <cstdint>

// Caches that can exist at once; a ninth cache_init is fatal ("Too many caches").
constexpr int MAX_CACHES = 8;
// Lump records per cache; a request that would need a 257th lump is fatal.
constexpr int MAX_LUMPS = 256;

struct Lump {
    int32_t free;       // nonzero: free space; 0: holds an item
    int32_t assigned;   // 1: this slot is on the list; 0: unassigned slot
    int32_t offset;     // byte offset in the cache's block
    int32_t key;        // the item's key (filled lumps)
    int32_t size;       // bytes
    int32_t access;     // access number of the last hit or placement
    Lump* previous;
    Lump* next;
};

struct LumpCache {
    int32_t vacant;             // 1: record vacant; 0: in use
    uint8_t* memory;            // the block, owned by the cache
    Lump slots[MAX_LUMPS];      // storage for the lump records
    int32_t free_bytes;         // bytes not held by filled lumps
    int32_t total_bytes;        // size of the block
    int32_t lump_count;         // lumps on the list
    Lump* first;                // head of the list, in increasing offset order
};

extern LumpCache lump_caches[MAX_CACHES];   // every cache, by number
extern int32_t access_counter;              // shared by all caches; advanced by every cache_find

int32_t cache_init(int32_t size);                          // makes a cache with a block of size bytes; returns its number
void cache_uninit(int32_t n);                              // frees cache n's block; fatal when n is not in use
uint8_t* cache_find(int32_t n, int32_t key);               // the item under key, refreshed as most recent; null on a miss
uint8_t* cache_item_space(int32_t n, int32_t key, int32_t size); // room for a new item under key (evicting as needed); valid until the next call
uint8_t* cache_place(int32_t n, int32_t size, int32_t key);  // first fit of size bytes in a free lump, split off the rest; null when none fits
void cache_free_lump(int32_t n, Lump* lump);               // frees a lump and merges it with free neighbours
void cache_unlink(int32_t n, Lump* lump);                  // takes a lump off the list and returns its slot
void cache_defrag(int32_t n);                              // moves the items down to the block's start, leaving one free tail lump
void cache_dump(int32_t n);                                // prints cache n and its lumps to standard output (debugging aid)
