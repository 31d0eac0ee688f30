// The level file loader: header, then six counted sections, every field taken from its own
// packed little-endian offset in the file, whatever the in-memory layout of the records.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "diag/diag.h"
#include "world/level_local.h"

namespace {

// While one lev_load runs: the open file and the level being filled.
int level_file = -1;
Level* current_level = nullptr;

// Record sizes in the file (packed, no padding).
constexpr size_t FILE_VERTEX_BYTES = 24;
constexpr size_t FILE_FACE_BYTES = 62;
constexpr size_t FILE_CELL_BYTES = 56;
constexpr size_t FILE_VERT_INFO_BYTES = 18;
constexpr size_t FILE_ENTITY_BYTES = 28;

// Vertex, face, cell and corner indices are 16-bit in the records and in the camera.
constexpr int32_t MAX_INDEXED_COUNT = 32767;

int16_t get_i16(const uint8_t* p)
{
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

int32_t get_i32(const uint8_t* p)
{
    uint32_t u = 0;
    for (int i = 0; i < 4; i++)
        u |= static_cast<uint32_t>(p[i]) << (8 * i);
    return static_cast<int32_t>(u);
}

double get_f64(const uint8_t* p)
{
    uint64_t u = 0;
    for (int i = 0; i < 8; i++)
        u |= static_cast<uint64_t>(p[i]) << (8 * i);
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

Vec3 get_vec3(const uint8_t* p)
{
    return Vec3{get_f64(p), get_f64(p + 8), get_f64(p + 16)};
}

// Reads a section's count and refuses a negative one (and, for indexed records, one that
// 16-bit indices cannot reach) before anything is allocated from it.
int32_t read_count(const char* function, const char* what, bool indexed)
{
    uint8_t bytes[4];
    must_read(level_file, bytes, sizeof bytes, function);
    int32_t n = get_i32(bytes);
    if (n < 0)
        fatal_error(function, "%s count %d is negative", what, n);
    if (indexed && n > MAX_INDEXED_COUNT)
        fatal_error(function, "%s count %d is above %d", what, n, MAX_INDEXED_COUNT);
    return n;
}

// n records of a given size; the byte size is computed only when it cannot wrap.
void* alloc_array(int32_t n, size_t size, const char* function)
{
    if (static_cast<uint64_t>(n) > SIZE_MAX / size)
        out_of_memory(function);
    return must_alloc(static_cast<size_t>(n) * size, function);
}

void read_vertices()
{
    int32_t n = read_count("read_vertices", "vertex", true);
    Vertex* vertices = static_cast<Vertex*>(alloc_array(n, sizeof(Vertex), "read_vertices"));
    uint8_t r[FILE_VERTEX_BYTES];
    for (int32_t i = 0; i < n; i++) {
        must_read(level_file, r, sizeof r, "read_vertices");
        vertices[i].position = get_vec3(r);
    }
    current_level->vertex_count = n;
    current_level->vertices = vertices;
}

void read_faces()
{
    int32_t n = read_count("read_faces", "face", true);
    Face* faces = static_cast<Face*>(alloc_array(n, sizeof(Face), "read_faces"));
    uint8_t r[FILE_FACE_BYTES];
    for (int32_t i = 0; i < n; i++) {
        must_read(level_file, r, sizeof r, "read_faces");
        Face* f = &faces[i];
        f->normal = get_vec3(r + 0);
        f->distance = get_f64(r + 24);
        f->first_corner = get_i16(r + 32);
        f->portal_cell = get_i16(r + 34);
        std::memcpy(f->texture_name, r + 36, 9);
        f->corner_count = r[45];
        f->light_map_cells_u = get_i16(r + 46);
        f->light_map_cells_v = get_i16(r + 48);
        f->texture_u_origin = get_i16(r + 50);
        f->texture_v_origin = get_i16(r + 52);
        f->light_map_offset = get_i32(r + 54);
        f->flags = get_i32(r + 58);
    }
    current_level->face_count = n;
    current_level->faces = faces;
}

void read_cells()
{
    // Cells are named by 16-bit portal indices and by the camera's 16-bit cell.
    int32_t n = read_count("read_cells", "cell", true);
    Cell* cells = static_cast<Cell*>(alloc_array(n, sizeof(Cell), "read_cells"));
    uint8_t r[FILE_CELL_BYTES];
    for (int32_t i = 0; i < n; i++) {
        must_read(level_file, r, sizeof r, "read_cells");
        Cell* c = &cells[i];
        c->first_face = get_i16(r + 0);
        c->face_count = get_i16(r + 2);
        c->flags = get_i32(r + 4);
        c->reserved_a = get_vec3(r + 8);
        c->reserved_b = get_vec3(r + 32);
    }
    current_level->cell_count = n;
    current_level->cells = cells;
}

void read_vert_infos()
{
    int32_t n = read_count("read_vert_infos", "corner record", true);
    VertInfo* infos = static_cast<VertInfo*>(alloc_array(n, sizeof(VertInfo), "read_vert_infos"));
    uint8_t r[FILE_VERT_INFO_BYTES];
    for (int32_t i = 0; i < n; i++) {
        must_read(level_file, r, sizeof r, "read_vert_infos");
        infos[i].vertex = get_i16(r + 0);
        infos[i].u = get_f64(r + 2);
        infos[i].v = get_f64(r + 10);
    }
    current_level->vert_info_count = n;
    current_level->vert_infos = infos;
}

void read_light_maps()
{
    int32_t n = read_count("read_light_maps", "light-map word", false);
    // The byte length is kept as an int32; a word count whose bytes do not fit is refused.
    if (n > INT32_MAX / 4)
        fatal_error("read_light_maps", "light-map word count %d is too large", n);
    int32_t bytes = n * 4;
    uint8_t* block = static_cast<uint8_t*>(must_alloc(static_cast<size_t>(bytes), "read_light_maps"));
    must_read(level_file, block, static_cast<size_t>(bytes), "read_light_maps");
    current_level->light_maps = block;
    current_level->light_map_bytes = bytes;
}

void read_entities()
{
    int32_t n = read_count("read_entities", "entity", false);
    Entity* entities = static_cast<Entity*>(alloc_array(n, sizeof(Entity), "read_entities"));
    uint8_t r[FILE_ENTITY_BYTES];
    for (int32_t i = 0; i < n; i++) {
        must_read(level_file, r, sizeof r, "read_entities");
        entities[i].position = get_vec3(r + 0);
        entities[i].kind = get_i32(r + 24);
    }
    current_level->entity_count = n;
    current_level->entities = entities;
}

// A level file ends with its entities section; anything after it means the file is not
// what it claims to be (the level compiler refuses such a file too).
void refuse_trailing_bytes(const char* file_name)
{
    struct stat info;
    off_t at = lseek(level_file, 0, SEEK_CUR);
    if (fstat(level_file, &info) == 0 && S_ISREG(info.st_mode) && at >= 0) {
        if (info.st_size > at)
            fatal_error("lev_load", "%s: %lld stray bytes after the entities section", file_name,
                        static_cast<long long>(info.st_size - at));
        return;
    }
    uint8_t byte;
    if (read(level_file, &byte, 1) > 0)
        fatal_error("lev_load", "%s: stray bytes after the entities section", file_name);
}

}  // namespace

bool level_read_sections(const char* file_name, Level* level)
{
    level_file = open(file_name, O_RDONLY);
    if (level_file < 0)
        return false;

    uint8_t header[4];
    must_read(level_file, header, 4, "lev_load");
    if (static_cast<uint32_t>(get_i32(header)) != LEVEL_SIGNATURE)
        fatal_error_box("load_level", "Invalid level file signature");
    uint8_t version;
    must_read(level_file, &version, 1, "lev_load");
    if (version != LEVEL_VERSION)
        fatal_error_box("load_level", "Invalid level file version");

    current_level = level;
    read_vertices();
    read_faces();
    read_cells();
    read_vert_infos();
    read_light_maps();
    read_entities();
    refuse_trailing_bytes(file_name);

    close(level_file);
    level_file = -1;
    current_level = nullptr;
    return true;
}

bool lev_load(const char* file_name, Level* level)
{
    if (!level_read_sections(file_name, level))
        return false;
    // Nothing past this point trusts a record until every invariant the renderer relies
    // on has been checked.
    level_check(level, file_name);

    int32_t n = level->vertex_count;
    level->view_positions = static_cast<Vec3*>(alloc_array(n, sizeof(Vec3), "lev_load"));
    level->view_valid = static_cast<int32_t*>(alloc_array(n, sizeof(int32_t), "lev_load"));
    level->projected = static_cast<double(*)[4]>(alloc_array(n, sizeof(double[4]), "lev_load"));
    level->projected_valid = static_cast<int32_t*>(alloc_array(n, sizeof(int32_t), "lev_load"));
    return true;
}

void level_free(Level* level)
{
    std::free(level->vertices);
    std::free(level->faces);
    std::free(level->cells);
    std::free(level->vert_infos);
    std::free(level->view_positions);
    std::free(level->view_valid);
    std::free(level->projected);
    std::free(level->projected_valid);
    std::free(level->light_maps);
    std::free(level->entities);
}
