#pragma once
// The texture library: one file of fixed-size texture records found by name, read on first
// use into a small cache of records with least-recently-used replacement.

#include <cstdint>

constexpr uint32_t TEXTURE_RECORD_SIZE = 38229;   // shade table + mip pyramid
constexpr uint32_t SHADE_TABLE_BYTES = 16384;     // 32 rows x 256 5-6-5 colours; the pyramid follows
// Offsets of the mip levels 0..7 (128 x 128 .. 1 x 1) from the start of the pyramid.
constexpr uint32_t MIP_LEVEL_OFFSET[8] = {0, 16384, 20480, 21504, 21760, 21824, 21840, 21844};

int init_textures(const char* file_name, uint32_t cache_bytes, uint32_t texture_size, uint32_t header_size,
                  void* header);        // opens the texture file and makes the cache; 1 on success, 0 if it cannot be opened
uint8_t* texture_ptr(const char* name); // the named texture's record (valid until that slot is reused); fatal if absent
bool texture_exists(const char* name);  // true when the texture file's directory holds the name (as texture_ptr matches it)
void texture_uninit();                  // closes the file and frees the cache
void texture_cache_report();            // prints "%u items in cache\n"
