/*
 * Makes repeatable input for the rasteriser tests and works out the pixels they should produce.
 * Texture records, light maps and guarded surfaces are filled from formulas or from a seeded
 * generator, so the same arguments give the same bytes on each run. The two reference span
 * functions turn perspective coordinates into 16.16 fixed point, read texels through fetch and,
 * for the stepping kind, write them through put. Small file helpers let a test run in a directory
 * of its own and read back what was written there.
 */
#include "raster_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Advances the caller's state modulo 2^32. The lowest bits of such a generator repeat after a few
// steps (bit 0 merely alternates), so they are shifted out before callers take a byte.
uint32_t next_random(uint32_t* state)
{
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

// Rounds towards minus infinity, as an arithmetic shift does.
int32_t floor_div(int32_t a, int32_t b)
{
    // Division truncates towards zero, so a negative inexact quotient needs one less: -17 / 16
    // gives -1 and becomes -2, while -16 / 16 stays -1. Holds for a positive b only.
    int32_t q = a / b;
    if ((a % b != 0) && (a < 0))
        q--;
    return q;
}

// Coordinates are 16.16 fixed point: u 12.75 and v 30.5 on a 64 wide surface give 30 * 64 + 12 =
// 1932. Without wrap nothing bounds the index, so callers keep it within the surface or its guard.
uint16_t fetch(const uint16_t* surface, int32_t width, int32_t u, int32_t v, bool wrap)
{
    int32_t index = floor_div(v, 65536) * width + floor_div(u, 65536);
    return surface[wrap ? (index & 16383) : index];
}

// The mask drops the bits that the shift pushes from one channel into the next. Sums are not
// saturated.
void put(uint16_t* pixel, uint16_t texel, uint16_t mask)
{
    *pixel = mask ? static_cast<uint16_t>(((*pixel >> 1) & mask) + texel) : texel;
}

}  // namespace

// Packs 5, 6 and 5 bits. Row 1, index 2 gives 7, 12 and 17, that is 0x3991.
uint16_t shade_entry(int row, int index)
{
    int red = (index * 3 + row) & 31;
    int green = (index * 5 + row * 2) & 63;
    int blue = (index * 7 + row * 3) & 31;
    return static_cast<uint16_t>(red << 11 | green << 5 | blue);
}

// The shade rows take 32 * 512 bytes; the generator fills the rest up to the record's end.
std::vector<uint8_t> make_texture_record(uint32_t seed)
{
    std::vector<uint8_t> record(TEXTURE_RECORD_SIZE);
    for (int row = 0; row < 32; row++) {
        for (int i = 0; i < 256; i++)
            set_record_shade(record, row, i, shade_entry(row, i));
    }
    uint32_t state = seed;
    for (uint32_t i = SHADE_TABLE_BYTES; i < TEXTURE_RECORD_SIZE; i++)
        record[i] = static_cast<uint8_t>(next_random(&state));
    return record;
}

