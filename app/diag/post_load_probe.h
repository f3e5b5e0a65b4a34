// The post-load probe: an opt-in diagnostic (PSX_POST_LOAD_PROBE "1...")
// for the 300 frames after a save-state load. Each frame writes one line to
// standard error with the guest's position, the present counters, the CD
// drive and the counter deltas since the previous line; frames in which
// the guest sent nothing to the GPU are "stalled", and where the guest was
// during a run of them is reported as PC histograms. Emulation thread only.
#pragma once
#include "platform/types.h"

// Arms the probe for 300 frames (no effect when it is off).
void post_load_probe_arm();
// One step, from the frame pump: whether the frame ran accelerated and
// whether it was presented (both only printed).
void post_load_probe_frame(int turbo, int reached);
// The histogram lines, nothing when empty.
void post_load_probe_report_stall_pcs(const char* label);
void post_load_probe_report_live_pcs(const char* label);
bool post_load_probe_armed();

// Everything one probe line reads. Counters marked "delta" are printed as
// the change since the previous line.
struct PostLoadProbeSample {
    u32 live_pc, ra;                      // the registered CPU context (0 without one)
    u32 irq_pc, resume_pc, func, store_pc, idle_pc;
    i32 unit, disp;                       // native call depth, dispatch depth
    i32 fb_w, fb_h, fb_x, fb_y, disabled, depth24, rect_dirty;
    i32 cd_pend, cd_cmd, cd_dly, cd_read, cd_rdly, cd_xa, cd_wait, cd_boost;
    i32 exc, cool;
    u32 istat, imask, tcb;
    i32 gp9f8, gpA48;
    u32 sr, cause;
    u64 gp0;                              // delta
    u64 vb_raise, vb_deliver, vb_ack;     // delta
    u64 dirty_blocks, dirty_insns, dirty_pump, stores;   // delta
    u64 cycles;                           // delta
    u64 chk[6], ci[6];                    // delta
    u64 adv_n, adv_sum;                   // delta
    u32 adv_max;                          // read and reset
    u64 svc;                              // delta
    u64 idle_n, idle_cycles, hz_n, hz_cycles;   // delta
    u64 now_ns;                           // host time
};
// The reader of the sample (tests install their own; null: the machine's).
void post_load_probe_install_reader(void (*reader)(PostLoadProbeSample* out));
// Disarmed (a new run, or tests).
void post_load_probe_reset();
