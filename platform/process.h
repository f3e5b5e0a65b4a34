// Child processes: started from an argument vector (never through a shell,
// so no argument is ever re-parsed), in a process group of their own, with
// standard output read back through a pipe.
#pragma once
#include <string>
#include <vector>

// Finds `name` on the PATH of the settings store (a name with a '/' is
// taken as it is); the full path of an executable file, or empty.
std::string platform_find_program(const std::string& name);

struct ProcessResult {
    bool started = false;   // the child ran at all
    int exit_code = -1;     // its exit status; -1 when it did not exit normally
    std::string out;        // everything it wrote to standard output
    std::string error;      // why it could not be started, when not started
};

// Runs argv[0] (a full path) with the arguments and waits for it. Standard
// input is /dev/null; standard error goes to /dev/null unless `keep_stderr`.
// At most `max_output` bytes of output are kept (the rest is drained).
ProcessResult platform_run_capture(const std::vector<std::string>& argv, bool keep_stderr = false,
                                   size_t max_output = 65536);
