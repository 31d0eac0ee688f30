// The portal view over a finished frame, from the traversal record of that frame. A visit's
// region is the outline the traversal clipped the cell to: a root's is the whole screen and
// is not outlined; every other is outlined in its depth's colour, dashed for a mirror and
// dotted for a translucent portal, and every visit's cell number is written near the centre
// of its region, clear of the regions entered from it and of every other number (left off
// where there is no room). Outlines go in the order of the visits, so a deeper one lies over the
// shallower one whose edge it shares.

#include "ui/portal_view.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "assets/font.h"
#include "image/rgb565.h"
#include "render/render.h"

namespace {

// From the camera's cell outward: blue, cyan, green, yellow-green, amber, orange, red,
// magenta. The same values are written on either rasteriser.
const uint16_t DEPTH_RAMP[PORTAL_RAMP_SIZE] = {
    pack_565(40, 120, 255), pack_565(0, 220, 220), pack_565(0, 230, 60),  pack_565(200, 240, 0),
    pack_565(255, 200, 0),  pack_565(255, 120, 0), pack_565(255, 40, 40), pack_565(255, 0, 200),
};

// The font the cell numbers are written in (the program's small font), as handed to
// draw_portal_view for the frame being drawn.
int small_font = -1;

struct Canvas {
    uint16_t* buffer;
    int32_t row_pixels;
    int32_t width, height;
};

// Runs of the line style in pixels: on, then off; off 0 is a solid line.
struct LineStyle {
    int32_t on, off;
};

LineStyle style_of(int32_t portal_flags)
{
    if (portal_flags & FACE_MIRROR)
        return {MIRROR_DASH_ON, MIRROR_DASH_OFF};
    if (portal_flags & FACE_TRANSLUCENT)
        return {GLASS_DOT_ON, GLASS_DOT_OFF};
    return {1, 0};
}

// One edge, stepped one pixel at a time along its longer axis; a step lands on the pixel
// that holds the point (the root region's bottom edge, y = height, lies below the last row
// and is skipped). phase counts
// the pixels along the outline so a dash pattern runs on round the corners.
void draw_edge(const Canvas& c, double x0, double y0, double x1, double y1, uint16_t colour, LineStyle style,
               int32_t* phase)
{
    double dx = x1 - x0, dy = y1 - y0;
    int32_t steps = static_cast<int32_t>(std::ceil(std::fmax(std::fabs(dx), std::fabs(dy))));
    if (steps < 1)
        steps = 1;
    double sx = dx / steps, sy = dy / steps;
    int32_t period = style.on + style.off;
    int32_t p = *phase % period;
    double x = x0, y = y0;
    for (int32_t s = 0; s < steps; s++, x += sx, y += sy) {
        bool on = p < style.on;
        if (++p == period)
            p = 0;
        // Tested as doubles first, so the conversion below never meets a value out of range.
        if (!on || x < 0.0 || y < 0.0 || x >= c.width || y >= c.height)
            continue;
        c.buffer[static_cast<ptrdiff_t>(y) * c.row_pixels + static_cast<int32_t>(x)] = colour;
    }
    *phase = p;
}

void draw_outline(const Canvas& c, const TraversalEntry& e)
{
    uint16_t colour = portal_depth_colour(e.depth);
    LineStyle style = style_of(e.portal_flags);
    int32_t phase = 0;
    int32_t n = e.region.point_count;
    for (int32_t k = 0; k < n; k++) {
        const double* p = e.region.points[k];
        const double* q = e.region.points[(k + 1) % n];
        draw_edge(c, p[0], p[1], q[0], q[1], colour, style, &phase);
    }
}

// Cell numbers are placed on a grid of LABEL_CELL-pixel squares marking where numbers
// already stand, so that nested regions (a chain of portals seen end on) do not write their
// numbers over each other.
constexpr int32_t LABEL_CELL = 4;
constexpr int32_t LABEL_GRID_W = MAX_TINT_WIDTH / LABEL_CELL;
constexpr int32_t LABEL_GRID_H = 1536 / LABEL_CELL;  // rows past 1536 are never marked (modes go up to 1200)
uint8_t label_grid[LABEL_GRID_H][LABEL_GRID_W];

// The squares a text box at (x, y) of w by h pixels covers: [c0, c1] by [r0, r1].
void label_squares(int32_t x, int32_t y, int32_t w, int32_t h, int32_t* c0, int32_t* c1, int32_t* r0, int32_t* r1)
{
    *c0 = x / LABEL_CELL;
    *c1 = (x + w - 1) / LABEL_CELL;
    *r0 = y / LABEL_CELL;
    *r1 = (y + h - 1) / LABEL_CELL;
    if (*c1 >= LABEL_GRID_W)
        *c1 = LABEL_GRID_W - 1;
    if (*r1 >= LABEL_GRID_H)
        *r1 = LABEL_GRID_H - 1;
}

bool label_free(int32_t x, int32_t y, int32_t w, int32_t h)
{
    int32_t c0, c1, r0, r1;
    label_squares(x, y, w, h, &c0, &c1, &r0, &r1);
    for (int32_t r = r0; r <= r1; r++)
        for (int32_t c = c0; c <= c1; c++)
            if (label_grid[r][c])
                return false;
    return true;
}

void label_mark(int32_t x, int32_t y, int32_t w, int32_t h)
{
    int32_t c0, c1, r0, r1;
    label_squares(x, y, w, h, &c0, &c1, &r0, &r1);
    for (int32_t r = r0; r <= r1; r++)
        for (int32_t c = c0; c <= c1; c++)
            label_grid[r][c] = 1;
}

// The mean of the region's corners: inside it, since regions are convex.
void region_centre(const ScreenPolygon& region, double* cx, double* cy)
{
    *cx = *cy = 0.0;
    for (int32_t k = 0; k < region.point_count; k++) {
        *cx += region.points[k][0];
        *cy += region.points[k][1];
    }
    *cx /= region.point_count;
    *cy /= region.point_count;
}

// Slots tried round the centre; a number with none free is left off. Up to
// LABEL_ROWS lines above and below and LABEL_COLUMNS number widths to either side, nearest
// first (the line counted double, so a chain's numbers stack before they spread).
constexpr int32_t LABEL_ROWS = 24;
constexpr int32_t LABEL_COLUMNS = 8;
constexpr int32_t LABEL_SLOTS = (2 * LABEL_ROWS + 1) * (2 * LABEL_COLUMNS + 1);

struct LabelSlot {
    int8_t column, row;
};

// The slots in order of distance from the centre, made once.
const LabelSlot* label_slots()
{
    static LabelSlot slots[LABEL_SLOTS];
    static bool made = false;
    if (made)
        return slots;
    int32_t n = 0;
    for (int32_t r = -LABEL_ROWS; r <= LABEL_ROWS; r++)
        for (int32_t k = -LABEL_COLUMNS; k <= LABEL_COLUMNS; k++)
            slots[n++] = {static_cast<int8_t>(k), static_cast<int8_t>(r)};
    auto distance = [](LabelSlot a) { return 4 * a.column * a.column + a.row * a.row; };
    // Insertion sort, stable, so below comes before above and right before left at one distance.
    for (int32_t i = 1; i < n; i++) {
        LabelSlot v = slots[i];
        int32_t j = i - 1;
        for (; j >= 0 && distance(slots[j]) > distance(v); j--)
            slots[j + 1] = slots[j];
        slots[j + 1] = v;
    }
    made = true;
    return slots;
}

int32_t clamp(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Where one cell's number goes.
struct Label {
    int32_t x, y;
    int32_t cell;
    bool placed;  // in a free slot; false: left off, no room for it
};

void region_box(const ScreenPolygon& region, double box[4])
{
    box[0] = box[1] = region.points[0][0];
    box[2] = box[3] = region.points[0][1];
    for (int32_t k = 1; k < region.point_count; k++) {
        box[0] = std::fmin(box[0], region.points[k][0]);
        box[1] = std::fmax(box[1], region.points[k][0]);
        box[2] = std::fmin(box[2], region.points[k][1]);
        box[3] = std::fmax(box[3], region.points[k][1]);
    }
}

// Whether a text box meets the bounding box of a region entered from the visit: the
// number would read as that deeper cell's (the camera cell's in the middle of a chain).
bool over_a_child(const TraversalRecord* record, int32_t visit, int32_t x, int32_t y, int32_t w, int32_t h)
{
    for (int32_t i = visit + 1; i < record->count; i++) {
        const TraversalEntry& e = record->entries[i];
        if (e.parent != visit || e.region.point_count == 0)
            continue;
        double box[4];
        region_box(e.region, box);
        if (x <= box[1] && x + w >= box[0] && y <= box[3] && y + h >= box[2])
            return true;
    }
    return false;
}

Label labels[MAX_TRAVERSAL_ENTRIES];

// The cell's number near the centre of its region, kept whole on the screen (the text
// routine would wrap a line that reaches the right or bottom edge). Slots are tried on rows
// of one line's pitch counted from the top of the screen, so numbers of nested regions line
// up; the first free one within the region's bounding box and clear of the regions entered
// from the visit is taken, then the centre itself. With none, the number is left off: no
// number is ever written over another.
Label place_cell_number(const Canvas& c, const TraversalRecord* record, int32_t visit, int32_t w, int32_t h)
{
    const TraversalEntry& e = record->entries[visit];
    double cx, cy;
    region_centre(e.region, &cx, &cy);
    double box[4];
    region_box(e.region, box);
    int32_t x0 = static_cast<int32_t>(std::lround(cx)) - w / 2;
    int32_t y0 = static_cast<int32_t>(std::lround(cy)) - h / 2;
    int32_t pitch = h + 1;
    int32_t row0 = (y0 + pitch / 2) / pitch * pitch;  // the row nearest the centre

    const LabelSlot* slots = label_slots();
    for (int32_t k = 0; k < LABEL_SLOTS; k++) {
        int32_t tx = x0 + slots[k].column * (w + 2);
        int32_t ty = row0 + slots[k].row * pitch;
        if (tx < box[0] - 1 || tx + w > box[1] + 1 || ty < box[2] - 1 || ty + h > box[3] + 1)
            continue;
        tx = clamp(tx, 0, c.width - w - 1);
        ty = clamp(ty, 0, c.height - h - 1);
        if (label_free(tx, ty, w, h) && !over_a_child(record, visit, tx, ty, w, h)) {
            label_mark(tx, ty, w, h);
            return {tx, ty, e.cell, true};
        }
    }
    // No slot inside a region too small for the number: at its centre, kept on the
    // screen, if that is free.
    int32_t tx = clamp(x0, 0, c.width - w - 1), ty = clamp(y0, 0, c.height - h - 1);
    if (label_free(tx, ty, w, h) && !over_a_child(record, visit, tx, ty, w, h)) {
        label_mark(tx, ty, w, h);
        return {tx, ty, e.cell, true};
    }
    return {0, 0, e.cell, false};
}

void draw_label(const Canvas& c, const Label& label)
{
    draw_text(small_font, label.x, label.y, c.buffer, static_cast<uint16_t>(c.width), static_cast<uint16_t>(c.height),
              static_cast<uint16_t>(c.row_pixels * 2), "%d", label.cell);
}

void draw_cell_numbers(const Canvas& c, const TraversalRecord* record)
{
    int32_t h = font_height(small_font);
    int32_t rows = (c.height + LABEL_CELL - 1) / LABEL_CELL;
    int32_t cols = (c.width + LABEL_CELL - 1) / LABEL_CELL;
    if (rows > LABEL_GRID_H)
        rows = LABEL_GRID_H;
    if (cols > LABEL_GRID_W)
        cols = LABEL_GRID_W;
    for (int32_t r = 0; r < rows; r++)
        std::memset(label_grid[r], 0, static_cast<size_t>(cols));
    // The deepest first: their regions are the smallest, and shallower numbers have room to
    // move aside within their larger regions.
    int32_t deepest = 0;
    for (int32_t i = 0; i < record->count; i++)
        if (record->entries[i].depth > deepest)
            deepest = record->entries[i].depth;
    int32_t n = 0;
    for (int32_t depth = deepest; depth >= 0; depth--) {
        for (int32_t i = 0; i < record->count; i++) {
            const TraversalEntry& e = record->entries[i];
            if (e.depth != depth || e.region.point_count == 0)
                continue;
            char text[16];
            std::snprintf(text, sizeof text, "%d", e.cell);
            int32_t w = font_text_width(small_font, text);
            if (w + 1 >= c.width || h + 1 >= c.height)
                continue;  // a screen too small for the number
            labels[n++] = place_cell_number(c, record, i, w, h);
        }
    }
    for (int32_t i = 0; i < n; i++)
        if (labels[i].placed)
            draw_label(c, labels[i]);
}

// The columns whose pixel centres lie inside the region on the row whose centre is yc:
// [*first, *end). False when the row misses the region.
bool region_span(const ScreenPolygon& region, double yc, int32_t width, int32_t* first, int32_t* end)
{
    double lo = 0.0, hi = 0.0;
    bool found = false;
    int32_t n = region.point_count;
    for (int32_t k = 0; k < n; k++) {
        const double* p = region.points[k];
        const double* q = region.points[(k + 1) % n];
        if ((p[1] <= yc && yc < q[1]) || (q[1] <= yc && yc < p[1])) {
            double x = p[0] + (yc - p[1]) * (q[0] - p[0]) / (q[1] - p[1]);
            if (!found || x < lo)
                lo = x;
            if (!found || x > hi)
                hi = x;
            found = true;
        }
    }
    if (!found)
        return false;
    double a = std::ceil(lo - 0.5), b = std::ceil(hi - 0.5);
    *first = a < 0.0 ? 0 : a > width ? width : static_cast<int32_t>(a);
    *end = b < 0.0 ? 0 : b > width ? width : static_cast<int32_t>(b);
    return *first < *end;
}

// Each pixel takes the depth of the last visit whose region holds its centre: visits are
// recorded in the order they were made, and a region drawn from within another lies inside
// it, so that is the deepest, the cell the pixel was drawn for.
void draw_tint(const Canvas& c, const TraversalRecord* record)
{
    static int8_t owner[MAX_TINT_WIDTH];
    int32_t width = c.width < MAX_TINT_WIDTH ? c.width : MAX_TINT_WIDTH;
    for (int32_t y = 0; y < c.height; y++) {
        double yc = y + 0.5;
        bool any = false;
        std::memset(owner, -1, static_cast<size_t>(width));
        for (int32_t i = 0; i < record->count; i++) {
            const TraversalEntry& e = record->entries[i];
            int32_t first, end;
            if (!region_span(e.region, yc, width, &first, &end))
                continue;
            int8_t depth = static_cast<int8_t>(e.depth < PORTAL_RAMP_SIZE ? e.depth : PORTAL_RAMP_SIZE - 1);
            std::memset(owner + first, depth, static_cast<size_t>(end - first));
            any = true;
        }
        if (!any)
            continue;
        // Runs of one depth take one colour.
        uint16_t* row = c.buffer + static_cast<ptrdiff_t>(y) * c.row_pixels;
        for (int32_t x = 0; x < width;) {
            int32_t end = x + 1;
            while (end < width && owner[end] == owner[x])
                end++;
            if (owner[x] >= 0) {
                uint16_t colour = portal_depth_colour(owner[x]);
                for (int32_t k = x; k < end; k++)
                    row[k] = static_cast<uint16_t>((row[k] & colour) + (((row[k] ^ colour) & 0xF7DE) >> 1));
            }
            x = end;
        }
    }
}

}  // namespace

uint16_t portal_depth_colour(int32_t depth)
{
    if (depth < 0)
        depth = 0;
    return DEPTH_RAMP[depth < PORTAL_RAMP_SIZE ? depth : PORTAL_RAMP_SIZE - 1];
}

uint16_t portal_tint(uint16_t pixel, int32_t depth)
{
    // The mean of each channel, rounded down: the bits both share, plus half of those that
    // differ (each channel's lowest bit cleared first, so none spills into the next).
    uint16_t colour = portal_depth_colour(depth);
    return static_cast<uint16_t>((pixel & colour) + (((pixel ^ colour) & 0xF7DE) >> 1));
}

void draw_portal_view(const FrameTarget* target, int32_t mode, int font)
{
    if (mode == PORTAL_VIEW_OFF)
        return;
    small_font = font;
    Canvas c{target->buffer, target->pitch / 2, target->width, target->height};
    const TraversalRecord* record = traversal_record();
    if (mode == PORTAL_VIEW_TINT)
        draw_tint(c, record);
    for (int32_t i = 0; i < record->count; i++)
        if (record->entries[i].parent >= 0)
            draw_outline(c, record->entries[i]);
    draw_cell_numbers(c, record);
}
