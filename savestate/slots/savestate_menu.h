// The save-state menu image: a 640 x 480 picture (0xAARRGGBB, opaque, rows
// from the top) of three of the twelve slots with their thumbnails and
// dates, the selected one marked. The menu loop moves the selection and
// opens and closes the menu; the presenters ask for the image every frame,
// and it is redrawn only after a change or a save result.
// Emulation thread only.
#pragma once
#include "platform/types.h"

constexpr i32 MENU_IMAGE_WIDTH = 640, MENU_IMAGE_HEIGHT = 480;

// Opens or closes the menu on a slot, clamped to 0..11 (the answer).
i32 savestate_menu_set_open(bool open, i32 slot);
void savestate_menu_invalidate(void);   // after a save result: new thumbnail and date
bool savestate_menu_is_open(void);
// The image while the menu is open (true); otherwise false, null, 0 x 0.
// Any out pointer may be null.
bool savestate_menu_render(const u32** pixels, i32* width, i32* height);

// Drawing into the image: 8 x 8 text at scale 1 or 2 (lower case as
// capitals, characters outside the font as "?"), a one-pixel outline, and
// the pad glyphs of the footer ('d' D-pad, 'x' cross, 's' square, 'o'
// circle) centred on row 433.
void savestate_menu_draw_text(i32 x, i32 y, const char* text, u32 colour, i32 scale);
void savestate_menu_draw_rect(i32 x, i32 y, i32 width, i32 height, u32 colour);
void savestate_menu_draw_pad_glyph(i32 x, char kind);
// How many times the image has been drawn (tests: it is kept between frames).
u32 savestate_menu_redraw_count(void);
