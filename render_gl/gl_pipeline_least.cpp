// Stand-in until the OpenGL renderer exists: the pipeline never starts, so
// start-up falls back to the software present path.
#include "render_gl/gl_pipeline.h"

i32 gl_startup(SDL_Window*) { return 0; }
void gl_shutdown(void) {}
void scale_info(GlScaleInfo* out) {
    if (out) *out = GlScaleInfo{1, 1, 0, 0, 1, 0};
}
