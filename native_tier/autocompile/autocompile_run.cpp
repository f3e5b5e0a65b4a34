// Starting a run, its run worker, and shutdown. The command runs from its
// argument vector (the built-in command's own, or the configured text cut
// into words), never through a shell, in a process group of its own that
// shutdown kills whole; the child gets its own environment block, so
// nothing here touches this process's environment.
#include "native_tier/autocompile/autocompile_run.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <unistd.h>

#include "native_tier/autocompile/autocompile_config.h"
#include "native_tier/autocompile/autocompile_internal.h"
#include "native_tier/native_diag.h"
#include "native_tier/native_frame.h"
#include "native_tier/native_shutdown.h"
#include "platform/env.h"

namespace {

constexpr int CHILD_NICENESS = 5;   // below the game's own threads
constexpr size_t READ_CHUNK = 1024;

AutocompileRunFields s_fields;

// What the run worker owns: the child and how it was started.
struct RunWorkerBlock {
    ProcessRequest request;
    ChildProcess child;
};

std::vector<std::string> command_words(void) {
    const std::vector<std::string>& built_in = autocompile_get_command_argv();
    std::vector<std::string> words = built_in.empty() ? autocompile_split_words(autocompile_get_command()) : built_in;
    // A bare program name is looked for on PATH; one with a folder is
    // taken as it is (from the working folder when relative).
    if (!words.empty() && words[0].find('/') == std::string::npos) words[0] = platform_find_program(words[0]);
    return words;
}

// The settings store's variables, with the five of the run in place of
// any of the same name.
std::vector<std::string> child_environment(void) {
    std::vector<std::pair<std::string, std::string>> own;
    if (!autocompile_get_cache_dir().empty()) own.emplace_back("PSX_OVERLAY_CACHE_DIR", autocompile_get_cache_dir());
    if (!autocompile_get_captures_path().empty())
        own.emplace_back("PSX_OVERLAY_CAPTURES", autocompile_get_captures_path());
    own.emplace_back("PSX_OVERLAY_LIVE_AUTOCOMPILE", "1");
    own.emplace_back("PSX_OVERLAY_FLAVOR", std::to_string(AUTOCOMPILE_BUILD_FLAVOR));
    own.emplace_back("PSX_OVERLAY_ARCH_ABI", "linux-x64");
    std::vector<std::string> env;
    for (const std::string& entry : env_block()) {
        bool replaced = false;
        for (const auto& [name, value] : own)
            if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
                replaced = true;
        if (!replaced) env.push_back(entry);
    }
    for (const auto& [name, value] : own) env.push_back(name + "=" + value);
    return env;
}

void* run_worker(void* arg) {
    RunWorkerBlock* block = static_cast<RunWorkerBlock*>(arg);
    AutocompileRunFields& f = s_fields;
    char chunk[READ_CHUNK];
    for (;;) {
        const ssize_t n = read(block->child.out_fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pthread_mutex_lock(&f.lock);
        autocompile_feed_output(chunk, (size_t)n);
        pthread_mutex_unlock(&f.lock);
    }
    close(block->child.out_fd);
    block->child.out_fd = -1;
    // Ended but not yet collected: until the collection below, a
    // shutdown's kill of the group can only reach this run's processes.
    platform_process_await_exit(block->child);
    pthread_mutex_lock(&f.lock);
    autocompile_end_output();
    if (f.child_recorded && f.child.pid == block->child.pid) f.child_recorded = false;
    pthread_mutex_unlock(&f.lock);
    ProcessResult result;
    platform_process_wait(block->request, &block->child, &result);
    delete block;
    autocompile_last_exit.exchange(result.exit_code);
    pthread_mutex_lock(&f.lock);
    f.output_ended = true;
    pthread_cond_broadcast(&f.wake);
    pthread_mutex_unlock(&f.lock);
    return nullptr;
}

// A start that failed after the child ran: it is ended and collected, a
// verify worker already started is stopped.
void abandon_start(RunWorkerBlock* block) {
    AutocompileRunFields& f = s_fields;
    platform_process_kill(block->child);
    close(block->child.out_fd);
    block->child.out_fd = -1;
    ProcessResult ignored;
    platform_process_wait(block->request, &block->child, &ignored);
    delete block;
    pthread_mutex_lock(&f.lock);
    f.child_recorded = false;
    f.stop = true;
    pthread_cond_broadcast(&f.wake);
    pthread_mutex_unlock(&f.lock);
    autocompile_join_workers();
    autocompile_state.exchange(AUTOCOMPILE_IDLE);
    autocompile_note_run_result();
}

bool is_running(void) { return autocompile_is_running(); }

const AutocompileTrigger k_trigger = {
    "gcc", autocompile_is_configured, autocompile_start_run, is_running, autocompile_poll,
};

}  // namespace

std::atomic<int> autocompile_state{AUTOCOMPILE_IDLE};
std::atomic<int> autocompile_last_exit{-1};

AutocompileRunFields& autocompile_fields(void) { return s_fields; }

const AutocompileTrigger* autocompile_get_trigger(void) { return &k_trigger; }

bool autocompile_is_running(void) { return autocompile_state.load() != AUTOCOMPILE_IDLE; }
int autocompile_run_state(void) { return autocompile_state.load(); }

const char* autocompile_run_state_name(int state) {
    switch (state) {
    case AUTOCOMPILE_RUNNING: return "running";
    case AUTOCOMPILE_DONE: return "done";
    default: return "idle";
    }
}

bool autocompile_start_run(void) {
    if (!autocompile_is_configured() || autocompile_state.load() != AUTOCOMPILE_IDLE) return false;
    if (!autocompile_backoff_passed()) return false;
    if (!autocompile_clear_queues()) return false;
    AutocompileRunFields& f = s_fields;
    pthread_mutex_lock(&f.lock);
    autocompile_reset_run_fields();
    pthread_mutex_unlock(&f.lock);

    RunWorkerBlock* block = new (std::nothrow) RunWorkerBlock();
    if (!block) return false;
    block->request.argv = command_words();
    block->request.env = child_environment();
    block->request.working_dir = autocompile_get_working_dir();
    block->request.err = ProcessStderr::join;
    block->request.niceness = CHILD_NICENESS;
    block->request.die_with_parent = true;
    ProcessResult started;
    if (!platform_process_start(block->request, &block->child, &started)) {
        delete block;
        autocompile_note_run_result();
        return false;
    }
    pthread_mutex_lock(&f.lock);
    f.child = block->child;
    f.child_recorded = true;
    pthread_mutex_unlock(&f.lock);
    autocompile_state.exchange(AUTOCOMPILE_RUNNING);
    f.verify_worker_started = pthread_create(&f.verify_worker, nullptr, autocompile_verify_worker, nullptr) == 0;
    if (!f.verify_worker_started) {
        abandon_start(block);
        return false;
    }
    f.run_worker_started = pthread_create(&f.run_worker, nullptr, run_worker, block) == 0;
    if (!f.run_worker_started) {
        abandon_start(block);
        return false;
    }
    return true;
}

void autocompile_join_workers(void) {
    AutocompileRunFields& f = s_fields;
    if (f.verify_worker_started) pthread_join(f.verify_worker, nullptr);
    if (f.run_worker_started) pthread_join(f.run_worker, nullptr);
    f.verify_worker_started = f.run_worker_started = false;
}

void autocompile_shutdown() {
    if (!autocompile_is_initialised()) return;
    AutocompileRunFields& f = s_fields;
    pthread_mutex_lock(&f.lock);
    f.stop = true;
    pthread_cond_broadcast(&f.wake);
    // The command and everything it started end with the group.
    if (f.child_recorded) platform_process_kill(f.child);
    pthread_mutex_unlock(&f.lock);
    autocompile_join_workers();
    autocompile_clear_queues();
    autocompile_state.exchange(AUTOCOMPILE_IDLE);
}

void autocompile_get_run_report(AutocompileRunReport* out) {
    AutocompileRunFields& f = s_fields;
    pthread_mutex_lock(&f.lock);
    out->state = autocompile_state.load();
    out->ok = f.ok;
    out->failed = f.failed;
    out->skipped = f.skipped;
    out->seen = f.seen;
    out->dropped_lines = f.dropped_lines;
    out->allocation_failures = f.allocation_failures;
    out->shard_failures = f.shard_failures;
    out->tail.assign(f.tail, f.tail_length);
    pthread_mutex_unlock(&f.lock);
    out->last_exit = autocompile_last_exit.load();
    autocompile_get_backoff(&out->consecutive_failures, &out->retry_after_ms, &out->warned);
}

void autocompile_runs_reset(void) {
    autocompile_shutdown();
    pthread_mutex_lock(&s_fields.lock);
    autocompile_reset_run_fields();
    pthread_mutex_unlock(&s_fields.lock);
    autocompile_backoff_reset();
    autocompile_set_clock(nullptr);
    autocompile_set_shard_opener(nullptr);
}
