// The one source that instantiates the TOML parser for manifests.
#include "mods/manifest/manifest_toml_internal.h"

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <toml.hpp>

#include "platform/utf8.h"

namespace CorvaneV4 {

namespace {
using TomlValue = toml::basic_value<toml::discard_comments, std::map, std::vector>;

const TomlValue& value_of(ManifestTable table) { return *reinterpret_cast<const TomlValue*>(table); }
ManifestTable handle_of(const TomlValue& value) { return reinterpret_cast<ManifestTable>(&value); }

std::string read_text(const std::filesystem::path& path) {
    // The library's own wording for a file it cannot open; a folder or a
    // pipe counts as one.
    const std::string open_error = "toml::parse: file open error -> " + path.string();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) throw std::runtime_error(open_error);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(open_error);
    std::ostringstream text;
    text << in.rdbuf();
    std::string bytes = std::move(text).str();
    if (!utf8_is_valid(bytes.data(), bytes.size())) throw std::runtime_error("the file is not valid UTF-8 text");
    return bytes;
}
}  // namespace

struct ManifestDocument::Tree {
    TomlValue root;
};

ManifestDocument::ManifestDocument(const std::filesystem::path& path) : tree_(std::make_unique<Tree>()) {
    std::istringstream in(read_text(path));
    // The parser copies the source name into every token it keeps: the
    // short file name is enough, the caller's message names the path.
    tree_->root = toml::parse<toml::discard_comments, std::map, std::vector>(in, path.filename().string());
}

ManifestDocument::~ManifestDocument() = default;

ManifestTable ManifestDocument::root() const { return handle_of(tree_->root); }

bool manifest_has(ManifestTable table, const char* key) { return value_of(table).contains(key); }

std::string manifest_required_text(ManifestTable table, const char* key) {
    return toml::find<std::string>(value_of(table), key);
}

s64 manifest_required_integer(ManifestTable table, const char* key) {
    return toml::find<std::int64_t>(value_of(table), key);
}

bool manifest_required_bool(ManifestTable table, const char* key) { return toml::find<bool>(value_of(table), key); }

std::string manifest_optional_text(ManifestTable table, const char* key, const char* absent) {
    const TomlValue& v = value_of(table);
    return v.contains(key) ? toml::find<std::string>(v, key) : std::string(absent);
}

std::string manifest_text_or(ManifestTable table, const char* key, const char* fallback) {
    return toml::find_or<std::string>(value_of(table), key, std::string(fallback));
}

s64 manifest_integer_or(ManifestTable table, const char* key, s64 fallback) {
    return toml::find_or<std::int64_t>(value_of(table), key, fallback);
}

bool manifest_bool_or(ManifestTable table, const char* key, bool fallback) {
    return toml::find_or<bool>(value_of(table), key, fallback);
}

std::vector<ManifestTable> manifest_table_array(ManifestTable table, const char* key) {
    std::vector<ManifestTable> out;
    for (const TomlValue& element : toml::find(value_of(table), key).as_array()) {
        (void)element.as_table();  // the library's type error for any other kind
        out.push_back(handle_of(element));
    }
    return out;
}

std::vector<std::string> manifest_text_array(ManifestTable table, const char* key) {
    return toml::find<std::vector<std::string>>(value_of(table), key);
}

ManifestTable manifest_subtable(ManifestTable table, const char* key) {
    const TomlValue& sub = toml::find(value_of(table), key);
    (void)sub.as_table();  // the library's type error for any other kind
    return handle_of(sub);
}

std::vector<std::string> manifest_keys(ManifestTable table) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : value_of(table).as_table()) keys.push_back(key);
    return keys;
}

std::vector<std::pair<std::string, ManifestTable>> manifest_entries(ManifestTable table) {
    std::vector<std::pair<std::string, ManifestTable>> entries;
    for (const auto& [key, value] : value_of(table).as_table()) entries.emplace_back(key, handle_of(value));
    return entries;
}

bool manifest_scalar_text(ManifestTable value, std::string& text) {
    const TomlValue& v = value_of(value);
    switch (v.type()) {
    case toml::value_t::boolean:
        text = v.as_boolean() ? "true" : "false";
        return true;
    case toml::value_t::integer:
        text = std::to_string(v.as_integer());
        return true;
    case toml::value_t::string:
        text = v.as_string().str;
        return true;
    default:
        return false;
    }
}

bool manifest_value_text(ManifestTable value, std::string& text) {
    const TomlValue& v = value_of(value);
    if (!v.is_string()) return false;
    text = v.as_string().str;
    return true;
}

}  // namespace CorvaneV4
