// The post-effect chain: four preset slots run in a fixed order over the
// image rectangle of the window after the picture is drawn (bloom, the
// user's preset, FXAA, high-quality FXAA). Each pass draws a full-window
// triangle into its own target, the last pass of a preset into the window.
// Bloom is limited to the mask: the pixels that precise 3D and additive
// primitives covered in the guest frame (stencil bit 1 of the surface the
// picture came from). The thread holding the OpenGL context.
#pragma once
#include <GL/glcorearb.h>

#include "platform/types.h"
#include "present/effects/pfx_preset.h"

enum : i32 { POST_SLOT_BLOOM = 0, POST_SLOT_USER = 1, POST_SLOT_FXAA = 2, POST_SLOT_FXAA_HQ = 3, POST_SLOTS = 4 };

// Runs the slots that are on over the rectangle (window pixels, bottom-left
// origin). mask_allowed 0 reuses the last real frame's mask (the blend
// present); real_frame 0 (a generated frame) keeps the targets of passes
// marked "generated reuse" and skips anti-aliasing.
void post_effect_chain(i32 mask_allowed, i32 real_frame, i32 rect_x, i32 rect_y, i32 rect_w, i32 rect_h);
// True when any effect is on: bloom, a user preset or anti-aliasing.
bool post_effect_wanted();
// Loads a slot on first use: 1 when loaded, 0 when it failed (once, with
// "corvane: post effect '%s' not loaded: %s").
i32 post_effect_load_slot(i32 slot);
// Creates the texture when *texture is 0, binds it and gives it storage:
// format -1 R8, 1 RGBA16F, otherwise RGBA8; clamped, nearest or linear.
void post_effect_create_target(GLuint* texture, i32 width, i32 height, i32 format, bool nearest);
// Fills capture target `which` (0 main, 1 wide) with 1.0 where stencil bit
// 1 of `renderbuffer` is set inside `region` (x0, y0, x1, y1), else 0.
void post_effect_capture_mask(i32 which, GLuint renderbuffer, i32 width, i32 height, const i32 region[4]);

// The picture a display present drew, for the mask: its framebuffer and
// texture, the texture's size in VRAM pixels and the displayed rectangle
// in VRAM pixels. Only while the mask is needed.
void present_set_mask_source(GLuint framebuffer, GLuint texture, float tex_w, float tex_h, i32 x, i32 y, i32 w,
                             i32 h);
// The VRAM picture in the centre of a wide present, covering columns
// from_columns .. from_columns + w of total_columns.
void present_set_wide_mask_source(GLuint framebuffer, GLuint texture, float tex_w, float tex_h, i32 x, i32 y, i32 w,
                                  i32 h, i32 from_columns, i32 total_columns);

// What tests and diagnostics read.
struct PostEffectView {
    float bloom_strength;
    bool mask_needed, mask_ready, wide_mask, mask_valid;
    i32 mask_region[4];
    float wide_from, wide_to;
    bool loaded[POST_SLOTS], failed[POST_SLOTS];
    const PostEffectPreset* presets[POST_SLOTS];
    GLuint mask_texture;
};
PostEffectView post_effect_view();
// The pipeline shuts down: the chain's GL objects are deleted
// (with_context) or their names forgotten; presets and settings stay, and
// programs and targets are made again on their next use.
void post_effect_release_gl(bool with_context);
// Forgets every slot, the user's preset and the environment's override,
// and deletes the chain's GL objects when there is a context.
void post_effect_reset();
