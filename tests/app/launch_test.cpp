// The last start-up phases with a stand-in BIOS backend: renderer choice,
// headless devices, the CPU context the guest starts from, the exit trace
// and the netplay refusals.
#include "app/freeze_internal.h"
#include "app/frontend_mode.h"
#include "app/run_options.h"
#include "app/startup_state.h"
#include "config/persistent_options.h"
#include "core/abi/bios_backend.h"
#include "core/abi/cpu_context.h"
#include "core/bus/memory.h"
#include "tests/support/test_paths.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;

namespace {
// Copy of the context as the guest was entered, so a test can still read the start state after the
// run has changed the real one.
CpuContext s_seen;
// Counts guest entries across the whole process. SetUp does not reset it, so a test that needs a
// known start sets it to 0 itself, as the netplay test does.
int s_entries = 0;

// The guest: records the context it was entered with and returns at once.
void fake_entry(CpuContext* ctx, u32 pc) {
    // The copy is taken before the writes below; taken later, it would show the exit values. The
    // entry address arrives as an argument, so it replaces the copied pc.
    s_seen = *ctx;
    s_seen.pc = pc;
    ++s_entries;
    // Three distinct exit values that come back as final_pc, final_sp and final_ra in the exit
    // trace. The stack pointer also decides which addresses the trace's stack dump covers.
    ctx->pc = 0;
    ctx->gpr[GPR_SP] = 0x801FFF00;
    ctx->gpr[GPR_RA] = 0x80010123;
}

// Fields not set here stay zero. The name is part of the expected output: the bios_hle and image
// lines of the headless test repeat it.
BiosBackendInfo s_info = [] {
    BiosBackendInfo i = {};
    i.name = "Stand-in BIOS";
    i.builtin = 1;
    return i;
}();
// Static lifetime is needed because registration and activation are handed this address again for
// one test after another.
const BiosBackend s_backend = {&s_info, fake_entry, nullptr, nullptr, 0, nullptr, 0};

// The member initialiser runs before the constructor body, so old holds the folder from before the
// change. A local instance is destroyed at the end of the test body, before TearDown deletes the
// temporary folder.
struct ScopedCwd {
    fs::path old = fs::current_path();
    explicit ScopedCwd(const fs::path& p) { fs::current_path(p); }
    ~ScopedCwd() { fs::current_path(old); }
};

class Launch : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = test_temp_dir("launch");
        host_set_frontend_mode(FrontendMode{true, false, false});
        netplay_default_settings(&st_.net);
        // SetUp runs once per test, so within one process the same backend is registered
        // repeatedly; a repeated registration has to report 1 as well.
        ASSERT_EQ(backend_register(&s_backend), 1);
        ASSERT_EQ(backend_activate(&s_backend), 1);
    }
    void TearDown() override {
        // The frontend mode is process-wide, so it would otherwise leak into whatever test runs
        // next.
        host_set_frontend_mode(FrontendMode{});
        fs::remove_all(dir_);
    }
    StartupState st_;
    fs::path dir_;
};
}  // namespace

