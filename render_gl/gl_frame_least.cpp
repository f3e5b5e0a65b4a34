// Stand-in until the render thread exists: render-thread mode never starts.
#include "render_gl/gl_frame.h"

i32 gl_enter_render_thread_mode(i32) { return 0; }
void gl_end_frame() {}
