#include "loader_runs.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "assets/font.h"
#include "assets/texture.h"
#include "display/display.h"
#include "display/glide_cache.h"
#include "display/glide_device.h"
#include "harness.h"
#include "platform/board/glide.h"
#include "raster/lump_cache.h"
#include "raster/raster.h"
#include "render/render.h"
#include "render/render_local.h"

namespace {

// The start-up call's figures: 32 texture records of 38229 bytes, a 3 MiB lump cache.
constexpr uint32_t TEXTURE_CACHE_BYTES = 1223328;
constexpr int32_t LUMP_CACHE_BYTES = 3145728;
constexpr int32_t SCREEN_WIDTH = 640;
constexpr int32_t SCREEN_HEIGHT = 480;
constexpr int32_t FRAME_TIME_MS = 1500;   // far enough into the run that wobble and scroll move

bool frames_ready = false;
bool board_ready = false;
std::string frame_textures;
int32_t lump_cache = -1;
std::vector<uint16_t> frame_buffer;

void open_textures()
{
    if (init_textures(frame_textures.c_str(), TEXTURE_CACHE_BYTES, TEXTURE_RECORD_SIZE, 0, nullptr) == 0)
        harness_startup_failure("Couldn't read .mip file", "File error");
}

// The camera as start-up places it: at the first PLAYER_START, else at the origin.
void place_camera(const Level* level)
{
    camera.position = Vec3{0, 0, 0};
    for (int32_t i = 0; i < level->entity_count; i++) {
        if (level->entities[i].kind == PLAYER_START) {
            camera.position = level->entities[i].position;
            break;
        }
    }
    camera.pitch = camera.yaw = camera.roll = 0;
    camera.time_ms = FRAME_TIME_MS;
}

// ---------------------------------------------------------------- level

struct LevelRun {
    const char* path;
    Level level;
};

void load_level(void* arg)
{
    auto* run = static_cast<LevelRun*>(arg);
    if (!lev_load(run->path, &run->level))
        harness_startup_failure("Couldn't load level", "File error");
}

void draw_level(void* arg)
{
    Level* level = &static_cast<LevelRun*>(arg)->level;
    level_check_textures(level);   // as start-up does once the texture file is open
    // Each input is a new level: nothing of the last one may carry over. The lump cache
    // keys surfaces by face number, the renderer keeps the last camera cell and mirror,
    // and the board cache names textures already in board memory.
    render_state = RenderState{};
    cache_uninit(lump_cache);
    lump_cache = cache_init(LUMP_CACHE_BYTES);
    // The loader leaves the scratch arrays undefined; clear them so that a block at the
    // same address as the last level's cannot hold marks that look current.
    for (int32_t i = 0; i < level->vertex_count; i++)
        level->view_valid[i] = level->projected_valid[i] = 0;

    camera.rasteriser = RASTERISER_SOFTWARE;
    camera_set_screen(&camera, SCREEN_WIDTH, SCREEN_HEIGHT);
    camera.bits_per_pixel = 16;
    camera.frame_buffer = frame_buffer.data();
    camera.frame_pitch = SCREEN_WIDTH * 2;
    camera.lump_cache = lump_cache;
    place_camera(level);
    render_view(level, &camera, render_face);

    if (board_ready) {
        glide_cache_init();
        camera.rasteriser = RASTERISER_VOODOO;
        place_camera(level);
        grBufferClear(0, 0, 0);
        render_view(level, &camera, render_face);
    }
}

// ---------------------------------------------------------------- textures

struct TextureRun {
    const char* path;
    std::vector<std::string> names;
};

// The directory names as the file holds them, read apart from the library. Called only
// after init_textures accepted the file, so every entry is whole and NUL-terminated.
std::vector<std::string> directory_names(const char* path)
{
    std::vector<std::string> names;
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return names;
    uint8_t count_bytes[4];
    if (std::fread(count_bytes, 1, 4, file) == 4) {
        uint32_t count = count_bytes[0] | count_bytes[1] << 8 | count_bytes[2] << 16 | uint32_t(count_bytes[3]) << 24;
        char entry[32];
        for (uint32_t j = 0; j < count && std::fread(entry, 1, 32, file) == 32; j++)
            names.emplace_back(entry, strnlen(entry, 28));
    }
    std::fclose(file);
    return names;
}

void load_textures(void* arg)
{
    auto* run = static_cast<TextureRun*>(arg);
    if (init_textures(run->path, TEXTURE_CACHE_BYTES, TEXTURE_RECORD_SIZE, 0, nullptr) == 0)
        harness_startup_failure("Couldn't read .mip file", "File error");
}

// Forwards fills the slots (and evicts past 32), backwards mixes hits and evictions;
// the records are read, so touch them as the surface builders would.
void look_up_textures(void* arg)
{
    auto* run = static_cast<TextureRun*>(arg);
    volatile uint32_t sum = 0;
    for (size_t j = 0; j < run->names.size(); j++) {
        const uint8_t* record = texture_ptr(run->names[j].c_str());
        sum = sum + record[0] + record[TEXTURE_RECORD_SIZE - 1];
    }
    for (size_t j = run->names.size(); j-- > 0;) {
        const uint8_t* record = texture_ptr(run->names[j].c_str());
        sum = sum + record[SHADE_TABLE_BYTES];
    }
}

// ---------------------------------------------------------------- fonts

struct FontRun {
    const char* path;
};

// Small enough that most glyphs meet the right and bottom limits.
constexpr int TEXT_WIDTH = 48;
constexpr int TEXT_HEIGHT = 20;
constexpr int TEXT_PITCH_PIXELS = 50;   // wider than the limit: the limit, not the pitch, bounds a row

void load_font(void* arg)
{
    auto* run = static_cast<FontRun*>(arg);
    font_init();
    int font = font_load(run->path);
    if (font == -1)
        harness_startup_failure("Couldn't load font1.fnt", "File error");

    static uint16_t buffer[TEXT_PITCH_PIXELS * TEXT_HEIGHT];
    char text[256];
    for (int c = 1; c < 256; c++)
        text[c - 1] = static_cast<char>(c);
    text[255] = 0;
    draw_text(font, 0, 0, buffer, TEXT_WIDTH, TEXT_HEIGHT, TEXT_PITCH_PIXELS * 2, "%s", text);
    draw_text(font, TEXT_WIDTH - 3, TEXT_HEIGHT - 2, buffer, TEXT_WIDTH, TEXT_HEIGHT, TEXT_PITCH_PIXELS * 2, "%s",
              text + 31);
    draw_text_centred(font, font_height(font) > TEXT_HEIGHT ? 0 : TEXT_HEIGHT - font_height(font), buffer,
                      TEXT_WIDTH, TEXT_HEIGHT, TEXT_PITCH_PIXELS * 2, "FPS %d", 60);
}

}  // namespace

