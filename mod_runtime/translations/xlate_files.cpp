// The translation files into the tables. A load starts from empty tables
// and reads every file anew for the current language; text the previous
// load wrote into guest RAM stays there. Elements that do not qualify are
// dropped without a word: a translation pack is often a work in progress,
// and the game runs with its own text wherever a patch is missing.
#include "mod_runtime/translations/xlate_files.h"

#include <cstdio>
#include <filesystem>

#include "config/config_toml.h"
#include "mod_runtime/translations/xlate_internal.h"
#include "platform/hex_digit.h"

namespace fs = std::filesystem;

namespace {

// "", "off" and "jp" keep the game's own text: only entries are read then.
bool applying_possible(const std::string& lang) { return !(lang.empty() || lang == "off" || lang == "jp"); }

// Value rules: a value of another type counts as absent.
const std::string* string_at(const toml::table& t, const std::string& key) {
    const auto it = t.find(key);
    return it != t.end() && it->second.is_string() ? &it->second.as_string().str : nullptr;
}
// Integers as their low 32 bits.
bool integer_at(const toml::table& t, const char* key, u32* out) {
    const auto it = t.find(key);
    if (it == t.end() || !it->second.is_integer()) return false;
    *out = (u32)(u64)it->second.as_integer();
    return true;
}
u32 integer_or(const toml::table& t, const char* key, u32 fallback) {
    u32 v = fallback;
    integer_at(t, key, &v);
    return v;
}

// The text of an entry or label: the language's own key (another type
// gives no text, with no fallback), else "en".
std::string element_text(const toml::table& t, const std::string& lang) {
    const char* key = t.count(lang) ? lang.c_str() : t.count("en") ? "en" : nullptr;
    if (!key) return std::string();
    const std::string* s = string_at(t, key);
    return s ? *s : std::string();
}

XlateTerminator read_term(const toml::table& t) {
    const std::string* s = string_at(t, "term");
    if (s && (*s == "ffff" || *s == "FFFF")) return XlateTerminator::ffff;
    if (s && *s == "none") return XlateTerminator::none;
    return XlateTerminator::nul;
}

std::vector<u8> hex_at(const toml::table& t, const char* key, bool* present) {
    const std::string* s = string_at(t, key);
    *present = s != nullptr;
    return s ? xlate_hex_to_bytes(*s) : std::vector<u8>();
}

// The elements of a top-level array; a key of another type is ignored.
// An element that is not a table raises the library's type error.
template <typename Fn>
void each_table(const toml::table& root, const char* key, Fn&& fn) {
    const auto it = root.find(key);
    if (it == root.end() || !it->second.is_array()) return;
    for (const toml::value& element : it->second.as_array()) fn(element.as_table());
}

void read_entry(XlateState& s, const toml::table& t, size_t* entries_read) {
    bool present = false;
    std::vector<u8> src = hex_at(t, "src_hex", &present);
    std::string text = element_text(t, s.lang);
    if (src.empty() || text.empty()) return;
    const XlateTerminator term = read_term(t);
    const u32 ram_addr = integer_or(t, "ram_addr", 0);
    if (ram_addr != 0) s.inplace_messages.push_back({ram_addr, src, text, term, false});
    s.entries[xlate_text_key(src.data(), src.size())] = XlateEntry{std::move(text), term};
    ++*entries_read;
}

void read_glyph_label(XlateState& s, const toml::table& t) {
    u32 addr = 0;
    bool src_present = false;
    std::vector<u8> src = hex_at(t, "src_hex", &src_present);
    if (!integer_at(t, "addr", &addr) || !src_present) return;
    std::string text = element_text(t, s.lang);
    const u32 width = integer_or(t, "width", (u32)src.size());
    if (src.empty() || text.empty() || addr == 0 || width == 0 || width < src.size()) return;
    s.glyph_labels.push_back({addr, width, std::move(src), std::move(text), false});
}

void read_vram_patch(XlateState& s, const toml::table& t) {
    const std::string* src = string_at(t, "src_hex");
    if (!src) return;
    const s64 x = (i32)integer_or(t, "x", (u32)-1), y = (i32)integer_or(t, "y", (u32)-1);
    const s64 w = (i32)integer_or(t, "w", 0), h = (i32)integer_or(t, "h", 0);
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > 1024 || y + h > 512) return;
    // The language's own pixels when it has that key (another type gives
    // none), else the English ones.
    const std::string lang_key = s.lang + "_hex";
    const char* key = t.count(lang_key) ? lang_key.c_str() : "en_hex";
    const std::string* pixels = string_at(t, key);
    std::vector<u16> expected = xlate_hex_to_pixels(*src);
    std::vector<u16> replacement = pixels ? xlate_hex_to_pixels(*pixels) : std::vector<u16>();
    if (expected.size() != (size_t)(w * h) || replacement.size() != expected.size()) return;
    s.vram_patches.push_back({(i32)x, (i32)y, (i32)w, (i32)h, std::move(expected), std::move(replacement)});
}

