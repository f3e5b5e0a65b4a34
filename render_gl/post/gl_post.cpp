// Post-effect settings kept by the renderer.
#include "render_gl/post/gl_post.h"

#include "render_gl/gl_options.h"
#include "render_gl/ring/gl_rt_mode.h"

namespace {
i32 s_post_aa_mode = 0;
}  // namespace

i32 gl_set_post_aa(u32 mode) {
    gl_full_sync_internal("post_aa");
    s_post_aa_mode = mode < 3 ? (i32)mode : 0;
    return 1;
}
i32 gl_post_aa_mode() { return s_post_aa_mode; }
