// One update of each dynamic-resolution controller, fed a scripted 60 Hz
// run that swings between heavy and light phases every two seconds, so
// windows close, steps are taken, verified, undone and blocked along the
// way (the controller starts afresh each iteration, so its back-off never
// settles into blocks). Each iteration times a thousand updates and then a thousand samples
// into a plain window (sums, a window close and the load: the least any
// windowed controller does). Aim: under 1 microsecond an update.
#include <benchmark/benchmark.h>

#include "bench/bench_ratio.h"
#include "present/dynres/dynres_control.h"

namespace {
constexpr int N = 1000;
constexpr double k_period = 1.0 / 60.0;

// Heavy for two seconds (late frames now and then), light for two.
double phase_load(long frame) { return frame / 120 % 2 ? 0.3 : 0.97; }
bool phase_late(long frame) { return frame / 120 % 2 == 0 && frame % 7 == 0; }

struct PlainWindow {
    double sum_period, sum_busy, sum_interval, load;
    int frames;
};

[[gnu::noinline]] double plain_window(PlainWindow* w, double period, double interval, double busy) {
    w->sum_period += period;
    w->sum_busy += busy;
    w->sum_interval += interval;
    ++w->frames;
    if (w->sum_period >= 0.5 - 1e-9) {
        w->load = w->sum_busy / w->sum_period;
        w->sum_period = w->sum_busy = w->sum_interval = 0.0;
        w->frames = 0;
    }
    return w->load;
}

template <typename Init, typename Update>
void ratio(benchmark::State& state, Init init, Update update) {
    PlainWindow w{};
    long frame = 0, plain_frame = 0;
    BenchBest best;
    for (auto _ : state) {
        init();
        const double t0 = bench_thread_seconds();
        for (int i = 0; i < N; ++i) benchmark::DoNotOptimize(update(++frame));
        const double t1 = bench_thread_seconds();
        for (int i = 0; i < N; ++i) {
            ++plain_frame;
            const double interval = phase_late(plain_frame) ? 1.5 * k_period : k_period;
            benchmark::DoNotOptimize(plain_window(&w, k_period, interval, phase_load(plain_frame) * k_period));
        }
        const double t2 = bench_thread_seconds();
        best.note((t1 - t0) / N, (t2 - t1) / N);
    }
    state.counters["update_ns"] = best.subject * 1e9;
    state.counters["plain_ns"] = best.reference * 1e9;
    state.counters["update_x"] = best.ratio();
}

// A fresh controller every iteration; counts the steps it takes.
template <typename C, typename P, typename Update>
void controller(benchmark::State& state, void (*init)(C*, const P*, i32, i32, i32), Update update) {
    C c{};
    u64 steps = 0;
    const auto start = [&] {
        steps += c.downs + c.ups + c.undos;
        init(&c, nullptr, 1, 8, 8);
    };
    ratio(state, start, [&](long frame) { return update(&c, frame); });
    state.counters["steps_per_iteration"] = (double)steps / (double)state.iterations();
}

void BM_DynresLoadUpdate(benchmark::State& state) {
    controller(state, dynres_load_init, [](DynresLoadController* c, long frame) {
        const double interval = phase_late(frame) ? 1.5 * k_period : k_period;
        const DynresLoadSample s{k_period, interval, phase_load(frame) * k_period, 0};
        return dynres_load_update(c, 100.0 + (double)frame / 60.0, &s);
    });
}

void BM_DynresCostUpdate(benchmark::State& state) {
    controller(state, dynres_cost_init, [](DynresCostController* c, long frame) {
        const double bp = phase_late(frame) ? 0.1 * k_period : 0.0;
        const DynresCostSample s{k_period, k_period + bp, 1, phase_load(frame) * 1.2 * k_period, bp, 0, 0.0};
        return dynres_cost_update(c, 100.0 + (double)frame / 60.0, &s);
    });
}
}  // namespace

BENCHMARK(BM_DynresLoadUpdate);
BENCHMARK(BM_DynresCostUpdate);
