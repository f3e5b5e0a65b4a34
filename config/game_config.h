// game.toml: the description of the one game this build runs. The loader
// reads and checks the whole file and returns a plain record; the first
// violation throws (std::exception derivatives) and no record is returned.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "config/runtime_options.h"
#include "platform/types.h"

constexpr u32 CONFIG_DEFAULT_STACK_BASE = 0x801FFFF0;

// One guarded replacement of an instruction word for the translator.
struct RecompilerPatch {
    std::string id;          // unique, not empty
    u32 address = 0;         // as written, word-aligned; one per physical address
    u32 expected = 0;        // the word that must be found there
    u32 replacement = 0;     // the word that takes its place
    std::string note;
};

// A site that loads a signed screen-edge constant (LUI, or ADDIU/ORI from
// $zero with a non-zero immediate).
struct SignedXBoundSite {
    u32 address = 0;         // as written
    u32 expected = 0;
};

struct CullMaskedRejectSite {
    u32 address = 0;         // word-aligned
    u32 expected = 0;        // BNE rs, $zero with rs != 0
    u32 reject_mask = 0;     // non-zero
};

struct CullKeepSite {
    u32 address = 0;
    u32 expected = 0;        // SLT, SLTU, SLTI or SLTIU
    u32 result = 0;          // 0 or 1
};

struct CullScaleSite {
    u32 address = 0;
    u32 expected = 0;        // SLT or SLTU
    u32 operand = 0;         // 0 rs, 1 rt
    u32 half_extent = 0;     // 1..1024
};

struct CullAngleSite {
    u32 address = 0;         // word-aligned
    u32 expected = 0;        // ADDI/ADDIU rt, $zero, 1..1023
};

// A view-cone visibility test at an SLT or SLTI site.
struct AspectConeSite {
    u32 address = 0;         // word-aligned, one per physical address
    u32 expected = 0;        // SLT (shift field 0) or SLTI
    u32 cosine_threshold = 0;   // 1..1023
    u32 object_reg = 0, x_reg = 0, z_reg = 0, y_reg = 0;   // 0..31
    bool queue_guard = true;
};

// All zero with no sites when the table is absent. Registers are kept in
// the order object, x, z, y.
struct AspectConeConfig {
    std::vector<AspectConeSite> sites;
    u32 forward_addr = 0;          // halfword-aligned
    u32 object_type_offset = 0;    // 0..65535
    u32 object_reg = 0, x_reg = 0, z_reg = 0, y_reg = 0;
    u32 hysteresis_pixels = 0;     // 0..256
    u32 queue_reserve = 0;         // 0..256, below every capacity
    u32 queue_count_addrs[3] = {};  // halfword-aligned
    i32 queue_capacities[3] = {};   // 1..32767
    u32 queue_type_masks[3] = {};   // pairwise disjoint
};

// The layered 2D background. The four guest addresses default to the game
// profile's values (0 while the profile is switched off); a site of 0 is
// no site.
struct Bg2dConfig {
    u32 count_site = 0;
    u32 startcol_site = 0;
    u32 startx_site = 0;
    u32 stream_left_site = 0;
    u32 stream_right_site = 0;
    u32 bufbase_site = 0;
    u32 cap_site = 0;
    u32 layer_base = 0;
    u32 ring_base = 0;
    u32 map_size_addr = 0;
    u32 layer_stride_addr = 0;
    u32 ring_cols = 64;            // a power of two
    u32 layer_count = 3;
    u32 layer_struct_stride = 84;
    u32 init_func = 0;
    u32 packet_cap = 1000;
};

// The interpreter clamps register `reg` to `max` at `address`.
struct DrawDistanceClamp {
    u32 address = 0;         // word-aligned, as written
    u32 expected = 0;        // an ALU instruction that reads `reg`
    u32 reg = 0;             // 1..31
    i32 max = 0;
};

struct GameConfig {
    // Source
    std::filesystem::path config_path;    // absolute
    std::filesystem::path project_root;   // relative paths in the file resolve here

    // [game] (or [program]): identity, executable image, disc identity
    std::string name;
    std::string id;
    std::string region;
    i32 players = 1;
    std::filesystem::path exe_path;
    u32 load_address = 0;
    u32 entry_pc = 0;
    u32 text_size = 0;
    u32 stack_base = CONFIG_DEFAULT_STACK_BASE;
    std::vector<std::filesystem::path> discs;
    std::vector<std::string> disc_serials;
    bool disc_crc_set = false;
    u32 disc_crc = 0;
    std::string disc_sha1;   // lower case

    // [netplay]: content requirements and the split local viewport
    bool require_cue = false;
    i32 required_tracks = 0;
    bool required_leadout_lba_set = false;
    i32 required_leadout_lba = 0;
    std::string required_disc_fp;                // lower case
    std::vector<std::string> required_disc_fps;  // lower case
    std::string local_viewport;                  // "" or "vertical_split"
    std::string local_viewport_aspect;           // "", "16:9", "21:9", "fixed", "adaptive"
    std::string local_viewport_renderer;         // "", "native_wide", "projection"
    std::vector<u32> local_viewport_width_sites; // as written, at most 16
    u32 local_viewport_state_addr = 0;
    std::vector<u32> local_viewport_state_values;
    bool content_negotiation = false;

