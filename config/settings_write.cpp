// The canonical settings.toml layout (what the launcher writes) and the
// in-place editor of one [controller] flag. Both replace the file whole
// through a temporary name, so an interrupted write never leaves a broken
// settings file behind.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "config/config_toml.h"
#include "config/relative_path.h"
#include "config/settings.h"
#include "platform/atomic_file.h"

namespace fs = std::filesystem;

namespace {

// Turns a UserSettings into TOML text, and changes a single key inside a settings file that
// already exists. The full write goes through settings_text, which collects lines in Section
// bodies and emits a key only when its _set flag is on, so unset values stay with the lower
// layers. The single-key path splits the file into lines, lets edit_section replace or insert one
// of them, then has reads_back parse the result before anything reaches the disk. Both paths build
// the complete text in memory first and finish in platform_write_file_atomic.
const char* bool_text(bool b) { return b ? "true" : "false"; }

// A TOML basic string. Ordinary text comes out as it is; a quote, a
// backslash or a control character is escaped so the file stays readable.
std::string quoted(const std::string& text) {
    // Works byte by byte, so the bytes of a multi-byte UTF-8 character fall through to the default
    // case and are copied unchanged.
    std::string out = "\"";
    // The unsigned type matters for the control test below: as a signed char, byte 0xC3 would be
    // negative, count as less than 0x20 and be escaped.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04X", c);
                out += esc;
            } else {
                out += (char)c;
            }
        }
    }
    return out + "\"";
}

// The stream's default form: six significant digits, no trailing zeros.
std::string number(double v) {
    // 0.35 stays 0.35, but 1.0 comes out as 1, which is a TOML integer. A reader of these keys
    // therefore has to accept integers as well, as config_read_floating does.
    std::ostringstream s;
    s << v;
    return s.str();
}

// A resolution by name, as a bare line count, or nothing at all.
bool resolution_text(i32 code, std::string* out) {
    static const struct {
        i32 code;
        const char* name;
    } names[] = {{1, "native"}, {720, "720p"}, {1080, "1080p"}, {1440, "1440p"},
                 {2160, "4k"},  {2880, "5k"},  {4320, "8k"},    {-1, "display"}};
    // Names are tried before the range: -1 and 1 lie outside it and would be refused, and 1080
    // would come out as a bare number instead of "1080p".
    for (const auto& n : names) {
        if (n.code == code) {
            *out = quoted(n.name);
            return true;
        }
    }
    // The same 2..8640 that read_resolution accepts as a line count, so 900 is written as 900. Any
    // other code leaves *out untouched, and the caller drops the line.
    if (code < 2 || code > 8640) return false;
    *out = std::to_string(code);
    return true;
}

// These five turn codes back into the words that the [video] reader accepts. An unknown code falls
// to the last word of its chain, so the output is a valid word whatever the field holds.
const char* renderer_name(i32 r) { return r == 2 ? "vulkan" : r == 1 ? "opengl" : "software"; }
// Code 2 has no word of its own and is written as bilinear.
const char* texture_name(i32 t) { return t == 3 ? "xbr" : t == 0 ? "nearest" : "bilinear"; }
const char* fmv_name(i32 f) { return f == 0 ? "nearest" : f == 1 ? "bilinear" : f == 2 ? "sharp" : "bicubic"; }
const char* crt_name(i32 c) { return c == 1 ? "crt" : c == 2 ? "composite" : c == 3 ? "trinitron" : "raw"; }
// The order of the tests matters only for reading: 0, any negative value and 2 are disjoint, and
// what is left, 1 included, becomes "on". The reader's other spelling of 0, "off", is not produced
// here.
const char* vsync_name(i32 v) { return v == 0 ? "immediate" : v < 0 ? "adaptive" : v == 2 ? "vrr" : "on"; }

