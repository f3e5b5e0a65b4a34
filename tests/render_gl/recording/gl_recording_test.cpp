// The recording table and the executor: each recording slot writes its
// opcode's record word for word, the executor turns it back into the same
// direct call, the getters and fallbacks that must not record do not, and
// recorded presents follow the skip rule.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "render_gl/context/gl_context.h"
#include "render_gl/ring/gl_recording.h"
#include "render_gl/ring/gl_wide_mirror.h"
#include "render_gl/ring/gl_ring_ops.h"
#include "tests/render_gl/recording/recording_fake.h"
#include "tests/render_gl/ring/ring_fake.h"

using namespace recording_test;

namespace {
// Returns the float's raw bit pattern, so expected words can be compared exactly: 1.5f becomes
// 0x3FC00000, not the integer 1. The memcpy avoids reading a float through a u32 pointer, which
// the language leaves undefined.
u32 bits(f32 v) {
    u32 b;
    std::memcpy(&b, &v, 4);
    return b;
}

// Fixture with a fake ring consumer and a fake direct table. The consumer keeps each record in
// `ring.seen` without running it, while direct calls leave their text in `g_calls`, so a test can
// tell a recorded call from one that was made. The ring isn't started in SetUp: a test calls
// start() when it wants recording.
class GlRecording : public ::testing::Test {
protected:
    RingFake ring;
    RendererBackend direct = fake_direct_table();
    const RendererBackend* rec = gl_recording_backend();

