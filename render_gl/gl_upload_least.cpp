// Stand-in until the OpenGL renderer uploads anything: nothing is counted.
#include "render_gl/gl_upload.h"

void gl_get_upload_stats(GlUploadStats* out) {
    if (out) *out = GlUploadStats{};
}
