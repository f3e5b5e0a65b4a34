// The emulation thread's picture of the native-wide surfaces while the
// render thread owns them: which width is configured, whether drawing goes
// to a side surface, and which display buffers (keys) hold a surface. The
// rules are the render thread's own choices, so both sides agree without a
// sync. Plain functions on the mirror record.
#pragma once
#include "render_gl/ring/gl_recording.h"

// A new width (or none) forgets every key and the target.
void gl_mirror_configure_wide(GlRecordingMirrors* m, i32 width, i32 extra);
// Gives `key` the first free slot (0..3) when a width is configured, the key
// has none yet, and the GPU limit (0: none) holds a surface at the scale.
void gl_mirror_claim_key(GlRecordingMirrors* m, i32 key, i32 gpu_max_dim);
// Drawing goes to the key's surface when it has or just got one; the answer.
i32 gl_mirror_begin_wide(GlRecordingMirrors* m, i32 key, i32 gpu_max_dim);
