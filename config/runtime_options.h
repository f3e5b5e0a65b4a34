// How the game is run and shown: the runtime option sections of game.toml
// ([localization], [runtime], [quillon_timing], [timing], [video], [audio],
// [controller]). A `_set` flag beside a value tells start-up whether the
// file gave it, so command line and user settings can take precedence.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "platform/types.h"

struct LanguageEntry {
    std::string code;
    std::string label;
};

// A chain of CD reads the drive may serve at once when the guest seeks to
// `arm_lba`.
struct WarmCdRoute {
    i32 arm_lba = 0;                  // 0..0x7FFFFFFF
    std::vector<i32> lbas;            // 1..64 entries
    u32 instant_max_per_frame = 32;   // 1..4096
};

// A guest-memory predicate that gates the guest cycle scale.
struct CycleScaleGate {
    u32 addr = 0;            // any segment form of an aligned main-RAM address
    u32 size = 4;            // 1, 2 or 4 bytes
    u32 mask = 0xFFFFFFFF;
    u32 value = 0;
};

constexpr i32 PAD_MODE_ANALOG = 1;
constexpr i32 PAD_MODE_DIGITAL = 2;

struct RuntimeOptions {
    bool debug_port_set = false;
    u16 debug_port = 0;
    std::string language = "en";
    std::vector<LanguageEntry> languages;
    bool window_title_set = false;
    std::string window_title;
    bool controller_set = false;
    std::string controller;
    bool memcard_dir_set = false;
    std::filesystem::path memcard_dir;
    bool disc_speed_set = false;
    std::string disc_speed;
    bool instant_max_per_frame_set = false;
    u32 instant_max_per_frame = 0;
    std::vector<WarmCdRoute> warm_cd_routes;
    bool fast_boot = false;
    bool openbios = true;
    bool bios_hle = true;
    bool bios_hle_keep_intro = false;
    bool hide_hidden_mod_features = false;
    bool hle_scheduler = true;
    bool overlay_cache = false;
    bool overlay_capture_history = false;
    std::string overlay_capture_persist_dir;
    bool turbo_loads = false;
    bool turbo_loads_set = false;
    bool offer_turbo_loads = false;
    bool offer_turbo_loads_set = false;
    bool turbo_audio_sink = false;
    bool idle_skip = false;
    bool overlay_autocompile_cmd_set = false;
    std::string overlay_autocompile_cmd;
    bool overlay_autocompile_cmd_tcc_set = false;
    std::string overlay_autocompile_cmd_tcc;
    std::string overlay_backend;
    bool overlay_region_floor_set = false;
    u32 overlay_region_floor = 0;
    std::vector<u32> overlay_native_blocks;
    bool quillon_timing_set = false;
    std::string quillon_mode = "stock";
    i32 quillon_extra_early = 0;
    i32 quillon_extra_late = 0;
    i32 supersampling = 1;
    i32 depth24_trailing_margin = 8;
    i32 internal_resolution = 0;   // 0 not given, 1 native, -1 display, else output lines
    bool dynamic_resolution = false;
    i32 dynamic_resolution_min = 720;
    i32 resolution_reference_lines = 240;
    i32 window_width = 0;          // 0 not given
    bool antialiasing = true;
    i32 antialiasing_mode = 0;     // 0 off, 1 fxaa, 2 fxaa_hq
    float bloom = 0.0f;
    std::filesystem::path post_shader;
    i32 supersample_milli = 1000;
    i32 texture_filtering = 0;     // 0 nearest, 1 bilinear, 3 xbr
    i32 fmv_filter = 0;            // 0 nearest, 1 bilinear, 2 sharp, 3 bicubic
    i32 renderer = 1;              // 0 software, 1 opengl, 2 vulkan
    bool geometry_correction = false;
    bool perspective_texturing = false;
    bool pgxp_cpu_mode = false;
    double pgxp_tolerance = 0.5;
    bool pgxp_tolerance_set = false;
    bool pgxp_position_fallback = true;
    bool pgxp_position_fallback_set = false;
    bool pgxp_preserve_projection = false;
    bool pgxp_depth_buffer = false;
    bool fmv_chroma_smoothing = false;
    i32 texture_lod = 0;           // 0 off, 1 mipmap
    i32 anisotropic_filtering = 1;
    bool accurate_blending = true;
    i32 dithering = 1;             // 0 off, 1 on/scaled, 2 fine
    bool pgxp_color_correction = false;
    i32 pgxp_seam = 0;             // 0 off, 1 fine, 2 wide
    double pgxp_depth_threshold = 4096.0;
    bool pgxp_mod_only = false;
    bool offer_vulkan = false;
    bool texture_window_batching = false;
    bool render_thread = false;
    bool frame_generation = false;
    i32 frame_generation_method = 0;   // 0 redraw, 1 reprojection
    u32 guest_cycle_scale = 1;
    bool guest_cycle_scale_gated = false;
    std::vector<CycleScaleGate> guest_cycle_scale_gates;
    bool present_thread = false;
    bool low_latency_input = true;
    i32 vsync = 1;                 // 0 off, 1 on, -1 adaptive, 2 vrr
    bool frame_interpolation = false;
    i32 frame_interpolation_fps = 0;   // 0 follows the display
    bool offer_frame_interpolation = true;
    i32 crt_filter = 0;            // 0 raw, 1 crt, 2 composite, 3 trinitron
    bool scanlines = false;
    double scanline_strength = 0.5;
    bool auto_skip_fmv = false;
    bool offer_skip_fmv = true;
    i32 fmv_skip_total_table = 0;
    i32 fmv_skip_movie_id = 0;
    i32 fmv_skip_end_total = 0;
    bool fmv_skip_no_xa = false;
    i32 fmv_skip_no_xa_hold = 4;   // VBlanks
    i32 aspect_w = 4;
    i32 aspect_h = 3;
    i32 audio_buffer_ms = 180;
    bool spu_hq = false;
    bool pad_modes_set = false;
    i32 p1_pad_mode = PAD_MODE_ANALOG;
    i32 p2_pad_mode = PAD_MODE_ANALOG;
    bool p1_device_set = false;
    bool p2_device_set = false;
    std::string p1_device;
    std::string p2_device;
    bool lock_mode = false;
    bool lock_device = false;
    bool deadzone_set = false;
    i32 deadzone = 0;
    bool multitap_port_set = false;
    i32 multitap_port = 1;
    std::string direct_shortcut;
    std::string direct_shortcut_button;
    bool multitap_analog_set = false;
    bool multitap_analog = true;
    bool multitap_set = false;
    bool multitap = true;
    bool legacy_pad_config = false;
    bool anti_deadzone_set = false;
    i32 anti_deadzone = 0;
};
