// Run option values: the process-wide values that start-up fills once from
// the game configuration, the user settings, the environment and the
// command line, and that the frame loop and the host front end read.
// Precedence as they are filled: game.toml (its loader already put every
// default in), then each value present in settings.toml, then the
// environment, then the command line; the rendering environment variables
// come last of all.
#pragma once
#include "config/runtime_options.h"
#include "platform/types.h"

#include <string>
#include <vector>

// Hotkey pad codes: 0 none, 1..26, 100..111 or above 1000 (a chord).
constexpr i32 HOTKEY_DEFAULT_REWIND = 1272;
constexpr i32 HOTKEY_DEFAULT_SAVE_STATE_MENU = 2040;
constexpr i32 HOTKEY_DEFAULT_FAST_FORWARD = 1528;
constexpr i32 HOTKEY_DEFAULT_FAST_FORWARD_TOGGLE = 0;
bool host_hotkey_code_valid(i32 code);

struct RunOptions {
    // Identity and the game executable
    std::string display_name = "Corvane";
    std::string game_id;
    i32 players = 1;
    u32 entry_pc = 0;                 // 0: none
    std::string exe_path;
    u32 load_address = 0;
    std::string window_title;         // empty: the display name
    bool window_title_set = false;
    std::string language = "en";

    // Renderer and scale
    i32 renderer = 1;                 // 0 software, 1 OpenGL, 2 Vulkan (never 2 after the renderer choice)
    i32 requested_scale = 1;          // the internal scale handed to the renderer
    i32 supersample = 1000;           // thousandths
    i32 internal_resolution = 0;      // configured lines: 0 none, 1 native, -1 display
    i32 reference_lines = 240;
    i32 env_internal_resolution = 0;  // from PSX_INTERNAL_RESOLUTION
    bool dynamic_resolution = false;
    i32 dynamic_resolution_request = -1;   // PSX_DYNRES: -1 unset, 0 off, 1 on
    i32 dynamic_resolution_min = 720;
    i32 env_dynamic_resolution_min = 0;    // from PSX_DYNRES_MIN
    i32 dynamic_resolution_force = 0;      // PSX_DYNRES_FORCE: a level above 0 forced
    std::string dynamic_resolution_trace;  // PSX_DYNRES_TRACE: trace file path, empty none
    i32 depth24_trailing_margin = 8;
    i32 window_width = 0;             // 0: not configured
    bool antialiasing = true;         // smooth scaling of the presented image
    i32 antialiasing_mode = 0;        // 0 off, 1 fxaa, 2 fxaa_hq
    float bloom = 0.0f;
    std::string post_shader;
    i32 texture_filter = 0;
    i32 fmv_filter = 0;
    bool dual_raster = false;
    bool netplay_sim = false;
    bool cpu_present_forced = false;
    bool gl_present_at_scale = true;

    // Precision options
    bool geometry_correction = false;
    bool perspective_texturing = false;
    bool cpu_tracking = false;
    double pgxp_tolerance = 0.5;
    bool pgxp_tolerance_set = false;
    bool pgxp_position_fallback = true;
    bool pgxp_position_fallback_set = false;
    bool pgxp_preserve_projection = false;
    bool pgxp_depth_buffer = false;
    bool pgxp_color_correction = false;
    i32 pgxp_seam = 0;
    double pgxp_depth_threshold = 4096.0;
    bool pgxp_mod_only = false;
    bool precise_culling = false;
    bool pgxp_feature_driven = false;

    // Renderer texture and blending options
    bool fmv_chroma = false;
    i32 texture_lod = 0;
    i32 anisotropy = 1;
    bool accurate_blending = true;
    i32 dithering = 1;
    bool texture_window_batching = false;

    // Threads and pacing
    bool render_thread = false;
    bool present_thread = false;
    i32 present_thread_slots = 3;
    bool frame_generation = false;
    i32 frame_generation_method = 0;  // 0 redraw, 1 reprojection
    i32 render_frames_in_flight = 2;
    bool low_latency_input = true;
    i32 vsync = 1;
    bool frame_interpolation = false;
    i32 frame_interpolation_fps = 0;
    bool smooth_60fps = false;
    i32 interpolation_blend = 0;      // a mod's choice (host control services), 0 after the mod launch reset
    i32 interpolation_source = 0;

