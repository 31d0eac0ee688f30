// The two overlays drawn over every finished frame: the statistics line at the top-left
// and, while it is open, the menu of rasterisers or display modes. Both are drawn afresh
// from the tick's menu state and the display lists each frame.

#include "ui/overlay.h"

#include <cstdio>

#include "assets/font.h"
#include "display/display.h"
#include "render/render.h"

namespace {

constexpr int MENU_TOP = 50;     // top of the first item
constexpr int ITEM_GAP = 2;      // pixels between items, added to the font height
constexpr int LABEL_BYTES = 48;  // "< " + the longest label (a mode "65535X65535" or a name) + " >"

// Draws one menu item centred across the screen, bracketed when it is the highlighted one.
void draw_item(int font, int y, const char* name, bool highlighted, const FrameTarget* target)
{
    char label[LABEL_BYTES];
    if (highlighted)
        std::snprintf(label, sizeof label, "< %s >", name);
    else
        std::snprintf(label, sizeof label, "%s", name);
    draw_text_centred(font, y, target->buffer, static_cast<uint16_t>(target->width),
                      static_cast<uint16_t>(target->height), static_cast<uint16_t>(target->pitch), "%s", label);
}

}  // namespace

void draw_statistics(const FrameTarget* target, int font, uint32_t fps)
{
    int32_t cells, portals, faces, rejects;
    render_stats(&cells, &portals, &faces, &rejects);
    draw_text(font, 0, 0, target->buffer, static_cast<uint16_t>(target->width), static_cast<uint16_t>(target->height),
              static_cast<uint16_t>(target->pitch), "FPS %d  C%d  P%d  F%d E%d",
              static_cast<int>(fps), cells, portals, faces, rejects);
}

void draw_menu(const FrameTarget* target, const MenuState* menu, int big_font, int small_font)
{
    if (!menu->open)
        return;

    if (!menu->modes_open) {
        int step = font_height(big_font) + ITEM_GAP;
        // RASTERISER_NONE's place at the top is taken by MODES; QUIT follows the last kind.
        for (int32_t i = 0; i <= rasteriser_count; i++) {
            char name[16];
            if (i == 0)
                std::snprintf(name, sizeof name, "MODES");
            else if (i == rasteriser_count)
                std::snprintf(name, sizeof name, "QUIT");
            else
                rasteriser_name(rasteriser_list[i], name);
            draw_item(big_font, MENU_TOP + i * step, name, i == menu->selection, target);
        }
        return;
    }

    // A list too long for the big font is drawn in the small one.
    int font = (font_height(big_font) + ITEM_GAP) * mode_count + MENU_TOP > target->height ? small_font : big_font;
    int step = font_height(font) + ITEM_GAP;
    for (int32_t i = 0; i < mode_count; i++) {
        char name[24];
        std::snprintf(name, sizeof name, "%dX%d", mode_list[i].width, mode_list[i].height);
        draw_item(font, MENU_TOP + i * step, name, i == menu->selection, target);
    }
}
