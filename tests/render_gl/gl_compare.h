// The comparison harness of the OpenGL renderer: a scene (a GP0/GP1 stream
// in the format of tests/gpu/golden/*.gp0, or calls on the renderer's
// thunks for what GP0 cannot say) is run through the GPU on the "software"
// table and on the direct "opengl" table at a scale, and both VRAMs are
// read whole through vram_transfer_out and compared in a class (the
// OpenGL run also in render-thread mode, which must match it exactly). A failure
// prints the count, the first differing pixel with both values and the
// differences' bounding box, and writes both dumps.
#pragma once
#include <algorithm>
#include <cstdlib>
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
#include "render_gl/gl_frame.h"
#include "render_gl/gl_render_thread.h"
#include "render_gl/hd/gl_hd_textures.h"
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

// The GL image with bit 15 cleared where only it set the bit: a pixel
// drawn from an STP texel keeps bit 15 there, as on the console, where the
// software rasteriser clears it.
inline Vram without_stp_bits(Vram got, const Vram& want) {
    for (size_t i = 0; i < got.size(); ++i)
        if ((got[i] & 0x8000) && !(want[i] & 0x8000)) got[i] &= 0x7FFF;
    return got;
}

// Shade class for one pixel: the same mask bit, each 5-bit channel within
// `tolerance` (1 unless a test says otherwise).
inline bool shade_equal(u16 a, u16 b, i32 tolerance = 1) {
    if ((a ^ b) & 0x8000) return false;
    for (u32 shift = 0; shift < 15; shift += 5) {
        const i32 d = (i32)((a >> shift) & 31) - (i32)((b >> shift) & 31);
        if (d < -tolerance || d > tolerance) return false;
    }
    return true;
}

inline testing::AssertionResult report(const Vram& got, const Vram& want, const std::string& name,
                                       const std::vector<size_t>& bad, const char* what) {
    if (bad.empty()) return testing::AssertionSuccess();
    i32 bx0 = 1024, by0 = 512, bx1 = -1, by1 = -1;
    for (size_t i : bad) {
        const i32 x = (i32)(i % 1024), y = (i32)(i / 1024);
        bx0 = std::min(bx0, x), by0 = std::min(by0, y), bx1 = std::max(bx1, x), by1 = std::max(by1, y);
    }
    // CORVANE_GL_DUMPS names a folder that outlives the run.
    const char* keep = std::getenv("CORVANE_GL_DUMPS");
    const std::string dir = keep && *keep ? std::string(keep) : test_temp_dir("gl-compare");
    write_dump(dir + "/" + name + ".opengl.vram", got);
    write_dump(dir + "/" + name + ".software.vram", want);
    const size_t f = bad[0];
    char text[320];
    std::snprintf(text, sizeof text,
                  "%zu pixels differ (%s); first at (%d, %d): opengl 0x%04X, software 0x%04X; within (%d, %d)-(%d, "
                  "%d); dumps in %s",
                  bad.size(), what, (i32)(f % 1024), (i32)(f / 1024), got[f], want[f], bx0, by0, bx1, by1, dir.c_str());
    return testing::AssertionFailure() << name << ": " << text;
}

// Shade class: every pixel shade-equal.
inline testing::AssertionResult vram_shade(const Vram& got, const Vram& want, const std::string& name) {
    std::vector<size_t> bad;
    for (size_t i = 0; i < got.size(); ++i)
        if (!shade_equal(got[i], want[i])) bad.push_back(i);
    return report(got, want, name, bad, "shade class");
}

// Edge class over cells that each hold one primitive drawn over
// `background` (the VRAM before the primitives): inside a cell a pixel is
// shade-equal, or its coverage differs (it differs from the background in
// one image only) on the primitive's edge: 4-adjacent to a pixel outside
// the primitive in one of the images, within the primitive's bounding box
// (the software coverage's, or `box` when given) grown by 1, and no more
// than 1% of the primitive's pixels, or 4 for a primitive of fewer than
// 400 (a sliver's few pixels all lie on its edges). Outside the cells
// everything is shade-equal. `tolerance` is the shade class's channel
// tolerance.
struct Cell {
    i32 x0, y0, x1, y1;   // inclusive
    i32 bx0 = 0, by0 = 0, bx1 = -1, by1 = -1;   // the primitive's box, when known
};

