// A scripted ring stream for frame generation's tests: records built the
// way the recording backend writes them and run through the executor, with
// the journal and the planner reached through the present hook table and a
// recording fake standing in for the direct drawing table.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/env.h"
#include "present/framegen/framegen.h"
#include "present/framegen/framegen_control.h"
#include "present/framegen/framegen_counts.h"
#include "present/framegen/framegen_journal.h"
#include "present/framegen/framegen_plan.h"
#include "present/present_frame.h"
#include "render_gl/ring/gl_clock.h"
#include "render_gl/ring/gl_executor.h"
#include "render_gl/ring/gl_recording.h"
#include "render_gl/ring/gl_ring.h"
#include "render_gl/ring/gl_ring_ops.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "tests/render_gl/recording/recording_fake.h"

namespace framegen_test {

// The renderer's clock while a test runs: it moves only when a test moves it.
inline u64 g_now = 5000000000ull;
inline u64 fake_clock() { return g_now; }

inline std::vector<std::vector<i32>> g_replays;   // presents replayed: their argument words
// What a replay does besides being noted (the GL tests draw and finish a present).
inline void (*g_on_replay)(const i32* args) = nullptr;

inline void run(s16 op, std::initializer_list<i32> words, s16 sub = 0) {
    std::vector<u32> payload(words.begin(), words.end());
    RenderRingRecord h{};
    h.opcode = op;
    h.sub = sub;
    h.payload_bytes = (u32)(payload.size() * 4);
    gl_execute_ring_record(0, &h, reinterpret_cast<const u8*>(payload.data()));
}

// A present record: the 80-byte head with the call's arguments.
inline void present_record(s16 op, std::initializer_list<i32> args) {
    std::vector<u32> payload(20, 0);
    u32 k = 11;
    for (i32 a : args) payload[k++] = (u32)a;
    payload[19] = (u32)args.size();
    RenderRingRecord h{};
    h.opcode = op;
    h.payload_bytes = 80;
    gl_execute_ring_record(0, &h, reinterpret_cast<const u8*>(payload.data()));
}
inline void present_at(i32 x, i32 y, i32 w = 320, i32 h = 240) {
    present_record(GL_OP_PRESENT_OVERSIZE, {x, y, w, h, 0, 0});
}

inline void area(i32 l, i32 t, i32 r, i32 b) { run(GL_OP_DRAW_AREA, {l, t, r, b}); }
inline void triangle(i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2, i32 colour = 0x1234) {
    run(GL_OP_FLAT_TRIANGLE, {x0, y0, x1, y1, x2, y2, colour});
}
inline void geometry(std::initializer_list<i32> screen, u32 key = 7) {
    std::vector<u32> p(21, 0);
    p[0] = key, p[1] = key + 1, p[2] = key + 2;
    u32 k = 3;
    for (i32 s : screen) p[k++] = (u32)s;
    for (u32 i = 0; i < 9; ++i) p[9 + i] = 100 + i;
    for (u32 i = 0; i < 3; ++i) p[18 + i] = 200;
    RenderRingRecord h{};
    h.opcode = GL_OP_FRAMEGEN_GEOMETRY;
    h.payload_bytes = 84;
    gl_execute_ring_record(0, &h, reinterpret_cast<const u8*>(p.data()));
}

inline std::vector<s16> opcodes(const FramegenJournal* j) {
    std::vector<s16> ops;
    for (u32 i = 0; i < j->command_count; ++i) {
        s16 op;
        std::memcpy(&op, j->commands + j->command_offsets[i], 2);
        ops.push_back(op);
    }
    return ops;
}

class Stream : public testing::Test {
  protected:
    void SetUp() override {
        recording_test::g_calls.clear();
        g_replays.clear();
        g_on_replay = nullptr;
        direct_ = recording_test::fake_direct_table();
        gl_ring_set_direct_table(&direct_);
        static const GlRingPresentHooks hooks = {
            nullptr,
            [](s16, const u8* payload, u32) {
                const i32* args = reinterpret_cast<const i32*>(payload) + 11;
                g_replays.emplace_back(args, args + 6);
                if (g_on_replay) g_on_replay(args);
            },
            nullptr,
            nullptr,
            framegen_journal_observe,
            framegen_plan_at_present,
            framegen_generate_frames};
        gl_ring_install_present_hooks(&hooks);
        gl_executor_reset_present_skip();
        env_unset("PSX_FRAME_GEN_FORCE");
        reset();
        saved_scale_ = gl_scale;
        gl_scale.allocated_scale = gl_scale.effective_scale = 2;
        gl_clock_set_source(fake_clock);
    }
    void TearDown() override {
        gl_clock_set_source(nullptr);
        gl_scale = saved_scale_;
        reset();
        env_unset("PSX_FRAME_GEN_FORCE");
        gl_ring_install_present_hooks(nullptr);
        gl_ring_set_direct_table(nullptr);
    }
    static void reset() {
        framegen_control_reset_for_test();
        framegen_plan_reset_for_test();
        framegen_journal_reset_for_test();
        framegen_counts_reset_for_test();
    }
    // Generation on, forced or not.
    static void switch_on(bool forced = false) {
        if (forced) env_set("PSX_FRAME_GEN_FORCE", "1");
        frame_generation(true);
    }
    static const FramegenJournalState& state() { return framegen_journal_state(); }

    RendererBackend direct_{};
    GlScaleState saved_scale_{};
};

// The stream's set-up and tear-down inside a fixture of another kind (the
// GL tests): a member that is set up after the context and torn down before.
struct StreamMember : Stream {
    void TestBody() override {}
    void SetUpStream() { SetUp(); }
    void TearDownStream() { TearDown(); }
    static void reset_all() { reset(); }
};

}  // namespace framegen_test
