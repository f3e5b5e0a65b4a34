// The output protocol, the judgement of a run, its child's environment and
// working folder, the command's words, the back-off with its warning, and
// shutdown in the middle of a run.
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "native_tier/native_diag.h"
#include "platform/env.h"
#include "tests/native_tier/autocompile/autocompile_fixture.h"

namespace autocompile_test {
namespace {

// The bare result line without a line break, because the cases differ in what comes before and
// after it.
const std::string k_ok = "PSX_SHARD_RESULT ok=1 failed=0 skipped=0";

// printf of text (with its escapes) in a script.
std::string print(const std::string& text) { return "printf '" + text + "'\n"; }

TEST(AutocompileOutput, ResultLinesAreParsedStrictly) {
    struct Case {
        const char* line;
        bool ok;
        u32 counts[3];
    };
    // The accepted rows show that a tab may separate fields, that a final carriage return is
    // ignored and that further key=number pairs may follow. The last two rows fail on a count of
    // 2^32, one more than a u32 holds, and on text before the keyword.
    const Case cases[] = {
        {"PSX_SHARD_RESULT ok=3 failed=1 skipped=2", true, {3, 1, 2}},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=2 modules=4\tbytes_out=99\r", true, {3, 0, 2}},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=2 done", false, {}},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=2 k=", false, {}},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=2x", false, {}},
        {"PSX_SHARD_RESULT ok=3 failed=0", false, {}},
        {"PSX_SHARD_RESULT ok=-1 failed=0 skipped=0", false, {}},
        {"PSX_SHARD_RESULT ok=4294967296 failed=0 skipped=0", false, {}},
        {"note PSX_SHARD_RESULT ok=1 failed=0 skipped=0", false, {}},
    };
    for (const Case& c : cases) {
        // 7 appears in no expected result, so a count that the parser did not write would be
        // noticed.
        u32 ok = 7, failed = 7, skipped = 7;
        EXPECT_EQ(autocompile_parse_result_text(c.line, std::strlen(c.line), &ok, &failed, &skipped), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(ok, c.counts[0]) << c.line;
            EXPECT_EQ(failed, c.counts[1]) << c.line;
            EXPECT_EQ(skipped, c.counts[2]) << c.line;
        }
    }
}

TEST(AutocompileOutput, ConfiguredCommandsSplitAtBlanksAndGroupInQuotes) {
    using Words = std::vector<std::string>;
    // Runs of blanks count as one separator, and a tab is as good as a space.
    EXPECT_EQ(autocompile_split_words("py -3  build.py\t--x"), (Words{"py", "-3", "build.py", "--x"}));
    // Double quotes also group inside a word, as in --out="c d", and an empty pair makes an empty
    // word. Single quotes, $(...) and backticks are ordinary characters that stay in the word.
    EXPECT_EQ(autocompile_split_words("\"/a b/py\" --out=\"c d\" '$(x)' `y` \"\""),
              (Words{"/a b/py", "--out=c d", "'$(x)'", "`y`", ""}));
    EXPECT_TRUE(autocompile_split_words("   ").empty());
}

