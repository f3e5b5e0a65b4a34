// Whole scenes through the ring: the golden GP0 streams of the GPU tests,
// drawn through the recording table and executed on the render thread,
// leave VRAM as the table they were recorded for leaves it when called
// directly. The software table stands in for the direct one here, so no
// GL context is needed and only the recording and the executor are tested.
//
// As in render-thread mode, the render thread draws into a copy of VRAM of
// its own (the GPU keeps writing transfer pixels into the emulator's VRAM
// on its own thread while earlier records still run), and the two copies
// meet at the sync: the context callback stands in for the full sync's
// VRAM steps, run on the emulation thread while the render thread is parked.
#include <gtest/gtest.h>

#include <cstring>

#include "gpu/commands/gpu_regs.h"
#include "render_gl/ring/gl_executor.h"
#include "render_gl/ring/gl_recording.h"
#include "render_gl/ring/gl_ring.h"
#include "tests/gpu/golden_image.h"
#include "tests/render_gl/gl_compare.h"

using namespace gl_test;

namespace {
Vram g_render_copy(1024 * 512);
constexpr size_t k_vram_bytes = 1024 * 512 * 2;

i32 hand_over(u64, i32 acquire) {
    if (gl_ring_is_render_thread()) return 1;
    if (acquire) {   // a sync: the emulator's VRAM takes the render thread's work
        std::memcpy(g_vram, g_render_copy.data(), k_vram_bytes);
        sw_set_vram(g_vram);
    } else {         // back to recording: the render thread continues from it
        std::memcpy(g_render_copy.data(), g_vram, k_vram_bytes);
        sw_set_vram(g_render_copy.data());
    }
    return 1;
}

Vram recorded_scene(const std::string& stream, u64* records) {
    gl_ring_set_direct_table(&sw_backend);
    const RenderThreadConfig c = {k_ring_min_bytes, 2, gl_execute_ring_record, hand_over, 0, nullptr};
    sw_set_vram(g_vram);
    EXPECT_EQ(gl_ring_start(&c), 1);
    gpu_on(gl_recording_backend(), RENDERER_SOFTWARE);
    gl_ring_release_sync();   // the init slot syncs; an end of frame would release it
    feed_stream(stream);
    RenderThreadStats st{};
    gl_ring_get_stats(&st);
    *records = st.records;
    const Vram v = read_vram();   // syncs: everything recorded has run
    gl_ring_stop();
    gl_ring_set_direct_table(nullptr);
    return v;
}

TEST(GlRecordingScenes, GoldenStreamsRecordedAndExecutedMatchTheDirectCalls) {
    for (const char* scene : {"blocks", "mask", "rects_lines", "textures", "triangles"}) {
        SCOPED_TRACE(scene);
        const std::string stream = golden_dir() + "/" + scene + ".gp0";
        gpu_on(&sw_backend, RENDERER_SOFTWARE);
        feed_stream(stream);
        const Vram want = read_vram();
        u64 records = 0;
        const Vram got = recorded_scene(stream, &records);
        EXPECT_GT(records, 10u) << "the scene went through the ring";
        EXPECT_TRUE(vram_exact(got, want, std::string("recorded_") + scene));
    }
    renderer_use_backend(nullptr, RENDERER_SOFTWARE);
}
}  // namespace