// One section's lines; a section with no line is left out unless forced.
struct Section {
    std::string body;
    // The text argument carries the key, its padding and the equals sign. The value must already
    // be valid TOML, so strings have to go through quoted first.
    void line(bool set, const char* text, const std::string& value) {
        if (set) body += text + value + "\n";
    }
    // The std::string wrapper is needed. A plain const char* converts to bool more readily than to
    // std::string, so without it this overload would call itself without end. Callers must not
    // pass a bare C string as a value for the same reason.
    void line(bool set, const char* text, bool value) { line(set, text, std::string(bool_text(value))); }
    void line(bool set, const char* text, i32 value) { line(set, text, std::to_string(value)); }
};

// Value arguments are computed before line looks at the flag, so the name lookups and conversions
// here run for unset fields too and must accept whatever those hold.
std::string video_section(const UserSettings& s) {
    Section v;
    std::string res;
    v.line(s.renderer_set, "renderer          = ", quoted(renderer_name(s.renderer)));
    v.line(s.supersampling_set, "supersampling     = ", s.supersampling);
    // line takes res by reference and reads it only after resolution_text has filled it, so the
    // order in which the arguments are evaluated does not matter. When the code has no spelling,
    // the condition is false and the line is left out.
    v.line(s.internal_resolution_set && resolution_text(s.internal_resolution, &res), "internal_resolution = ", res);
    v.line(s.dynamic_resolution_set, "dynamic_resolution = ", s.dynamic_resolution);
    // res may still hold the text of internal_resolution here, but it is used only if this second
    // call succeeded and overwrote it.
    v.line(s.dynamic_resolution_min_set && resolution_text(s.dynamic_resolution_min, &res), "dynamic_resolution_min = ",
           res);
    v.line(s.window_width_set, "window_width      = ", s.window_width);
    v.line(s.antialiasing_set, "antialiasing      = ", s.antialiasing);
    v.line(s.texture_filtering_set, "texture_filtering = ", quoted(texture_name(s.texture_filtering)));
    v.line(s.fmv_filter_set, "fmv_filter        = ", quoted(fmv_name(s.fmv_filter)));
    v.line(s.geometry_correction_set, "geometry_correction   = ", s.geometry_correction);
    v.line(s.perspective_texturing_set, "perspective_texturing = ", s.perspective_texturing);
    v.line(s.crt_filter_set, "crt_filter        = ", quoted(crt_name(s.crt_filter)));
    v.line(s.scanlines_set, "scanlines         = ", s.scanlines);
    v.line(s.scanline_strength_set, "scanline_strength = ", number(s.scanline_strength));
    v.line(s.fov_scale_set, "fov_scale         = ", number(s.fov_scale));
    v.line(s.auto_skip_fmv_set, "auto_skip_fmv     = ", s.auto_skip_fmv);
    v.line(s.fast_boot_set, "fast_boot         = ", s.fast_boot);
    v.line(s.bios_hle_set, "bios_hle          = ", s.bios_hle);
    v.line(s.fullscreen_set, "fullscreen        = ", s.fullscreen);
    v.line(s.low_latency_input_set, "low_latency_input = ", s.low_latency_input);
    v.line(s.render_thread_set, "render_thread = ", s.render_thread);
    v.line(s.present_thread_set, "present_thread = ", s.present_thread);
    v.line(s.frame_generation_set, "frame_generation = ", s.frame_generation);
    v.line(s.vsync_set, "vsync             = ", quoted(vsync_name(s.vsync)));
    v.line(s.frame_interpolation_set, "frame_interpolation = ", s.frame_interpolation);
    v.line(s.frame_interpolation_fps_set, "frame_interpolation_fps = ", s.frame_interpolation_fps);
    // Width 16 and height 9 give "16:9", the W:H form that the aspect_ratio reader expects.
    v.line(s.aspect_ratio_set, "aspect_ratio      = ",
           quoted(std::to_string(s.aspect_w) + ":" + std::to_string(s.aspect_h)));
    v.line(s.adaptive_view_set, "adaptive_view     = ", s.adaptive_view);
    v.line(s.rewind_set, "rewind            = ", s.rewind);
    v.line(s.rewind_depth_set, "rewind_depth      = ", s.rewind_depth);
    v.line(s.rewind_interval_set, "rewind_interval   = ", s.rewind_interval);
    return v.body;
}

