// The widescreen tables of game.toml: [widescreen] with its signed screen
// bounds, [widescreen.cull] with its site lists, record tables and the
// aspect cone, [widescreen.bg2d], [widescreen.backdrop], [widescreen.dome],
// and the top-level [[draw_distance.clamp]]. The loader checks only what
// its messages name; whether a site holds the instruction at run time is
// the widescreen engine's business.
//
// Instruction words are judged by their MIPS I fields. Duplicate sites are
// found by physical address (address AND 0x1FFFFFFF, or 0x1FFFFFFC where a
// table also needs word alignment); each table keeps its own set.
#include <array>
#include <cstdint>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "config/config_toml.h"
#include "config/config_values.h"
#include "config/game_config.h"
#include "config/game_options.h"
#include "core/boot/game_profile.h"

namespace {

// Reads the widescreen and draw-distance tables into a GameConfig, through two entry points at the
// end that can be called independently. Most records follow one path: hex fields are parsed into a
// local, the instruction word and numbers are checked, the address is tested against a set, and
// only then is the record appended. Integers stay 64 bits wide until their range is known, with
// nw_textured_edge_scale as the exception. A failure throws and leaves earlier results in the
// config, so it must then be discarded. config_path has to be set beforehand, because most
// messages quote it.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// The word 0x24020140 splits into op 9 (ADDIU), rs 0, rt 2 and the immediate 0x140, which loads
// 320 into register 2.
u32 op_of(u32 w) { return w >> 26; }
u32 rs_of(u32 w) { return (w >> 21) & 31; }
u32 rt_of(u32 w) { return (w >> 16) & 31; }

// Op must be 0 and the function 0x2A or 0x2B; bit 0 is left out of the mask so that both pass.
bool is_slt_or_sltu(u32 w) { return (w & 0xFC00003E) == 0x2A; }   // register and shift fields not looked at

void read_flag(const toml::value& t, const char* key, bool* field) {
    if (t.contains(key)) *field = config_get_bool(t, key);
}

// An optional integer whose value of another type counts as absent.
s64 lenient_integer(const toml::value& t, const char* key, s64 fallback) {
    // A float such as 5.0 also yields the fallback, unlike config_get_integer, which throws on it.
    if (!t.contains(key)) return fallback;
    const toml::value& v = toml::find(t, key);
    return v.is_integer() ? (s64)v.as_integer() : fallback;
}

// --- [widescreen] -----------------------------------------------------------

// An enumerated word of exactly one of two spellings: false for the first,
// true for the second.
void read_choice(const toml::value& w, const char* key, const char* no, const char* yes, bool* field,
                 const std::string& file) {
    // Absent leaves the field as it was, so the default need not be the first spelling.
    if (!w.contains(key)) return;
    const std::string text = config_get_string(w, key);
    if (text == no) *field = false;
    else if (text == yes) *field = true;
    else fail(fmt::format("{}: [widescreen] {} must be \"{}\" or \"{}\", got \"{}\"", file, key, no, yes, text));
}

void read_gameplay_state(GameConfig& cfg, const toml::value& w, const std::string& file) {
    // Comparing the two presence flags catches either key standing alone; after that, testing one
    // of them is enough for both.
    const bool has_addr = w.contains("gameplay_state_addr");
    if (has_addr != w.contains("gameplay_state_values"))
        fail(fmt::format("{}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together", file));
    if (!has_addr) return;
    cfg.gameplay_state_addr = config_get_hex(w, "gameplay_state_addr", "widescreen.gameplay_state_addr");
    // The list replaces what the config held, and an empty one is refused because the address
    // would have nothing to be compared with.
    cfg.gameplay_state_values = config_get_hex_list(w, "gameplay_state_values", "widescreen.gameplay_state_values");
    if (cfg.gameplay_state_values.empty())
        fail(fmt::format("{}: [widescreen] gameplay_state_values must not be empty", file));
}

void read_left_hud_packets(GameConfig& cfg, const toml::value& w, const std::string& file) {
    // The same pairing rule as for the gameplay state: both bounds or neither.
    const bool has_lo = w.contains("nw_left_hud_packet_lo");
    if (has_lo != w.contains("nw_left_hud_packet_hi"))
        fail(fmt::format("{}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together", file));
    if (!has_lo) return;
    cfg.nw_left_hud_packet_lo = config_get_hex(w, "nw_left_hud_packet_lo", "widescreen.nw_left_hud_packet_lo");
    cfg.nw_left_hud_packet_hi = config_get_hex(w, "nw_left_hud_packet_hi", "widescreen.nw_left_hud_packet_hi");
    // Compared as written: a KSEG0 bound above a KUSEG one is reversed.
    if (cfg.nw_left_hud_packet_lo >= cfg.nw_left_hud_packet_hi)
        fail(fmt::format("{}: [widescreen] nw_left_hud_packet range is empty or reversed", file));
}

// LUI passes as it is; ADDIU and ORI must load a non-zero constant from
// $zero into a real register.
SignedXBoundSite read_signed_x_bound(const toml::value& e, const std::string& file) {
    SignedXBoundSite s;
    s.address = config_get_hex(e, "address", "widescreen.signed_x_bound.address");
    s.expected = config_get_hex(e, "expected", "widescreen.signed_x_bound.expected");
    const u32 x = s.expected;
    // The first mask compares the whole op field with ADDIU. The second ignores bit 27, so one
    // test takes both ORI (0x34000000) and LUI (0x3C000000).
    if ((x & 0xFC000000) != 0x24000000 && (x & 0xF4000000) != 0x34000000)
        fail(fmt::format("{}: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI", file));
    // True for ADDIU and ORI but not for LUI: masked with 0x2C000000, the first two give
    // 0x24000000 and LUI gives 0x2C000000. The checks inside therefore do not touch LUI.
    if ((x & 0x2C000000) == 0x24000000) {
        // With another source register the result would depend on run-time state instead of being
        // the constant in the word.
        if (rs_of(x) != 0) fail(fmt::format("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero", file));
        if (rt_of(x) == 0)
            fail(fmt::format("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero", file));
        if ((x & 0xFFFF) == 0)
            fail(fmt::format("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen "
                             "edge",
                             file));
    }
    return s;
}

void read_signed_x_bounds(GameConfig& cfg, const toml::value& w, const std::string& file) {
    if (!w.contains("signed_x_bound")) return;
    // One set for the whole array, so duplicates are found between any two entries.
    std::set<u32> seen;
    for (const toml::value& e : toml::find(w, "signed_x_bound").as_array()) {
        SignedXBoundSite s = read_signed_x_bound(e, file);
        // 0x80010000, 0xA0010000 and 0x00010000 all reduce to 0x00010000 and count as one site.
        // The message shows the address as it was written.
        if (!seen.insert(s.address & 0x1FFFFFFF).second)
            fail(fmt::format("{}: duplicate [[widescreen.signed_x_bound]] address 0x{:08X}", file, s.address));
        cfg.signed_x_bounds.push_back(s);
    }
}

void read_widescreen_table(GameConfig& cfg, const toml::value& w, const std::string& file) {
    if (w.contains("sprite_tag_funcs"))
        cfg.sprite_tag_funcs = config_get_hex_list(w, "sprite_tag_funcs", "widescreen.sprite_tag_funcs");
    if (w.contains("sprite_anchor_addr"))
        cfg.sprite_anchor_addr = config_get_hex(w, "sprite_anchor_addr", "widescreen.sprite_anchor_addr");
    // Tests the config, not the presence of the key: an anchor given as 0 counts as missing, and
    // an empty function list needs no anchor.
    if (cfg.sprite_anchor_addr == 0 && !cfg.sprite_tag_funcs.empty())
        fail(fmt::format("{}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr", file));
    read_flag(w, "hud_sprt_squash", &cfg.hud_sprt_squash);
    read_flag(w, "auto_ui_squash", &cfg.auto_ui_squash);
    // The field is true for the second word, so "in_place" sets it and "edges" clears it. The size
    // choice below works the same way with "proportional".
    read_choice(w, "auto_ui_anchor", "edges", "in_place", &cfg.auto_ui_anchor_in_place, file);
    read_choice(w, "auto_ui_size", "original", "proportional", &cfg.auto_ui_size_proportional, file);
    read_flag(w, "full_2d", &cfg.full_2d);
    read_flag(w, "gte_game_mode", &cfg.gte_game_mode);
    read_flag(w, "precise_nclip", &cfg.precise_nclip);
    read_gameplay_state(cfg, w, file);
    read_flag(w, "native_wide", &cfg.native_wide);
    read_flag(w, "nw_hud_corners", &cfg.nw_hud_corners);
    read_left_hud_packets(cfg, w, file);
    read_flag(w, "nw_backdrop", &cfg.nw_backdrop);
    read_flag(w, "clear_reveal", &cfg.clear_reveal);
    read_flag(w, "nw_flat_backdrop", &cfg.nw_flat_backdrop);
    read_flag(w, "nw_phase_backdrop", &cfg.nw_phase_backdrop);
    read_flag(w, "nw_textured_edges", &cfg.nw_textured_edges);
    if (w.contains("nw_textured_edge_scale")) {
        // The low 32 bits are the value; 0 means "not given".
        const i32 scale = (i32)(u32)(u64)config_get_integer(w, "nw_textured_edge_scale");
        // 0 is let through before the range is looked at: 0, 100 and 400 pass, 99 and negative
        // values do not.
        if (scale != 0 && (scale < 100 || scale > 400))
            fail(fmt::format("{}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]", file));
        cfg.nw_textured_edge_scale = scale;
    }
    read_flag(w, "nw_full_mirror", &cfg.nw_full_mirror);
    read_signed_x_bounds(cfg, w, file);
    read_flag(w, "offer", &cfg.offer_widescreen);
    read_flag(w, "offer_ultrawide", &cfg.offer_ultrawide);
    read_flag(w, "adaptive_view", &cfg.adaptive_view);
}

// --- [widescreen.cull] record tables ---------------------------------------

const toml::array& record_table(const toml::value& c, const char* key) {
    // Static because a reference to it is returned: an absent table then looks like an empty one,
    // and the callers' loops simply do not run.
    static const toml::array none;
    return c.contains(key) ? toml::find(c, key).as_array() : none;
}

// The whole message carries no file name.
void read_masked_reject(GameConfig& cfg, const toml::value& c) {
    std::set<u32> seen;
    for (const toml::value& e : record_table(c, "masked_reject")) {
        CullMaskedRejectSite s;
        s.address = config_get_hex(e, "address", "widescreen.cull.masked_reject.address");
        s.expected = config_get_hex(e, "expected", "widescreen.cull.masked_reject.expected");
        s.reject_mask = config_get_hex(e, "reject_mask", "widescreen.cull.masked_reject.reject_mask");
        // The first mask covers op and rt, which must be BNE and $zero; the second demands a real
        // register in rs. 0x14400005 passes, with op 5, rs 2 and rt 0.
        const bool bne_reg_zero = (s.expected & 0xFC1F0000) == 0x14000000 && (s.expected & 0x03E00000) != 0;
        if ((s.address & 3) != 0 || !bne_reg_zero || s.reject_mask == 0)
            fail("masked_reject needs aligned BNE reg,zero and nonzero reject_mask");
        // The address is known to be aligned by now, so dropping its two low bits cannot merge two
        // different sites.
        if (!seen.insert(s.address & 0x1FFFFFFC).second) fail("duplicate masked_reject address");
        cfg.cull_masked_reject.push_back(s);
        // Tested after the append, so 256 records pass and the 257th throws.
        if (cfg.cull_masked_reject.size() > 256) fail("masked_reject supports at most 256 sites");
    }
}

void read_keep(GameConfig& cfg, const toml::value& c, const std::string& file) {
    std::set<u32> seen;
    for (const toml::value& e : record_table(c, "keep")) {
        CullKeepSite s;
        s.address = config_get_hex(e, "address", "widescreen.cull.keep.address");
        s.expected = config_get_hex(e, "expected", "widescreen.cull.keep.expected");
        // Required: unlike the lenient optional fields elsewhere, a missing or non-integer result
        // throws here.
        const s64 result = config_get_integer(e, "result");
        // The mask leaves out the lowest op bit, so 0x28000000 stands for both SLTI (op 0x0A) and
        // SLTIU (op 0x0B). The register forms are left to is_slt_or_sltu.
        if ((s.expected & 0xF8000000) != 0x28000000 && !is_slt_or_sltu(s.expected))
            fail(fmt::format("{}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU", file));
        // Compared as a 64-bit value; after the cast, 4294967297 would look like 1.
        if (result != 0 && result != 1) fail(fmt::format("{}: [[widescreen.cull.keep]] result must be 0 or 1", file));
        s.result = (u32)result;
        if (!seen.insert(s.address & 0x1FFFFFFF).second)
            fail(fmt::format("{}: duplicate [[widescreen.cull.keep]] address 0x{:08X}", file, s.address));
        cfg.cull_keep.push_back(s);
    }
}

void read_scale(GameConfig& cfg, const toml::value& c, const std::string& file) {
    std::set<u32> seen;
    for (const toml::value& e : record_table(c, "scale")) {
        CullScaleSite s;
        s.address = config_get_hex(e, "address", "widescreen.cull.scale.address");
        s.expected = config_get_hex(e, "expected", "widescreen.cull.scale.expected");
        const std::string operand = config_get_string(e, "operand");
        // The operand is stored as 0 for rs and 1 for rt. The words are compared exactly, so "RS"
        // is refused.
        if (operand == "rs") s.operand = 0;
        else if (operand == "rt") s.operand = 1;
        else fail(fmt::format("{}: [[widescreen.cull.scale]] operand must be rs or rt", file));
        const s64 half = config_get_integer(e, "half_extent");
        if (!config_in_range(half, 1, 1024))
            fail(fmt::format("{}: [[widescreen.cull.scale]] half_extent must be 1..1024", file));
        s.half_extent = (u32)half;
        // Only the register forms are taken, where rs and rt are both inputs. In SLTI, rt is the
        // destination, so the choice of operand would make no sense.
        if (!is_slt_or_sltu(s.expected))
            fail(fmt::format("{}: [[widescreen.cull.scale]] expected must be SLT/SLTU", file));
        if (!seen.insert(s.address & 0x1FFFFFFF).second)
            fail(fmt::format("{}: duplicate [[widescreen.cull.scale]] address 0x{:08X}", file, s.address));
        cfg.cull_scale.push_back(s);
    }
}

void read_angle(GameConfig& cfg, const toml::value& c, const std::string& file) {
    std::set<u32> seen;
    for (const toml::value& e : record_table(c, "angle")) {
        CullAngleSite s;
        s.address = config_get_hex(e, "address", "widescreen.cull.angle.address");
        s.expected = config_get_hex(e, "expected", "widescreen.cull.angle.expected");
        const u32 op = op_of(s.expected);
        // Sign-extended as the processor does it: 0xFFFF becomes -1 and fails the lower limit
        // instead of counting as 65535.
        const i32 imm = (s16)(u16)(s.expected & 0xFFFF);
        // Op 8 is ADDI and 9 is ADDIU. With rs as $zero the instruction loads its immediate:
        // 0x24020200 passes with 512.
        if ((op != 8 && op != 9) || rs_of(s.expected) != 0 || imm < 1 || imm > 1023)
            fail(fmt::format("{}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, "
                             "1023]",
                             file));
        // Must come before the set lookup, whose mask discards the two low bits.
        if (s.address & 3) fail(fmt::format("{}: cull-angle address 0x{:08X} is not instruction-aligned", file, s.address));
        if (!seen.insert(s.address & 0x1FFFFFFC).second)
            fail(fmt::format("{}: duplicate cull-angle address 0x{:08X}", file, s.address));
        cfg.cull_angle.push_back(s);
    }
}

// --- [widescreen.cull.aspect_cone] -----------------------------------------

void check_aspect_cone_scalars(s64 type_offset, const s64 regs[4], s64 hysteresis, s64 reserve, u32 forward,
                               const std::string& file) {
    const char* t = "[widescreen.cull.aspect_cone]";
    // These checks run on the 64-bit values, before read_aspect_cone casts them: a register index
    // of 4294967297 would otherwise turn into 1.
    if (!config_in_range(type_offset, 0, 65535)) fail(fmt::format("{}: {} object_type_offset must be in [0, 65535]", file, t));
    for (int i = 0; i < 4; ++i)
        if (!config_in_range(regs[i], 0, 31)) fail(fmt::format("{}: {} register indices must be in [0, 31]", file, t));
    if (!config_in_range(hysteresis, 0, 256) || !config_in_range(reserve, 0, 256))
        fail(fmt::format("{}: {} hysteresis_pixels and queue_reserve must be in [0, 256]", file, t));
    // An odd address cannot be used for a 16-bit load on MIPS.
    if (forward & 1) fail(fmt::format("{}: {} forward_addr must be halfword-aligned", file, t));
}

// The three capacities as written: an array of integers, exactly three,
// none negative. Their range is checked per queue.
std::array<s64, 3> read_queue_capacities(const toml::value& a, const std::string& file) {
    std::vector<s64> caps;
    for (const toml::value& v : toml::find(a, "queue_capacities").as_array()) caps.push_back(toml::get<std::int64_t>(v));
    // The count is checked first, since the return below indexes all three elements.
    if (caps.size() != 3)
        fail(fmt::format("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values", file,
                         "queue_capacities"));
    for (s64 cap : caps)
        if (cap < 0)
            fail(fmt::format("{}: [widescreen.cull.aspect_cone] {} values must be non-negative", file,
                             "queue_capacities"));
    // Zero still passes here and is refused in check_queues, which has the lower limit of 1.
    return {caps[0], caps[1], caps[2]};
}

void check_queues(const AspectConeConfig& ac, const std::array<s64, 3>& caps, const std::string& file) {
    const char* t = "[widescreen.cull.aspect_cone]";
    const u32* m = ac.queue_type_masks;
    // Expects queue_count_addrs, queue_type_masks and queue_reserve to be filled in already; the
    // capacities come separately because they are still 64 bits wide.
    for (int i = 0; i < 3; ++i) {
        if (ac.queue_count_addrs[i] & 1)
            fail(fmt::format("{}: {} queue_count_addrs values must be halfword-aligned", file, t));
        if (!config_in_range(caps[i], 1, 32767))
            fail(fmt::format("{}: {} queue_capacities values must be in [1, 32767]", file, t));
        // Strictly smaller: a reserve of 8 is refused for a capacity of 8 and accepted for 9. The
        // smallest of the three capacities decides.
        if ((s64)ac.queue_reserve >= caps[i])
            fail(fmt::format("{}: {} queue_reserve must be smaller than every queue capacity", file, t));
        // Each mask is compared with those before it, so all pairs are covered. Masks 0x1, 0x6 and
        // 0x4 fail at the third queue: 0x7 and 0x4 share a bit.
        if ((i == 1 && (m[0] & m[1]) != 0) || (i == 2 && ((m[0] | m[1]) & m[2]) != 0))
            fail(fmt::format("{}: {} queue_type_masks must not overlap", file, t));
    }
}

AspectConeSite read_aspect_cone_site(const toml::value& e, const AspectConeConfig& ac, const std::string& file) {
    AspectConeSite s;
    s.address = config_get_hex(e, "address", "widescreen.cull.aspect_cone.sites.address");
    s.expected = config_get_hex(e, "expected", "widescreen.cull.aspect_cone.sites.expected");
    // Stricter than is_slt_or_sltu: the shift field must be zero and the function exactly 0x2A, so
    // the unsigned SLTU is refused.
    const bool slt = (s.expected & 0xFC0007FF) == 0x0000002A;
    const bool slti = op_of(s.expected) == 0x0A;
    if (!slt && !slti)
        fail(fmt::format("{}: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT", file));
    // An SLTI site defaults to its own immediate; an SLT site has no default.
    const s64 threshold = lenient_integer(e, "cosine_threshold", slti ? (s64)(s.expected & 0xFFFF) : 0);
    // The range check also enforces the rule for SLT, whose fallback of 0 fails it. SLTI
    // 0x28420200 without a key gives 512, while an immediate of 0xFFFF counts as 65535 and is
    // refused.
    if (!config_in_range(threshold, 1, 1023))
        fail(fmt::format("{}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is "
                         "required for SLT)",
                         file));
    s.cosine_threshold = (u32)threshold;
    // A site may name its own registers; otherwise it inherits those of the table, which must
    // therefore be in ac before any site is read.
    s.object_reg = config_read_site_register(e, file, "object_reg", ac.object_reg);
    s.x_reg = config_read_site_register(e, file, "x_reg", ac.x_reg);
    s.z_reg = config_read_site_register(e, file, "z_reg", ac.z_reg);
    s.y_reg = config_read_site_register(e, file, "y_reg", ac.y_reg);
    if (e.contains("queue_guard")) {
        const toml::value& g = toml::find(e, "queue_guard");
        // A value of another type is ignored and leaves the default, in line with the lenient
        // integers.
        if (g.is_boolean()) s.queue_guard = g.as_boolean();
    }
    if (s.address & 3) fail(fmt::format("{}: aspect-cone address 0x{:08X} is not instruction-aligned", file, s.address));
    return s;
}

void read_aspect_cone(GameConfig& cfg, const toml::value& c, const std::string& file) {
    const toml::value& a = toml::find(c, "aspect_cone");
    // Built in a local and moved into cfg at the very end, so a failure on the way leaves the
    // config's old aspect cone in place.
    AspectConeConfig ac;
    ac.forward_addr = config_get_hex(a, "forward_addr", "widescreen.cull.aspect_cone.forward_addr");
    const s64 type_offset = config_get_integer(a, "object_type_offset");
    // The order is object, x, z, y, with z before y; the assignments from regs below rely on it.
    const s64 regs[4] = {config_get_integer(a, "object_reg"), config_get_integer(a, "x_reg"),
                         config_get_integer(a, "z_reg"), config_get_integer(a, "y_reg")};
    const s64 hysteresis = lenient_integer(a, "hysteresis_pixels", 0);
    const s64 reserve = lenient_integer(a, "queue_reserve", 0);
    // Has to run before the casts below, which would cut the values to 32 bits.
    check_aspect_cone_scalars(type_offset, regs, hysteresis, reserve, ac.forward_addr, file);
    ac.object_type_offset = (u32)type_offset;
    ac.object_reg = (u32)regs[0];
    ac.x_reg = (u32)regs[1];
    ac.z_reg = (u32)regs[2];
    ac.y_reg = (u32)regs[3];
    ac.hysteresis_pixels = (u32)hysteresis;
    ac.queue_reserve = (u32)reserve;

    config_read_aspect_cone_triple(a, file, "queue_count_addrs", ac.queue_count_addrs);
    const std::array<s64, 3> caps = read_queue_capacities(a, file);
    // Must precede check_queues, which looks for overlaps between these masks.
    config_read_aspect_cone_triple(a, file, "queue_type_masks", ac.queue_type_masks);
    check_queues(ac, caps, file);
    // The capacities are now known to lie in 1..32767, so the cast loses nothing.
    for (int i = 0; i < 3; ++i) ac.queue_capacities[i] = (i32)caps[i];

    // A missing array and an empty one are the same error.
    if (!a.contains("sites") || toml::find(a, "sites").as_array().empty())
        fail(fmt::format("{}: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry", file));
    std::set<u32> seen;
    for (const toml::value& e : toml::find(a, "sites").as_array()) {
        AspectConeSite s = read_aspect_cone_site(e, ac, file);
        if (!seen.insert(s.address & 0x1FFFFFFC).second)
            fail(fmt::format("{}: duplicate aspect-cone address 0x{:08X}", file, s.address));
        ac.sites.push_back(s);
    }
    // Replaces the aspect cone as a whole; nothing from an earlier value is merged in.
    cfg.aspect_cone = std::move(ac);
}

// --- [widescreen.cull] -------------------------------------------------------

u32 read_pixels(const toml::value& c, const char* key, u32 fallback, const std::string& file) {
    // The fallback is returned without a range check.
    if (!c.contains(key)) return fallback;
    const s64 v = config_get_integer(c, key);
    if (!config_in_range(v, 0, 256)) fail(fmt::format("{}: [widescreen.cull] {} must be in [0, 256]", file, key));
    return (u32)v;
}

void read_cull(GameConfig& cfg, const toml::value& c, const std::string& file) {
    // Pairs each key with the GameConfig list it fills, so a new plain site list needs only
    // another row here.
    const struct {
        const char* key;
        std::vector<u32> GameConfig::*list;
    } lists[] = {
        {"bias_sites", &GameConfig::cull_bias},
        {"bias_lower_sites", &GameConfig::cull_bias_lower},
        {"range_sites", &GameConfig::cull_range},
        {"a1_sites", &GameConfig::cull_a1},
        {"screen_x_sites", &GameConfig::cull_screen_x},
        {"slti_sites", &GameConfig::cull_slti},
        {"slti_lower_sites", &GameConfig::cull_slti_lower},
        {"bltz_sites", &GameConfig::cull_bltz},
        {"negsub_sites", &GameConfig::cull_negsub},
        {"vxrange_sites", &GameConfig::cull_vxrange},
        {"depth_sites", &GameConfig::cull_depth},
        {"plane_nx_sites", &GameConfig::cull_plane_nx},
        {"xclip_load_sites", &GameConfig::cull_xclip_load},
        {"nclip_keep_sites", &GameConfig::cull_nclip_keep},
        {"nclip_exact_sites", &GameConfig::cull_nclip_exact},
        {"branch_keep_sites", &GameConfig::cull_branch_keep},
        {"bgez_sites", &GameConfig::cull_bgez},
        {"clip_edge_x_load_sites", &GameConfig::cull_clip_edge_x_load},
    };
    // config_read_cull_site_list appends, so entries already in a list stay, and a key that is
    // absent adds nothing.
    for (const auto& l : lists) config_read_cull_site_list(c, l.key, cfg.*l.list);
    if (c.contains("clip_edge_width")) {
        const s64 width = config_get_integer(c, "clip_edge_width");
        if (!config_in_range(width, 1, 1024))
            fail(fmt::format("{}: [widescreen.cull] clip_edge_width must be 1..1024", file));
        cfg.cull_clip_edge_width = (u32)width;
    }
    // From here on the record tables are read; an absent one gives an empty loop, so only the
    // aspect cone needs a presence test.
    read_masked_reject(cfg, c);
    read_keep(cfg, c, file);
    read_scale(cfg, c, file);
    read_angle(cfg, c, file);
    if (c.contains("aspect_cone")) read_aspect_cone(cfg, c, file);
    // The result is stored either way, so an absent key sets the guard to 0 and does not keep what
    // the config held. The activation guard behaves alike.
    cfg.cull_guard_pixels = read_pixels(c, "guard_pixels", 0, file);
    cfg.cull_activation_guard_pixels = read_pixels(c, "activation_guard_pixels", 0, file);
    if (c.contains("screen_w_imms")) {
        // Clearing first makes the file's list replace the current values, because the reader only
        // appends. An empty array therefore leaves no widths at all, while an absent key keeps the
        // list. The heights below follow the same rule.
        cfg.cull_w_imms.clear();
        config_read_cull_site_list(c, "screen_w_imms", cfg.cull_w_imms);
    }
    if (c.contains("screen_h_imms")) {
        cfg.cull_h_imms.clear();
        config_read_cull_site_list(c, "screen_h_imms", cfg.cull_h_imms);
    }
    read_flag(c, "auto_screen_x", &cfg.cull_auto_screen_x);
    read_flag(c, "auto_backdrop", &cfg.cull_auto_backdrop);
}

// --- [widescreen.bg2d], [widescreen.backdrop], [widescreen.dome] -------------

// `w` is null when the document has no [widescreen] table: the defaults.
void read_bg2d(GameConfig& cfg, const toml::value* w) {
    // Values come in three layers, each over the one before: the defaults of Bg2dConfig, the
    // addresses of the game profile, and the keys of the table.
    Bg2dConfig b;
    // A null profile is skipped, and the addresses then keep their defaults.
    if (const GameProfile* profile = game_profile()) {
        b.layer_base = profile->bg2d_layer_base;
        b.ring_base = profile->bg2d_ring_base;
        b.map_size_addr = profile->bg2d_map_size_addr;
        b.layer_stride_addr = profile->bg2d_layer_stride_addr;
    }
    if (w && w->contains("bg2d")) {
        const toml::value& t = toml::find(*w, "bg2d");
        u32 Bg2dConfig::*const sites[] = {&Bg2dConfig::count_site,       &Bg2dConfig::startcol_site,
                                          &Bg2dConfig::startx_site,      &Bg2dConfig::stream_left_site,
                                          &Bg2dConfig::stream_right_site, &Bg2dConfig::bufbase_site,
                                          &Bg2dConfig::cap_site};
        // Matched by position with the member pointers above; both lists must keep the same order
        // and length.
        const char* const site_keys[] = {"count_site",   "startcol_site", "startx_site", "stream_left_site",
                                         "stream_right_site", "bufbase_site", "cap_site"};
        // An absent site becomes 0, since config_read_bg2d_address returns that for a missing key.
        for (int i = 0; i < 7; ++i) b.*sites[i] = config_read_bg2d_address(t, site_keys[i]);
        const struct {
            const char* key;
            u32 Bg2dConfig::*field;
        } addrs[] = {{"layer_base", &Bg2dConfig::layer_base},
                     {"ring_base", &Bg2dConfig::ring_base},
                     {"map_size_addr", &Bg2dConfig::map_size_addr},
                     {"layer_stride_addr", &Bg2dConfig::layer_stride_addr}};
        // The presence test is needed here: the same call on a missing key would return 0 and wipe
        // out the address from the profile.
        for (const auto& a : addrs)
            if (t.contains(a.key)) b.*a.field = config_read_bg2d_address(t, a.key);
        // The current value is passed as the fallback, so an absent key changes nothing.
        b.ring_cols = config_read_bg2d_positive(t, "ring_cols", b.ring_cols);
        b.layer_count = config_read_bg2d_positive(t, "layer_count", b.layer_count);
        b.layer_struct_stride = config_read_bg2d_positive(t, "layer_struct_stride", b.layer_struct_stride);
        b.packet_cap = config_read_bg2d_positive(t, "packet_cap", b.packet_cap);
        // A power of two shares no bit with the number below it: 64 and 63 give 0, while 48 and 47
        // give 32 and are refused.
        if ((b.ring_cols & (b.ring_cols - 1)) != 0) fail("widescreen.bg2d.ring_cols must be a power of two");
        b.init_func = config_read_bg2d_address(t, "init_func");
    }
    // Assigned only after all checks, so a failure leaves the old bg2d settings in the config.
    cfg.bg2d = b;
}

void read_backdrop_and_dome(GameConfig& cfg, const toml::value& w) {
    if (w.contains("backdrop")) {
        const toml::value& b = toml::find(w, "backdrop");
        // These lists are assigned, not appended to: a key that is present replaces what was
        // there, even when its array is empty.
        if (b.contains("x_sites")) cfg.backdrop_x = config_get_hex_list(b, "x_sites", "widescreen.backdrop.x_sites");
        if (b.contains("unsquash_funcs"))
            cfg.backdrop_unsquash = config_get_hex_list(b, "unsquash_funcs", "widescreen.backdrop.unsquash_funcs");
    }
    if (w.contains("dome")) {
        const toml::value& d = toml::find(w, "dome");
        if (d.contains("call_sites"))
            cfg.dome_call_sites = config_get_hex_list(d, "call_sites", "widescreen.dome.call_sites");
    }
}

// --- [[draw_distance.clamp]] -------------------------------------------------

DrawDistanceClamp read_clamp(const toml::value& e, std::set<u32>* seen, const std::string& file) {
    DrawDistanceClamp k;
    k.address = config_get_hex(e, "address", "draw_distance.clamp.address");
    k.expected = config_get_hex(e, "expected", "draw_distance.clamp.expected");
    // Both numbers are read at full width and narrowed only after their range checks.
    const s64 reg = config_get_integer(e, "reg");
    const s64 max = config_get_integer(e, "max");
    // Comes before the set lookup, which ignores the two low bits: 0x80010002 would otherwise be
    // reported as a duplicate of 0x80010000.
    if (k.address & 3)
        fail(fmt::format("{}: draw-distance clamp address 0x{:08X} is not instruction-aligned", file, k.address));
    if (!seen->insert(k.address & 0x1FFFFFFC).second)
        fail(fmt::format("{}: duplicate draw-distance clamp address 0x{:08X}", file, k.address));
    // Register 0 is excluded because it is fixed at zero on MIPS, so there is nothing to clamp.
    if (!config_in_range(reg, 1, 31))
        fail(fmt::format("{}: draw-distance clamp at 0x{:08X}: reg must be 1..31", file, k.address));
    if (!config_in_range(max, INT32_MIN, INT32_MAX))
        fail(fmt::format("{}: draw-distance clamp at 0x{:08X}: max is not a signed 32-bit value", file, k.address));
    k.reg = (u32)reg;
    k.max = (i32)max;
    // Needs the narrowed register number, so it runs last. It ties the clamp to an instruction
    // that really takes that register as input.
    if (!config_insn_reads_register(k.expected, k.reg))
        fail(fmt::format("{}: draw-distance clamp at 0x{:08X}: expected 0x{:08X} must be an ALU instruction that "
                         "reads reg {}",
                         file, k.address, k.expected, k.reg));
    return k;
}

}  // namespace

