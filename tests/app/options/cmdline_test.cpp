/*
 * Checks how the command-line parser turns an argument list into a CmdLine record, a
 * NetplaySettings record and lines on standard error. The tests pass their arguments through
 * parse(), which puts a program name in front, fills the netplay record with defaults, runs the
 * parser and returns both records with the captured text. The fixture clears PSX_HEADLESS around
 * each test, because headless mode also depends on that variable. The last test creates a real
 * folder and file, since the parser rejoins split path arguments only when the joined path exists.
 */
#include "app/options/cmdline.h"
#include "platform/env.h"
#include "savestate/netplay.h"
#include "tests/support/test_paths.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
struct Parsed {
    CmdLine cmd;
    NetplaySettings net;
    std::string err;
};

// The pointers in argv refer to the buffers of the strings in args, so the program name must be
// inserted before the loop: an insert may move the strings. The closing null is not counted in
// argc, just as for main().
Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "corvane");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Parsed p;
    // The defaults go in before the parser runs; in the reverse order they would overwrite what
    // the options had set.
    netplay_default_settings(&p.net);
    testing::internal::CaptureStderr();
    host_parse_command_line((int)args.size(), argv.data(), &p.cmd, &p.net);
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

const char k_ignored[] = "corvane: ignoring unexpected positional argument after BIOS selection: ";

class CmdLineTest : public testing::Test {
  protected:
    // Cleared before the test too, so that a value inherited from the shell cannot turn headless
    // on where a test expects it off.
    void SetUp() override { env_unset("PSX_HEADLESS"); }
    void TearDown() override { env_unset("PSX_HEADLESS"); }
};
}  // namespace

TEST_F(CmdLineTest, PathsPositionalsAndSkippedOptions) {
    struct Case {
        std::vector<std::string> args;
        const char* bios;
        bool bios_given;
        std::string err;  // expected standard error
    };
    const std::string ign = k_ignored;
    const Case cases[] = {
        {{}, "bios/OpenBIOS.BIN", false, ""},
        {{"--bios", "x.bin"}, "x.bin", true, ""},
        {{"game", "--bios"}, "game", true, ""},                  // trailing option without its value
        {{"a.bin", "b.bin"}, "a.bin", true, ign + "b.bin\n"},
        {{"--bios", "a.bin", "--x", "b"}, "a.bin", true, ign + "b\n"},
        {{"--debug-port", "5000"}, "bios/OpenBIOS.BIN", false, ""},  // the value is not positional
        {{"--netplay-query", "q", "-v", "--launcher", "--no-launcher", "--unknown"}, "bios/OpenBIOS.BIN", false, ""},
        {{"--bios", "--headless"}, "--headless", true, ""},      // a value is the next argument, whatever it is
    };
    for (const Case& c : cases) {
        std::string what = c.args.empty() ? std::string("(none)") : c.args[0] + " ...";
        Parsed p = parse(c.args);
        EXPECT_EQ(p.cmd.bios_path, c.bios) << what;
        EXPECT_EQ(p.cmd.bios_given, c.bios_given) << what;
        EXPECT_EQ(p.err, c.err) << what;
        EXPECT_EQ(p.net.enabled, 0) << what;
        EXPECT_FALSE(p.cmd.mode.headless) << what;
    }
}

TEST_F(CmdLineTest, ValuesTitleRendererAndModes) {
    Parsed p = parse({"--game", "g.toml", "--disc", "d.cue", "--memcard-dir", "saves", "--window-title", "My Game",
                      "--renderer", "vulkan", "--hidden-window"});
    // The "?" stands in for an absent value, so a lost option fails the comparison instead of
    // throwing.
    EXPECT_EQ(p.cmd.game_path.value_or("?"), "g.toml");
    EXPECT_EQ(p.cmd.disc_path.value_or("?"), "d.cue");
    EXPECT_EQ(p.cmd.memcard_dir.value_or("?"), "saves");
    EXPECT_EQ(p.cmd.window_title.value_or("?"), "My Game");
    EXPECT_EQ(p.cmd.renderer, 2);
    EXPECT_TRUE(p.cmd.mode.hidden_window);
    EXPECT_FALSE(p.cmd.mode.headless);

    struct R { const char* value; int want; };
    // Names match with their letter case, so "Vulkan" and the empty text choose nothing and leave
    // -1.
    for (R r : {R{"software", 0}, R{"opengl", 1}, R{"vulkan", 2}, R{"Vulkan", -1}, R{"OpenGL", -1}, R{"", -1}})
        EXPECT_EQ(parse({"--renderer", r.value}).cmd.renderer, r.want) << r.value;
    EXPECT_EQ(parse({"--renderer", "opengl", "--renderer", "gl"}).cmd.renderer, 1);  // unknown keeps the earlier one

    Parsed last = parse({"--window-title"});
    EXPECT_FALSE(last.cmd.window_title.has_value());
    EXPECT_FALSE(last.cmd.bios_given);

    Parsed gl = parse({"--headless-opengl"});
    EXPECT_TRUE(gl.cmd.mode.headless);
    EXPECT_TRUE(gl.cmd.mode.hidden_gl_context);
    Parsed hl = parse({"--headless"});
    EXPECT_TRUE(hl.cmd.mode.headless);
    EXPECT_FALSE(hl.cmd.mode.hidden_gl_context);
}

