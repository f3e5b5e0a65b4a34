// The GPU's per-VBlank work and the host's per-frame hook.
#include "diag/trace.h"
#include "core/exc/exc.h"
#include "core/time/irq.h"
#include "gpu/commands/gpu.h"
#include "gpu/commands/gpu_regs.h"
#include "gpu/renderer/modrt_port.h"
#include "core/exc/savestate_port.h"

static void (*s_hook)();
static bool s_hook_pending;   // set only while a netplay session defers the hook
static bool s_hook_guard;     // the deferred path is running
static u32 s_frame_counter;   // VBlanks seen

u32 gpu_get_frame_counter() { return s_frame_counter; }

void gpu_set_vblank_hook(void (*hook)()) { s_hook = hook; }
void gpu_clear_vblank_pending() { s_hook_pending = false; }
void gpu_reset_vblank_hook_guard() { s_hook_guard = false; }

void gpu_on_vblank() {
    ++s_frame_counter;
    g_gpu.lcf ^= 1;
    trace_gpu_timeline_event(1, (i32)g_gpu.lcf, 0);
    if (g_gpu.vertical_interlace) g_gpu.interlace_field = 1 - g_gpu.lcf;
    gpu_age_split_view();
    gpu_reset_poll_counter();
    modrt_run_frame_callbacks();
    irq_raise(IRQ_VBLANK, 0);
    if (!s_hook) return;
    if (netplay_is_active()) s_hook_pending = true;
    else s_hook();   // pacing, frame pump and present, deep inside guest time
}

void gpu_run_vblank_hook() {
    if (s_hook_guard || !s_hook_pending || exc_handler_active()) return;
    s_hook_guard = true;
    while (s_hook_pending && s_hook) {
        s_hook_pending = false;
        s_hook();
    }
    s_hook_guard = false;
}
