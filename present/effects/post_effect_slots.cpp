// The preset slots, the user's preset and the bloom strength, and whether
// the chain needs the mask (which makes the draw path mark bloom sources
// and the renderer take precise vertices).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/env.h"
#include "present/effects/post_effect_internal.h"
#include "present/present_setup.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/gl_bloom_sources.h"
#include "render_gl/post/gl_post.h"
#include "render_gl/ring/gl_rt_mode.h"

// Holds the shared effect state and decides which presets are loaded and whether a mask is needed.
// post_shader and set_bloom change the settings and then recompute that need, which is passed to
// the renderer only when it changes. Loading is done once per slot and remembered as loaded or
// failed, whether post_shader or the chain asks first. GL objects can be released apart from the
// parsed presets, while a reset drops both. Being a global, the state starts zeroed apart from its
// initialised members.
PostEffectState post_fx;

namespace {
const char* const k_builtin_names[POST_SLOTS] = {"bloom", nullptr, "fxaa", "fxaa_hq"};

bool slot_uses_mask(i32 slot) { return post_fx.slots[slot].loaded && post_fx.slots[slot].preset.uses_mask; }

// Recomputes the need for the mask. Unchanged: answers it. Changed: the
// renderer learns it, and the answer is whether anything needs precise
// vertices (the mask or the precise-vertex settings).
i32 update_mask_needed() {
    const i32 aa = gl_post_aa_mode();
    // A preset counts only once it is loaded, whereas bloom counts by its strength alone.
    const bool needed = post_fx.bloom > 0.0f || (!post_fx.user_name.empty() && slot_uses_mask(POST_SLOT_USER)) ||
                        (aa == 1 && slot_uses_mask(POST_SLOT_FXAA)) || (aa == 2 && slot_uses_mask(POST_SLOT_FXAA_HQ));
    if (needed == post_fx.mask_needed) return needed ? 1 : 0;
    post_fx.mask_needed = needed;
    return gl_set_bloom_marking(needed ? 1 : 0) ? 1 : 0;
}

void forget_slot(PostSlot* slot) {
    post_effect_delete_slot_gl(slot, gl_has_context());
    pfx_free_preset(&slot->preset);
    slot->loaded = slot->failed = false;
}
}  // namespace

void post_effect_delete_slot_gl(PostSlot* slot, bool with_context) {
    for (PostPassGl& p : slot->gl) {
        if (with_context) {
            if (p.program && gl.DeleteProgram) gl.DeleteProgram(p.program);
            const GLuint framebuffers[2] = {p.framebuffer, p.down_framebuffer};
            const GLuint textures[2] = {p.target, p.down};
            gl.DeleteFramebuffers(2, framebuffers);
            gl.DeleteTextures(2, textures);
        }
        p = PostPassGl{};
    }
}

i32 post_effect_load_slot(i32 slot) {
    if (slot < 0 || slot >= POST_SLOTS) return 0;
    PostSlot& s = post_fx.slots[slot];
    // Tested before loaded, because a slot whose shader did not compile has both flags set. A
    // failure is thus reported once and not retried on each frame.
    if (s.failed) return 0;
    if (s.loaded) return 1;
    char message[256] = "";
    i32 ok;
    if (slot == POST_SLOT_USER) {
        ok = pfx_load_file(post_fx.user_name.c_str(), &s.preset, message, sizeof message);
        if (ok)
            std::printf("corvane: post shader '%s' (%d passes%s)\n", post_fx.user_name.c_str(), s.preset.pass_count,
                        s.preset.uses_mask ? ", mask" : "");
    } else {
        const char* name = k_builtin_names[slot];
        // The base directory can be empty because this loader accepts only built-in references.
        ok = pfx_parse(pfx_builtin_preset(name), name, pfx_builtin_shader_loader, "", &s.preset, message,
                       sizeof message);
    }
    if (!ok) {
        std::printf("corvane: post effect '%s' not loaded: %s\n",
                    slot == POST_SLOT_USER ? post_fx.user_name.c_str() : "built-in", message);
        s.failed = true;
    } else {
        s.loaded = true;
    }
    std::fflush(stdout);
    return ok;
}

