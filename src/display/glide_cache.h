#pragma once
// The board's texture-memory cache: which textures (by name) sit where in the texture
// memory of the board's one texture unit. Least recently used textures are evicted when
// room runs out; board memory is never moved. Reset whenever the board display is set up.

#include <cstdint>

// Lump records available. A placement that would need more evicts the least recently used
// textures, as when memory runs out, until an exact fit or a free record turns up.
constexpr int MAX_GLIDE_LUMPS = 1024;

struct GlideLump {
    int32_t free;          // nonzero = free space, 0 = holds a texture
    int32_t assigned;      // 1 = on the list, 0 = unassigned slot
    int32_t offset;        // bytes from the base address
    char name[12];         // NUL-terminated name of the texture held (up to 11 characters)
    int32_t size;          // bytes
    int32_t access;        // access number of the last hit or placement
    GlideLump* previous;   // neighbours on the list, in offset order
    GlideLump* next;
};

extern int32_t glide_access_counter;   // advanced by every lookup; reset by glide_cache_init

void glide_cache_init();                                      // forgets everything: one free lump over all texture memory; called by the board display set-up
int32_t glide_cache_find(const char* name);                   // board address of the named texture (refreshing it), or -1; advances the counter
int32_t glide_cache_item_space(const char* name, int32_t size); // board address to download a texture of size bytes to, evicting as needed; fatal only for a texture larger than the memory
int32_t glide_cache_place(const char* name, int32_t size);    // first fit: offset from base of the lump now holding name, or -1 (no room, or no record for the split; used by item_space)
void glide_cache_free_lump(GlideLump* lump);                  // frees a lump and merges it with free neighbours (used by item_space)
void glide_cache_unlink(GlideLump* lump);                     // takes a lump off the list; its slot becomes unassigned

// For tests and the statistics dump: the state of the cache as it stands.
GlideLump* glide_cache_first();      // head of the lump list
int32_t glide_cache_lump_count();    // lumps on the list
int32_t glide_cache_free_bytes();    // bytes not held by textures
int32_t glide_cache_total_bytes();   // size of the texture memory managed