std::string controller_section(const UserSettings& s) {
    Section c;
    // Players count from 0 in the arrays and from 1 in the keys: index 0 writes p1_device, p1_mode
    // and p1_deadzone.
    for (int p = 0; p < SETTINGS_PLAYERS; ++p) {
        const std::string n = "p" + std::to_string(p + 1);
        c.line(s.pad_device_set[p], (n + "_device = ").c_str(), quoted(s.pad_device[p]));
        c.line(s.pad_mode_set[p], (n + "_mode   = ").c_str(), quoted(config_pad_mode_name(s.pad_mode[p])));
        c.line(s.pad_deadzone_set[p], (n + "_deadzone = ").c_str(), s.pad_deadzone[p]);
    }
    c.line(s.multitap_set, "multitap  = ", s.multitap);
    c.line(s.multitap_analog_set, "multitap_analog = ", s.multitap_analog);
    // The shared key follows player 1 when that player has a deadzone of its own; s.deadzone is
    // used only otherwise. Either flag is enough to write the line.
    c.line(s.deadzone_set || s.pad_deadzone_set[0], "deadzone  = ", s.pad_deadzone_set[0] ? s.pad_deadzone[0] : s.deadzone);
    return c.body;
}

std::string settings_text(const fs::path& path, const UserSettings& s) {
    // Paths are stored relative to the folder of the settings file, so that folder can move
    // together with what it refers to.
    auto rel = [&](const fs::path& p) { return quoted(config_settings_relative_path(path, p)); };
    Section audio, hotkeys, launcher, netplay, bios, disc, memcard, localization, quillon;
    audio.line(s.frequency_set, "frequency = ", s.frequency);
    audio.line(s.spu_hq_set, "spu_hq = ", s.spu_hq);
    hotkeys.line(s.rewind_pad_set, "rewind_pad = ", s.rewind_pad);
    hotkeys.line(s.save_state_menu_pad_set, "save_state_menu_pad = ", s.save_state_menu_pad);
    hotkeys.line(s.fast_forward_pad_set, "fast_forward_pad = ", s.fast_forward_pad);
    hotkeys.line(s.fast_forward_toggle_pad_set, "fast_forward_toggle_pad = ", s.fast_forward_toggle_pad);
    launcher.line(s.skip_launcher_set, "skip_launcher = ", s.skip_launcher);
    // An empty name or URL is left out even when its flag is on, so the file does not override
    // another layer with an empty string.
    netplay.line(s.player_name_set && !s.player_name.empty(), "player_name = ", quoted(s.player_name));
    netplay.line(s.lobby_url_set && !s.lobby_url.empty(), "lobby_url = ", quoted(s.lobby_url));
    bios.line(s.bios_path_set, "path = ", rel(s.bios_path));
    disc.line(s.disc_path_set, "path = ", rel(s.disc_path));
    disc.line(s.disc_selected_set, "selected = ", s.disc_selected);
    memcard.line(s.memcard_dir_set, "dir     = ", rel(s.memcard_dir));
    memcard.line(s.memcard_card1_set, "card1   = ", rel(s.memcard_card1));
    memcard.line(s.memcard_card2_set, "card2   = ", rel(s.memcard_card2));
    memcard.line(s.memcard_enable1_set, "enable1 = ", s.memcard_enable1);
    memcard.line(s.memcard_enable2_set, "enable2 = ", s.memcard_enable2);
    localization.line(s.language_set, "language = ", quoted(s.language));
    quillon.line(s.quillon_mode_set, "mode = ", quoted(s.quillon_mode));
    quillon.line(s.quillon_extra_early_set, "extra_early = ", s.quillon_extra_early);
    quillon.line(s.quillon_extra_late_set, "extra_late = ", s.quillon_extra_late);

    const std::string controller = controller_section(s);
    // [video] and [audio] get their headers even with no lines under them; the sections in the
    // table below appear only when they have a body.
    std::string text = "# corvane user settings - written by the launcher. Safe to hand-edit.\n"
                       "# Overrides the bundled game.toml; the command line overrides this file.\n\n"
                       "[video]\n" + video_section(s) + "\n[audio]\n" + audio.body;
    const struct {
        const char* header;
        // A reference, not a copy: the Section objects and the controller text have to outlive the
        // loop below.
        const std::string& body;
    } optional[] = {{"[hotkeys]", hotkeys.body}, {"[launcher]", launcher.body},
                    {"[netplay]", netplay.body}, {"[bios]", bios.body},
                    {"[disc]", disc.body},       {"[memcard]", memcard.body},
                    {"[controller]", controller}, {"[localization]", localization.body},
                    {"[quillon_timing]", quillon.body}};
    // The table's order is the order of the sections in the file.
    for (const auto& sec : optional)
        if (!sec.body.empty()) text += "\n" + std::string(sec.header) + "\n" + sec.body;
    return text;
}

