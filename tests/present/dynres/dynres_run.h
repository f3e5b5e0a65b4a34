// Scripted 60 Hz runs of the dynamic-resolution controllers. The clock
// counts frames from a whole second, so windows of whole half and quarter
// seconds close on exact times and delays compare without rounding.
#pragma once
#include "present/dynres/dynres_control.h"

namespace dynres_run {
constexpr double k_period = 1.0 / 60.0;
constexpr double k_t0 = 100.0;

struct LoadRun {
    DynresLoadController c{};
    long frame = 0;

    explicit LoadRun(i32 floor = 1, i32 ceiling = 8, i32 start = 4) { dynres_load_init(&c, nullptr, floor, ceiling, start); }
    double now() const { return k_t0 + (double)frame / 60.0; }

    // One frame of the given load (busy over period); a late frame arrives
    // half a period late (the clock still counts it as one frame).
    i32 sample(double load, bool late = false, u32 hold = 0) {
        ++frame;
        const DynresLoadSample s{k_period, late ? 1.5 * k_period : k_period, load * k_period, hold};
        return dynres_load_update(&c, now(), &s);
    }
    // Frames until a window closes (the first `late` of them late).
    i32 window(double load, int late = 0) {
        const u64 before = c.windows;
        for (int i = 0; c.windows == before && i < 1000; ++i) sample(load, i < late);
        return c.level;
    }
    // Windows of the load until the clock reaches t.
    void until(double t, double load) {
        while (now() < t) window(load);
    }
};

struct CostRun {
    DynresCostController c{};
    long frame = 0;

    explicit CostRun(i32 floor = 1, i32 ceiling = 8, i32 start = 6, const DynresCostParams* p = nullptr) {
        dynres_cost_init(&c, p, floor, ceiling, start);
    }
    double now() const { return k_t0 + (double)frame / 60.0; }

    // One frame whose rendering cost `load` periods, with back-pressure as
    // a share of the interval and the interval in periods.
    i32 sample(double load, double bp = 0.0, double interval = 1.0) {
        ++frame;
        const DynresCostSample s{k_period, interval * k_period, 1, load * k_period, bp * interval * k_period, 0, 0.0};
        return dynres_cost_update(&c, now(), &s);
    }
    i32 window(double load, double bp = 0.0, double interval = 1.0) {
        const u64 before = c.windows;
        for (int i = 0; c.windows == before && i < 1000; ++i) sample(load, bp, interval);
        return c.level;
    }
    void until(double t, double load) {
        while (now() < t) window(load);
    }
};
}  // namespace dynres_run
