// The native tier from start-up on the default game, end to end: with
// [runtime] overlay_cache = true and the build's toolchain folder beside
// the program, the bootstrap places the capture store and configures the
// gcc tier; the run's shutdown writes the overlay's capture; the compile
// command the bootstrap composes (read back from the autocompile
// configuration) fills the cache; and the next launch runs the overlay
// natively, drawing the same frame. A capture path the store refuses
// leaves the game running without the tier.
#include "core/dispatch/native_port.h"
#include "native_tier/autocompile/autocompile_config.h"
#include "native_tier/capture/capture_store.h"
#include "native_tier/exec/native_exec.h"
#include "native_tier/native_frame.h"
#include "native_tier/overlay_bootstrap.h"
#include "native_tier/warm/warm_loader.h"
#include "platform/env.h"
#include "tests/app/startup/overlay_program_util.h"
#include "tests/support/json_query.h"
#include "tests/support/run_program.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using overlay_program::exit_line;
using overlay_program::ExitLine;
using overlay_program::k_toolchain;
using overlay_program::OverlayTierProgram;

// The command the bootstrap composes for this folder, as the autocompile
// configuration keeps it; the tier this process booted for it is dropped.
std::vector<std::string> composed_command(const fs::path& dir) {
    OverlayBootstrapArgs args;
    args.exe_dir = dir.string();
    args.project_root = (dir / "demo").string();
    args.game_id = "CRVN-00001";
    args.game_config_path = (dir / "demo" / "game.toml").string();
    for (const char* v : {"PSX_OVERLAY_CAPTURES", "PSX_OVERLAY_CAPTURE_ROOT", "PSX_OVERLAY_AUTOCOMPILE_CMD",
                          "PSX_OVERLAY_AUTOCOMPILE_OFF", "PSX_OVERLAY_BACKEND"})
        env_unset(v);
    testing::internal::CaptureStdout();
    overlay_bootstrap_run(args);
    testing::internal::GetCapturedStdout();
    std::vector<std::string> argv = autocompile_get_command_argv();
    capture_store_reset();
    native_install_port(nullptr);
    native_exec_reset();
    native_warm_reset();
    capture_set_autocap_enabled(false);
    autocompile_config_reset();
    return argv;
}

TEST_F(OverlayTierProgram, CapturedOverlayCompiledByTheComposedCommandRunsNatively) {
    const std::string base = dir_.string();
    // Autocompile during play would compile the capture first (its own
    // test): here the composed command does it, after the run.
    const ::ProgramRun first = headless(dir_, "cards-1", 420, {"PSX_OVERLAY_AUTOCOMPILE_OFF=1"});
    ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
    std::string gcc;
    std::ifstream(k_toolchain / "compiler.txt") >> gcc;
    EXPECT_NE(first.out.find("corvane: additive overlay capture store = " + base + "/overlay_captures.json (+ .d history)\n"
                             "corvane: gcc tier using bundled toolchain (" + base + "/overlay_toolchain) with " + gcc +
                             "\n"),
              std::string::npos)
        << first.out;
    EXPECT_NE(first.out.find("corvane: overlay autocompile disabled by environment\n"), std::string::npos) << first.out;
    const ExitLine interpreted = exit_line(first.out, 420);
    ASSERT_TRUE(interpreted.found) << first.out;
    ASSERT_GT(interpreted.overlay, 0u) << "the overlay did not run";
    // The shutdown flush wrote the overlay's capture.
    const JsonQuery capture = json_query(base + "/overlay_captures.json",
                                         {"r[0]['load_addr']", "'0x80080000' in r[0]['dispatch_entry_pcs'] and len(r[0]['executed_pcs']) > 0"});
    ASSERT_TRUE(capture.valid) << capture.error;
    EXPECT_EQ(capture.values[0], "0x80080000");
    EXPECT_EQ(capture.values[1], "true");

    const std::vector<std::string> argv = composed_command(dir_);
    ASSERT_GT(argv.size(), 2u);
    EXPECT_EQ(argv[0], base + "/overlay_toolchain/python/python");
    const ::ProgramRun compiled = run_program(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()),
                                              {"PATH=/usr/bin:/bin"}, base + "/demo");
    ASSERT_EQ(compiled.exit_code, 0) << compiled.out << compiled.err;
    EXPECT_NE(compiled.out.find("PSX_SHARD_PUBLISHED " + base + "/cache/"), std::string::npos) << compiled.out;
    EXPECT_NE(compiled.out.find(" failed=0 skipped=0"), std::string::npos) << compiled.out;

    const ::ProgramRun second = headless(dir_, "cards-2", 420);
    ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
    const ExitLine native = exit_line(second.out, 420);
    ASSERT_TRUE(native.found) << second.out;
    EXPECT_LT(native.overlay * 100, interpreted.overlay) << "the overlay still runs in the interpreter";
    EXPECT_EQ(native.vram_crc, interpreted.vram_crc);
    const JsonQuery report = json_query(base + "/psx_last_run_report.json",
                                        {"r['overlay_loader']['disp_native'] > 0", "r['overlay_loader']['active']"});
    ASSERT_TRUE(report.valid) << report.error;
    EXPECT_EQ(report.values[0], "true");
    EXPECT_EQ(report.values[1], "1");
}

TEST_F(OverlayTierProgram, RefusedCapturePathBootsTheGameWithoutTheTier) {
    // The program in a folder so deep that no capture path beside it fits.
    fs::path deep = dir_;
    while (deep.string().size() < 800) deep /= std::string(200, 'd');
    ASSERT_TRUE(default_game_copy(deep.string()));
    enable_overlay_cache(deep);
    const ::ProgramRun run = headless(deep, "cards", 60);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("corvane: overlay cache init failed: overlay capture path exceeds runtime limit\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.find("additive overlay capture store"), std::string::npos);
    EXPECT_TRUE(exit_line(run.out, 60).found) << run.out;
    const JsonQuery report = json_query((deep / "psx_last_run_report.json").string(), {"r['overlay_loader']['active']"});
    ASSERT_TRUE(report.valid) << report.error;
    EXPECT_EQ(report.values[0], "0");
}

}  // namespace
