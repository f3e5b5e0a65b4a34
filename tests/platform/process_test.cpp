// Child processes through /bin/sh scripts: exit statuses, what reaches the
// child (environment, working folder, descriptors), the line callback while
// the child still runs, and a kill of the whole group.
#include "platform/env.h"
#include "platform/process.h"
#include "tests/support/test_paths.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// Builds the request that most tests start from. The env list is the child's whole environment, so
// PATH has to be given for scripts that run sleep, mv or cut. Callers then add their own settings
// to the returned copy.
ProcessRequest shell(const std::string& script) {
    ProcessRequest req;
    req.argv = {"/bin/sh", "-c", script};
    req.env = {"PATH=/usr/bin:/bin"};
    return req;
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A process that is gone or only a zombie waiting for its reaper.
bool process_ended(pid_t pid) {
    // Signal 0 delivers nothing and only asks whether the pid exists. A zombie still counts as
    // existing, so the state has to be read from /proc as well.
    if (kill(pid, 0) != 0) return true;
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may itself contain ')' or spaces, so the last ')'
    // is the one to find. In "123 (sleep) Z 1" the state letter is two characters after it.
    size_t close = stat.rfind(')');
    // No ')' at all means the stat file vanished after the kill check, so the process is gone.
    return close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z');
}
}  // namespace

TEST(Process, ExitStatusAndSignalDeath) {
    struct Case {
        const char* script;
        // -1 when a signal ended the child, so it cannot be mistaken for a real status.
        int exit_code;
        int signal;
        bool succeeded;
    };
    const Case cases[] = {
        {"exit 0", 0, 0, true},
        {"exit 3", 3, 0, false},
        {"kill -9 $$", -1, SIGKILL, false},
    };
    for (const Case& c : cases) {
        ProcessResult r = platform_process_run(shell(c.script));
        EXPECT_TRUE(r.started) << c.script;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.script;
        EXPECT_EQ(r.signal, c.signal) << c.script;
        EXPECT_EQ(process_succeeded(r), c.succeeded) << c.script;
    }
}

TEST(Process, MissingProgramIsNotStarted) {
    ProcessRequest req;
    req.argv = {test_temp_dir("proc_missing") + "/none"};
    ProcessResult r = platform_process_run(req);
    EXPECT_FALSE(r.started);
    // The failed launch comes back as an errno value with started false, not as an exit status of
    // some child.
    EXPECT_EQ(r.error_number, ENOENT);
    EXPECT_FALSE(r.error.empty());
    EXPECT_FALSE(process_succeeded(r));
}

// Only the given block reaches the child, never this process's
// environment; the working folder and standard-error handling apply.
TEST(Process, EnvironmentFolderAndStreams) {
    const fs::path dir = fs::path(test_temp_dir("proc_env")) / "work dir";
    fs::create_directories(dir);
    env_set("CORVANE_PROCESS_TEST_LEAK", "1");
    // Prints the given variable, the one that must not leak and the working folder on standard
    // output, then one line on standard error. The ":-unset" form makes a missing variable
    // visible.
    ProcessRequest req = shell("echo \"$GIVEN|${CORVANE_PROCESS_TEST_LEAK:-unset}|$(pwd)\"; echo err >&2");
    req.env.push_back("GIVEN=a b");
    req.working_dir = dir.string();
    req.err = ProcessStderr::join;
    ProcessResult r = platform_process_run(req);
    env_unset("CORVANE_PROCESS_TEST_LEAK");
    // The child gets no PWD variable, so pwd reports the resolved path; canonical resolves links
    // on this side to match. The joined "err" line follows in the same text.
    EXPECT_EQ(r.out, "a b|unset|" + fs::canonical(dir).string() + "\nerr\n");

    req.err = ProcessStderr::discard;
    r = platform_process_run(req);
    EXPECT_EQ(r.out, "a b|unset|" + fs::canonical(dir).string() + "\n");

    req = shell("echo x");
    // /bin/sh exists, so the ENOENT expected below can only come from the missing folder.
    req.working_dir = (dir / "absent").string();
    r = platform_process_run(req);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.error_number, ENOENT);
}

