// Median cut followed by k-means refinement.

#include "quantise.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Reduces a set of pixels to a small palette. quantise_colours sorts the pixels into distinct
// colours weighted by how often they occur, splits that array into boxes until there are enough,
// and uses the box means as starting centres for the refinement. Boxes are index ranges into the
// one shared array, and a split reorders colours only inside its own range, which keeps the other
// boxes valid. nearest_colour then maps single colours onto a finished palette.
struct Weighted {
    int c[3];
    double weight;
};

struct Box {
    int begin, end;     // range in the distinct-colour array
    double error;       // weighted sum of squared distances from the box mean
    int axis;           // channel with the largest spread
};

// Gets the squared error per channel as the sum of squares minus the squared sum over the weight,
// without a second pass for the mean. Values 10 and 20 of weight 1 give 500 - 900 / 2 = 50, the
// same as 25 + 25 around the mean of 15. The box must hold at least one colour, as the weight is a
// divisor.
void measure_box(const std::vector<Weighted>& colours, Box* box)
{
    double w = 0, sum[3] = {0, 0, 0}, sq[3] = {0, 0, 0};
    for (int i = box->begin; i < box->end; i++) {
        for (int k = 0; k < 3; k++) {
            sum[k] += colours[i].c[k] * colours[i].weight;
            sq[k] += static_cast<double>(colours[i].c[k]) * colours[i].c[k] * colours[i].weight;
        }
        w += colours[i].weight;
    }
    box->error = 0;
    box->axis = 0;
    double best = -1;
    for (int k = 0; k < 3; k++) {
        double var = sq[k] - sum[k] * sum[k] / w;
        box->error += var;
        if (var > best) {
            best = var;
            box->axis = k;
        }
    }
    if (box->end - box->begin < 2) box->error = 0;  // a single colour cannot be split
}

// Splits box at the weighted median of its widest channel; returns the upper part.
Box split_box(std::vector<Weighted>& colours, Box* box)
{
    int axis = box->axis;
    std::sort(colours.begin() + box->begin, colours.begin() + box->end,
              [axis](const Weighted& a, const Weighted& b) { return a.c[axis] < b.c[axis]; });
    double total = 0;
    for (int i = box->begin; i < box->end; i++) total += colours[i].weight;
    double acc = 0;
    // The cut lies at least one past the start, and the loop stops before the last colour, so
    // neither half is empty. Weights 1, 1, 6 have a half total of 4; the sum reaches only 2, and
    // the cut leaves the heavy colour alone in the upper part.
    int cut = box->begin + 1;
    for (int i = box->begin; i < box->end - 1; i++) {
        acc += colours[i].weight;
        cut = i + 1;
        if (acc >= total / 2) break;
    }
    Box upper{cut, box->end, 0, 0};
    box->end = cut;
    measure_box(colours, box);
    measure_box(colours, &upper);
    return upper;
}

// The largest result is 3 * 255 * 255 = 195075, far inside an int.
int distance2(const int* a, const int* b)
{
    int dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
    return dr * dr + dg * dg + db * db;
}

}  // namespace

