// The frame pump's first half: the frame sequence, window events and the
// gamepad hotkeys, pad input, rumble, load acceleration, the audio hand-off
// and the display aspect. The second half (frame_present.cpp) paces and
// presents.
#include "app/frame/frame_pump_internal.h"

#include "app/frame/display_aspect.h"
#include "app/frame/exit_after_frames.h"
#include "app/diag/frame_diag.h"
#include "app/options/frontend_mode.h"
#include "app/host/host_controls.h"
#include "app/host/host_window.h"
#include "app/diag/post_load_probe.h"
#include "app/options/run_options.h"
#include "app/crash/stack_samples.h"
#include "core/boot/kernel_tier.h"
#include "core/dispatch/boot_point.h"
#include "core/exc/scheduler.h"
#include "diag/present_timing.h"
#include "disc_audio/audio/audio_meters.h"
#include "disc_audio/audio/audio_pump.h"
#include "disc_audio/cdrom/cdrom.h"
#include "gpu/widescreen/widescreen.h"
#include "input/host/input_mod_hooks.h"
#include "input/host/input_mouse.h"
#include "input/host/input_player.h"
#include "input/host/input_player_pad.h"
#include "input/host/input_release.h"
#include "input/host/input_sampling.h"
#include "input/menus/menu_events.h"
#include "input/menus/menu_hotkeys.h"
#include "input/pads/pad.h"
#include "input/menus/savestate_menu.h"
#include "input/menus/savestate_menu_loop.h"
#include "native_tier/native_frame.h"
#include "platform/switches.h"
#include "platform/host_clock.h"
#include "platform/host_stack.h"
#include "present/present_frame.h"
#include "present/present_options.h"
#include "savestate/netplay/rewind_osd.h"
#include "savestate/slots/savestate_menu.h"
#include "savestate/netplay.h"
#include "savestate/pad_record.h"
#include "core/exc/savestate_port.h"
#include "savestate/selfcheck_frame.h"

#include <SDL.h>
#include <cstdio>
#include <numeric>
#include <string>

