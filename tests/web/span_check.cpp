// Draws a fixed table of spans with each span drawer on surfaces of several shapes and
// prints one hash of the pixels per drawer and surface. The same program built for the
// page and for the desktop must print the same lines: the page finds its texels its own
// way (in vector lanes), and these spans reach past what the tour shows (edges, wild and
// far coordinates, surfaces too wide for that way).

#include <cstdint>
#include <cstdio>
#include <vector>

#include "raster/span.h"

namespace {

uint32_t seed = 1;
uint32_t next_random()
{
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

// A coordinate mostly inside [0, size], now and then a little or (if wild) far outside.
double coordinate(int32_t size, bool wild)
{
    const uint32_t pick = next_random() % 16;
    const double inside = size * (next_random() % 100001) / 100000.0;
    if (pick == 0)
        return -0.5 - (next_random() % 1000) / 100.0;
    if (pick == 1)
        return size + (next_random() % 1000) / 100.0;
    if (pick == 2 && wild)
        return (next_random() % 2 ? 1 : -1) * 1e12;
    return inside;
}

// A depth, now and then (if wild) extremely near or far.
double depth(bool wild)
{
    const uint32_t pick = next_random() % 32;
    if (!wild)
        return 0.25 + (next_random() % 10000) / 500.0;
    if (pick == 0)
        return 1e-30;  // huge 1/z
    if (pick == 1)
        return 1e30;   // 1/z near zero
    return 0.25 + (next_random() % 10000) / 500.0;
}

uint32_t hash_pixels(uint32_t h, const std::vector<uint16_t>& row)
{
    for (uint16_t p : row) {
        h = (h ^ (p & 0xFF)) * 16777619u;
        h = (h ^ (p >> 8)) * 16777619u;
    }
    return h;
}

enum Drawer { ENDS, SKY, BLEND_565, BLEND_555, DRAWERS };
const char* const NAMES[DRAWERS] = {"surface", "sky", "blend565", "blend555"};

struct Shape {
    int32_t width, height;
};

}  // namespace

int main()
{
    // The last is wider than a 16.16 coordinate in 32 bits can hold.
    const Shape shapes[] = {{1, 1}, {7, 3}, {64, 48}, {256, 128}, {40000, 2}};
    constexpr int SPANS = 4000;  // per drawer and shape
    for (const Shape& shape : shapes) {
        std::vector<uint16_t> texels(static_cast<size_t>(shape.width) * shape.height);
        for (uint16_t& t : texels)
            t = static_cast<uint16_t>(next_random());
        for (int d = 0; d < DRAWERS; d++) {
            uint32_t h = 2166136261u;
            for (int i = 0; i < SPANS; i++) {
                const int32_t n = 1 + static_cast<int32_t>(next_random() % (i % 8 == 0 ? 300 : 40));
                std::vector<uint16_t> row(static_cast<size_t>(n));
                for (uint16_t& p : row)
                    p = static_cast<uint16_t>(next_random());
                // The sky drawer stops the program on a u beyond 65535 at the span's end or
                // a zero 1/z, which its caller never asks for: its spans keep u and the
                // depths tame (v may still run wild).
                const bool wild = d != SKY;
                const double z0 = depth(wild), z1 = depth(wild);
                const double u0 = coordinate(shape.width, wild), v0 = coordinate(shape.height, true);
                const double u1 = coordinate(shape.width, wild), v1 = coordinate(shape.height, true);
                const float inv_z = static_cast<float>(1 / z0), right_inv_z = static_cast<float>(1 / z1);
                const float u_over_z = static_cast<float>(u0 / z0), right_u_over_z = static_cast<float>(u1 / z1);
                const float v_over_z = static_cast<float>(v0 / z0), right_v_over_z = static_cast<float>(v1 / z1);
                if (d == ENDS) {
                    SpanEnds e{inv_z, u_over_z, v_over_z, right_inv_z, right_u_over_z, right_v_over_z, n,
                               row.data(), texels.data(), shape.width, shape.height};
                    draw_surface_span(&e);
                } else {
                    SpanStep p{inv_z, u_over_z, v_over_z, (right_inv_z - inv_z) / n, (right_u_over_z - u_over_z) / n,
                               (right_v_over_z - v_over_z) / n, n, row.data(), texels.data(), shape.width,
                               shape.height};
                    if (d == SKY)
                        scanline_draw(&p);
                    else if (d == BLEND_565)
                        draw_translucent_span_565(&p);
                    else
                        draw_translucent_span_555(&p);
                }
                h = hash_pixels(h, row);
            }
            std::printf("%s %dx%d: %08x\n", NAMES[d], shape.width, shape.height, h);
        }
    }
    std::printf("span check done\n");
    return 0;
}
