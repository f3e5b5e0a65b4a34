// Software rasteriser throughput at 1x: flat, Gouraud and textured (4-bit
// and 15-bit) triangles, large fills, and a frame of 3,000 textured
// triangles (about 400,000 pixels) through the backend and through GP0.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "gpu/commands/gpu.h"
#include "gpu/renderer/renderer.h"
#include "gpu/sw/sw_backend.h"
#include "gpu/widescreen/widescreen.h"

namespace {

constexpr int W = 1024, H = 512;

struct Tri {
    i32 x[3], y[3];
    u32 u[3], v[3];
    u16 c[3];
};

std::vector<u16>& vram() {
    static std::vector<u16> v(W * H);
    return v;
}

// Pseudo-random texture data over the whole VRAM (texels rarely 0).
void fill_texture() {
    std::mt19937 rng(5);
    for (u16& p : vram()) p = (u16)(rng() | 0x0421);
}

// Triangles of about `size` pixels on a side inside a 640 x 480 area.
std::vector<Tri> make_triangles(int count, int size, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> px(0, 640 - size), py(0, 480 - size), jitter(0, size / 4);
    std::vector<Tri> out(count);
    for (Tri& t : out) {
        const int x = px(rng), y = py(rng);
        const int xs[3] = {x + jitter(rng), x + size - jitter(rng), x + jitter(rng)};
        const int ys[3] = {y + jitter(rng), y + jitter(rng), y + size - jitter(rng)};
        for (int i = 0; i < 3; ++i) {
            t.x[i] = xs[i], t.y[i] = ys[i];
            t.u[i] = (u32)(xs[i] - x) * 2 & 0xFF, t.v[i] = (u32)(ys[i] - y) * 2 & 0xFF;
            t.c[i] = (u16)(rng() & 0x7FFF);
        }
    }
    return out;
}

// Pixels the triangles cover, counted on a cleared VRAM one by one.
int64_t covered(const std::vector<Tri>& tris) {
    std::vector<u16> scratch(W * H, 0);
    sw_init(scratch.data());
    int64_t n = 0;
    for (const Tri& t : tris) {
        sw_draw_flat_triangle(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], 1);
        for (u16& p : scratch)
            if (p) ++n, p = 0;
    }
    return n;
}

void start(u32 filter = 0) {
    sw_set_scale(1);
    sw_init(vram().data());
    sw_set_texture_filter(filter);
    fill_texture();
}

enum Kind { FLAT, GOURAUD, TEX4, TEX15 };