    void SetUp() override {
        g_calls.clear();
        g_direct_scale = 1;
        // The table is registered by address, so it must be in place before a ring starts and
        // withdrawn before this fixture is destroyed.
        gl_ring_set_direct_table(&direct);
        // Scale 1, no wide surface configured, no active wide target and four free key slots (-1).
        // Tests that need draw tags or wide keys replace this.
        gl_recording_set_mirrors({1, 0, 0, 0, {-1, -1, -1, -1}});
        // The every-other-frame choice lives in the executor and outlasts a test; without the
        // reset, the first present of the drop test might be kept instead of dropped.
        gl_executor_reset_present_skip();
    }
    void TearDown() override {
        // Stopping comes first: the render thread must be gone before the table, classifier and
        // hooks it could still reach are taken away.
        gl_ring_stop();
        gl_ring_set_direct_table(nullptr);
        gl_recording_set_classifier(nullptr);
        gl_ring_install_present_hooks(nullptr);
        // Read after the stop, when the render thread can no longer add to the count.
        EXPECT_EQ(ring.context_faults.load(), 0);
    }
    void start(i32 max_frames = 2) {
        RenderThreadConfig c = ring.config(max_frames);
        // ASSERT in a helper leaves only the helper, so the calling test would carry on after a
        // failed start.
        ASSERT_EQ(gl_ring_start(&c), 1);
    }
    // What the render thread was given, drained first.
    const std::vector<RingSeen>& recorded() {
        // Waits until the render thread has consumed everything, so reading `seen` afterwards
        // doesn't race with it. The result refers to the live vector: later records or a clear()
        // change what the caller sees.
        gl_ring_drain();
        return ring.seen;
    }
};

// One slot call and the record it must produce. `call` takes the table as its argument, so the
// same call can be made on the direct table for reference and on the recording one.
struct Golden {
    const char* what;
    std::function<void(const RendererBackend*)> call;
    s16 opcode;
    std::vector<u32> words;
};

// Uploads pack two pixels into a word, the first in the low half: 0x0001 and 0x8002 give
// 0x80020001, 0x7FFF and 0x0404 give 0x04047FFF.
const u16 k_pixels[4] = {0x0001, 0x8002, 0x7FFF, 0x0404};

// Expected payloads follow one encoding: a word per argument, bools as 0 or 1, negative integers
// sign-extended (-0x28000 is 0xFFFD8000), 16-bit colours zero-extended (0x8123 stays 0x8123) and
// floats as raw bits. Most arguments in a call differ, so a swapped pair shows up. An upload of
// width 0 carries its four words and no pixels.
std::vector<Golden> golden_cases() {
    using T = const RendererBackend*;
    return {
        {"semi-transparency", [](T t) { t->set_semi_transparency(true, 3); }, 1, {1, 3}},
        {"mask bits", [](T t) { t->set_mask_bits(true, false); }, 2, {1, 0}},
        {"texture window", [](T t) { t->set_texture_window(0xF4321); }, 3, {0xF4321}},
        {"texture colour", [](T t) { t->set_texture_color(10, 200, 30, true); }, 4, {10, 200, 30, 1}},
        {"precise vertices", [](T t) { t->set_precise_vertices(true, 0x10000, -0x28000, 3, 4, 5, -6); }, 5,
         {1, 0x10000, (u32)-0x28000, 3, 4, 5, (u32)-6}},
        {"perspective weights", [](T t) { t->set_perspective_w(true, 1.5f, 2.0f, 0.25f); }, 6,
         {1, bits(1.5f), bits(2.0f), bits(0.25f)}},
        {"fill", [](T t) { t->fill_rect(16, 32, 48, 64, 0x7FFF); }, 7, {16, 32, 48, 64, 0x7FFF}},
        {"copy", [](T t) { t->copy_rect(1, 2, 3, 4, 5, 6); }, 8, {1, 2, 3, 4, 5, 6}},
        {"flat triangle", [](T t) { t->draw_flat_triangle(-1, 2, 3, -4, 5, 6, 0x8123); }, 9,
         {(u32)-1, 2, 3, (u32)-4, 5, 6, 0x8123}},
        {"shaded triangle", [](T t) { t->draw_shaded_triangle(1, 2, 0x11, 3, 4, 0x22, 5, 6, 0xFFFF); }, 10,
         {1, 2, 0x11, 3, 4, 0x22, 5, 6, 0xFFFF}},
        {"textured triangle",
         [](T t) { t->draw_textured_triangle(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x3F0, 0x1FF, 0x12A); }, 11,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x3F0, 0x1FF, 0x12A}},
        {"textured shaded triangle",
         [](T t) {
             // The vertex colours use 24 bits and must arrive unreduced. Three vertices of five
             // words, three more values and the flag make 19 words.
             t->draw_textured_shaded_triangle(1, 2, 3, 4, 0x102030, 5, 6, 7, 8, 0x405060, 9, 10, 11, 12, 0xFFFFFF,
                                              0x3F0, 0x1FF, 0x12A, true);
         },
         12, {1, 2, 3, 4, 0x102030, 5, 6, 7, 8, 0x405060, 9, 10, 11, 12, 0xFFFFFF, 0x3F0, 0x1FF, 0x12A, 1}},
        {"flat rect", [](T t) { t->draw_flat_rect(1, 2, 3, 4, 0x1F); }, 13, {1, 2, 3, 4, 0x1F}},
        {"textured rect", [](T t) { t->draw_textured_rect(1, 2, 3, 4, 5, 6, 0x10, 0x20, 0x30); }, 14,
         {1, 2, 3, 4, 5, 6, 0x10, 0x20, 0x30}},
        {"scaled textured rect",
         [](T t) { t->draw_scaled_textured_rect(1, 2, 3, 4, 5, 6, -7, 8, 0x10, 0x20, 0x30); }, 15,
         {1, 2, 3, 4, 5, 6, (u32)-7, 8, 0x10, 0x20, 0x30}},
        {"flat line", [](T t) { t->draw_flat_line(1, 2, 3, 4, 0x3E0); }, 16, {1, 2, 3, 4, 0x3E0}},
        {"shaded line", [](T t) { t->draw_shaded_line(1, 2, 0x1F, 3, 4, 0x7C00); }, 17, {1, 2, 0x1F, 3, 4, 0x7C00}},
        {"poke", [](T t) { t->poke(1023, 511, 0x8001); }, 18, {1023, 511, 0x8001}},
        {"upload", [](T t) { t->oversize_upload(3, 4, 2, 2, k_pixels); }, 19, {3, 4, 2, 2, 0x80020001, 0x04047FFF}},
        {"upload of no pixels", [](T t) { t->oversize_upload(3, 4, 0, 9, k_pixels); }, 19, {3, 4, 0, 9}},
        {"draw area", [](T t) { t->set_draw_area(0, 1, 639, 479); }, 20, {0, 1, 639, 479}},
        {"draw offset", [](T t) { t->set_draw_offset(-8, 16); }, 21, {(u32)-8, 16}},
        {"wide surface", [](T t) { t->configure_wide_surface(428, 54); }, 22, {428, 54}},
        {"wide window", [](T t) { t->set_wide_window(true, -12, 3, 4); }, 23, {1, (u32)-12, 3, 4}},
        {"begin wide target", [](T t) { t->begin_wide_target(320); }, 24, {320}},
        {"end wide target", [](T t) { t->end_wide_target(); }, 25, {0}},
        {"wide rows", [](T t) { t->fill_wide_rows(320, 8, 16, 0x421); }, 26, {320, 8, 16, 0x421}},
        {"wide columns", [](T t) { t->fill_wide_columns(320, 8, 16, 0x421, 2); }, 27, {320, 8, 16, 0x421, 2}},
        {"vertex depths", [](T t) { t->set_vertex_depths(true, 0.5f, -1.0f, 3.0f); }, 39,
         {1, bits(0.5f), bits(-1.0f), bits(3.0f)}},
        {"dither", [](T t) { t->set_dither(true); }, 41, {1}},
    };
}

