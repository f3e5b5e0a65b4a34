// The default game end to end: the program run with no game and no disc
// named plays the game of guest/demo from its disc through the built-in
// BIOS. Headless, it ends after a fixed frame and prints the boot point,
// the interpreter's work since then (the game's code apart from its
// overlay, which only the interpreter runs) and a VRAM checksum: the
// translated game and the game interpreted (PSX_FORCE_INTERP) draw the same frame,
// the memory card holds the game's record and the next run reads it back.
// Windowed under Xvfb with no arguments at all, the game draws through
// OpenGL at the 2x its game.toml asks for and presents from the VRAM
// surface; the program's screenshot shows the scene and changes with the pad. The program runs from a copy
// in a scratch folder with the build's BIOS image and default game.
#include "app/frame/exit_after_frames.h"
#include "platform/hash_crc32.h"
#include "tests/support/default_game_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"
#include "tests/support/gl_child_env.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <stb_image.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
const char k_xvfb_run[] = "/usr/bin/xvfb-run";
// Headless: enough frames for the BIOS to boot the disc (some 50) and the
// game to draw and save (it saves by itself at its 60th frame). Windowed
// runs are slow under the sanitizers: a picture of one of the game's first
// frames is enough there (a held pad has turned the cube by then).
const char k_frames[] = "CORVANE_EXIT_AFTER_FRAMES=420";
const char k_window_frames[] = "CORVANE_EXIT_AFTER_FRAMES=70";
// The hidden OpenGL runs draw every texel through Mesa's software driver:
// past the boot and the save, 150 frames show what 420 would.
const char k_opengl_frames[] = "CORVANE_EXIT_AFTER_FRAMES=150";

std::vector<u8> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

u32 le32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24; }

// What the status line of a run that ends by itself says.
struct ExitStatus {
    bool found = false;
    std::string vram_crc, boot_point;
    unsigned long long interpreted = 0;   // below the overlay region floor
    unsigned long long overlay = 0;       // at or above it: the game's overlay
};

ExitStatus exit_status(const std::string& out, int frame = 420) {
    ExitStatus s;
    const std::string head = "corvane: exit after frame " + std::to_string(frame) + ": ";
    const size_t at = out.find(head);
    if (at == std::string::npos) return s;
    char crc[16] = {}, boot[16] = {};
    if (std::sscanf(out.c_str() + at + head.size(),
                    "vram_crc32=%8s boot_point=%15s interpreted_after_boot=%llu "
                    "overlay_interpreted=%llu",
                    crc, boot, &s.interpreted, &s.overlay) != 4)
        return s;
    s.found = true;
    s.vram_crc = crc;
    s.boot_point = boot;
    return s;
}

// The game's record on a card image: the file's title sector ("SC", then
// the title) at the start of a block, the record (magic "CRVN", runs,
// saves) in the sector after it. Empty when there is none.
struct CardRecord {
    bool found = false;
    bool named = false;   // the directory names the file
    u32 runs = 0, saves = 0;
};

CardRecord card_record(const std::vector<u8>& card) {
    CardRecord r;
    if (card.size() != 128 * 1024) return r;
    const char name[] = "BECRVN-00001DEMO";
    for (u32 entry = 1; entry < 16; ++entry)
        if (std::memcmp(&card[entry * 128 + 10], name, sizeof name) == 0) r.named = true;
    for (u32 block = 1; block < 16; ++block) {
        const u8* b = &card[block * 8192];
        if (b[0] != 'S' || b[1] != 'C' || std::memcmp(b + 4, "CORVANE DEMO", 12) != 0) continue;
        if (std::memcmp(b + 128, "CRVN", 4) != 0) continue;
        r.found = true;
        r.runs = le32(b + 132);
        r.saves = le32(b + 136);
    }
    return r;
}

class DefaultGame : public default_game::DefaultGameFolder {
  protected:
    ::ProgramRun headless(const std::string& cards, std::vector<std::string> env = {},
                          const char* frames = k_frames) {
        env.push_back("PATH=/usr/bin:/bin");
        env.push_back(frames);
        return run_program((dir_ / "corvane").string(), {"--headless", "--memcard-dir", (dir_ / cards).string()}, env,
                           dir_.string());
    }
};
}  // namespace

