#pragma once
// Colour quantiser: median cut on the weighted set of distinct colours, refined by a few
// rounds of k-means, with nearest-colour mapping (squared distance in RGB).

#include <cstddef>

#include "image.h"

// A palette never holds more than this; asking for more colours is clamped to it.
const int MAX_PALETTE = 256;

struct Palette {
    int count;                   // entries in use, 1..MAX_PALETTE (0 only for an empty input)
    Rgb8 colours[MAX_PALETTE];   // entries past count are black
};

void quantise_colours(const Rgb8* pixels, size_t count, int max_colours, Palette* out); // builds a palette of at most max_colours; inputs with that few distinct colours keep them exactly
int nearest_colour(const Palette* palette, Rgb8 colour);       // index of the closest entry; the lowest index wins a tie
