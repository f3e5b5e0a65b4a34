// Dispatch diagnostics read by the run report: the segment log (calls that
// reach code through another address segment than the one it was built
// for, and game addresses the game index missed through an alias), the
// watched-site counters, and the boundary probe of native-to-guest calls.
#pragma once
#include <cstddef>

#include "platform/types.h"

enum : u32 { SEGMENT_KIND_GAME = 0, SEGMENT_KIND_BIOS = 1 };

extern "C" void cpu_log_segment_event(u32 target, u32 canonical, u32 ra, u32 sp, u32 frame, u32 kind);
// Logs a game-window target that is no entry when one of its aliases is
// (probe tells entries); nothing when none is.
void cpu_log_segment_miss(u32 target, bool (*probe)(u32 pc), u32 ra, u32 sp, u32 frame);
u64 cpu_get_segment_miss_total(void);    // events logged
u32 cpu_get_segment_miss_unique(void);   // distinct targets
// Summary entries by descending count (ties: ascending target).
u32 cpu_top_segment_misses(u32* targets, u32* canonicals, u64* counts, u32* kinds, u32 n);
const char* cpu_segment_kind_name(u32 kind);

// Watched sites: general dispatches of the two game addresses the profile
// names, and re-entries of the interpreter at the second one.
enum WatchedSite : u32 { SITE_REENTRY_INTERP_B = 0, SITE_DISPATCH_B = 1, SITE_DISPATCH_A = 2, SITE_COUNT = 3 };
void cpu_site_counter_note(WatchedSite site, u32 frame);
size_t cpu_write_site_counter_json(char* buffer, size_t size);

// Boundary probe (PSX_XPROBE_WATCH and its limits, from the switch record).
struct XprobeCrossing {
    u32 op, site, caller, target;
    u32 sp, ra;
    u32 nesting;
    u32 host_stack_kb;
};
bool cpu_xprobe_watching(u32 target);
void cpu_xprobe_note_crossing(const XprobeCrossing* crossing);
size_t cpu_xprobe_write_json(char* buffer, size_t size);
void cpu_xprobe_reread_settings(void);   // tests: parse the record's watch list again