TEST_F(AutocompileRuns, OutputLinesDecideTheRun) {
    // 1 + 1022 = 1023 characters, the longest line that is kept. The case that adds a z reaches
    // 1024 and loses the line.
    const std::string line1023 = "x" + std::string(1022, 'y');
    // 1 + 766 = 767 characters, the longest announced path that is accepted. One more drops the
    // line, while this one is taken and then counts as a module that cannot be opened.
    const std::string path767 = "/" + std::string(766, 'p');
    struct Case {
        const char* what;
        std::string body;
        bool success;
        bool seen;
        u32 dropped;
        u32 shard_failures;
    };
    // A result that was seen does not decide the run alone. One dropped line, a non-zero exit, a
    // module failure or a failed count each turn it into a failure, and a last line without its
    // line break counts as dropped.
    const Case cases[] = {
        {"a clean run", print(k_ok + "\\n"), true, true, 0, 0},
        {"carriage returns", print("log\\r\\n" + k_ok + "\\r\\n"), true, true, 0, 0},
        {"a line of 1023 characters", print(line1023 + "\\n" + k_ok + "\\n"), true, true, 0, 0},
        {"a line of 1024 characters", print(line1023 + "z\\n" + k_ok + "\\n"), false, true, 1, 0},
        {"extra counts after the result", print(k_ok + " modules=2 ms_total=310\\n"), true, true, 0, 0},
        {"other text after the result", print(k_ok + " finished\\n"), false, false, 0, 0},
        {"no final line break", print(k_ok), false, true, 1, 0},
        {"failed=0 and exit 3", print(k_ok + "\\n") + "exit 3\n", false, true, 0, 0},
        {"the result found in the tail after the run", print("[build] " + k_ok + "\\n"), true, true, 0, 0},
        {"an announced path of 768 characters", print("PSX_SHARD_PUBLISHED " + path767 + "q\\n" + k_ok + "\\n"),
         false, true, 1, 0},
        {"an announced path of 767 characters (it fails to open)",
         print("PSX_SHARD_PUBLISHED " + path767 + "\\n" + k_ok + "\\n"), false, true, 0, 1},
        {"a failed count", print("PSX_SHARD_RESULT ok=0 failed=1 skipped=0\\n"), false, true, 0, 0},
    };
    for (const Case& c : cases) {
        // Without the reset, the back-off of a failed case would refuse the next start, since the
        // fake clock stands still. It also makes each case begin at 0 failures, so the count of 0
        // or 1 below reads as success or failure.
        autocompile_runs_reset();
        autocompile_set_clock(fake_now);
        configure("/bin/sh " + script(c.body));
        const AutocompileRunReport r = run_once();
        EXPECT_EQ(r.consecutive_failures, c.success ? 0u : 1u) << c.what;
        EXPECT_EQ(r.seen, c.seen) << c.what;
        EXPECT_EQ(r.dropped_lines, c.dropped) << c.what;
        EXPECT_EQ(r.shard_failures, c.shard_failures) << c.what;
        if (c.seen) {
            // The expected count comes from the script text itself: a body containing ok=0 expects
            // 0, the others 1.
            EXPECT_EQ(r.ok, c.body.find("ok=0") == std::string::npos ? 1u : 0u) << c.what;
        }
    }
}

TEST_F(AutocompileRuns, TheChildGetsItsOwnEnvironmentAndWorkingFolder) {
    // A variable with no meaning to the run, to show that values from env_set reach the child as
    // well.
    env_set("CORVANE_AUTOCOMPILE_PROBE", "from-settings");
    env_set("PSX_OVERLAY_FLAVOR", "9");   // the run's own value wins
    // The eval reads a variable through its name: for PSX_OVERLAY_FLAVOR it runs echo
    // PSX_OVERLAY_FLAVOR=$PSX_OVERLAY_FLAVOR, which prints 2 and not the 9 set above. The result
    // line comes last so that the run counts as complete.
    const std::string body = "echo \"cwd=$(pwd)\"\n"
                             "for v in PSX_OVERLAY_CACHE_DIR PSX_OVERLAY_CAPTURES PSX_OVERLAY_LIVE_AUTOCOMPILE "
                             "PSX_OVERLAY_FLAVOR PSX_OVERLAY_ARCH_ABI CORVANE_AUTOCOMPILE_PROBE; do\n"
                             "  eval \"echo $v=\\$$v\"\ndone\n" +
                             print(k_ok + "\\n");
    const std::string command = "/bin/sh " + script(body);
    const std::string work = dir_ + "/work";
    fs::create_directories(work);
    configure(command, work, "/cache/root");
    AutocompileRunReport r = run_once();
    // The output is searched in the tail that the report keeps. The folder is resolved first, so a
    // symbolic link in the temporary path makes no difference.
    EXPECT_NE(r.tail.find("cwd=" + fs::canonical(work).string() + "\n"), std::string::npos) << r.tail;
    for (const char* expected :
         {"PSX_OVERLAY_CACHE_DIR=/cache/root\n", "PSX_OVERLAY_CAPTURES=/captures/latest.json\n",
          "PSX_OVERLAY_LIVE_AUTOCOMPILE=1\n", "PSX_OVERLAY_FLAVOR=2\n", "PSX_OVERLAY_ARCH_ABI=linux-x64\n",
          "CORVANE_AUTOCOMPILE_PROBE=from-settings\n"})
        EXPECT_NE(r.tail.find(expected), std::string::npos) << expected << r.tail;
    // Nothing of it went into this process's environment.
    EXPECT_EQ(std::getenv("PSX_OVERLAY_LIVE_AUTOCOMPILE"), nullptr);

    // Without a configured folder the child runs in this process's.
    configure(command, "");
    r = run_once();
    EXPECT_NE(r.tail.find("cwd=" + fs::current_path().string() + "\n"), std::string::npos) << r.tail;
    // Removed again, because these settings belong to the whole process and would reach the
    // children of later tests.
    env_unset("CORVANE_AUTOCOMPILE_PROBE");
    env_unset("PSX_OVERLAY_FLAVOR");
}

