// Texture-pack work on the draw and dump paths. XXH3-64 over VRAM as the
// names and lookups take it, staged through the stack buffer (aim: 5 GB/s),
// against one XXH3-64 call over the same bytes; and one 256x256 PNG dump
// written by the dump writer (exclusive temporary file, PNG, publish; aim:
// 1 ms), against writing the same raw bytes to a new file. The draw-time
// lookup: one answer from the memo (aim: 0.5 us), against one probe of a
// plain hash map; 5,000 lookups of a busy frame whose uploads emptied the
// memo (aim: 3 ms), against 5,000 such probes; and one VRAM write noted over
// 8,192 tracked fragments (aim: 50 us), against a bare overlap test of
// 8,192 rectangles.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>
#include <xxhash.h>

#include "bench/bench_ratio.h"
#include "hd_textures/names/vram_hash.h"
#include "hd_textures/packs/yaml_pack.h"
#include "hd_textures/tracking/page_candidates.h"
#include "hd_textures/tracking/texture_query.h"
#include "hd_textures/tracking/vram_tracking.h"
#include "hd_textures/workers/dump_writer.h"

#include <unordered_map>

namespace {
namespace fs = std::filesystem;

std::vector<u16> make_vram() {
    std::vector<u16> vram(VRAM_HALFWORDS);
    for (size_t i = 0; i < vram.size(); ++i) vram[i] = (u16)(i * 40503u + (i >> 9));
    return vram;
}

void BM_HashVramWords(benchmark::State& state) {
    const std::vector<u16> vram = make_vram();
    BenchBest best;
    for (auto _ : state) {
        const double t0 = bench_thread_seconds();
        benchmark::DoNotOptimize(hash_vram_words(vram.data(), vram.size()));
        const double t1 = bench_thread_seconds();
        benchmark::DoNotOptimize(XXH3_64bits(vram.data(), vram.size() * 2));
        const double t2 = bench_thread_seconds();
        best.note(t1 - t0, t2 - t1);
    }
    state.counters["staged_GB_per_s"] = (double)(vram.size() * 2) / best.subject * 1e-9;
    state.counters["one_call_GB_per_s"] = (double)(vram.size() * 2) / best.reference * 1e-9;
    state.counters["staged_x"] = best.ratio();
}
BENCHMARK(BM_HashVramWords)->Unit(benchmark::kMicrosecond);

// A texture page's rectangle (64 halfwords by 256 rows): row pieces.
void BM_HashVramRect(benchmark::State& state) {
    const std::vector<u16> vram = make_vram();
    std::vector<u16> rows(64 * 256);
    for (u32 y = 0; y < 256; ++y)
        for (u32 x = 0; x < 64; ++x) rows[y * 64 + x] = vram[(y + 100) * 1024 + 512 + x];
    BenchBest best;
    for (auto _ : state) {
        const double t0 = bench_thread_seconds();
        benchmark::DoNotOptimize(hash_vram_rect(vram.data(), vram.size(), 512, 100, 64, 256));
        const double t1 = bench_thread_seconds();
        benchmark::DoNotOptimize(XXH3_64bits(rows.data(), rows.size() * 2));
        const double t2 = bench_thread_seconds();
        best.note(t1 - t0, t2 - t1);
    }
    state.counters["rect_GB_per_s"] = (double)(rows.size() * 2) / best.subject * 1e-9;
    state.counters["rect_x"] = best.ratio();
}
BENCHMARK(BM_HashVramRect)->Unit(benchmark::kMicrosecond);

void BM_Dump256(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("corvane-bench-dump-" + std::to_string(getpid()));
    fs::create_directories(dir);
    auto image = std::make_shared<Image>();
    image->width = image->height = 256;
    image->rgba.resize(256 * 256 * 4);
    for (size_t i = 0; i < image->rgba.size(); ++i) image->rgba[i] = (u8)(i * 7 + i / 1021);
    BenchBest best;
    u64 n = 0;
    for (auto _ : state) {
        const fs::path png = dir / ("dump-" + std::to_string(n) + ".png");
        const fs::path raw = dir / ("raw-" + std::to_string(n++) + ".bin");
        std::string error;
        const double t0 = bench_wall_seconds();
        if (!write_texture_dump(DumpJob{png, image}, &error)) state.SkipWithError(error.c_str());
        const double t1 = bench_wall_seconds();
        std::FILE* f = std::fopen(raw.c_str(), "wb");
        std::fwrite(image->rgba.data(), 1, image->rgba.size(), f);
        std::fclose(f);
        const double t2 = bench_wall_seconds();
        best.note(t1 - t0, t2 - t1);
        std::error_code ec;
        fs::remove(png, ec);
        fs::remove(raw, ec);
    }
    state.counters["dump_ms"] = best.subject * 1e3;
    state.counters["raw_write_ms"] = best.reference * 1e3;
    state.counters["dump_x"] = best.ratio();
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_Dump256)->Unit(benchmark::kMillisecond);

// A pack without a folder on disk, its tracking driven directly.
struct LookupScene {
    LookupScene() : vram(make_vram()) {
        char error[256];
        const fs::path root = fs::temp_directory_path() / ("corvane-bench-pack-" + std::to_string(getpid()));
        if (!load_yaml_texture_pack(root.c_str(), &pack, error, sizeof error)) pack = nullptr;
    }
    ~LookupScene() { free_yaml_texture_pack(pack); }
    YamlTexturePack* pack = nullptr;
    std::vector<u16> vram;

