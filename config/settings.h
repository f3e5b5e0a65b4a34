// settings.toml: the user's own choices, written by the launcher beside the
// executable. The reader is lenient: a key that is missing, of the wrong
// TOML type or outside its accepted values leaves its default and an unset
// `_set` flag; a file that cannot be read or parsed gives the defaults with
// `parse_failed`. It throws only when a section name is bound to something
// other than a table. Start-up copies every value whose flag is set over
// what game.toml gave; the command line overrides both.
#pragma once
#include <filesystem>
#include <string>

#include "platform/types.h"

constexpr int SETTINGS_PLAYERS = 5;

struct UserSettings {
    bool parse_failed = false;   // reading or parsing the file threw

    // [video] (codes as in game.toml: renderer 0 software, 1 opengl,
    // 2 vulkan; resolutions 1 native, -1 display or a line count)
    i32 renderer = 1;                  bool renderer_set = false;
    i32 supersampling = 1;             bool supersampling_set = false;
    i32 internal_resolution = 0;       bool internal_resolution_set = false;
    bool dynamic_resolution = false;   bool dynamic_resolution_set = false;
    i32 dynamic_resolution_min = 720;  bool dynamic_resolution_min_set = false;
    i32 window_width = 1280;           bool window_width_set = false;
    bool antialiasing = true;          bool antialiasing_set = false;
    i32 texture_filtering = 0;         bool texture_filtering_set = false;   // 0 nearest, 1 bilinear, 3 xbr
    i32 fmv_filter = 0;                bool fmv_filter_set = false;          // 0 nearest, 1 bilinear, 2 sharp, 3 bicubic
    bool geometry_correction = false;  bool geometry_correction_set = false;
    bool perspective_texturing = false; bool perspective_texturing_set = false;
    i32 crt_filter = 0;                bool crt_filter_set = false;          // 0 raw, 1 crt, 2 composite, 3 trinitron
    bool scanlines = false;            bool scanlines_set = false;
    double scanline_strength = 0.5;    bool scanline_strength_set = false;   // 0.0..1.0
    double fov_scale = 1.0;            bool fov_scale_set = false;
    bool auto_skip_fmv = false;        bool auto_skip_fmv_set = false;
    bool turbo_loads = false;          bool turbo_loads_set = false;
    bool fast_boot = false;            bool fast_boot_set = false;
    bool bios_hle = false;             bool bios_hle_set = false;
    i32 fullscreen = 0;                bool fullscreen_set = false;          // 0..2
    bool low_latency_input = true;     bool low_latency_input_set = false;
    bool render_thread = false;        bool render_thread_set = false;
    bool present_thread = false;       bool present_thread_set = false;
    bool frame_generation = false;     bool frame_generation_set = false;
    i32 vsync = 1;                     bool vsync_set = false;               // 0 immediate, 1 on, 2 vrr, -1 adaptive
    bool frame_interpolation = false;  bool frame_interpolation_set = false;
    i32 frame_interpolation_fps = 0;   bool frame_interpolation_fps_set = false;   // 0 follows the display
    // [launcher], [netplay]
    bool skip_launcher = false;        bool skip_launcher_set = false;
    std::string player_name;           bool player_name_set = false;
    std::string lobby_url;             bool lobby_url_set = false;
    // [video] again
    i32 aspect_w = 4, aspect_h = 3;    bool aspect_ratio_set = false;
    bool adaptive_view = false;        bool adaptive_view_set = false;
    bool rewind = false;               bool rewind_set = false;
    i32 rewind_depth = 50;             bool rewind_depth_set = false;        // 50, 100, 150 or 200
    i32 rewind_interval = 15;          bool rewind_interval_set = false;     // 1, 4, 8, 12 or 15
    // [hotkeys]: binding codes 0..2098151
    i32 rewind_pad = 1272;             bool rewind_pad_set = false;
    i32 save_state_menu_pad = 2040;    bool save_state_menu_pad_set = false;
    i32 fast_forward_pad = 1528;       bool fast_forward_pad_set = false;
    i32 fast_forward_toggle_pad = 0;   bool fast_forward_toggle_pad_set = false;
    // [audio]
    bool spu_hq = false;               bool spu_hq_set = false;
    i32 frequency = 44100;             bool frequency_set = false;           // 32000, 32040, 44100 or 48000
    // [bios], [disc], [memcard]: paths as written (not resolved here)
    std::filesystem::path bios_path;   bool bios_path_set = false;
    std::filesystem::path disc_path;   bool disc_path_set = false;
    i32 disc_selected = 1;             bool disc_selected_set = false;       // at least 1
    std::filesystem::path memcard_dir; bool memcard_dir_set = false;
    std::filesystem::path memcard_card1; bool memcard_card1_set = false;
    std::filesystem::path memcard_card2; bool memcard_card2_set = false;
    bool memcard_enable1 = true;       bool memcard_enable1_set = false;
    bool memcard_enable2 = true;       bool memcard_enable2_set = false;
    // [controller], per player 1..5
    std::string pad_device[SETTINGS_PLAYERS] = {"keyboard", "none", "none", "none", "none"};
    bool pad_device_set[SETTINGS_PLAYERS] = {};
    i32 pad_mode[SETTINGS_PLAYERS] = {1, 1, 1, 1, 1};   // 1 analog, 2 digital
    bool pad_mode_set[SETTINGS_PLAYERS] = {};
    i32 pad_deadzone[SETTINGS_PLAYERS] = {3277, 3277, 3277, 3277, 3277};   // 0..32767
    bool pad_deadzone_set[SETTINGS_PLAYERS] = {};
    i32 deadzone = 3277;               bool deadzone_set = false;
    bool multitap = true;              bool multitap_set = false;
    bool multitap_analog = true;       bool multitap_analog_set = false;
    // [localization], [quillon_timing]
    std::string language = "en";       bool language_set = false;
    std::string quillon_mode = "stock"; bool quillon_mode_set = false;
    i32 quillon_extra_early = 0;       bool quillon_extra_early_set = false;   // 0..60
    i32 quillon_extra_late = 0;        bool quillon_extra_late_set = false;    // 0..60
};

// The defaults for an empty path or a file that does not exist.
UserSettings config_load_settings_toml(const std::filesystem::path& path);
// Writes the canonical layout (only the values whose flag is set) whole:
// true when the file was written.
bool config_write_settings_toml(const std::filesystem::path& path, const UserSettings& settings);
// Sets one boolean key of [controller] in place, keeping every other line
// (the section is added when missing). The key is found however TOML lets
// it be spelt (blanks or tabs before the '=', quoted). False, with the
// file unchanged, for an empty key, a failed write, or an edit whose text
// would not parse back with the key set to `value`.
bool config_set_controller_flag(const std::filesystem::path& path, const char* key, bool value);

// "digital" 2; "analog" and "hybrid" 1; anything else `fallback` (any
// letter case).
i32 config_parse_settings_pad_mode(const std::string& text, i32 fallback);
// "digital" for 2, "analog" for anything else.
const char* config_pad_mode_name(i32 mode);
// `stored` relative to the settings file's folder when it lies inside it,
// with forward slashes.
std::string config_settings_relative_path(const std::filesystem::path& settings_path,
                                          const std::filesystem::path& stored);
