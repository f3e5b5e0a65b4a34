// The last start-up phases with a stand-in BIOS backend: renderer choice,
// headless devices, the CPU context the guest starts from, the exit trace
// and the netplay refusals.
#include "app/crash/exit_trace.h"
#include "app/freeze/freeze_internal.h"
#include "app/options/frontend_mode.h"
#include "app/options/run_options.h"
#include "app/startup/startup_state.h"
#include "config/persistent_options.h"
#include "core/abi/bios_backend.h"
#include "core/abi/cpu_context.h"
#include "core/bus/memory.h"
#include "core/dispatch/call_trace.h"
#include "core/time/clock.h"
#include "core/time/vblank.h"
#include "disc_audio/audio/audio_host.h"
#include "disc_audio/cdrom/cdrom.h"
#include "platform/hash_crc32.h"
#include "app/options/paths.h"
#include "savestate/service/savestate_service.h"
#include "savestate/slots/savestate_slots.h"
#include "tests/support/json_query.h"
#include "tests/support/test_paths.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;

namespace {
// The backend's entry is a plain function without a user pointer, so it leaves its findings in
// these two statics. They outlive a single test.
CpuContext s_seen;
int s_entries = 0;

// The guest: records the context it was entered with and returns at once.
void fake_entry(CpuContext* ctx, u32 pc) {
    // The copy is taken before the context is changed, so it holds what start-up passed in. The
    // entry address arrives as a separate argument and is stored over the copied pc.
    s_seen = *ctx;
    s_seen.pc = pc;
    ++s_entries;
    // These values are the guest's final state: the run reports PC=0x00000000 as completed, and
    // the exit trace must show this sp and ra.
    ctx->pc = 0;
    ctx->gpr[GPR_SP] = 0x801FFF00;
    ctx->gpr[GPR_RA] = 0x80010123;
}

// Fields not named here stay zero. The name turns up in the messages the tests compare, and the
// builtin mark decides the save-state folder.
BiosBackendInfo s_info = [] {
    BiosBackendInfo i = {};
    i.name = "Stand-in BIOS";
    i.builtin = 1;
    return i;
}();
// Of the function pointers only the entry is filled in, so running the guest comes down to one
// call of fake_entry.
const BiosBackend s_backend = {&s_info, fake_entry, nullptr, nullptr, 0, nullptr, 0};

// The member initialiser stores the old folder before the constructor body changes it. As a local
// of the test body it is destroyed before TearDown, so the scratch folder is no longer current
// when it is deleted.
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
        // When several of these tests share a process, the same backend is registered again each
        // time, and that must return 1 too. Activation follows registration.
        ASSERT_EQ(backend_register(&s_backend), 1);
        ASSERT_EQ(backend_activate(&s_backend), 1);
    }
    void TearDown() override {
        // The watchdog may still be running if a test started the devices phase without stopping
        // it. It is stopped before its folder is deleted.
        freeze_watchdog_reset();
        host_set_frontend_mode(FrontendMode{});
        fs::remove_all(dir_);
    }
    StartupState st_;
    fs::path dir_;
};
}  // namespace

