// Stand-in until the OpenGL renderer exists: render-thread mode never
// starts and there is no second VRAM copy to keep in step.
#include "render_gl/gl_frame.h"

i32 gl_enter_render_thread_mode(i32) { return 0; }
void gl_end_frame() {}
void flush_cpu_uploads() {}
void sync_cpu() {}
void restage_vram_after_savestate() {}
void invalidate_present() {}
