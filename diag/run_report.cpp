/*
 * Looks up the writer table anew at each call and passes the arguments on unchanged; a null entry
 * turns the call into a no-op.
 */
#include "diag/run_report.h"

#include "diag/writers.h"

void crash_write_run_report(const char* reason, const PlatformFault* fault) {
    if (auto w = diag_writers().run_report) w(reason, fault);
}
void trace_unknown_dispatch(u32 target, u32 physical, u32 ra, u32 a0, u32 a1) {
    if (auto w = diag_writers().unknown_dispatch) w(target, physical, ra, a0, a1);
}
void crash_note_hot_pair(u32 ret, u32 expected_sp, u32 ra, u32 actual_sp) {
    if (auto w = diag_writers().hot_pair) w(ret, expected_sp, ra, actual_sp);
}
