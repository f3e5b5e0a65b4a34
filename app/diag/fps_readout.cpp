// The frame-rate readout: while the DisplayPerf switch is on, about once a
// second of counter time the game's frame rate, its speed against the
// video standard's rate and (with frame interpolation on OpenGL) the
// display's rate go into the window title after its own title, into the
// on-screen performance text, and as an "[FPS]" line onto standard error.
// The switch, the measuring window and the saved title belong to the
// hotkeys, which restore the title when the readout is turned off.
#include "app/diag/frame_diag_internal.h"
#include "app/options/frontend_mode.h"
#include "app/host/host_window.h"
#include "app/frame/pacing.h"
#include "app/options/run_options.h"
#include "core/time/vblank.h"
#include "input/menus/menu_hotkeys.h"
#include "savestate/netplay/rewind_osd.h"
#include "savestate/slots/savestate_menu.h"

#include <SDL.h>
#include <cstdio>

namespace {

constexpr double k_ntsc_rate = 59.94;
constexpr double k_pal_rate = 50.0;

// The rate the display shows frames at: the interpolation's output rate
// (or the host refresh) while frame interpolation runs on OpenGL, else 0
// (not known).
double display_rate() {
    const RunOptions& o = host_run_options();
    if (!o.frame_interpolation || !host_gl_started()) return 0.0;
    return o.frame_interpolation_fps >= 1 ? (double)o.frame_interpolation_fps : pacing_host_refresh();
}

void start_window(FpsReadoutWindow* w, u64 now) {
    w->start_counter = now;
    w->start_frame = frame_diag_frames();
}

void show(double game_fps, double speed, double display_fps) {
    if (host_is_headless()) return;
    if (SDL_Window* window = host_game_window()) {
        const FpsReadoutWindow* w = menu_fps_readout_window();
        char title[256];   // the title is cut at 255 characters
        if (display_fps > 0.0)
            std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx | Display %.0f fps]", w->saved_title, game_fps, speed,
                          display_fps);
        else std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx]", w->saved_title, game_fps, speed);
        SDL_SetWindowTitle(window, title);
    }
    char text[96];
    if (display_fps > 0.0)
        std::snprintf(text, sizeof text, "Game %.0f FPS  %.2fx | Display %.0f FPS", game_fps, speed, display_fps);
    else std::snprintf(text, sizeof text, "Game %.0f FPS  %.2fx", game_fps, speed);
    host_osd_set_perf_text(text);
}

}  // namespace

void fps_readout_step(u64 now) {
    if (!menu_fps_readout_enabled()) return;
    FpsReadoutWindow* w = menu_fps_readout_window();
    if (w->start_counter == 0) {
        start_window(w, now);
        SDL_Window* window = host_game_window();
        if (window && !w->saved_title[0]) std::snprintf(w->saved_title, sizeof w->saved_title, "%s", SDL_GetWindowTitle(window));
        return;
    }
    const double seconds = (double)(s64)(now - w->start_counter) / FRAME_DIAG_COUNTER_HZ;
    if (seconds < 1.0) return;
    const u64 frames = frame_diag_frames();
    const double game_fps = (double)(frames - w->start_frame) / seconds;
    const double speed = game_fps / (clock_is_pal() ? k_pal_rate : k_ntsc_rate);
    show(game_fps, speed, display_rate());
    std::fprintf(stderr, "[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", game_fps, speed, (unsigned long long)frames);
    std::fflush(stderr);
    start_window(w, now);
}
