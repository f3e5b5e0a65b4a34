// Frame generation's switches and rates as its own parts read them: the
// method, the forced mode, the rates the host feeds in, the flip cadence the
// planner measures, the dynamic-resolution hold and the guest-late flag.
// The public switches are in present/present_frame.h and framegen.h.
#pragma once
#include "platform/types.h"

struct GteViewVertex;

bool framegen_enabled();         // any thread
i32 framegen_method();           // 0 redraw, 1 reprojection
// Render thread: reprojection cannot run here (its programs did not build);
// redraw from now on, until the method is set again.
void framegen_method_fall_back();
bool framegen_forced();          // PSX_FRAME_GEN_FORCE began with "1" when switched
double framegen_display_hz();    // 0 while unknown
double framegen_guest_hz();      // 59.94 until a rate above 1 was set
// Guest VBlanks per displayed guest image, 1..4 (the planner measures it).
i32 framegen_flip_vblanks();
void framegen_set_flip_vblanks(i32 n);
// The real frame period T = flip_vblanks / guest rate, in seconds.
double framegen_real_period();
// No plan before this time (gl_clock_now_ns); the reason of the last hold,
// taken (exchanged for null) by the planner.
u64 framegen_hold_until_ns();
const char* framegen_take_hold_reason();

// The end of a guest frame in render-thread mode (emulation thread): a
// frame later than the guest rate promised raises the guest-late flag.
void framegen_note_end_of_frame();
// The planner takes and clears it at the next real present.
bool framegen_take_guest_late();

// Deletes the reprojection resources (saved real images) and forgets them.
void framegen_release_targets();

// The GPU's geometry path: records the three vertices' view-space records
// and screen positions into the ring while generation runs.
void framegen_record_geometry(const GteViewVertex* records, const i32* xs, const i32* ys);

// Tests: everything back to its start values.
void framegen_control_reset_for_test();
