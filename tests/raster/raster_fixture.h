#pragma once
// Small fixtures shared by the rasteriser tests: a made-up texture record, guarded
// buffers that show stray reads and writes, and the plain references of the span scheme.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "assets/texture.h"
#include "raster/span.h"

// A texture record in memory: shade entry (row, index) packs red, green and blue that each
// depend on both, so a wrong row or a wrong mask shows; texels are a fixed pseudo-random
// pattern per level.
std::vector<uint8_t> make_texture_record(uint32_t seed = 1);
uint16_t shade_entry(int row, int index);                      // the colour make_texture_record stores
uint16_t record_shade(const std::vector<uint8_t>& record, int row, int index);  // read back from a record
void set_record_shade(std::vector<uint8_t>& record, int row, int index, uint16_t colour);
const uint8_t* record_level(const std::vector<uint8_t>& record, int level);     // texels of a mip level

// A light map of (a + 1) x (b + 1) samples with the given red, green, blue levels, or
// pseudo-random ones.
std::vector<uint8_t> uniform_light_map(int a, int b, uint8_t red, uint8_t green, uint8_t blue);
std::vector<uint8_t> random_light_map(int a, int b, uint32_t seed);

// A surface of width x height texels, texel i holding i (below GUARD), with GUARD-filled
// rows of guard texels before and after it: a pixel holding GUARD was read outside.
constexpr uint16_t GUARD = 0xFFFF;
struct GuardedSurface {
    GuardedSurface(int32_t width, int32_t height, int32_t guard_texels = 4096);
    const uint16_t* texels() const { return storage.data() + guard; }
    uint16_t at(int32_t u, int32_t v) const { return texels()[v * width + u]; }
    int32_t width, height, guard;
    std::vector<uint16_t> storage;
};

// The span scheme written plainly: every exact point computed as the drawers do, each
// pixel's coordinates as start + k * step with floor division, no clamping. `wrap` takes
// the index modulo 16384; `mask` 0 copies, otherwise blends with that mask.
void reference_surface_span(const SpanEnds& span);
void reference_step_span(const SpanStep& span, bool wrap, uint16_t mask);

// Writes bytes to a fresh file under a unique temporary directory; returns its path.
std::string temp_dir();
std::string write_temp_file(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes);
std::string read_file(const std::string& path);
