// The autocompile loop on the default game: with the overlay cache on and
// an empty cache, the periodic capture takes the overlay once it has run
// enough, one run of the build's toolchain compiles it with gcc, the
// announced module is published during play and the overlay runs natively
// from then on, drawing what a run without the cache draws; the next
// launch finds the module and compiles nothing.
#include "tests/app/startup/overlay_program_util.h"
#include "tests/support/json_query.h"

#include <regex>
#include <set>

namespace {

using overlay_program::exit_line;
using overlay_program::OverlayTierProgram;
namespace fs = std::filesystem;

// Frames enough for the first check, a snapshot, a compile of a couple of
// seconds on a busy machine and the publication, with room to spare.
constexpr int k_frames = 1200;

// The sum of "<key>=+N" over the performance cadence lines.
unsigned long long cadence_sum(const std::string& out, const std::string& key) {
    unsigned long long sum = 0;
    const std::regex number(key + "=\\+([0-9]+)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), number); it != std::sregex_iterator(); ++it)
        sum += std::stoull((*it)[1]);
    return sum;
}

std::set<std::string> cache_files(const fs::path& cache) {
    std::set<std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(cache, ec); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) files.insert(it->path().string() + "@" + std::to_string(it->file_size()));
    return files;
}

TEST_F(OverlayTierProgram, TheOverlayIsCapturedCompiledAndPublishedDuringPlay) {
    const std::vector<std::string> perf = {"PSX_RUNTIME_PERF_DIAG=1", "PSX_RUNTIME_PERF_DIAG_MS=1000"};
    const ::ProgramRun first = headless(dir_, "cards-1", k_frames, perf);
    ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
    const std::string base = dir_.string();
    EXPECT_NE(first.out.find("corvane: overlay autocompile enabled (gcc); cache=" + base + "/cache; captures=" + base +
                             "/overlay_captures.json\n"),
              std::string::npos)
        << first.out;
    const auto native_line = exit_line(first.out, k_frames);
    ASSERT_TRUE(native_line.found) << first.out;
    EXPECT_EQ(cadence_sum(first.out, "capture triggers"), 1u) << first.out;
    EXPECT_GE(cadence_sum(first.out, "loads"), 1u) << first.out;
    EXPECT_GT(cadence_sum(first.out, "overlay native"), 0u) << first.out;
    const JsonQuery report = json_query((dir_ / "psx_last_run_report.json").string(),
                                        {"r['overlay_loader']['disp_native'] > 0"});
    ASSERT_TRUE(report.valid) << report.error;
    EXPECT_EQ(report.values[0], "true");
    const std::set<std::string> compiled = cache_files(dir_ / "cache");
    ASSERT_FALSE(compiled.empty());

    // The same frame without the cache.
    const fs::path plain = dir_ / "plain";
    ASSERT_TRUE(default_game_copy(plain.string()));
    const ::ProgramRun off = headless(plain, "cards", k_frames);
    ASSERT_EQ(off.exit_code, 0) << off.out << off.err;
    const auto interpreted_line = exit_line(off.out, k_frames);
    ASSERT_TRUE(interpreted_line.found) << off.out;
    EXPECT_EQ(native_line.vram_crc, interpreted_line.vram_crc);

    // The next launch runs the module from the cache and compiles nothing.
    const ::ProgramRun next = headless(dir_, "cards-2", 600, perf);
    ASSERT_EQ(next.exit_code, 0) << next.out << next.err;
    EXPECT_EQ(cadence_sum(next.out, "capture triggers"), 0u) << next.out;
    EXPECT_GT(cadence_sum(next.out, "overlay native"), 0u) << next.out;
    EXPECT_EQ(cache_files(dir_ / "cache"), compiled);
}

}  // namespace
