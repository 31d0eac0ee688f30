#pragma once
// The 5-6-5 colour rules every part shares. A 16-bit pixel holds red in its top five bits,
// green in the middle six and blue in the low five. Header-only and free of dependencies,
// so the platform, the tools and every form of the program use the same rules.

#include <cstdint>

// One channel (0 .. 31 or 0 .. 63) widened to 8 bits by repeating its top bits below, so
// full intensity becomes 255: the rule of the PNG files, the screen and the board's texels.
// Kept in 32 bits, so a loop over a row stays one the compiler turns into vector code.
constexpr uint32_t widen_5(uint32_t v)
{
    return (v << 3) | (v >> 2);
}
constexpr uint32_t widen_6(uint32_t v)
{
    return (v << 2) | (v >> 4);
}

// A pixel widened by bit replication into three bytes, red first.
constexpr void rgb_from_565(uint32_t p, uint8_t* rgb)
{
    rgb[0] = static_cast<uint8_t>(widen_5((p >> 11) & 31));
    rgb[1] = static_cast<uint8_t>(widen_6((p >> 5) & 63));
    rgb[2] = static_cast<uint8_t>(widen_5(p & 31));
}

// A pixel widened by bit replication to 0x00RRGGBB.
constexpr uint32_t xrgb_from_565(uint32_t p)
{
    return widen_5((p >> 11) & 31) << 16 | widen_6((p >> 5) & 63) << 8 | widen_5(p & 31);
}

// The board palette's rule: each channel shifted up with its low bits zero, so full
// intensity becomes 248 (252 for green). The board's palette download takes the texture's
// full-brightness row this way, and the PCX screen shot stores its channels so.
constexpr void palette_rgb_from_565(uint32_t p, uint8_t* rgb)
{
    rgb[0] = static_cast<uint8_t>(((p >> 11) & 31) << 3);
    rgb[1] = static_cast<uint8_t>(((p >> 5) & 63) << 2);
    rgb[2] = static_cast<uint8_t>((p & 31) << 3);
}
constexpr uint32_t palette_xrgb_from_565(uint32_t p)
{
    return (p & 0xF800) << 8 | (p & 0x07E0) << 5 | (p & 0x001F) << 3;
}

// 8-bit channels (0 .. 255) packed back to 5-6-5 by keeping each one's top bits; the
// inverse of both widenings.
constexpr uint16_t pack_565(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}