    // A P4 name of 64 x 64 texels at row y of its region, whole palette at
    // (0, 480).
    TextureName p4_name(u8 kind, u64 texture_hash, u16 vram_width, u16 vram_height, u16 y) const {
        TextureName n{};
        n.kind = kind;
        n.mode = TEXTURE_MODE_P4;
        n.texture_hash = texture_hash;
        n.palette_hash = hash_vram_words(vram.data() + 480 * 1024, 16);
        n.vram_width = vram_width;
        n.vram_height = vram_height;
        n.y = y;
        n.width = 64;
        n.height = 64;
        n.palette_last = 15;
        return n;
    }
    // 48 uploads of 16 x 64 halfwords over pages 4..15 (P4), each with a
    // replacement covering it, and a texpage replacement per page.
    void fill() {
        for (u32 i = 0; i < 48; ++i) {
            const u32 x = 256 + i * 16, y = 0;
            // The upload's pixels are what those VRAM rows already hold.
            std::vector<u16> pixels(16 * 64);
            for (u32 r = 0; r < 64; ++r)
                for (u32 c = 0; c < 16; ++c) pixels[r * 16 + c] = vram[(size_t)(y + r) * 1024 + x + c];
            note_vram_upload(pack, (i32)x, (i32)y, 16, 64, pixels.data());
            const TextureName n = p4_name(TEXTURE_KIND_UPLOAD, pack->fragments.back().source->texture_hash, 16, 64, 0);
            add_replacement_entry(pack, n, "/replacements/u" + std::to_string(i) + ".png");
        }
        for (u32 page = 4; page < 16; ++page) {
            const u64 hash = hash_vram_rect(vram.data(), vram.size(), (u16)(page * 64), 64, 16, 64);
            const TextureName n = p4_name(TEXTURE_KIND_PAGE, hash, 64, 256, 64);
            add_replacement_entry(pack, n, "/replacements/p" + std::to_string(page) + ".png");
        }
    }
    // The k-th of 250 distinct draws over pages 4..15.
    TextureQuery query(u32 k) const {
        const u8 u = (u8)(k % 8 * 16), v = (u8)(k / 8 % 16 * 8);
        return TextureQuery{(u16)((4 + k % 12) * 64), 0, TEXTURE_MODE_P4, u, (u8)(u + 15), v, (u8)(v + 31),
                            0, 480, vram.data(), vram.size()};
    }
};

void BM_LookupMemoHit(benchmark::State& state) {
    LookupScene scene;
    if (!scene.pack) return state.SkipWithError("no pack");
    scene.fill();
    const TextureQuery q = scene.query(3);
    PageCandidate out[64];
    size_t count = 0;
    find_page_candidates(scene.pack, &q, 0, out, 64, &count);   // now memoized
    std::unordered_map<u64, u64> plain;
    for (u64 i = 0; i < 256; ++i) plain[i * 0x9E3779B97F4A7C15ull] = i;
    constexpr int k_batch = 1000;
    BenchBest best;
    for (auto _ : state) {
        const double t0 = bench_thread_seconds();
        for (int i = 0; i < k_batch; ++i) benchmark::DoNotOptimize(find_page_candidates(scene.pack, &q, 0, out, 64, &count));
        const double t1 = bench_thread_seconds();
        for (int i = 0; i < k_batch; ++i) benchmark::DoNotOptimize(plain.find((u64)(i & 255) * 0x9E3779B97F4A7C15ull));
        const double t2 = bench_thread_seconds();
        best.note((t1 - t0) / k_batch, (t2 - t1) / k_batch);
    }
    state.counters["hit_us"] = best.subject * 1e6;
    state.counters["map_probe_us"] = best.reference * 1e6;
    state.counters["hit_x"] = best.ratio();
    state.counters["candidates"] = (double)count;
}
BENCHMARK(BM_LookupMemoHit)->Unit(benchmark::kMicrosecond);

// A busy frame: uploads emptied the memo, then 5,000 textured draws over
// 250 distinct areas.
void BM_BusyFrameLookups(benchmark::State& state) {
    LookupScene scene;
    if (!scene.pack) return state.SkipWithError("no pack");
    scene.fill();
    std::vector<TextureQuery> draws;
    for (u32 i = 0; i < 5000; ++i) draws.push_back(scene.query(i * 7919 % 250));
    std::unordered_map<u64, u64> plain;
    for (u64 i = 0; i < 256; ++i) plain[i * 0x9E3779B97F4A7C15ull] = i;
    PageCandidate out[64];
    size_t count = 0;
    u64 answered = 0;
    BenchBest best;
    for (auto _ : state) {
        scene.pack->lookup_cache.clear();
        scene.pack->region_hash_cache.clear();
        const double t0 = bench_thread_seconds();
        for (const TextureQuery& q : draws) answered += find_page_candidates(scene.pack, &q, 0, out, 64, &count) == 1;
        const double t1 = bench_thread_seconds();
        for (u32 i = 0; i < 5000; ++i) benchmark::DoNotOptimize(plain.find((u64)(i % 250) * 0x9E3779B97F4A7C15ull));
        const double t2 = bench_thread_seconds();
        best.note(t1 - t0, t2 - t1);
    }
    state.counters["frame_ms"] = best.subject * 1e3;
    state.counters["map_probes_ms"] = best.reference * 1e3;
    state.counters["frame_x"] = best.ratio();
    state.counters["answered_share"] = (double)answered / (5000.0 * (double)state.iterations());
}
BENCHMARK(BM_BusyFrameLookups)->Unit(benchmark::kMillisecond);

// 8,192 uploads of 8 x 8 halfwords tile VRAM; each write cuts one of them
// (the upload is noted again, untimed, for the next round).
void BM_WriteOver8192Fragments(benchmark::State& state) {
    LookupScene scene;
    if (!scene.pack) return state.SkipWithError("no pack");
    YamlTexturePack* pack = scene.pack;
    for (u32 i = 0; i < 8192; ++i) {
        const u32 x = i % 128 * 8, y = i / 128 * 8;
        std::vector<u16> tile(64);
        for (u32 r = 0; r < 8; ++r)
            for (u32 c = 0; c < 8; ++c) tile[r * 8 + c] = scene.vram[(size_t)(y + r) * 1024 + x + c];
        note_vram_upload(pack, (i32)x, (i32)y, 8, 8, tile.data());
    }
    if (pack->fragments.size() != 8192) return state.SkipWithError("tiles not tracked");
    std::vector<VramRect> plain;
    for (const UploadFragment& f : pack->fragments) plain.push_back(VramRect{f.x, f.y, f.width, f.height});
    std::vector<u16> tile(64, 0x1234);
    BenchBest best;
    u32 n = 0;
    for (auto _ : state) {
        const u32 i = n++ * 2654435761u % 8192;
        const i32 x = (i32)(i % 128 * 8), y = (i32)(i / 128 * 8);
        const VramRect hit{(u32)x + 2, (u32)y + 2, 2, 2};
        const double t0 = bench_thread_seconds();
        note_vram_write(pack, x + 2, y + 2, 2, 2);
        const double t1 = bench_thread_seconds();
        u32 touched = 0;
        for (const VramRect& r : plain) touched += rects_overlap(r, hit);
        benchmark::DoNotOptimize(touched);
        const double t2 = bench_thread_seconds();
        best.note(t1 - t0, t2 - t1);
        note_vram_upload(pack, x, y, 8, 8, tile.data());
    }
    state.counters["write_us"] = best.subject * 1e6;
    state.counters["overlap_pass_us"] = best.reference * 1e6;
    state.counters["write_x"] = best.ratio();
    state.counters["fragments"] = (double)pack->fragments.size();
}
BENCHMARK(BM_WriteOver8192Fragments)->Unit(benchmark::kMicrosecond);

}  // namespace
