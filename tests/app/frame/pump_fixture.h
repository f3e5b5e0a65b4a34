// A frame pump on SDL's dummy video driver: a hidden window, the GPU reset
// with its display on, a fake clock under the pacer and the pump (every
// read moves it on by a microsecond, sleeps move it by their length), and a
// recording table of the pump's platform and audio calls.
#pragma once
#include "app/frame/display_aspect.h"
#include "app/frame/frame_pump.h"
#include "app/options/frontend_mode.h"
#include "app/host/host_window.h"
#include "app/frame/pacing.h"
#include "app/options/run_options.h"
#include "app/startup/startup_values.h"
#include "gpu/commands/gpu.h"
#include "input/mapping/host_keymap.h"
#include "input/host/input_host.h"
#include "input/menus/menu_hotkeys.h"
#include "platform/env.h"
#include "present/present_pacer.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pump_test {

inline u64 g_now = 1000000000ull;   // nanoseconds
inline u64 fake_now() { return g_now += 1000; }
inline void fake_sleep(u32 ms) { g_now += (u64)ms * 1000000; }

struct Calls {
    std::vector<std::string> audio;   // "mode 2", "event 5 0 2", "fade 1764", "resync", "pump 1"
    std::vector<std::string> rumble;  // "port low high ms"
    std::vector<i32> vsync;           // values handed to set_vsync
    i32 vsync_result = 0;
    u64 present_cost_ns = 0;          // how long each present takes on the fake clock
    bool loading = false, journal = false;
    u8 small[2] = {}, large[2] = {};
    bool gamepad[2] = {};
    i32 rumble_result = 0;
    u32 presents = 0;
};
inline Calls g_calls;

inline void add(std::vector<std::string>* to, const char* format, long long a = 0, long long b = 0, long long c = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b, c);
    to->push_back(text);
}

inline const HostPumpOps k_recording_ops = {
    fake_now,
    [](SDL_Renderer* r) {
        ++g_calls.presents;
        g_now += g_calls.present_cost_ns;
        SDL_RenderPresent(r);
    },
    [](SDL_Renderer*, i32 on) {
        g_calls.vsync.push_back(on);
        return g_calls.vsync_result;
    },
    [](u32 port, u8* small, u8* large) {
        *small = g_calls.small[port];
        *large = g_calls.large[port];
        return g_calls.small[port];
    },
    [](i32 port) { return g_calls.gamepad[port]; },
    [](i32 port, u16 low, u16 high, u32 ms) {
        add(&g_calls.rumble, "%lld %lld %lld", port, low, high);
        g_calls.rumble.back() += " " + std::to_string(ms);
        return g_calls.rumble_result;
    },
    []() -> const char* { return "refused by the test"; },
    []() { return g_calls.loading; },
    []() { return g_calls.journal; },
    [](i32 mode) { add(&g_calls.audio, "mode %lld", mode); },
    [](u32) {},
    [](u32 kind, i32 value, i32 maximum) { add(&g_calls.audio, "event %lld %lld %lld", kind, value, maximum); },
    [](i32 samples) { add(&g_calls.audio, "fade %lld", samples); },
    []() { g_calls.audio.push_back("resync"); },
    [](bool muted) { add(&g_calls.audio, "pump %lld", muted); },
};

// The fixture: a windowed (not headless) pump on the dummy video driver.
class PumpTest : public testing::Test {
  protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("pump", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        host_set_frontend_mode(FrontendMode{});
        host_run_options() = RunOptions();
        host_run_options().renderer = 0;
        host_set_game_window(window_);
        g_calls = Calls();
        host_pump_install_ops(&k_recording_ops);
        const PresentPacerClock clock = {fake_now, fake_sleep};
        present_pacer_set_clock(&clock);
        menu_hotkeys_reset();
        menu_apply_default_host_keys();
        host_reset_frame_state();
        pacing_reset();
        gpu_power_on();
        gpu_write_gp1(0x03000000);   // display on
        testing::internal::CaptureStdout();
        pacing_sync_host_refresh(true, true);   // its line comes once, here
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        host_pump_install_ops(nullptr);
        present_pacer_set_clock(nullptr);
        host_release_present_surfaces();
        host_set_game_window(nullptr);
        if (window_) SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        host_run_options() = RunOptions();
        menu_hotkeys_reset();
        host_reset_frame_state();
        pacing_reset();
    }
    // One frame; its result.
    FramePumpResult frame() {
        FramePumpResult r{};
        host_frame_pump(&r);
        return r;
    }
    SDL_Window* window_ = nullptr;
};

}  // namespace pump_test
