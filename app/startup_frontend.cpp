// Renderer choice and the devices and host front end: the stretch of
// start-up between the BIOS load and the guest launch.
#include "app/disc_choice.h"
#include "app/freeze_watchdog.h"
#include "app/frontend_mode.h"
#include "app/host_hook.h"
#include "app/prompt.h"
#include "app/render_options.h"
#include "app/run_options.h"
#include "app/text_guard.h"
#include "app/startup_state.h"
#include "app/window_icon.h"
#include "config/persistent_options.h"
#include "core/time/clock.h"
#include "core/exc/exc.h"
#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/timers.h"
#include "disc_audio/cdrom.h"
#include "disc_audio/disc_mount.h"
#include "disc_audio/spu.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "diag/present_timing.h"
#include "input/sio.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>

bool startup_choose_renderer(StartupState* s) {
    host_apply_rendering_options(&host_run_options(), s->env, s->net.enabled != 0, host_frontend_mode());
    return true;
}

// Mounts the chosen disc; a disc that was verified but does not mount ends
// the run rather than booting with an empty drive.
static bool mount_disc(const StartupState& s) {
    cdrom_mount_disc(s.mount_path.empty() ? nullptr : s.mount_path.c_str());
    if (s.disc_path.empty() || cdrom_has_disc()) return true;
    std::string text =
        "The disc image was found and verified, but the CD-ROM drive could not mount it, so the game would boot with an "
        "empty drive.\n\nSelected:\n" + s.disc_path;
    DiscMountPlan plan = cue_resolve_mount_path(s.disc_path);
    if (!plan.mount_path.empty() && plan.mount_path != s.disc_path) text += "\nMounted as:\n" + plan.mount_path;
    if (!plan.warning.empty()) text += "\n\n" + plan.warning;
    text += "\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting the .bin directly also works.";
    host_show_error("Disc Could Not Be Mounted", text.c_str());
    return false;
}

// The disc's region picks the drive's region code and the video standard.
static void apply_disc_region(const StartupState& s) {
    bool pal = false;
    if (!s.mount_path.empty()) {
        DiscInspection ins;
        disc_inspect_image(&ins, s.mount_path, "", 0, false, false, nullptr);
        if (ins.region == "PAL") {
            cdrom_set_region("SCEE");
            pal = true;
        } else if (ins.region == "NTSC-J") {
            cdrom_set_region("SCEI");
        } else if (ins.region == "NTSC-U") {
            cdrom_set_region("SCEA");
        }
        if (!ins.region.empty()) std::printf("corvane: disc region %s (serial %s)\n", ins.region.c_str(), ins.serial.c_str());
    }
    gpu_set_video_standard(pal);
}

static bool open_window(const StartupState& s) {
    // Gamepads are read even while the window lacks focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_RAWINPUT, "0");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_XBOX, "1");
    if (!SDL_WasInit(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) &&
        SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        return false;
    }
    startup_load_input(s);
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (host_frontend_mode().hidden_window) flags |= SDL_WINDOW_HIDDEN;
    const RunOptions& o = host_run_options();
    const std::string title = o.window_title_set ? o.window_title : o.display_name;
    SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, flags);
    if (!window) {
        std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", SDL_GetError());
        return false;
    }
    host_set_game_window(window);
    host_set_window_icon(window, s.program);
    return true;
}

bool startup_devices_and_frontend(StartupState* s) {
    dma_reset();
    mdec_reset();
    timer_reset();
    exc_reset();
    sio_reset();
    clock_read_conservative_setting();
    startup_fill_players(*s);
    startup_setup_pads(*s);
    spu_reset();
    if (!mount_disc(*s)) return false;
    apply_disc_region(*s);
    if (s->game) {
        const RunOptions& o = host_run_options();
        host_arm_text_image_guard(o.exe_path, o.load_address, s->mount_path);
    }
    // The game's persisted options are saved from guest memory when the
    // process ends, however it ends normally.
    static bool s_options_exit_registered = false;
    if (!s_options_exit_registered) s_options_exit_registered = std::atexit(config_save_persistent_options) == 0;
    // From here on a guest that stops producing frames leaves a freeze dump.
    crash_start_freeze_watchdog("psx-runtime");

    const FrontendMode& mode = host_frontend_mode();
    if (mode.hidden_gl_context) {
        // The OpenGL pipeline this mode validates is not part of the build.
        std::fprintf(stderr, "corvane: hidden OpenGL validation unavailable; refusing fallback\n");
        return false;
    }
    if (mode.headless) {
        std::printf("corvane: headless frontend enabled\n");
        return true;
    }
    if (!open_window(*s)) return false;
    // No swap interval is chosen yet: the pacing set-up records its own.
    trace_set_present_backend_name(renderer_get_type() == 1 ? "opengl" : "software");
    trace_set_present_mode(0);
    std::printf("OSTRAND_DISPLAY renderer=%d requested_scale=%d\n", renderer_get_type(),
                host_run_options().requested_scale);
    std::fflush(stdout);
    return true;
}