// Each case makes three passes: the direct call gives the reference text, the recording call must
// give just a record, and executing that record by hand on the test thread must reproduce the
// reference text.
TEST_F(GlRecording, EverySlotRecordsItsPayloadAndTheExecutorMakesTheSameDirectCall) {
    start();
    for (const Golden& g : golden_cases()) {
        SCOPED_TRACE(g.what);
        g_calls.clear();
        g.call(&direct);
        ASSERT_EQ(g_calls.size(), 1u);
        const std::string want = g_calls[0];

        // Clearing from this thread is possible because the previous case ended with a drain,
        // leaving the render thread nothing to append.
        ring.seen.clear();
        g_calls.clear();
        g.call(rec);
        const std::vector<RingSeen>& seen = recorded();
        EXPECT_TRUE(g_calls.empty()) << "recorded, not called: " << (g_calls.empty() ? "" : g_calls[0]);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].header.opcode, g.opcode);
        EXPECT_EQ(seen[0].header.sub, 0) << "no draw tags without a native-wide surface";
        // Must stop the case on a mismatch, since the copy below takes its length from the
        // expected words. The six words of the copy command, for example, need 24 bytes.
        ASSERT_EQ(seen[0].header.payload_bytes, g.words.size() * 4);
        std::vector<u32> words(g.words.size());
        std::memcpy(words.data(), seen[0].payload.data(), words.size() * 4);
        EXPECT_EQ(words, g.words);

        g_calls.clear();
        gl_execute_ring_record(0, &seen[0].header, seen[0].payload.data());
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0], want);
    }
}

// The recording table passes calls straight through in two states: no ring running, and a ring
// held by a sync. gl_should_enqueue() reports 0 in both and 1 in between.
TEST_F(GlRecording, WithoutARunningRingEverySlotCallsTheDirectTable) {
    for (const Golden& g : golden_cases()) {
        g_calls.clear();
        g.call(rec);
        EXPECT_EQ(g_calls.size(), 1u) << g.what;
    }
    EXPECT_EQ(gl_should_enqueue(), 0);
    start();
    EXPECT_EQ(gl_should_enqueue(), 1);
    gl_ring_sync("test");
    EXPECT_EQ(gl_should_enqueue(), 0) << "a held sync runs everything directly";
    g_calls.clear();
    rec->fill_rect(1, 2, 3, 4, 5);
    EXPECT_EQ(g_calls, std::vector<std::string>{"fill(1,2,3,4,5)"});
    gl_ring_release_sync();
    // The fill made during the hold went to the direct table, so it must leave no trace in the
    // record count.
    EXPECT_EQ(ring_stats().records, 0u);
}

// The live scale is 2 and the mirror is set to 4, so the answer shows which source was used. While
// recording it is the mirror, which costs no sync.
TEST_F(GlRecording, GetScaleAnswersFromItsMirrorWithoutASync) {
    g_direct_scale = 2;
    EXPECT_EQ(rec->get_scale(), 2u) << "not recording: the live scale";
    start();
    gl_recording_set_mirrors({4, 0, 0, 0, {-1, -1, -1, -1}});
    EXPECT_EQ(rec->get_scale(), 4u);
    EXPECT_EQ(ring_stats().acquires, 0u);
    gl_ring_sync("test");
    EXPECT_EQ(rec->get_scale(), 2u) << "held: the live scale";
    gl_ring_release_sync();
}

