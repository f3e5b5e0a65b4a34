// The dynamic-resolution tests' fixture: recording fakes of the renderer,
// the presenter, its controllers, the boot point and a scripted
// performance counter (microsecond ticks), installed through the feed's
// table of services.
#pragma once
#include "app/dynres/dynres_host.h"
#include "app/dynres/dynres_services.h"
#include "app/options/frontend_mode.h"
#include "app/options/render_options.h"
#include "app/options/run_options.h"
#include "app/startup/startup_env.h"
#include "gpu/widescreen/display_info.h"
#include "present/dynres/dynres.h"
#include "present/dynres/dynres_control.h"
#include "render_gl/gl_render_thread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace dynres_test {
namespace fs = std::filesystem;

// The fake counter and the tick fields of the tests share this unit, so a change here would alter
// the expected milliseconds throughout.
constexpr u64 k_frequency = 1000000;   // ticks are microseconds

struct Init {
    i32 floor, ceiling, start;
    double window_s;   // tells which parameter block was used
};
struct Reset {
    double now, hold;
};
// One scripted answer of the load controller, used up by a single update. Each one counts as a
// closed window, with or without a reason.
struct LoadDecision {
    i32 level;
    const char* reason;   // null: no new decision text
    double load;
    i32 late;
    double vblank_hz;
};
// One scripted answer of the render-cost controller. Unless window is set, load, bp_share,
// guest_hz and guest_bound are ignored, whereas level, over_count and real_load take effect
// regardless.
struct CostDecision {
    i32 level;
    const char* reason;
    bool window;          // a window closed
    double load, bp_share, guest_hz;
    i32 guest_bound;
    i32 over_count;
    double real_load;
};

// Everything the fakes answer and record.
struct World {
    bool gl = true;
    // The clock moves only when a test moves it. It starts at 1 s, so times counted from set-up
    // differ visibly from raw counter times.
    u64 now = 1000000;
    double interval_ms = 20.0;
    i32 display_height = 1080;
    i32 window_w = 640, window_h = 480;
    bool fast = false, boot = true, mdec = false, autocompile = false, render_thread = false;
    std::vector<u32> mdec_args;
    GpuDisplayInfo display{};
    i32 ceiling = 4;
    i32 level = 4;   // the renderer's current level
    // This and the counters below are running totals. Tests add to them, and the feed forms the
    // difference per frame.
    DynresPresentTiming present{};
    RenderCostStats cost{};
    RenderThreadStats ring{};
    u64 generated = 0, timed = 0, timed_ns = 0;
    u64 switch_ticks = 0;   // a level application takes this long (0: no switch)
    std::deque<LoadDecision> load_script;
    std::deque<CostDecision> cost_script;

    std::vector<int> applied;
    std::vector<i32> requested, cost_timing;
    std::vector<Init> load_inits, cost_inits;
    std::vector<Reset> load_resets, cost_resets;
    std::vector<i32> load_forces, cost_forces;
    int cost_rearms = 0;
    std::vector<double> smoothed;
    std::vector<DynresLoadSample> load_samples;
    std::vector<DynresCostSample> cost_samples;
    std::vector<std::pair<i32, double>> pauses;
};
// The fakes capture nothing and reach their state through this one object. Being inline, it is
// shared by all sources of a test program that include the header, so a test must reset it before
// use.
inline World g;

inline double now_s() { return (double)g.now / (double)k_frequency; }

