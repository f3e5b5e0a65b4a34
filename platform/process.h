// Child processes: started from an argument vector (never through a shell,
// so no argument is ever re-parsed), in a process group of their own, with
// standard output read back through a pipe. Nothing of this process leaks
// into the child but its three standard streams: every other descriptor is
// closed at exec.
#pragma once
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// Finds `name` on the PATH of the settings store (a name with a '/' is
// taken as it is); the full path of an executable file, or empty.
std::string platform_find_program(const std::string& name);

struct ProcessResult {
    bool started = false;   // the child ran at all
    int exit_code = -1;     // its exit status; -1 when it did not exit normally
    int signal = 0;         // the signal that ended it, 0 when it exited
    std::string out;        // what it wrote to the pipe (at most max_output bytes)
    std::string error;      // why it could not be started, when not started
    int error_number = 0;   // the errno behind `error`, 0 when none
};

enum class ProcessStderr { discard, join, inherit };

struct ProcessRequest {
    std::vector<std::string> argv;   // argv[0] is the program's full path
    // The child's whole environment as "NAME=value" entries. Callers build
    // it from env_block() (platform/env.h) and never change the process
    // environment to pass something on.
    std::vector<std::string> env;
    std::string working_dir;         // empty: this process's working folder
    ProcessStderr err = ProcessStderr::discard;   // standard error: /dev/null, the pipe, or ours
    int niceness = 0;                // added to the child's scheduling niceness
    bool die_with_parent = true;     // SIGKILL when the starting thread ends
    size_t max_output = 65536;       // bytes of output kept in the result
    // Called with each complete line (without its line feed) as the child
    // writes it, and with a last unterminated line at the end.
    std::function<void(const std::string&)> on_line;
};

// A started child; its pid is also its process-group id.
struct ChildProcess {
    pid_t pid = -1;
    int out_fd = -1;   // read end of the output pipe
};

// Starts the child. False with the reason (and its errno) in `result` when
// the program cannot be executed; the child then never ran.
bool platform_process_start(const ProcessRequest& req, ChildProcess* child, ProcessResult* result);
// Reads the output to its end (feeding on_line) and waits for the child.
// A child ended by a signal has exit_code -1 and `signal` set.
void platform_process_wait(const ProcessRequest& req, ChildProcess* child, ProcessResult* result);
// Kills the child's whole process group (grandchildren included).
void platform_process_kill(const ChildProcess& child);
// Blocks until the child has ended without collecting it: its pid (and so
// its group id) stays reserved, so a kill of the group that races with the
// end never reaches another process. platform_process_wait collects it.
void platform_process_await_exit(const ChildProcess& child);
// Start and wait in one call.
ProcessResult platform_process_run(const ProcessRequest& req);
// True when the child exited with status 0.
inline bool process_succeeded(const ProcessResult& r) { return r.started && r.signal == 0 && r.exit_code == 0; }

// Runs argv[0] (a full path) with the arguments and waits for it, in the
// settings store's environment. Standard input is /dev/null; standard error
// goes to /dev/null unless `keep_stderr` (then it is ours). At most
// `max_output` bytes of output are kept (the rest is drained).
ProcessResult platform_run_capture(const std::vector<std::string>& argv, bool keep_stderr = false,
                                   size_t max_output = 65536);