bool read_whole(const fs::path& path, std::string* text) {
    // Binary mode keeps carriage returns and the final newline as they are, which the caller
    // relies on when it rebuilds the text.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *text = s.str();
    return true;
}

size_t first_non_blank(const std::string& line) {
    // A line of blanks only, or an empty one, gives its own size; callers compare with that before
    // they index.
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    return i;
}

bool opens_section(const std::string& line) {
    // Also true for [[array]] and [a.b], since either of them ends the section before it.
    const size_t i = first_non_blank(line);
    return i < line.size() && line[i] == '[';
}

size_t skip_blanks(const std::string& line, size_t i) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    return i;
}

bool bare_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// One key part as TOML reads it at `*i`: a bare key, a "basic" key (the
// escapes a key may hold: \" \\ \t and the like) or a 'literal' key.
// False when none starts there or a quote is never closed.
bool read_key_part(const std::string& line, size_t* i, std::string* key) {
    key->clear();
    // Scans with a copy: *i moves only on success. After a failure *key may hold part of the text
    // and must not be used.
    size_t j = *i;
    if (j >= line.size()) return false;
    // A literal key has no escapes, so the next single quote closes it whatever stands before it.
    if (line[j] == '\'') {
        const size_t close = line.find('\'', j + 1);
        if (close == std::string::npos) return false;
        *key = line.substr(j + 1, close - j - 1);
        *i = close + 1;
        return true;
    }
    if (line[j] == '"') {
        for (++j; j < line.size() && line[j] != '"'; ++j) {
            if (line[j] != '\\') {
                *key += line[j];
                continue;
            }
            // A backslash as the last character of the line has nothing to escape, and the key is
            // not closed.
            if (++j >= line.size()) return false;
            switch (line[j]) {
            case 'b': *key += '\b'; break;
            case 't': *key += '\t'; break;
            case 'n': *key += '\n'; break;
            case 'f': *key += '\f'; break;
            case 'r': *key += '\r'; break;
            case '"': *key += '"'; break;
            case '\\': *key += '\\'; break;
            default: return false;   // \u forms: never one of our keys
            }
        }
        if (j >= line.size()) return false;
        *i = j + 1;
        return true;
    }
    while (j < line.size() && bare_key_char(line[j])) *key += line[j++];
    // A bare key needs at least one character, while a quoted key may be empty.
    if (j == *i) return false;
    *i = j;
    return true;
}

// The table a header line opens, as TOML names it (blanks and quotes
// around the name do not count); false for anything but a plain one-part
// header ("[[array]]" and "[a.b]" open other tables).
bool header_name(const std::string& line, std::string* name) {
    size_t i = first_non_blank(line);
    if (i >= line.size() || line[i] != '[' || line.compare(i, 2, "[[") == 0) return false;
    i = skip_blanks(line, i + 1);
    if (!read_key_part(line, &i, name)) return false;
    i = skip_blanks(line, i);
    // In [a.b] the name stops at the dot, so the check for the bracket fails. Text after the
    // bracket, such as a comment, is not looked at.
    return i < line.size() && line[i] == ']';
}

bool is_controller_header(const std::string& line) {
    std::string name;
    return header_name(line, &name) && name == "controller";
}

