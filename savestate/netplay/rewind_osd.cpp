// The inert rewind, rollback and notice operations (see the header).
#include "savestate/netplay/rewind_osd.h"

namespace {
// These two flags are the only state kept here. Each changes only through its own setter and no
// other operation reads them, so the tick, toggle and input calls may come in any order.
bool s_title_blocked = false;
bool s_blocked_by_game_mode = false;
}  // namespace

void rollback_frame_tick(void) {}
bool rollback_tip_hold_active(void) { return false; }
u32 rollback_sticky_pc(void) { return 0; }

void rewind_set_depth(i32) {}
void rewind_set_interval(i32) {}
void rewind_set_enabled(bool) {}
void rewind_init(u32, u32) {}
void rewind_shutdown(void) {}
// Any nonzero value, negative ones included, blocks. The result is the flag as just stored, not
// the one it replaced.
bool rewind_set_title_blocked(int blocked) {
    s_title_blocked = blocked != 0;
    return s_title_blocked;
}
bool rewind_is_title_blocked(void) { return s_title_blocked; }
bool rewind_is_open(void) { return false; }
bool rewind_is_overlay_visible(void) { return false; }
void rewind_poll_input(void) {}
void rewind_toggle(void) {}
void rewind_frame_tick(u64) {}
void rewind_menu_event(i32, i32, i32, i32) {}
void rewind_on_safe_point(CpuContext*, u32) {}

void host_osd_show_text(const char*, i32) {}
void host_osd_set_perf_text(const char*) {}
// Each output may be null and is skipped on its own. Those given are cleared before the false
// return, so a caller's old pointer or size does not survive.
bool host_osd_get_image(const u32** pixels, i32* width, i32* height) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return false;
}
float host_osd_get_slide(void) { return 0.0f; }

void savestate_set_blocked_by_game_mode(int blocked) { s_blocked_by_game_mode = blocked != 0; }
bool savestate_is_blocked_by_game_mode(void) { return s_blocked_by_game_mode; }
void savestate_write_armed_entry_state(CpuContext*) {}
