// The fast-wide switch that start-up sets from the configuration.
#include "render_gl/gl_options.h"
#include "render_gl/ring/gl_rt_mode.h"
#include "render_gl/wide/gl_wide.h"

namespace {
bool s_fast = true;
}  // namespace

i32 set_wide_fast(i32 flag) {
    gl_full_sync_internal("set_wide_fast");
    s_fast = flag != 0;
    return s_fast ? 1 : 0;
}

bool gl_wide_fast() { return s_fast; }