// Slots that return data or need GL on the calling thread can't be deferred. The first one syncs,
// and the two after it run directly under the same hold.
TEST_F(GlRecording, ResultsAndGlOnTheCallerSyncFirst) {
    start();
    rec->fill_rect(1, 2, 3, 4, 5);
    EXPECT_EQ(rec->vram_read(7, 8), 0x1234);
    // No drain is needed before this read, because the sync in vram_read has already let the
    // earlier fill run.
    EXPECT_EQ(ring.seen.size(), 1u) << "what was recorded before ran first";
    u16 out[4];
    rec->vram_transfer_out(0, 0, 2, 2, out);
    rec->set_scale(3);
    const RenderThreadStats st = ring_stats();
    EXPECT_EQ(st.acquires, 1u) << "one sync, held for the rest";
    EXPECT_EQ(st.held, 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"vram_read(7,8)", "transfer_out(0,0,2,2)", "set_scale(3)"}));
    gl_ring_release_sync();
}

TEST_F(GlRecording, ARefusedUploadFallsBackToASyncAndTheDirectCall) {
    start();
    std::vector<u16> big(1024 * 512, 0x1111);   // 1 MiB of pixels: more than half the ring
    rec->oversize_upload(0, 0, 1024, 512, big.data());
    const RenderThreadStats st = ring_stats();
    EXPECT_EQ(st.oversize, 1u);
    EXPECT_EQ(st.acquires, 1u);
    ASSERT_EQ(g_calls.size(), 1u);
    // A prefix test: rfind from position 0 matches only at the start. 4369 is 0x1111, the first
    // pixel, and the rest of the long text is ignored.
    EXPECT_EQ(g_calls[0].rfind("upload(0,0,1024,512),4369,", 0), 0u);
    // Without the release the next two calls would run directly and leave no records.
    gl_ring_release_sync();

    rec->fill_rect(1, 1, 1, 1, 1);
    rec->draw_flat_rect(0, 0, 4, 4, 2);
    EXPECT_EQ(recorded().size(), 2u) << "other refused records are simply lost; these fit";
}