i32 post_shader(const char* name) {
    gl_full_sync_internal("post_shader");
    if (!post_fx.env_taken) {
        std::string env;
        if (env_get("PSX_POST_SHADER", &env)) {
            // The environment wins for the whole run.
            post_fx.user_name = env;
            post_fx.env_taken = true;
        } else {
            // Done even for the same name, so naming a preset again rereads its file and clears an
            // earlier failure.
            forget_slot(&post_fx.slots[POST_SLOT_USER]);
            post_fx.user_name = name ? name : "";
        }
    }
    // Loaded now rather than by the chain, so that the update below already knows whether the
    // preset uses the mask.
    if (!post_fx.user_name.empty()) post_effect_load_slot(POST_SLOT_USER);
    return update_mask_needed();
}

i32 set_bloom(float strength) {
    gl_full_sync_internal("set_bloom");
    std::string env;
    if (env_get("PSX_BLOOM", &env) && !env.empty()) strength = (float)std::strtod(env.c_str(), nullptr);
    // NaN is handled first because clamp would let it through. A strength of 3 becomes 2, and
    // environment text that is not a number parses as 0, which turns bloom off.
    post_fx.bloom = std::isnan(strength) ? 0.0f : std::clamp(strength, 0.0f, 2.0f);
    return update_mask_needed();
}

// Looks at the settings only, so it can be true while a slot has failed to load.
bool post_effect_wanted() {
    const i32 aa = gl_post_aa_mode();
    return post_fx.bloom > 0.0f || !post_fx.user_name.empty() || aa == 1 || aa == 2;
}

PostEffectView post_effect_view() {
    PostEffectView v{};
    v.bloom_strength = post_fx.bloom;
    v.mask_needed = post_fx.mask_needed;
    v.mask_ready = post_fx.mask_ready;
    v.wide_mask = post_fx.wide_mask;
    v.mask_valid = post_fx.mask_valid;
    std::memcpy(v.mask_region, post_fx.main_source.region, sizeof v.mask_region);
    v.wide_from = post_fx.wide_from;
    v.wide_to = post_fx.wide_to;
    for (i32 i = 0; i < POST_SLOTS; ++i) {
        v.loaded[i] = post_fx.slots[i].loaded;
        v.failed[i] = post_fx.slots[i].failed;
        // Points into post_fx, so the contents change when the slot is forgotten or loaded again.
        v.presets[i] = &post_fx.slots[i].preset;
    }
    v.mask_texture = post_fx.mask_texture;
    return v;
}

void post_effect_release_gl(bool with_context) {
    // The parsed presets and their flags stay, so the next chain call only rebuilds GL objects.
    // The mask flags must go, as they refer to released textures and recorded renderbuffers.
    for (PostSlot& s : post_fx.slots) post_effect_delete_slot_gl(&s, with_context);
    post_effect_delete_mask_gl(with_context);
    post_fx.mask_valid = post_fx.mask_ready = post_fx.wide_mask = false;
}

void post_effect_reset() {
    for (PostSlot& s : post_fx.slots) forget_slot(&s);
    post_effect_delete_mask_gl(gl_has_context());
    // Must run before mask_needed is cleared below, or the renderer would keep marking.
    if (post_fx.mask_needed) gl_set_bloom_marking(0);
    post_fx.user_name.clear();
    post_fx.env_taken = false;
    post_fx.bloom = 0.0f;
    post_fx.threshold = 0.55f;
    post_fx.mask_needed = post_fx.mask_valid = post_fx.mask_ready = post_fx.wide_mask = false;
    post_fx.main_source = post_fx.wide_source = PostMaskSource{};
    post_fx.wide_from = post_fx.wide_to = 0.0f;
}
