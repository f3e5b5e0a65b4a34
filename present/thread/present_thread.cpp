// The present thread's slots, its context and the worker's callbacks.
#include "present/thread/present_thread.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>

#include "present/present_frame.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/context/gl_swap.h"
#include "render_gl/ring/gl_present_worker.h"

namespace {
// The upper bound of the slot count; the arrays below are sized by it, whatever number is
// configured.
constexpr i32 k_slots = 4;

// One off-screen picture the size of the window, made in the main context. The texture is shared
// with the present context, but framebuffers are not shared between contexts. The generation grows
// at each rebuild, which tells the present thread to attach the new texture even if OpenGL reuses
// the old name.
struct SlotObjects {
    GLuint framebuffer, texture, depth_stencil;
    i32 width, height, generation;
};

bool s_requested = false;
i32 s_slot_count = 3;
std::atomic<bool> s_active{false};
SlotObjects s_slot[k_slots] = {};
GLenum s_format = GL_RGBA8;
SDL_GLContext s_present_context = nullptr;
// Present-thread side.
GLuint s_read_fb[k_slots] = {};
// The slot generation each read framebuffer is attached to; -1 for none, as slot generations start
// at 0.
i32 s_read_generation[k_slots] = {};
// -1 makes the first present set the swap interval in the new context.
i32 s_applied_swap_generation = -1;

SDL_GLContext main_context() { return static_cast<SDL_GLContext>(gl_context_handle()); }

// Never answers less than 1 x 1, so a window without area still gives valid texture sizes.
void window_size(i32* w, i32* h) {
    int ww = 0, wh = 0;
    if (SDL_Window* window = gl_context_window()) SDL_GL_GetDrawableSize(window, &ww, &wh);
    *w = ww < 1 ? 1 : ww;
    *h = wh < 1 ? 1 : wh;
}

// Needs the main context current. The generation is kept, so a rebuilt slot still differs from the
// one before it.
void delete_slot(SlotObjects& s) {
    if (s.framebuffer) gl.DeleteFramebuffers(1, &s.framebuffer);
    if (s.depth_stencil) gl.DeleteRenderbuffers(1, &s.depth_stencil);
    if (s.texture) gl.DeleteTextures(1, &s.texture);
    s.framebuffer = s.texture = s.depth_stencil = 0;
    s.width = s.height = 0;
}

// The window's back buffer without alpha bits gives RGB8 slots; anything
// else (alpha bits, no answer) RGBA8.
GLenum slot_format() {
    using Query = void(APIENTRY*)(GLenum, GLenum, GLenum, GLint*);
    auto query = reinterpret_cast<Query>(SDL_GL_GetProcAddress("glGetFramebufferAttachmentParameteriv"));
    if (!query) return GL_RGBA8;
    // Framebuffer 0 makes the query below describe the window. It stays bound on return.
    gl_bind_framebuffer_direct(GL_FRAMEBUFFER, 0);
    // Clears older errors, so that the check after the query sees only the query's own.
    while (gl.GetError() != GL_NO_ERROR) {
    }
    GLint alpha = -1;
    query(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alpha);
    if (gl.GetError() != GL_NO_ERROR) return GL_RGBA8;
    return alpha == 0 ? GL_RGB8 : GL_RGBA8;
}
}  // namespace

void present_set_thread_config(bool on, i32 slots) {
    s_requested = on;
    // Between two and four slots: 0 or 2 gives 2, 3 stays 3, and 9 gives 4.
    s_slot_count = slots < 3 ? 2 : slots > 4 ? 4 : slots;
}

bool present_thread_requested(i32* slots) {
    if (slots) *slots = s_slot_count;
    return s_requested;
}

bool present_thread_active() { return s_active.load(std::memory_order_acquire); }

