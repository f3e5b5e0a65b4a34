// The orderly shutdown: it saves a card the guest just wrote, closes the
// audio stream before it frees the resampler, stops the OpenGL pipeline,
// and a second call (or the front-end teardown twice) finds nothing left
// to do.
#include "app/crash/crash.h"
#include "app/crash/crash_report.h"
#include "app/freeze/freeze_internal.h"
#include "app/options/frontend_mode.h"
#include "app/host/host_audio.h"
#include "app/frame/host_hook.h"
#include "app/host/host_window.h"
#include "app/options/paths.h"
#include "app/options/run_options.h"
#include "app/startup/shutdown.h"
#include "app/startup/startup_state.h"
#include "disc_audio/audio/audio_host.h"
#include "gpu/renderer/renderer.h"
#include "input/cards/memcard.h"
#include "tests/support/json_query.h"
#include "tests/support/test_paths.h"

#include <SDL.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace {
std::vector<u8> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Shutdown : public testing::Test {
  protected:
    void SetUp() override {
        // The devices phase starts the freeze watchdog: its files go here.
        dir_ = test_temp_dir("shutdown");
        old_cwd_ = fs::current_path();
        fs::current_path(dir_);
        host_override_executable_dir(dir_);   // the input files are written beside the program
    }
    void TearDown() override {
        freeze_watchdog_reset();
        host_override_executable_dir(fs::path());
        fs::current_path(old_cwd_);
        load_memory_cards(nullptr, nullptr);
        host_set_gl_started(false);
        SDL_Quit();
        fs::remove_all(dir_);
    }
    // A windowed run on SDL's offscreen driver (hidden window, software
    // present) with its cards in the test's folder.
    void start_hidden_window() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_OVERRIDE);
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        host_set_frontend_mode(FrontendMode{false, false, true});
        host_run_options().renderer = RENDERER_SOFTWARE;
        host_run_options().state_dir = dir_.string();
        StartupState st;
        netplay_default_settings(&st.net);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(startup_devices_and_frontend(&st));
        testing::internal::GetCapturedStdout();
    }
    void end_hidden_window() {
        host_frontend_teardown();
        host_set_frontend_mode(FrontendMode{});
        host_run_options() = RunOptions();
        unsetenv("SDL_VIDEODRIVER");
        SDL_ClearHints();
    }
    // Whether card 2's file holds `sector` at index n.
    bool card2_holds(const u8* sector, u32 n) {
        const std::vector<u8> bytes = read_bytes(dir_ / "card2.mcd");
        return bytes.size() == MEMCARD_SIZE &&
               std::equal(sector, sector + MEMCARD_SECTOR_SIZE, bytes.begin() + n * MEMCARD_SECTOR_SIZE);
    }
    fs::path dir_;
    fs::path old_cwd_;
};
}  // namespace

TEST_F(Shutdown, TwiceSavesOnceAndClosesOnce) {
    load_memory_cards(dir_.string().c_str(), nullptr);
    ASSERT_TRUE(card_is_present(0));
    u8 sector[MEMCARD_SECTOR_SIZE];
    for (u32 i = 0; i < MEMCARD_SECTOR_SIZE; ++i) sector[i] = (u8)(i * 7 + 1);
    ASSERT_EQ(card_write_sector(0, 5, sector), 0);

    host_audio_start(host_run_options());   // SDL's dummy audio driver
    ASSERT_TRUE(host_audio_stream_open());
    ASSERT_TRUE(audio_stream_is_open());
    EXPECT_TRUE(host_audio_resampler_ready());
    EXPECT_GT(host_audio_device_rate(), 0);
    host_set_gl_started(true);

    host_shutdown();
    EXPECT_FALSE(host_audio_stream_open());
    EXPECT_FALSE(audio_stream_is_open());
    EXPECT_FALSE(host_audio_resampler_ready());
    EXPECT_FALSE(host_gl_started());
    EXPECT_FALSE(card_is_dirty(0));
    const fs::path card = dir_ / "card1.mcd";
    std::vector<u8> bytes = read_bytes(card);
    ASSERT_EQ(bytes.size(), MEMCARD_SIZE);
    EXPECT_TRUE(std::equal(sector, sector + MEMCARD_SECTOR_SIZE, bytes.begin() + 5 * MEMCARD_SECTOR_SIZE));

    // The second call writes no card that is not dirty (the file changed
    // behind its back stays as it is) and closes nothing twice.
    std::vector<u8> other(MEMCARD_SIZE, 0xEE);
    std::ofstream(card, std::ios::binary).write(reinterpret_cast<const char*>(other.data()), (std::streamsize)other.size());
    host_shutdown();
    EXPECT_EQ(read_bytes(card), other);
    EXPECT_FALSE(audio_stream_is_open());
}

TEST_F(Shutdown, WithoutAnAudioDeviceSkipsTheStream) {
    EXPECT_FALSE(host_audio_stream_open());
    host_shutdown();
    host_shutdown();
    EXPECT_FALSE(host_audio_stream_open());
    EXPECT_FALSE(host_audio_resampler_ready());
}

