// Start-up and shutdown of the OpenGL pipeline: the context on the window,
// the entry points, the programs, the scale and the VRAM surfaces, the
// vertex arrays and the first drawing state. Every failure prints its line
// and the fallback line and leaves no context behind, so the caller goes
// on with the software renderer.
#include <SDL.h>
#include <cstdio>

#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/context/gl_context_internal.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/context/gl_present_hooks.h"
#include "render_gl/context/gl_swap.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/draw/gl_mask_stencil.h"
#include "render_gl/draw/gl_pgxp.h"
#include "render_gl/gl_frame.h"
#include "render_gl/hd/gl_hd_cache.h"
#include "render_gl/hd/gl_texture_banks.h"
#include "render_gl/gl_pipeline.h"
#include "render_gl/surfaces/gl_dynres.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/wide/gl_wide.h"
#include "render_gl/wide/gl_wide_queue.h"
#include "render_gl/window/gl_window_tiles.h"
#include "render_gl/vram/gl_coherence.h"

namespace {
// Null means no context. It is set in make_context and nulled in destroy_context, and the shutdown
// path and the size query both branch on it.
SDL_GLContext s_context = nullptr;
// Stored before the context is attempted and not cleared on failure or shutdown, so a non-null
// window does not imply a context.
SDL_Window* s_window = nullptr;
// Becomes true only once the programs, surfaces and vertex arrays exist, so during start-up there
// is a context while this is still false.
bool s_ready = false;
// Read only inside gl_startup, so a seam has to be set before that call to have an effect.
GlTestSeams s_seams{};

// Handed to the draw program build when the broken_shader seam is set, to drive start-up into its
// compile failure path.
const char k_broken_fragment[] = "#version 330 core\nvoid main() { this does not compile; }\n";

// Nulling the handle makes a second call do nothing and lets gl_has_context() answer false at
// once.
void destroy_context() {
    if (s_context) SDL_GL_DeleteContext(s_context);
    s_context = nullptr;
}

// Unwinds a start-up that stopped at any step after the context was made. The context goes first,
// taking its GL objects with it, so the release calls get false: they have no context left in
// which to delete names and only their own records remain to be reset. Returns false so that
// gl_startup can return the result directly as 0.
bool fail() {
    std::printf("corvane: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n");
    destroy_context();
    gl_release_objects(false);
    gl_dynres_release(false);
    gl_surfaces_release(false);
    gl_coherence_release(false);
    gl_color_batch_reset();
    gl_textured_batch_reset();
    gl_wide_reset(false);
    gl_wide_queue_reset();
    gl_window_tiles_reset(false);
    gl_api_clear();
    s_ready = false;
    return false;
}

bool make_context(SDL_Window* window) {
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    // A null window skips the creation call and takes the same failure branch, with a fixed text
    // in place of the SDL error.
    s_context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!s_context) {
        std::printf("corvane: GL context creation failed (%s)\n", window ? SDL_GetError() : "no window");
        return false;
    }
    if (SDL_GL_MakeCurrent(window, s_context) != 0) {
        // The error text is printed before the context is destroyed, since later SDL calls may
        // replace it.
        std::printf("corvane: MakeCurrent failed (%s)\n", SDL_GetError());
        destroy_context();
        return false;
    }
    return true;
}

// The surface's first state: colour and stencil cleared with nothing
// masked off.
void clear_vram_surface() {
    gl.BindFramebuffer(GL_FRAMEBUFFER, gl_surfaces.vram_fbo);
    // A clear obeys the scissor box and the stencil write mask, so a leftover scissor would limit
    // it to a rectangle and a narrower mask would leave stencil bits standing. Alpha 0 and stencil
    // 0 also agree with each other, which the mask bit's stencil mirror depends on.
    gl.Disable(GL_SCISSOR_TEST);
    gl.StencilMask(0xFF);
    gl.ClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl.ClearStencil(0);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}
}  // namespace

