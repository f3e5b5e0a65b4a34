// Judging a finished run and the back-off after failures: 1 s after the
// first failure, doubling up to 300 s, held until a run succeeds; the
// third failure in a row warns once per process with the last output.
#include <cstdio>
#include <cstring>
#include <string>

#include "native_tier/autocompile/autocompile_config.h"
#include "native_tier/autocompile/autocompile_internal.h"
#include "native_tier/autocompile/autocompile_run.h"
#include "platform/host_clock.h"

namespace {

// Decides from a finished run's counts and exit code whether it succeeded, and spaces out the next
// runs when it did not. autocompile_judge_run either clears the failure count and the retry time
// or passes to autocompile_note_run_result, which sets a later retry time and may warn.
// autocompile_backoff_passed then compares that time with the clock. The back-off state has no
// lock of its own, while the run fields are read under theirs.
constexpr u32 FAILURES_MAX = 31;
constexpr u64 RETRY_MAX_MS = 300000;
constexpr u32 WARN_AFTER = 3;
constexpr size_t WARN_TAIL_MAX = 8191;

struct Backoff {
    u32 consecutive;
    u64 retry_after;   // 0: none
    bool warned;
};
Backoff s_backoff;
u64 (*s_clock)(void) = nullptr;

void warn(u32 n, int last_exit) {
    s_backoff.warned = true;
    autocompile_set_degraded_reason(
        "overlay autocompile failed %u consecutive runs (last exit %d); nothing is being compiled to native code, so "
        "overlay execution stays in the interpreter. Check [runtime] overlay_autocompile_cmd in game.toml: every path in "
        "it must resolve from the process working directory.",
        n, last_exit);
    AutocompileRunFields& f = autocompile_fields();
    pthread_mutex_lock(&f.lock);
    const size_t keep = f.tail_length > WARN_TAIL_MAX ? WARN_TAIL_MAX : f.tail_length;
    // The newest bytes are copied under the lock and printed after it is released, so slow console
    // output does not hold up the threads that share the run fields.
    const std::string tail(f.tail + f.tail_length - keep, keep);
    pthread_mutex_unlock(&f.lock);
    std::printf(
        "corvane: WARNING: overlay autocompile has failed %u consecutive runs (last exit %d).\n"
        "  Nothing is being compiled to native code, so overlay execution stays in the interpreter and\n"
        "  frame times will be far worse than this build is capable of.\n"
        "  Check [runtime] overlay_autocompile_cmd in game.toml: every path in it must resolve from the\n"
        "  process working directory, and the recompiler and tools/compile_overlays.py it names must exist.\n"
        "  Last compiler output:\n%s%s",
        n, last_exit, tail.empty() ? "    (no output captured)\n" : tail.c_str(),
        !tail.empty() && tail.back() != '\n' ? "\n" : "");
    std::fflush(stdout);
}

}  // namespace

u64 autocompile_now_ms(void) { return s_clock ? s_clock() : clock_host_milliseconds(); }

void autocompile_set_clock(u64 (*now_ms)(void)) { s_clock = now_ms; }

bool autocompile_backoff_passed(void) {
    return s_backoff.retry_after == 0 || autocompile_now_ms() >= s_backoff.retry_after;
}

void autocompile_note_run_result(void) {
    if (s_backoff.consecutive < FAILURES_MAX) s_backoff.consecutive++;
    const u32 n = s_backoff.consecutive;
    // The first failure gives 1000 << 0 = 1000 ms and the ninth 256000 ms; the tenth would give
    // 512000 and is held to 300000 below. Capping the shift at 18 keeps the product far inside 64
    // bits.
    const u64 delay = 1000ull << (n - 1 < 18 ? n - 1 : 18);
    s_backoff.retry_after = autocompile_now_ms() + (delay < RETRY_MAX_MS ? delay : RETRY_MAX_MS);
    if (n >= WARN_AFTER && !s_backoff.warned) warn(n, autocompile_last_exit.load());
}

void autocompile_judge_run(void) {
    AutocompileRunFields& f = autocompile_fields();
    pthread_mutex_lock(&f.lock);
    // A run without a result line counts as failed even when it exits with 0, and so does one that
    // lost a line, since the lost line may have announced a module.
    const bool clean = f.seen && f.failed == 0 && f.allocation_failures == 0 && f.shard_failures == 0 &&
                       f.dropped_lines == 0;
    // Released before the result is noted, because warn() takes this same lock.
    pthread_mutex_unlock(&f.lock);
    if (clean && autocompile_last_exit.load() == 0) {
        // The warned flag stays set, so a later series of failures does not print the warning
        // again.
        s_backoff.consecutive = 0;
        s_backoff.retry_after = 0;
        return;
    }
    autocompile_note_run_result();
}

void autocompile_get_backoff(u32* consecutive_failures, u64* retry_after_ms, bool* warned) {
    *consecutive_failures = s_backoff.consecutive;
    *retry_after_ms = s_backoff.retry_after;
    *warned = s_backoff.warned;
}

void autocompile_backoff_reset(void) { s_backoff = Backoff{}; }