namespace {
PumpState s_pump;

// host_load_accel_step asks only whether the count is above 2, so holding it here loses nothing
// and keeps the u32 from wrapping to 0 in an endless load.
constexpr u32 k_loading_count_cap = 1048576;

// The built-in table: SDL, the player slots' gamepads, the drive and the
// audio output.
u64 builtin_now_ns() { return clock_host_nanoseconds(); }
void builtin_render_present(SDL_Renderer* r) { SDL_RenderPresent(r); }
i32 builtin_set_vsync(SDL_Renderer* r, i32 on) { return SDL_RenderSetVSync(r, on); }
bool builtin_has_gamepad(i32 port) {
    const InputPlayerSlot* slot = input_player_slot(port);
    return slot && slot->gamepad;
}
i32 builtin_rumble(i32 port, u16 low, u16 high, u32 ms) {
    const InputPlayerSlot* slot = input_player_slot(port);
    return slot && slot->gamepad ? SDL_GameControllerRumble(slot->gamepad, low, high, ms) : -1;
}
const char* builtin_error_text() { return SDL_GetError(); }
// The boot point is tested first: until the guest has passed it the drive is not asked, and reads
// during the boot do not count as loading.
bool builtin_loading_data() {
    return cpu_boot_point_reached() && (cdrom_is_loading_data() || cdrom_post_load_boost_busy());
}
void builtin_audio_pump(bool muted) { audio_pump(muted ? 1 : 0); }   // a nonzero mode discards

// Filled by position, so the order must stay that of HostPumpOps. Some entries share a type
// (loading_data and journal_active, audio_set_mode and audio_fade_in), and swapping those would
// still compile.
const HostPumpOps k_builtin_ops = {
    builtin_now_ns,      builtin_render_present,  builtin_set_vsync,     pad_get_rumble,    builtin_has_gamepad,
    builtin_rumble,      builtin_error_text,      builtin_loading_data,  kernel_boot_skip_pending,
    audio_set_host_mode, audio_set_trace_frame,   audio_trace_event,     audio_set_fade_in_frames,
    audio_request_flush, builtin_audio_pump,
};
HostPumpOps s_ops = k_builtin_ops;

// In a replayed frame the guest runs again over time already heard, so the audio hand-off and the
// post-load boost's tick leave such frames out.
bool guest_is_replaying() { return rollback_selfcheck_is_busy() || netplay_is_resimulating(); }

bool rumble_trace_on() { return runtime_switches.rumble_trace; }

// Whether the mouse may stay captured: nothing modal, replayed or pending.
void mouse_capture_decision() {
    MouseCaptureBlockers b{};
    b.flags[0] = host_is_headless();
    b.flags[1] = netplay_is_active();
    b.flags[2] = netplay_is_resimulating();
    b.flags[3] = rollback_selfcheck_in_window();
    b.flags[4] = rollback_selfcheck_is_busy();
    b.flags[5] = 0;   // a guest run-until: the core runs none
    b.flags[6] = savestate_menu_is_open();
    b.flags[7] = rewind_is_open();
    b.flags[8] = input_release_pending();
    input_mouse_policy_update(host_game_window(), input_mouse_capture_allowed(&b));
}

// Adds the step's time to one of the diagnostics' totals. With the diagnostics off the clock is
// not read at all.
void timed(int total, void (*step)(void)) {
    if (!host_perf_diag_enabled()) {
        step();
        return;
    }
    const u64 t0 = s_ops.now_ns();
    step();
    host_perf_diag_add(total, s_ops.now_ns() - t0);
}

void diagnostics() {
    host_frame_diagnostics();
    host_note_stack_sample(clock_get_frame_count(), (u32)(platform_host_stack_in_use() / 1024));
    timed(FRAME_DIAG_AUTOCAPTURE, capture_autocap_tick);
    timed(FRAME_DIAG_AUTOCOMPILE_POLL, autocompile_get_trigger()->poll);
}

// A gamepad hotkey acts when it goes down.
bool hotkey_pressed_now(int index, i32 binding) {
    // A button going down gives true once; while it stays down, the remembered state makes the
    // result false. The state moves only when this is called, so an index has to be asked every
    // frame.
    const bool now = input_pad_hotkey_pressed(index, binding);
    const bool rising = now && !s_pump.hotkey_prev[index];
    s_pump.hotkey_prev[index] = now;
    return rising;
}

// Window events, keyboard hotkeys and menus, then the gamepad hotkeys;
// false when the event handling ended the frame.
bool events_and_hotkeys() {
    mouse_capture_decision();
    // False also skips the frame's pads, rumble, audio and present. The hotkeys are not read then,
    // so a button that went down meanwhile counts as a fresh press next frame if still held.
    if (!menu_process_events()) return false;
    const RunOptions& o = host_run_options();
    // The hotkey is asked before rewind_is_open(): the other way round its state would stand still
    // while rewind is open, and a button held until rewind closes would act as a new press.
    if (hotkey_pressed_now(1, o.hotkey_save_state_menu) && !rewind_is_open()) {
        input_mouse_release();
        if (savestate_menu_is_open()) menu_savestate_close(true);
        else menu_savestate_open(0);
    }
    if (hotkey_pressed_now(0, o.hotkey_rewind) && !rewind_is_open()) {
        input_mouse_release();
        rewind_toggle();
    }
    if (hotkey_pressed_now(3, o.hotkey_fast_forward_toggle)) menu_toggle_fast_forward();
    // Tested after the hotkeys, so a menu opened by a press just above runs in this same frame,
    // before the pads are sampled.
    if (savestate_menu_is_open()) menu_run_savestate_menu();
    return true;
}

// Buttons that make a gamepad hotkey are the host's while it acts: the
// game's pad does not see them (the hotkeys' indexes as the pump reads them).
void withhold_hotkey_buttons() {
    const RunOptions& o = host_run_options();
    const int bindings[4] = {o.hotkey_rewind, o.hotkey_save_state_menu, o.hotkey_fast_forward,
                             o.hotkey_fast_forward_toggle};
    input_set_hotkey_button_mask(input_pad_hotkey_mask(bindings, 4, input_hotkey_button_mask()));
}

// The pads follow the host; a headless run has no devices, so only the
// self-check's generated word or released pads reach them.
void pad_input() {
    input_mod_begin_frame();
    // A resimulated frame must see the input it had the first time, so neither the host nor the
    // generator touches the pads then.
    if (!rollback_selfcheck_is_resimulating()) {
        if (host_is_headless()) {
            u16 generated;
            if (rollback_selfcheck_mash_pad(&generated)) {
                input_inject_port1_buttons(generated);
            } else {
                pad_set_buttons(0, 0xFFFF);
                pad_set_buttons(1, 0xFFFF);
            }
        } else {
            // The mask must be set before sampling, or a hotkey's buttons would reach the game in
            // the frame that presses it.
            withhold_hotkey_buttons();
            input_sample_pads();
        }
        input_apply_hold_pads();
    }
    rollback_selfcheck_tick(false);
}

// The guest's motors on the port's host gamepad: refreshed every frame
// while one runs (100 ms at a time), one stop when both have stopped.
void rumble_port(i32 port, bool trace) {
    u8 small = 0, large = 0;
    s_ops.pad_rumble((u32)port, &small, &large);
    // Compared with the guest's last values, which are stored below even without a gamepad. One
    // plugged in while a motor runs is still driven at once, because running motors are sent every
    // frame.
    const bool changed = small != s_pump.rumble_small[port] || large != s_pump.rumble_large[port];
    const bool host = s_ops.has_gamepad(port);
    const bool sent_before = s_pump.rumble_sent[port];
    if (host && (small || large || changed)) {
        const bool on = small || large;
        // The large motor has a strength: times 257 spreads 0..255 over 16 bits, so 128 gives
        // 32896 and 255 gives 65535. The small motor is only on or off, so any nonzero value
        // becomes full strength.
        const i32 rc = on ? s_ops.rumble(port, (u16)(large * 257), small ? 0xFFFF : 0, 100) : s_ops.rumble(port, 0, 0, 0);
        s_pump.rumble_sent[port] = true;
        if (InputPlayerSlot* slot = input_player_slot(port)) {
            slot->rumble_small = small;
            slot->rumble_large = large;
        }
        if (rc != 0 && !s_pump.rumble_refused[port]) {
            s_pump.rumble_refused[port] = true;
            std::fprintf(stderr, "corvane runtime: controller for slot %d rejected rumble: %s\n", port + 1,
                         s_ops.error_text());
        }
    }
    if (changed && trace) {
        if (host && sent_before) std::printf("corvane rumble: slot=%d small=%u large=%u\n", port + 1, small, large);
        else std::printf("corvane rumble: slot=%d small=%u large=%u host=none\n", port + 1, small, large);
    }
    s_pump.rumble_small[port] = small;
    s_pump.rumble_large[port] = large;
}

void rumble() {
    const bool trace = rumble_trace_on();
    if (host_is_headless() && !trace) return;
    rumble_port(0, trace);
    rumble_port(1, trace);
}

bool load_acceleration() {
    const RunOptions& o = host_run_options();
    LoadAccelState st{s_pump.loading_frames, s_pump.release_left};
    // While the self-check is busy the step runs as disabled, which clears both counters: a load
    // still going on afterwards is counted from zero again.
    const bool enabled = o.load_acceleration && !rollback_selfcheck_is_busy();
    const bool loading = enabled && s_ops.loading_data();
    const bool active = host_load_accel_step(&st, enabled, loading, (u32)o.load_accel_release_frames);
    s_pump.loading_frames = st.loading_frames;
    s_pump.release_left = st.release_left;
    // The call journal accelerates by itself, whatever the option says, and leaves the counters
    // alone.
    return active || s_ops.journal_active();
}

// Accelerated frames may play muted; the first frame after that fades in
// over 40 ms and drops what was queued, so sound resumes in step.
void audio_handoff(bool accelerated) {
    if (guest_is_replaying()) return;
    s_ops.audio_trace_frame(clock_get_frame_count());
    const bool mute = accelerated && host_run_options().audio_sink_fast_live;
    if (mute) {
        s_ops.audio_set_mode(AUDIO_HOST_TURBO);
        if (!s_pump.audio_muted) {
            s_pump.audio_muted = true;
            s_ops.audio_trace_event(AUDIO_TRACE_MUTE, 0, AUDIO_HOST_TURBO);
        }
    } else {
        s_ops.audio_set_mode(AUDIO_HOST_NORMAL);
        // Accelerated frames come here too when audio_sink_fast_live is off, and stay audible.
        // Only the change from muted to sounding fades in and flushes, before the pump below.
        if (s_pump.audio_muted) {
            s_pump.audio_muted = false;
            s_ops.audio_fade_in((i32)AUDIO_FADE_IN_FRAMES);
            s_ops.audio_trace_event(AUDIO_TRACE_FADE_IN, (i32)AUDIO_FADE_IN_FRAMES, AUDIO_HOST_TURBO);
            s_ops.audio_resync();
        }
    }
    // Muted frames are pumped too: their sound is discarded, so it cannot pile up and play late.
    s_ops.audio_pump(mute);
}

// The adaptive display aspect follows the window: 4:3 up to a 4:3 window,
// the maximum aspect once the window is at least that wide, the window's
// own proportion between.
void window_driven_aspect() {
    RunOptions& o = host_run_options();
    SDL_Window* window = host_game_window();
    if (!o.aspect_adaptive || !window) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    if (w < 1 || h < 1) return;
    i32 aw = 4, ah = 3;
    // The 64-bit products compare proportions without division or overflow. The w - 1 lets a
    // window one pixel too wide still count as 4:3: at height 480, width 641 compares 1920 < 1920,
    // false, and 642 compares 1920 < 1923, true.
    if ((s64)h * 4 < (s64)(w - 1) * 3) {
        // Both halves of the maximum must be set, or it is 16:9. With 16:9, a 1280x720 window
        // compares 11520 with 11520 and takes the maximum; 1000x700 compares 9000 with 11200 and
        // becomes 10:7.
        const bool chosen = o.aspect_adaptive_max_w > 0 && o.aspect_adaptive_max_h > 0;
        const i32 mw = chosen ? o.aspect_adaptive_max_w : 16, mh = chosen ? o.aspect_adaptive_max_h : 9;
        if ((s64)w * mh >= (s64)mw * h) {
            aw = mw, ah = mh;
        } else {
            const int g = std::gcd(w, h);
            aw = w / g, ah = h / g;
        }
        // The clamp comes before the comparison with the current aspect; after it, a clamped
        // aspect would look changed in every frame and the renderer would be set up again each
        // time.
        if (host_widescreen_on() && aw * 3 > ah * 4) present_clamp_aspect_to_gl_limit(ws_get_present_view_width(), &aw, &ah);
    }
    if (aw == o.aspect_w && ah == o.aspect_h) return;
    o.aspect_w = aw;
    o.aspect_h = ah;
    set_display_aspect(aw, ah);
    if (SDL_Renderer* r = host_present_renderer()) {
        const i32 s = host_present_scale();
        // Multiplied before it is divided, so only the final width is rounded down: 16:9 at scale
        // 1 is 7680 / 9 = 853, beside a height of 480.
        host_set_present_width(aw * s * 480 / ah);
        SDL_RenderSetLogicalSize(r, host_present_width(), s * 480);
    }
    host_apply_display_aspect();
}

// While the picture waits for the game to start, nothing but the wait.
void display_aspect() {
    if (host_display_waits_for_game_entry()) {
        if (host_guest_before_boot_point()) return;
        host_display_set_wait_for_game_entry(false);
        host_display_forget_applied();
    }
    host_apply_display_aspect();
}
}  // namespace

