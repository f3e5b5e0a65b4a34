/*
 * Reads config.yaml line by line into a pack: top-level keys set options and cache limits, and
 * nested lines under Aliases add replacement entries. read_yaml_pack_config splits the text and
 * hands each line to read_option or add_alias. A line it cannot use adds a pack message and
 * reading goes on. Aliases are checked against pack->replacements_dir and pack->name_index, so the
 * folder must be set and the scanned images indexed before the config is read.
 */
#include "hd_textures/packs/yaml_config.h"

#include "hd_textures/packs/yaml_pack.h"

#include <vector>

namespace {
namespace fs = std::filesystem;

constexpr size_t k_max_line = 4096;

// Pairs a config key with a pointer to a YamlPackOptions member, so a new integer option needs a
// table row and no new branch in read_option.
struct IntOption { const char* key; u16 YamlPackOptions::*field; };
struct BoolOption { const char* key; u8 YamlPackOptions::*field; };

const IntOption k_int_options[] = {
    {"MaxVRAMWriteSplits", &YamlPackOptions::max_vram_write_splits},
    {"MaxVRAMWriteCoalesceWidth", &YamlPackOptions::max_vram_write_coalesce_width},
    {"MaxVRAMWriteCoalesceHeight", &YamlPackOptions::max_vram_write_coalesce_height},
    {"DumpTextureWidthThreshold", &YamlPackOptions::dump_texture_width_threshold},
    {"DumpTextureHeightThreshold", &YamlPackOptions::dump_texture_height_threshold},
    {"DumpVRAMWriteWidthThreshold", &YamlPackOptions::dump_vram_write_width_threshold},
    {"DumpVRAMWriteHeightThreshold", &YamlPackOptions::dump_vram_write_height_threshold},
};
const BoolOption k_bool_options[] = {
    {"DumpTexturePages", &YamlPackOptions::dump_texture_pages},
    {"DumpFullTexturePages", &YamlPackOptions::dump_full_texture_pages},
    {"DumpTextureForceAlphaChannel", &YamlPackOptions::dump_texture_force_alpha_channel},
    {"DumpVRAMWriteForceAlphaChannel", &YamlPackOptions::dump_vram_write_force_alpha_channel},
    {"DumpC16Textures", &YamlPackOptions::dump_c16_textures},
    {"ReducePaletteRange", &YamlPackOptions::reduce_palette_range},
    {"ConvertCopiesToWrites", &YamlPackOptions::convert_copies_to_writes},
    {"ReplacementScaleLinearFilter", &YamlPackOptions::replacement_scale_linear_filter},
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s;
}

// Accepts the eight spellings in any letter case. Other text returns false and leaves *out alone,
// so the option keeps the value it had.
bool parse_bool(const std::string& value, u8* out) {
    const std::string v = lower_ascii(value);
    if (v == "1" || v == "on" || v == "yes" || v == "true") *out = 1;
    else if (v == "0" || v == "no" || v == "off" || v == "false") *out = 0;
    else return false;
    return true;
}

// The cache limits: an entry count capped at 4096, or MiB below 64 (64 and
// above mean 64 MiB).
bool set_cache_limit(YamlTexturePack* pack, const std::string& key, u32 value) {
    // PACK_MIB is 64-bit, so the product cannot wrap: 16 gives 16777216 bytes. Zero is accepted
    // and gives a limit of 0.
    const u64 mib = value < 64 ? value * PACK_MIB : 64 * PACK_MIB;
    if (key == "MaxHashCacheEntries") pack->hash_cache_entries_limit = value > 4096 ? 4096 : value;
    else if (key == "MaxHashCacheVRAMUsageMB") pack->hash_cache_bytes_limit = mib;
    else if (key == "MaxReplacementCacheVRAMUsage") pack->replacement_cache_bytes_limit = mib;
    else return false;
    return true;
}

// Must list the same keys as set_cache_limit. read_option ignores that function's result, so a key
// known only here would be dropped without a message.
bool is_cache_limit(const std::string& key) {
    return key == "MaxHashCacheEntries" || key == "MaxHashCacheVRAMUsageMB" || key == "MaxReplacementCacheVRAMUsage";
}

// Keys match exactly, letter case included. A key given twice is applied twice, so the later valid
// value wins.
void read_option(YamlTexturePack* pack, const std::string& key, const std::string& value) {
    for (const IntOption& o : k_int_options) {
        if (key != o.key) continue;
        if (!parse_u16(value.c_str(), &(pack->options.*o.field))) add_pack_message(pack, "invalid config.yaml integer: " + key);
        return;
    }
    for (const BoolOption& o : k_bool_options) {
        if (key != o.key) continue;
        if (!parse_bool(value, &(pack->options.*o.field))) add_pack_message(pack, "invalid config.yaml boolean: " + key);
        return;
    }
    if (is_cache_limit(key)) {
        u32 v = 0;
        if (!parse_u32(value.c_str(), &v)) add_pack_message(pack, "invalid config.yaml cache limit: " + key);
        else set_cache_limit(pack, key, v);
        return;
    }
    add_pack_message(pack, "unsupported config.yaml option: " + key);
}

// Keeps aliases inside the replacements folder by their text: "faces/a.png" can pass, while
// "/a.png" and "faces/../../a.png" are refused. An empty path is refused too, which is how a
// missing alias value ends up as a message.
bool alias_path_ok(const fs::path& p) {
    if (p.empty() || p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
    for (const fs::path& part : p)
        if (part == "..") return false;
    return is_replacement_image_name(p.string().c_str());
}

void add_alias(YamlTexturePack* pack, const TextureName& name, const std::string& path_text) {
    const fs::path rel(path_text);
    if (!alias_path_ok(rel)) {
        add_pack_message(pack, "unsupported alias path");
        return;
    }
    const fs::path target = pack->replacements_dir / rel;
    std::error_code ec;
    if (!fs::exists(target, ec) || ec) {
        add_pack_message(pack, "alias target missing");
        return;
    }
    // An alias never displaces an entry: a name already held by a scanned image or an earlier
    // alias is skipped without a message. Testing here also keeps add_replacement_entry from
    // marking that entry ambiguous.
    if (!pack->name_index.count(canonical_texture_name(name))) add_replacement_entry(pack, name, target.string());
}

bool is_block_marker(const std::string& v) { return v == "|" || v == "|-" || v == ">" || v == ">-"; }

// A block's path line: blank, or its text after at least four spaces or tabs.
bool is_block_line(std::string_view line) {
    if (yaml_trim(line).empty()) return true;
    if (line.size() < 4) return false;
    for (size_t i = 0; i < 4; ++i)
        if (line[i] != ' ' && line[i] != '\t') return false;
    return true;
}

// The views point into `text`, which must outlive them. "a\n\nb\n" gives "a", "" and "b": inner
// blank lines stay, a final line feed adds none, and a CR is left for yaml_trim.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t lf = text.find('\n', at);
        const size_t end = lf == std::string_view::npos ? text.size() : lf;
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}
}  // namespace

