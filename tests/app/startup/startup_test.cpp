// The start-up phases as the player meets them: the program runs from a copy
// in a folder whose name has blanks, headless, and every start-up failure
// ends it with exit code 1 and its message, before any later phase runs.
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {
const char k_game_toml[] =
    "[game]\nname = \"Test Game\"\nid = \"SLUS-00001\"\nexe = \"GAME.EXE\"\n"
    "load_address = \"0x80010000\"\ntext_size = \"0x1000\"\n[recompiler]\nseeds = \"seeds.txt\"\n";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Startup : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::path(test_temp_dir("startup")) / "corvane run dir";
        fs::create_directories(dir_);
        place_program_file(CORVANE_BINARY_DIR "/corvane", (dir_ / "corvane").string());
    }
    void TearDown() override { fs::remove_all(dir_.parent_path()); }

    ProgramRun run(std::vector<std::string> args) {
        args.insert(args.begin(), "--headless");
        return run_program((dir_ / "corvane").string(), args, {"PATH=/usr/bin:/bin"}, dir_.string());
    }
    void write(const fs::path& rel, const std::string& text) {
        fs::create_directories((dir_ / rel).parent_path());
        std::ofstream(dir_ / rel, std::ios::binary) << text;
    }
    // A small ISO9660 image (a bare cooked disc) made with genisoimage.
    bool make_iso(const fs::path& rel) {
        write("iso_src/SYSTEM.CNF", "BOOT = cdrom:\\GAME.EXE;1\r\n");
        ProgramRun r = run_program("/usr/bin/genisoimage", {"-quiet", "-o", (dir_ / rel).string(), (dir_ / "iso_src").string()},
                                   {"PATH=/usr/bin:/bin"}, "");
        return r.exit_code == 0;
    }
    fs::path dir_;
};
}  // namespace

