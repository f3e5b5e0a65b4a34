// Autocompile runs: the configured command runs as a child in a process
// group of its own, at a lower priority, with its output read on a run
// worker. Two output lines matter: "PSX_SHARD_PUBLISHED <path>" announces
// a finished module, which a verify worker opens and checks and the
// emulation thread publishes (one per frame, from the trigger's poll);
// "PSX_SHARD_RESULT ok=N failed=N skipped=N" sums the run up. A run that
// fails delays the next one (1 s doubling to 300 s), and the third failure
// in a row warns once, with the command's last output. The trigger record
// (native_tier/native_frame.h) is how the rest of the system reaches this;
// autocompile_shutdown is in native_tier/native_shutdown.h and
// autocompile_is_running in native_tier/native_diag.h.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/types.h"

enum AutocompileRunState { AUTOCOMPILE_IDLE = 0, AUTOCOMPILE_RUNNING = 1, AUTOCOMPILE_DONE = 2 };
const char* autocompile_run_state_name(int state);   // "idle", "running", "done"

// Emulation thread. True when a run was started: a command is configured,
// no run is in progress, the back-off has passed and the shard queues
// could be emptied.
bool autocompile_start_run(void);
int autocompile_run_state(void);
// The trigger's poll: publishes at most one prepared shard, and once the
// run is done and nothing is in flight, closes it, rescans the cache and
// judges it.
void autocompile_poll(void);
// Drops every queued shard; false (nothing done) while one is being
// prepared or published.
bool autocompile_clear_queues(void);
// Counts one failed run: the back-off grows, and the third failure in a
// row gives the warning (once per process).
void autocompile_note_run_result(void);
// The last result line of the output tail, parsed after the run; true
// (and the counts stored) when it is well formed.
bool autocompile_parse_result_line(void);

// A result line: "PSX_SHARD_RESULT ok=%u failed=%u skipped=%u", then only
// key=digits tokens (key of letters, digits and '_') separated by blanks,
// tabs or carriage returns. False for anything else.
bool autocompile_parse_result_text(const char* line, size_t length, u32* ok, u32* failed, u32* skipped);
// A configured command as words: blanks and tabs separate, double quotes
// group (and are dropped); nothing else has a meaning.
std::vector<std::string> autocompile_split_words(const std::string& command);

// What the last or current run and the back-off hold (diagnostics, tests).
struct AutocompileRunReport {
    int state;
    u32 ok, failed, skipped;
    bool seen;
    int last_exit;   // -1 when unknown
    u32 dropped_lines, allocation_failures, shard_failures;
    u32 consecutive_failures;
    u64 retry_after_ms;   // 0: none
    bool warned;
    std::string tail;     // the last 8192 bytes of the output
};
void autocompile_get_run_report(AutocompileRunReport* out);

// Tests: the millisecond clock of the back-off (null: the host clock), the
// shard opener of the verify worker (null: autocompile_open_shard), and
// everything back to the state at start (no run may be in progress).
void autocompile_set_clock(u64 (*now_ms)(void));
struct OverlayPublishedShard;
void autocompile_set_shard_opener(OverlayPublishedShard* (*open)(const char* path));
void autocompile_runs_reset(void);