inline testing::AssertionResult vram_edge(const Vram& got, const Vram& want, const Vram& background,
                                          const std::vector<Cell>& cells, const std::string& name,
                                          i32 tolerance = 1) {
    auto idx = [](i32 x, i32 y) { return (size_t)y * 1024 + (size_t)x; };
    auto covered = [&](const Vram& v, i32 x, i32 y) { return v[idx(x, y)] != background[idx(x, y)]; };
    std::vector<size_t> bad;
    std::vector<u8> in_cell(got.size(), 0);
    for (const Cell& c : cells) {
        i32 bx0 = c.bx0, by0 = c.by0, bx1 = c.bx1, by1 = c.by1;
        size_t area = 0;
        if (bx1 < bx0) bx0 = 1024, by0 = 512, bx1 = by1 = -1;
        for (i32 y = c.y0; y <= c.y1; ++y)
            for (i32 x = c.x0; x <= c.x1; ++x) {
                in_cell[idx(x, y)] = 1;
                if (!covered(want, x, y)) continue;
                ++area;
                if (c.bx1 < c.bx0) bx0 = std::min(bx0, x), by0 = std::min(by0, y), bx1 = std::max(bx1, x), by1 = std::max(by1, y);
            }
        std::vector<size_t> edge;
        for (i32 y = c.y0; y <= c.y1; ++y)
            for (i32 x = c.x0; x <= c.x1; ++x) {
                const size_t i = idx(x, y);
                if (shade_equal(got[i], want[i], tolerance)) continue;
                // Where primitives overlap, one image may show another
                // primitive there: the pixel lies on a boundary in that image.
                bool boundary = false, outside_next = false;
                for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    const i32 nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx > 1023 || ny > 511) continue;
                    outside_next |= !covered(got, nx, ny) || !covered(want, nx, ny);
                    boundary |= !shade_equal(got[idx(nx, ny)], got[i], tolerance) ||
                                !shade_equal(want[idx(nx, ny)], want[i], tolerance);
                }
                outside_next |= boundary;
                const bool ok = (covered(got, x, y) != covered(want, x, y) || boundary) && x >= bx0 - 1 &&
                                x <= bx1 + 1 && y >= by0 - 1 && y <= by1 + 1;
                if (ok && outside_next) edge.push_back(i);
                else bad.push_back(i);
            }
        if (edge.size() > std::max<size_t>(4, area / 100)) bad.insert(bad.end(), edge.begin(), edge.end());
    }
    for (size_t i = 0; i < got.size(); ++i)
        if (!in_cell[i] && !shade_equal(got[i], want[i], tolerance)) bad.push_back(i);
    std::sort(bad.begin(), bad.end());
    return report(got, want, name, bad, "edge class");
}

// Lines drawn over `background`, each alone in its cell: the GL line may
// leave out its final end point and, at each step along the major axis,
// may sit one pixel off the software line in the minor axis; each of its
// pixels has the colour of the software's pixel at that step (channels
// within `tolerance`, exact by default). Nothing else differs.
struct LineCase {
    i32 x0, y0, x1, y1;
    Cell cell;
};

inline testing::AssertionResult vram_lines(const Vram& got, const Vram& want, const Vram& background,
                                           const std::vector<LineCase>& lines, const std::string& name,
                                           i32 tolerance = 0) {
    auto idx = [](i32 x, i32 y) { return (size_t)y * 1024 + (size_t)x; };
    std::vector<size_t> bad;
    std::vector<u8> seen(got.size(), 0);
    for (const LineCase& l : lines) {
        const Cell& c = l.cell;
        const bool x_major = std::abs(l.x1 - l.x0) >= std::abs(l.y1 - l.y0);
        const i32 a0 = x_major ? l.x0 : l.y0, a1 = x_major ? l.x1 : l.y1, step = a1 >= a0 ? 1 : -1;
        const i32 m0 = x_major ? c.y0 : c.x0, m1 = x_major ? c.y1 : c.x1;
        auto at = [&](i32 a, i32 m) { return x_major ? idx(a, m) : idx(m, a); };
        for (i32 a = a0;; a += step) {
            std::vector<i32> sw, gl;
            for (i32 m = m0; m <= m1; ++m) {
                if (want[at(a, m)] != background[at(a, m)]) sw.push_back(m);
                if (got[at(a, m)] != background[at(a, m)]) gl.push_back(m);
            }
            const bool last = a == a1;
            bool ok = sw.size() == 1 && (gl.size() == 1 || (last && gl.empty()));
            if (ok && !gl.empty())
                ok = std::abs(gl[0] - sw[0]) <= 1 && shade_equal(got[at(a, gl[0])], want[at(a, sw[0])], tolerance);
            if (!ok) bad.push_back(at(a, sw.empty() ? m0 : sw[0]));
            for (i32 m = m0; m <= m1; ++m) seen[at(a, m)] = 1;
            if (last) break;
        }
    }
    for (size_t i = 0; i < got.size(); ++i)
        if (!seen[i] && got[i] != want[i]) bad.push_back(i);
    std::sort(bad.begin(), bad.end());
    return report(got, want, name, bad, "line class");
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
    // Render-thread mode on a new pipeline at `scale` (two frames in flight).
    bool start_render_thread(i32 scale) {
        if (!start_opengl(scale)) return false;
        gl_install_renderer_port();
        EXPECT_EQ(gl_enter_render_thread_mode(2), 1);
        return gl_is_render_thread_mode();
    }
    // After recording in render-thread mode: nothing has taken a full sync
    // (all went into the ring); the frame ends and everything recorded runs
    // (the sync then stays held until the mode is left).
    static void run_recorded(const char* what) {
        RenderThreadStats st{};
        gl_ring_get_stats(&st);
        EXPECT_EQ(st.held, 0) << what << ": recorded without a sync";
        gl_end_frame();
        gl_full_sync("test");
    }
    // Every scene is drawn twice: directly, and recorded for the render
    // thread in render-thread mode (a frame ended after it), where it must
    // leave exactly the same VRAM.
    Vram opengl(const Scene& scene, i32 scale) {
        if (!start_opengl(scale)) return Vram(1024 * 512);
        scene();
        const Vram direct = read_vram();
        if (start_opengl(scale)) {
            gl_install_renderer_port();
            EXPECT_EQ(gl_enter_render_thread_mode(2), 1);
            scene();
            gl_end_frame();
            const Vram threaded = read_vram();
            gl_leave_render_thread_mode();
            EXPECT_TRUE(vram_exact(threaded, direct, "render_thread")) << "the scene in render-thread mode";
        }
        return direct;
    }
};

}  // namespace gl_test
