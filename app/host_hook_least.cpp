// Least form of the per-VBlank host hook until the frame pump exists: it
// follows the guest's video standard, counts the host frame, runs the
// in-game event handling (window close, gamepads coming and going, menus
// and hotkeys) and samples the pads into the pad ports.
#include "app/host_hook.h"

#include "app/dynres_host.h"
#include "app/frontend_mode.h"
#include "app/pacing.h"
#include "core/dispatch/boot_point.h"
#include "input/input_mod_hooks.h"
#include "input/input_player_pad.h"
#include "input/input_sampling.h"
#include "input/menu_events.h"
#include "input/pad.h"
#include "savestate/pad_record.h"

// The pads follow the host once per frame; a headless run has no devices,
// so only the self-check's generated word or released pads reach them.
static void pad_input() {
    input_mod_begin_frame();
    if (rollback_selfcheck_is_resimulating()) return;
    if (host_is_headless()) {
        u16 generated;
        if (rollback_selfcheck_mash_pad(&generated)) {
            input_inject_port1_buttons(generated);
        } else {
            pad_set_buttons(0, 0xFFFF);
            pad_set_buttons(1, 0xFFFF);
        }
    } else {
        input_sample_pads();
    }
    input_apply_hold_pads();
}

void host_vblank_hook() {
    pacing_follow_video_standard();
    clock_count_host_frame();   // the freeze watchdog's sign of progress
    if (!host_is_headless() && host_game_window()) menu_process_events();
    pad_input();
    host_dynres_feed();
}
