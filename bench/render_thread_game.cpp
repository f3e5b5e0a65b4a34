// The default game windowed at 2x under Xvfb on llvmpipe, as a whole
// process (started with no game and no disc named), in render-thread mode
// against direct mode: frames per second from start to its exit after a
// fixed number of frames, start-up and the BIOS's boot included. Windowed
// runs are paced to the console's 59.94 frames a second, so the figures
// top out there; the emulation thread's busy share from the frame report
// shows what the render thread takes off it.
//
// Each iteration runs both modes one right after the other, so that their
// ratio holds on a loaded machine; both must end on the same VRAM checksum.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench/bench_ratio.h"
#include "platform/process.h"

namespace {

constexpr int FRAMES = 900;

struct GameRun {
    bool ok = false;
    double seconds = 0;
    double emu_busy = 0;     // the last frame report's share, percent
    std::string exit_line;   // "corvane: exit after frame N: vram_crc32=..." up to the checksum
};

GameRun run_game(bool render_thread) {
    namespace fs = std::filesystem;
    const fs::path program = fs::path(CORVANE_BINARY_DIR) / "corvane";
    const fs::path cards = fs::temp_directory_path() / ("corvane-bench-rt-cards-" + std::to_string(getpid()));
    setenv("CORVANE_EXIT_AFTER_FRAMES", std::to_string(FRAMES).c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("PSX_INTERNAL_RESOLUTION", "480", 1);
    setenv("PSX_FRAME_REPORT_MS", "1000", 1);
    setenv("PSX_RENDER_THREAD", render_thread ? "1" : "0", 1);
    fs::remove_all(cards);
    GameRun out;
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r = platform_run_capture(
        {"/usr/bin/xvfb-run", "-a", program.string(), "--renderer", "opengl", "--memcard-dir", cards.string()}, false,
        1 << 20);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fs::remove_all(cards);
    const size_t at = r.out.find("corvane: exit after frame");
    out.ok = r.started && r.exit_code == 0 && at != std::string::npos &&
             (!render_thread || r.out.find("corvane: render thread on (") != std::string::npos);
    if (out.ok) {
        const size_t crc = r.out.find("vram_crc32=", at);
        out.exit_line = r.out.substr(at, crc == std::string::npos ? 0 : crc + 19 - at);
    }
    const size_t busy = r.out.rfind(" emu_busy=");
    if (busy != std::string::npos) std::sscanf(r.out.c_str() + busy, " emu_busy=%lf", &out.emu_busy);
    return out;
}

void BM_RenderThreadWindowed2x(benchmark::State& state) {
    BenchBest best;   // subject: render-thread mode; reference: direct
    double rt_busy = 0, direct_busy = 0;
    for (auto _ : state) {
        const GameRun direct = run_game(false), threaded = run_game(true);
        if (!direct.ok || !threaded.ok) {
            state.SkipWithError("the program did not run to its last frame (or the render thread did not start)");
            break;
        }
        if (direct.exit_line != threaded.exit_line) {
            state.SkipWithError(("the modes ended apart: " + direct.exit_line + " / " + threaded.exit_line).c_str());
            break;
        }
        best.note(threaded.seconds, direct.seconds);
        rt_busy = threaded.emu_busy, direct_busy = direct.emu_busy;
        state.SetIterationTime(threaded.seconds);
    }
    unsetenv("PSX_RENDER_THREAD");
    if (best.reference >= 1e30) return;
    state.counters["render_thread_fps"] = FRAMES / best.subject;
    state.counters["direct_fps"] = FRAMES / best.reference;
    state.counters["fps_ratio"] = best.reference / best.subject;
    state.counters["render_thread_emu_busy_pct"] = rt_busy;
    state.counters["direct_emu_busy_pct"] = direct_busy;
}
BENCHMARK(BM_RenderThreadWindowed2x)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace
