// The program itself with a BIOS and a disc: headless to the scheduler call
// and back, the refused netplay start, PSX_EXIT_HALT, and a windowed run
// under Xvfb. The BIOS is the built-in one (it boots no disc yet: its shell
// declines and the guest's top-level dispatch returns); the disc is written
// by mkdisc. The program runs from a copy in a scratch folder with the
// build's image as bios/openbios.bin.
#include "core/abi/bios_backend.h"
#include "platform/hash_crc32.h"
#include "tests/support/json_query.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
const char k_xvfb_run[] = "/usr/bin/xvfb-run";

std::vector<u8> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Lines appear in this order (others may come between them).
::testing::AssertionResult in_order(const std::string& text, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& l : lines) {
        const size_t found = text.find(l, at);
        if (found == std::string::npos) return ::testing::AssertionFailure() << "missing after " << at << ": " << l << "\n" << text;
        at = found + l.size();
    }
    return ::testing::AssertionSuccess();
}

class ProgramRun_ : public testing::Test {
  protected:
    void SetUp() override {
        const fs::path built = fs::path(CORVANE_BINARY_DIR) / "bios" / "openbios.bin";
        const std::vector<u8> image = read_bytes(built);
        const BiosBackend* builtin = backend_find_builtin();
        if (image.empty() || !builtin || crc32_compute(image.data(), image.size()) != builtin->info->image_crc32)
            GTEST_SKIP() << "the build has no image of its built-in BIOS";
        const fs::path mkdisc = fs::path(CORVANE_BINARY_DIR) / "tools" / "mkdisc" / "mkdisc";
        if (!fs::exists(mkdisc)) GTEST_SKIP() << "mkdisc is not built";
        dir_ = test_temp_dir("program-run");
        fs::create_directories(dir_ / "bios");
        fs::create_directories(dir_ / "files");
        fs::copy_file(built, dir_ / "bios" / "openbios.bin");
        fs::copy_file(fs::path(CORVANE_BINARY_DIR) / "corvane", dir_ / "corvane");
        std::ofstream(dir_ / "files" / "SYSTEM.CNF") << "BOOT = cdrom:\\GAME.EXE;1\r\nTCB = 4\r\n";
        std::ofstream(dir_ / "files" / "GAME.EXE") << std::string(4096, 'x');
        const ProgramRun made = run_program(mkdisc.string(), {(dir_ / "files").string(), (dir_ / "disc.cue").string()}, {},
                                            dir_.string());
        ASSERT_EQ(made.exit_code, 0) << made.err;
        // The stop signals and a leaked D-Bus or Mesa allocation are not ours
        // (Mesa's frames drawn through SDL's renderer leave some behind once
        // the driver is unloaded).
        std::ofstream(dir_ / "lsan.supp") << "leak:libdbus-1.so\nleak:libGLX_mesa.so\nleak:libSDL2\n";
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    ::ProgramRun run(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
        env.push_back("PATH=/usr/bin:/bin");
        return run_program((dir_ / "corvane").string(), args, env, dir_.string());
    }
    JsonQuery query(const char* file, const std::vector<std::string>& expressions) {
        return json_query((dir_ / file).string(), expressions);
    }
    fs::path dir_;
};
}  // namespace

TEST_F(ProgramRun_, HeadlessRunsTheGuestAndReturns) {
    // No display and no video driver named: a window or a box would fail.
    const ::ProgramRun r = run({"--headless", "--disc", (dir_ / "disc.cue").string()});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(in_order(r.out, {"PS1_OSTRAND_BUILD:", "PS1_PGXP_HOOKS:1\n", "PS1_NATIVE_SETTINGS:1\n",
                                 "corvane runtime: loading BIOS from " + (dir_ / "bios" / "openbios.bin").string() + "\n",
                                 "corvane: renderer backend requested: software (headless)\n",
                                 "OSTRAND_PRECISION geometry=0 perspective=0 cpu_tracking=0 culling=0\n",
                                 "corvane: headless frontend enabled\n",
                                 "corvane runtime: executing from PC=0xBFC00000\n",
                                 "corvane: thread scheduler = ",
                                 "corvane runtime: execution completed, PC=0x00000000\n",
                                 "corvane runtime: [slice diag] slice_fired=0 slice_irq_taken=0 dirty_insns=",
                                 " exit_pc=0x00000000 reason=0 iter=0 dispatchable=0 dirty=0 in_text=0 want=0\n"}));
    EXPECT_EQ(r.out.find("OSTRAND_DISPLAY"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("SDL_Init failed"), std::string::npos) << r.err;

    JsonQuery trace = query("psx_cps_exit_trace.json", {"r['final_pc']", "r['fntrace_seq']", "r['tail']", "len(r['stack'])"});
    ASSERT_TRUE(trace.valid) << trace.error;
    EXPECT_EQ(trace.values[0], "0x00000000");
    EXPECT_EQ(trace.values[1], "0");
    EXPECT_EQ(trace.values[2], "[]");
    EXPECT_EQ(trace.values[3], "40");
    JsonQuery report = query("psx_last_run_report.json", {"r['reason']"});
    ASSERT_TRUE(report.valid) << report.error;
    EXPECT_EQ(report.values[0], "atexit");
    // The memory cards live beside the program when nothing else is named.
    EXPECT_EQ(fs::file_size(dir_ / "card1.mcd"), 131072u);
    EXPECT_EQ(fs::file_size(dir_ / "card2.mcd"), 131072u);
}

TEST_F(ProgramRun_, NetplayIsRefusedWithExitOne) {
    const ::ProgramRun r = run({"--headless", "--netplay", "--disc", (dir_ / "disc.cue").string()});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    // The disc passes the content checks; the session front cannot start.
    EXPECT_NE(r.err.find("corvane: netplay start failed (-1)"), std::string::npos) << r.err;
    // Without a disc it is refused before the session front is asked.
    const ::ProgramRun none = run({"--headless", "--netplay"});
    EXPECT_EQ(none.exit_code, 1) << none.out << none.err;
    EXPECT_NE(none.err.find("corvane: netplay refused \xE2\x80\x94 no verified disc TOC fingerprint"), std::string::npos)
        << none.err;
    EXPECT_EQ(r.out.find("executing from"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir_ / "psx_cps_exit_trace.json"));
}

TEST_F(ProgramRun_, ExitHaltEndsInTheFatalHalt) {
    const ::ProgramRun r = run({"--headless", "--disc", (dir_ / "disc.cue").string()}, {"PSX_EXIT_HALT=1"});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.out.find("execution completed"), std::string::npos) << r.out;
    JsonQuery trace = query("psx_cps_exit_trace.json", {"r['final_pc']"});
    ASSERT_TRUE(trace.valid) << trace.error;   // written before the halt
    JsonQuery report = query("psx_last_run_report.json", {"r['reason']"});
    ASSERT_TRUE(report.valid) << report.error;
    EXPECT_EQ(report.values[0], "top-level dispatch returned PC=0 (abnormal boot exit \xE2\x80\x94 inspect live)");

    // "0" leaves it off.
    const ::ProgramRun off = run({"--headless", "--disc", (dir_ / "disc.cue").string()}, {"PSX_EXIT_HALT=0"});
    EXPECT_EQ(off.exit_code, 0) << off.out << off.err;
}

TEST_F(ProgramRun_, WindowedUnderXvfb) {
    if (!fs::exists(k_xvfb_run)) GTEST_SKIP() << "needs xvfb-run";
    // Exclusive fullscreen from the port ini, the OpenGL renderer the
    // settings default to: without its pipeline the software path presents.
    std::ofstream(dir_ / "ostrand-port.ini") << "fullscreen=2\n";
    // Mesa's softpipe: the frames present through SDL's OpenGL renderer, and
    // llvmpipe's shader JIT registers unwind tables, where the sanitizer's
    // slow unwinding deadlocks on the unwinder's lock.
    const std::vector<std::string> env = {
        "PATH=/usr/bin:/bin", "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "PSX_HOST_REFRESH_HZ=60", "GALLIUM_DRIVER=softpipe",
        "LSAN_OPTIONS=suppressions=" + (dir_ / "lsan.supp").string() + ":print_suppressions=0:fast_unwind_on_malloc=0"};
    const ::ProgramRun r = run_under_xvfb((dir_ / "corvane").string(), {"--disc", (dir_ / "disc.cue").string()}, env,
                                          dir_.string(), "-screen 0 1920x1080x24");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(in_order(r.out, {"corvane: renderer backend requested: opengl\n",
                                 "corvane: sync-to-host-refresh: pacing to 60.0 Hz panel (16.6667 ms/frame)\n",
                                 "corvane: present cadence: driver vsync (60.0 Hz panel; wall-clock cap 16.6667 ms/frame)\n",
                                 "OSTRAND_DISPLAY renderer=0 requested_scale=1\n",
                                 "OSTRAND_RENDERER geometry=0 perspective=0 cpu_tracking=0 color=0 lod=0 aniso=1 "
                                 "hd_active=0 replacements=0 dump=0 replacement_count=0\n",
                                 "corvane runtime: executing from PC=0xBFC00000\n",
                                 "corvane runtime: execution completed, PC=0x00000000\n"}));
    EXPECT_EQ(r.err.find("Fullscreen setup failed"), std::string::npos) << r.err;
    JsonQuery trace = query("psx_cps_exit_trace.json", {"r['final_pc']"});
    ASSERT_TRUE(trace.valid) << trace.error;
}

// The hidden OpenGL context validates the OpenGL pipeline; without it the
// run refuses rather than fall back (this build has no OpenGL pipeline yet).
TEST_F(ProgramRun_, HiddenOpenGLRefusesWithoutThePipeline) {
    const ::ProgramRun no_display =
        run({"--headless-opengl", "--disc", (dir_ / "disc.cue").string()}, {"SDL_VIDEODRIVER=no-such-driver"});
    EXPECT_EQ(no_display.exit_code, 1) << no_display.out << no_display.err;
    EXPECT_NE(no_display.err.find("corvane: hidden OpenGL SDL init failed: "), std::string::npos) << no_display.err;
    EXPECT_NE(no_display.out.find("corvane: renderer backend requested: opengl (hidden context)\n"), std::string::npos)
        << no_display.out;

    if (!fs::exists(k_xvfb_run)) GTEST_SKIP() << "needs xvfb-run";
    const std::vector<std::string> env = {
        "PATH=/usr/bin:/bin", "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
        "LSAN_OPTIONS=suppressions=" + (dir_ / "lsan.supp").string() + ":print_suppressions=0:fast_unwind_on_malloc=0"};
    const ::ProgramRun r = run_under_xvfb((dir_ / "corvane").string(),
                                          {"--headless-opengl", "--disc", (dir_ / "disc.cue").string()}, env, dir_.string());
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("corvane: hidden OpenGL validation unavailable; refusing fallback\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("executing from"), std::string::npos) << r.out;
}
