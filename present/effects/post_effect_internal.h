// The chain's state, shared by the slot loader, the mask and the chain.
#pragma once
#include <GL/glcorearb.h>
#include <string>

#include "present/effects/post_effects.h"

// One pass's OpenGL objects.
struct PostPassGl {
    GLuint program;            // 0 until compiled
    GLint rcp, size, org, uv_rect;
    GLint samplers[PFX_MAX_INPUTS];
    GLint uniforms[PFX_MAX_UNIFORMS];
    GLuint target, framebuffer;
    i32 target_w, target_h;
    GLuint down, down_framebuffer;   // this pass's source_down picture
    i32 down_w, down_h;
};

struct PostSlot {
    PostEffectPreset preset;
    bool loaded, failed;
    PostPassGl gl[PFX_MAX_PASSES];
};

// Where the mask of one surface comes from.
struct PostMaskSource {
    GLuint renderbuffer;
    i32 tex_w, tex_h;          // the texture's real size in pixels
    i32 region[4];             // x0, y0, x1, y1 in those pixels
};

struct PostMaskCapture {
    GLuint texture, framebuffer, renderbuffer;
    i32 width, height;
};

struct PostEffectState {
    PostSlot slots[POST_SLOTS];
    std::string user_name;      // the user's preset (empty: none)
    bool env_taken;             // PSX_POST_SHADER was read and wins for the run
    float bloom = 0.0f;
    float threshold = 0.55f;
    bool mask_needed;
    // The source copy: the image rectangle copied from the window.
    GLuint source_copy;
    i32 copy_w, copy_h;
    // The mask at image-rectangle size from the last real frame.
    GLuint mask_texture, mask_framebuffer;
    i32 mask_w, mask_h;
    bool mask_valid;
    GLuint fill_program, resample_program;
    GLint fill_v, fill_uv_rect, resample_s, resample_src, resample_dst, resample_uv_rect;
    PostMaskCapture capture[2];
    bool mask_ready, wide_mask;
    PostMaskSource main_source, wide_source;
    float wide_from, wide_to;
};
extern PostEffectState post_fx;

// Deletes a slot's GL objects (with_context) or forgets their names, and
// zeroes their sizes.
void post_effect_delete_slot_gl(PostSlot* slot, bool with_context);
// The mask for this chain call, prepared once: true when the mask texture
// holds a valid mask of w x h.
bool post_effect_prepare_mask(bool mask_allowed, i32 w, i32 h);
// Deletes the mask's and the source copy's programs, textures and
// framebuffers (with_context) or forgets their names.
void post_effect_delete_mask_gl(bool with_context);