void config_read_cull_site_list(const toml::value& table, const char* key, std::vector<u32>& list) {
    if (!table.contains(key)) return;
    // The full key path goes along with each value, so that an error in one entry can name the
    // list it came from.
    const std::string field = std::string("widescreen.cull.") + key;
    // Appends in file order and does not look for duplicates.
    for (const toml::value& v : toml::find(table, key).as_array())
        list.push_back(config_parse_hex_field(toml::get<std::string>(v), field));
}

u32 config_read_bg2d_address(const toml::value& table, const char* key) {
    // 0 stands for "not given"; a caller that has another default must test for the key itself.
    if (!table.contains(key)) return 0;
    return config_get_hex(table, key, std::string("widescreen.bg2d.") + key);
}

u32 config_read_bg2d_positive(const toml::value& table, const char* key, u32 fallback) {
    if (!table.contains(key)) return fallback;
    const s64 v = config_get_integer(table, key);
    // The upper limit is the largest u32, so the cast below is exact; 0 and negative numbers are
    // refused.
    if (!config_in_range(v, 1, 0xFFFFFFFF))
        fail(fmt::format("widescreen.bg2d.{} must be a positive 32-bit integer", key));
    return (u32)v;
}

void config_read_aspect_cone_triple(const toml::value& table, const std::string& file, const char* key, u32 out[3]) {
    std::vector<std::string> texts;
    // All entries must be strings; the count is checked before any of them is parsed as hex.
    for (const toml::value& v : toml::find(table, key).as_array()) texts.push_back(toml::get<std::string>(v));
    if (texts.size() != 3)
        fail(fmt::format("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values", file, key));
    const std::string field = std::string("widescreen.cull.aspect_cone.") + key;
    // Writes out one element at a time, so a bad second value leaves the first already stored.
    for (int i = 0; i < 3; ++i) out[i] = config_parse_hex_field(texts[i], field);
}

