// The default game as a whole process: the program started with no game
// and no disc named (so it plays the default game), headless, the
// software renderer and the game translated, until it ends by itself after
// a fixed number of frames. Frames per second from start to exit, start-up
// and the BIOS's boot included; the console's real time is 60 frames a
// second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/process.h"

namespace {

constexpr int FRAMES = 1200;

void BM_DefaultGameHeadless(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path program = fs::path(CORVANE_BINARY_DIR) / "corvane";
    const fs::path cards = fs::temp_directory_path() / ("corvane-bench-cards-" + std::to_string(getpid()));
    setenv("CORVANE_EXIT_AFTER_FRAMES", std::to_string(FRAMES).c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    double seconds = 0;
    for (auto _ : state) {
        fs::remove_all(cards);
        const auto start = std::chrono::steady_clock::now();
        const ProcessResult r =
            platform_run_capture({program.string(), "--headless", "--memcard-dir", cards.string()}, false, 1 << 20);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!r.started || r.exit_code != 0 || r.out.find("corvane: exit after frame") == std::string::npos) {
            state.SkipWithError("the program did not run to its last frame");
            break;
        }
        state.SetIterationTime(seconds);
    }
    fs::remove_all(cards);
    state.counters["frames_per_second"] = seconds > 0 ? FRAMES / seconds : 0;
    state.counters["times_real_time"] = seconds > 0 ? FRAMES / seconds / 60.0 : 0;
}
BENCHMARK(BM_DefaultGameHeadless)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace
