// The default game as a whole process: the program started with no game
// and no disc named (so it plays the default game), headless, the
// software renderer and the game translated, until it ends by itself after
// a fixed number of frames. Frames per second from start to exit, start-up
// and the BIOS's boot included; the console's real time is 60 frames a
// second.
//
// Each iteration runs the program twice, with the idle skip off and on
// (PSX_IDLE_SKIP=0 and =1), one right after the other, so that the ratio
// of the two holds on a loaded machine. Both runs must end on the same
// VRAM checksum: the skip only leaves out loop iterations that wait.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench/bench_ratio.h"
#include "platform/process.h"

namespace {

constexpr int FRAMES = 1200;

struct GameRun {
    bool ok = false;
    double seconds = 0;
    std::string exit_line;   // "corvane: exit after frame N: vram_crc32=..." up to the checksum
};

GameRun run_game(bool idle_skip) {
    namespace fs = std::filesystem;
    const fs::path program = fs::path(CORVANE_BINARY_DIR) / "corvane";
    const fs::path cards = fs::temp_directory_path() / ("corvane-bench-cards-" + std::to_string(getpid()));
    setenv("CORVANE_EXIT_AFTER_FRAMES", std::to_string(FRAMES).c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("PSX_IDLE_SKIP", idle_skip ? "1" : "0", 1);
    fs::remove_all(cards);
    GameRun out;
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r =
        platform_run_capture({program.string(), "--headless", "--memcard-dir", cards.string()}, false, 1 << 20);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fs::remove_all(cards);
    const size_t at = r.out.find("corvane: exit after frame");
    out.ok = r.started && r.exit_code == 0 && at != std::string::npos;
    if (out.ok) {
        const size_t crc = r.out.find("vram_crc32=", at);
        out.exit_line = r.out.substr(at, crc == std::string::npos ? 0 : crc + 19 - at);
    }
    return out;
}

void BM_DefaultGameHeadless(benchmark::State& state) {
    BenchBest best;   // subject: the skip on; reference: off
    for (auto _ : state) {
        const GameRun off = run_game(false), on = run_game(true);
        if (!off.ok || !on.ok) {
            state.SkipWithError("the program did not run to its last frame");
            break;
        }
        if (off.exit_line != on.exit_line) {
            state.SkipWithError(("the idle skip changed the picture: " + off.exit_line + " / " + on.exit_line).c_str());
            break;
        }
        best.note(on.seconds, off.seconds);
        state.SetIterationTime(on.seconds);
    }
    unsetenv("PSX_IDLE_SKIP");
    if (best.reference >= 1e30) return;
    state.counters["skip_frames_per_second"] = FRAMES / best.subject;
    state.counters["no_skip_frames_per_second"] = FRAMES / best.reference;
    state.counters["skip_times_real_time"] = FRAMES / best.subject / 60.0;
    state.counters["no_skip_times_real_time"] = FRAMES / best.reference / 60.0;
    state.counters["skip_speedup"] = best.reference / best.subject;
}
BENCHMARK(BM_DefaultGameHeadless)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(5);

}  // namespace
