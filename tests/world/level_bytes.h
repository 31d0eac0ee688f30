#pragma once
// Level files for the loader tests, written byte by byte at the packed offsets of the file
// format, independently of the loader's own decoding.

#include <cstdint>
#include <string>
#include <vector>

struct FileVertex { double x, y, z; };
struct FileFace {
    double nx, ny, nz, distance;
    int16_t first_corner, portal_cell;
    char texture_name[9];
    uint8_t corner_count;
    int16_t a, b, c, d;
    int32_t light_map_offset, flags;
};
struct FileCell { int16_t first_face, face_count; int32_t flags; double ra[3], rb[3]; };
struct FileVertInfo { int16_t vertex; double u, v; };
struct FileEntity { double x, y, z; int32_t kind; };

struct FileLevel {
    std::vector<FileVertex> vertices;
    std::vector<FileFace> faces;
    std::vector<FileCell> cells;
    std::vector<FileVertInfo> vert_infos;
    std::vector<uint8_t> light_maps;      // a whole number of 4-byte words
    std::vector<FileEntity> entities;
};

// Where each section's count starts in the bytes of a FileLevel; [6] is the file length.
struct SectionOffsets { size_t start[7]; };

std::vector<uint8_t> level_bytes(const FileLevel& level, SectionOffsets* offsets = nullptr);
void put_i16(std::vector<uint8_t>* out, size_t at, int16_t v);
void put_i32(std::vector<uint8_t>* out, size_t at, int32_t v);
void put_f64(std::vector<uint8_t>* out, size_t at, double v);
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::string read_text(const std::string& path);   // whole file, "" if it does not exist

// A small level every check accepts: two cells, a lit wall, a translucent portal, a sky
// face and a mirror, eight corners on four vertices, one 2 x 2 light map, one entity.
FileLevel good_level();

#include <gtest/gtest.h>
#include <filesystem>

// Each test runs in a directory of its own: the fatal paths write "error.txt" there.
class LevelDirTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path old_dir, dir;
};
