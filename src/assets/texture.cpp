// The texture library: the texture file stays open; texture_ptr finds a record by name and
// reads it on a miss into one of a fixed number of cache slots, replacing the least
// recently used one when all are filled.

#include "assets/texture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/diag.h"

namespace {

constexpr uint32_t DIRECTORY_ENTRY_BYTES = 32;
constexpr uint32_t NAME_BYTES = 28;            // bytes 0..27 of an entry; 28..31 get the record offset

struct TextureSlot {
    char name[NAME_BYTES];                     // NUL-terminated, as requested
    uint32_t last_use;                         // use clock at the last request
    uint8_t* record;                           // this slot's place in the cache memory
};

int texture_file = -1;
uint8_t* directory = nullptr;                  // texture_count entries of 32 bytes
uint32_t directory_count = 0;
uint32_t record_size = 0;
uint8_t* cache_memory = nullptr;
uint16_t slot_capacity = 0;                    // cache_bytes / record size, truncated to 16 bits
TextureSlot* slot_table = nullptr;
uint16_t slots_used = 0;                       // slots fill in index order and are never emptied
uint32_t use_clock = 0;

char fold(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal ignoring the case of A-Z only; every other byte compares as it is.
bool same_name(const char* a, const char* b)
{
    for (;; a++, b++) {
        if (fold(*a) != fold(*b))
            return false;
        if (*a == 0)
            return true;
    }
}

uint32_t entry_offset(uint32_t j)
{
    const uint8_t* p = directory + static_cast<size_t>(j) * DIRECTORY_ENTRY_BYTES + NAME_BYTES;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void set_entry_offset(uint32_t j, uint32_t offset)
{
    uint8_t* p = directory + static_cast<size_t>(j) * DIRECTORY_ENTRY_BYTES + NAME_BYTES;
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(offset >> (8 * i));
}

}  // namespace

int init_textures(const char* file_name, uint32_t cache_bytes, uint32_t texture_size, uint32_t header_size,
                  void* header)
{
    int fd = open(file_name, O_RDONLY);
    if (fd < 0)
        return 0;
    texture_file = fd;

    uint8_t count_bytes[4];
    must_read(fd, count_bytes, 4, "init_textures");
    uint32_t count = static_cast<uint32_t>(count_bytes[0]) | static_cast<uint32_t>(count_bytes[1]) << 8 |
                     static_cast<uint32_t>(count_bytes[2]) << 16 | static_cast<uint32_t>(count_bytes[3]) << 24;

    // Record offsets are kept in 32 bits: refuse a directory whose size or whose last
    // record's offset does not fit, rather than let either wrap.
    uint64_t records_start = 4 + static_cast<uint64_t>(count) * DIRECTORY_ENTRY_BYTES + header_size;
    uint64_t last_offset = records_start + (count ? static_cast<uint64_t>(count - 1) * texture_size : 0);
    if (last_offset > UINT32_MAX)
        fatal_error("init_textures", "texture count %u is too large for the file's 32-bit offsets", count);

    directory = static_cast<uint8_t*>(must_alloc(static_cast<size_t>(count) * DIRECTORY_ENTRY_BYTES, "init_textures"));
    must_read(fd, directory, static_cast<size_t>(count) * DIRECTORY_ENTRY_BYTES, "init_textures");
    directory_count = count;
    for (uint32_t j = 0; j < count; j++) {
        if (std::memchr(directory + static_cast<size_t>(j) * DIRECTORY_ENTRY_BYTES, 0, NAME_BYTES) == nullptr)
            fatal_error("init_textures", "directory entry %u: name holds no NUL in its %u bytes", j, NAME_BYTES);
    }

    if (header_size != 0)
        must_read(fd, header, header_size, "init_textures");

    if (texture_size == 0 || static_cast<uint16_t>(cache_bytes / texture_size) == 0)
        fatal_error("init_textures", "a %u byte cache holds no %u byte texture", cache_bytes, texture_size);
    record_size = texture_size;
    slot_capacity = static_cast<uint16_t>(cache_bytes / texture_size);
    slot_table = static_cast<TextureSlot*>(must_alloc(slot_capacity * sizeof(TextureSlot), "init_textures"));

    for (uint32_t j = 0; j < count; j++)
        set_entry_offset(j, static_cast<uint32_t>(records_start + static_cast<uint64_t>(j) * texture_size));

    cache_memory = static_cast<uint8_t*>(must_alloc(cache_bytes, "init_textures"));
    use_clock = 0;
    slots_used = 0;

    std::printf("texture_init - allocated %uKb texture cache\n", cache_bytes / 1024);
    return 1;
}

bool texture_exists(const char* name)
{
    for (uint32_t j = 0; j < directory_count; j++)
        if (same_name(name, reinterpret_cast<const char*>(directory + static_cast<size_t>(j) * DIRECTORY_ENTRY_BYTES)))
            return true;
    return false;
}

uint8_t* texture_ptr(const char* name)
{
    for (uint16_t k = 0; k < slots_used; k++) {
        if (same_name(name, slot_table[k].name)) {
            slot_table[k].last_use = use_clock++;
            return slot_table[k].record;
        }
    }

    uint16_t slot;
    if (slots_used < slot_capacity) {
        slot = slots_used++;
    } else {
        slot = 0;
        for (uint16_t k = 1; k < slot_capacity; k++) {
            if (slot_table[k].last_use < slot_table[slot].last_use)
                slot = k;
        }
    }

    uint32_t j = 0;
    while (j < directory_count &&
           !same_name(name, reinterpret_cast<const char*>(directory + static_cast<size_t>(j) * DIRECTORY_ENTRY_BYTES)))
        j++;
    if (j == directory_count)
        fatal_error("texture_ptr", "Texture '%s' not found", name);

    uint8_t* record = cache_memory + static_cast<size_t>(slot) * record_size;
    lseek(texture_file, static_cast<off_t>(entry_offset(j)), SEEK_SET);
    must_read(texture_file, record, record_size, "texture_ptr");

    // The name matched a directory name, so it fits the slot's 28 bytes with its NUL.
    std::strcpy(slot_table[slot].name, name);
    slot_table[slot].last_use = use_clock++;
    slot_table[slot].record = record;
    return record;
}

void texture_uninit()
{
    std::printf("texture_uninit\n");
    if (texture_file >= 0)
        close(texture_file);
    texture_file = -1;
    std::free(cache_memory);
    std::free(slot_table);
    std::free(directory);
    cache_memory = nullptr;
    slot_table = nullptr;
    directory = nullptr;
    directory_count = 0;
    slot_capacity = 0;
    slots_used = 0;
    use_clock = 0;
}

void texture_cache_report()
{
    std::printf("%u items in cache\n", static_cast<unsigned>(slots_used));
}
