#include "render_gl/context/gl_present_hooks.h"

namespace {
GlPresentHooks s_hooks;
}  // namespace

void gl_install_present_hooks(const GlPresentHooks* hooks) { s_hooks = hooks ? *hooks : GlPresentHooks{}; }

void gl_present_hook_startup() {
    if (s_hooks.on_startup) s_hooks.on_startup();
}
void gl_present_hook_shutdown(bool with_context) {
    if (s_hooks.on_shutdown) s_hooks.on_shutdown(with_context);
}
void gl_present_hook_invalidate() {
    if (s_hooks.on_invalidate) s_hooks.on_invalidate();
}