// Brings up the second context and the worker. Each failure leaves s_active false and the main
// context current, so the render thread can go on swapping by itself.
void present_thread_start() {
    SDL_Window* window = gl_context_window();
    if (!s_requested || present_thread_active() || !window || !gl_has_context()) return;
    // The two contexts order their work on the GPU by fences, so all three calls are required.
    if (!gl.FenceSync || !gl.WaitSync || !gl.DeleteSync) {
        std::printf("corvane: present thread: no sync objects; swaps stay on the render thread\n");
        return;
    }
    // Asked while the main context is still current, before the new one takes its place.
    s_format = slot_format();
    // The attribute applies to every context SDL creates afterwards, so it is set for this one and
    // cleared at once.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    SDL_GLContext shared = SDL_GL_CreateContext(window);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    if (!shared) {
        std::printf("corvane: present thread: shared context failed (%s); swaps stay on the render thread\n",
                    SDL_GetError());
        SDL_GL_MakeCurrent(window, main_context());
        return;
    }
    // Creating the context made it current on this thread. A context can be current on one thread
    // at a time, so it is let go here before the worker takes it.
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_MakeCurrent(window, main_context());
    for (i32 i = 0; i < k_slots; ++i) s_read_fb[i] = 0, s_read_generation[i] = -1;
    // The worker's callbacks read this and the two arrays reset above, so all are set before the
    // worker starts.
    s_present_context = shared;
    const PresentThreadConfig config = {s_slot_count, present_thread_context, present_thread_present,
                                        present_thread_delete_fence, 0};
    if (gl_present_worker_start(&config)) {
        // Published only once the worker runs; the functions that use the slots test it first.
        s_active.store(true, std::memory_order_release);
        std::printf("corvane: present thread on (%d slots)\n", s_slot_count);
        return;
    }
    std::printf("corvane: present thread: start failed; swaps stay on the render thread\n");
    SDL_GL_DeleteContext(shared);
    s_present_context = nullptr;
    SDL_GL_MakeCurrent(window, main_context());
}

void present_thread_stop() {
    if (!present_thread_active()) return;
    // Sends pending commands, render fences among them, to the GPU, so the worker does not wait
    // for a fence that was never submitted.
    gl.Flush();
    gl_present_worker_stop();
    s_active.store(false, std::memory_order_release);
    // The slots go only after the worker has stopped, because it reads their textures, and while
    // the main context, which owns the framebuffers, is current.
    for (SlotObjects& s : s_slot) delete_slot(s);
    SDL_GL_DeleteContext(s_present_context);
    s_present_context = nullptr;
    SDL_GL_MakeCurrent(gl_context_window(), main_context());
    gl_bind_framebuffer_direct(GL_FRAMEBUFFER, 0);
}

// Answers the framebuffer to draw into in place of the window, or 0 when there is none. The slot
// is built at first use and again when the window size has changed, so a resize reaches each slot
// at its next turn.
u32 present_current_slot_framebuffer() {
    if (!present_thread_active()) return 0;
    const i32 index = gl_present_worker_current_slot();
    if (index < 0) return 0;
    SlotObjects& s = s_slot[index];
    i32 w = 0, h = 0;
    window_size(&w, &h);
    if (s.framebuffer && s.width == w && s.height == h) return s.framebuffer;
    // The texture and renderbuffer bindings are put back after the build, so the caller's state
    // survives. The framebuffer binding is not: a new slot is left bound, while a reused one is
    // returned without binding it.
    GLint texture = 0, renderbuffer = 0;
    gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    gl.GetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
    delete_slot(s);
    gl.GenTextures(1, &s.texture);
    gl.BindTexture(GL_TEXTURE_2D, s.texture);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.TexImage2D(GL_TEXTURE_2D, 0, (GLint)s_format, w, h, 0, s_format == GL_RGB8 ? GL_RGB : GL_RGBA,
                  GL_UNSIGNED_BYTE, nullptr);
    gl.GenRenderbuffers(1, &s.depth_stencil);
    gl.BindRenderbuffer(GL_RENDERBUFFER, s.depth_stencil);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    gl.GenFramebuffers(1, &s.framebuffer);
    gl_bind_framebuffer_direct(GL_FRAMEBUFFER, s.framebuffer);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.texture, 0);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, s.depth_stencil);
    if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        std::printf("corvane: present thread: slot FBO incomplete\n");
    gl.BindTexture(GL_TEXTURE_2D, (GLuint)texture);
    gl.BindRenderbuffer(GL_RENDERBUFFER, (GLuint)renderbuffer);
    s.width = w, s.height = h;
    // Tells present_thread_present that its attachment is out of date.
    ++s.generation;
    return s.framebuffer;
}

