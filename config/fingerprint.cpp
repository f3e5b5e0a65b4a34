// The fingerprint of the translator-relevant configuration: FNV-1a over
// bytes from a fixed start value, words little-endian, labels with their
// terminating zero byte. The translator computes the same value for the
// modules it builds, so the items, their order and their sort keys are
// fixed; changing any of them orphans every cached module.
#include <algorithm>
#include <array>

#include "config/game_config.h"

namespace {

constexpr u32 FINGERPRINT_START = 0x8FA669A6;
constexpr u32 FNV_PRIME = 16777619;

// FNV-1a order: xor first, then multiply, with the product wrapping modulo 2^32.
void hash_byte(u32* s, u8 b) { *s = (*s ^ b) * FNV_PRIME; }

// Shifting picks the bytes by value, so the host's byte order has no effect: 0x140 is fed as 40 01
// 00 00.
void hash_word(u32* s, u32 w) {
    for (int i = 0; i < 4; ++i) hash_byte(s, (u8)(w >> (8 * i)));
}

void hash_label(u32* s, const char* label) {
    for (const char* p = label; *p; ++p) hash_byte(s, (u8)*p);
    hash_byte(s, 0);
}

// A flag takes a whole word, so it adds four bytes to the hash and not one.
void hash_flag(u32* s, bool f) { hash_word(s, f ? 1 : 0); }

// An empty list adds nothing here, not even its label, whereas a direct config_hash_named_list
// call adds the label and a count of 0. Moving a list from one form to the other changes the
// fingerprint of each configuration that leaves it empty.
void hash_if_any(u32* s, const char* label, const std::vector<u32>& values) {
    if (!values.empty()) config_hash_named_list(s, label, values);
}

// A record list: label, count, then the records sorted by `less`, each as
// the words `words` picks.
template <class R, class Less, class Words>
void hash_records(u32* s, const char* label, std::vector<R> records, Less less, Words words) {
    // The records arrive by value, so sorting leaves the configuration's own list in file order.
    // Repeated records stay and are counted, unlike repeats in a named list.
    std::sort(records.begin(), records.end(), less);
    hash_label(s, label);
    hash_word(s, (u32)records.size());
    for (const R& r : records)
        for (u32 w : words(r)) hash_word(s, w);
}

void hash_cull_lists(u32* s, const GameConfig& c) {
    config_hash_named_list(s, "cull_bias", c.cull_bias);
    hash_if_any(s, "cull_bias_lower", c.cull_bias_lower);
    const struct {
        const char* label;
        const std::vector<u32>& list;
    } always[] = {
        {"cull_range", c.cull_range},           {"cull_a1", c.cull_a1},
        {"cull_screen_x", c.cull_screen_x},     {"cull_slti", c.cull_slti},
        {"cull_slti_lower", c.cull_slti_lower}, {"cull_bltz", c.cull_bltz},
        {"cull_negsub", c.cull_negsub},         {"cull_vxrange", c.cull_vxrange},
        {"cull_depth", c.cull_depth},           {"cull_plane_nx", c.cull_plane_nx},
        {"cull_xclip_load", c.cull_xclip_load}, {"cull_nclip_keep", c.cull_nclip_keep},
        {"cull_nclip_exact", c.cull_nclip_exact}, {"cull_branch_keep", c.cull_branch_keep},
        {"cull_w_imms", c.cull_w_imms},         {"cull_h_imms", c.cull_h_imms},
        {"backdrop_x", c.backdrop_x},           {"backdrop_unsquash", c.backdrop_unsquash},
    };
    // The table's order is the hashing order, and empty lists still add their label and a zero
    // count.
    for (const auto& l : always) config_hash_named_list(s, l.label, l.list);
    hash_if_any(s, "cull_bgez", c.cull_bgez);
    // The width is hashed only when there are sites to use it. Its fallback reads cull_w_imms as
    // written: {0x141, 0x140} gives 0x141 here, although the list hashed above was sorted first.
    if (!c.cull_clip_edge_x_load.empty()) {
        config_hash_named_list(s, "cull_clip_edge_x_load", c.cull_clip_edge_x_load);
        // The width the engine will use: the key, else the first width
        // immediate as written, else the console's 320.
        hash_word(s, c.cull_clip_edge_width != 0 ? c.cull_clip_edge_width
                     : !c.cull_w_imms.empty()     ? c.cull_w_imms.front()
                                                  : 0x140);
    }
}

// Nothing is skipped when the table is absent: the label, a count of 0 and then 17 zero words go
// in, eight for the single fields and nine for the three queue arrays.
void hash_aspect_cone(u32* s, const AspectConeConfig& a) {
    hash_records(
        s, "aspect_cone", a.sites,
        [](const AspectConeSite& x, const AspectConeSite& y) {
            return x.address != y.address ? x.address < y.address : x.expected < y.expected;
        },
        [](const AspectConeSite& r) {
            // The registers go in as object, x, z, y, the same order as the table-wide ones below;
            // exchanging z and y would change the value.
            return std::array<u32, 8>{r.address, r.expected, r.cosine_threshold, r.object_reg,
                                              r.x_reg,   r.z_reg,    r.y_reg,            r.queue_guard ? 1u : 0u};
        });
    for (u32 w : {a.forward_addr, a.object_type_offset, a.object_reg, a.x_reg, a.z_reg, a.y_reg, a.hysteresis_pixels,
                  a.queue_reserve})
        hash_word(s, w);
    for (u32 w : a.queue_count_addrs) hash_word(s, w);
    for (i32 w : a.queue_capacities) hash_word(s, (u32)w);
    for (u32 w : a.queue_type_masks) hash_word(s, w);
}

// Of these four lists only cull_scale is left out when empty; the other three still add their
// label and a zero count.
void hash_site_records(u32* s, const GameConfig& c) {
    hash_records(
        s, "signed_x_bounds", c.signed_x_bounds,
        [](const SignedXBoundSite& x, const SignedXBoundSite& y) {
            return x.address != y.address ? x.address < y.address : x.expected < y.expected;
        },
        [](const SignedXBoundSite& r) { return std::array<u32, 2>{r.address, r.expected}; });
    hash_records(
        s, "cull_keep", c.cull_keep,
        [](const CullKeepSite& x, const CullKeepSite& y) {
            // Each hashed word takes part in the ordering, so records that tie are identical and
            // their order in the file cannot show in the result.
            if (x.address != y.address) return x.address < y.address;
            return x.expected != y.expected ? x.expected < y.expected : x.result < y.result;
        },
        [](const CullKeepSite& r) { return std::array<u32, 3>{r.address, r.expected, r.result}; });
    if (!c.cull_scale.empty())
        hash_records(
            s, "cull_scale", c.cull_scale,
            [](const CullScaleSite& x, const CullScaleSite& y) { return x.address < y.address; },
            [](const CullScaleSite& r) {
                return std::array<u32, 4>{r.address, r.expected, r.operand, r.half_extent};
            });
    hash_records(
        s, "cull_angle", c.cull_angle,
        [](const CullAngleSite& x, const CullAngleSite& y) {
            return x.address != y.address ? x.address < y.address : x.expected < y.expected;
        },
        [](const CullAngleSite& r) { return std::array<u32, 2>{r.address, r.expected}; });
}

}  // namespace

