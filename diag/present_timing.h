// Present timing: every host frame is stamped at four moments (input
// taken, pacing done, swap begun, swap ended) in a 4,096-entry ring, beside
// the presenting backend's name and present mode. The presenters stamp from
// whichever thread presents; a stamp is a plain store into the newest
// record. Times are monotonic nanoseconds.
#pragma once
#include "platform/types.h"

enum PresentStage : int { PRESENT_INPUT = 0, PRESENT_PACED = 1, PRESENT_SWAP_BEGIN = 2, PRESENT_SWAP_END = 3 };

struct PresentTimingRecord {
    u64 stage[4];   // 0 while not stamped
    u64 seq;        // the count when the record was begun
};
constexpr u32 PRESENT_TIMING_RING = 4096;

void trace_present_frame_begin(void);          // new record, stage 0 = now
void trace_mark_present_stage(int stage);      // 1..3 of the newest record
void trace_present_restamp_begin(void);        // stage 0 of the newest record = now
void trace_set_present_backend_name(const char* name);   // at most 15 characters kept
void trace_set_present_mode(i32 mode);         // the swap interval in force

// Read-back for tests and tools.
u64 trace_present_count(void);
PresentTimingRecord trace_present_get(u64 seq);
const char* trace_present_backend_name(void);
i32 trace_present_mode(void);
