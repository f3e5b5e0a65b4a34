// Every way a run ends leaves psx_last_run_report.json: the fatal halt
// from any layer (exit code 1, the first report kept on a nested halt), the
// normal exit, the stop signals taken by the signal thread (exit code 0),
// and faults (the report with the signal context, then the signal's
// default action). Each ending runs in a child process.
#include "app/crash/crash.h"
#include "app/crash/crash_report.h"
#include "core/exc/scheduler.h"
#include "diag/fatal.h"
#include "platform/crash_signals.h"
#include "tests/support/json_query.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The parent process only checks results. The run under test happens in a child, and what comes
// back is its exit status, its standard error and the files it leaves in dir_.
class CrashExit : public testing::Test {
  protected:
    void SetUp() override { dir_ = test_temp_dir("crash_exit"); }
    void TearDown() override { fs::remove_all(dir_); }
    // In the child: reports land in the test's folder.
    void enter(bool handlers) {
        // The directory changes before anything is installed or written, because reports go to
        // relative names. Called inside EXPECT_EXIT, this affects only the child.
        fs::current_path(dir_);
        crash_install_writers();
        // Without the handlers only the writers are in place, which is enough for a direct call of
        // crash_fatal_halt.
        if (handlers) crash_install_handlers();
    }
    // The expressions are Python, with the parsed report bound to r. Results come back as text in
    // the same order, with booleans as "true" or "false" and None as "null".
    JsonQuery query(const std::vector<std::string>& expressions) {
        return json_query((dir_ / CRASH_REPORT_FILE).string(), expressions);
    }
    // A file that cannot be opened gives an empty string, so a comparison with expected text fails
    // instead of throwing.
    std::string read(const char* name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    fs::path dir_;
};

// Stands in for the dump writer, so it runs while the first crash_fatal_halt is still in progress.
void halt_again(const char*) { crash_fatal_halt("second halt"); }

}  // namespace

