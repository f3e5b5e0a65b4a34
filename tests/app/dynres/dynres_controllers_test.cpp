// The real controllers behind the per-frame feed: heavy frames step the
// level down with the reason in the trace rows, headroom steps it up
// again, the render-cost controller decides from the render thread's
// counters, and a forced level holds against every sample.
#include "app/dynres/dynres_host.h"
#include "app/options/run_options.h"
#include "tests/app/dynres/dynres_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dynres_test;

namespace {
// The fakes record each sample and hand it to the real controller.
DynresHostServices real_controllers() {
    DynresHostServices t = fakes();
    t.load_defaults = dynres_load_defaults;
    t.cost_defaults = dynres_cost_defaults;
    t.load_update = [](DynresLoadController* c, double now, const DynresLoadSample* s) {
        g.load_samples.push_back(*s);
        return dynres_load_update(c, now, s);
    };
    t.cost_update = [](DynresCostController* c, double now, const DynresCostSample* s) {
        g.cost_samples.push_back(*s);
        return dynres_cost_update(c, now, s);
    };
    return t;
}

std::vector<std::vector<std::string>> rows(const std::string& text) {
    std::vector<std::vector<std::string>> out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::string cell;
        std::istringstream l(line);
        while (std::getline(l, cell, ',')) cells.push_back(cell);
        if (!line.empty() && line.back() == ',') cells.emplace_back();
        out.push_back(cells);
    }
    return out;
}

// The first row whose last cell is the text; none: an empty row.
std::vector<std::string> row_ending(const std::vector<std::vector<std::string>>& all, const std::string& text) {
    for (const auto& r : all)
        if (!r.empty() && r.back() == text) return r;
    return {};
}
}  // namespace

class DynresControllers : public DynresHost {
protected:
    void SetUp() override {
        DynresHost::SetUp();
        const DynresHostServices t = real_controllers();
        dynres_set_services(&t);
        g.switch_ticks = 1000;   // each applied switch takes a millisecond
    }
    // A 20 ms frame period; `busy_ms` of the frame's `ms` were work.
    void timed_frame(double ms, double busy_ms) {
        host_dynres_add_pacer_wait((u64)((ms - busy_ms) * 1000.0));
        frame(ms);
    }
    // Frames until the renderer's level is `level` (at most `limit_s`).
    void frames_until(i32 level, double ms, double busy_ms, double limit_s) {
        for (double t = 0; g.level != level && t < limit_s; t += ms / 1000.0) timed_frame(ms, busy_ms);
    }
};

TEST_F(DynresControllers, HeavyFramesStepDownAndHeadroomStepsUpAgain) {
    const fs::path trace = dir_ / "trace.csv";
    host_run_options().dynamic_resolution_trace = trace.string();
    start_enabled();   // floor 2, ceiling 4; game entry holds the first 5 s
    frames_until(3, 22.5, 19.0, 20.0);   // late frames at 0.95 of the period
    ASSERT_EQ(g.level, 3);
    EXPECT_GE(now_s() - 1.02, 5.0) << "not within the game-entry hold";
    frames_until(4, 20.0, 6.0, 30.0);
    ASSERT_EQ(g.level, 4);
    timed_frame(20.0, 6.0);   // logs the switch
    close();

    const auto all = rows(read_file(trace));
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0], (std::vector<std::string>{"t_s", "level", "load", "late", "vblank_hz", "decision"}));
    const auto down = row_ending(all, "busy with late frames");
    ASSERT_EQ(down.size(), 6u);
    EXPECT_EQ(down[1], "3");
    EXPECT_EQ(down[2], "0.950");
    EXPECT_EQ(down[3], "25");
    bool stepped_down = false, stepped_up = false;
    for (const auto& r : all) {
        if (r.size() == 6 && r.back().rfind("step 4->3 1.00 ms", 0) == 0) stepped_down = true;
        if (r.size() == 6 && r.back().rfind("step 3->4 1.00 ms", 0) == 0) stepped_up = true;
    }
    EXPECT_TRUE(stepped_down);
    EXPECT_TRUE(stepped_up);
}

TEST_F(DynresControllers, RenderCostStepsDownWithItsReasonInTheTrace) {
    const fs::path trace = dir_ / "trace.csv";
    host_run_options().dynamic_resolution_trace = trace.string();
    start_enabled();
    g.render_thread = true;
    for (double t = 0; g.level == 4 && t < 20.0; t += 0.02) {
        g.cost.frames += 1;
        g.cost.cost_ns += 24000000;   // 1.2 periods a frame
        g.cost.cpu_ns += 24000000;
        timed_frame(20.0, 10.0);
    }
    ASSERT_EQ(g.level, 3);
    close();
    const auto down = row_ending(rows(read_file(trace)), "render cost over the interval");
    ASSERT_EQ(down.size(), 9u);
    EXPECT_EQ(down[1], "3");
    EXPECT_EQ(down[2], "1.200");
    EXPECT_EQ(down[5], "24.00");
}

TEST_F(DynresControllers, ForcedLevelHoldsAgainstEverySample) {
    host_run_options().env_dynamic_resolution_min = 480;
    host_run_options().dynamic_resolution_force = 3;
    setup();
    frame(20);
    for (int i = 0; i < 600; ++i) timed_frame(i % 2 ? 30.0 : 20.0, i < 300 ? 25.0 : 2.0);
    g.render_thread = true;
    for (int i = 0; i < 300; ++i) {
        g.cost.frames += 1;
        g.cost.cost_ns += 40000000;
        timed_frame(20.0, 10.0);
    }
    ASSERT_EQ(g.applied.size(), 900u);
    for (int level : g.applied) ASSERT_EQ(level, 3);
    EXPECT_EQ(g.load_samples.size(), 600u);
    EXPECT_EQ(g.cost_samples.size(), 300u);
}