    // Presentation
    i32 screen_model = 0;             // 0 raw, 1 crt, 2 composite, 3 trinitron
    bool scanlines = false;
    double scanline_strength = 0.5;
    double fov_scale = 1.0;
    i32 aspect_w = 4, aspect_h = 3;
    bool widescreen_configured = false;
    bool aspect_adaptive = false;
    i32 aspect_adaptive_max_w = 0, aspect_adaptive_max_h = 0;
    i32 fullscreen = 0;               // 0 windowed, 1 borderless, 2 exclusive
    bool sprite_tags = false;         // kept for the widescreen line
    u32 sprite_anchor_addr = 0;       // the widescreen engine's sprite-tag anchor word
    bool hud_squash = false;
    bool native_wide = true;

    // Features owned by mods (the files may not switch them on)
    bool auto_skip_fmv = false;
    bool load_acceleration = false;
    i32 load_accel_multiplier = 0;    // 0 uncapped; 2 or more divides the pacing wait
    i32 load_accel_release_frames = 6;
    i32 mod_load_accel_multiplier = -1;      // a mod's load-acceleration override (-1: none)
    i32 mod_load_accel_release_frames = -1;
    std::string bezel_path;           // a mod's bezel artwork, beside the executable
    i32 mod_disc_divisor = -1;        // a mod's disc-speed override (-1: none)
    i32 mod_instant_budget = -1;      // a mod's instant-read budget (-1: none)

    // Audio
    i32 audio_frequency = 44100;
    i32 audio_buffer_ms = 180;
    bool spu_hq = false;
    bool audio_sink_fast = false;     // configured
    bool audio_sink_fast_live = false;

    // Rewind (inert) and hotkeys
    bool rewind = false;
    i32 rewind_depth = 50;
    i32 rewind_interval = 15;
    i32 hotkey_rewind = HOTKEY_DEFAULT_REWIND;
    i32 hotkey_save_state_menu = HOTKEY_DEFAULT_SAVE_STATE_MENU;
    i32 hotkey_fast_forward = HOTKEY_DEFAULT_FAST_FORWARD;
    i32 hotkey_fast_forward_toggle = HOTKEY_DEFAULT_FAST_FORWARD_TOGGLE;

    // Runtime
    bool idle_skip = false;
    u32 overlay_region_floor = 0x98000;
    u32 text_image_lo = 0x10000;
    bool prefer_builtin_bios = true;
    bool bios_hle = true;
    bool fast_boot = false;
    bool bios_hle_keep_intro = false;
    std::string disc_speed;
    u32 instant_budget = 0;
    std::vector<WarmCdRoute> warm_cd_routes;

    // Controllers (players 1 and 2)
    i32 pad_mode[2] = {1, 1};
    std::string pad_device[2];
    bool pad_device_set[2] = {false, false};
    i32 pad_deadzone[2] = {3277, 3277};
    i32 global_deadzone = -1;         // -1: unset
    bool anti_deadzone_set = false;
    i32 anti_deadzone = 0;
    bool lock_mode = false;
    bool multitap_analog = true;

    // Paths of the run: the BIOS named by the command line or the settings,
    // the writable-state directory (empty: not set by any source)
    std::string bios_path;
    bool bios_given = false;
    std::string state_dir;
    std::string card_path[2];
    bool card_enabled[2] = {true, true};

    // Disc choice inputs: the configured disc and its number in the list
    std::string configured_disc;
    i32 disc_number = 1;
    bool disc_number_set = false;

    // Netplay split view of the game configuration
    bool vertical_split = false;
    i32 split_aspect_mode = 0;        // 1 16:9, 2 21:9, 3 adaptive, 4 fixed
    bool split_projection = false;
};

// The process-wide record.
RunOptions& host_run_options();
