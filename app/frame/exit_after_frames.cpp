#include "app/frame/exit_after_frames.h"

#include "app/frame/display_aspect.h"
#include "app/options/frontend_mode.h"
#include "app/startup/shutdown.h"
#include "app/startup/startup_env.h"
#include "core/dispatch/boot_point.h"
#include "core/cpu/interp.h"
#include "core/dispatch/dispatch.h"
#include "core/exc/scheduler.h"
#include "gpu/commands/gpu.h"
#include "platform/hash_crc32.h"
#include "present/shots/present_shots.h"
#include "render_gl/gl_frame.h"
#include "savestate/service/savestate_service.h"
#include "savestate/slots/savestate_slots.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {
u32 s_last_frame = 0;             // 0: the run does not end by itself
u64 s_interpreted_before_boot = 0;
u64 s_overlay_before_boot = 0;   // of those, at or above the overlay region floor
std::string s_screenshot;         // empty: none
bool s_screenshot_asked = false;
u32 s_shot_presents = 1;          // frames a screenshot is asked before the exit
u32 s_screenshots_before = 0;
u32 s_save_frame = 0;             // 0: no save asked for
i32 s_save_slot = 0;

// Decimal digits only, at most `max_digits`; false for anything else.
bool plain_number(const std::string& text, size_t max_digits, u64* out) {
    if (text.empty() || text.size() > max_digits) return false;
    u64 n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (u64)(c - '0');
    }
    *out = n;
    return true;
}
}  // namespace

u32 host_parse_exit_after_frames(const std::string* text) {
    if (!text || text->empty()) return 0;
    u64 n = 0;
    bool ok = text->size() <= 10;
    for (char c : *text) {
        if (c < '0' || c > '9') ok = false;
        else n = n * 10 + (u64)(c - '0');
    }
    if (ok && n >= 1 && n <= 1000000000u) return (u32)n;
    std::fprintf(stderr, "corvane: CORVANE_EXIT_AFTER_FRAMES '%s' ignored (a frame number 1..1000000000)\n",
                 text->c_str());
    return 0;
}

bool host_parse_save_after_frames(const std::string* text, u32* frame, i32* slot) {
    if (!text || text->empty()) return false;
    const size_t colon = text->find(':');
    u64 f = 0, n = 0;
    bool ok = plain_number(text->substr(0, colon), 10, &f) && f >= 1 && f <= 1000000000u;
    if (colon != std::string::npos) ok = ok && plain_number(text->substr(colon + 1), 2, &n) && n < (u64)SAVESTATE_SLOTS;
    if (!ok) {
        std::fprintf(stderr, "corvane: CORVANE_SAVE_AFTER_FRAMES '%s' ignored (a frame number 1..1000000000, then :SLOT 0..11)\n",
                     text->c_str());
        return false;
    }
    *frame = (u32)f;
    *slot = (i32)n;
    return true;
}

void host_exit_after_frames_arm(const StartupEnv& env) {
    s_save_frame = 0;
    s_save_slot = 0;
    if (!host_parse_save_after_frames(env.get("CORVANE_SAVE_AFTER_FRAMES"), &s_save_frame, &s_save_slot)) s_save_frame = 0;
    s_last_frame = host_parse_exit_after_frames(env.get("CORVANE_EXIT_AFTER_FRAMES"));
    s_interpreted_before_boot = 0;
    s_overlay_before_boot = 0;
    const std::string* shot = env.get("CORVANE_EXIT_SCREENSHOT");
    s_screenshot = shot ? *shot : std::string();
    s_screenshot_asked = false;
    // Read here, before any render thread starts: the present path reads
    // the same settings on its own thread. A shot that waits for a
    // generated frame is asked half a second early, since not every real
    // frame gets one.
    s_shot_presents = (u32)std::max(1, present_shots_burst_length());
    if (present_shots_generated_only()) s_shot_presents = std::max<u32>(s_shot_presents, 30);
}

void host_exit_after_frames_tick(u32 frame) {
    if (s_save_frame != 0 && frame == s_save_frame) savestate_request_save_local(s_save_slot);
    if (s_last_frame == 0) return;
    const bool booted = cpu_boot_point_reached();
    if (!booted) {
        s_interpreted_before_boot = cpu_dispatch_instruction_count();
        s_overlay_before_boot = interpreted_overlay_instruction_count;
    }
    // The screenshot request is taken by this frame's present; a burst
    // needs one present per picture, so it is asked that many frames early.
    if (!s_screenshot.empty() && !host_is_headless() && frame + s_shot_presents >= s_last_frame &&
        !s_screenshot_asked) {
        s_screenshots_before = host_screenshot_completions();
        s_screenshot_asked = host_request_screenshot(s_screenshot.c_str());
    }
    if (frame < s_last_frame) return;
    // With OpenGL, what only the GPU drew is read back first; in
    // render-thread mode this also runs what is queued, the present that
    // takes the screenshot among it.
    sync_cpu();
    if (s_screenshot_asked) {
        const bool done = host_screenshot_completions() != s_screenshots_before && host_screenshot_result();
        std::printf("corvane: exit screenshot %s: %s\n", s_screenshot.c_str(), done ? "ok" : "failed");
    }
    const u32 crc = crc32_compute(gpu_get_vram(), 1024u * 512u * 2u);
    const u64 overlay = booted ? interpreted_overlay_instruction_count - s_overlay_before_boot : 0;
    const u64 after = booted ? cpu_dispatch_instruction_count() - s_interpreted_before_boot - overlay : 0;
    std::printf("corvane: exit after frame %u: vram_crc32=%08X boot_point=%s interpreted_after_boot=%llu "
                "overlay_interpreted=%llu\n",
                frame, crc, booted ? "reached" : "not-reached", (unsigned long long)after, (unsigned long long)overlay);
    sched_set_exit_origin("exit_after_frames");
    host_shutdown();
    host_frontend_teardown();
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(0);
}
