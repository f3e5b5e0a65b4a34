// Runs a program in a child process (no shell) and collects what it printed.
#pragma once
#include <string>
#include <vector>

// Puts a program file at `to` for a run from a scratch folder: a hard link
// (a sanitized build is a few hundred megabytes), a copy where the folders
// lie on different file systems. The test never writes to it.
void place_program_file(const std::string& from, const std::string& to);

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

// Runs a program under xvfb-run (a private X server). The program's own exit
// code is kept: xvfb-run's may be its cleanup's, which fails now and then
// when many servers start at once. A server that did not start is tried
// again (three tries). `exit_code` is -1 when the program never ran.
// `server` is passed to the server ("-screen 0 1920x1080x24").
ProgramRun run_under_xvfb(const std::string& exe, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, const std::string& cwd,
                          const std::string& server = "");
