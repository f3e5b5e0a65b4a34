// The recording "opengl" table: in render-thread mode each operation of the
// GPU emulation is written into the command ring for the render thread, or,
// when it needs a result or exact state at once, runs directly after a full
// sync. Emulation thread. The mirrors let getters and draw tags answer
// without a sync; render-thread mode refreshes them from the live renderer
// when it starts and whenever a sync is released.
#pragma once
#include "platform/types.h"

struct RendererBackend;

struct GlRecordingMirrors {
    i32 scale;                // the effective scale
    i32 wide_width;           // native-wide surface width, 0 when off
    i32 wide_extra_columns;
    i32 wide_target_active;
    i32 wide_keys[4];         // display-buffer keys of the wide slots, -1 when empty
};

const RendererBackend* gl_recording_backend();
void gl_recording_set_mirrors(const GlRecordingMirrors& mirrors);
GlRecordingMirrors gl_recording_mirrors();

// 1 when the calling operation is to be recorded: the ring runs, the caller
// is not the render thread and no sync is held.
// In render-thread mode a 24-bit display syncs instead ("depth24"), and
// with a native-wide width set a change of the widescreen state is
// recorded first.
i32 gl_should_enqueue();
// The next recording sends the widescreen state whatever it is.
void gl_recording_forget_ws_state();

// The table that records fall back to and that the executor runs them on:
// the direct "opengl" table unless a test names another (null: direct).
void gl_ring_set_direct_table(const RendererBackend* table);
const RendererBackend* gl_ring_direct_table();

// A projected triangle (the 192-byte record of three vertices of eight
// doubles and its six values): 1 when it was recorded for the render
// thread, 0 when the caller is to draw it itself (not recording, or the
// ring refused it, after which the full sync has been made).
i32 gl_record_projected_oversize(const double* record, u32 page, u32 clut_x, u32 clut_y, i32 semi_mode, i32 raw,
                                 i32 perspective);

// The GPU emulation's count of recovered native-wide triangles: recorded
// while recording, else a diagnostic counter grows for a nonzero count.
void gl_rt_note_wide_triangle_recovery(i32 count);
u64 gl_wide_triangle_recoveries();   // the diagnostic counter
void gl_recording_count_wide_triangle(i32 count);   // the executor's share of it
// The class of the current GP0 command (0 world, 1 HUD, 2 textured HUD
// quad); the GPU emulation's classifier unless a test scripts one.
void gl_recording_set_classifier(i32 (*classify)(void));
