// The one source that instantiates the TOML parser (it is slow to compile),
// plus the typed reads every loader shares.
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "config/config_toml.h"
#include "config/config_values.h"
#include "platform/utf8.h"

namespace fs = std::filesystem;

toml::value config_parse_toml_file(const fs::path& path, const char* not_found_prefix, fs::path* absolute) {
    fs::path abs = path.is_absolute() ? path : fs::absolute(path);
    *absolute = abs;
    std::error_code ec;
    fs::file_status st = fs::status(abs, ec);
    if (ec || st.type() == fs::file_type::not_found)
        throw std::runtime_error(std::string(not_found_prefix) + abs.string());
    // Only a regular file can be read: the TOML library would take a folder
    // or a pipe for a huge file. Report them as files that cannot be opened,
    // with the library's own wording.
    if (st.type() != fs::file_type::regular)
        throw std::runtime_error("toml::parse: file open error -> " + abs.string());
    std::ifstream in(abs, std::ios::binary);
    if (!in.good()) throw std::runtime_error("toml::parse: file open error -> " + abs.string());
    std::stringstream text;
    text << in.rdbuf();
    return config_parse_toml_text(text.str(), abs.filename().string(), abs.string());
}

toml::value config_parse_toml_text(const std::string& bytes, const std::string& name, const std::string& shown) {
    // TOML is UTF-8 only, and the parser reads past its buffer on some
    // invalid sequences: such a text never reaches it.
    if (!utf8_is_valid(bytes.data(), bytes.size()))
        throw std::runtime_error(fmt::format("TOML syntax error in {}: the file is not valid UTF-8 text", shown));
    try {
        // The parser copies the source name into every token it keeps: a
        // short name (the file's own) makes those copies cheap. Our message
        // names the whole path anyway.
        std::istringstream in(bytes);
        return toml::parse(in, name);
    } catch (const toml::syntax_error& e) {
        throw std::runtime_error(fmt::format("TOML syntax error in {}: {}", shown, e.what()));
    }
}

std::string config_get_string(const toml::value& table, const char* key) {
    return toml::find<std::string>(table, key);
}

bool config_get_bool(const toml::value& table, const char* key) { return toml::find<bool>(table, key); }

s64 config_get_integer(const toml::value& table, const char* key) { return toml::find<std::int64_t>(table, key); }

std::vector<std::string> config_get_string_list(const toml::value& table, const char* key) {
    std::vector<std::string> out;
    for (const toml::value& v : toml::find(table, key).as_array()) out.push_back(toml::get<std::string>(v));
    return out;
}

u32 config_get_hex(const toml::value& table, const char* key, const std::string& field) {
    return config_parse_hex_field(toml::find<std::string>(table, key), field);
}

std::vector<u32> config_get_hex_list(const toml::value& table, const char* key, const std::string& field) {
    std::vector<u32> out;
    for (const toml::value& v : toml::find(table, key).as_array())
        out.push_back(config_parse_hex_field(toml::get<std::string>(v), field));
    return out;
}

double config_read_floating(const toml::value& table, const char* key) {
    const toml::value& v = toml::find(table, key);
    if (v.is_integer()) return (double)v.as_integer();
    return v.as_floating();
}
