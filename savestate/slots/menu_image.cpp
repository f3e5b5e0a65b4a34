// The save-state menu image: drawn once after each change and kept.
//
// Layout (640 x 480): header band rows 0-45 with the title and the menu
// key; three slot rows 114 pixels apart from y 58 (thumbnail 136 x 102 at
// x 146, date at x 306); footer band rows 410-479 with the pad glyphs, their
// labels and the key help.
#include <cstdio>
#include <ctime>

#include "input/mapping/host_keymap.h"
#include "savestate/slots/menu_internal.h"
#include "savestate/slots/savestate_menu.h"
#include "savestate/slots/savestate_slots.h"

namespace {

constexpr u32 C_BACKGROUND = 0xFF0F1118, C_BAND = 0xFF171B25, C_ROW = 0xFF191D27, C_ROW_SELECTED = 0xFF2B2830,
              C_OUTLINE = 0xFF303746, C_OUTLINE_SELECTED = 0xFFFFD24D, C_EMPTY_BOX = 0xFF242A35,
              C_EMPTY_OUTLINE = 0xFF3A4352, C_TITLE = 0xFFFFD24D, C_LABEL = 0xFFE2E5EB, C_HELP = 0xFFB8BDC8,
              C_PAGE = 0xFF7F8796, C_NEW = 0xFF707887, C_DATE = 0xFFB2B8C2, C_DATE_SELECTED = 0xFFFFFFFF,
              C_CROSS = 0xFF5FA8FF, C_SQUARE = 0xFFFF7EB6, C_CIRCLE = 0xFFFF6B6B, C_DPAD = 0xFFD7DCE6;
constexpr i32 W = MENU_IMAGE_WIDTH, H = MENU_IMAGE_HEIGHT;
constexpr i32 THUMB_BOX_W = 136, THUMB_BOX_H = 102, GLYPH_ROW = 433;

// valid means the image matches the current selection and files. redraw sets it;
// savestate_menu_set_open and savestate_menu_invalidate clear it. The thumbnails and their flags
// are refilled on each redraw.
struct Menu {
    bool open = false, valid = false;
    i32 slot = 0;
    u32 redraws = 0;
    u32 image[W * H];
    u32 thumbs[SAVESTATE_SLOTS][THUMB_WIDTH * THUMB_HEIGHT];
    bool thumb_present[SAVESTATE_SLOTS];
};
Menu s_menu;

// The bounds test here is the only clipping: the fill, outline, disc and thumbnail code passes its
// coordinates unchecked and relies on it.
void plot(i32 x, i32 y, u32 c) {
    if (x >= 0 && x < W && y >= 0 && y < H) s_menu.image[y * W + x] = c;
}

void fill(i32 x, i32 y, i32 w, i32 h, u32 c) {
    for (i32 r = y; r < y + h; ++r)
        for (i32 i = x; i < x + w; ++i) plot(i, r, c);
}

void disc(i32 cx, i32 cy, i32 radius, u32 c) {
    for (i32 dy = -radius; dy <= radius; ++dy)
        for (i32 dx = -radius; dx <= radius; ++dx)
            if (dx * dx + dy * dy <= radius * radius) plot(cx + dx, cy + dy, c);
}

void draw_thumbnail(i32 slot, i32 x, i32 y) {
    const u32* src = s_menu.thumbs[slot];
    // Nearest-pixel enlargement from 128 x 96. Multiplying before dividing keeps the integer
    // result in range: column 135 reads 135 * 128 / 136 = 127 and row 101 reads 101 * 96 / 102 =
    // 95, the last source column and row.
    for (i32 r = 0; r < THUMB_BOX_H; ++r)
        for (i32 i = 0; i < THUMB_BOX_W; ++i)
            plot(x + i, y + r, src[(r * THUMB_HEIGHT / THUMB_BOX_H) * THUMB_WIDTH + i * THUMB_WIDTH / THUMB_BOX_W] | 0xFF000000u);
}

// row is the position on screen, 0 to 2, and n the slot number from 0. The label counts from 1, so
// slot 0 shows as "SLOT 01".
void draw_slot_row(i32 row, i32 n) {
    const i32 t = 114 * row;
    const bool selected = n == s_menu.slot;
    fill(28, 58 + t, 584, 108, selected ? C_ROW_SELECTED : C_ROW);
    savestate_menu_draw_rect(28, 58 + t, 584, 108, selected ? C_OUTLINE_SELECTED : C_OUTLINE);
    char text[32];
    std::snprintf(text, sizeof text, "SLOT %02d", n + 1);
    savestate_menu_draw_text(46, 76 + t, text, selected ? C_TITLE : C_LABEL, 1);
    if (s_menu.thumb_present[n]) {
        draw_thumbnail(n, 146, 61 + t);
    } else {
        fill(146, 61 + t, THUMB_BOX_W, THUMB_BOX_H, C_EMPTY_BOX);
        savestate_menu_draw_rect(146, 61 + t, THUMB_BOX_W, THUMB_BOX_H, C_EMPTY_OUTLINE);
        savestate_menu_draw_text(197, 104 + t, "NEW", C_NEW, 1);
    }
    s64 mtime = 0;
    // Tested apart from the thumbnail, so a slot whose state exists but whose thumbnail cannot be
    // read shows a date beside a "NEW" box.
    if (savestate_slot_mtime(n, &mtime)) {
        const time_t when = (time_t)mtime;
        struct tm local {};
        localtime_r(&when, &local);
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    } else {
        std::snprintf(text, sizeof text, "NEW SLOT");
    }
    savestate_menu_draw_text(306, 100 + t, text, selected ? C_DATE_SELECTED : C_DATE, 1);
    if (selected) savestate_menu_draw_text(524, 140 + t, "SELECT", C_TITLE, 1);
}

void draw_footer(void) {
    const struct {
        char glyph;
        i32 x;
        const char* label;
    } items[] = {{'d', 32, "SLOT"}, {'x', 132, "LOAD"}, {'s', 230, "SAVE"}, {'o', 328, "BACK"}};
    for (const auto& it : items) {
        savestate_menu_draw_pad_glyph(it.x, it.glyph);
        savestate_menu_draw_text(it.x + 24, 428, it.label, C_LABEL, 1);
    }
    savestate_menu_draw_text(32, 454, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK", C_HELP, 1);
}

void redraw(void) {
    // Painted from back to front: later shapes simply overwrite earlier ones, so the background
    // and bands must come first.
    fill(0, 0, W, H, C_BACKGROUND);
    fill(0, 0, W, 46, C_BAND);
    fill(0, 410, W, 70, C_BAND);
    savestate_menu_draw_text(24, 14, "SAVE STATES", C_TITLE, 2);
    char key[32], text[48];
    menu_host_key_label(HOST_ACTION_SAVE_STATE_MENU, key, sizeof key);
    // An empty key label falls back to "F7".
    std::snprintf(text, sizeof text, "%s MENU", key[0] ? key : "F7");
    savestate_menu_draw_text(432, 18, text, C_HELP, 1);
    // Reading the files here is what makes a new thumbnail appear after savestate_menu_invalidate.
    for (i32 n = 0; n < SAVESTATE_SLOTS; ++n)
        s_menu.thumb_present[n] = savestate_read_thumbnail(n, s_menu.thumbs[n], THUMB_WIDTH, THUMB_HEIGHT);
    // Keeps the selected slot in the middle row except at the ends. Slot 5 shows slots 4 to 6,
    // slot 0 shows 0 to 2, and slot 11 is held at 10 and shows 9 to 11, printed as "10-12 / 12".
    const i32 first = (s_menu.slot < 1 ? 1 : s_menu.slot > 10 ? 10 : s_menu.slot) - 1;
    std::snprintf(text, sizeof text, "%02d-%02d / %02d", first + 1, first + 3, SAVESTATE_SLOTS);
    savestate_menu_draw_text(24, 42, text, C_PAGE, 1);
    for (i32 row = 0; row < 3; ++row) draw_slot_row(row, first + row);
    draw_footer();
    s_menu.valid = true;
    ++s_menu.redraws;
}

}  // namespace

i32 savestate_menu_set_open(bool open, i32 slot) {
    const i32 clamped = slot < 0 ? 0 : slot >= SAVESTATE_SLOTS ? SAVESTATE_SLOTS - 1 : slot;
    // Only a real change drops the image, so repeating the same call costs no redraw. Slots are
    // compared after clamping: asking for 15 while 11 is selected changes nothing.
    if (open != s_menu.open || clamped != s_menu.slot) s_menu.valid = false;
    s_menu.open = open;
    s_menu.slot = clamped;
    return clamped;
}

void savestate_menu_invalidate(void) { s_menu.valid = false; }
bool savestate_menu_is_open(void) { return s_menu.open; }
u32 savestate_menu_redraw_count(void) { return s_menu.redraws; }

bool savestate_menu_render(const u32** pixels, i32* width, i32* height) {
    // Drawing waits until the image is asked for, so several changes between two frames cost one
    // redraw, and a closed menu costs none.
    if (s_menu.open && !s_menu.valid) redraw();
    // The pointer leads to the menu's own buffer, which the next redraw overwrites; the caller
    // must not free it.
    if (pixels) *pixels = s_menu.open ? s_menu.image : nullptr;
    if (width) *width = s_menu.open ? W : 0;
    if (height) *height = s_menu.open ? H : 0;
    return s_menu.open;
}

void savestate_menu_draw_text(i32 x, i32 y, const char* text, u32 colour, i32 scale) {
    if (!text) return;
    // Scales below 1 become 1 and those above 2 become 2.
    scale = scale >= 2 ? 2 : 1;
    for (; *text; ++text, x += 8 * scale) {
        const u8* rows = menu_glyph(*text);
        // Bit 0 of a row is the leftmost pixel, so a row of 0x01 lights only the left column. At
        // scale 2 each set bit becomes a 2 x 2 block.
        for (i32 i = 0; i < 8; ++i)
            for (i32 k = 0; k < 8; ++k)
                if (rows[i] & (1u << k)) fill(x + k * scale, y + i * scale, scale, scale, colour);
    }
}

void savestate_menu_draw_rect(i32 x, i32 y, i32 width, i32 height, u32 colour) {
    for (i32 i = x; i < x + width; ++i) {
        plot(i, y, colour);
        // The -1 keeps the outline inside the box: a box at x 28 with width 584 has its right edge
        // at column 611.
        plot(i, y + height - 1, colour);
    }
    for (i32 r = y; r < y + height; ++r) {
        plot(x, r, colour);
        plot(x + width - 1, r, colour);
    }
}

// The caller chooses only the column, as the height is fixed to the footer. An unknown kind draws
// nothing.
void savestate_menu_draw_pad_glyph(i32 x, char kind) {
    switch (kind) {
    case 'o':
        disc(x + 8, GLYPH_ROW, 8, C_CIRCLE);
        // A smaller disc in the band's colour turns the filled disc into a ring, so this glyph
        // needs the footer band behind it.
        disc(x + 8, GLYPH_ROW, 5, C_BAND);
        break;
    case 'x':
        // Two strokes run in opposite directions over rows 428 to 439: the first starts at x + 2
        // and moves right, the other starts at x + 13 and moves left.
        for (i32 i = 0; i < 12; ++i) {
            fill(x + 2 + i, 428 + i, 2, 1, C_CROSS);
            fill(x + 13 - i, 428 + i, 2, 1, C_CROSS);
        }
        break;
    case 's':
        savestate_menu_draw_rect(x + 2, GLYPH_ROW - 7, 14, 14, C_SQUARE);
        // A second outline, one pixel further in, makes the border two pixels thick.
        savestate_menu_draw_rect(x + 3, GLYPH_ROW - 6, 12, 12, C_SQUARE);
        break;
    case 'd':
        // The two bars cross at column x + 8 and row 433, and each reaches 8 pixels from there.
        fill(x, GLYPH_ROW - 2, 17, 5, C_DPAD);
        fill(x + 6, GLYPH_ROW - 8, 5, 17, C_DPAD);
        break;
    default: break;
    }
}
