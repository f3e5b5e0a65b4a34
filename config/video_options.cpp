// The [video] section of game.toml. Enumerated words are compared exactly
// (case-sensitive) and quoted as given when refused.
#include <initializer_list>
#include <stdexcept>

#include <fmt/format.h>

#include "config/config_toml.h"
#include "config/config_values.h"

namespace fs = std::filesystem;

namespace {

// Copies the keys of the [video] table into a RuntimeOptions, checking each against its own words
// or range. An absent key leaves its field alone, so the defaults must be in place before
// config_read_video_section is called. That function runs three passes over the same table, for
// picture, geometry and presentation, and they share small typed readers. A refused value ends the
// read with an exception, and the keys read before it stay applied, so the caller should not use
// the options after a failure. The order of the reads decides which of several errors is reported.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// Several words may share one code, which is how a setting gets synonyms.
struct Word {
    const char* text;
    i32 code;
};

// Reads an enumerated word into `field`; `message` takes the word as given.
void read_word(const toml::value& v, const char* key, std::initializer_list<Word> words, i32* field,
               const char* message) {
    if (!v.contains(key)) return;
    // A value that is not a string throws inside this call, before any word is compared.
    std::string text = config_get_string(v, key);
    for (const Word& w : words) {
        if (text == w.text) {
            *field = w.code;
            return;
        }
    }
    // fmt::runtime is needed because the message is a parameter and cannot be checked at compile
    // time. A message without a placeholder also works: fmt ignores the spare argument.
    fail(fmt::format(fmt::runtime(message), text));
}

void read_flag(const toml::value& v, const char* key, bool* field) {
    if (v.contains(key)) *field = config_get_bool(v, key);
}

// An integer in lo..hi, checked on the full 64-bit value.
void read_ranged(const toml::value& v, const char* key, s64 lo, s64 hi, i32* field) {
    if (!v.contains(key)) return;
    s64 n = config_get_integer(v, key);
    // Checking before the cast matters: 4294967298 would narrow to 2 and pass as a supersampling
    // factor.
    if (!config_in_range(n, lo, hi)) fail(fmt::format("[video] {} out of range ({}..{}): {}", key, lo, hi, n));
    *field = (i32)n;
}

// The low 32 bits of an integer key (checks, if any, apply to those).
bool read_narrowed(const toml::value& v, const char* key, i32* out) {
    // The result tells the caller whether *out was written; it stays untouched when the key is
    // absent. 4294967300 arrives as 4, and 0x80010000 keeps its bits but becomes a negative i32.
    if (!v.contains(key)) return false;
    *out = (i32)(u32)(u64)config_get_integer(v, key);
    return true;
}

// An integer line count or a resolution word; every other value, whatever
// its TOML type, gets the key's own message.
void read_resolution(const toml::value& v, const char* key, i32* field) {
    if (!v.contains(key)) return;
    const toml::value& value = toml::find(v, key);
    if (value.is_integer()) {
        s64 n = value.as_integer();
        // The number 1 is refused although it is a resolution code: it stands for native, which
        // has to be given as a word.
        if (config_in_range(n, 2, 8640)) {
            *field = (i32)n;
            return;
        }
    } else if (value.is_string()) {
        std::string text = toml::get<std::string>(value);
        i32 code;
        // The parser takes a C string and would stop at an embedded NUL, so "4k" followed by a NUL
        // and more text would pass as "4k" without this test.
        if (text.find('\0') == std::string::npos && config_parse_resolution(text.c_str(), &code)) {
            *field = code;
            return;
        }
    }
    // Reached by floats, booleans, numbers outside the range and unknown words alike.
    fail(fmt::format("[video] {} must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a number of lines",
                     key));
}

void read_picture(RuntimeOptions& o, const toml::value& v, const fs::path& project_root) {
    read_ranged(v, "supersampling", 1, 32, &o.supersampling);
    read_ranged(v, "depth24_trailing_margin", 0, 64, &o.depth24_trailing_margin);
    read_resolution(v, "internal_resolution", &o.internal_resolution);
    read_flag(v, "dynamic_resolution", &o.dynamic_resolution);
    read_resolution(v, "dynamic_resolution_min", &o.dynamic_resolution_min);
    read_ranged(v, "resolution_reference_lines", 120, 1024, &o.resolution_reference_lines);
    read_ranged(v, "window_width", 640, 7680, &o.window_width);
    read_flag(v, "antialiasing", &o.antialiasing);
    read_word(v, "antialiasing_mode", {{"off", 0}, {"fxaa", 1}, {"fxaa_hq", 2}}, &o.antialiasing_mode,
              "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": {}");
    if (v.contains("bloom")) {
        double d = config_read_floating(v, "bloom");
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        // The supersample check below has the same form.
        if (!(d >= 0.0 && d <= 2.0)) fail(fmt::format("[video] bloom out of range (0.0..2.0): {}", d));
        o.bloom = (float)d;
    }
    if (v.contains("post_shader")) {
        std::string text = config_get_string(v, "post_shader");
        // An empty string counts as not given and leaves the field as it was.
        if (!text.empty()) o.post_shader = config_join_path(project_root, text);
    }
    if (v.contains("supersample")) {
        double d = config_read_floating(v, "supersample");
        if (!(d >= 1.0 && d <= 4.0)) fail(fmt::format("[video] supersample out of range (1.0..4.0): {}", d));
        // Stored in thousandths, rounded to nearest: 1.5 gives 1500, and 2.0006 gives 2000.6 +
        // 0.5, cut to 2001.
        o.supersample_milli = (i32)(d * 1000.0 + 0.5);
    }
    // The codes skip 2; they must match what texture_name writes to the settings file.
    read_word(v, "texture_filtering", {{"nearest", 0}, {"bilinear", 1}, {"xbr", 3}}, &o.texture_filtering,
              "[video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": {}");
    read_word(v, "fmv_filter", {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}}, &o.fmv_filter,
              "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": {}");
    read_word(v, "renderer", {{"software", 0}, {"opengl", 1}, {"vulkan", 2}}, &o.renderer,
              "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": {}");
}

void read_geometry(RuntimeOptions& o, const toml::value& v) {
    read_flag(v, "offer_vulkan", &o.offer_vulkan);
    read_flag(v, "geometry_correction", &o.geometry_correction);
    read_flag(v, "perspective_texturing", &o.perspective_texturing);
    read_flag(v, "pgxp_cpu_mode", &o.pgxp_cpu_mode);
    if (v.contains("pgxp_tolerance")) {
        o.pgxp_tolerance = config_read_floating(v, "pgxp_tolerance");
        // Records that the key was present, so that a given value can be told from a default that
        // happens to be equal.
        o.pgxp_tolerance_set = true;
    }
    if (v.contains("pgxp_position_fallback")) {
        o.pgxp_position_fallback = config_get_bool(v, "pgxp_position_fallback");
        o.pgxp_position_fallback_set = true;
    }
    read_flag(v, "pgxp_preserve_projection", &o.pgxp_preserve_projection);
    read_flag(v, "fmv_chroma_smoothing", &o.fmv_chroma_smoothing);
    read_word(v, "texture_lod", {{"off", 0}, {"mipmap", 1}}, &o.texture_lod,
              "[video] texture_lod must be \"off\" or \"mipmap\": {}");
    i32 aniso;
    // Read into a local first, so a refused number does not reach the options. The same is done
    // for fmv_skip_no_xa_hold and frame_interpolation_fps.
    if (read_narrowed(v, "anisotropic_filtering", &aniso)) {
        if (aniso < 1 || aniso > 16) fail(fmt::format("[video] anisotropic_filtering must be 1..16: {}", aniso));
        o.anisotropic_filtering = aniso;
    }
    read_flag(v, "accurate_blending", &o.accurate_blending);
    // "scaled" is accepted as another word for "on", though the message does not list it.
    read_word(v, "dithering", {{"off", 0}, {"on", 1}, {"scaled", 1}, {"fine", 2}}, &o.dithering,
              "[video] dithering must be \"on\", \"fine\" or \"off\": {}");
    read_flag(v, "pgxp_depth_buffer", &o.pgxp_depth_buffer);
    read_flag(v, "pgxp_color_correction", &o.pgxp_color_correction);
    // No range is checked here; the number is stored as read.
    if (v.contains("pgxp_depth_threshold")) o.pgxp_depth_threshold = config_read_floating(v, "pgxp_depth_threshold");
    read_word(v, "pgxp_seam", {{"off", 0}, {"fine", 1}, {"wide", 2}}, &o.pgxp_seam,
              "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\"");
    read_flag(v, "pgxp_mod_only", &o.pgxp_mod_only);
}

void read_presentation(RuntimeOptions& o, const toml::value& v) {
    read_word(v, "crt_filter", {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}}, &o.crt_filter,
              "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": {}");
    read_flag(v, "scanlines", &o.scanlines);
    if (v.contains("scanline_strength")) {
        double d = config_read_floating(v, "scanline_strength");
        // Clamped without complaint; NaN, which no clamp orders, counts as 0.
        o.scanline_strength = d >= 0.0 ? (d > 1.0 ? 1.0 : d) : 0.0;
    }
    read_flag(v, "auto_skip_fmv", &o.auto_skip_fmv);
    read_flag(v, "offer_skip_fmv", &o.offer_skip_fmv);
    // These three take any 32-bit pattern without a range check, so an absent key is the only case
    // that leaves the field alone.
    read_narrowed(v, "fmv_skip_total_table", &o.fmv_skip_total_table);
    read_narrowed(v, "fmv_skip_movie_id", &o.fmv_skip_movie_id);
    read_narrowed(v, "fmv_skip_end_total", &o.fmv_skip_end_total);
    read_flag(v, "fmv_skip_no_xa", &o.fmv_skip_no_xa);
    i32 hold;
    if (read_narrowed(v, "fmv_skip_no_xa_hold", &hold)) {
        if (hold < 4 || hold > 3600) fail("[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks");
        o.fmv_skip_no_xa_hold = hold;
    }
    read_flag(v, "low_latency_input", &o.low_latency_input);
    read_flag(v, "texture_window_batching", &o.texture_window_batching);
    read_flag(v, "render_thread", &o.render_thread);
    read_flag(v, "present_thread", &o.present_thread);
    read_flag(v, "frame_generation", &o.frame_generation);
    read_word(v, "frame_generation_method", {{"redraw", 0}, {"reprojection", 1}}, &o.frame_generation_method,
              "[video] frame_generation_method must be \"redraw\"|\"reprojection\": {}");
    // Both "off" and "immediate" give 0, and both "on" and "vsync" give 1. vsync_name in the
    // settings writer must stay in step with these codes.
    read_word(v, "vsync", {{"off", 0}, {"immediate", 0}, {"on", 1}, {"vsync", 1}, {"adaptive", -1}, {"vrr", 2}},
              &o.vsync, "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": {}");
    read_flag(v, "frame_interpolation", &o.frame_interpolation);
    i32 fps;
    if (read_narrowed(v, "frame_interpolation_fps", &fps)) {
        // 0 is exempt from the lower limit: 0 and 90 pass, while 60 and negative numbers are
        // refused.
        if (fps != 0 && fps < 90) fail("[video] frame_interpolation_fps must be 0 (display) or >= 90");
        o.frame_interpolation_fps = fps;
    }
    read_flag(v, "offer_frame_interpolation", &o.offer_frame_interpolation);
    if (v.contains("aspect_ratio")) {
        std::string text = config_get_string(v, "aspect_ratio");
        // The parser fills both halves of the ratio; when it refuses the text, the exception keeps
        // the options from being used.
        if (!config_parse_aspect_ratio(text, &o.aspect_w, &o.aspect_h))
            fail(fmt::format("[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 "
                             "(e.g. \"4:3\", \"16:9\"): {}",
                             text));
    }
}

}  // namespace

void config_read_video_section(RuntimeOptions& out, const toml::value& video, const fs::path& project_root) {
    // The passes read different keys, so none depends on what another has stored.
    read_picture(out, video, project_root);
    read_geometry(out, video);
    read_presentation(out, video);
}
