// Stand-in until render-thread mode exists: it never starts (the ring it
// would run, render_gl/ring/, answers gl_ring_get_stats).
#include "render_gl/gl_render_thread.h"

bool gl_is_render_thread_mode(void) { return false; }