void read_separator(XlateState& s, const toml::table& t) {
    u32 addr = 0;
    if (integer_at(t, "addr", &addr) && addr != 0) s.separators.push_back({addr, false});
}

void clear_tables(XlateState& s) {
    s.entries.clear();
    s.glyph_labels.clear();
    s.vram_patches.clear();
    s.inplace_messages.clear();
    s.separators.clear();
    s.glyph_pending = 0;
    s.message_pending = 0;
    s.separator_pending = 0;
    s.vram_patch_count = 0;
}

// A qualifying file's document; false for one that cannot be opened, read
// or parsed.
bool parse_file(const fs::directory_entry& e, toml::value* root) {
    std::error_code ec;
    if (e.path().extension() != ".toml" || !e.is_regular_file(ec)) return false;
    try {
        fs::path absolute;
        *root = config_parse_toml_file(e.path(), "", &absolute);
    } catch (const std::exception&) {
        return false;
    }
    return root->is_table();
}

}  // namespace

std::vector<u8> xlate_hex_to_bytes(const std::string& hex) {
    std::vector<u8> out;
    if (hex.size() < 2) return out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int hi = hex_digit_value(hex[i]), lo = hex_digit_value(hex[i + 1]);
        if (hi < 0 || lo < 0) return {};
        out.push_back((u8)(hi << 4 | lo));
    }
    return out;
}

std::vector<u16> xlate_hex_to_pixels(const std::string& hex) {
    const std::vector<u8> bytes = xlate_hex_to_bytes(hex);
    std::vector<u16> out;
    if (bytes.size() % 2) return out;
    out.reserve(bytes.size() / 2);
    for (size_t i = 0; i < bytes.size(); i += 2) out.push_back((u16)(bytes[i] | bytes[i + 1] << 8));
    return out;
}

u64 xlate_text_key(const u8* bytes, size_t size) {
    u64 h = XLATE_KEY_START;
    for (size_t i = 0; i < size; ++i) h = xlate_key_step(h, bytes[i]);
    return h;
}

void xlate_load() {
    XlateState& s = xlate_state();
    clear_tables(s);
    std::error_code ec;
    if (s.dir.empty() || !fs::exists(s.dir, ec)) {
        s.apply = false;
        return;
    }
    const bool possible = applying_possible(s.lang);
    size_t entries_read = 0, files = 0;
    fs::directory_iterator it(s.dir, ec);
    // Taken in the listing's own order: a later file's entry replaces an
    // earlier one with the same source.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        toml::value root;
        if (!parse_file(*it, &root)) continue;
        const toml::table& top = root.as_table();
        each_table(top, "entry", [&](const toml::table& t) { read_entry(s, t, &entries_read); });
        if (possible) {
            each_table(top, "glyph_label", [&](const toml::table& t) { read_glyph_label(s, t); });
            each_table(top, "vram_patch", [&](const toml::table& t) { read_vram_patch(s, t); });
            each_table(top, "msg_sep", [&](const toml::table& t) { read_separator(s, t); });
        }
        ++files;
    }
    s.glyph_pending = (i32)s.glyph_labels.size();
    s.vram_patch_count = (i32)s.vram_patches.size();
    s.message_pending = (i32)s.inplace_messages.size();
    s.separator_pending = (i32)s.separators.size();
    s.apply = possible && (!s.entries.empty() || !s.glyph_labels.empty() || !s.vram_patches.empty() ||
                           !s.inplace_messages.empty() || !s.separators.empty());
    std::fprintf(stderr,
                 "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu msg-inplace from %zu file(s) in %s "
                 "(lang=%s apply=%s)\n",
                 entries_read, s.glyph_labels.size(), s.vram_patches.size(), s.inplace_messages.size(), files,
                 s.dir.c_str(), s.lang.c_str(), s.apply ? "on" : "off");
}
