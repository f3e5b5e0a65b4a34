// The variant image's BIOS module against the built-in backend: the module
// is built once with each compiler of the toolchain folder by its
// bios_module_build.py, and every BIOS fixture program of guest/tests/bios
// booted by exe_runner on each prints the same TTY text and stops the same
// way.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

std::string build_path(const std::string& rel) { return std::string(CORVANE_BINARY_DIR) + "/" + rel; }
const std::vector<std::string> k_env = {"PATH=/usr/bin:/bin", "SDL_AUDIODRIVER=dummy"};

// Everything the run printed but the module's load line, and the stop
// line without its cycle count (interrupts may land a few cycles apart).
struct Output {
    std::string tty;
    std::string stop;
};

Output output_of(const ProgramRun& r) {
    Output o;
    std::smatch m;
    const std::string& out = r.out;
    const size_t stop = out.rfind("stop=");
    o.tty = std::regex_replace(out.substr(0, stop == std::string::npos ? out.size() : stop),
                               std::regex("psx_bios_module: loaded [^\n]*\n"), "");
    if (stop != std::string::npos && std::regex_search(out.begin() + (long)stop, out.end(), m, std::regex(R"(stop=\S+ code=\d+)")))
        o.stop = m[0];
    return o;
}

class BiosModuleFixtures : public testing::Test {
protected:
    static void SetUpTestSuite() { dir_ = test_temp_dir("bios-module-fixtures"); }
    static void TearDownTestSuite() { fs::remove_all(dir_); }
    // The variant's module built with compiler ("gcc" or "tcc").
    static ProgramRun build(const std::string& compiler, const std::string& module) {
        const std::string tc = build_path("overlay_toolchain");
        return run_program(tc + "/python/python",
                           {tc + "/bios_module_build.py", "--dump", build_path("bios/openbios_variant.bin"), "--toolchain",
                            tc, "--stem", "TESTVARIANT", "--out", module, "--flavor", "2", "--arch-abi", "linux-x64",
                            "--compiler", compiler},
                           k_env, dir_);
    }
    // A fixture on the built-in backend (no module) or on a module.
    static ProgramRun run(const std::string& fixture, const std::string& module) {
        std::vector<std::string> args = {"--exe", build_path("guest/tests/bios/" + fixture + ".exe"), "--max-cycles",
                                         "400000000"};
        if (!module.empty()) {
            args.insert(args.end(), {"--bios", build_path("bios/openbios_variant.bin"), "--bios-module", module});
        } else {
            args.insert(args.end(), {"--bios", build_path("bios/openbios.bin")});
        }
        return run_program(build_path("tools/exe_runner/exe_runner"), args, k_env, dir_);
    }
    static std::string dir_;
};
std::string BiosModuleFixtures::dir_;

TEST_F(BiosModuleFixtures, EveryFixtureRunsAsOnTheBuiltInBackend) {
    std::vector<std::string> compilers = {"gcc"};
    if (fs::exists(build_path("overlay_toolchain/tcc/tcc"))) compilers.push_back("tcc");
    std::vector<std::string> modules;
    for (const std::string& compiler : compilers) {
        fs::create_directories(dir_ + "/" + compiler);
        modules.push_back(dir_ + "/" + compiler + "/TESTVARIANT.so");
        const ProgramRun built = build(compiler, modules.back());
        ASSERT_EQ(built.exit_code, 0) << compiler << ": " << built.out << built.err;
        ASSERT_TRUE(fs::is_regular_file(modules.back()));
    }
    const char* const fixtures[] = {"libc",   "heap",   "printf", "setjmp",  "system",       "threads",
                                    "critical", "vblank", "timers", "chains", "gpu",          "handler_exit",
                                    "system_error", "exception_hook", "pads_absent", "fetch_bus_error"};
    for (const char* fixture : fixtures) {
        const ProgramRun builtin = run(fixture, "");
        const Output a = output_of(builtin);
        ASSERT_FALSE(a.stop.empty()) << fixture << ": " << builtin.out << builtin.err;
        for (const std::string& module : modules) {
            const ProgramRun native = run(fixture, module);
            const Output b = output_of(native);
            EXPECT_NE(native.out.find("psx_bios_module: loaded " + module + " (TESTVARIANT, CRC "), std::string::npos)
                << fixture << ": " << native.out << native.err;
            EXPECT_EQ(b.stop, a.stop) << fixture << " on " << module << ": " << native.out << native.err;
            EXPECT_EQ(b.tty, a.tty) << fixture << " on " << module;
        }
    }
}

}  // namespace