int run_level_file(const char* path)
{
    LevelRun run{path, Level{}};
    int code = harness_call(load_level, &run);
    if (code != -1) {
        level_free(&run.level);
        harness_free_leftovers();
        return code;
    }
    harness_keep_allocations();
    if (frames_ready) {
        code = harness_call(draw_level, &run);
        if (code != -1) {
            // A fatal error inside a frame may leave the texture slots and the caches
            // half-changed (a slot counted before its texture was found): make them anew.
            texture_uninit();
            open_textures();
        }
        harness_keep_allocations();
    }
    level_free(&run.level);
    return code;
}

int run_texture_file(const char* path)
{
    // The harness frees what a failed call leaves allocated, so the names (our own
    // allocations) are made between the calls, never inside one.
    TextureRun run{path, {}};
    int code = harness_call(load_textures, &run);
    if (code == -1) {
        harness_keep_allocations();
        run.names = directory_names(path);
        code = harness_call(look_up_textures, &run);
    }
    texture_uninit();
    if (code != -1)
        harness_free_leftovers();
    return code;
}

int run_font_file(const char* path)
{
    FontRun run{path};
    int code = harness_call(load_font, &run);
    font_uninit();
    if (code != -1)
        harness_free_leftovers();
    return code;
}

void frames_set_up(const char* texture_file, bool board)
{
    frame_textures = texture_file;
    open_textures();
    lump_cache = cache_init(LUMP_CACHE_BYTES);
    frame_buffer.assign(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT, 0);
    if (board) {
        camera.rasteriser = RASTERISER_VOODOO;
        glide_open();
        build_log2_table(camera.rasteriser);
        if (!glide_set_mode(&camera, SCREEN_HEIGHT))
            harness_startup_failure("Couldn't start rasteriser", "Graphics error");
        board_ready = true;
    }
    frames_ready = true;
}

void frames_tear_down()
{
    if (board_ready)
        glide_close(true);
    if (lump_cache != -1)
        cache_uninit(lump_cache);
    texture_uninit();
    lump_cache = -1;
    frames_ready = board_ready = false;
}