// A descriptor this process opened without close-on-exec stays here.
TEST(Process, OtherDescriptorsDoNotReachTheChild) {
    const fs::path file = fs::path(test_temp_dir("proc_fd")) / "held";
    int fd = open(file.c_str(), O_CREAT | O_WRONLY, 0600);
    // Numbers 0 to 2 are the standard streams, which a child has anyway, so only a number from 3
    // up can show a leak.
    ASSERT_GE(fd, 3);
    ProcessResult r = platform_process_run(shell("[ -e /proc/self/fd/" + std::to_string(fd) + " ] && echo open || echo closed"));
    close(fd);
    EXPECT_EQ(r.out, "closed\n");
}

TEST(Process, NicenessIsAdded) {
    ProcessRequest req = shell("cut -d' ' -f19 /proc/self/stat");
    // nice(0) changes nothing and returns the current value, so the test also works when it is
    // itself started with a raised niceness. Linux stops at 19: a base of 0 gives 5, a base of 16
    // gives 19.
    const int base = nice(0);
    req.niceness = 5;
    ProcessResult r = platform_process_run(req);
    EXPECT_EQ(r.out, std::to_string(std::min(base + 5, 19)) + "\n");
}

// The second line is only written once the first has reached the callback.
TEST(Process, LinesArriveWhileTheChildRuns) {
    const fs::path flag = fs::path(test_temp_dir("proc_lines")) / "seen";
    // The child waits up to 100 times 0.05 seconds, about five seconds, for the flag file. If
    // lines were delivered only after it ended, the flag would come too late and it would print
    // "late". The final printf has no newline, yet "tail" must still arrive as a line.
    ProcessRequest req = shell("echo one; i=0; while [ ! -e '" + flag.string() +
                             "' ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done; "
                             "[ -e '" + flag.string() + "' ] && echo two || echo late; printf tail");
    std::vector<std::string> lines;
    req.on_line = [&](const std::string& line) {
        lines.push_back(line);
        if (line == "one") std::ofstream(flag) << "1";
    };
    ProcessResult r = platform_process_run(req);
    EXPECT_TRUE(process_succeeded(r));
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "tail"}));
    EXPECT_EQ(r.out, "one\ntwo\ntail");
}

TEST(Process, KillTakesTheWholeGroup) {
    const fs::path pid_file = fs::path(test_temp_dir("proc_kill")) / "grandchild";
    // The pid is written under another name and then moved, so the loop below never reads a
    // half-written number. The wait keeps the shell alive, so the group holds two processes when
    // it is killed.
    ProcessRequest req = shell("sleep 60 & echo $! > '" + pid_file.string() + ".tmp'; mv '" + pid_file.string() +
                             ".tmp' '" + pid_file.string() + "'; wait");
    ChildProcess child;
    ProcessResult r;
    ASSERT_TRUE(platform_process_start(req, &child, &r));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(pid_file) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // If the file never appeared, the text is empty and atoi gives 0, which the next check rejects
    // before a pid of 0 can be used.
    const pid_t grandchild = (pid_t)std::atoi(read_text(pid_file).c_str());
    ASSERT_GT(grandchild, 0);
    platform_process_kill(child);
    platform_process_wait(req, &child, &r);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_FALSE(process_succeeded(r));
    // The grandchild is not this process's child, so it cannot be waited for and is polled
    // instead. Its 60-second sleep outlasts the 20-second deadline, so an end seen here comes from
    // the kill.
    while (!process_ended(grandchild) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(process_ended(grandchild));
}

TEST(Process, AwaitingTheEndLeavesTheChildToCollect) {
    ProcessRequest req = shell("exit 3");
    ChildProcess child;
    ProcessResult r;
    ASSERT_TRUE(platform_process_start(req, &child, &r));
    close(child.out_fd);
    // A later open may hand out the closed number again, so it must not stay in the record.
    child.out_fd = -1;
    platform_process_await_exit(child);
    // Ended, not collected: the pid still names it (a zombie), so a kill of
    // its group cannot reach another process.
    EXPECT_TRUE(process_ended(child.pid));
    // process_ended is also true for a pid that no longer exists. This call succeeds only while
    // the pid is still held, so both checks together prove a zombie.
    EXPECT_EQ(kill(child.pid, 0), 0);
    platform_process_kill(child);
    platform_process_wait(req, &child, &r);
    // A signal sent to a zombie does not change its recorded status, so 3 survives the kill above.
    EXPECT_EQ(r.exit_code, 3);
}
