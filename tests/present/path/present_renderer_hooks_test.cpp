// The present path's resets reach it through the renderer's hook table
// once installed: start-up forgets the last present, an invalidated image
// forces the next presents, shutdown drops the last frame.
#include <gtest/gtest.h>

#include "present/path/present_renderer_hooks.h"
#include "render_gl/context/gl_present_hooks.h"

TEST(PresentRendererHooks, TheRendererResetsThePresentPath) {
    gl_install_present_hooks(nullptr);
    gl_present_hook_startup();   // nothing installed: nothing happens
    gl_present_hook_invalidate();
    EXPECT_EQ(present_path_memory().forced_presents, 0);

    present_install_renderer_hooks();
    gl_present_hook_startup();
    EXPECT_EQ(present_path_memory().last_path, -1);
    gl_present_hook_invalidate();
    EXPECT_EQ(present_path_memory().last_path, -1);
    EXPECT_EQ(present_path_memory().forced_presents, 8);
    gl_present_hook_shutdown(false);
    EXPECT_EQ(present_path_memory().last_kind, 0);
    gl_install_present_hooks(nullptr);
}