// The line sets `key` when, after its blanks, its key (bare or quoted,
// blanks or tabs before the '=') is that key.
bool sets_key(const std::string& line, const std::string& key) {
    size_t i = first_non_blank(line);
    std::string found;
    if (!read_key_part(line, &i, &found) || found != key) return false;
    i = skip_blanks(line, i);
    // A dotted key such as a.b = 1 reads as a and then meets a dot instead of the equals sign, so
    // it does not match.
    return i < line.size() && line[i] == '=';
}

// Replaces or inserts `entry` in the [controller] section of `lines`; false
// when the file has no such section.
bool edit_section(std::vector<std::string>& lines, const std::string& key, const std::string& entry) {
    size_t header = 0;
    while (header < lines.size() && !is_controller_header(lines[header])) ++header;
    if (header == lines.size()) return false;
    // Starting at the header puts the entry directly below it when the section is empty.
    size_t last = header;   // the section's last non-blank line
    for (size_t i = header + 1; i < lines.size() && !opens_section(lines[i]); ++i) {
        const size_t nb = first_non_blank(lines[i]);
        // Blank lines do not move last, so a new entry lands above the gap before the next
        // section.
        if (nb == lines[i].size()) continue;
        last = i;
        // A commented-out key is not replaced, but the comment still counts as part of the
        // section.
        if (lines[i][nb] == '#') continue;
        if (sets_key(lines[i], key)) {
            // The whole line goes, including its indentation and any comment after the value.
            lines[i] = entry;
            return true;
        }
    }
    // With the header at 0, a key at 1, a blank at 2 and the next header at 3, last is 1 and the
    // entry goes in at index 2.
    lines.insert(lines.begin() + (std::ptrdiff_t)last + 1, entry);
    return true;
}

// The edited text parses and gives [controller] `key` the value written: a
// text that the settings reader would throw away (a file that was broken
// already, a key spelt in a way the editor did not see, a key that is no
// bare key) is never written.
bool reads_back(const std::string& text, const char* key, bool value) {
    try {
        const toml::value root = config_parse_toml_text(text, "settings.toml", "settings.toml");
        // Throws when the table or the key is missing, which the handler below turns into false,
        // as it does for syntax errors and invalid UTF-8.
        const toml::value& flag = toml::find(root, "controller", key);
        return flag.is_boolean() && flag.as_boolean() == value;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

const char* config_pad_mode_name(i32 mode) { return mode == 2 ? "digital" : "analog"; }

std::string config_settings_relative_path(const fs::path& settings_path, const fs::path& stored) {
    std::string text = config_make_relative_path(stored, settings_path.parent_path()).string();
    // Forward slashes avoid the doubled backslashes that quoted would write: saves\card1 becomes
    // saves/card1.
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

bool config_write_settings_toml(const fs::path& path, const UserSettings& settings) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);   // a failure shows at the write
    // Built from the settings alone. The old file is not read, so comments and unknown keys in it
    // do not survive this write.
    const std::string text = settings_text(path, settings);
    return platform_write_file_atomic(path.string(), text.data(), text.size(), nullptr);
}

bool config_set_controller_flag(const fs::path& path, const char* key, bool value) {
    if (!key || !*key) return false;
    std::string text;
    read_whole(path, &text);   // a missing file reads as empty
    const std::string entry = std::string(key) + " = " + bool_text(value);

    std::vector<std::string> lines;
    // A final newline does not produce an extra empty line: for "a\n" the first pass ends with
    // start at 2, the size of the text.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Without this, a CRLF file would keep a carriage return on blank lines, and they would no
        // longer count as blank. The lines are joined with a plain newline below.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    std::string out;
    if (edit_section(lines, key, entry)) {
        for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
        // Joining puts newlines only between lines, so the final one is restored when the old text
        // had it.
        if (!text.empty() && text.back() == '\n') out += "\n";
    } else {
        // Without a [controller] section the old text is kept byte for byte and the section is
        // added at the end.
        out = text;
        if (!out.empty() && out.back() != '\n') out += "\n";
        out += "\n[controller]\n" + entry + "\n";
    }
    // Checked before the write, so on failure the file on disk stays as it was.
    if (!reads_back(out, key, value)) return false;
    return platform_write_file_atomic(path.string(), out.data(), out.size(), nullptr);
}