TEST_F(AutocompileRuns, AConfiguredCommandRunsAsWordsWithoutAShell) {
    // A real folder name with blanks, $(...) and backticks in it. A shell that saw the command
    // line would run the touch commands, while plain words leave the name as it is.
    const std::string odd = dir_ + "/a b $(touch ran-a) `touch ran-b`";
    fs::create_directories(odd);
    std::ofstream(odd + "/command.sh") << "printf 'arg=%s\\n' \"$1\"\n" + print(k_ok + "\\n");
    // The working folder is dir_, so any touch that did run would leave its file exactly where the
    // last loop looks.
    configure("/bin/sh \"" + odd + "/command.sh\" \"x $(touch ran-c) y\"", dir_);
    const AutocompileRunReport r = run_once();
    EXPECT_EQ(r.consecutive_failures, 0u) << r.tail;
    EXPECT_NE(r.tail.find("arg=x $(touch ran-c) y\n"), std::string::npos) << r.tail;
    for (const char* f : {"ran-a", "ran-b", "ran-c"}) EXPECT_FALSE(fs::exists(dir_ + "/" + f)) << f;
}

TEST_F(AutocompileRuns, FailuresBackOffAndTheThirdInARowWarnsOnce) {
    configure("/bin/sh " + script("echo 'linker: cannot find -lpsx'\nexit 2\n"));
    testing::internal::CaptureStdout();
    AutocompileRunReport r = run_once();
    EXPECT_EQ(r.last_exit, 2);
    EXPECT_EQ(r.retry_after_ms, g_now_ms + 1000);
    // The limit is tested from both sides: at 999 ms the start is refused, and at exactly 1000 ms
    // it is allowed.
    g_now_ms += 999;
    EXPECT_FALSE(autocompile_start_run()) << "inside the back-off";
    g_now_ms += 1;
    r = run_once();
    EXPECT_EQ(r.retry_after_ms, g_now_ms + 2000);
    g_now_ms += 2000;
    r = run_once();   // the third
    g_now_ms += 4000;
    r = run_once();   // the fourth: no second warning
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.consecutive_failures, 4u);
    EXPECT_TRUE(r.warned);
    // Names 3 runs although 4 have failed by now, since it was printed when the third one was
    // judged.
    const std::string warning = "corvane: WARNING: overlay autocompile has failed 3 consecutive runs (last exit 2).\n";
    EXPECT_EQ(out.find(warning), 0u) << out;
    EXPECT_NE(out.find("  Last compiler output:\nlinker: cannot find -lpsx\n"), std::string::npos) << out;
    // The first warning begins at position 0, so a search from position 1 finds just a second one.
    EXPECT_EQ(out.find("corvane: WARNING", 1), std::string::npos) << out;
    ASSERT_NE(autocompile_get_degraded_reason(), nullptr);
    EXPECT_EQ(std::string(autocompile_get_degraded_reason()).find("overlay autocompile failed 3 consecutive runs (last exit 2)"),
              0u);

    // The delays go on doubling to 300 s: 1, 2, 4, ... 256, then 300.
    autocompile_runs_reset();
    autocompile_set_clock(fake_now);
    testing::internal::CaptureStdout();
    for (u32 n = 1; n <= 33; ++n) {
        // Judges a run without starting a command. After the reset no result has been seen, so
        // each call counts as one more failure.
        autocompile_note_run_result();
        autocompile_get_run_report(&r);
        // The ninth failure gives 1000 << 8 = 256000 ms. The tenth would give 512000 and is held
        // at 300000.
        const u64 expected = n <= 9 ? 1000ull << (n - 1) : 300000ull;
        EXPECT_EQ(r.retry_after_ms - g_now_ms, expected) << n;
        // The failure count stops at 31, and the loop goes to 33 to show that it stays there.
        EXPECT_EQ(r.consecutive_failures, n < 31 ? n : 31u) << n;
    }
    testing::internal::GetCapturedStdout();

    // A clean run clears the back-off.
    configure("/bin/sh " + script(print(k_ok + "\\n")));
    // Moves the clock past the longest delay, as the start would otherwise be refused.
    g_now_ms += 300000;
    r = run_once();
    EXPECT_EQ(r.consecutive_failures, 0u);
    EXPECT_EQ(r.retry_after_ms, 0u);
}