// The phases run in start-up order: renderer, devices, guest. The checks then follow the run
// through its messages, the context the guest received and the exit trace left on disk.
TEST_F(Launch, HeadlessRunEntersTheBiosAtTheResetVector) {
    // The exit trace goes to the working directory under a fixed name, so the run has to take
    // place in the scratch folder.
    ScopedCwd cwd(dir_);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(startup_choose_renderer(&st_));
    ASSERT_TRUE(startup_devices_and_frontend(&st_));
    EXPECT_EQ(startup_run_guest(&st_), 0);
    EXPECT_TRUE(freeze_watchdog_running()) << "the devices phase starts the freeze watchdog";
    freeze_watchdog_reset();   // its thread ends here, its files in the test's folder
    const std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("corvane: renderer backend requested: software (headless)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("corvane: headless frontend enabled\n"), std::string::npos) << out;
    EXPECT_NE(out.find("corvane runtime: executing from PC=0xBFC00000\n"), std::string::npos) << out;
    EXPECT_NE(out.find("corvane runtime: execution completed, PC=0x00000000\n"), std::string::npos) << out;
    // Both messages were found above; comparing their positions also proves that the start is
    // reported before the end.
    EXPECT_LT(out.find("executing from"), out.find("execution completed"));
    // The stand-in backend has no DeliverEvent anchor: the kernel-call tier asked for by default stays
    // off, with its warning on standard error.
    EXPECT_NE(err.find("corvane: bios_hle kernel-call tier unavailable on Stand-in BIOS (no DeliverEvent anchor); "
                       "kernel calls stay LLE\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(out.find("tier unavailable"), std::string::npos) << out;
    EXPECT_NE(out.find("corvane: bios_backend=LLE (recompiled BIOS)  bios_boot=LLE (real intro)  image=Stand-in BIOS\n"),
              std::string::npos)
        << out;

    ASSERT_EQ(s_entries, 1);
    EXPECT_EQ(s_seen.pc, 0xBFC00000u);
    // Bit 22 alone is set: BEV in the MIPS Status register, which keeps exception vectors in the
    // boot ROM until the BIOS has set up its own.
    EXPECT_EQ(s_seen.cop0[COP0_STATUS], 0x00400000u);
    // No load is waiting to land in a register when the first instruction runs.
    EXPECT_EQ(s_seen.pending_load_reg, CPU_NO_REG);
    EXPECT_EQ(s_seen.gpr[GPR_SP], 0u);
    // Guest code reaches memory through these pointers, so each width must lead to the real bus
    // functions.
    EXPECT_TRUE(s_seen.read32 == mem_read32 && s_seen.write32 == mem_write32 && s_seen.read16 == mem_read16 &&
                s_seen.write16 == mem_write16 && s_seen.read8 == mem_read8 && s_seen.write8 == mem_write8);

    std::ifstream in(dir_ / "psx_cps_exit_trace.json");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string trace = ss.str();
    EXPECT_EQ(trace.rfind("{\n  \"final_pc\": \"0x00000000\",\n  \"final_ra\": \"0x80010123\",\n  \"final_sp\": \"0x801FFF00\",\n"
                          "  \"fntrace_seq\": 0,\n  \"tail\": [\n  ],\n  \"stack\": [\n"
                          "    {\"addr\":\"0x801FFEC0\",\"val\":\"0x00000000\"},\n",
                          0),
              0u)
        << trace;
    EXPECT_NE(trace.find("    {\"addr\":\"0x801FFF5C\",\"val\":\"0x00000000\"}\n  ]\n}\n"), std::string::npos) << trace;
    // Each stack word has one "addr" key. With sp at 0x801FFF00 there are 16 words below it and 24
    // from sp upwards, 40 in all, the last at 0x801FFF5C.
    size_t entries = 0;
    for (size_t p = trace.find("\"addr\""); p != std::string::npos; p = trace.find("\"addr\"", p + 1)) ++entries;
    EXPECT_EQ(entries, 40u);
}

// Each row gives the front end, the configured renderer and the netplay switch. Software that was
// asked for is reported without a reason in the headless row, while netplay adds its own reason
// even then. The Vulkan row takes two steps: a fallback to OpenGL, then software because the run
// is headless, so both lines must appear in that order.
TEST_F(Launch, RendererChoice) {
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
        // The text must be the very start of the output, so nothing may be printed ahead of the
        // choice.
        EXPECT_EQ(out.rfind(c.line, 0), 0u) << c.configured << ": " << out;
    }
    host_run_options() = RunOptions();
}

TEST_F(Launch, NetplayIsRefusedBeforeTheGuestRuns) {
    // Earlier tests in the same process may have entered the guest, so the count starts again
    // before this test expects 0.
    s_entries = 0;
    st_.net.enabled = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(startup_run_guest(&st_), 1);
    // The whole of standard error is compared, so the refusal must be the only message. The three
    // escaped bytes are the UTF-8 form of a dash.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "corvane: netplay refused \xE2\x80\x94 no verified disc TOC fingerprint (mount the supported .cue dump)\n");
    EXPECT_EQ(s_entries, 0);
}

namespace {
// A missing file gives an empty vector; the fresh-clock test uses that to notice that the build
// has no BIOS image.
std::vector<u8> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Binary mode keeps line endings as they are, so exact comparisons with the written text hold. A
// missing file reads as an empty string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes a one-option game: a single byte called speed at 0x80100000. The id is left to the caller
// because it becomes the name of the saved options file.
void write_game_files(const fs::path& dir, const std::string& id) {
    // The stream is a temporary, so the file is closed at the end of the statement and complete
    // when the loader reads it.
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
    st_.cmd.memcard_dir = (dir_ / "state").string();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(startup_load_configuration(&st_));
    std::string out = testing::internal::GetCapturedStdout();
    // The file name is the game id plus ".options", placed in the folder given as the memory card
    // folder.
    const fs::path file = dir_ / "state" / "SLUS-00001.options";
    EXPECT_NE(out.find("corvane: game options persistence armed (1 field(s)) -> " + file.string() + "\n"),
              std::string::npos)
        << out;
    // What the exit handler writes.
    mem_reset_with_blank_bios();
    // This stands for the game changing its option while it runs. Saving reads the value from
    // guest memory, so the byte 7 comes out as speed=7.
    mem_host_write8(0x80100000, 7);
    config_save_persistent_options();
    EXPECT_EQ(read_file(file),
              "# Persistent game options (issue #5). Written by the runtime on exit.\nformat_version=1\nspeed=7\n");
    config_load_persistent_options(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
}

// The id is used as a file name, so one with a path in it could leave the state folder. Only
// persistence is turned off for it; loading the configuration still succeeds.
TEST_F(Launch, GameOptionsRefuseAnIdThatIsNoFileName) {
    write_game_files(dir_, "../up");
    st_.cmd.game_path = (dir_ / "game.toml").string();
    st_.cmd.memcard_dir = (dir_ / "state").string();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(startup_load_configuration(&st_));
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("corvane: game options not persisted: [game] id '../up' is not a plain file name\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(out.find("persistence armed"), std::string::npos) << out;
    mem_reset_with_blank_bios();
    // The same change would be saved if persistence were armed, so a missing file really shows
    // that it was refused.
    mem_host_write8(0x80100000, 7);
    config_save_persistent_options();   // nothing armed: nothing written
    // This is where the id would have led: state/../up.options is up.options in the parent folder.
    EXPECT_FALSE(fs::exists(dir_ / "up.options"));

    // A broken list is reported and ignored.
    std::ofstream(dir_ / "game_options.toml") << "[[option]]\nname = \"x\"\naddr = \"0\"\nsize = 3\n";
    // A new state keeps the paths of the first load out of the second one.
    StartupState again;
    again.cmd.game_path = (dir_ / "game.toml").string();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // A size of 3 makes the options list unusable but not the game, so the load still returns true
    // and only the message tells of it.
    ASSERT_TRUE(startup_load_configuration(&again));
    testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("corvane: game_options.toml ignored: game_options [[option]] 'x' size must be 1 or 2: 3\n"),
              std::string::npos)
        << err;
}

// PSX_LOAD_SLOT: a slot 0..11 is staged for the first safe point, anything
// else is ignored without a word; a game without an entry PC has no save
// states at all.
TEST_F(Launch, LoadSlotFromTheEnvironment) {
    ScopedCwd cwd(dir_);
    // A want_pending of -1 means no slot is staged. A null line means the variable may not be
    // mentioned on either stream.
    struct Case {
        const char* value;
        u32 entry_pc;
        i32 want_pending;
        const char* line;
    };
    // The first three values miss the accepted form: one past the last slot, below zero, and a
    // digit followed by a letter. The fourth is a good slot for a game without an entry PC. These
    // rows come before the ones that stage a slot, so their -1 is not mixed up with a slot left by
    // an earlier row. 0 and 11 are the two ends of the range.
    const Case cases[] = {
        {"12", 0x80010000, -1, nullptr},
        {"-1", 0x80010000, -1, nullptr},
        {"1x", 0x80010000, -1, nullptr},
        {"0", 0, -1, nullptr},
        {"0", 0x80010000, 0, "corvane: PSX_LOAD_SLOT=0 staged\n"},
        {"11", 0x80010000, 11, "corvane: PSX_LOAD_SLOT=11 staged\n"},
    };
    for (const Case& c : cases) {
        host_run_options().entry_pc = c.entry_pc;
        host_run_options().state_dir = dir_.string();
        // The value goes into the start-up state's own copy of the environment, so the process
        // environment stays unchanged.
        st_.env.values["PSX_LOAD_SLOT"] = c.value;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(startup_run_guest(&st_), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(savestate_pending_load_slot(), c.want_pending) << c.value;
        if (c.line) {
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
        } else {
            EXPECT_EQ(out.find("PSX_LOAD_SLOT"), std::string::npos) << out;
            EXPECT_EQ(err.find("PSX_LOAD_SLOT"), std::string::npos) << err;
        }
    }
    // The per-BIOS folder of the built-in stand-in.
    EXPECT_EQ(savestate_state_folder(), dir_.string() + "/openbios");
    host_run_options() = RunOptions();
}

// The tail of the function-entry trace: the last records oldest first, a
// comma after every record but the last, the stack words around sp.
TEST_F(Launch, ExitTraceListsTheNewestCalls) {
    // A static can be read by the lambdas below without a capture, and the test changes it to play
    // a short and a long run.
    static u64 s_count = 0;
    // A made-up trace: the first function gives the number of calls so far, the second fills in
    // the record for a sequence number. The fields are computed from that number, so a wrong
    // record shows: number 2 has frame 12, target 0x80010008 and a0 2.
    const ExitTraceSource source = {
        [] { return s_count; },
        [](u64 seq, FnTraceRecord* r) {
            *r = FnTraceRecord{seq, (u32)seq + 10, 0x80010000u + (u32)seq * 4, 0x80020000u, 0x801FFF00u, (u32)seq, 7};
            return true;
        },
    };
    CpuContext ctx{};
    ctx.pc = 0x80010040;
    ctx.gpr[GPR_RA] = 0x80010123;
    ctx.gpr[GPR_SP] = 0x801FFF02;   // the low bits are cleared for the stack walk
    // Each word reads as the complement of its address, so a value proves which address was read:
    // 0x801FFEC0 gives 0x7FE0013F.
    ctx.read32 = [](u32 addr) { return addr ^ 0xFFFFFFFFu; };
    const fs::path file = dir_ / "trace.json";

    // Three calls are fewer than the list can hold, so the tail starts at sequence 0.
    s_count = 3;
    ASSERT_TRUE(host_write_exit_trace(file.string().c_str(), ctx, &source));
    const std::string text = read_file(file);
    EXPECT_NE(text.find("  \"fntrace_seq\": 3,\n  \"tail\": [\n"
                        "    {\"seq\":0,\"frame\":10,\"target\":\"0x80010000\",\"ra\":\"0x80020000\",\"sp\":\"0x801FFF00\","
                        "\"a0\":\"0x00000000\",\"a1\":\"0x00000007\"},\n"
                        "    {\"seq\":1,\"frame\":11,\"target\":\"0x80010004\",\"ra\":\"0x80020000\",\"sp\":\"0x801FFF00\","
                        "\"a0\":\"0x00000001\",\"a1\":\"0x00000007\"},\n"
                        "    {\"seq\":2,\"frame\":12,\"target\":\"0x80010008\",\"ra\":\"0x80020000\",\"sp\":\"0x801FFF00\","
                        "\"a0\":\"0x00000002\",\"a1\":\"0x00000007\"}\n  ],\n"),
              std::string::npos)
        << text;
    // A real JSON parser reads the file as well, which a stray or missing comma would break even
    // where the text search passes.
    JsonQuery q = json_query(file.string(), {"r['final_pc']", "r['final_sp']", "len(r['stack'])", "r['stack'][0]['addr']",
                                             "r['stack'][0]['val']", "r['stack'][39]['addr']"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values[0], "0x80010040");
    // The reported sp keeps its low bits, while the walk starts from the aligned 0x801FFF00: word
    // 0 lies 0x40 below it, and word 39 is 39 * 4 bytes further, at 0x801FFF5C.
    EXPECT_EQ(q.values[1], "0x801FFF02");
    EXPECT_EQ(q.values[2], "40");
    EXPECT_EQ(q.values[3], "0x801FFEC0");
    EXPECT_EQ(q.values[4], "0x7FE0013F");
    EXPECT_EQ(q.values[5], "0x801FFF5C");

    // A long run lists only the newest 128, ending at the count.
    s_count = 1000;
    // The same file is written again and must hold only the new run. Of 1000 calls, numbered 0 to
    // 999, the newest 128 start at 1000 - 128 = 872.
    ASSERT_TRUE(host_write_exit_trace(file.string().c_str(), ctx, &source));
    q = json_query(file.string(), {"len(r['tail'])", "r['tail'][0]['seq']", "r['tail'][-1]['seq']"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values[0], "128");
    EXPECT_EQ(q.values[1], "872");
    EXPECT_EQ(q.values[2], "999");

    // The writer does not create a missing folder; it returns false.
    EXPECT_FALSE(host_write_exit_trace((dir_ / "missing" / "trace.json").string().c_str(), ctx, &source));
}

// A disc chosen and verified that the drive then cannot open ends the run
// (headless: the box's text on standard error only).
TEST_F(Launch, ADiscThatDoesNotMountEndsTheRun) {
    // The sheet names game.bin, which is never created, so the disc has a description but no data
    // to open.
    std::ofstream(dir_ / "game.cue") << "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    // Both paths are set by hand, as if a disc had already been chosen: the devices phase mounts
    // one, and the message shows the chosen one.
    st_.disc_path = (dir_ / "game.cue").string();
    st_.mount_path = st_.disc_path;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // A phase that returns false stops the start-up, so the guest is never entered with an empty
    // drive.
    EXPECT_FALSE(startup_devices_and_frontend(&st_));
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Disc Could Not Be Mounted: The disc image was found and verified, but the CD-ROM drive could "
                        "not mount it, so the game would boot with an empty drive.\n\nSelected:\n" +
                            st_.disc_path,
                        0),
              0u)
        << err;
    EXPECT_NE(err.find("\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting the .bin "
                       "directly also works.\n"),
              std::string::npos)
        << err;
}

// The guest clock is reset with the BIOS load, before the device resets:
// the built-in BIOS runs from cycle 0 however far the clock had run.
TEST_F(Launch, TheGuestStartsOnAFreshClock) {
    const std::vector<u8> image = read_bytes(fs::path(CORVANE_BINARY_DIR) / "bios" / "openbios.bin");
    const BiosBackend* builtin = backend_find_builtin();
    // The image must have the checksum recorded for the built-in backend, because the compiled
    // BIOS code belongs to exactly that image. Without a match the test is skipped, not failed.
    if (image.empty() || !builtin || crc32_compute(image.data(), image.size()) != builtin->info->image_crc32)
        GTEST_SKIP() << "the build has no image of its built-in BIOS";
    fs::create_directories(dir_ / "bios");
    std::ofstream(dir_ / "bios" / "openbios.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), (std::streamsize)image.size());
    // The BIOS is looked for beside the program, so the scratch folder has to pass for the
    // program's folder.
    host_override_executable_dir(dir_);
    ScopedCwd cwd(dir_);

    // The clock is left as a long earlier run would leave it: a high count, an event due 100
    // cycles later and a half-used vblank period. A reset that missed one of these would let the
    // new run start with old timing.
    const u64 stale = 0x123456789ull;
    cycle_counter = stale;
    next_event_deadline = stale + 100;
    clock_set_vblank_elapsed(500000);
    testing::internal::CaptureStdout();
    const bool loaded = startup_choose_and_load_bios(&st_);
    const u64 after_load = clock_now();
    // The chain stops at the first phase that fails. Results are kept in variables and checked
    // later, so the output capture, the watchdog and the folder override are cleaned up before an
    // assertion can leave the test.
    const bool devices = loaded && startup_choose_renderer(&st_) && startup_devices_and_frontend(&st_);
    const u64 after_devices = clock_now();
    const u32 vblank_phase = clock_get_vblank_elapsed();
    const int code = devices ? startup_run_guest(&st_) : -1;
    const std::string out = testing::internal::GetCapturedStdout();
    freeze_watchdog_reset();
    host_override_executable_dir(fs::path());
    ASSERT_TRUE(devices) << out;
    EXPECT_EQ(after_load, 0u);
    EXPECT_EQ(after_devices, 0u);
    EXPECT_EQ(vblank_phase, 0u);
    EXPECT_EQ(code, 1);   // no disc in the drive: the BIOS refuses the boot
    EXPECT_NE(out.find("corvane runtime: execution completed, PC=0x00000000\n"), std::string::npos) << out;
    // A count above 0 shows that the BIOS really executed.
    EXPECT_GT(clock_now(), 0u);
    EXPECT_LT(clock_now(), stale);   // counted from 0, not on from where it stood
}

// The drive's loading speed, warm routes and the SPU's shadow mixer as the
// devices phase hands them over.
TEST_F(Launch, DiscSpeedRoutesAndTheShadowMixer) {
    ScopedCwd cwd(dir_);
    // A -1 in a mod field means the mod sets nothing there, so the configured value applies.
    struct Case {
        const char* speed;
        i32 mod_divisor, mod_budget;
        u32 configured_budget;
        const char* line;   // null: no divisor line
    };
    // Instant speed gives divisor 0; its row leaves the budget out of the text because none is
    // configured. With 100 configured, 4x keeps 100 per frame, but a mod's 64 replaces it in the
    // first 2x row. The 1x and fast rows announce no divisor.
    const Case cases[] = {
        {"instant", -1, -1, 0, "corvane: disc speed divisor=0 (applied post-BIOS, instant budget "},
        {"1x", -1, -1, 0, nullptr},
        {"fast", -1, -1, 0, nullptr},
        {"4x", -1, -1, 100, "corvane: disc speed divisor=4 (applied post-BIOS, instant budget 100/frame)\n"},
        {"2x", -1, 64, 100, "corvane: disc speed divisor=2 (applied post-BIOS, instant budget 64/frame)\n"},
        {"2x", 1, -1, 0, nullptr},   // a mod's divisor wins
    };
    for (const Case& c : cases) {
        RunOptions& o = host_run_options();
        o.disc_speed = c.speed;
        o.mod_disc_divisor = c.mod_divisor;
        o.mod_instant_budget = c.mod_budget;
        o.instant_budget = c.configured_budget;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(startup_devices_and_frontend(&st_));
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.line)
            EXPECT_NE(out.find(c.line), std::string::npos) << c.speed << ": " << out;
        else
            EXPECT_EQ(out.find("disc speed divisor"), std::string::npos) << c.speed << ": " << out;
        // The shadow mixer was not asked for in these rows, so it must stay unmentioned at every
        // speed.
        EXPECT_EQ(out.find("SPU float-shadow"), std::string::npos) << out;
    }

    RunOptions& o = host_run_options();
    // Clears the last row's speed and mod values, so the second half tests only the mixer and the
    // route.
    o = RunOptions();
    o.spu_hq = true;
    // The route is armed at one sector and lists three others; the message takes its "3 entries"
    // from that list and its 48 from the per-frame limit.
    WarmCdRoute route;
    route.arm_lba = 1200;
    route.lbas = {1300, 1301, 1302};
    route.instant_max_per_frame = 48;
    o.warm_cd_routes = {route};
    testing::internal::CaptureStdout();
    ASSERT_TRUE(startup_devices_and_frontend(&st_));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("corvane: SPU float-shadow enabled (verified-enhancement)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("corvane: warm CD route armed at LBA 1200 (3 entries, 48 sectors/frame)\n"), std::string::npos) << out;
    // The drive and the SPU are asked directly as well, since a printed line alone would not prove
    // that the settings reached them.
    EXPECT_EQ(cdrom_get_warm_route_count(), 1);
    EXPECT_TRUE(spu_shadow_requested());
    o = RunOptions();
}