PumpState& pump_state() { return s_pump; }
void pump_mouse_capture_decision() { mouse_capture_decision(); }
const HostPumpOps& pump_ops() { return s_ops; }

void host_pump_install_ops(const HostPumpOps* ops) {
    // Starting from the built-in table drops the entries of an earlier install. A new member of
    // HostPumpOps needs its own take line below, or a given replacement is ignored.
    s_ops = k_builtin_ops;
    if (!ops) return;
    auto take = [](auto& slot, auto given) {
        if (given) slot = given;
    };
    take(s_ops.now_ns, ops->now_ns);
    take(s_ops.render_present, ops->render_present);
    take(s_ops.set_vsync, ops->set_vsync);
    take(s_ops.pad_rumble, ops->pad_rumble);
    take(s_ops.has_gamepad, ops->has_gamepad);
    take(s_ops.rumble, ops->rumble);
    take(s_ops.error_text, ops->error_text);
    take(s_ops.loading_data, ops->loading_data);
    take(s_ops.journal_active, ops->journal_active);
    take(s_ops.audio_set_mode, ops->audio_set_mode);
    take(s_ops.audio_trace_frame, ops->audio_trace_frame);
    take(s_ops.audio_trace_event, ops->audio_trace_event);
    take(s_ops.audio_fade_in, ops->audio_fade_in);
    take(s_ops.audio_resync, ops->audio_resync);
    take(s_ops.audio_pump, ops->audio_pump);
}

