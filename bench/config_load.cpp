// Loading game.toml at start-up: the complete fixture with every section
// (alone, and with the fingerprint start-up takes of it), and a small file
// whose image values come from the executable's header.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "config/game_config.h"
#include "core/boot/exe_image.h"

namespace fs = std::filesystem;

// Times config_load_game_toml on a path, with paths and generated files prepared before the timed
// loops. Two cases time the load alone and with config_fingerprint_recompiler_lists; a third times
// the fingerprint alone, on one config loaded up front. The last writes its own small input and
// removes it after its loop.
static void BM_LoadFullGameToml(benchmark::State& state) {
    const fs::path file = fs::path(CORVANE_SOURCE_DIR) / "tests/config/data/full_game.toml";
    for (auto _ : state) {
        GameConfig cfg = config_load_game_toml(file);
        benchmark::DoNotOptimize(cfg.runtime.renderer);
    }
}
BENCHMARK(BM_LoadFullGameToml)->Unit(benchmark::kMicrosecond);

static void BM_LoadAndFingerprintFullGameToml(benchmark::State& state) {
    const fs::path file = fs::path(CORVANE_SOURCE_DIR) / "tests/config/data/full_game.toml";
    for (auto _ : state) {
        GameConfig cfg = config_load_game_toml(file);
        benchmark::DoNotOptimize(config_fingerprint_recompiler_lists(cfg));
    }
}
BENCHMARK(BM_LoadAndFingerprintFullGameToml)->Unit(benchmark::kMicrosecond);

static void BM_FingerprintFullGameToml(benchmark::State& state) {
    const GameConfig cfg = config_load_game_toml(fs::path(CORVANE_SOURCE_DIR) / "tests/config/data/full_game.toml");
    for (auto _ : state) benchmark::DoNotOptimize(config_fingerprint_recompiler_lists(cfg));
}
BENCHMARK(BM_FingerprintFullGameToml)->Unit(benchmark::kMicrosecond);

static void BM_LoadWithHeaderAutoDetect(benchmark::State& state) {
    // The process id keeps two benchmark runs at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("corvane-bench-config-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // A 340 KiB executable: the loader reads and checks it whole.
    const u32 text_size = 0x55000;
    // Zero-filled, and exactly as long as the header plus the text size that the header declares.
    std::string exe(EXE_HEADER_SIZE + text_size, '\0');
    std::memcpy(exe.data(), "PS-X EXE", 8);
    // The entry lies 0x1540 bytes into the text, which spans 0x80010000 up to 0x80065000.
    const u32 words[][2] = {{EXE_OFF_ENTRY_PC, 0x80011540}, {EXE_OFF_LOAD_ADDRESS, 0x80010000},
                            {EXE_OFF_TEXT_SIZE, text_size}};
    // Stores each word low byte first whatever the host's byte order: 0x80011540 becomes 40 15 01
    // 80.
    for (const auto& w : words)
        for (int i = 0; i < 4; ++i) exe[w[0] + i] = (char)(w[1] >> (8 * i));
    // Each temporary stream is destroyed at the end of its statement, which flushes and closes the
    // file before the loop loads it.
    std::ofstream(dir / "game.exe", std::ios::binary) << exe;
    std::ofstream(dir / "game.toml") << "[game]\nname = \"Demo\"\nexe = \"game.exe\"\n[recompiler]\nseeds = \"s\"\n";
    for (auto _ : state) {
        GameConfig cfg = config_load_game_toml(dir / "game.toml");
        benchmark::DoNotOptimize(cfg.text_size);
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_LoadWithHeaderAutoDetect)->Unit(benchmark::kMicrosecond);