TEST_F(DefaultGame, BootsHeadlessTranslatedAndInterpretedToTheSameFrame) {
    const ::ProgramRun translated = headless("cards");
    ASSERT_EQ(translated.exit_code, 0) << translated.out << translated.err;
    EXPECT_NE(translated.out.find("corvane: default game: " + (dir_ / "demo" / "game.toml").string() + "\n"),
              std::string::npos)
        << translated.out;
    const ExitStatus t = exit_status(translated.out);
    ASSERT_TRUE(t.found) << translated.out;
    EXPECT_EQ(t.boot_point, "reached");
    EXPECT_EQ(t.interpreted, 0u) << "game code ran through the interpreter";
    // The overlay (OVL.BIN) is in no translated module: it runs interpreted.
    EXPECT_GT(t.overlay, 0u) << "the overlay did not run";
    std::vector<u8> blank(1024 * 512 * 2, 0);
    char blank_crc[16];
    std::snprintf(blank_crc, sizeof blank_crc, "%08X", crc32_compute(blank.data(), blank.size()));
    EXPECT_NE(t.vram_crc, blank_crc);

    const CardRecord first = card_record(read_bytes(dir_ / "cards" / "card1.mcd"));
    EXPECT_TRUE(first.named);
    ASSERT_TRUE(first.found);
    EXPECT_EQ(first.runs, 1u);
    EXPECT_EQ(first.saves, 1u);

    const ::ProgramRun interpreted = headless("cards-interpreted", {"PSX_FORCE_INTERP=1"});
    ASSERT_EQ(interpreted.exit_code, 0) << interpreted.out << interpreted.err;
    const ExitStatus i = exit_status(interpreted.out);
    ASSERT_TRUE(i.found) << interpreted.out;
    EXPECT_EQ(i.boot_point, "reached");
    EXPECT_GT(i.interpreted, 0u);
    EXPECT_EQ(i.overlay, t.overlay) << "the overlay ran another number of instructions";
    EXPECT_EQ(i.vram_crc, t.vram_crc) << "the interpreted game drew another frame";

    // The next run reads the record back and counts itself.
    const ::ProgramRun again = headless("cards");
    ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
    const CardRecord second = card_record(read_bytes(dir_ / "cards" / "card1.mcd"));
    ASSERT_TRUE(second.found);
    EXPECT_EQ(second.runs, 2u);
    EXPECT_EQ(second.saves, 2u);
    const ExitStatus a = exit_status(again.out);
    ASSERT_TRUE(a.found) << again.out;
    EXPECT_NE(a.vram_crc, t.vram_crc) << "the second run shows its own run count";
}

// The hidden OpenGL context on SDL's offscreen driver and on X under Xvfb:
// the pipeline starts at 1x, the game runs to the frame of a headless run
// and ends there with its checksum line; the CPU writes it queued for the
// GPU show in the diagnostics' upload figures.
// Each driver is a test of its own, so the two run side by side.
class DefaultGameHeadlessOpenGL : public DefaultGame {
  protected:
    void run_to_the_headless_frame(const std::string& driver);
};

void DefaultGameHeadlessOpenGL::run_to_the_headless_frame(const std::string& which) {
    const ::ProgramRun plain = headless("cards", {}, k_opengl_frames);
    ASSERT_EQ(plain.exit_code, 0) << plain.out << plain.err;
    const ExitStatus p = exit_status(plain.out, 150);
    ASSERT_TRUE(p.found) << plain.out;

    const std::vector<std::string> lines = {
        "corvane: renderer = opengl (opengl)\n", "corvane: OpenGL context created (",
        "corvane: GL GPU pipeline ready (internal scale 1x, mask-bit stencil, texture window, GPU copy/upload)\n",
        "corvane: GL textured batching = LLE\n", "corvane: hidden OpenGL headless enabled ("};
    auto opengl = [&](const std::string& driver, const std::string& cards) {
        // The cadence line's upload figures come with the diagnostics.
        const std::vector<std::string> env = {
            "PATH=/usr/bin:/bin", k_opengl_frames, "SDL_VIDEODRIVER=" + driver, "SDL_AUDIODRIVER=dummy",
            "PSX_INTERNAL_RESOLUTION=native", "PSX_RUNTIME_PERF_DIAG=1",
            "PSX_RUNTIME_PERF_DIAG_MS=250",
            gl_child_sanitizer_options()};
        const std::vector<std::string> args = {"--headless-opengl", "--memcard-dir", (dir_ / cards).string()};
        const ::ProgramRun r = driver == "x11" ? run_under_xvfb((dir_ / "corvane").string(), args, env, dir_.string())
                                               : run_program((dir_ / "corvane").string(), args, env, dir_.string());
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        size_t at = 0;
        for (const std::string& l : lines) {
            const size_t found = r.out.find(l, at);
            EXPECT_NE(found, std::string::npos) << l << "\n" << r.out;
            if (found != std::string::npos) at = found + l.size();
        }
        const ExitStatus s = exit_status(r.out, 150);
        // The GPU draws untextured primitives by its own rules now; the
        // renderers' VRAMs are compared in the OpenGL tests (exe_runner's
        // boot of the default game), not by checksum.
        EXPECT_TRUE(s.found) << r.out;
        bool uploads = false;
        for (size_t at = r.out.find("GL upload="); at != std::string::npos; at = r.out.find("GL upload=", at + 1)) {
            double calls = 0.0, rects = 0.0;
            if (std::sscanf(r.out.c_str() + at, "GL upload=%lf calls/s %lf rect/s", &calls, &rects) == 2)
                uploads = uploads || (calls > 0.0 && rects > 0.0);
        }
        EXPECT_TRUE(uploads) << "no cadence line counted an upload\n" << r.out;
    };
    opengl(which, "cards-" + which);
}

