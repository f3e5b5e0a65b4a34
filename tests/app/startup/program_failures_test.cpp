// What a run that cannot go on tells the user, and the exit code it ends
// with: a disc the BIOS cannot boot, a damaged image, a windowed start
// without a display, a BIOS that is not used, and a game.toml found by the
// search that does not load.
#include "tests/app/startup/program_fixture.h"

using namespace program_test;

namespace {
using ProgramFailures = ProgramFixture;

// Writes `bytes` bytes of `from` to `to`.
void cut_copy(const fs::path& from, const fs::path& to, size_t bytes) {
    // The whole source is read into memory first. A source that cannot be opened reads as empty,
    // so the copy comes out empty rather than failing here.
    std::vector<u8> b = read_bytes(from);
    // The min only ever shortens. Without it a count beyond the file's size would make resize pad
    // the copy with zero bytes.
    b.resize(std::min(bytes, b.size()));
    // The unnamed stream closes at the end of the statement, so the copy is complete on disk
    // before a program run opens it.
    std::ofstream(to, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), (std::streamsize)b.size());
}

// A cue sheet naming `bin` as its one MODE2 data track, and `extra` after it.
void write_cue(const fs::path& cue, const std::string& bin, const std::string& extra = "") {
    // `extra` is appended as it stands, still under the same FILE entry, so it must bring its own
    // indentation and line ends.
    std::ofstream(cue) << "FILE \"" << bin << "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n" << extra;
}
}  // namespace

// Each disc stops the boot at a different step: nothing to open, no boot file on the disc, a boot
// file that is named but absent, and one that is found but has the wrong contents.
TEST_F(ProgramFailures, ABootTheBiosRefusesEndsWithItsReasonAndExitOne) {
    // GAME.EXE has the size of the fixture's working program but does not begin with "PS-X EXE",
    // so it is found and read, then refused for its contents.
    make_disc("junk", {{"SYSTEM.CNF", "BOOT = cdrom:\\GAME.EXE;1\r\n"}, {"GAME.EXE", std::string(4096, 'x')}});
    make_disc("nocnf", {{"README.TXT", "nothing to boot\n"}});
    make_disc("nofile", {{"SYSTEM.CNF", "BOOT = cdrom:\\MISSING.EXE;1\r\n"}, {"README.TXT", "x\n"}});
    // A folder exists but is no image. It must give the same reason as nope.cue, which is never
    // created.
    fs::create_directories(dir_ / "folder");
    const struct {
        std::string disc, reason;
    } cases[] = {
        {(dir_ / "nope.cue").string(), "BIOS: no disc to boot"},
        {(dir_ / "folder").string(), "BIOS: no disc to boot"},
        {(dir_ / "junk.cue").string(), "BIOS: cdrom:\\GAME.EXE;1 is not a PS-X EXE"},
        {(dir_ / "nocnf.cue").string(), "BIOS: the disc has neither SYSTEM.CNF nor cdrom:\\PSX.EXE;1"},
        {(dir_ / "nofile.cue").string(), "BIOS: cannot open cdrom:\\MISSING.EXE;1"},
    };
    for (const auto& c : cases) {
        const ::ProgramRun r = run({"--headless", "--disc", c.disc});
        EXPECT_EQ(r.exit_code, 1) << c.disc << "\n" << r.out << r.err;
        // The console as the guest wrote it, then the reason with the
        // program's own prefix.
        EXPECT_TRUE(in_order(r.err, {"tty: OpenBIOS for corvane\n", "tty: " + c.reason + "\n", "corvane: " + c.reason + "\n"}))
            << c.disc;
    }
}

