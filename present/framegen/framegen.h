// What the host's dynamic-resolution feed asks of frame generation:
// generated-frame timing, pauses and present counts. (What the GPU asks of it goes through
// gpu/renderer/present_port.h.)
#pragma once
#include "platform/types.h"

// Generated-frame timing: frames generated so far, the generations whose
// cost was measured and their nanoseconds (each pointer may be null).
void framegen_read_timing(u64* generated, u64* timed_frames, u64* timed_ns);
// Presents so far: generated frames and real (guest) frames (each pointer
// may be null).
void framegen_get_counts(u64* generated, u64* real);
// Holds frame generation back after a dynamic-resolution decision: kind 0
// "dynres stepped down", 1 "dynres over budget"; seconds from now.
void framegen_pause_for_dynres(i32 kind, double seconds);