TEST_F(AutocompileRuns, AProgramThatCannotStartCountsAsAFailedRun) {
    configure("/no/such/program --flag");
    // The failure is judged inside the start call itself: the state is idle and the count is 1
    // without any poll.
    EXPECT_FALSE(autocompile_start_run());
    AutocompileRunReport r;
    autocompile_get_run_report(&r);
    EXPECT_EQ(r.consecutive_failures, 1u);
    EXPECT_EQ(r.state, AUTOCOMPILE_IDLE);
    autocompile_config_reset();
    EXPECT_FALSE(autocompile_start_run()) << "not configured";
}

TEST_F(AutocompileRuns, ShutdownEndsTheCommandAndEverythingItStarted) {
    const std::string pid_file = dir_ + "/grandchild.pid";
    // The script starts a background sleep, stores its process id from $! and then sleeps itself,
    // so the shutdown comes in the middle of the run. The id is written to a temporary name and
    // moved into place, so the test cannot read a half-written file.
    configure("/bin/sh " + script("sleep 60 &\necho $! > '" + pid_file + ".tmp'\nmv '" + pid_file + ".tmp' '" +
                                  pid_file + "'\necho started\nsleep 60\n" + print(k_ok + "\\n")));
    ASSERT_TRUE(autocompile_start_run());
    for (int i = 0; i < 20000 && !fs::exists(pid_file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(fs::exists(pid_file));
    pid_t grandchild = 0;
    std::ifstream(pid_file) >> grandchild;
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(autocompile_is_running());
    autocompile_shutdown();   // returns once both workers have ended
    EXPECT_FALSE(autocompile_is_running());
    // The grandchild was killed with the group (then collected by init).
    bool gone = false;
    // The kill may take a moment to show in the process table, so the check is repeated up to 5000
    // times with a pause of 1 ms.
    for (int i = 0; i < 5000 && !gone; ++i) {
        // Signal 0 sends nothing and just asks whether the process exists. A killed process that
        // has not been collected yet still answers, so the state Z in its status file counts as
        // gone too.
        gone = kill(grandchild, 0) != 0 || !fs::exists("/proc/" + std::to_string(grandchild) + "/status");
        std::string state;
        std::ifstream status("/proc/" + std::to_string(grandchild) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("State:", 0) == 0) state = line;
        gone = gone || state.find("Z") != std::string::npos;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace autocompile_test
