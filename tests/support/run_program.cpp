/*
 * Runs child programs and gathers their output and exit status. run_program is the base: it sends
 * the child's two streams to temporary files, waits for it, then reads and deletes the files.
 * run_under_xvfb wraps a command in a shell script and passes it to run_program. A child that
 * fails to start shows as exit_code -1, not as an exception.
 */
#include "tests/support/run_program.h"

#include <filesystem>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

ProgramRun run_program(const std::string& exe, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, const std::string& cwd) {
    ProgramRun run;
    char out_name[] = "/tmp/corvane-run-out-XXXXXX";
    char err_name[] = "/tmp/corvane-run-err-XXXXXX";
    int out_fd = mkstemp(out_name);
    int err_fd = mkstemp(err_name);
    if (out_fd < 0 || err_fd < 0) return run;

    // env_all must be complete before envp is built: envp holds pointers into its strings, which a
    // later push_back could move.
    std::vector<std::string> env_all = env;
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = std::getenv(keep)) env_all.push_back(std::string(keep) + "=" + v);
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env_all) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Files do not block a child that prints a lot, as a full pipe would while the parent sits in
    // waitpid.
    posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    pid_t pid = 0;
    int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(out_fd);
    close(err_fd);
    if (rc == 0) {
        int status = 0;
        pid_t got;
        // A signal can interrupt the wait before the child ends, so EINTR tries again.
        while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {}
        if (got == pid && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    }
    run.out = slurp(out_name);
    run.err = slurp(err_name);
    unlink(out_name);
    unlink(err_name);
    return run;
}

std::string run_shell_capture(const std::string& cmd, int* status) {
    std::FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return "";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose gives a wait status, not an exit code: exit 1 reads as 256 on Linux.
    const int st = pclose(p);
    if (status) *status = st;
    return out;
}

ProgramRun run_under_xvfb(const std::string& exe, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, const std::string& cwd, const std::string& server) {
    ProgramRun run;
    for (int attempt = 0; attempt < 3; ++attempt) {
        char code_name[] = "/tmp/corvane-xvfb-code-XXXXXX";
        const int fd = mkstemp(code_name);
        if (fd < 0) return run;
        close(fd);
        // sh -c SCRIPT CODEFILE EXE ARGS...: the script runs EXE ARGS and
        // writes its status into CODEFILE ($0).
        std::vector<std::string> xargs = {"-a"};
        if (!server.empty()) xargs.insert(xargs.end(), {"-s", server});
        // The shell reports a program killed by a signal as 128 plus its number, so SIGSEGV gives
        // 139 here, not -1.
        xargs.insert(xargs.end(), {"/bin/sh", "-c", "\"$@\"; echo $? > \"$0\"", code_name, exe});
        xargs.insert(xargs.end(), args.begin(), args.end());
        run = run_program("/usr/bin/xvfb-run", xargs, env, cwd);
        const std::string code = slurp(code_name);
        unlink(code_name);
        // An empty file means the script never got to its echo, so the server is taken as not
        // started and the loop tries again.
        if (!code.empty()) {
            run.exit_code = std::atoi(code.c_str());
            return run;
        }
        // Drops xvfb-run's own status, which would otherwise pass for the program's after the last
        // try.
        run.exit_code = -1;
    }
    return run;
}

void place_program_file(const std::string& from, const std::string& to) {
    std::error_code ec;
    std::filesystem::create_hard_link(from, to, ec);
    if (ec) std::filesystem::copy_file(from, to);
}
