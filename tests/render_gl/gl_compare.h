// The comparison harness of the OpenGL renderer: a scene (a GP0/GP1 stream
// in the format of tests/gpu/golden/*.gp0, or calls on the renderer's
// thunks for what GP0 cannot say) is run through the GPU on the "software"
// table and on the direct "opengl" table at a scale, and both VRAMs are
// read whole through vram_transfer_out and compared in a class. A failure
// prints the count, the first differing pixel with both values and the
// differences' bounding box, and writes both dumps.
#pragma once
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "gpu/commands/gpu.h"
#include "gpu/renderer/renderer.h"
#include "gpu/renderer/renderer_tracker.h"
#include "gpu/sw/sw_backend.h"
#include "render_gl/context/gl_backend.h"
#include "tests/render_gl/gl_fixture.h"
#include "tests/support/test_paths.h"

namespace gl_test {

using Vram = std::vector<u16>;
using Scene = std::function<void()>;

// Feeds a stream's "gp0"/"gp1" lines (hex words); '#' starts a comment.
inline void feed_stream(const std::string& path) {
    std::ifstream f(path);
    ASSERT_TRUE(f) << path;
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string key;
        if (!(in >> key) || key[0] == '#') continue;
        ASSERT_TRUE(key == "gp0" || key == "gp1") << path << ": " << line;
        for (std::string w; in >> w;) {
            const u32 word = (u32)std::stoul(w, nullptr, 16);
            key == "gp0" ? gpu_write_gp0(word) : gpu_write_gp1(word);
        }
    }
}

// A powered-on GPU drawing through `table`.
inline void gpu_on(const RendererBackend* table, i32 type) {
    renderer_use_backend(table, type);
    renderer_set_tracker(nullptr);
    gpu_set_video_standard(false);
    gpu_power_on();
}

inline Vram read_vram() {
    Vram v(1024 * 512);
    renderer_vram_transfer_out(0, 0, 1024, 512, v.data());
    return v;
}

// Pixels excluded from a comparison (inclusive rectangles).
struct Exclusion {
    i32 x0, y0, x1, y1;
};

inline void write_dump(const std::string& file, const Vram& v) {
    std::ofstream(file, std::ios::binary).write((const char*)v.data(), (std::streamsize)(v.size() * 2));
}

// Exact class: no differing word outside the exclusions.
inline testing::AssertionResult vram_exact(const Vram& got, const Vram& want, const std::string& name,
                                           const std::vector<Exclusion>& skip = {}) {
    size_t differ = 0;
    i32 fx = -1, fy = -1, bx0 = 1024, by0 = 512, bx1 = -1, by1 = -1;
    for (i32 y = 0; y < 512; ++y)
        for (i32 x = 0; x < 1024; ++x) {
            const size_t i = (size_t)y * 1024 + x;
            if (got[i] == want[i]) continue;
            if (std::any_of(skip.begin(), skip.end(),
                            [&](const Exclusion& e) { return x >= e.x0 && x <= e.x1 && y >= e.y0 && y <= e.y1; }))
                continue;
            if (differ++ == 0) fx = x, fy = y;
            bx0 = std::min(bx0, x), by0 = std::min(by0, y), bx1 = std::max(bx1, x), by1 = std::max(by1, y);
        }
    if (!differ) return testing::AssertionSuccess();
    const std::string dir = test_temp_dir("gl-compare");
    write_dump(dir + "/" + name + ".opengl.vram", got);
    write_dump(dir + "/" + name + ".software.vram", want);
    char text[256];
    std::snprintf(text, sizeof text,
                  "%zu pixels differ; first at (%d, %d): opengl 0x%04X, software 0x%04X; within (%d, %d)-(%d, %d); "
                  "dumps in %s",
                  differ, fx, fy, got[(size_t)fy * 1024 + fx], want[(size_t)fy * 1024 + fx], bx0, by0, bx1, by1,
                  dir.c_str());
    return testing::AssertionFailure() << name << ": " << text;
}

// Runs scenes on a real context: the software VRAM of a scene, and the
// OpenGL one at a scale (the pipeline started anew each time).
class GlCompareFixture : public GlFixture {
  protected:
    void TearDown() override {
        renderer_use_backend(nullptr, RENDERER_SOFTWARE);
        GlFixture::TearDown();
    }
    Vram software(const Scene& scene) {
        gpu_on(&sw_backend, RENDERER_SOFTWARE);
        scene();
        return read_vram();
    }
    // Starts the pipeline at `scale` with the GPU on the "opengl" table.
    bool start_opengl(i32 scale) {
        gl_shutdown();
        gl_set_scale((u32)scale);
        std::string out;
        const bool ok = start(&out);
        EXPECT_TRUE(ok) << out;
        gpu_on(gl_direct_backend(), RENDERER_OPENGL);
        return ok;
    }
    Vram opengl(const Scene& scene, i32 scale) {
        if (!start_opengl(scale)) return Vram(1024 * 512);
        scene();
        return read_vram();
    }
};

}  // namespace gl_test