// Sorting must come first because std::unique drops only neighbouring repeats. The count is taken
// after the removal: {8, 4, 8} is hashed as 2, 4, 8.
void config_hash_named_list(u32* state, const char* label, std::vector<u32> values) {
    hash_label(state, label);
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    hash_word(state, (u32)values.size());
    for (u32 v : values) hash_word(state, v);
}

// Runs one hash state through each group in turn. Every step depends on the state left by the one
// before, so even exchanging two calls gives a different result.
u32 config_fingerprint_recompiler_lists(const GameConfig& c) {
    u32 s = FINGERPRINT_START;
    config_hash_named_list(&s, "sprite_tag_funcs", c.sprite_tag_funcs);
    config_hash_named_list(&s, "mod_function_entry_funcs", c.mod_function_entry_funcs);
    if (!c.cull_masked_reject.empty())
        hash_records(
            &s, "cull_masked_reject", c.cull_masked_reject,
            [](const CullMaskedRejectSite& x, const CullMaskedRejectSite& y) {
                // The mask drops the top three address bits, so 0x80010000 and 0xA0010000 both
                // count as 0x00010000. The ordering uses the same masked form as the hashed word;
                // sorting on raw addresses would let the chosen spelling alter the order.
                return (x.address & 0x1FFFFFFF) < (y.address & 0x1FFFFFFF);
            },
            [](const CullMaskedRejectSite& r) {
                return std::array<u32, 3>{r.address & 0x1FFFFFFF, r.expected, r.reject_mask};
            });
    hash_if_any(&s, "mod_instruction_sites", c.mod_instruction_sites);
    hash_cull_lists(&s, c);
    // The label text is what enters the hash, not the field's name, so renaming the field is
    // harmless but editing the string is not.
    hash_if_any(&s, "local_viewport_width", c.local_viewport_width_sites);

    // Five words follow this label, two flags and three numbers. Their number is fixed, so no
    // count is written.
    hash_label(&s, "flags");
    hash_flag(&s, c.cull_auto_screen_x);
    hash_flag(&s, c.cull_auto_backdrop);
    // This is the one bg2d field that enters the fingerprint; changes to the others leave it as it
    // was.
    hash_word(&s, c.bg2d.init_func);
    hash_word(&s, c.cull_guard_pixels);
    hash_word(&s, c.cull_activation_guard_pixels);

    hash_site_records(&s, c);
    hash_aspect_cone(&s, c.aspect_cone);
    hash_records(
        &s, "instruction_patches", c.patches,
        [](const RecompilerPatch& x, const RecompilerPatch& y) {
            // Addresses are compared in masked form, then the expected and replacement words break
            // ties. The id and note take no part.
            const u32 px = x.address & 0x1FFFFFFF, py = y.address & 0x1FFFFFFF;
            if (px != py) return px < py;
            return x.expected != y.expected ? x.expected < y.expected : x.replacement < y.replacement;
        },
        [](const RecompilerPatch& r) {
            return std::array<u32, 3>{r.address & 0x1FFFFFFF, r.expected, r.replacement};
        });

    // Not de-duplicated: a function named twice is batched twice.
    std::vector<u32> batch = c.load_charge_batch_funcs;
    std::sort(batch.begin(), batch.end());
    hash_label(&s, "load_charge_batch");
    // The flag sits between label and count, a layout the list helpers do not produce. A batch of
    // {8, 4, 8} then adds 3, 4, 8, 8.
    hash_flag(&s, c.load_charge_batch);
    hash_word(&s, (u32)batch.size());
    for (u32 v : batch) hash_word(&s, v);
    return s;
}