u32 config_read_site_register(const toml::value& site, const std::string& file, const char* key, u32 fallback) {
    // The fallback is the register of the enclosing table, whose range was checked when that table
    // was read.
    if (!site.contains(key)) return fallback;
    const s64 v = config_get_integer(site, key);
    if (!config_in_range(v, 0, 31))
        fail(fmt::format("{}: [[widescreen.cull.aspect_cone.sites]] {} must be in [0, 31]", file, key));
    return (u32)v;
}

void config_read_widescreen_sections(GameConfig& cfg, const toml::value& root) {
    if (!root.contains("widescreen")) {
        // Still needed without the table, so that the addresses from the game profile reach the
        // config.
        read_bg2d(cfg, nullptr);
        return;
    }
    const std::string file = cfg.config_path.string();
    const toml::value& w = toml::find(root, "widescreen");
    read_widescreen_table(cfg, w, file);
    if (w.contains("cull")) read_cull(cfg, toml::find(w, "cull"), file);
    // Called whether or not a bg2d table exists; read_bg2d makes that distinction itself.
    read_bg2d(cfg, &w);
    read_backdrop_and_dome(cfg, w);
}

void config_read_draw_distance_clamps(GameConfig& cfg, const toml::value& root) {
    // Either level may be absent, and the list in the config then stays as it is.
    if (!root.contains("draw_distance")) return;
    const toml::value& d = toml::find(root, "draw_distance");
    if (!d.contains("clamp")) return;
    const std::string file = cfg.config_path.string();
    // Shared by all calls of read_clamp in the loop; a set inside that function would see one
    // address only and find no duplicates.
    std::set<u32> seen;
    for (const toml::value& e : toml::find(d, "clamp").as_array()) cfg.draw_distance_clamps.push_back(read_clamp(e, &seen, file));
}
