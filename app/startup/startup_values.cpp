/*
 * Assembles guest RAM values byte by byte, clears frame state held by four other modules, and
 * turns the configured split mode into a display aspect. The aspect is written to the shared run
 * options, while the split view goes straight to the widescreen code.
 */
#include "app/startup/startup_values.h"

#include "app/frame/display_aspect.h"
#include "app/frame/frame_pump.h"
#include "app/diag/post_load_probe.h"
#include "app/options/run_options.h"
#include "core/bus/memory.h"
#include "gpu/commands/gpu.h"
#include "gpu/widescreen/widescreen.h"
#include "savestate/netplay.h"

#include <cstdio>

u32 host_read_guest_le(u32 address, u32 size) {
    const u8* ram = mem_get_ram();
    const u32 ram_size = mem_get_ram_size();
    if (!ram || ram_size == 0 || size == 0) return 0;
    u32 value = 0;
    // Sizes above 4 read just four bytes, since a shift of 32 would be undefined on a u32. Bytes
    // 34 12 with size 2 give 0x1234.
    for (u32 i = 0; i < size && i < 4; ++i) value |= (u32)ram[(address + i) % ram_size] << (8 * i);
    return value;
}

void host_reset_frame_state() {
    host_pump_reset();
    host_display_reset();
    post_load_probe_reset();
    gpu_clear_vblank_pending();
}

static void fixed_aspect(RunOptions* o, i32 w, i32 h) {
    o->aspect_w = w;
    o->aspect_h = h;
    o->aspect_adaptive = false;
    std::printf("corvane: mod selected fixed display aspect %u:%u\n", (unsigned)w, (unsigned)h);
}

void host_apply_netplay_split_aspect(bool netplay_requested) {
    RunOptions& o = host_run_options();
    if (!netplay_requested || !o.vertical_split || o.split_aspect_mode == 0) {
        ws_set_split_view(false, 0);
        return;
    }
    // Set before the mode is examined, so an unlisted mode still splits the view but leaves the
    // aspect alone.
    ws_set_split_view(true, netplay_local_player());
    switch (o.split_aspect_mode) {
    case 1: fixed_aspect(&o, 16, 9); break;
    case 2: fixed_aspect(&o, 21, 9); break;
    case 3:
        fixed_aspect(&o, 16, 9);
        // Must follow fixed_aspect, which clears this flag.
        o.aspect_adaptive = true;
        o.aspect_adaptive_max_w = 21;
        o.aspect_adaptive_max_h = 9;
        std::printf("corvane: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n", 16, 9,
                    21u, 9u);
        break;
    case 4:
        // Cross-multiplying compares ratios without division: 42:18 gives 378 on both sides and
        // becomes 21:9, while 4:3 gives 36 against 63 and becomes 16:9.
        if (o.aspect_w * 9 == o.aspect_h * 21)
            fixed_aspect(&o, 21, 9);
        else
            fixed_aspect(&o, 16, 9);
        break;
    default: break;
    }
}
