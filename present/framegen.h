// What the GPU asks of frame generation: whether it is on, and the geometry
// of each drawn triangle (its view-space records and screen positions); and
// what the host's dynamic-resolution feed asks: generated-frame timing and
// pauses.
#pragma once
#include "platform/types.h"

struct GteViewVertex;

bool framegen_is_enabled();
// records: three entries, one per vertex; xs, ys: screen positions.
void framegen_submit_geometry(const GteViewVertex* records, const i32* xs, const i32* ys);

// Generated-frame timing: frames generated so far, the generations whose
// cost was measured and their nanoseconds (each pointer may be null).
void framegen_read_timing(u64* generated, u64* timed_frames, u64* timed_ns);
// Holds frame generation back after a dynamic-resolution decision: kind 0
// "dynres stepped down", 1 "dynres over budget"; seconds from now.
void framegen_pause_for_dynres(i32 kind, double seconds);