// Three kinds of damage are told apart by the detail after the common warning. The exit code of
// these runs is not checked, only that the warning comes before the BIOS's first line.
TEST_F(ProgramFailures, ImagesCutShortGetTheDamagedImageWarningBeforeTheBoot) {
    const fs::path bin = dir_ / "disc.bin";
    // 2352 bytes is one raw sector. The count is also expected below as the ISO9660 volume's size,
    // so the test relies on disc.bin ending where its volume ends.
    const size_t sectors = fs::file_size(bin) / 2352;
    // cut_copy does not lengthen a file, so the disc must be larger than both cuts. With 21
    // sectors it has 49392 bytes, still more than the 48040 kept for mid.bin.
    ASSERT_GT(sectors, 20u);
    // 20 * 2352 + 1000 = 48040 bytes leaves 1000 bytes of a 21st sector. The image is now shorter
    // than its volume too, but the partial sector is what must be reported.
    cut_copy(bin, dir_ / "mid.bin", 20 * 2352 + 1000);
    write_cue(dir_ / "mid.cue", "mid.bin");
    // 18 whole sectors leave no remainder, so only the volume's recorded size can show the loss.
    // Sector 16, where ISO9660 keeps that size, survives the cut.
    cut_copy(bin, dir_ / "whole.bin", 18 * 2352);
    write_cue(dir_ / "whole.cue", "whole.bin");
    // The data is copied in full here. Only the sheet's second track is wrong.
    fs::copy_file(bin, dir_ / "tracks.bin");
    // 40 seconds at 75 sectors a second is 3000, so disc.bin must stay shorter than that for the
    // track to begin past its end.
    write_cue(dir_ / "tracks.cue", "tracks.bin", "  TRACK 02 AUDIO\n    INDEX 01 00:40:00\n");   // sector 3000
    const std::string warning = "Disc Image Warning: The disc image is cut short: ";
    const struct {
        // The .bin cases pass the image without a cue sheet and expect the same findings. in_order
        // matches substrings, so a detail may stop early.
        std::string disc, detail;
    } cases[] = {
        {"mid.cue", "its data file mid.bin ends inside a sector (" + std::to_string(20 * 2352 + 1000) +
                        " bytes, not a whole number of 2352-byte sectors)."},
        {"mid.bin", "its data file mid.bin ends inside a sector"},
        {"whole.cue", "its ISO9660 volume has " + std::to_string(sectors) + " sectors, its data track 18."},
        {"whole.bin", "its ISO9660 volume has " + std::to_string(sectors) + " sectors, its data track 18."},
        {"tracks.cue", "track 2 begins past the end of the image."},
    };
    for (const auto& c : cases) {
        const ::ProgramRun r = run({"--headless", "--disc", (dir_ / c.disc).string()});
        EXPECT_TRUE(in_order(r.err, {warning + c.detail, "The runtime will try to run it anyway.", "tty: OpenBIOS for corvane\n"}))
            << c.disc;
    }
    // The uncut disc is the counter-check: a warning on a good image would fail here.
    const ::ProgramRun whole = run({"--headless", "--disc", disc()});
    EXPECT_EQ(whole.exit_code, 0) << whole.out << whole.err;
    EXPECT_EQ(whole.err.find("Disc Image Warning"), std::string::npos) << whole.err;
}

TEST_F(ProgramFailures, AWindowedStartWithoutADisplaySaysSoAndEndsWithExitOne) {
    const std::string line = "corvane: no display available; run with --headless\n";
    // No DISPLAY at all (SDL falls back to a driver that shows nothing), and
    // a driver that needs one.
    for (const std::vector<std::string>& env :
         {std::vector<std::string>{"SDL_AUDIODRIVER=dummy"}, std::vector<std::string>{"SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=x11"}}) {
        const ::ProgramRun r = run({"--disc", disc()}, env);
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
        // The refusal has to come before the guest starts, not after some of it has run.
        EXPECT_EQ(r.out.find("executing from"), std::string::npos) << r.out;
    }
    // The offscreen driver the user names is used.
    const ::ProgramRun named = run({"--disc", disc()}, {"SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=offscreen",
                                                        "CORVANE_EXIT_AFTER_FRAMES=2",
                                                        "LSAN_OPTIONS=suppressions=" + (dir_ / "lsan.supp").string()});
    // Under a leak sanitizer, a library leak not listed in lsan.supp would change this exit code.
    EXPECT_EQ(named.exit_code, 0) << named.out << named.err;
    EXPECT_EQ(named.err.find(line), std::string::npos) << named.err;
    EXPECT_NE(named.out.find("executing from"), std::string::npos) << named.out;
}