void quantise_colours(const Rgb8* pixels, size_t count, int max_colours, Palette* out)
{
    *out = Palette{};
    if (max_colours > MAX_PALETTE) max_colours = MAX_PALETTE;
    if (count == 0 || max_colours < 1) return;

    // Distinct colours with their pixel counts.
    std::vector<uint32_t> packed(count);
    for (size_t i = 0; i < count; i++)
        packed[i] = (uint32_t(pixels[i].r) << 16) | (uint32_t(pixels[i].g) << 8) | pixels[i].b;
    // Sorting brings equal colours together, so comparing with the previous entry is enough to
    // count them.
    std::sort(packed.begin(), packed.end());
    std::vector<Weighted> colours;
    for (size_t i = 0; i < count; i++) {
        if (i > 0 && packed[i] == packed[i - 1]) {
            colours.back().weight += 1;
            continue;
        }
        uint32_t p = packed[i];
        colours.push_back(Weighted{{int(p >> 16), int((p >> 8) & 255), int(p & 255)}, 1.0});
    }

    if (colours.size() <= static_cast<size_t>(max_colours)) {
        out->count = static_cast<int>(colours.size());
        for (size_t i = 0; i < colours.size(); i++)
            out->colours[i] = Rgb8{uint8_t(colours[i].c[0]), uint8_t(colours[i].c[1]), uint8_t(colours[i].c[2])};
        return;
    }

    // Median cut: always split the box with the largest squared error.
    std::vector<Box> boxes;
    Box all{0, static_cast<int>(colours.size()), 0, 0};
    measure_box(colours, &all);
    boxes.push_back(all);
    while (static_cast<int>(boxes.size()) < max_colours) {
        size_t worst = 0;
        for (size_t i = 1; i < boxes.size(); i++)
            if (boxes[i].error > boxes[worst].error) worst = i;
        // A box of one colour has error 0, so this also keeps such a box from split_box, which
        // needs two colours to leave both parts filled.
        if (boxes[worst].error <= 0) break;
        // The upper part comes back by value and is appended only after the split, since push_back
        // may move the boxes and spoil a pointer into them.
        Box upper = split_box(colours, &boxes[worst]);
        boxes.push_back(upper);
    }

    std::vector<double> centre(boxes.size() * 3);
    for (size_t b = 0; b < boxes.size(); b++) {
        double w = 0, s[3] = {0, 0, 0};
        for (int i = boxes[b].begin; i < boxes[b].end; i++) {
            for (int k = 0; k < 3; k++) s[k] += colours[i].c[k] * colours[i].weight;
            w += colours[i].weight;
        }
        for (int k = 0; k < 3; k++) centre[b * 3 + k] = s[k] / w;
    }

    // k-means: move each centre to the mean of the colours nearest to it.
    const int ROUNDS = 8;
    // No centre has index -1, so the first round always counts as a change and the centres are
    // moved at least once.
    std::vector<int> owner(colours.size(), -1);
    for (int round = 0; round < ROUNDS; round++) {
        std::vector<int> ic(centre.size());
        // Distances are taken to the centres as rounded to whole channel values, the form the
        // palette will hold: 10.6 is compared as 11. The unrounded means stay in centre.
        for (size_t i = 0; i < centre.size(); i++) ic[i] = static_cast<int>(centre[i] + 0.5);
        bool changed = false;
        for (size_t i = 0; i < colours.size(); i++) {
            int best = 0, best_d = distance2(colours[i].c, &ic[0]);
            for (size_t b = 1; b < boxes.size(); b++) {
                int d = distance2(colours[i].c, &ic[b * 3]);
                // The strict comparison gives a tie to the lower index, so ownership does not flip
                // between equally near centres from round to round.
                if (d < best_d) {
                    best_d = d;
                    best = static_cast<int>(b);
                }
            }
            if (owner[i] != best) changed = true;
            owner[i] = best;
        }
        if (!changed) break;
        std::vector<double> sum(centre.size(), 0.0), weight(boxes.size(), 0.0);
        for (size_t i = 0; i < colours.size(); i++) {
            for (int k = 0; k < 3; k++) sum[owner[i] * 3 + k] += colours[i].c[k] * colours[i].weight;
            weight[owner[i]] += colours[i].weight;
        }
        for (size_t b = 0; b < boxes.size(); b++)
            if (weight[b] > 0)
                for (int k = 0; k < 3; k++) centre[b * 3 + k] = sum[b * 3 + k] / weight[b];
    }

    out->count = static_cast<int>(boxes.size());
    for (size_t b = 0; b < boxes.size(); b++) {
        uint8_t v[3];
        // Adding 0.5 before the truncating cast rounds to nearest, and the clamp holds 255.5 down
        // to 255.
        for (int k = 0; k < 3; k++) v[k] = static_cast<uint8_t>(std::clamp(centre[b * 3 + k] + 0.5, 0.0, 255.0));
        out->colours[b] = Rgb8{v[0], v[1], v[2]};
    }
}

int nearest_colour(const Palette* palette, Rgb8 colour)
{
    int c[3] = {colour.r, colour.g, colour.b};
    // The start value is above the largest possible distance of 195075, so the first entry always
    // replaces it. An empty palette returns 0.
    int best = 0, best_d = 1 << 30;
    for (int i = 0; i < palette->count; i++) {
        int p[3] = {palette->colours[i].r, palette->colours[i].g, palette->colours[i].b};
        int d = distance2(c, p);
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}
