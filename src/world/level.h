#pragma once
// The level: convex cells bounded by faces; a face is a textured, lit wall or a portal to
// another cell. Faces name runs of corner records, corners name shared vertices.

#include <cstdint>

#include "geom/vec.h"

constexpr int32_t FACE_TRANSLUCENT = 1;   // a portal whose own surface is painted after the cell behind it
constexpr int32_t FACE_SKY = 2;           // rotated but not translated with the camera, drawn full-bright
constexpr int32_t FACE_WOBBLE = 4;        // texture coordinates wobble with time
constexpr int32_t FACE_DIMMABLE = 8;      // drawn dark while the camera's cell has CELL_DIM
constexpr int32_t FACE_SCROLL = 0x10;     // texture coordinates scroll with time
constexpr int32_t FACE_MIRROR = 0x20;     // a portal that shows its cell reflected in the face's plane

constexpr int32_t CELL_DIM = 1;           // faces with FACE_DIMMABLE are dimmed while the camera is here

constexpr uint32_t LEVEL_SIGNATURE = 0x4C56454C;  // "LEVL"
constexpr uint8_t LEVEL_VERSION = 1;

enum EntityKind : int32_t {
    PLAYER_START = 0,   // the camera starts at the first one
    DYNAMIC_LIGHT = 1,  // kept; nothing reads it
};

struct Vertex {
    Vec3 position;
};

struct Face {
    Vec3 normal;                 // plane normal, pointing into the face's own cell
    double distance;             // dot(normal, p) = distance on the plane
    int16_t first_corner;        // index of the first corner in vert_infos
    int16_t portal_cell;         // -1 for a solid face, else the cell seen through it
    char texture_name[9];        // NUL-terminated texture name
    uint8_t corner_count;        // corners in the run
    int16_t light_map_cells_u;   // A: surface width in 16-texel light-map cells
    int16_t light_map_cells_v;   // B: surface height in light-map cells
    int16_t texture_u_origin;    // C: texel column where the surface starts
    int16_t texture_v_origin;    // D: texel row where the surface starts
    int32_t light_map_offset;    // byte offset of the face's light map in light_maps
    int32_t flags;               // FACE_* bits
};

struct Cell {
    int16_t first_face;
    int16_t face_count;
    int32_t flags;               // CELL_* bits
    Vec3 reserved_a;             // kept, never read
    Vec3 reserved_b;             // kept, never read
};

struct VertInfo {
    int16_t vertex;              // index in vertices
    double u;                    // texel coordinates in the face's lit surface, full size
    double v;
};

struct Entity {
    Vec3 position;
    int32_t kind;                // EntityKind; other values are kept as they are
};

struct Level {
    int32_t vertex_count;
    int32_t face_count;
    int32_t cell_count;
    int32_t vert_info_count;
    int32_t entity_count;
    Vertex* vertices;
    Face* faces;
    Cell* cells;
    VertInfo* vert_infos;
    Vec3* view_positions;        // renderer scratch, one per vertex
    int32_t* view_valid;         // renderer scratch
    double (*projected)[4];      // renderer scratch: screen x, screen y, z, 1/z
    int32_t* projected_valid;    // renderer scratch
    uint8_t* light_maps;         // all faces' light maps, 4 bytes a sample
    int32_t light_map_bytes;     // length of light_maps (word count * 4), kept for the load checks
    Entity* entities;
};

bool lev_load(const char* file_name, Level* level);  // loads a level file; false only when it cannot be opened, every other problem is fatal
void level_free(Level* level);                        // releases every array lev_load allocated
void level_check_textures(const Level* level);        // after init_textures: fatal when a drawn face's texture is not in the texture file
