// psx_cps_exit_trace.json: where the guest stood when its top-level
// dispatch returned: the final PC, return address and stack pointer, the
// newest records of the function-entry trace and the stack words around
// the final stack pointer.
#pragma once
#include "platform/types.h"

struct CpuContext;
struct FnTraceRecord;

// Where the records come from (the core's ring by default; tests pass
// their own).
struct ExitTraceSource {
    u64 (*count)(void);
    bool (*get)(u64 seq, FnTraceRecord* out);
};

// Writes the file at `path`, replacing it; false when it cannot be written
// (the run goes on).
bool host_write_exit_trace(const char* path, const CpuContext& ctx, const ExitTraceSource* source);
