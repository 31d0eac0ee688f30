#pragma once
// The texture file: a count, a directory of 32-byte entries (NUL-terminated names), no
// header block, then the texture records in directory order.

#include <cstddef>
#include <string>
#include <vector>

#include "texture.h"

const int DIRECTORY_ENTRY_BYTES = 32;   // bytes 0-27 the name, 28-31 zero
const int MAX_TEXTURE_NAME = 27;        // longest name that fits an entry with its NUL; longer ones are refused
// Files with more textures than this are refused by both the writer and the reader.
const int MAX_TEXTURES = 1024;

struct NamedTexture {
    char name[MAX_TEXTURE_NAME + 1];
    TextureRecord record;
};

size_t texture_record_offset(int count, int index);            // file offset of record index in a file of count textures
bool write_texture_file(const char* path, const std::vector<NamedTexture>& textures,
                        std::string* error);                    // writes the whole file; false with a message on failure
bool read_texture_file(const char* path, std::vector<NamedTexture>* out,
                       std::string* error);                     // reads and checks a file written by write_texture_file
