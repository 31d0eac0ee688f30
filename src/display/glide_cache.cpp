#include "display/glide_cache.h"

#include <cstring>

#include "diag/diag.h"
#include "platform/board/glide.h"

int32_t glide_access_counter = 0;

namespace {

uint32_t base_address;                 // first usable texture-memory address
GlideLump slots[MAX_GLIDE_LUMPS];
int32_t free_bytes;
int32_t total_bytes;
int32_t lump_count;
GlideLump* first_lump;

// ASCII case folding of A-Z only, the same comparison as the texture library's lookup.
bool same_name(const char* a, const char* b)
{
    for (;; a++, b++) {
        unsigned char ca = (unsigned char)*a, cb = (unsigned char)*b;
        if (ca >= 'A' && ca <= 'Z')
            ca = (unsigned char)(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = (unsigned char)(cb - 'A' + 'a');
        if (ca != cb)
            return false;
        if (ca == 0)
            return true;
    }
}

}  // namespace

void glide_cache_init()
{
    glide_access_counter = 0;
    base_address = grTexMinAddress(GR_TMU0);
    total_bytes = free_bytes = (int32_t)(grTexMaxAddress(GR_TMU0) - base_address);
    for (GlideLump& lump : slots) {
        lump.free = 1;
        lump.assigned = 0;
        lump.offset = 0;
        lump.name[0] = 0;
        lump.size = 0;
        lump.access = 0;
        lump.previous = lump.next = nullptr;
    }
    slots[0].assigned = 1;
    slots[0].size = total_bytes;
    first_lump = &slots[0];
    lump_count = 1;
}

int32_t glide_cache_find(const char* name)
{
    glide_access_counter++;
    for (GlideLump* lump = first_lump; lump; lump = lump->next) {
        if (!lump->free && same_name(lump->name, name)) {
            lump->access = glide_access_counter;
            return (int32_t)(base_address + (uint32_t)lump->offset);
        }
    }
    return -1;
}

int32_t glide_cache_item_space(const char* name, int32_t size)
{
    if (size > total_bytes)
        fatal_error("glide_cache_item_space", "Asked to cache %d byte item in %d byte cache\n", size, total_bytes);
    // Out of room, or out of lump records for the split a placement needs: evict and try
    // again. Every face's light map is a small texture of its own, so records run out long
    // before memory does on a large level; both are treated alike.
    for (;;) {
        int32_t offset = glide_cache_place(name, size);
        if (offset != -1)
            return (int32_t)(base_address + (uint32_t)offset);
        // The least recently used filled lump after the first; the first goes only when
        // nothing later qualifies. Every filled lump is below the counter, since the lookup
        // that missed advanced it, so each round frees something, and with free neighbours
        // merged the loop ends at the latest when all of memory is one free lump.
        GlideLump* victim = first_lump;
        int32_t bound = glide_access_counter;
        for (GlideLump* lump = first_lump->next; lump; lump = lump->next) {
            if (!lump->free && lump->access < bound) {
                victim = lump;
                bound = lump->access;
            }
        }
        glide_cache_free_lump(victim);
    }
}

int32_t glide_cache_place(const char* name, int32_t size)
{
    GlideLump* lump = first_lump;
    while (lump && !(lump->free && lump->size >= size))
        lump = lump->next;
    if (!lump)
        return -1;
    if (lump->size > size) {
        // The rest of the lump needs a record of its own; with none left it does not fit.
        if (lump_count >= MAX_GLIDE_LUMPS)
            return -1;
        GlideLump* rest = nullptr;
        for (GlideLump& slot : slots) {
            if (!slot.assigned) {
                rest = &slot;
                break;
            }
        }
        if (!rest)
            fatal_error("glide_cache_item_space", "Couldn't find unassigned lump slot in cache %d", 0);
        rest->free = 1;
        rest->assigned = 1;
        rest->offset = lump->offset + size;
        rest->name[0] = 0;
        rest->size = lump->size - size;
        rest->access = 0;
        rest->previous = lump;
        rest->next = lump->next;
        if (lump->next)
            lump->next->previous = rest;
        lump->next = rest;
        lump_count++;
    }
    lump->free = 0;
    lump->access = glide_access_counter;
    lump->size = size;
    // Names longer than 11 characters are cut to fit the field.
    std::strncpy(lump->name, name, sizeof lump->name - 1);
    lump->name[sizeof lump->name - 1] = 0;
    free_bytes -= size;
    return lump->offset;
}

void glide_cache_free_lump(GlideLump* lump)
{
    int32_t freed = lump->size;
    lump->free = 1;
    GlideLump* space = lump;
    if (lump->previous && lump->previous->free) {
        space = lump->previous;
        space->size += lump->size;
        glide_cache_unlink(lump);
    }
    if (space->next && space->next->free) {
        GlideLump* after = space->next;
        space->size += after->size;
        glide_cache_unlink(after);
    }
    free_bytes += freed;
}

void glide_cache_unlink(GlideLump* lump)
{
    lump_count--;
    if (lump->previous)
        lump->previous->next = lump->next;
    else
        first_lump = lump->next;
    if (lump->next)
        lump->next->previous = lump->previous;
    lump->previous = lump->next = nullptr;
    lump->assigned = 0;
}

GlideLump* glide_cache_first() { return first_lump; }
int32_t glide_cache_lump_count() { return lump_count; }
int32_t glide_cache_free_bytes() { return free_bytes; }
int32_t glide_cache_total_bytes() { return total_bytes; }