// With release_frames 2 and a load of four frames, the first three find 0, 1 and 2 earlier frames
// and are not accelerated; the fourth finds 3, is accelerated and sets release_left to 2. The next
// two frames use that up, still accelerated, and the one after returns false.
bool host_load_accel_step(LoadAccelState* st, bool enabled, bool loading, u32 release_frames) {
    if (!enabled) {
        *st = LoadAccelState{0, 0};
        return false;
    }
    if (loading) {
        const u32 before = st->loading_frames;
        if (st->loading_frames < k_loading_count_cap) ++st->loading_frames;
        // A load that begins while release frames are owed is accelerated from its first frame,
        // and the debt is renewed in full, so loads with short gaps run as one.
        const bool active = before > 2 || st->release_left > 0;
        if (active) st->release_left = release_frames;
        return active;
    }
    // One frame without loading breaks the run, so short reads with gaps do not add up to four.
    st->loading_frames = 0;
    if (st->release_left == 0) return false;
    --st->release_left;
    return true;
}

bool host_is_fast_forwarding() { return s_pump.fast; }

void host_pump_reset() {
    s_pump = PumpState();
    pump_present_reset();
}

void host_frame_pump(FramePumpResult* out) {
    FramePumpResult r{false, false};
    sched_clear_restart_flag();
    clock_count_host_frame();   // also the freeze watchdog's sign of progress
    host_exit_after_frames_tick(clock_get_frame_count());
    mouse_capture_decision();
    diagnostics();
    if (host_is_headless() || events_and_hotkeys()) {
        pad_input();
        rumble();
        trace_present_frame_begin();
        // Comes before load_acceleration, which asks whether this boost is still busy.
        if (!guest_is_replaying()) cdrom_post_load_boost_tick();
        r.accelerated = load_acceleration();
        audio_handoff(r.accelerated);
        s_pump.fast = r.accelerated;
        window_driven_aspect();
        display_aspect();
        if (!host_is_headless()) r.presented = pump_pace_and_present(r.accelerated);
    }
    if (host_perf_diag_enabled()) host_perf_diag_frame_end();
    post_load_probe_frame(r.accelerated, r.presented);
    if (out) *out = r;
}