TEST_F(Launch, HeadlessRunEntersTheBiosAtTheResetVector) {
    // The exit trace goes to the current folder and is read back from dir_ below, so the change
    // must come before the guest runs.
    ScopedCwd cwd(dir_);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(startup_choose_renderer(&st_));
    ASSERT_TRUE(startup_devices_and_frontend(&st_));
    EXPECT_EQ(startup_run_guest(&st_), 0);
    EXPECT_TRUE(freeze_watchdog_running()) << "the devices phase starts the freeze watchdog";
    freeze_watchdog_reset();   // its thread ends here, its files in the test's folder
    std::string out = testing::internal::GetCapturedStdout();
    // The "(headless)" suffix says that headless mode forced the software renderer; a run
    // configured for software prints the line without it, as the first case of RendererChoice
    // shows.
    EXPECT_NE(out.find("corvane: renderer backend requested: software (headless)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("corvane: headless frontend enabled\n"), std::string::npos) << out;
    EXPECT_NE(out.find("corvane runtime: executing from PC=0xBFC00000\n"), std::string::npos) << out;
    EXPECT_NE(out.find("corvane runtime: execution completed, PC=0x00000000\n"), std::string::npos) << out;
    EXPECT_LT(out.find("executing from"), out.find("execution completed"));
    // The stand-in backend has no DeliverEvent anchor: the kernel-call tier asked for by default stays off.
    EXPECT_NE(out.find("corvane: bios_hle kernel-call tier unavailable on Stand-in BIOS (no DeliverEvent anchor); "
                       "kernel calls stay LLE\n"
                       "corvane: bios_backend=LLE (recompiled BIOS)  bios_boot=LLE (real intro)  image=Stand-in BIOS\n"),
              std::string::npos)
        << out;

    ASSERT_EQ(s_entries, 1);
    EXPECT_EQ(s_seen.pc, 0xBFC00000u);
    // Bit 22 is the one status bit set at entry; the whole register is compared, so any extra bit
    // fails the test.
    EXPECT_EQ(s_seen.cop0[COP0_STATUS], 0x00400000u);
    EXPECT_EQ(s_seen.pending_load_reg, CPU_NO_REG);
    // Zero here, although fake_entry leaves 0x801FFF00 in the real context: the BIOS has to set up
    // its own stack.
    EXPECT_EQ(s_seen.gpr[GPR_SP], 0u);
    // The guest must reach memory through the bus functions themselves, so the pointers are
    // compared, not just checked for null.
    EXPECT_TRUE(s_seen.read32 == mem_read32 && s_seen.write32 == mem_write32 && s_seen.read16 == mem_read16 &&
                s_seen.write16 == mem_write16 && s_seen.read8 == mem_read8 && s_seen.write8 == mem_write8);

    std::ifstream in(dir_ / "psx_cps_exit_trace.json");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string trace = ss.str();
    // rfind with position 0 tests for a prefix. The stack dump starts 0x40 bytes below the final
    // stack pointer: 0x801FFF00 - 0x40 = 0x801FFEC0.
    EXPECT_EQ(trace.rfind("{\n  \"final_pc\": \"0x00000000\",\n  \"final_ra\": \"0x80010123\",\n  \"final_sp\": \"0x801FFF00\",\n"
                          "  \"fntrace_seq\": 0,\n  \"tail\": [\n  ],\n  \"stack\": [\n"
                          "    {\"addr\":\"0x801FFEC0\",\"val\":\"0x00000000\"},\n",
                          0),
              0u)
        << trace;
    // The last word has no trailing comma, which keeps the JSON valid. Its address is the start
    // plus 39 words: 0x801FFEC0 + 39 * 4 = 0x801FFF5C.
    EXPECT_NE(trace.find("    {\"addr\":\"0x801FFF5C\",\"val\":\"0x00000000\"}\n  ]\n}\n"), std::string::npos) << trace;
    size_t entries = 0;
    // Counts the dumped words by their "addr" keys: 16 below the stack pointer and 24 from it
    // upwards make 40.
    for (size_t p = trace.find("\"addr\""); p != std::string::npos; p = trace.find("\"addr\"", p + 1)) ++entries;
    EXPECT_EQ(entries, 40u);
}

TEST_F(Launch, RendererChoice) {
    // line is the expected start of the output. With 0 configured, headless mode overrides nothing
    // and adds no suffix, while netplay names itself even then. With 2 configured, two steps show:
    // Vulkan falls back to OpenGL, then headless mode turns that into software.
    struct Case { FrontendMode mode; int configured; int netplay; const char* line; };
    const Case cases[] = {
        {{true, false, false}, 0, 0, "corvane: renderer backend requested: software\n"},
        {{true, false, false}, 1, 0, "corvane: renderer backend requested: software (headless)\n"},
        {{false, false, false}, 0, 1, "corvane: renderer backend requested: software (netplay sim)\n"},
        {{true, false, false}, 2, 0, "corvane: Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); "
                                     "using OpenGL instead.\ncorvane: renderer backend requested: software (headless)\n"},
    };
    for (const Case& c : cases) {
        host_set_frontend_mode(c.mode);
        host_run_options().renderer = c.configured;
        st_.net.enabled = c.netplay;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(startup_choose_renderer(&st_));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.rfind(c.line, 0), 0u) << c.configured << ": " << out;
    }
    // The run options are process-wide and TearDown leaves them alone, so the defaults are put
    // back here.
    host_run_options() = RunOptions();
}

TEST_F(Launch, NetplayIsRefusedBeforeTheGuestRuns) {
    s_entries = 0;
    // The state comes straight from SetUp with no disc mounted, so there is no fingerprint to
    // verify. The refusal must give exit code 1 and leave the entry count at 0.
    st_.net.enabled = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(startup_run_guest(&st_), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "corvane: netplay refused \xE2\x80\x94 no verified disc TOC fingerprint (mount the supported .cue dump)\n");
    EXPECT_EQ(s_entries, 0);
}

namespace {
// Binary mode keeps line endings as written, for byte-exact comparison. A missing file reads as an
// empty string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes a game configuration with the given id and, beside it, a list with a single one-byte
// option at guest address 0x80100000.
void write_game_files(const fs::path& dir, const std::string& id) {
    std::ofstream(dir / "game.toml") << "[game]\nname = \"Demo\"\nid = \"" << id
                                     << "\"\nexe = \"x.exe\"\nload_address = \"0x80010000\"\n"
                                        "entry_pc = \"0x80010000\"\ntext_size = \"0x1000\"\n"
                                        "stack_base = \"0x801FFF00\"\n[recompiler]\nseeds = \"s.txt\"\n";
    std::ofstream(dir / "game_options.toml") << "[[option]]\nname = \"speed\"\naddr = \"0x80100000\"\nsize = 1\n";
}
}  // namespace

TEST_F(Launch, GameOptionsPersistBesideTheState) {
    write_game_files(dir_, "SLUS-00001");
    st_.cmd.game_path = (dir_ / "game.toml").string();
    // The options file is expected in the memory card folder, named after the game id. The test
    // does not create that folder itself.
    st_.cmd.memcard_dir = (dir_ / "state").string();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(startup_load_configuration(&st_));
    std::string out = testing::internal::GetCapturedStdout();
    const fs::path file = dir_ / "state" / "SLUS-00001.options";
    EXPECT_NE(out.find("corvane: game options persistence armed (1 field(s)) -> " + file.string() + "\n"),
              std::string::npos)
        << out;
    // What the exit handler writes.
    mem_reset_with_blank_bios();
    // Plays the part of the game changing its option: the saved value is taken from guest memory,
    // so this 7 becomes "speed=7" in the file.
    mem_host_write8(0x80100000, 7);
    config_save_persistent_options();
    EXPECT_EQ(read_file(file),
              "# Persistent game options (issue #5). Written by the runtime on exit.\nformat_version=1\nspeed=7\n");
    config_load_persistent_options(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
}

TEST_F(Launch, GameOptionsRefuseAnIdThatIsNoFileName) {
    write_game_files(dir_, "../up");
    st_.cmd.game_path = (dir_ / "game.toml").string();
    st_.cmd.memcard_dir = (dir_ / "state").string();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // A bad id costs the run its persistence only; loading the configuration still succeeds.
    ASSERT_TRUE(startup_load_configuration(&st_));
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("corvane: game options not persisted: [game] id '../up' is not a plain file name\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(out.find("persistence armed"), std::string::npos) << out;
    mem_reset_with_blank_bios();
    mem_host_write8(0x80100000, 7);
    config_save_persistent_options();   // nothing armed: nothing written
    // Joined to the state folder, the id would give state/../up.options, which is up.options in
    // dir_. That is the place where a file escaping the folder would appear.
    EXPECT_FALSE(fs::exists(dir_ / "up.options"));

    // A broken list is reported and ignored.
    std::ofstream(dir_ / "game_options.toml") << "[[option]]\nname = \"x\"\naddr = \"0\"\nsize = 3\n";
    // A fresh state, so nothing loaded by the first half of the test can influence the second.
    StartupState again;
    again.cmd.game_path = (dir_ / "game.toml").string();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(startup_load_configuration(&again));
    // The text is not needed, but the capture must be ended: GoogleTest allows one stdout capture
    // at a time.
    testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("corvane: game_options.toml ignored: game_options [[option]] 'x' size must be 1 or 2: 3\n"),
              std::string::npos)
        << err;
}