// A tagged draw carries 1 + 4 * class in `sub`, so classes 0 to 3 give 1, 5, 9 and 13, and 0 means
// untagged.
TEST_F(GlRecording, DrawTagsComeFromTheClassifierOnlyWithANativeWideSurface) {
    static const i32 script[] = {0, 1, 2, 3};
    // Static because the classifier lambda captures nothing. It is set again below so that a
    // repeated run in the same process starts from class 0.
    static int next = 0;
    next = 0;
    gl_recording_set_classifier([]() -> i32 { return script[next++ % 4]; });
    start();
    rec->draw_flat_triangle(0, 0, 1, 0, 0, 1, 0);   // no wide surface: untagged, classifier not asked
    gl_recording_set_mirrors({1, 640, 64, 0, {-1, -1, -1, -1}});
    for (int i = 0; i < 4; ++i) rec->draw_flat_triangle(0, 0, 1, 0, 0, 1, (u16)i);
    rec->fill_rect(0, 0, 1, 1, 0);   // not a primitive: untagged
    const std::vector<RingSeen>& seen = recorded();
    ASSERT_EQ(seen.size(), 6u);
    const s16 want[] = {0, 1, 5, 9, 13, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(seen[i].header.sub, want[i]) << i;
    EXPECT_EQ(next, 4);

    // Record 3 is the draw with class 2: its tag 9 has the valid bit set, and 9 >> 2 is 2. The tag
    // has to be cleared afterwards, or it would carry over to an untagged record.
    gl_execute_ring_record(0, &seen[3].header, seen[3].payload.data());
    EXPECT_EQ(g_tags_seen.draw_tag_valid, 1);
    EXPECT_EQ(g_tags_seen.draw_tag_class, 2);
    EXPECT_EQ(gl_rt_draw_state().draw_tag_valid, 0) << "cleared after the record";
}

// The emulation thread knows which display buffers have wide surfaces
// without asking the render thread: its mirrors make the same choices.
TEST(GlWideMirror, KeysAreClaimedInSlotOrderWhileTheGpuCanHoldTheSurface) {
    GlRecordingMirrors m = {2, 0, 0, 0, {-1, -1, -1, -1}};
    // The last argument is the GPU's size limit; the claims below show that 0 doesn't refuse a
    // surface.
    EXPECT_EQ(gl_mirror_begin_wide(&m, 0, 0), 0) << "no width configured";
    gl_mirror_configure_wide(&m, 428, 54);
    EXPECT_EQ(m.wide_extra_columns, 54);
    // This success also claims slot 0 for key 320, which is why 320 heads the list below.
    EXPECT_EQ(gl_mirror_begin_wide(&m, 320, 0), 1);
    gl_mirror_claim_key(&m, 0, 0);
    gl_mirror_claim_key(&m, 320, 0);   // already held: no second slot
    gl_mirror_claim_key(&m, 640, 0);
    gl_mirror_claim_key(&m, 960, 0);
    gl_mirror_claim_key(&m, 100, 0);   // none free
    EXPECT_EQ(std::vector<i32>(m.wide_keys, m.wide_keys + 4), (std::vector<i32>{320, 0, 640, 960}));
    // All four slots are taken, so a new key is refused even though the size would fit.
    EXPECT_EQ(gl_mirror_begin_wide(&m, 100, 0), 0);

    gl_mirror_configure_wide(&m, 428, 54);   // same width: keys kept
    EXPECT_EQ(m.wide_keys[0], 320);
    gl_mirror_configure_wide(&m, 512, 64);   // new width: all forgotten
    EXPECT_EQ(std::vector<i32>(m.wide_keys, m.wide_keys + 4), (std::vector<i32>{-1, -1, -1, -1}));
    EXPECT_EQ(m.wide_target_active, 0);

    // The GPU limit: 512 x 2 = 1024 columns and 2 x 512 rows need 1024.
    EXPECT_EQ(gl_mirror_begin_wide(&m, 320, 1023), 0);
    EXPECT_EQ(gl_mirror_begin_wide(&m, 320, 1024), 1);
    // A negative width turns the surface off, and the extra columns go to 0 with it instead of
    // keeping the 9.
    gl_mirror_configure_wide(&m, -5, 9);
    EXPECT_EQ(m.wide_width, 0);
    EXPECT_EQ(m.wide_extra_columns, 0);
}

TEST_F(GlRecording, BeginWideTargetAnswersFromTheMirror) {
    start();
    gl_recording_set_mirrors({1, 428, 54, 0, {320, -1, -1, -1}});
    // Key 320 is already held, so the answer depends on whether the GL pipeline is up, which this
    // fixture doesn't arrange.
    EXPECT_EQ(rec->begin_wide_target(320), gl_pipeline_ready() ? 1 : 0);
    EXPECT_TRUE(g_calls.empty()) << "recorded, not asked";
    EXPECT_EQ(recorded().size(), 1u);
}

TEST_F(GlRecording, TheWideTriangleNoteIsRecordedAndCountedOnce) {
    // The counter belongs to the process, so the test compares against its starting value.
    const u64 before = gl_wide_triangle_recoveries();
    gl_rt_note_wide_triangle_recovery(0);
    gl_rt_note_wide_triangle_recovery(3);
    EXPECT_EQ(gl_wide_triangle_recoveries(), before + 1) << "directly: nonzero counts add one";
    start();
    gl_rt_note_wide_triangle_recovery(5);
    const std::vector<RingSeen>& seen = recorded();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header.opcode, GL_OP_WIDE_TRIANGLE_NOTE);
    EXPECT_EQ(seen[0].header.payload_bytes, 4u);
    // Recording leaves the counter alone and execution adds the one; counting at both ends would
    // double it.
    EXPECT_EQ(gl_wide_triangle_recoveries(), before + 1);
    gl_execute_ring_record(0, &seen[0].header, seen[0].payload.data());
    EXPECT_EQ(gl_wide_triangle_recoveries(), before + 2);
}

TEST_F(GlRecording, TheWidescreenStateRecordFeedsTheRenderThreadsDrawPath) {
    const u32 words[4] = {1, 320, 1, 0};
    // The payload length of 12 bytes covers the first three words; the fourth lies outside it.
    const RenderRingRecord h = {32, GL_OP_WIDESCREEN_STATE, 0, 12, 0};
    gl_execute_ring_record(0, &h, reinterpret_cast<const u8*>(words));
    EXPECT_EQ(gl_rt_draw_state().flat_backdrop, 1);
    EXPECT_EQ(gl_rt_draw_state().split_render_width, 320);
    EXPECT_EQ(gl_rt_draw_state().world_tagging, 1);
    EXPECT_TRUE(g_calls.empty());
}