// An unusable BIOS is only a warning: the run continues with the built-in image and ends with 0.
TEST_F(ProgramFailures, ANamedBiosThatIsNotUsedIsNamedWithTheReason) {
    // Any existing file that is not the built-in image would do. Because it exists, the reason
    // differs from "no such file".
    const std::string other = (dir_ / "disc.cue").string();
    const struct {
        // The second case gives the BIOS as a bare argument, without --bios, and expects the same
        // line.
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--headless", "--bios", "nope.bin", "--disc", disc()},
         "corvane: BIOS nope.bin not used (no such file); using the built-in BIOS\n"},
        {{"--headless", "--disc", disc(), "nope.bin"}, "corvane: BIOS nope.bin not used (no such file); using the built-in BIOS\n"},
        {{"--headless", "--bios", other, "--disc", disc()},
         "corvane: BIOS " + other + " not used (this build runs only its built-in BIOS); using the built-in BIOS\n"},
    };
    for (const auto& c : cases) {
        const ::ProgramRun r = run(c.args);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("corvane runtime: loading BIOS from " + (dir_ / "bios" / "openbios.bin").string()),
                  std::string::npos)
            << r.out;
    }
    // The built-in image itself, named: nothing to say.
    const ::ProgramRun same = run({"--headless", "--bios", (dir_ / "bios" / "openbios.bin").string(), "--disc", disc()});
    EXPECT_EQ(same.exit_code, 0) << same.err;
    EXPECT_EQ(same.err.find("not used"), std::string::npos) << same.err;
}

TEST_F(ProgramFailures, AGameTomlTheSearchFindsIsNamedAndBlamedByHowItWasFound) {
    // The program one folder below a broken game.toml, run from elsewhere.
    const fs::path prog = dir_ / "prog";
    fs::create_directories(prog / "bios");
    // The fixture's run() starts the copy in dir_, so this test places its own and calls
    // run_program directly, passing PATH itself.
    place_program(prog / "corvane");
    fs::copy_file(dir_ / "bios" / "openbios.bin", prog / "bios" / "openbios.bin");
    fs::create_directories(dir_ / "elsewhere");
    const fs::path found = dir_ / "game.toml";
    // The unclosed array makes the file readable but invalid TOML, so the failure comes from
    // parsing it.
    std::ofstream(found) << "broken = [\n";
    const ::ProgramRun r = run_program((prog / "corvane").string(), {"--headless"}, {"PATH=/usr/bin:/bin"},
                                       (dir_ / "elsewhere").string());
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("corvane: using game.toml found at " + found.string() + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("corvane: failed to load game.toml found at " + found.string() + ": "), std::string::npos) << r.err;
    // The user gave no --game here, so the message must not mention the option.
    EXPECT_EQ(r.err.find("--game"), std::string::npos) << r.err;

    // Named with --game, the option is blamed.
    const ::ProgramRun given = run_program((prog / "corvane").string(), {"--headless", "--game", found.string()},
                                           {"PATH=/usr/bin:/bin"}, (dir_ / "elsewhere").string());
    EXPECT_EQ(given.exit_code, 1) << given.err;
    EXPECT_NE(given.err.find("corvane: failed to load --game " + found.string() + ": "), std::string::npos) << given.err;
    // The same file named outright needs no search, so the line announcing a find must be absent.
    EXPECT_EQ(given.out.find("using game.toml found at"), std::string::npos) << given.out;

    // The default game beside the program, with nothing found above it.
    fs::remove(found);
    fs::create_directories(prog / "demo");
    // This file is broken as well, so the error text shows which file was tried.
    std::ofstream(prog / "demo" / "game.toml") << "broken = [\n";
    const ::ProgramRun fallback = run_program((prog / "corvane").string(), {"--headless"}, {"PATH=/usr/bin:/bin"},
                                              (dir_ / "elsewhere").string());
    EXPECT_EQ(fallback.exit_code, 1) << fallback.err;
    // The arguments are those of the first run. Only the files on disk differ, and the wording
    // must follow them.
    EXPECT_NE(fallback.err.find("corvane: failed to load the default game " + (prog / "demo" / "game.toml").string() + ": "),
              std::string::npos)
        << fallback.err;
}