inline DynresHostServices fakes() {
    // Starting from the default table keeps the real service for an entry that is not replaced
    // below.
    DynresHostServices t = dynres_default_services();
    t.gl_started = [] { return g.gl; };
    t.counter = [] { return g.now; };
    t.frequency = [] { return k_frequency; };
    t.pacer_interval_ms = [] { return g.interval_ms; };
    t.display_height = [] { return g.display_height; };
    t.window_pixels = [](i32* w, i32* h) {
        *w = g.window_w;
        *h = g.window_h;
    };
    t.fast_mode = [] { return g.fast; };
    t.boot_point_reached = [] { return g.boot; };
    t.apply_level = [](int level) {
        g.applied.push_back(level);
        // With switch_ticks at 0 the call is merely recorded and the level stays, so a test
        // without switch times sets g.level itself. Otherwise the switch is reported before
        // g.level changes, since the old level is still needed as its origin.
        if (g.switch_ticks && level != g.level) {
            host_dynres_note_switch(g.level, level, g.switch_ticks);
            g.level = level;
        }
    };
    t.display_info = [](GpuDisplayInfo* out) {
        *out = g.display;
        return out->frame_lines;
    };
    t.mdec_recently_active = [](u32 n) {
        g.mdec_args.push_back(n);
        return g.mdec;
    };
    t.autocompile_running = [] { return g.autocompile; };
    // This answers with the ceiling, not the current level; the current one is given by
    // switch_stats.
    t.get_level = [] { return g.ceiling; };
    t.request_level = [](i32 level) {
        g.requested.push_back(level);
        return 1;
    };
    t.switch_stats = [](DynresSwitchStats* out) {
        *out = DynresSwitchStats{};
        out->level = g.level;
        out->ceiling = g.ceiling;
    };
    t.present_timing = [](DynresPresentTiming* out) { *out = g.present; };
    t.set_cost_timing = [](i32 on) {
        g.cost_timing.push_back(on);
        return 0;
    };
    t.cost_stats = [](RenderCostStats* out) { *out = g.cost; };
    t.render_thread_mode = [] { return g.render_thread; };
    t.ring_stats = [](RenderThreadStats* out) { *out = g.ring; };
    t.framegen_timing = [](u64* generated, u64* timed, u64* ns) {
        *generated = g.generated;
        *timed = g.timed;
        *ns = g.timed_ns;
    };
    t.framegen_pause = [](i32 kind, double seconds) { g.pauses.emplace_back(kind, seconds); };
    // The controllers' records are the real ones; the fakes record and
    // script their decisions.
    t.load_defaults = [](DynresLoadParams* p) {
        dynres_load_defaults(p);
        // An arbitrary mark that differs from the 0.35 of the render-cost block, so that a
        // recorded initialisation shows which parameters reached it.
        p->window_s = 0.7;
    };
    t.load_init = [](DynresLoadController* c, const DynresLoadParams* p, i32 floor, i32 ceiling, i32 start) {
        // A null parameter block is recorded as -1, which keeps it apart from the marked values.
        g.load_inits.push_back({floor, ceiling, start, p ? p->window_s : -1.0});
        dynres_load_init(c, p, floor, ceiling, start);
    };
    t.load_update = [](DynresLoadController* c, double now, const DynresLoadSample* s) {
        // The sample is recorded even when no answer is scripted; the controller then keeps its
        // level and opens no new window.
        g.load_samples.push_back(*s);
        if (!g.load_script.empty()) {
            // Copied before the pop, because a reference to the front element would dangle
            // afterwards.
            const LoadDecision d = g.load_script.front();
            g.load_script.pop_front();
            c->level = d.level;
            c->load = d.load;
            c->last_late = d.late;
            c->vblank_hz = d.vblank_hz;
            ++c->windows;
            // Without a reason, both the old text and its time stay, so the time is what shows
            // that no decision was made in this update.
            if (d.reason) {
                c->last_reason = d.reason;
                c->last_reason_at = now;
            }
        }
        return c->level;
    };
    t.load_reset_window = [](DynresLoadController* c, double now, double hold) {
        g.load_resets.push_back({now, hold});
        // Recording is followed by the real reset, so hold times act on the controller's record as
        // they do outside the tests.
        dynres_load_reset_window(c, now, hold);
    };
    t.load_force_level = [](DynresLoadController* c, i32 level) {
        g.load_forces.push_back(level);
        return dynres_load_force_level(c, level);
    };
    t.smooth_sample = [](DynresLoadController* c, double seconds) {
        g.smoothed.push_back(seconds);
        return dynres_smooth_sample(c, seconds);
    };
    t.cost_defaults = [](DynresCostParams* p) {
        dynres_cost_defaults(p);
        p->window_s = 0.35;
    };
    t.cost_init = [](DynresCostController* c, const DynresCostParams* p, i32 floor, i32 ceiling, i32 start) {
        g.cost_inits.push_back({floor, ceiling, start, p ? p->window_s : -1.0});
        dynres_cost_init(c, p, floor, ceiling, start);
    };
    t.cost_update = [](DynresCostController* c, double now, const DynresCostSample* s) {
        g.cost_samples.push_back(*s);
        if (!g.cost_script.empty()) {
            const CostDecision d = g.cost_script.front();
            g.cost_script.pop_front();
            c->level = d.level;
            c->over_count = d.over_count;
            c->real_load = d.real_load;
            // Window figures and the window count change together. Raising the count alone would
            // offer old figures as a new window.
            if (d.window) {
                c->load = d.load;
                c->bp_share = d.bp_share;
                c->guest_hz = d.guest_hz;
                c->guest_bound = d.guest_bound;
                ++c->windows;
            }
            if (d.reason) {
                c->last_reason = d.reason;
                c->last_reason_at = now;
            }
        }
        return c->level;
    };
    t.cost_reset_window = [](DynresCostController* c, double now, double hold) {
        g.cost_resets.push_back({now, hold});
        dynres_cost_reset_window(c, now, hold);
    };
    t.cost_rearm = [](DynresCostController* c) {
        ++g.cost_rearms;
        dynres_cost_rearm(c);
    };
    t.cost_force_level = [](DynresCostController* c, i32 level) {
        g.cost_forces.push_back(level);
        return dynres_cost_force_level(c, level);
    };
    return t;
}

