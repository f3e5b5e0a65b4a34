// The lenient settings.toml reader. Each key is read on its own: a wrong
// TOML type or a refused value drops that key alone, silently. Only a
// section name bound to something other than a table escapes (its first
// lookup raises the TOML library's type error outside any key's guard).
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <system_error>

#include "config/config_toml.h"
#include "config/config_values.h"
#include "config/settings.h"

namespace fs = std::filesystem;

namespace {

// Runs `read` on the key's value when present; any standard exception in it
// (the library's type error, mostly) skips the key.
template <class F>
void with_key(const toml::value& t, const char* key, F read) {
    // Stays outside the try on purpose: a section that is not a table makes this test throw, and
    // moving it inside would hide that from the caller. For a real table an absent key just
    // returns, leaving default and flag alone.
    if (!t.contains(key)) return;
    // Nothing is rolled back when the callback throws, so each callback must convert the value
    // before it writes a field and raise the flag last.
    try {
        read(toml::find(t, key));
    } catch (const std::exception&) {
    }
}

// The conversion throws before either write, so "true" in quotes or the number 1 changes neither
// field nor flag.
void read_bool(const toml::value& t, const char* key, bool* field, bool* set) {
    with_key(t, key, [&](const toml::value& v) {
        *field = v.as_boolean();
        *set = true;
    });
}

// An integer tested on its full value.
void read_ranged(const toml::value& t, const char* key, s64 lo, s64 hi, i32* field, bool* set) {
    with_key(t, key, [&](const toml::value& v) {
        const s64 n = v.as_integer();
        // The test has to come before the cast. With limits 1 and 32, 4294967297 is refused here,
        // whereas its low 32 bits alone would read as 1 and pass.
        if (!config_in_range(n, lo, hi)) return;
        *field = (i32)n;
        *set = true;
    });
}

// Keeps the low 32 bits, so 4294967298 becomes 2 and 4294967295 becomes -1. Readers that use it
// apply their checks to the wrapped result, unlike read_ranged.
i32 narrow(s64 n) { return (i32)(u32)(u64)n; }

// One accepted spelling and the code stored for it. Several spellings may share a code.
struct Word {
    const char* text;
    i32 code;
};

// The array reference lets the compiler supply the table length, so adding a word needs no count.
// The comparison is exact and case-sensitive: "Vulkan" does not match "vulkan", and an unmatched
// word leaves field and flag as they were.
template <size_t N>
void read_word(const toml::value& t, const char* key, const Word (&words)[N], i32* field, bool* set) {
    with_key(t, key, [&](const toml::value& v) {
        const std::string& text = v.as_string().str;
        for (const Word& w : words) {
            if (text == w.text) {
                *field = w.code;
                *set = true;
                return;
            }
        }
    });
}

// Only a non-empty text counts as given.
void read_text(const toml::value& t, const char* key, std::string* field, bool* set) {
    with_key(t, key, [&](const toml::value& v) {
        const std::string& text = v.as_string().str;
        // An empty text is treated like a missing key, so defaults such as the language "en" or
        // the device "keyboard" survive it.
        if (text.empty()) return;
        *field = text;
        *set = true;
    });
}

// Goes through read_text to share its rule on empty texts, using a local flag so that the path is
// replaced only once a text has been accepted.
void read_path(const toml::value& t, const char* key, fs::path* field, bool* set) {
    std::string text;
    bool given = false;
    read_text(t, key, &text, &given);
    if (!given) return;
    *field = fs::path(text);
    *set = true;
}

// A line count in 2..8640 or a resolution word.
void read_resolution(const toml::value& t, const char* key, i32* field, bool* set) {
    with_key(t, key, [&](const toml::value& v) {
        // The type has to be tested first because both forms are legal. The integer 1 is refused
        // although 1 is also the stored code for native: codes can come only from words. A value
        // that is neither integer nor string throws in as_string and the key is dropped.
        if (v.is_integer()) {
            const s64 n = v.as_integer();
            if (!config_in_range(n, 2, 8640)) return;
            *field = (i32)n;
            *set = true;
            return;
        }
        i32 code = 0;
        if (!config_parse_resolution(v.as_string().str.c_str(), &code)) return;
        *field = code;
        *set = true;
    });
}

// The nearest of `steps` (ascending); a tie goes to the smaller.
template <size_t N>
i32 snap(i32 value, const i32 (&steps)[N]) {
    // Values beyond the ends land on the nearest end: with steps 50, 100, 150, 200, a value of
    // 1000 gives 200 and -7 gives 50.
    i32 best = steps[0];
    // The strict comparison on ascending steps makes ties go down: 75 is 25 away from both 50 and
    // 100 and stays at 50. The differences are taken in 64 bits because a value near the 32-bit
    // minimum would overflow in 32.
    for (i32 s : steps)
        if (std::llabs((s64)value - s) < std::llabs((s64)value - best)) best = s;
    return best;
}

// Any integer counts as given, since an odd value is moved to a step instead of being refused.
// Only a wrong type leaves the flag unset.
template <size_t N>
void read_snapped(const toml::value& t, const char* key, const i32 (&steps)[N], i32* field, bool* set) {
    with_key(t, key, [&](const toml::value& v) {
        *field = snap(narrow(v.as_integer()), steps);
        *set = true;
    });
}

// A 32-bit integer, else a boolean; 3 and above (unsigned) become 0.
void read_fullscreen(const toml::value& t, UserSettings& s) {
    if (!t.contains("fullscreen")) return;
    const toml::value& v = toml::find(t, "fullscreen");
    i32 mode;
    // Both types are checked before conversion, so no accessor can throw here and the key needs no
    // with_key guard.
    if (v.is_integer()) mode = narrow(v.as_integer());
    else if (v.is_boolean()) mode = v.as_boolean() ? 1 : 0;
    else return;
    // The unsigned comparison catches negatives too: -1 becomes 4294967295 and is stored as 0. The
    // flag is still raised, so an out-of-range number counts as an explicit 0.
    s.fullscreen = (u32)mode >= 3 ? 0 : mode;
    s.fullscreen_set = true;
}

// Each key writes its own fields, so the reads may be reordered freely. The codes in the word
// tables must stay in step with those listed in the settings header.
void read_video(const toml::value& t, UserSettings& s) {
    static const Word renderers[] = {{"software", 0}, {"opengl", 1}, {"vulkan", 2}};
    static const Word textures[] = {{"xbr", 3}, {"bilinear", 1}, {"nearest", 0}};
    static const Word fmv[] = {{"sharp", 2}, {"bilinear", 1}, {"nearest", 0}, {"bicubic", 3}};
    static const Word crt[] = {{"composite", 2}, {"trinitron", 3}, {"raw", 0}, {"crt", 1}};
    static const Word vsync[] = {{"on", 1}, {"off", 0}, {"vrr", 2}, {"vsync", 1}, {"adaptive", -1}, {"immediate", 0}};
    static const i32 depths[] = {50, 100, 150, 200};
    static const i32 intervals[] = {1, 4, 8, 12, 15};
    read_word(t, "renderer", renderers, &s.renderer, &s.renderer_set);
    read_ranged(t, "supersampling", 1, 32, &s.supersampling, &s.supersampling_set);
    read_resolution(t, "internal_resolution", &s.internal_resolution, &s.internal_resolution_set);
    read_bool(t, "dynamic_resolution", &s.dynamic_resolution, &s.dynamic_resolution_set);
    read_resolution(t, "dynamic_resolution_min", &s.dynamic_resolution_min, &s.dynamic_resolution_min_set);
    read_ranged(t, "window_width", 640, 7680, &s.window_width, &s.window_width_set);
    read_bool(t, "antialiasing", &s.antialiasing, &s.antialiasing_set);
    read_word(t, "texture_filtering", textures, &s.texture_filtering, &s.texture_filtering_set);
    read_word(t, "fmv_filter", fmv, &s.fmv_filter, &s.fmv_filter_set);
    read_bool(t, "geometry_correction", &s.geometry_correction, &s.geometry_correction_set);
    read_bool(t, "perspective_texturing", &s.perspective_texturing, &s.perspective_texturing_set);
    read_word(t, "crt_filter", crt, &s.crt_filter, &s.crt_filter_set);
    read_bool(t, "scanlines", &s.scanlines, &s.scanlines_set);
    // Out-of-range strengths are clamped and still count as given: 1.5 is stored as 1.0 and -0.2
    // as 0.0. The value is read again through config_read_floating, so the callback ignores its
    // argument.
    with_key(t, "scanline_strength", [&](const toml::value&) {
        const double v = config_read_floating(t, "scanline_strength");
        s.scanline_strength = v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v;
        s.scanline_strength_set = true;
    });
    with_key(t, "fov_scale", [&](const toml::value&) {
        s.fov_scale = config_read_floating(t, "fov_scale");   // the geometry module checks its own range
        s.fov_scale_set = true;
    });
    read_bool(t, "auto_skip_fmv", &s.auto_skip_fmv, &s.auto_skip_fmv_set);
    read_bool(t, "turbo_loads", &s.turbo_loads, &s.turbo_loads_set);
    read_bool(t, "fast_boot", &s.fast_boot, &s.fast_boot_set);
    read_bool(t, "bios_hle", &s.bios_hle, &s.bios_hle_set);
    read_fullscreen(t, s);
    read_bool(t, "low_latency_input", &s.low_latency_input, &s.low_latency_input_set);
    read_bool(t, "render_thread", &s.render_thread, &s.render_thread_set);
    read_bool(t, "present_thread", &s.present_thread, &s.present_thread_set);
    read_bool(t, "frame_generation", &s.frame_generation, &s.frame_generation_set);
    read_word(t, "vsync", vsync, &s.vsync, &s.vsync_set);
    read_bool(t, "frame_interpolation", &s.frame_interpolation, &s.frame_interpolation_set);
    with_key(t, "frame_interpolation_fps", [&](const toml::value& v) {
        // Stored whatever it is; only 0 (follow the display) or 90 and up count as given.
        s.frame_interpolation_fps = narrow(v.as_integer());
        // With 60 the field holds 60 but the flag stays false, so start-up does not copy it; 120
        // raises the flag.
        s.frame_interpolation_fps_set = s.frame_interpolation_fps == 0 || s.frame_interpolation_fps >= 90;
    });
    // One flag covers both numbers, and it takes the parser's verdict directly.
    with_key(t, "aspect_ratio", [&](const toml::value& v) {
        s.aspect_ratio_set = config_parse_aspect_ratio(v.as_string().str, &s.aspect_w, &s.aspect_h);
    });
    read_bool(t, "adaptive_view", &s.adaptive_view, &s.adaptive_view_set);
    read_bool(t, "rewind", &s.rewind, &s.rewind_set);
    read_snapped(t, "rewind_depth", depths, &s.rewind_depth, &s.rewind_depth_set);
    read_snapped(t, "rewind_interval", intervals, &s.rewind_interval, &s.rewind_interval_set);
}

void read_audio(const toml::value& t, UserSettings& s) {
    with_key(t, "frequency", [&](const toml::value& v) {
        const i32 hz = narrow(v.as_integer());
        // Only these exact rates are taken; a nearby one such as 44000 is dropped, not rounded as
        // the rewind steps are.
        if (hz != 32000 && hz != 32040 && hz != 44100 && hz != 48000) return;
        s.frequency = hz;
        s.frequency_set = true;
    });
    read_bool(t, "spu_hq", &s.spu_hq, &s.spu_hq_set);
}

void read_hotkeys(const toml::value& t, UserSettings& s) {
    // The inclusive upper limit shared by all four bindings. A code outside it is dropped and that
    // hotkey keeps its default.
    const s64 top = 2098151;
    read_ranged(t, "rewind_pad", 0, top, &s.rewind_pad, &s.rewind_pad_set);
    read_ranged(t, "save_state_menu_pad", 0, top, &s.save_state_menu_pad, &s.save_state_menu_pad_set);
    read_ranged(t, "fast_forward_pad", 0, top, &s.fast_forward_pad, &s.fast_forward_pad_set);
    read_ranged(t, "fast_forward_toggle_pad", 0, top, &s.fast_forward_toggle_pad, &s.fast_forward_toggle_pad_set);
}

void read_disc(const toml::value& t, UserSettings& s) {
    read_path(t, "path", &s.disc_path, &s.disc_path_set);
    with_key(t, "selected", [&](const toml::value& v) {
        const i32 n = narrow(v.as_integer());
        // Zero and negatives become disc 1 and still count as given. There is no upper check
        // against the number of discs here.
        s.disc_selected = n < 2 ? 1 : n;
        s.disc_selected_set = true;
    });
}

// Paths and enable switches are independent: turning a card off does not discard its path.
void read_memcard(const toml::value& t, UserSettings& s) {
    read_path(t, "dir", &s.memcard_dir, &s.memcard_dir_set);
    read_path(t, "card1", &s.memcard_card1, &s.memcard_card1_set);
    read_path(t, "card2", &s.memcard_card2, &s.memcard_card2_set);
    read_bool(t, "enable1", &s.memcard_enable1, &s.memcard_enable1_set);
    read_bool(t, "enable2", &s.memcard_enable2, &s.memcard_enable2_set);
}

void read_quillon_timing(const toml::value& t, UserSettings& s) {
    with_key(t, "mode", [&](const toml::value& v) {
        // Lowered before the comparison, so "Custom" is accepted, and the lowered form is what
        // gets stored. An unknown word leaves the default mode and an unset flag.
        const std::string mode = config_lower_ascii(v.as_string().str);
        for (const char* known : {"off", "easy", "stock", "medium", "custom", "permissive"}) {
            if (mode == known) {
                s.quillon_mode = mode;
                s.quillon_mode_set = true;
            }
        }
    });
    // Both extras are read whatever the mode is, so they are kept even when the mode is not
    // "custom".
    read_ranged(t, "extra_early", 0, 60, &s.quillon_extra_early, &s.quillon_extra_early_set);
    read_ranged(t, "extra_late", 0, 60, &s.quillon_extra_late, &s.quillon_extra_late_set);
}

// Order matters twice: a player's analog key is read before the mode key that may replace it, and
// all per-player dead zones are read before the shared one fills the gaps.
void read_controller(const toml::value& t, UserSettings& s) {
    for (int p = 0; p < SETTINGS_PLAYERS; ++p) {
        const std::string n = "p" + std::to_string(p + 1);
        // The temporary key text lives until the call ends, which is enough because the lookup
        // finishes within it.
        read_text(t, (n + "_device").c_str(), &s.pad_device[p], &s.pad_device_set[p]);
        with_key(t, (n + "_analog").c_str(), [&](const toml::value& v) {
            s.pad_mode[p] = v.as_boolean() ? 1 : 2;
            s.pad_mode_set[p] = true;
        });
        // Whatever the word, the mode key is taken: it wins over the analog key.
        with_key(t, (n + "_mode").c_str(), [&](const toml::value& v) {
            // The fallback of 1 means an unknown word gives analog, even after p1_analog = false
            // had set 2. A mode that is not a string throws first, so the analog key's result
            // stands.
            s.pad_mode[p] = config_parse_settings_pad_mode(v.as_string().str, 1);
            s.pad_mode_set[p] = true;
        });
        read_ranged(t, (n + "_deadzone").c_str(), 0, 32767, &s.pad_deadzone[p], &s.pad_deadzone_set[p]);
    }
    read_bool(t, "multitap", &s.multitap, &s.multitap_set);
    read_bool(t, "multitap_analog", &s.multitap_analog, &s.multitap_analog_set);
    read_ranged(t, "deadzone", 0, 32767, &s.deadzone, &s.deadzone_set);
    // Without a valid shared value, players lacking their own keep the built-in default and an
    // unset flag.
    if (!s.deadzone_set) return;
    for (int p = 0; p < SETTINGS_PLAYERS; ++p) {
        // With deadzone = 5000 and p1_deadzone = 2000, player 1 keeps 2000 and players 2 to 5 get
        // 5000 with their flags raised. A refused per-player value is also filled this way.
        if (s.pad_deadzone_set[p]) continue;
        s.pad_deadzone[p] = s.deadzone;
        s.pad_deadzone_set[p] = true;
    }
}

void read_sections(const toml::value& root, UserSettings& s) {
    const struct {
        const char* name;
        // A plain function pointer, so the lambdas in the table must capture nothing; they reach
        // the settings through the parameter.
        void (*read)(const toml::value&, UserSettings&);
    } sections[] = {
        {"video", read_video},
        {"audio", read_audio},
        {"hotkeys", read_hotkeys},
        {"launcher", [](const toml::value& t, UserSettings& u) { read_bool(t, "skip_launcher", &u.skip_launcher, &u.skip_launcher_set); }},
        {"netplay",
         [](const toml::value& t, UserSettings& u) {
             read_text(t, "player_name", &u.player_name, &u.player_name_set);
             read_text(t, "lobby_url", &u.lobby_url, &u.lobby_url_set);
         }},
        {"bios", [](const toml::value& t, UserSettings& u) { read_path(t, "path", &u.bios_path, &u.bios_path_set); }},
        {"disc", read_disc},
        {"memcard", read_memcard},
        {"localization", [](const toml::value& t, UserSettings& u) { read_text(t, "language", &u.language, &u.language_set); }},
        {"quillon_timing", read_quillon_timing},
        {"controller", read_controller},
    };
    // A missing section is skipped and its fields stay at their defaults. Section names not in the
    // table are ignored.
    for (const auto& sec : sections)
        if (root.contains(sec.name)) sec.read(toml::find(root, sec.name), s);
}

}  // namespace

UserSettings config_load_settings_toml(const fs::path& path) {
    UserSettings s;
    if (path.empty()) return s;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // The error_code overload reports failure without throwing. A path whose status cannot be
    // obtained is handled like a missing file: defaults, with parse_failed still false.
    if (ec || st.type() == fs::file_type::not_found) return s;
    toml::value root;
    try {
        fs::path absolute;
        root = config_parse_toml_file(path, "settings not found: ", &absolute);
    } catch (const std::exception&) {
        // No section has been read yet, so the result holds pure defaults plus this flag.
        s.parse_failed = true;
        return s;
    }
    // Kept out of the try above so that a section of the wrong type reaches the caller as an
    // exception instead of being reported as a parse failure.
    read_sections(root, s);
    return s;
}

// "hybrid" has no code of its own and shares 1 with "analog". The caller's fallback decides what
// an unknown or empty word means.
i32 config_parse_settings_pad_mode(const std::string& text, i32 fallback) {
    const std::string mode = config_lower_ascii(text);
    if (mode == "digital") return 2;
    if (mode == "analog" || mode == "hybrid") return 1;
    return fallback;
}