TEST_F(CrashExit, FatalHaltWritesItsReportAndExitsOne) {
    EXPECT_EXIT(
        {
            enter(false);
            crash_fatal_halt(nullptr);
        },
        testing::ExitedWithCode(1), "");
    // A null reason is replaced by "(fatal)", and the origin reads "unknown" when none has been
    // set.
    JsonQuery q = query({"r['reason']", "r['exit_origin']"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values[0], "(fatal)");
    EXPECT_EQ(q.values[1], "unknown");
}

TEST_F(CrashExit, FatalHaltFromTheGuestCore) {
    EXPECT_EXIT(
        {
            enter(true);
            exc_crash_halt("SYSCALL 9 with no handler @ PC=0x80010000");
        },
        testing::ExitedWithCode(1), "SYSCALL 9");
    // Testing for the key first makes a missing member give false instead of a Python KeyError.
    JsonQuery q = query({"r['reason']", "'native_stack' in r and r['native_stack'] is not None"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values[0], "SYSCALL 9 with no handler @ PC=0x80010000");
    EXPECT_EQ(q.values[1], "true");
    EXPECT_EQ(read("psx_crash.txt"), "SYSCALL 9 with no handler @ PC=0x80010000\n");
}

TEST_F(CrashExit, NestedHaltKeepsTheFirstReport) {
    // The dump writer runs after the first report; halting again there
    // writes nothing more and still ends with 1.
    EXPECT_EXIT(
        {
            enter(true);
            crash_set_dump_writer(halt_again);
            crash_fatal_halt("first halt");
        },
        testing::ExitedWithCode(1), "first halt(.|\n)*second halt");
    JsonQuery q = query({"r['reason']"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values[0], "first halt");
}

TEST_F(CrashExit, NormalExitReportsAtexitWithTheOrigin) {
    // std::exit runs the registered exit handlers and the report is written there, so the origin
    // has to be set before the call.
    EXPECT_EXIT(
        {
            enter(true);
            sched_set_exit_origin("sdl_window_close");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    JsonQuery q = query({"r['reason']", "r['exit_origin']"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values[0], "atexit");
    EXPECT_EQ(q.values[1], "sdl_window_close");
}

namespace {
// Registered after the crash handlers, so it runs before the report: notes
// which thread runs the exit work.
void note_exit_thread(void) {
    std::FILE* f = std::fopen("exit_thread.txt", "w");
    if (!f) return;
    // On Linux the main thread's id equals the process id, so any other value means another thread
    // is running the exit work.
    std::fputs(syscall(SYS_gettid) == getpid() ? "main" : "other", f);
    std::fclose(f);
}
}  // namespace

TEST_F(CrashExit, StopSignalsEndInOrderOnTheSignalThread) {
    struct Case {
        int signo;
        const char* origin;
    };
    for (const Case& c : {Case{SIGINT, "signal_sigint"}, Case{SIGTERM, "signal_sigterm"}, Case{SIGHUP, "console_close"}}) {
        // The previous pass left a report with the same name. Without this removal, a signal that
        // wrote nothing could be judged on the old file.
        fs::remove(dir_ / CRASH_REPORT_FILE);
        EXPECT_EXIT(
            {
                enter(true);
                std::atexit(note_exit_thread);
                kill(getpid(), c.signo);
                for (;;) pause();   // the signal thread ends the process
            },
            testing::ExitedWithCode(0), "")
            << c.origin;
        JsonQuery q = query({"r['reason']", "r['exit_origin']"});
        ASSERT_TRUE(q.valid) << c.origin << ": " << q.error;
        // Stop signals take the normal exit path, so the reason is the same for all three and only
        // the origin tells them apart.
        EXPECT_EQ(q.values[0], "atexit") << c.origin;
        EXPECT_EQ(q.values[1], c.origin);
        EXPECT_EQ(read("exit_thread.txt"), "other") << c.origin;
    }
}

// C linkage and noinline give these helpers a frame of their own under an unmangled name, which
// the backtrace checks look for. The volatile target keeps the store from being removed.
extern "C" __attribute__((noinline)) void corvane_test_fault_writer(volatile int* where) { *where = 1; }
extern "C" __attribute__((noinline)) void corvane_test_abort_caller(void) { std::abort(); }
// Being volatile, it cannot be assumed false, so the compiler has to treat the recursion as one
// that may end.
static volatile bool s_never = false;
extern "C" __attribute__((noinline)) int corvane_test_overflow(int depth) {
    if (s_never) return 0;
    // Each call takes at least 1024 bytes, so a 256 KB stack runs out in fewer than 256 calls. The
    // mask keeps the index within the array: depth 1030 writes pad[6].
    volatile char pad[1024];
    pad[depth & 1023] = (char)depth;
    // Reading pad[0] after the call keeps the frame in use and rules out a tail call, which would
    // reuse the same stack space.
    return corvane_test_overflow(depth + 1) + pad[0];
}

TEST_F(CrashExit, SegmentationFaultReportThenDefaultAction) {
    // Any access to a PROT_NONE page faults. Mapping it before the child starts lets the parent
    // know the exact address, and the 0x10 offset tells that address apart from the page start.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    int* const where = reinterpret_cast<int*>(static_cast<char*>(page) + 0x10);
    EXPECT_EXIT(
        {
            enter(true);
            corvane_test_fault_writer(where);
        },
        testing::KilledBySignal(SIGSEGV), "");
    munmap(page, 4096);
    char fault[32];
    std::snprintf(fault, sizeof fault, "0x%llX", (unsigned long long)(uintptr_t)where);
    JsonQuery q = query({"r['reason']", "r['signal']['name']", "r['signal']['fault_addr']", "r['signal']['access']",
                         "any(f['symbol'] == 'corvane_test_fault_writer' for f in r['signal']['backtrace'])",
                         "r['signal']['symbol']", "r['native_stack'] is not None", "r['signal']['rip'] == r['signal']['address']"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values[0], "signal_11");
    EXPECT_EQ(q.values[1], "SIGSEGV");
    EXPECT_EQ(q.values[2], fault);
    EXPECT_EQ(q.values[3], "write");
    EXPECT_EQ(q.values[4], "true");
    EXPECT_EQ(q.values[5], "corvane_test_fault_writer");
    EXPECT_EQ(q.values[6], "true");
    EXPECT_EQ(q.values[7], "true");
}

TEST_F(CrashExit, AbortReportThenDefaultAction) {
    EXPECT_EXIT(
        {
            enter(true);
            corvane_test_abort_caller();
        },
        testing::KilledBySignal(SIGABRT), "");
    // abort() involves no bad memory access, so the fault address is 0x0. The signal is raised
    // inside the C library, so the caller is searched for among all the frames.
    JsonQuery q = query({"r['reason']", "r['signal']['name']", "r['signal']['fault_addr']",
                         "any(f['symbol'] == 'corvane_test_abort_caller' for f in r['signal']['backtrace'])"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values[0], "signal_6");
    EXPECT_EQ(q.values[1], "SIGABRT");
    EXPECT_EQ(q.values[2], "0x0");
    EXPECT_EQ(q.values[3], "true");
}

TEST_F(CrashExit, StackOverflowIsReportedFromTheAlternateStack) {
    EXPECT_EXIT(
        {
            enter(true);
            // A small stack of its own, so the overflow comes quickly.
            pthread_attr_t attr;
            pthread_attr_init(&attr);
            pthread_attr_setstacksize(&attr, 256 * 1024);
            pthread_t t;
            pthread_create(
                &t, &attr,
                [](void*) -> void* {
                    // A handler cannot run on an exhausted stack, and alternate signal stacks
                    // belong to one thread. This thread therefore has to set up its own before it
                    // overflows.
                    platform_thread_fault_stack();
                    corvane_test_overflow(0);
                    return nullptr;
                },
                nullptr);
            pthread_join(t, nullptr);
        },
        testing::KilledBySignal(SIGSEGV), "");
    JsonQuery q = query({"r['reason']", "any(f['symbol'] == 'corvane_test_overflow' for f in r['signal']['backtrace'])"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values[0], "signal_11");
    EXPECT_EQ(q.values[1], "true");
}

TEST_F(CrashExit, TheProgramLeavesAReportWhenStartUpFails) {
    // Without a BIOS the run ends in start-up with 1, through main's return.
    // The program runs from a copy: beside the build's own the bundled BIOS
    // image lies ready.
    place_program_file(CORVANE_BINARY_DIR "/corvane", (dir_ / "corvane").string());
    // Running in dir_ puts the report where query() looks for it.
    ProgramRun run = run_program((dir_ / "corvane").string(), {"--headless"}, {"PATH=/usr/bin:/bin"}, dir_.string());
    EXPECT_EQ(run.exit_code, 1) << run.err;
    JsonQuery q = query({"r['reason']", "r['exit_origin']", "r['cpu']", "r['native_stack']['total_frames'] > 0"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values[0], "atexit");
    EXPECT_EQ(q.values[1], "unknown");
    EXPECT_EQ(q.values[2], "null") << "the guest never ran";
    EXPECT_EQ(q.values[3], "true");
    EXPECT_FALSE(fs::exists(dir_ / (std::string(CRASH_REPORT_FILE) + ".tmp")));
}
