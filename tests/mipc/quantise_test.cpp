// The colour quantiser.

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "quantise.h"

namespace {

// The channels are subtracted as ints, so negative differences are fine, and the largest sum, 3 *
// 255 * 255 = 195075, fits easily.
int distance2(Rgb8 a, Rgb8 b)
{
    int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

bool same(Rgb8 a, Rgb8 b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

TEST(Quantise, TwoColourImageMapsExactly)
{
    std::vector<Rgb8> px;
    // 334 of the 1000 pixels (i = 0, 3, ... 999) get the second colour, the other 666 the first.
    for (int i = 0; i < 1000; i++) px.push_back(i % 3 ? Rgb8{250, 10, 10} : Rgb8{3, 200, 77});
    Palette p;
    quantise_colours(px.data(), px.size(), 256, &p);
    ASSERT_EQ(p.count, 2);
    for (const Rgb8& c : px) EXPECT_TRUE(same(p.colours[nearest_colour(&p, c)], c));
}

TEST(Quantise, UpTo256ColoursAreKeptExactly)
{
    std::vector<Rgb8> px;
    // Red equals i, so the 256 colours stay distinct even where i * 7 wraps past 255. Each occurs
    // 1 to 5 times, and a rare one must survive as well as a common one.
    for (int i = 0; i < 256; i++)
        for (int k = 0; k <= i % 5; k++)   // uneven counts
            px.push_back(Rgb8{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)});
    Palette p;
    quantise_colours(px.data(), px.size(), 256, &p);
    ASSERT_EQ(p.count, 256);
    for (const Rgb8& c : px) ASSERT_TRUE(same(p.colours[nearest_colour(&p, c)], c));
}

TEST(Quantise, ManyColoursAreReducedToTheLimitWithSmallError)
{
    // 32768 distinct colours on a lattice; a sound quantiser's 256 entries leave a mean
    // error of a few steps, far below what a crude one (e.g. a fixed 6x6x6 cube) gives.
    std::vector<Rgb8> px;
    for (int r = 0; r < 32; r++)
        for (int g = 0; g < 32; g++)
            for (int b = 0; b < 32; b++)
                px.push_back(Rgb8{static_cast<uint8_t>(r * 8), static_cast<uint8_t>(g * 8), static_cast<uint8_t>(b * 4)});
    Palette p;
    quantise_colours(px.data(), px.size(), 256, &p);
    ASSERT_EQ(p.count, 256);
    std::set<uint32_t> distinct;
    // Packed as 0xRRGGBB so the set drops repeated entries; more than 240 left means at most 15 of
    // the 256 may be duplicates.
    for (int i = 0; i < p.count; i++) distinct.insert(p.colours[i].r << 16 | p.colours[i].g << 8 | p.colours[i].b);
    EXPECT_GT(distinct.size(), 240u);
    double err = 0;
    for (const Rgb8& c : px) err += std::sqrt(static_cast<double>(distance2(p.colours[nearest_colour(&p, c)], c)));
    EXPECT_LT(err / px.size(), 20.0);
}

TEST(Quantise, SmallerLimitsAreRespected)
{
    std::vector<Rgb8> px;
    // All 300 colours differ: red wraps at i = 256, but green is then 128 or more, against 0 to 21
    // the first time round. Each limit below is smaller than 300, so it must be reached exactly.
    for (int i = 0; i < 300; i++) px.push_back(Rgb8{static_cast<uint8_t>(i % 256), static_cast<uint8_t>(i / 2), 9});
    for (int limit : {1, 2, 16, 255}) {
        Palette p;
        quantise_colours(px.data(), px.size(), limit, &p);
        EXPECT_EQ(p.count, limit);
    }
    Palette p;
    // No pixels must give an empty palette.
    quantise_colours(px.data(), 0, 256, &p);
    EXPECT_EQ(p.count, 0);
}

TEST(Quantise, NearestColourAgreesWithABruteForceSearch)
{
    Palette p{};
    p.count = 5;
    const Rgb8 entries[] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 128, 255}, {128, 128, 128}};
    for (int i = 0; i < 5; i++) p.colours[i] = entries[i];
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 51) {
                Rgb8 c{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
                int best = 0;
                // Strictly less keeps the lower index on a tie, so nearest_colour has to settle
                // ties the same way.
                for (int i = 1; i < 5; i++)
                    if (distance2(entries[i], c) < distance2(entries[best], c)) best = i;
                ASSERT_EQ(nearest_colour(&p, c), best);
            }
}

}  // namespace