void run_triangles(benchmark::State& state, Kind kind) {
    const std::vector<Tri> tris = make_triangles(1000, (int)state.range(0), 11);
    const int64_t pixels = covered(tris);
    start();
    sw_set_texture_color(128, 128, 128, false);
    const u32 page = kind == TEX4 ? 0x005 : 0x105;   // x 320, 4-bit / 15-bit
    for (auto _ : state) {
        for (const Tri& t : tris) {
            switch (kind) {
            case FLAT:
                sw_draw_flat_triangle(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], t.c[0]);
                break;
            case GOURAUD:
                sw_draw_shaded_triangle(t.x[0], t.y[0], t.c[0], t.x[1], t.y[1], t.c[1], t.x[2],
                                        t.y[2], t.c[2]);
                break;
            default:
                sw_draw_textured_triangle(t.x[0], t.y[0], t.u[0], t.v[0], t.x[1], t.y[1], t.u[1],
                                          t.v[1], t.x[2], t.y[2], t.u[2], t.v[2], 0, 480, page);
                break;
            }
        }
    }
    state.counters["pixels/s"] =
        benchmark::Counter((double)pixels * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_FlatTriangles(benchmark::State& s) { run_triangles(s, FLAT); }
void BM_GouraudTriangles(benchmark::State& s) { run_triangles(s, GOURAUD); }
void BM_Textured4Triangles(benchmark::State& s) { run_triangles(s, TEX4); }
void BM_Textured15Triangles(benchmark::State& s) { run_triangles(s, TEX15); }
BENCHMARK(BM_FlatTriangles)->Arg(16)->Arg(64);
BENCHMARK(BM_GouraudTriangles)->Arg(16)->Arg(64);
BENCHMARK(BM_Textured4Triangles)->Arg(16)->Arg(64);
BENCHMARK(BM_Textured15Triangles)->Arg(16)->Arg(64);

void BM_FillVram(benchmark::State& state) {
    start();
    for (auto _ : state) sw_fill_rect(0, 0, W, H, 0x1234);
    state.counters["pixels/s"] =
        benchmark::Counter((double)W * H * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FillVram);

void BM_FlatRect640x480(benchmark::State& state) {
    start();
    for (auto _ : state) sw_draw_flat_rect(0, 0, 640, 480, 0x1234);
    state.counters["pixels/s"] =
        benchmark::Counter(640.0 * 480 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FlatRect640x480);

// 3,000 textured triangles, half 4-bit and half 15-bit, about 133 pixels each.
const std::vector<Tri>& frame_triangles() {
    static const std::vector<Tri> tris = make_triangles(3000, 21, 21);
    return tris;
}

void BM_TexturedFrameBackend(benchmark::State& state) {
    const std::vector<Tri>& tris = frame_triangles();
    const int64_t pixels = covered(tris);
    start();
    sw_set_texture_color(128, 128, 128, false);
    for (auto _ : state) {
        for (size_t i = 0; i < tris.size(); ++i) {
            const Tri& t = tris[i];
            const u32 page = i % 2 ? 0x005 : 0x105;
            sw_draw_textured_triangle(t.x[0], t.y[0], t.u[0], t.v[0], t.x[1], t.y[1], t.u[1],
                                      t.v[1], t.x[2], t.y[2], t.u[2], t.v[2], 0, 480, page);
        }
    }
    state.counters["pixels"] = (double)pixels;
    state.counters["pixels/s"] =
        benchmark::Counter((double)pixels * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TexturedFrameBackend)->Unit(benchmark::kMillisecond);

// The frame's triangles as GP0 commands 0x24 (textured triangle,
// modulated), alternating between two texture pages.
std::vector<u32> gp0_triangle_words(const std::vector<Tri>& tris) {
    std::vector<u32> words;
    for (size_t i = 0; i < tris.size(); ++i) {
        const Tri& t = tris[i];
        const u32 page = i % 2 ? 0x005 : 0x105, clut = 480u << 6;
        words.push_back(0x24808080);
        for (int k = 0; k < 3; ++k) {
            words.push_back((u32)(t.y[k] & 0x7FF) << 16 | (u32)(t.x[k] & 0x7FF));
            const u32 high = k == 0 ? clut : k == 1 ? page : 0;
            words.push_back(high << 16 | t.v[k] << 8 | t.u[k]);
        }
    }
    return words;
}

// The same frame as GP0 commands 0x24 (textured triangle, modulated).
void BM_TexturedFrameGp0(benchmark::State& state) {
    const std::vector<Tri>& tris = frame_triangles();
    const int64_t pixels = covered(tris);
    start();
    renderer_use_backend(&sw_backend, RENDERER_SOFTWARE);
    gpu_power_on();
    std::copy(vram().begin(), vram().end(), gpu_get_vram());   // texture data
    gpu_write_gp0(0xE3000000);
    gpu_write_gp0(0xE4000000 | 511 << 10 | 1023);
    const std::vector<u32> words = gp0_triangle_words(tris);
    for (auto _ : state)
        for (u32 w : words) gpu_write_gp0(w);
    state.counters["pixels"] = (double)pixels;
    renderer_use_backend(nullptr, RENDERER_SOFTWARE);
}
BENCHMARK(BM_TexturedFrameGp0)->Unit(benchmark::kMillisecond);

// The same frame with widescreen off (0) and in the GTE-squash mode at 16:9
// with the automatic UI squash on (1), in game mode, every word with the
// guest address DMA would give it: the cost of the per-primitive squash,
// shift and clip steps. Compare the two in the same run.
void BM_TexturedFrameGp0Widescreen(benchmark::State& state) {
    const std::vector<Tri>& tris = frame_triangles();
    start();
    renderer_use_backend(&sw_backend, RENDERER_SOFTWARE);
    gpu_power_on();
    std::copy(vram().begin(), vram().end(), gpu_get_vram());
    gpu_write_gp1(0x08000001);   // 320 x 240, shown
    gpu_write_gp1(0x03000000);
    const bool wide = state.range(0) != 0;
    ws_set_full_2d(wide);
    ws_set_auto_ui_squash(wide);
    ws_configure(wide ? 16 : 4, wide ? 9 : 3, 0, false, wide ? 1 : 0);
    gpu_write_gp0(0xE3000000);
    gpu_write_gp0(0xE4000000 | 511 << 10 | 1023);
    const std::vector<u32> words = gp0_triangle_words(tris);
    const u32 list = 0x80100000;   // where the display list would lie
    for (auto _ : state)
        for (size_t i = 0; i < words.size(); ++i) {
            gpu_set_gp0_source_addr(list + 4 * (u32)i);
            gpu_write_gp0(words[i]);
        }
    ws_set_full_2d(false);
    ws_set_auto_ui_squash(false);
    ws_configure(4, 3, 0, false, 0);
    renderer_use_backend(nullptr, RENDERER_SOFTWARE);
}
BENCHMARK(BM_TexturedFrameGp0Widescreen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
