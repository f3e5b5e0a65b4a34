// Least form until the save-state menu image and the notice overlay exist:
// notices and the performance text are dropped, the menu image only keeps
// its open state and slot and is never drawn, and rewind never opens.
#include "savestate/host_overlay.h"

namespace {
bool s_menu_open = false;
i32 s_menu_slot = 0;

bool no_image(const u32** pixels, i32* width, i32* height) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return false;
}
}  // namespace

void host_osd_show_text(const char*, i32) {}
void host_osd_set_perf_text(const char*) {}

i32 savestate_menu_set_open(bool open, i32 slot) {
    s_menu_open = open;
    s_menu_slot = slot < 0 ? 0 : slot > 11 ? 11 : slot;
    return s_menu_slot;
}

bool savestate_menu_is_open() { return s_menu_open; }
void savestate_menu_invalidate() {}

bool savestate_menu_render(const u32** pixels, i32* width, i32* height) { return no_image(pixels, width, height); }
bool host_osd_get_image(const u32** pixels, i32* width, i32* height) { return no_image(pixels, width, height); }

void rewind_toggle() {}
bool rewind_is_open() { return false; }
bool rewind_is_overlay_visible() { return false; }