TEST_F(Shutdown, ResamplerRefusesBadParameters) {
    struct Case {
        const char* what;
        i32 channels, taps, phases;
        double in, out;
        bool ok;
    };
    const Case cases[] = {
        {"start-up's parameters", 2, 32, 32, 44100, 48000, true}, {"no channels", 0, 32, 32, 44100, 48000, false},
        {"odd taps", 2, 31, 32, 44100, 48000, false},            {"too few taps", 2, 2, 32, 44100, 48000, false},
        {"15 phases", 2, 32, 15, 44100, 48000, false},           {"no input rate", 2, 32, 32, 0, 48000, false},
        {"negative output rate", 2, 32, 32, 44100, -1, false},
    };
    for (const Case& c : cases) {
        ResamplerState r{};
        ResamplerConfig p;
        audio_resampler_default_config(&p);
        p.channels = c.channels;
        p.taps = c.taps;
        p.phases = c.phases;
        p.input_rate = c.in;
        p.output_rate = c.out;
        p.target_ms = 180;
        EXPECT_EQ(audio_resampler_init(&r, &p) == RESAMPLER_OK, c.ok) << c.what;
        EXPECT_EQ(r.ring != nullptr, c.ok) << c.what;
        audio_resampler_free(&r);
        audio_resampler_free(&r);
        EXPECT_EQ(r.ring, nullptr) << c.what;
    }
}

TEST_F(Shutdown, FrontEndTeardownTwice) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_OVERRIDE);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    host_set_frontend_mode(FrontendMode{false, false, true});
    host_run_options().renderer = RENDERER_SOFTWARE;
    StartupState st;
    netplay_default_settings(&st.net);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(startup_devices_and_frontend(&st));
    testing::internal::GetCapturedStdout();
    ASSERT_NE(host_game_window(), nullptr);
    ASSERT_NE(host_present_renderer(), nullptr);
    ASSERT_NE(host_present_texture(), nullptr);

    host_shutdown();
    host_frontend_teardown();
    EXPECT_EQ(host_game_window(), nullptr);
    EXPECT_EQ(host_present_renderer(), nullptr);
    EXPECT_EQ(host_present_texture(), nullptr);
    EXPECT_EQ(host_present_buffer(), nullptr);
    EXPECT_EQ(SDL_WasInit(0), 0u);
    host_shutdown();
    host_frontend_teardown();

    host_set_frontend_mode(FrontendMode{});
    host_run_options() = RunOptions();
    unsetenv("SDL_VIDEODRIVER");
    SDL_ClearHints();
}

// Closing the window ends the run with 0 after the orderly shutdown, and
// the card the guest just wrote is in its file.
TEST_F(Shutdown, ClosingTheWindowSavesTheCardAndExitsZero) {
    ASSERT_NO_FATAL_FAILURE(start_hidden_window());
    ASSERT_TRUE(card_is_present(1));
    u8 sector[MEMCARD_SECTOR_SIZE];
    for (u32 i = 0; i < MEMCARD_SECTOR_SIZE; ++i) sector[i] = (u8)(0xA0 + i);
    ASSERT_EQ(card_write_sector(1, 63, sector), 0);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    // The death test forks: a child would find the audio device's lock as
    // the device's thread held it at that moment, and could wait for it
    // forever when it closes the device. The parent closes it first.
    host_audio_stop();
    EXPECT_EXIT(host_vblank_hook(), testing::ExitedWithCode(0), "");
    EXPECT_TRUE(card2_holds(sector, 63));

    end_hidden_window();
}

namespace {
// Registered after the start-up's exit work, so it runs first: which thread
// ends the process, and whether the card was saved before the exit began.
void note_exit(void) {
    std::FILE* f = std::fopen("exit_note.txt", "w");
    if (!f) return;
    std::fprintf(f, "%s %s", syscall(SYS_gettid) == getpid() ? "emulation" : "other",
                 card_is_dirty(1) ? "dirty" : "saved");
    std::fclose(f);
}
}  // namespace

// SIGTERM during a windowed run: the next VBlank ends the run as closing the
// window does (the orderly shutdown on the emulation thread, the card saved
// before the exit work), exit code 0, and the report names the signal.
TEST_F(Shutdown, AStopSignalEndsTheRunInOrderAtTheNextVBlank) {
    ASSERT_NO_FATAL_FAILURE(start_hidden_window());
    u8 sector[MEMCARD_SECTOR_SIZE];
    for (u32 i = 0; i < MEMCARD_SECTOR_SIZE; ++i) sector[i] = (u8)(0x30 + i);
    ASSERT_EQ(card_write_sector(1, 9, sector), 0);
    host_audio_stop();   // as above: the child must not inherit the device's lock
    EXPECT_EXIT(
        {
            crash_install_writers();
            crash_install_handlers();
            std::atexit(note_exit);
            kill(getpid(), SIGTERM);
            for (;;) {
                host_vblank_hook();
                usleep(2000);
            }
        },
        testing::ExitedWithCode(0), "");
    std::ifstream note(dir_ / "exit_note.txt");
    std::string who, card;
    note >> who >> card;
    EXPECT_EQ(who, "emulation");
    EXPECT_EQ(card, "saved");
    EXPECT_TRUE(card2_holds(sector, 9));
    JsonQuery q = json_query((dir_ / CRASH_REPORT_FILE).string(), {"r['reason']", "r['exit_origin']"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values[0], "atexit");
    EXPECT_EQ(q.values[1], "signal_sigterm");

    end_hidden_window();
}
