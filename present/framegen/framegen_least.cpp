// Stand-in until frame generation exists: nothing is ever generated.
#include "present/framegen/framegen.h"

void framegen_read_timing(u64* generated, u64* timed_frames, u64* timed_ns) {
    if (generated) *generated = 0;
    if (timed_frames) *timed_frames = 0;
    if (timed_ns) *timed_ns = 0;
}

void framegen_pause_for_dynres(i32, double) {}

void framegen_get_counts(u64* generated, u64* real) {
    if (generated) *generated = 0;
    if (real) *real = 0;
}