TEST_F(DefaultGameHeadlessOpenGL, HeadlessOpenGLEndsOnTheFrameOfAHeadlessRun) {
    run_to_the_headless_frame("offscreen");
}

TEST_F(DefaultGameHeadlessOpenGL, HeadlessOpenGLUnderXvfbEndsOnTheFrameOfAHeadlessRun) {
    if (!fs::exists(k_xvfb_run)) GTEST_SKIP() << "xvfb-run is not installed";
    run_to_the_headless_frame("x11");
}

// The frame number is all digits and in range; anything else leaves the
// run going (0) with a line on standard error.
TEST(ExitAfterFrames, ReadsOnlyAPlainFrameNumber) {
    const struct {
        const char* text;
        u32 frames;
    } cases[] = {{"1", 1}, {"420", 420}, {"1000000000", 1000000000u}, {"0", 0},        {"", 0},
                 {"12x", 0}, {"-5", 0},     {" 7", 0},                {"1000000001", 0}, {"99999999999", 0}};
    for (const auto& c : cases) {
        const std::string text = c.text;
        testing::internal::CaptureStderr();
        EXPECT_EQ(host_parse_exit_after_frames(&text), c.frames) << "'" << c.text << "'";
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.empty(), c.frames != 0 || text.empty()) << "'" << c.text << "': " << err;
    }
    EXPECT_EQ(host_parse_exit_after_frames(nullptr), 0u);
}

// Under Xvfb with no arguments: the game in a window through OpenGL at 2x,
// the program's screenshot of a late frame, once with the pads released
// and once with right held on the d-pad (the cube turns the other way).
TEST_F(DefaultGame, PlaysInAWindowWithNoArgumentsAndThePadChangesThePicture) {
    if (!fs::exists(k_xvfb_run)) GTEST_SKIP() << "xvfb-run is not installed";
    auto shot = [&](const char* name, const std::vector<std::string>& extra) {
        std::vector<std::string> env = {
            "PATH=/usr/bin:/bin", "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "PSX_HOST_REFRESH_HZ=60",
            k_window_frames, "CORVANE_EXIT_SCREENSHOT=" + (dir_ / name).string(),
            gl_child_sanitizer_options()};
        env.insert(env.end(), extra.begin(), extra.end());
        // Each run starts from new cards: the run count shown must not differ.
        fs::remove(dir_ / "card1.mcd");
        fs::remove(dir_ / "card2.mcd");
        const ::ProgramRun r = run_under_xvfb((dir_ / "corvane").string(), {}, env, dir_.string(), "-screen 0 800x600x24");
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("corvane: exit screenshot " + (dir_ / name).string() + ": ok\n"), std::string::npos) << r.out;
        size_t at = 0;
        for (const char* l : {"corvane: renderer = opengl (opengl)\n",
                              "corvane: GL GPU pipeline ready (internal scale 2x, mask-bit stencil, texture window, GPU "
                              "copy/upload)\n",
                              "OSTRAND_DISPLAY renderer=opengl requested_scale=2 effective_scale=2 ",
                              "OSTRAND_PRESENT path=0 source=320x240 "}) {
            const size_t found = r.out.find(l, at);
            EXPECT_NE(found, std::string::npos) << l << "\n" << r.out;
            if (found != std::string::npos) at = found;
        }
        int w = 0, h = 0, n = 0;
        stbi_uc* rgb = stbi_load((dir_ / name).string().c_str(), &w, &h, &n, 3);
        std::vector<u32> pixels;
        if (!rgb) return pixels;
        for (int i = 0; i < w * h; ++i) pixels.push_back((u32)rgb[3 * i] << 16 | (u32)rgb[3 * i + 1] << 8 | rgb[3 * i + 2]);
        stbi_image_free(rgb);
        return pixels;
    };
    const std::vector<u32> still = shot("still.png", {});
    ASSERT_FALSE(still.empty());
    EXPECT_GT(std::set<u32>(still.begin(), still.end()).size(), 50u) << "the screenshot is (nearly) blank";
    const std::vector<u32> turned = shot("turned.png", {"PSX_HOLD_PADS=FFDF"});
    ASSERT_EQ(turned.size(), still.size());
    size_t differ = 0;
    for (size_t k = 0; k < still.size(); ++k) differ += still[k] != turned[k];
    EXPECT_GT(differ, still.size() / 100) << "the pad did not change the picture";
}