TEST_F(CmdLineTest, HeadlessFromEnvironment) {
    struct Case { const char* value; bool headless; };
    // The value is not read as a number: "yes" is on, while "01" is off.
    for (Case c : {Case{"0", false}, Case{"", false}, Case{"yes", true}, Case{"1", true}, Case{"01", false}}) {
        env_set("PSX_HEADLESS", c.value);
        EXPECT_EQ(parse({}).cmd.mode.headless, c.headless) << "PSX_HEADLESS=" << c.value;
    }
}

TEST_F(CmdLineTest, NetplayOptions) {
    Parsed plain = parse({"--netplay"});
    EXPECT_EQ(plain.net.enabled, 1);
    EXPECT_STREQ(plain.net.bind, "0.0.0.0:7777");

    const std::string long_text(100, 'b');
    // The -1 is taken as a value although it begins with a dash, and "3x" gives 3 because reading
    // stops at the first character that is no digit.
    Parsed p = parse({"--net-slot", "1", "--net-input-player", "-1", "--net-bind", long_text, "--net-peer", "10.0.0.2:7777",
                      "--net-delay", "3x", "--net-session-id", "4294967295"});
    EXPECT_EQ(p.net.enabled, 1);
    EXPECT_EQ(p.net.slot, 1);
    EXPECT_EQ(p.net.input_player, -1);
    // The 100 characters are cut to 63 and still end in a zero, without which this conversion
    // would read on.
    EXPECT_EQ(std::string(p.net.bind), long_text.substr(0, 63));
    EXPECT_STREQ(p.net.peer, "10.0.0.2:7777");
    EXPECT_EQ(p.net.delay, 3);
    EXPECT_EQ(p.net.session_id, 4294967295u);
    EXPECT_EQ(p.cmd.bios_given, false);  // no value was taken as positional

    // Each value option alone turns netplay on; without its value it is skipped.
    for (const char* opt : {"--net-slot", "--net-input-player", "--net-bind", "--net-peer", "--net-delay", "--net-session-id"}) {
        EXPECT_EQ(parse({opt, "2"}).net.enabled, 1) << opt;
        EXPECT_EQ(parse({opt}).net.enabled, 0) << opt;
    }
    // Too large a number stops at the 32-bit maximum rather than wrapping to 1215752191; -1 does
    // wrap, to the same maximum.
    EXPECT_EQ(parse({"--net-session-id", "99999999999"}).net.session_id, 4294967295u);
    EXPECT_EQ(parse({"--net-session-id", "-1"}).net.session_id, 4294967295u);
}

TEST_F(CmdLineTest, PathOptionsRejoinArgumentsSplitAtBlanks) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(test_temp_dir("cmdline")) / "My Games";
    fs::create_directories(dir);
    std::ofstream(dir / "My Disc.cue") << "x";
    std::string games = dir.string();
    // "<dir>/My" + "Disc.cue" joined by a blank exists; the scan resumes after it.
    std::string first = (dir / "My").string();
    // `games` itself contains a blank: split it too.
    size_t blank = games.rfind(' ');
    // With games ending in "/My Games", head ends in "/My" and tail is "Games/My", so the disc
    // path arrives as three arguments and needs two joins.
    std::string head = games.substr(0, blank), tail = games.substr(blank + 1) + "/My";

    Parsed p = parse({"--disc", head, tail, "Disc.cue", "--headless"});
    EXPECT_EQ(p.cmd.disc_path.value_or("?"), (dir / "My Disc.cue").string());
    EXPECT_TRUE(p.cmd.mode.headless);
    EXPECT_EQ(p.err, "");

    // The folder alone exists; the longest existing join wins.
    Parsed q = parse({"--memcard-dir", head, games.substr(blank + 1), "extra"});
    // Joining "extra" as well would name "My Games extra", which does not exist, so that argument
    // is left over.
    EXPECT_EQ(q.cmd.memcard_dir.value_or("?"), games);
    EXPECT_EQ(q.cmd.bios_path, "extra");  // the first positional argument
    EXPECT_EQ(q.err, "");

    // Nothing exists: only the next argument is taken; the rest is positional.
    Parsed r = parse({"--game", first + "-missing", "Disc.cue"});
    EXPECT_EQ(r.cmd.game_path.value_or("?"), first + "-missing");
    EXPECT_EQ(r.cmd.bios_path, "Disc.cue");
    EXPECT_TRUE(r.cmd.bios_given);
    fs::remove_all(dir.parent_path());
}
