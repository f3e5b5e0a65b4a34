// Render-cost timing of real frames on the render thread: each frame's
// render-thread CPU time (its wall time less the thread's idle time, its
// buffer swaps and excluded work) and, where timer queries exist, its GPU
// time, read back without waiting a few frames later. The executor begins
// a frame at its first record and ends it at the end-of-frame record.
#pragma once
#include "platform/types.h"

// Timing is wanted: switched on (dynres_set_cost_timing) or frame
// generation runs.
bool dynres_cost_timing_wanted();
// Render thread: a record (not the end of a frame) runs; the frame's timing
// begins at the first one.
void dynres_cost_timing_record(s16 opcode);
void dynres_cost_timing_end_frame();   // the end-of-frame record
// The render thread gave the context away during a timed frame: the frame
// is not measured.
void dynres_cost_timing_interrupted();
// Work inside a timed frame that does not count (generated frames): a
// pause ends the running GPU segment, the resume starts the next; a frame
// has at most four segments, so a fifth interrupts it.
void dynres_cost_timing_pause();
void dynres_cost_timing_resume();

// Buffer swaps made on the render thread: their running total and the
// exponential average (weight 0.1 for the newest, the first taken as is).
void present_note_render_thread_swap(u64 ns);
u64 present_swap_ns_total();
double present_swap_seconds_avg();
// The average render-thread CPU time of a real frame, in seconds.
double dynres_real_cpu_seconds();

// Tests: forgets the GPU-timer decision and every counter.
void dynres_cost_timing_reset_for_test();