    // [recompiler]: the translator's inputs and outputs
    std::filesystem::path seeds_path;
    std::filesystem::path bios_thunks_path;   // empty when not given
    std::filesystem::path bios_config_path;   // empty when not given
    std::filesystem::path out_dir;            // project root / "generated" by default
    bool strict = true;
    std::string discovery = "whole-image";    // or "reachable"
    std::string out_stem;                     // default: the executable's file name without .bin/.exe
    std::vector<RecompilerPatch> patches;

    RuntimeOptions runtime;

    // [widescreen], first part: sprite tagging and automatic UI squash
    std::vector<u32> sprite_tag_funcs;
    u32 sprite_anchor_addr = 0;
    bool hud_sprt_squash = false;
    bool auto_ui_squash = false;
    bool auto_ui_anchor_in_place = false;     // "in_place" (true) or "edges"
    bool auto_ui_size_proportional = false;   // "proportional" (true) or "original"

    // Translator site lists and the VSync query; lists keep file order.
    std::vector<u32> data_shard_funcs;
    std::vector<u32> mod_function_entry_funcs;
    std::vector<u32> mod_instruction_sites;   // aligned main RAM
    std::vector<u32> hot_funcs;
    bool load_charge_batch = false;
    std::vector<u32> load_charge_batch_funcs; // a copy of hot_funcs when batching is on and none are given
    u32 vsync_query_func = 0;
    u32 vsync_query_counter_addr = 0;
    u32 vsync_query_gpustat_ptr_addr = 0;
    u32 vsync_query_timer1_ptr_addr = 0;
    u32 vsync_query_timer1_cache_addr = 0;
    std::vector<u32> event_horizon_sites;
    std::vector<u32> event_horizon_extra_sites;
    bool event_horizon_any = false;

    // [widescreen.cull]: plain site lists (file order, duplicates kept)
    std::vector<u32> cull_bias;
    std::vector<u32> cull_bias_lower;
    std::vector<u32> cull_range;
    std::vector<u32> cull_a1;
    std::vector<u32> cull_screen_x;
    std::vector<u32> cull_slti;
    std::vector<u32> cull_slti_lower;
    std::vector<u32> cull_bltz;
    std::vector<u32> cull_negsub;
    std::vector<u32> cull_vxrange;
    std::vector<u32> cull_depth;
    std::vector<u32> cull_plane_nx;
    std::vector<u32> cull_xclip_load;
    std::vector<u32> cull_nclip_keep;
    std::vector<u32> cull_nclip_exact;
    std::vector<u32> cull_branch_keep;
    std::vector<CullKeepSite> cull_keep;
    std::vector<CullScaleSite> cull_scale;
    std::vector<CullAngleSite> cull_angle;
    AspectConeConfig aspect_cone;
    u32 cull_guard_pixels = 0;                // 0..256
    u32 cull_activation_guard_pixels = 0;     // 0..256
    std::vector<u32> cull_w_imms = {0x140, 0x141};   // screen-width immediates (320, 321)
    std::vector<u32> cull_h_imms = {0xE0, 0xF1};     // screen-height immediates (224, 241)
    // [widescreen.backdrop] and [widescreen.dome]
    std::vector<u32> backdrop_x;
    std::vector<u32> backdrop_unsquash;
    std::vector<u32> dome_call_sites;
    bool cull_auto_screen_x = false;
    bool cull_auto_backdrop = false;

    // [widescreen], the rest: when widening applies, native-wide options
    bool full_2d = false;
    bool gte_game_mode = false;
    bool precise_nclip = false;
    u32 gameplay_state_addr = 0;
    std::vector<u32> gameplay_state_values;
    bool native_wide = true;
    bool nw_hud_corners = false;
    u32 nw_left_hud_packet_lo = 0;
    u32 nw_left_hud_packet_hi = 0;
    bool nw_backdrop = false;
    bool clear_reveal = false;
    bool nw_flat_backdrop = false;
    bool nw_phase_backdrop = false;
    bool nw_textured_edges = false;
    i32 nw_textured_edge_scale = 0;           // 0 (not given) or 100..400
    bool nw_full_mirror = false;
    std::vector<SignedXBoundSite> signed_x_bounds;
    bool offer_widescreen = true;             // stored only
    bool offer_vulkan = false;                // [video] offer_vulkan
    bool adaptive_view = false;               // stored only
    bool offer_ultrawide = false;             // stored only

    Bg2dConfig bg2d;
    std::vector<u32> cull_bgez;
    std::vector<u32> cull_clip_edge_x_load;
    u32 cull_clip_edge_width = 0;             // 0 (not given) or 1..1024
    std::vector<CullMaskedRejectSite> cull_masked_reject;   // at most 256

    std::vector<DrawDistanceClamp> draw_distance_clamps;
};

GameConfig config_load_game_toml(const std::filesystem::path& path);

// The configuration fingerprint of the translator-relevant lists: the
// translator computes the same value for the modules it builds, so this
// is bit-exact. List order, repeated plain-list entries and patch texts do
// not change it.
u32 config_fingerprint_recompiler_lists(const GameConfig& cfg);
// Adds one plain list: the label and its terminator, then the count and the
// values of the sorted, de-duplicated copy.
void config_hash_named_list(u32* state, const char* label, std::vector<u32> values);
