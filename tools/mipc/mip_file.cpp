// Writing and reading the texture file.

#include "mip_file.h"

#include <cstdio>
#include <cstring>
#include <memory>

// Turns a list of named textures into one file image in memory and back. The writer and the reader
// take positions from the same offset function, so the layout of count, directory and records is
// fixed in one place. The writer checks the names and fills the buffer before it creates the file;
// the reader loads everything, checks count and total size, and only then unpacks entries.
size_t texture_record_offset(int count, int index)
{
    return 4 + static_cast<size_t>(DIRECTORY_ENTRY_BYTES) * count + static_cast<size_t>(index) * TEXTURE_RECORD_SIZE;
}

// Stores the lowest byte first whatever the host's byte order: 1024 becomes 0, 4, 0, 0.
// read_texture_file puts the bytes together in the same order.
static void put_u32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool write_texture_file(const char* path, const std::vector<NamedTexture>& textures, std::string* error)
{
    int count = static_cast<int>(textures.size());
    if (count > MAX_TEXTURES) {
        *error = "too many textures (at most " + std::to_string(MAX_TEXTURES) + ")";
        return false;
    }
    // An index equal to count gives the offset just past the last record, which is the file size.
    // The zero fill also supplies the NUL after each name and the unused directory bytes.
    std::vector<uint8_t> bytes(texture_record_offset(count, count), 0);
    put_u32(&bytes[0], static_cast<uint32_t>(count));
    for (int i = 0; i < count; i++) {
        // Bounded by the array, so a name without a NUL comes out as 28 and is refused rather than
        // read past its end.
        size_t len = strnlen(textures[i].name, sizeof textures[i].name);
        if (len == 0 || len > static_cast<size_t>(MAX_TEXTURE_NAME)) {
            *error = "texture " + std::to_string(i) + " has no valid name";
            return false;
        }
        std::memcpy(&bytes[4 + DIRECTORY_ENTRY_BYTES * i], textures[i].name, len);
        texture_to_bytes(&textures[i].record, &bytes[texture_record_offset(count, i)]);
    }
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        *error = std::string("cannot create '") + path + "'";
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands on the left so that it runs even after a short write, and its result counts
    // because buffered data may fail to reach the disk only then.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        *error = std::string("cannot write '") + path + "'";
        // A partly written file is removed so that it cannot be mistaken for a finished one.
        std::remove(path);
    }
    return ok;
}

bool read_texture_file(const char* path, std::vector<NamedTexture>* out, std::string* error)
{
    out->clear();
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        *error = std::string("cannot open '") + path + "'";
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);

    std::string where = std::string("'") + path + "': ";
    if (bytes.size() < 4) {
        *error = where + "too short for a texture count";
        return false;
    }
    uint32_t count = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t(bytes[3]) << 24);
    // Checked before any offset is worked out, so the count fits an int in the casts below.
    if (count > static_cast<uint32_t>(MAX_TEXTURES)) {
        *error = where + "texture count " + std::to_string(count) + " is more than " + std::to_string(MAX_TEXTURES);
        return false;
    }
    size_t expected = texture_record_offset(static_cast<int>(count), static_cast<int>(count));
    // Requiring the exact size keeps every directory entry and record read in the loop below
    // inside the buffer. With 3 textures the records start at 4 + 3 * 32 = 100.
    if (bytes.size() != expected) {
        *error = where + "size " + std::to_string(bytes.size()) + " does not match " + std::to_string(count) +
                 " textures of " + std::to_string(TEXTURE_RECORD_SIZE) + " bytes (expected " + std::to_string(expected) + ")";
        return false;
    }
    out->resize(count);
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t* entry = &bytes[4 + DIRECTORY_ENTRY_BYTES * i];
        size_t len = strnlen(reinterpret_cast<const char*>(entry), MAX_TEXTURE_NAME + 1);
        if (len > static_cast<size_t>(MAX_TEXTURE_NAME)) {
            *error = where + "directory entry " + std::to_string(i) + " has no NUL in its name";
            // Emptied again so that a failure does not leave the entries unpacked so far with the
            // caller.
            out->clear();
            return false;
        }
        NamedTexture& t = (*out)[i];
        std::memset(t.name, 0, sizeof t.name);
        std::memcpy(t.name, entry, len);
        texture_from_bytes(&bytes[texture_record_offset(static_cast<int>(count), static_cast<int>(i))], &t.record);
    }
    return true;
}