// Entries are two bytes, low byte first, whatever the host's order: row 3, index 10 sits at byte
// 1556.
uint16_t record_shade(const std::vector<uint8_t>& record, int row, int index)
{
    const uint8_t* p = record.data() + 512 * row + 2 * index;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void set_record_shade(std::vector<uint8_t>& record, int row, int index, uint16_t colour)
{
    uint8_t* p = record.data() + 512 * row + 2 * index;
    p[0] = static_cast<uint8_t>(colour);
    p[1] = static_cast<uint8_t>(colour >> 8);
}

// Points into the record, so it is valid only while that vector lives and is not resized.
const uint8_t* record_level(const std::vector<uint8_t>& record, int level)
{
    return record.data() + SHADE_TABLE_BYTES + MIP_LEVEL_OFFSET[level];
}

// a and b count intervals, so there is one more sample each way, at four bytes each: 16 by 16
// needs 1156 bytes.
std::vector<uint8_t> uniform_light_map(int a, int b, uint8_t red, uint8_t green, uint8_t blue)
{
    std::vector<uint8_t> map(4 * (a + 1) * (b + 1));
    for (size_t i = 0; i < map.size(); i += 4) {
        map[i] = 0x5A;  // byte 0 is not read
        map[i + 1] = red;
        map[i + 2] = green;
        map[i + 3] = blue;
    }
    return map;
}

std::vector<uint8_t> random_light_map(int a, int b, uint32_t seed)
{
    std::vector<uint8_t> map(4 * (a + 1) * (b + 1));
    uint32_t state = seed;
    for (uint8_t& byte : map)
        byte = static_cast<uint8_t>(next_random(&state));
    return map;
}

// Taking i modulo GUARD means no real texel can hold the guard value. Texels are all distinct up
// to 65535 of them.
GuardedSurface::GuardedSurface(int32_t w, int32_t h, int32_t guard_texels)
    : width(w), height(h), guard(guard_texels), storage(static_cast<size_t>(w * h + 2 * guard_texels), GUARD)
{
    for (int32_t i = 0; i < w * h; i++)
        storage[guard + i] = static_cast<uint16_t>(i % GUARD);
}

// Divides by z only at the left end and after every 16 pixels, and steps evenly in between.
// Coordinates must stay within about 32768 texels, or the conversion to 16.16 overflows.
void reference_surface_span(const SpanEnds& s)
{
    const int32_t n = s.count;
    float inv_z = s.inv_z, u_over_z = s.u_over_z, v_over_z = s.v_over_z;
    float r = 1.0f / inv_z;
    int32_t u = static_cast<int32_t>(u_over_z * r * 65536.0f);
    int32_t v = static_cast<int32_t>(v_over_z * r * 65536.0f);
    int32_t pixel = 0;
    for (int32_t b = 0; b < n / 16; b++) {
        inv_z += (s.right_inv_z - s.inv_z) * 16 / n;
        u_over_z += (s.right_u_over_z - s.u_over_z) * 16 / n;
        v_over_z += (s.right_v_over_z - s.v_over_z) * 16 / n;
        r = 1.0f / inv_z;
        int32_t u_end = static_cast<int32_t>(u_over_z * r * 65536.0f);
        int32_t v_end = static_cast<int32_t>(v_over_z * r * 65536.0f);
        int32_t du = floor_div(u_end - u, 16), dv = floor_div(v_end - v, 16);
        for (int32_t k = 0; k < 16; k++)
            s.destination[pixel++] = fetch(s.surface, s.width, u + k * du, v + k * dv, false);
        // Restarts from the exact point, dropping the rounding of the steps: over a distance of
        // 100 the step is 6, and 16 steps reach only 96.
        u = u_end;
        v = v_end;
    }
    int32_t tail = n - pixel;
    if (tail == 0)
        return;
    // The tail aims at the given right end, not at the accumulated values.
    r = 1.0f / s.right_inv_z;
    int32_t u_end = static_cast<int32_t>(s.right_u_over_z * r * 65536.0f);
    int32_t v_end = static_cast<int32_t>(s.right_v_over_z * r * 65536.0f);
    // Truncates, unlike the floored block step: -5 over 2 pixels steps by -2, not -3.
    int32_t du = (u_end - u) / tail, dv = (v_end - v) / tail;
    for (int32_t k = 0; k < tail; k++)
        s.destination[pixel++] = fetch(s.surface, s.width, u + k * du, v + k * dv, false);
}

// Same scheme with per-pixel steps, computed in double; the 16.0 and the casts below keep the
// products from being rounded to float.
void reference_step_span(const SpanStep& s, bool wrap, uint16_t mask)
{
    const int32_t n = s.count;
    double inv_z = s.inv_z, u_over_z = s.u_over_z, v_over_z = s.v_over_z;
    double r = 1.0 / inv_z;
    int32_t u = static_cast<int32_t>(u_over_z * r * 65536.0);
    int32_t v = static_cast<int32_t>(v_over_z * r * 65536.0);
    int32_t pixel = 0;
    for (int32_t b = 0; b < n / 16; b++) {
        inv_z += 16.0 * s.step_inv_z;
        u_over_z += 16.0 * s.step_u_over_z;
        v_over_z += 16.0 * s.step_v_over_z;
        r = 1.0 / inv_z;
        int32_t u_end = static_cast<int32_t>(u_over_z * r * 65536.0);
        int32_t v_end = static_cast<int32_t>(v_over_z * r * 65536.0);
        int32_t du = floor_div(u_end - u, 16), dv = floor_div(v_end - v, 16);
        for (int32_t k = 0; k < 16; k++)
            put(s.destination + pixel++, fetch(s.surface, s.width, u + k * du, v + k * dv, wrap), mask);
        u = u_end;
        v = v_end;
    }
    int32_t tail = n - pixel;
    if (tail == 0)
        return;
    // The end point lies one pixel past the last: with 20 pixels, one block and a tail of 4 bring
    // it to 20 steps.
    inv_z += tail * static_cast<double>(s.step_inv_z);
    u_over_z += tail * static_cast<double>(s.step_u_over_z);
    v_over_z += tail * static_cast<double>(s.step_v_over_z);
    r = 1.0 / inv_z;
    int32_t u_end = static_cast<int32_t>(u_over_z * r * 65536.0);
    int32_t v_end = static_cast<int32_t>(v_over_z * r * 65536.0);
    int32_t du = (u_end - u) / tail, dv = (v_end - v) / tail;
    for (int32_t k = 0; k < tail; k++)
        put(s.destination + pixel++, fetch(s.surface, s.width, u + k * du, v + k * dv, wrap), mask);
}

std::string temp_dir()
{
    // An array, since mkdtemp overwrites the X characters in place.
    char pattern[] = "/tmp/raster_test_XXXXXX";
    const char* dir = mkdtemp(pattern);
    return dir ? dir : "/tmp";
}

std::string write_temp_file(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::string path = dir + "/" + name;
    // The stream is closed when the function returns, so the file is complete before the caller
    // sees its path.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A file that cannot be opened yields an empty string, which fails the caller's comparison.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