// A projected triangle is recorded whole: the 192-byte block of doubles,
// then the page, CLUT and flags, with the draw tags of the command.
TEST_F(GlRecording, AProjectedTriangleIsRecordedWithItsBlockAndTags) {
    gl_recording_set_mirrors({1, 428, 54, 1, {0, -1, -1, -1}});
    gl_recording_set_classifier([] { return 2; });
    start();
    double block[24];
    // The values run from -3.25 to 8.25 in exact steps of a half, each different, so the byte
    // comparison catches any reordering or loss of precision.
    for (int i = 0; i < 24; ++i) block[i] = 0.5 * i - 3.25;
    EXPECT_EQ(gl_record_projected_oversize(block, 0x1234A, 0x3F0, 0x1FF, 2, 1, 1), 1);
    const std::vector<RingSeen>& seen = recorded();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header.opcode, GL_OP_PROJECTED_OVERSIZE);
    EXPECT_EQ(seen[0].header.sub, 1 + 4 * 2);
    // 24 doubles take 192 bytes and the six words after them 24, which makes 216.
    ASSERT_EQ(seen[0].header.payload_bytes, 216u);
    EXPECT_EQ(std::memcmp(seen[0].payload.data(), block, sizeof block), 0);
    u32 tail[6];
    std::memcpy(tail, seen[0].payload.data() + 192, sizeof tail);
    // The page is cut to its low 16 bits: 0x1234A is recorded as 0x234A.
    const u32 want[6] = {0x234A, 0x3F0, 0x1FF, 2, 1, 1};
    EXPECT_EQ(std::memcmp(tail, want, sizeof want), 0);
    gl_ring_stop();
    EXPECT_EQ(gl_record_projected_oversize(block, 0, 0, 0, -1, 0, 0), 0) << "not recording: drawn by the caller";
}

// Presents are replayed through the present path's hook; while more than
// one frame waits, every other one is dropped, never two in a row.
std::vector<s16> g_replayed;
TEST_F(GlRecording, PresentsAreDroppedAtMostEveryOtherWhileFramesQueueUp) {
    static const GlRingPresentHooks hooks = {nullptr, [](s16 op, const u8*, u32) { g_replayed.push_back(op); },
                                             nullptr, nullptr, nullptr, nullptr, nullptr};
    gl_ring_install_present_hooks(&hooks);
    g_replayed.clear();
    std::atomic<bool> gate{false};
    // Keeps the render thread spinning inside its first record, so the marked frames stay queued
    // until the gate opens.
    ring.on_execute = [&](const RenderRingRecord*, const u8*) {
        while (!gate.load()) std::this_thread::yield();
    };
    // A limit of eight leaves room for the three marks below while nothing is being consumed.
    start(8);
    ASSERT_TRUE(ring_put(1, 0));   // holds the render thread
    for (int i = 0; i < 3; ++i) gl_ring_mark_frame();
    // Three marks read as two waiting frames, which is above the one that the drop rule tolerates.
    ASSERT_EQ(gl_ring_frames_queued(), 2);
    const u32 head[20] = {};
    const s16 ops[] = {31, 32, 31, 32};
    for (s16 op : ops) {
        const RenderRingRecord h = {96, op, 0, 80, 0};
        // Run on the test thread, since the render thread is held. Of 31, 32, 31, 32 the first is
        // dropped, the second must then be kept, and the pattern repeats, leaving 32 and 32.
        gl_execute_ring_record(0, &h, reinterpret_cast<const u8*>(head));
    }
    EXPECT_EQ(g_replayed, (std::vector<s16>{32, 32})) << "the first and third dropped";
    // The gate must open before the drain, which would otherwise wait on the spinning render
    // thread.
    gate = true;
    gl_ring_drain();
    EXPECT_EQ(gl_ring_frames_queued(), 0);
    g_replayed.clear();
    for (s16 op : ops) {
        const RenderRingRecord h = {96, op, 0, 80, 0};
        gl_execute_ring_record(0, &h, reinterpret_cast<const u8*>(head));
    }
    EXPECT_EQ(g_replayed.size(), 4u) << "caught up: nothing dropped";
}
}  // namespace
