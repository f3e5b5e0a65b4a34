#include "present/path/present_renderer_hooks.h"

#include "present/path/present_path_internal.h"
#include "render_gl/context/gl_present_hooks.h"

namespace {
PresentPathMemory s_memory = {-1, 0, 0, 0, {0, 0, 0, 0}, 0, 0};

void on_startup() {
    s_memory.last_path = -1;
    present_record_forget();
    present_forget_texture_storage();
}

void on_shutdown(bool with_context) {
    present_path_release(with_context);
    s_memory.last_kind = 0;
}

void on_invalidate() {
    s_memory.last_path = -1;
    s_memory.forced_presents = 8;
}
}  // namespace

const PresentPathMemory& present_path_memory() { return s_memory; }
PresentPathMemory& present_path_state() { return s_memory; }

void present_install_renderer_hooks() {
    static const GlPresentHooks hooks = {on_startup, on_shutdown, on_invalidate};
    gl_install_present_hooks(&hooks);
}
