/*
 * Fills the `gl` table by name through SDL and then puts a wrapper in front of the driver's
 * framebuffer bind. The driver's own pointer stays in `s_bind_framebuffer`, which both the wrapper
 * and gl_bind_framebuffer_direct call, so a direct bind does nothing until a load has found that
 * entry. Loading needs a current context, because SDL looks the names up for it.
 */
#include "render_gl/context/gl_api.h"

#include "render_gl/context/gl_present_hooks.h"

#include <SDL.h>
#include <cstring>

GlApi gl;

namespace {
struct Entry {
    const char* name;
    void** slot;
    bool required;
};

PFNGLBINDFRAMEBUFFERPROC s_bind_framebuffer = nullptr;   // the driver's, behind the wrapper
GLuint s_slot_framebuffer = 0;

// Framebuffer 0 is the window, or the present slot that stands for it.
void APIENTRY bind_framebuffer_wrapper(GLenum target, GLuint framebuffer) {
    if (framebuffer == 0) {
        // The hook is asked on each bind of 0, so a slot change takes effect at once; the stored
        // slot counts only when the hook answers 0.
        const GLuint slot = gl_present_hook_slot_framebuffer();
        framebuffer = slot ? slot : s_slot_framebuffer;
    }
    s_bind_framebuffer(target, framebuffer);
}

// Made once: not over itself, not over a missing entry.
void install_wrapper() {
    if (!gl.BindFramebuffer || gl.BindFramebuffer == bind_framebuffer_wrapper) return;
    s_bind_framebuffer = gl.BindFramebuffer;
    gl.BindFramebuffer = bind_framebuffer_wrapper;
}
}  // namespace

const char* gl_api_load(const char* missing_name) {
    static_assert(sizeof(void*) == sizeof(PFNGLGETSTRINGPROC));
#define GL_API_ENTRY_REQ(type, member, name) {name, reinterpret_cast<void**>(&gl.member), true},
#define GL_API_ENTRY_OPT(type, member, name) {name, reinterpret_cast<void**>(&gl.member), false},
    const Entry entries[] = {GL_API_CORE(GL_API_ENTRY_REQ) GL_API_REQUIRED(GL_API_ENTRY_REQ)
                                 GL_API_OPTIONAL(GL_API_ENTRY_OPT)};
#undef GL_API_ENTRY_REQ
#undef GL_API_ENTRY_OPT
    gl_api_clear();
    for (const Entry& e : entries) {
        const bool nulled = missing_name && std::strcmp(missing_name, e.name) == 0;
        *e.slot = nulled ? nullptr : SDL_GL_GetProcAddress(e.name);
    }
    // Must precede the check below: a missing bind stays null here and is still reported.
    install_wrapper();
    for (const Entry& e : entries)
        if (e.required && !*e.slot) return e.name;
    return nullptr;
}

void gl_api_clear() {
    gl = GlApi{};
    s_bind_framebuffer = nullptr;
}

void gl_set_present_slot_framebuffer(GLuint framebuffer) { s_slot_framebuffer = framebuffer; }

void gl_bind_framebuffer_direct(GLenum target, GLuint framebuffer) {
    if (s_bind_framebuffer) s_bind_framebuffer(target, framebuffer);
}
