#pragma once
// The light-map loops' sets of four texels (board_span_light.cpp and its AVX2 form): where
// a span reads its level, and the widened sets kept per drawing thread. Internal to each
// file that includes it, as the formulas in board_local.h: the two loop files are compiled
// for different processors, and each has its own lanes and its own cache.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/board/board_local.h"

namespace {

// Where the span loop reads the level.
struct LightLevel {
    const uint8_t* base;
    int32_t width_mask, height_mask, shift;
    bool s_clamped, t_clamped;
};

// The level's texel index along one axis: wrapped or clamped (mask = size - 1).
[[gnu::always_inline]] inline int32_t texel_at(int32_t i, int32_t mask, bool clamp)
{
    return clamp ? std::min(std::max(i, 0), mask) : i & mask;
}

// Widened sets of four texels by their raw 5-6-5 values (the same texels give the same
// constants in any texture, so a set found again in the next row, or the next frame, is
// not widened anew). Each drawing thread has its own. 64 places (16 widened about three
// times as many sets in a room's frame), by a hash of the texels: a set whose place is
// taken replaces the one there.
constexpr int32_t QUAD_PLACE_BITS = 6;
constexpr int32_t QUAD_PLACES = 1 << QUAD_PLACE_BITS;

template <class Lanes>
struct LightQuad {
    uint64_t texels;             // top left, top right, bottom left, bottom right, 16 bits each
    uint64_t stamp;              // when it was widened (0: never)
    Lanes lanes;
};

template <class Lanes>
struct LightQuadCache {
    LightQuad<Lanes> place[QUAD_PLACES];
    uint64_t stamp;
};

// The set a span looked up last, while its place still holds it.
template <class Lanes>
struct LightQuadMemo {
    int32_t s0 = 0, t0 = 0;
    const LightQuad<Lanes>* at = nullptr;
    uint64_t stamp = 0;
};

// The sets a triangle's spans looked up, by the low bits of their top-left texel (four
// bits across, one down): the next row mostly needs the same sets again, and the texels
// of a triangle's level cannot change while its rows are drawn. For one triangle only (a
// position means other texels in another texture). A set whose place is taken is found
// in the cache again.
constexpr int32_t MEMO_PLACES = 32;

template <class Lanes>
struct LightQuadMemos {
    LightQuadMemo<Lanes> place[MEMO_PLACES];

    // No place holds a set yet: s0 is INT32_MAX, which no texel position reaches (a
    // position is a 32-bit value in 1/256 texel, so |s0| < 2^23).
    void clear()
    {
        for (auto& m : place)
            m.s0 = INT32_MAX;
    }
};

// light_quad where the memo does not hold the set: the texels read, the set found in the
// cache or widened into it. Out of line, as most steps find their set in the memo.
template <auto WIDEN, class Lanes>
[[gnu::noinline]] const LightQuad<Lanes>& light_quad_find(LightQuadCache<Lanes>& cache, const LightLevel& level,
                                                          LightQuadMemo<Lanes>* memo, int32_t s0, int32_t t0,
                                                          const LightQuad<Lanes>* keep, LightQuad<Lanes>* spare)
{
    int32_t i0 = texel_at(s0, level.width_mask, level.s_clamped), i1 = texel_at(s0 + 1, level.width_mask, level.s_clamped);
    int32_t j0 = texel_at(t0, level.height_mask, level.t_clamped), j1 = texel_at(t0 + 1, level.height_mask, level.t_clamped);
    auto texel = [&](int32_t i, int32_t j) {
        uint16_t k;
        std::memcpy(&k, level.base + 2 * ((j << level.shift) + i), 2);
        return (uint64_t)k;
    };
    uint64_t texels = texel(i0, j0) | texel(i1, j0) << 16 | texel(i0, j1) << 32 | texel(i1, j1) << 48;
    LightQuad<Lanes>* q = &cache.place[(texels * 0x9E3779B97F4A7C15ull) >> (64 - QUAD_PLACE_BITS)];
    if (q->stamp != 0 && q->texels == texels) {
        *memo = {s0, t0, q, q->stamp};
        return *q;
    }
    if (q == keep) {
        WIDEN(texels, spare);
        return *spare;
    }
    WIDEN(texels, q);
    q->stamp = ++cache.stamp;
    *memo = {s0, t0, q, q->stamp};
    return *q;
}

// The constants of the four texels whose top left is (s0, t0), widened by WIDEN where the
// cache lacks them. keep: a set the caller still uses, never replaced (a set that would
// take its place is widened into spare).
template <auto WIDEN, class Lanes>
[[gnu::always_inline]] inline const LightQuad<Lanes>& light_quad(LightQuadCache<Lanes>& cache, const LightLevel& level,
                                                                 LightQuadMemo<Lanes>* memo, int32_t s0, int32_t t0,
                                                                 const LightQuad<Lanes>* keep, LightQuad<Lanes>* spare)
{
    if (memo->at && memo->s0 == s0 && memo->t0 == t0 && memo->at->stamp == memo->stamp)
        return *memo->at;
    return light_quad_find<WIDEN>(cache, level, memo, s0, t0, keep, spare);
}

// light_quad() for the spans of one triangle, with memos as above.
template <auto WIDEN, class Lanes>
[[gnu::always_inline]] inline const LightQuad<Lanes>& light_quad_kept(LightQuadCache<Lanes>& cache, const LightLevel& level,
                                                                      LightQuadMemos<Lanes>& memos, int32_t s0, int32_t t0,
                                                                      const LightQuad<Lanes>* keep, LightQuad<Lanes>* spare)
{
    LightQuadMemo<Lanes>* memo = &memos.place[(s0 & 15) | (t0 & 1) << 4];
    if (memo->s0 == s0 && memo->t0 == t0 && memo->at->stamp == memo->stamp)
        return *memo->at;
    return light_quad_find<WIDEN>(cache, level, memo, s0, t0, keep, spare);
}

// Dither additions of N pixels from phase x & 3 of row y & 3: red and blue get the
// threshold / 2, green the threshold / 4; a step of N pixels loads its N at once.
template <int32_t N>
struct LightDitherSteps {
    alignas(32) uint16_t red_blue[4][4][N];
    alignas(32) uint16_t green[4][4][N];
};

template <int32_t N>
constexpr LightDitherSteps<N> make_light_dither_steps()
{
    LightDitherSteps<N> d{};
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            for (int k = 0; k < N; k++) {
                d.red_blue[y][x][k] = (uint16_t)(DITHER_MATRIX[y][(x + k) & 3] >> 1);
                d.green[y][x][k] = (uint16_t)(DITHER_MATRIX[y][(x + k) & 3] >> 2);
            }
    return d;
}

}  // namespace