TEST_F(Startup, BrokenGameConfigEndsTheRunFirst) {
    write("game.toml", "[game\nname = \"x\"\n");
    write("blocked", "a file where a folder should be");
    ProgramRun r = run({"--game", "game.toml", "--memcard-dir", "blocked/saves"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(contains(r.err, "corvane: failed to load --game " + (dir_ / "game.toml").string() + ": ")) << r.err;
    EXPECT_FALSE(contains(r.err, "--memcard-dir")) << r.err;  // later phases did not run
    EXPECT_FALSE(contains(r.out, "loaded game config")) << r.out;
}

TEST_F(Startup, WritableStateDirectoryBesideTheExecutable) {
    write("blocked", "a file where a folder should be");
    ProgramRun bad = run({"--memcard-dir", "blocked/saves"});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_TRUE(contains(bad.err, "corvane: cannot create --memcard-dir " + (dir_ / "blocked/saves").string() + ": "))
        << bad.err;
    EXPECT_FALSE(contains(bad.err, "no BIOS selected")) << bad.err;

    ProgramRun ok = run({"--memcard-dir", "my saves"});
    EXPECT_TRUE(fs::is_directory(dir_ / "my saves"));
    EXPECT_TRUE(contains(ok.out, "corvane: CLI writable-state directory = " + (dir_ / "my saves").string() + "\n")) << ok.out;
    // Without a game configuration there is no disc to ask for; the BIOS step ends the run.
    EXPECT_EQ(ok.exit_code, 1);
    EXPECT_TRUE(contains(ok.err, "Bundled BIOS Missing: This build ships its own BIOS")) << ok.err;
    EXPECT_TRUE(contains(ok.err, "corvane: no BIOS selected; exiting.\n")) << ok.err;
    EXPECT_FALSE(contains(ok.err, "no disc image selected")) << ok.err;
}

TEST_F(Startup, GameConfigWithoutADisc) {
    write("game.toml", k_game_toml);
    ProgramRun none = run({});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_TRUE(contains(none.out, "corvane: loaded game config " + (dir_ / "game.toml").string() + " (Test Game, SLUS-00001)\n"))
        << none.out;
    EXPECT_TRUE(contains(none.err, "corvane: headless \xE2\x80\x94 cannot prompt for 'Select Test Game disc image")) << none.err;
    EXPECT_TRUE(contains(none.err, "corvane: no disc image selected; exiting.\n")) << none.err;
    EXPECT_FALSE(contains(none.err, "BIOS")) << none.err;

    ProgramRun missing = run({"--disc", "nowhere/My Disc.cue"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_TRUE(contains(missing.err, "Disc Image Not Found: ")) << missing.err;
    EXPECT_FALSE(contains(missing.err, "cannot prompt")) << missing.err;  // --disc alone decides
    EXPECT_TRUE(contains(missing.err, "corvane: no disc image selected; exiting.\n")) << missing.err;
}

TEST_F(Startup, ChosenDiscLeadsToTheBiosStep) {
    ASSERT_TRUE(make_iso("disc one.iso"));
    write("game.toml", k_game_toml);
    ProgramRun r = run({"--disc", (dir_ / "disc one.iso").string()});
    EXPECT_EQ(r.exit_code, 1);
    // The image opens but does not carry the game's id: a warning, and the run goes on.
    EXPECT_TRUE(contains(r.err, "Disc Image Warning: ")) << r.err;
    EXPECT_TRUE(contains(r.err, "expected game ID SLUS-00001")) << r.err;
    EXPECT_FALSE(contains(r.err, "no disc image selected")) << r.err;
    EXPECT_TRUE(contains(r.err, "corvane: no BIOS selected; exiting.\n")) << r.err;
}

// No BIOS anywhere and the built-in one not preferred: the notice and the
// prompt's refusal, then exit 1. Without a display the dialog helper is
// never started, even in a windowed run.
TEST_F(Startup, NoBiosAndNoDisplayEndsWithoutADialog) {
    ASSERT_TRUE(make_iso("disc.iso"));
    write("game.toml", std::string(k_game_toml) + "[runtime]\nopenbios = false\n");
    write("bin/zenity", "#!/bin/sh\ntouch '" + (dir_ / "dialog-started").string() + "'\nexit 1\n");
    fs::permissions(dir_ / "bin/zenity", fs::perms::owner_all);
    const std::string path = "PATH=" + (dir_ / "bin").string() + ":/usr/bin:/bin";
    for (bool headless : {true, false}) {
        std::vector<std::string> args = {"--disc", (dir_ / "disc.iso").string()};
        if (headless) args.insert(args.begin(), "--headless");
        ProgramRun r = run_program((dir_ / "corvane").string(), args, {path, "SDL_VIDEODRIVER=dummy"}, dir_.string());
        EXPECT_EQ(r.exit_code, 1) << headless;
        EXPECT_TRUE(contains(r.err, "Test Game \xE2\x80\x94 PlayStation BIOS needed: Test Game requires a PlayStation BIOS."))
            << r.err;
        EXPECT_TRUE(contains(r.err, "corvane: headless \xE2\x80\x94 cannot prompt for 'Test Game \xE2\x80\x94 Step 1 of 2: "
                                    "select PlayStation BIOS ((this build ships its own BIOS))'.\n"
                                    "  Supply it on the command line:  --bios <path>   (or set it in game.toml).\n"))
            << r.err;
        EXPECT_TRUE(contains(r.err, "corvane: no BIOS selected; exiting.\n")) << r.err;
        EXPECT_FALSE(fs::exists(dir_ / "dialog-started"));
    }
}

// A settings.toml with a syntax error is moved aside and the run goes on
// with the defaults; the [bios] path of a good one counts as a named BIOS.
TEST_F(Startup, SettingsFileBrokenThenNamingTheBios) {
    write("settings.toml", "[bios\npath = \"x\"\n");
    ProgramRun broken = run({});
    EXPECT_TRUE(contains(broken.err, "Settings file ignored: settings.toml has a TOML syntax error")) << broken.err;
    EXPECT_TRUE(contains(broken.err, "The broken file was preserved as:\n" + (dir_ / "settings.toml.bad").string())) << broken.err;
    EXPECT_FALSE(fs::exists(dir_ / "settings.toml"));
    EXPECT_TRUE(contains(broken.err, "corvane: no BIOS selected; exiting.\n")) << broken.err;   // the run went on

    // An unknown 512 KiB image named in the settings: refused by size and CRC.
    std::string image(0x80000, '\0');
    for (size_t i = 0; i < image.size(); ++i) image[i] = (char)(i * 13 + (i >> 8));
    write("dumps/unknown.bin", image);
    write("game.toml", std::string(k_game_toml) + "[runtime]\nopenbios = false\n");
    write("settings.toml", "[bios]\npath = \"dumps/unknown.bin\"\n");
    ASSERT_TRUE(make_iso("disc.iso"));
    ProgramRun r = run({"--disc", (dir_ / "disc.iso").string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(contains(r.err, "BIOS Mismatch: That BIOS (524288 bytes, CRC32 ")) << r.err;
    EXPECT_FALSE(contains(r.err, "PlayStation BIOS needed")) << r.err;   // named, so not asked for
    EXPECT_TRUE(contains(r.err, "corvane: no BIOS selected; exiting.\n")) << r.err;
}
