// What the renderer asks of the present path, which sits above it: the
// present path installs these at start-up. Until it does (or for entries
// left null) the calls do nothing.
#pragma once

struct GlPresentHooks {
    // The pipeline starts: the present path forgets its last present.
    void (*on_startup)();
    // The pipeline shuts down: the present path's GL objects are deleted
    // (with_context) or their names forgotten, and its last image dropped.
    void (*on_shutdown)(bool with_context);
    // The last presented image no longer shows VRAM: the next presents
    // are not skipped.
    void (*on_invalidate)();
};
void gl_install_present_hooks(const GlPresentHooks* hooks);   // null: none

void gl_present_hook_startup();
void gl_present_hook_shutdown(bool with_context);
void gl_present_hook_invalidate();
