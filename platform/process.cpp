/*
 * Starts programs with fork and exec, captures their output through a pipe and collects their exit
 * status. A second pipe tells the parent whether exec succeeded, so a start reports failure with
 * the child's errno. After a successful start, the wait call drains the output, reaps the child
 * and clears the handle; kill and await-exit act on the child before that. The run functions chain
 * start and wait.
 */
#include "platform/process.h"

#include "platform/env.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <csignal>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// The regular-file test is needed because directories can pass the X_OK check as well.
bool is_executable_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Reads the pipe to its end, keeping at most `limit` bytes and handing
// each complete line to `on_line` as soon as it arrives.
void drain(int fd, std::string* out, size_t limit, const std::function<void(const std::string&)>& on_line) {
    char buf[4096];
    std::string pending;
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            // Beyond the limit the output is still read and dropped, so the child never blocks on
            // a full pipe, and `on_line` still gets every line.
            size_t room = out->size() < limit ? limit - out->size() : 0;
            out->append(buf, (size_t)n < room ? (size_t)n : room);
            if (!on_line) continue;
            pending.append(buf, (size_t)n);
            size_t start = 0;
            for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
                on_line(pending.substr(start, nl - start));
            pending.erase(0, start);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    // The last line may lack its newline.
    if (on_line && !pending.empty()) on_line(pending);
}

// What the child does between fork and exec: only async-signal-safe calls.
// An exec failure sends errno through `report` (closed at a successful exec).
[[noreturn]] void child_exec(const ProcessRequest& req, char* const* argv, char* const* envp, int out_fd, int report,
                             pid_t parent) {
    int err = 0;
    setpgid(0, 0);
    if (req.die_with_parent) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have ended before the request was in place.
        if (getppid() != parent) _exit(127);
    }
    // Back to the default dispositions and an empty mask for the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Handlers are reset by exec, but ignored signals stay ignored, so each one is reset here.
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
    int null_in = open("/dev/null", O_RDONLY);
    // dup2 clears close-on-exec on the copy, so descriptors 0 to 2 survive exec while the
    // originals close.
    if (null_in < 0 || dup2(null_in, 0) < 0 || dup2(out_fd, 1) < 0) err = errno;
    if (!err && req.err == ProcessStderr::join && dup2(out_fd, 2) < 0) err = errno;
    if (!err && req.err == ProcessStderr::discard) {
        int null_out = open("/dev/null", O_WRONLY);
        if (null_out < 0 || dup2(null_out, 2) < 0) err = errno;
    }
    // Every descriptor above the standard three closes at exec, whoever
    // opened it and however.
    if (!err) syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
    if (!err && !req.working_dir.empty() && chdir(req.working_dir.c_str()) != 0) err = errno;
    if (!err && req.niceness != 0) {
        // -1 can be a valid new nice value, so only errno reveals a failure.
        errno = 0;
        if (nice(req.niceness) == -1 && errno != 0) err = errno;
    }
    if (!err) {
        // There is no PATH search, and a relative argv[0] is resolved after the chdir above.
        execve(argv[0], argv, envp);
        err = errno;
    }
    ssize_t ignored = write(report, &err, sizeof err);
    (void)ignored;
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    _exit(127);
}
}  // namespace

std::string platform_find_program(const std::string& name) {
    if (name.empty()) return std::string();
    if (name.find('/') != std::string::npos) return is_executable_file(name) ? name : std::string();
    std::string path;
    if (!env_get("PATH", &path)) return std::string();
    size_t start = 0;
    // "/usr/bin::/bin" yields "/usr/bin", an empty entry and "/bin"; relative entries are skipped
    // like empty ones.
    for (;;) {
        size_t end = path.find(':', start);
        std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty entry would mean the working directory: never search it.
        if (!dir.empty() && dir[0] == '/') {
            std::string candidate = dir + "/" + name;
            if (is_executable_file(candidate)) return candidate;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return std::string();
}

bool platform_process_start(const ProcessRequest& req, ChildProcess* child, ProcessResult* result) {
    *result = ProcessResult();
    if (req.argv.empty() || req.argv[0].empty()) {
        result->error = "no program";
        return false;
    }
    // Everything the child needs is built before the fork: after it, the
    // child may not allocate.
    std::vector<char*> args;
    for (const std::string& a : req.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    // The program sees just these entries; nothing is added from the caller's environment.
    for (const std::string& e : req.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int out[2], report[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        result->error_number = errno;
        result->error = std::strerror(errno);
        return false;
    }
    if (pipe2(report, O_CLOEXEC) != 0) {
        result->error_number = errno;
        result->error = std::strerror(errno);
        close(out[0]);
        close(out[1]);
        return false;
    }
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) child_exec(req, args.data(), envp.data(), out[1], report[1], parent);
    // Saved at once, since the closes below may change errno.
    int fork_errno = errno;
    // The parent must drop its write ends, or its reads on the two pipes would never see the end.
    close(out[1]);
    close(report[1]);
    if (pid < 0) {
        close(out[0]);
        close(report[0]);
        result->error_number = fork_errno;
        result->error = std::strerror(fork_errno);
        return false;
    }
    // Also from here, so a kill straight after the start reaches the group.
    setpgid(pid, pid);
    int child_errno = 0;
    ssize_t n;
    // Blocks until the child's end closes: a successful exec gives 0 bytes, a failed step gives a
    // whole errno.
    while ((n = read(report[0], &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (n == (ssize_t)sizeof child_errno) {
        close(out[0]);
        int status = 0;
        // The failed child is reaped here, so the caller has nothing to wait for.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result->error_number = child_errno;
        result->error = std::strerror(child_errno);
        return false;
    }
    result->started = true;
    child->pid = pid;
    child->out_fd = out[0];
    return true;
}

void platform_process_wait(const ProcessRequest& req, ChildProcess* child, ProcessResult* result) {
    if (child->pid <= 0) return;
    if (child->out_fd >= 0) {
        // Drained before waiting, as a child stuck on a full pipe would never exit. The read ends
        // only when every holder of the write end has closed it, including the child's own
        // children.
        drain(child->out_fd, &result->out, req.max_output, req.on_line);
        close(child->out_fd);
        child->out_fd = -1;
    }
    int status = 0;
    while (waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The pid may be reused once reaped; -1 turns later wait, kill and await-exit calls into
    // no-ops.
    child->pid = -1;
    // A child killed by SIGKILL gives exit_code -1 and signal 9; a normal exit with 3 gives 3 and
    // 0.
    result->exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result->signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

void platform_process_kill(const ChildProcess& child) {
    // A negative pid addresses the whole process group, so children that stayed in it end too.
    if (child.pid > 0) kill(-child.pid, SIGKILL);
}

void platform_process_await_exit(const ChildProcess& child) {
    if (child.pid <= 0) return;
    siginfo_t info;
    // WNOWAIT leaves the child unreaped, so its pid stays reserved and platform_process_wait can
    // still collect the status.
    while (waitid(P_PID, (id_t)child.pid, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
}

ProcessResult platform_process_run(const ProcessRequest& req) {
    ProcessResult r;
    ChildProcess child;
    if (platform_process_start(req, &child, &r)) platform_process_wait(req, &child, &r);
    return r;
}

ProcessResult platform_run_capture(const std::vector<std::string>& argv, bool keep_stderr, size_t max_output) {
    ProcessRequest req;
    req.argv = argv;
    req.env = env_block();
    req.err = keep_stderr ? ProcessStderr::inherit : ProcessStderr::discard;
    // The program may outlive the caller.
    req.die_with_parent = false;
    req.max_output = max_output;
    return platform_process_run(req);
}
