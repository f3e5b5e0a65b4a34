// Shared set-up of the GPU tests: a powered-on GPU on the software backend
// (or the recording one), and short ways to feed the ports.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>

#include "gpu/commands/gpu.h"
#include "gpu/commands/gpu_regs.h"
#include "gpu/renderer/renderer.h"
#include "tests/gpu/recording_backend.h"

inline void gp0(std::initializer_list<u32> words) {
    for (u32 w : words) gpu_write_gp0(w);
}

inline u16 vram(u32 x, u32 y) { return gpu_get_vram()[(y % 512) * 1024 + x % 1024]; }

// Powers the GPU on with `backend` active and an empty call log.
inline void gpu_start(const RendererBackend* backend = nullptr) {
    renderer_use_backend(backend, RENDERER_SOFTWARE);
    renderer_set_tracker(nullptr);
    g_fake_tracker_active = g_fake_tracker_dump = false;
    gpu_set_video_standard(false);
    gpu_power_on();
    call_log().clear();
}

class GpuTest : public ::testing::Test {
protected:
    void SetUp() override { gpu_start(); }
    void TearDown() override {
        renderer_use_backend(nullptr, RENDERER_SOFTWARE);
        renderer_set_tracker(nullptr);
    }
};
