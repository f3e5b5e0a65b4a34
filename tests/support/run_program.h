// Runs a program in a child process (no shell) and collects what it printed.
#pragma once
#include <string>
#include <vector>

struct ProgramRun {
    int exit_code = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// `env` is the child's whole environment ("NAME=value"); the sanitizer
// options of the test run are added. `cwd` empty keeps the current folder.
ProgramRun run_program(const std::string& exe, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, const std::string& cwd);

// Runs a shell command line (test fixtures only: fixed commands built by the
// test itself) and returns its standard output and error together; `status`
// gets pclose's result when not null.
std::string run_shell_capture(const std::string& cmd, int* status = nullptr);
