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
        fs::copy_file(fs::path(CORVANE_BINARY_DIR) / "corvane", dir_ / "corvane");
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
