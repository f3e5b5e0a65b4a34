// The per-VBlank host hook: everything the host does once per guest frame
// starts here, deep inside guest execution, while the guest stands still.
#include "app/frame/host_hook.h"

#include "app/crash/crash.h"
#include "app/dynres/dynres_host.h"
#include "app/frame/frame_pump.h"
#include "app/frame/pacing.h"
#include "app/media/guest_console.h"
#include "app/options/run_options.h"
#include "app/startup/shutdown.h"
#include "gpu/renderer/renderer.h"
#include "present/present_frame.h"
#include "render_gl/gl_frame.h"
#include "savestate/selfcheck_frame.h"

#include <cstdio>
#include <cstdlib>

namespace {
bool s_render_thread_tried = false;   // once per run

void pump_frame() { host_frame_pump(nullptr); }

const HostHookOps k_real_ops = {pacing_follow_video_standard, pump_frame,   present_set_thread_config,
                                gl_enter_render_thread_mode,  framegen_set_rates, gl_end_frame,
                                rollback_selfcheck_on_present, host_dynres_feed};
HostHookOps s_ops = k_real_ops;

// The first VBlank starts the render thread (and the present thread and
// frame generation with it) when they were asked for and can run.
void start_render_thread(const RunOptions& o) {
    s_ops.set_present_thread_config(o.present_thread, o.present_thread_slots);
    if (host_gl_started() && renderer_get_type() == RENDERER_OPENGL &&
        s_ops.enter_render_thread(o.render_frames_in_flight)) {
        std::printf("corvane: render thread on (OpenGL, %d frame(s) in flight)\n", o.render_frames_in_flight);
        if (o.frame_generation) {
            frame_generation_method(o.frame_generation_method);
            frame_generation(true);
            std::printf("corvane: Smooth motion (frame generation) on (render thread, from surplus only)\n");
        }
    } else {
        std::printf("corvane: render thread requested but not started (needs the OpenGL backend without netplay, "
                    "frame interpolation or a 24-bit display)\n");
        if (o.frame_generation) std::printf("corvane: Smooth motion (frame generation) needs the render thread; off\n");
    }
    std::fflush(stdout);
}

// Frame generation targets the panel's refresh (its highest at this size
// when driver vsync never paces) from the guest's rate.
void set_frame_generation_rates() {
    double display = pacing_host_refresh();
    if (pacing_vsync_mode() == 2 && pacing_host_max_refresh() > 0.0) display = pacing_host_max_refresh();
    const double period = pacing_guest_period_ms();
    s_ops.framegen_rates(display, period > 0.0 ? 1000.0 / period : 0.0);
}
}  // namespace

void host_hook_install_ops(const HostHookOps* ops) {
    s_ops = k_real_ops;
    if (!ops) return;
    auto take = [](auto& slot, auto given) {
        if (given) slot = given;
    };
    take(s_ops.follow_video_standard, ops->follow_video_standard);
    take(s_ops.frame_pump, ops->frame_pump);
    take(s_ops.set_present_thread_config, ops->set_present_thread_config);
    take(s_ops.enter_render_thread, ops->enter_render_thread);
    take(s_ops.framegen_rates, ops->framegen_rates);
    take(s_ops.end_frame, ops->end_frame);
    take(s_ops.selfcheck_present, ops->selfcheck_present);
    take(s_ops.dynres_feed, ops->dynres_feed);
}

void host_hook_reset() { s_render_thread_tried = false; }

void host_vblank_hook() {
    guest_console_drain();
    // A stop signal ends the run here, as closing the window does: the guest
    // stands still while the cards are saved and the threads stop.
    if (crash_stop_requested() && crash_claim_stop()) {
        host_shutdown();
        std::fflush(stdout);
        std::fflush(stderr);
        std::exit(0);
    }
    s_ops.follow_video_standard();
    s_ops.frame_pump();
    const RunOptions& o = host_run_options();
    if (o.render_thread) {
        if (!s_render_thread_tried) {
            s_render_thread_tried = true;
            start_render_thread(o);
        }
        if (o.frame_generation) set_frame_generation_rates();
        s_ops.end_frame();
    }
    s_ops.selfcheck_present();
    if (host_dynres_enabled() && host_gl_started()) s_ops.dynres_feed();
}
