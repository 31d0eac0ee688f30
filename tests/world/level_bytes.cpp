/*
 * Turns a level held in memory into the packed, little-endian bytes of a level file, and gives
 * tests a small valid level and a directory of their own to load it from. level_bytes appends one
 * section after another: section() stores the count and makes room, then the put functions fill
 * the records at fixed offsets. The put functions overwrite bytes and never grow the vector, so
 * the room must come first. SetUp makes the directory current, so relative paths given to
 * write_bytes and read_text land there.
 */
#include "level_bytes.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

void put_i16(std::vector<uint8_t>* out, size_t at, int16_t v)
{
    uint16_t u = static_cast<uint16_t>(v);
    (*out)[at] = static_cast<uint8_t>(u & 0xFF);
    (*out)[at + 1] = static_cast<uint8_t>(u >> 8);
}

void put_i32(std::vector<uint8_t>* out, size_t at, int32_t v)
{
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; i++)
        (*out)[at + i] = static_cast<uint8_t>(u >> (8 * i));
}

void put_f64(std::vector<uint8_t>* out, size_t at, double v)
{
    // The bits are copied unconverted, so NaN and infinity reach the file too; shifting the
    // integer puts the low byte first on any host.
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; i++)
        (*out)[at + i] = static_cast<uint8_t>(u >> (8 * i));
}

namespace {

// Appends a count and room for n records of the given size; returns where the records start.
size_t section(std::vector<uint8_t>* out, size_t n, size_t record_bytes, size_t* count_at)
{
    *count_at = out->size();
    // Growing may move the storage, so callers get offsets, not pointers. Four vertices of 24
    // bytes add 4 + 96 = 100 bytes.
    out->resize(out->size() + 4 + n * record_bytes);
    put_i32(out, *count_at, static_cast<int32_t>(n));
    return *count_at + 4;
}

}  // namespace

// For good_level the counts start at 5, 105, 357, 473, 621 and 641, and the file is 673 bytes
// long.
std::vector<uint8_t> level_bytes(const FileLevel& level, SectionOffsets* offsets)
{
    SectionOffsets local;
    SectionOffsets* o = offsets ? offsets : &local;
    std::vector<uint8_t> out = {0x4C, 0x45, 0x56, 0x4C, 1};

    size_t at = section(&out, level.vertices.size(), 24, &o->start[0]);
    for (const FileVertex& v : level.vertices) {
        put_f64(&out, at + 0, v.x);
        put_f64(&out, at + 8, v.y);
        put_f64(&out, at + 16, v.z);
        at += 24;
    }
    at = section(&out, level.faces.size(), 62, &o->start[1]);
    for (const FileFace& f : level.faces) {
        put_f64(&out, at + 0, f.nx);
        put_f64(&out, at + 8, f.ny);
        put_f64(&out, at + 16, f.nz);
        put_f64(&out, at + 24, f.distance);
        put_i16(&out, at + 32, f.first_corner);
        put_i16(&out, at + 34, f.portal_cell);
        // All nine bytes are copied as they are, so a test can store a name without a NUL.
        std::memcpy(&out[at + 36], f.texture_name, 9);
        out[at + 45] = f.corner_count;
        put_i16(&out, at + 46, f.a);
        put_i16(&out, at + 48, f.b);
        put_i16(&out, at + 50, f.c);
        put_i16(&out, at + 52, f.d);
        put_i32(&out, at + 54, f.light_map_offset);
        put_i32(&out, at + 58, f.flags);
        at += 62;
    }
    at = section(&out, level.cells.size(), 56, &o->start[2]);
    for (const FileCell& c : level.cells) {
        put_i16(&out, at + 0, c.first_face);
        put_i16(&out, at + 2, c.face_count);
        put_i32(&out, at + 4, c.flags);
        for (int k = 0; k < 3; k++) {
            put_f64(&out, at + 8 + 8 * k, c.ra[k]);
            put_f64(&out, at + 32 + 8 * k, c.rb[k]);
        }
        at += 56;
    }
    at = section(&out, level.vert_infos.size(), 18, &o->start[3]);
    for (const FileVertInfo& vi : level.vert_infos) {
        put_i16(&out, at + 0, vi.vertex);
        put_f64(&out, at + 2, vi.u);
        put_f64(&out, at + 10, vi.v);
        at += 18;
    }
    // The count is in 4-byte words: 16 light-map bytes give a count of 4.
    at = section(&out, level.light_maps.size() / 4, 4, &o->start[4]);
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!level.light_maps.empty())
        std::memcpy(out.data() + at, level.light_maps.data(), level.light_maps.size() / 4 * 4);
    at = section(&out, level.entities.size(), 28, &o->start[5]);
    for (const FileEntity& e : level.entities) {
        put_f64(&out, at + 0, e.x);
        put_f64(&out, at + 8, e.y);
        put_f64(&out, at + 16, e.z);
        put_i32(&out, at + 24, e.kind);
        at += 28;
    }
    o->start[6] = out.size();
    return out;
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // A file that did not open gives no characters, which leaves the string empty.
    s << in.rdbuf();
    return s.str();
}

FileLevel good_level()
{
    FileLevel l;
    l.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // Corners 0..3 and 4..7 each go round the same four vertices: corner 5 is vertex 1 with u 80
    // and v 40.
    for (int i = 0; i < 8; i++)
        l.vert_infos.push_back({static_cast<int16_t>(i % 4), 16.0 * i, 8.0 * i});
    FileFace wall = {0, 0, 1, 0, 0, -1, "brick", 4, 1, 1, 0, 0, 0, 0};
    FileFace glass = {0, 0, -1, 0, 4, 1, "glass", 4, 2, 1, 0, 0, -1, 1};   // translucent: no light map needed
    FileFace sky = {0, 1, 0, 5, 0, -1, "sky", 4, 1, 1, 0, 0, 9999, 2};      // sky: unlit
    FileFace mirror = {1, 0, 0, 2, 4, 0, "", 4, 0, 0, 0, 0, -7, 0x20};      // not drawn itself
    l.faces = {wall, glass, sky, mirror};
    l.cells = {{0, 2, 0, {0, 0, 0}, {0, 0, 0}}, {2, 2, 1, {0, 0, 0}, {0, 0, 0}}};
    // Exactly what the wall's 1x1 size needs: (1 + 1) * (1 + 1) samples of 4 bytes.
    l.light_maps.assign(16, 0x80);
    l.entities = {{1, 2, 3, 0}};
    return l;
}

void LevelDirTest::SetUp()
{
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
        if (c == '/')
            c = '_';   // parameterised names must not nest directories
    old_dir = std::filesystem::current_path();
    dir = std::filesystem::temp_directory_path() / ("quarnel_world_" + std::to_string(getpid()) + "_" + name);
    // Clears what an earlier run with the same process id and test name may have left, such as an
    // old error.txt.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
}

void LevelDirTest::TearDown()
{
    // Steps out first, so that the process is not left in a directory that no longer exists.
    std::filesystem::current_path(old_dir);
    std::filesystem::remove_all(dir);
}