std::string_view yaml_trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string yaml_scalar(std::string_view text) {
    text = yaml_trim(text);
    // The length test stops a lone quote from matching itself as both ends. Quoted text returns
    // here, so a " #" inside it survives.
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        return std::string(text.substr(1, text.size() - 2));
    const size_t comment = text.find(" #");
    if (comment != std::string_view::npos) text = yaml_trim(text.substr(0, comment));
    return std::string(text);
}

void read_yaml_pack_config(YamlTexturePack* pack, std::string_view text) {
    const std::vector<std::string_view> lines = split_lines(text);
    bool in_aliases = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view raw = lines[i];
        const std::string_view line = yaml_trim(raw);
        if (line.empty() || line.front() == '#') continue;
        // Measured on the untrimmed line, indentation included; 4096 characters still pass. Blank
        // and comment lines were skipped above whatever their length.
        if (raw.size() > k_max_line) {
            add_pack_message(pack, "oversized config.yaml line");
            continue;
        }
        // The first colon splits the line, so later colons stay in the value.
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            add_pack_message(pack, "unsupported config.yaml syntax");
            continue;
        }
        const std::string key = yaml_scalar(line.substr(0, colon));
        const std::string value = yaml_scalar(line.substr(colon + 1));
        // `line` is not empty here, so `raw` has a first character to look at.
        const bool nested = raw.front() == ' ' || raw.front() == '\t';
        if (nested && !in_aliases) {
            add_pack_message(pack, "unsupported nested config.yaml option: " + key);
            continue;
        }
        if (!nested) {
            // Each unindented key decides this afresh, so any other option ends the alias block.
            // Text after "Aliases:" on the same line is ignored.
            in_aliases = key == "Aliases";
            if (!in_aliases) read_option(pack, key, value);
            continue;
        }
        TextureName name{};
        if (!parse_texture_name(key.c_str(), &name)) {
            add_pack_message(pack, "invalid alias key");
            continue;
        }
        if (!is_block_marker(value)) {
            add_alias(pack, name, value);
        } else if (i + 1 < lines.size() && is_block_line(lines[i + 1])) {
            // Steps past the path line so the loop does not read it again as a "name: path" line.
            // The path is only trimmed, not passed through yaml_scalar, so quotes and " #" remain
            // part of it.
            ++i;
            add_alias(pack, name, std::string(yaml_trim(lines[i])));
        } else {
            add_pack_message(pack, "unsupported alias block");
        }
    }
}