// Hands the finished slot to the worker instead of swapping here. Needs the thread to be active.
void present_thread_swap() {
    // Builds the slot if nothing has asked for it yet, so the worker gets a texture even for a
    // frame without drawing.
    present_current_slot_framebuffer();
    GLsync fence = gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Without the flush the fence could stay in this context's queue, and the other context would
    // wait for it without end.
    gl.Flush();
    u64 present_fence = 0;
    // The render fence now belongs to the worker's side, which deletes it after its wait. A
    // present fence coming back belongs to this side.
    gl_present_worker_submit(reinterpret_cast<u64>(fence), &present_fence);
    if (present_fence) {
        GLsync f = reinterpret_cast<GLsync>(present_fence);
        // This holds back the GPU, not the calling thread: later drawing here runs after the
        // fence.
        gl.WaitSync(f, 0, GL_TIMEOUT_IGNORED);
        gl.DeleteSync(f);
    }
    // A binding of the old slot becomes one of the new slot.
    GLint draw = 0, read = 0;
    gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    gl.GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    // Draw and read are tested apart, since they can name different framebuffers. A binding that
    // is no slot's is left alone.
    for (const SlotObjects& s : s_slot) {
        if (!s.framebuffer) continue;
        if ((GLuint)draw == s.framebuffer) gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        if ((GLuint)read == s.framebuffer) gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
}

// Takes or gives up the present context on the worker's thread. Answers 0 only when the context
// can't be made current.
i32 present_thread_context(u64, i32 acquire) {
    SDL_Window* window = gl_context_window();
    if (acquire) {
        if (SDL_GL_MakeCurrent(window, s_present_context) != 0) return 0;
        s_applied_swap_generation = -1;
        return 1;
    }
    // These framebuffers exist in this context alone, so they must be deleted while it is still
    // current.
    for (i32 i = 0; i < k_slots; ++i) {
        if (s_read_fb[i]) gl.DeleteFramebuffers(1, &s_read_fb[i]);
        s_read_fb[i] = 0;
        s_read_generation[i] = -1;
    }
    // Waits until the GPU has done this context's work, as the stop deletes the slot textures
    // next.
    gl.Finish();
    SDL_GL_MakeCurrent(window, nullptr);
    return 1;
}

u64 present_thread_present(u64, i32 slot, u64 render_fence) {
    const i32 generation = gl_swap_interval_generation();
    if (generation != s_applied_swap_generation) {
        s_applied_swap_generation = generation;
        const i32 interval = gl_swap_interval();
        // The interval belongs to the current context, so it is set on this thread. A negative one
        // asks for adaptive sync; where the driver refuses it, plain sync with interval 1 is used.
        if (SDL_GL_SetSwapInterval(interval) != 0 && interval < 0) SDL_GL_SetSwapInterval(1);
    }
    if (render_fence) {
        GLsync f = reinterpret_cast<GLsync>(render_fence);
        // The blit below runs on the GPU after the slot's drawing is complete, without blocking
        // this thread.
        gl.WaitSync(f, 0, GL_TIMEOUT_IGNORED);
        gl.DeleteSync(f);
    }
    const SlotObjects& s = s_slot[slot];
    // The slot's own framebuffer can't be used in this context, so its shared texture is attached
    // to one made here.
    if (!s_read_fb[slot]) gl.GenFramebuffers(1, &s_read_fb[slot]);
    gl_bind_framebuffer_direct(GL_READ_FRAMEBUFFER, s_read_fb[slot]);
    if (s_read_generation[slot] != s.generation) {
        gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.texture, 0);
        s_read_generation[slot] = s.generation;
    }
    gl_bind_framebuffer_direct(GL_DRAW_FRAMEBUFFER, 0);
    // A scissor would cut both the clear and the blit.
    gl.Disable(GL_SCISSOR_TEST);
    i32 w = 0, h = 0;
    window_size(&w, &h);
    if (s.width != w || s.height != h) {
        // An old size: stretched over a cleared window.
        gl.Viewport(0, 0, w, h);
        gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        gl.BlitFramebuffer(0, 0, s.width, s.height, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    } else {
        // Equal sizes need no filtering, so the copy is exact.
        gl.BlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    // Placed after the blit, so whoever waits for it knows that the slot's texture has been read.
    GLsync fence = gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    SDL_GL_SwapWindow(gl_context_window());
    return reinterpret_cast<u64>(fence);
}

// For fences that are dropped without a wait; 0 means no fence.
void present_thread_delete_fence(u64, u64 fence) {
    if (fence) gl.DeleteSync(reinterpret_cast<GLsync>(fence));
}

PresentSlotInfo present_slot_info(i32 slot) {
    // A number out of range gives all zeros. A slot not built yet also has framebuffer 0, so that
    // field tells whether there is a picture.
    if (slot < 0 || slot >= k_slots) return PresentSlotInfo{0, 0, 0, 0};
    const SlotObjects& s = s_slot[slot];
    return PresentSlotInfo{s.framebuffer, s.width, s.height, s.generation};
}
