/*
 * Resets the renderer's stereo and flip-shown state; the other operations return constants or do
 * nothing.
 */
#include "present/passes/pass_engine.h"

#include "render_gl/context/gl_render_pass.h"

void pass_reset_engine() {
    stereo_reset();
    pass_set_flip_shown(false);
}

i32 pass_check_device_read(u32, i32) { return 1; }
bool pass_is_running() { return false; }
void pass_reset_transform_tables() {}
