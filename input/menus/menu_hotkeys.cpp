// The state the in-game hotkeys change and the actions behind them.
#include "input/menus/menu_hotkeys.h"

#include "disc_audio/audio/audio_pump.h"
#include "disc_audio/cdrom/cdrom.h"
#include "input/host/input_release.h"
#include "platform/switches.h"
#include "input/menus/menu_host.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
// Lies outside what parse_speed can return (-1 or 2..16), so it cannot be mistaken for a speed
// already read.
constexpr i32 k_speed_unread = -2;
constexpr i32 k_speed_max = -1;
constexpr i32 k_default_speed = 4;

bool s_ff_locked = false;
i32 s_ff_speed = k_speed_unread;
i32 s_fps_readout = -1;   // -1 unread, 0 off, 1 on
FpsReadoutWindow s_fps_window = {};
i32 s_preferred_fullscreen = 1;
MenuNoticeHook s_notice_hook = nullptr;

// "max", "MAX" and "0" are matched as whole strings before the number is read. "8x" gives 8
// because reading stops at the x, while "1", "17" and "00" fall outside 2..16 and give 4.
i32 parse_speed(const std::string& v) {
    if (v.empty()) return k_default_speed;
    if (v == "max" || v == "MAX" || v == "0") return k_speed_max;
    // A decimal number as the C library reads one ("Max" reads as none).
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    if (end == v.c_str()) return k_default_speed;
    // The range test runs on the long, before the cast, so a number too big for strtol, which
    // comes back as the largest long, also ends as 4.
    return n >= 2 && n <= 16 ? (i32)n : k_default_speed;
}

// Leaves saved_title alone, because switching the readout off still needs it to restore the window
// title.
void restart_fps_window() {
    s_fps_window.start_counter = 0;
    s_fps_window.start_frame = 0;
}
}  // namespace

i32 menu_get_volume() { return audio_get_master_volume(); }

// The sum is handed on without a clamp here: 95 with a delta of 10 reaches the audio setter as
// 105.
void menu_adjust_volume(i32 delta) {
    audio_set_master_volume(audio_get_master_volume() + delta);
}

i32 menu_fast_forward_speed() {
    // The parsed result is kept, so a later change of the switch has no effect until
    // menu_hotkeys_reset marks the speed unread again.
    if (s_ff_speed == k_speed_unread) s_ff_speed = parse_speed(runtime_switches.fast_forward_speed);
    return s_ff_speed;
}

bool menu_fast_forward_locked() { return s_ff_locked; }

void menu_toggle_fast_forward() {
    s_ff_locked = !s_ff_locked;
    if (!s_ff_locked) {
        menu_notice("Fast forward: off", 900);
        return;
    }
    const i32 speed = menu_fast_forward_speed();
    char text[40];
    if (speed == k_speed_max) std::snprintf(text, sizeof text, "Fast forward: max (locked)");
    else std::snprintf(text, sizeof text, "Fast forward: %dx (locked)", speed);
    menu_notice(text, 900);
}

bool menu_fps_readout_enabled() {
    if (s_fps_readout < 0) s_fps_readout = runtime_switches.fps_telemetry ? 1 : 0;
    return s_fps_readout == 1;
}

FpsReadoutWindow* menu_fps_readout_window() { return &s_fps_window; }

void menu_toggle_fps_readout() {
    // Asking through the getter settles an unread switch first. With telemetry set at start, the
    // first toggle therefore turns the readout off.
    const bool on = !menu_fps_readout_enabled();
    s_fps_readout = on ? 1 : 0;
    restart_fps_window();
    if (on) {
        // An empty string means that no title is saved, so a title from an earlier run of the
        // readout cannot be restored later.
        s_fps_window.saved_title[0] = '\0';
        menu_notice("FPS readout on", 1500);
        return;
    }
    // The title carries the last rates: give the window its own back.
    if (SDL_Window* w = menu_host().window(); w && s_fps_window.saved_title[0]) SDL_SetWindowTitle(w, s_fps_window.saved_title);
    menu_host().osd_set_perf_text(nullptr);
    // Cleared only after the restore above, which reads it.
    s_fps_window.saved_title[0] = '\0';
    menu_notice("FPS readout off", 1500);
}

void menu_set_preferred_fullscreen_mode(i32 mode) { s_preferred_fullscreen = mode; }
i32 menu_preferred_fullscreen_mode() { return s_preferred_fullscreen; }

void menu_toggle_fullscreen() {
    const bool was_fullscreen = menu_host().fullscreen_mode() != 0;
    // Leaving fullscreen always targets 0. Entering uses the preference, but a preference of 0
    // becomes 1, since otherwise the key would ask for windowed mode while already windowed.
    const i32 target = was_fullscreen ? 0 : s_preferred_fullscreen == 0 ? 1 : s_preferred_fullscreen;
    // The notice is worded from the mode read before the switch, so was_fullscreen true means the
    // window is now windowed.
    if (menu_host().apply_fullscreen_mode(menu_host().window(), target) != 0) menu_notice("Fullscreen change failed", 1500);
    else menu_notice(was_fullscreen ? "Windowed" : "Fullscreen", 1500);
}

void menu_toggle_scanlines() {
    menu_host().set_scanlines(!menu_host().scanlines_enabled(), menu_host().scanline_strength());
    char text[48];
    // The state is read back from the host instead of assumed. With the default host, whose setter
    // does nothing, the notice stays "Scanlines off".
    std::snprintf(text, sizeof text, "Scanlines %s", menu_host().scanlines_enabled() ? "on" : "off");
    menu_notice(text, 1200);
}

void menu_reinsert_disc() {
    std::fputs("[DEBUG] Forzando reinserci\xC3\xB3n de CD...\n", stdout);
    cdrom_swap_disc();
    menu_notice("CD reinsert", 1500);
}

void menu_notice(const char* text, i32 duration_ms) {
    // An installed hook replaces the host's notice display; the text does not go to both.
    if (s_notice_hook) s_notice_hook(text, duration_ms);
    else menu_host().osd_show_text(text, duration_ms);
}

void menu_set_notice_hook(MenuNoticeHook hook) { s_notice_hook = hook; }

// Speed and readout return to their unread marks, not to values, so the next query takes them from
// the runtime switches again. An installed notice hook stays in place.
void menu_hotkeys_reset() {
    audio_set_master_volume(100);
    s_ff_locked = false;
    s_ff_speed = k_speed_unread;
    s_fps_readout = -1;
    s_fps_window = FpsReadoutWindow{};
    s_preferred_fullscreen = 1;
    input_release_clear();
}