// Returns 1 when the pipeline is ready and 0 otherwise. The order matters: a current context
// before the entry points are loaded, the entry points before any gl call, the scale and surfaces
// before the uniforms that depend on them, and the ready flag after everything that can fail. From
// the entry point check on, each failing step leaves through fail().
i32 gl_startup(SDL_Window* window) {
    s_window = window;
    gl_present_hook_startup();
    // No unwinding is needed here: make_context has already dropped its own context and no GL
    // object exists yet.
    if (!make_context(window)) return 0;
    // Needs the context to be current but goes through SDL, so it can run before the entry points
    // are loaded.
    gl_apply_swap_interval();

    // Yields the name of a missing entry point, or null. The result is acted on only after the
    // version line is printed, so the log names the context's version even when start-up then
    // fails.
    const char* missing = gl_api_load(s_seams.missing_entry_point);
    // The table may be incomplete at this point, so Disable and GetString are each tested before
    // use.
    if (gl.Disable) {
        gl.Disable(GL_DEPTH_TEST);
        gl.Disable(GL_CULL_FACE);
    }
    const GLubyte* version = gl.GetString ? gl.GetString(GL_VERSION) : nullptr;
    std::printf("corvane: OpenGL context created (%s)\n", version ? (const char*)version : "?");
    if (missing) {
        std::printf("corvane: GL entry point %s missing\n", missing);
        return fail();
    }

    if (!gl_build_present_programs()) return fail();
    gl_surfaces_choose_scale();
    if (!gl_build_draw_programs(s_seams.broken_shader ? k_broken_fragment : nullptr)) return fail();
    if (!gl_surfaces_allocate_staging()) return fail();
    if (!gl_surfaces_allocate(s_seams.fail_allocation_from_scale, s_seams.incomplete_raw_framebuffer)) return fail();

    // Reads gl_scale after both the choice of scale and the allocation have run, so the programs
    // get the scale as those two steps left it.
    gl_init_draw_uniforms(gl_scale.surface_scale, gl_scale.effective_scale);
    gl_push_draw_options();
    gl_color_batch_reset();
    gl_textured_batch_reset();
    gl_mask_stencil_reset();
    gl_depth_startup();
    gl_build_vertex_arrays();
    // Has to follow the allocation, which provides the framebuffer it binds.
    clear_vram_surface();
    // The first upload copies the whole CPU copy to the GPU.
    gl_coherence_reset();
    gl_wide_reset(false);
    gl_wide_queue_reset();
    gl_window_tiles_reset(false);
    gl_scale.dynres_levels = 0;
    // Set before gl_dynres_startup(), so gl_pipeline_ready() already answers true while that call
    // runs.
    s_ready = true;
    gl_dynres_startup();

    std::printf("corvane: GL GPU pipeline ready (internal scale %dx%s, mask-bit stencil, texture window, GPU "
                "copy/upload)\n",
                gl_scale.effective_scale, gl_scale.hires_window_mode ? " windowed" : "");
    std::printf("corvane: GL textured batching = %s\n", "LLE");
    return 1;
}

// Tears down in dependency order: the GPU's picture is read back while the surfaces still exist,
// then the GL objects are released while the context is current, then the context goes, and the
// entry points are cleared last because releases call through them. It also runs without a
// context, when the releases are told so by their flag.
void gl_shutdown(void) {
    // Must come before the MakeCurrent below, because a context can be current on only one thread
    // at a time.
    gl_leave_render_thread_mode();
    // Taken once up front, so that each release gets the same answer until the context is
    // destroyed near the end.
    const bool with_context = s_context != nullptr;
    if (with_context) SDL_GL_MakeCurrent(s_window, s_context);
    gl_present_hook_shutdown(with_context);
    // The CPU copy takes what only the GPU drew, one last time.
    gl_read_back_vram();
    // The releases start only after the read-back, which still needs the VRAM surface.
    gl_hd_cache_release(with_context);
    gl_texture_banks_release(with_context);
    gl_coherence_release(with_context);
    gl_color_batch_reset();
    gl_textured_batch_reset();
    gl_tri_log_close();
    gl_wide_queue_reset();
    gl_wide_reset(with_context);
    gl_window_tiles_reset(with_context);
    gl_release_objects(with_context);
    gl_dynres_release(with_context);
    gl_surfaces_release(with_context);
    // Deleting GL objects needs a live context, so this stays below the last release that takes
    // the flag.
    destroy_context();
    gl_api_clear();
    s_ready = false;
}

bool gl_pipeline_ready() { return s_ready; }
// Turns true earlier than gl_pipeline_ready(), as soon as the context is created, and so says
// nothing about whether programs or surfaces exist.
bool gl_has_context() { return s_context != nullptr; }
SDL_Window* gl_context_window() { return s_window; }
void* gl_context_handle() { return s_context; }

// Gives the size in pixels, which on a high-density display can exceed the window's own size: a
// 1280 x 720 window at a factor of 2 gives 2560 x 1440. Without a context or a window both outputs
// are still written, as 0.
void gl_drawable_size(i32* width, i32* height) {
    int w = 0, h = 0;
    if (s_context && s_window) SDL_GL_GetDrawableSize(s_window, &w, &h);
    *width = w;
    *height = h;
}

// Copies the struct; null puts the default seams back. A pipeline that is already running is not
// affected.
void gl_set_test_seams(const GlTestSeams* seams) { s_seams = seams ? *seams : GlTestSeams{}; }