// A file that cannot be opened gives an empty string, so a missing trace shows up as a failed
// comparison and not as an error here.
inline std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Sets up a fresh world, services and options for each test and drives the feed by a clock of its
// own. A test sets options first, then calls start_enabled or setup, then frame once per simulated
// frame; close ends a session so that another can start within the same test.
class DynresHost : public testing::Test {
protected:
    void SetUp() override {
        g = World{};
        const DynresHostServices t = fakes();
        dynres_set_services(&t);
        host_run_options() = RunOptions();
        // The process id keeps test programs that run at the same time out of each other's folder.
        dir_ = fs::temp_directory_path() / ("corvane_dynres_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // Closing comes first, while the fakes are still installed and the folder exists: it needs
        // g.gl to stop the feed, and the trace must be shut before its folder goes.
        close();
        dynres_set_services(nullptr);
        host_run_options() = RunOptions();
        std::error_code ec;
        // The error code form does not throw on a file system error, so a failed removal cannot
        // fail the test.
        fs::remove_all(dir_, ec);
    }

    // Set-up with the options as they stand; its standard output.
    std::string setup() {
        testing::internal::CaptureStdout();
        host_setup_dynamic_resolution();
        return testing::internal::GetCapturedStdout();
    }
    // Set-up without a pipeline resets the state and closes the trace.
    void close() {
        // The flag is put back afterwards, so the next set-up in the same test finds the renderer
        // state the test chose.
        const bool gl = g.gl;
        g.gl = false;
        host_setup_dynamic_resolution();
        g.gl = gl;
    }
    // Scale 4 with a 480-line floor: floor 2, enabled; the first feed only
    // takes its snapshots.
    void start_enabled() {
        host_run_options().env_dynamic_resolution_min = 480;
        setup();
        // A fatal assertion in a helper leaves only the helper. The calling test goes on after
        // such a failure, so later failures may merely follow from this one.
        ASSERT_TRUE(host_dynres_enabled());
        frame(20);
        ASSERT_TRUE(g.applied.empty());
    }
    void frame(double ms) {
        // The clock moves before the feed, which measures the time since its last call. Rounding
        // keeps fractions exact to the tick: 21.5 ms becomes 21500 and does not lose a tick to
        // truncation.
        g.now += (u64)std::llround(ms * 1000.0);
        host_dynres_feed();
    }

    fs::path dir_;
};
}  // namespace dynres_test
