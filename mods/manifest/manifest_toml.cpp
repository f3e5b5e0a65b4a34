// The door's calls over the project's own TOML reader.
#include "mods/manifest/manifest_toml_internal.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "mods/manifest/toml_reader_internal.h"
#include "platform/utf8.h"

namespace CorvaneV4 {

namespace {
// Returns the whole file as bytes, or throws before the parser sees any of it.
std::string read_text(const std::filesystem::path& path) {
    // A folder or a pipe counts as a file that cannot be opened.
    const std::string open_error = "toml::parse: file open error -> " + path.string();
    std::error_code ec;
    // The error_code overload returns false where the other would throw a filesystem error, so a
    // missing path gives the same message as a folder.
    if (!std::filesystem::is_regular_file(path, ec)) throw std::runtime_error(open_error);
    // Binary mode keeps line endings as stored, so the parser sees the same bytes on every
    // platform.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(open_error);
    std::ostringstream text;
    // An empty file sets the failbit of the string stream because nothing was inserted; the text
    // is still empty and goes on to the parser as such.
    text << in.rdbuf();
    std::string bytes = std::move(text).str();
    if (!utf8_is_valid(bytes.data(), bytes.size())) throw std::runtime_error("the file is not valid UTF-8 text");
    return bytes;
}

[[noreturn]] void type_fault(const char* key, const ManifestTomlValue& v, const char* wanted) {
    throw std::runtime_error(std::string("key \"") + key + "\" is a " + toml_kind_name(v.kind) + ", not a " + wanted);
}

// Every lookup by key and every key listing passes through here, so a handle to a non-table value
// throws instead of looking like an empty table. The handle itself must not be null.
const ManifestTomlValue& table_of(ManifestTable table) {
    if (table->kind != TOML_TABLE) throw std::runtime_error("a value that is not a table has no keys");
    return *table;
}

// The value of a key that must be there.
const ManifestTomlValue& required(ManifestTable table, const char* key) {
    const ManifestTomlValue& t = table_of(table);
    const auto it = t.table.find(key);
    if (it == t.table.end()) throw std::runtime_error(std::string("key \"") + key + "\" not found");
    return it->second;
}

// The value of a key, or null when absent.
const ManifestTomlValue* optional(ManifestTable table, const char* key) {
    const ManifestTomlValue& t = table_of(table);
    const auto it = t.table.find(key);
    return it == t.table.end() ? nullptr : &it->second;
}

// Returns the value it was given, so callers can read the matching member directly, knowing the
// kind is right.
const ManifestTomlValue& of_kind(const ManifestTomlValue& v, const char* key, TomlKind kind) {
    if (v.kind != kind) type_fault(key, v, toml_kind_name(kind));
    return v;
}
}  // namespace

// Defined here so that the header needs only declarations of Tree and ManifestTomlValue.
struct ManifestDocument::Tree {
    ManifestTomlValue root;
};

// The tree exists before parsing fills it. If reading or parsing throws, no document is created
// and the unique_ptr frees the tree.
ManifestDocument::ManifestDocument(const std::filesystem::path& path) : tree_(std::make_unique<Tree>()) {
    toml_parse_document(read_text(path), tree_->root);
}

// Must stay in this file: unique_ptr can delete a Tree only where the type is complete.
ManifestDocument::~ManifestDocument() = default;

// This handle, and those reached from it, point into the tree and are valid only while the
// document lives.
ManifestTable ManifestDocument::root() const { return &tree_->root; }

// True for a value of any kind, so a present key can still fail in a required reader.
bool manifest_has(ManifestTable table, const char* key) { return optional(table, key) != nullptr; }

std::string manifest_required_text(ManifestTable table, const char* key) {
    return of_kind(required(table, key), key, TOML_STRING).text;
}

s64 manifest_required_integer(ManifestTable table, const char* key) {
    return of_kind(required(table, key), key, TOML_INTEGER).integer;
}

bool manifest_required_bool(ManifestTable table, const char* key) {
    return of_kind(required(table, key), key, TOML_BOOLEAN).boolean;
}

// Unlike manifest_text_or, only absence gives the substitute; a present key of another kind
// throws.
std::string manifest_optional_text(ManifestTable table, const char* key, const char* absent) {
    const ManifestTomlValue* v = optional(table, key);
    return v ? of_kind(*v, key, TOML_STRING).text : std::string(absent);
}

std::string manifest_text_or(ManifestTable table, const char* key, const char* fallback) {
    const ManifestTomlValue* v = optional(table, key);
    return v && v->kind == TOML_STRING ? v->text : std::string(fallback);
}

s64 manifest_integer_or(ManifestTable table, const char* key, s64 fallback) {
    const ManifestTomlValue* v = optional(table, key);
    return v && v->kind == TOML_INTEGER ? v->integer : fallback;
}

bool manifest_bool_or(ManifestTable table, const char* key, bool fallback) {
    const ManifestTomlValue* v = optional(table, key);
    return v && v->kind == TOML_BOOLEAN ? v->boolean : fallback;
}

// An absent key throws, so callers with an optional array test manifest_has first. All elements
// are checked before any handle is returned, and an empty array gives an empty vector.
std::vector<ManifestTable> manifest_table_array(ManifestTable table, const char* key) {
    std::vector<ManifestTable> out;
    for (const ManifestTomlValue& element : of_kind(required(table, key), key, TOML_ARRAY).array) {
        if (element.kind != TOML_TABLE) type_fault(key, element, "table in the array");
        out.push_back(&element);
    }
    return out;
}

// One element of another kind fails the whole call, and the message names the array's key, not the
// element's position.
std::vector<std::string> manifest_text_array(ManifestTable table, const char* key) {
    std::vector<std::string> out;
    for (const ManifestTomlValue& element : of_kind(required(table, key), key, TOML_ARRAY).array)
        out.push_back(of_kind(element, key, TOML_STRING).text);
    return out;
}

ManifestTable manifest_subtable(ManifestTable table, const char* key) {
    return &of_kind(required(table, key), key, TOML_TABLE);
}

// The keys are copies, so a caller may move from them, as mod_read_conditions does.
std::vector<std::string> manifest_keys(ManifestTable table) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : table_of(table).table) keys.push_back(key);
    return keys;
}

// The values may be of any kind. Binding by reference matters here: the handles must point to the
// values in the tree, not to loop copies.
std::vector<std::pair<std::string, ManifestTable>> manifest_entries(ManifestTable table) {
    std::vector<std::pair<std::string, ManifestTable>> entries;
    for (const auto& [key, value] : table_of(table).table) entries.emplace_back(key, &value);
    return entries;
}

// Drops the original kind: the integer 5 and the text "5" both give "5". Arrays and tables take
// the default branch.
bool manifest_scalar_text(ManifestTable value, std::string& text) {
    switch (value->kind) {
    case TOML_BOOLEAN:
        text = value->boolean ? "true" : "false";
        return true;
    case TOML_INTEGER:
        text = std::to_string(value->integer);
        return true;
    case TOML_STRING:
        text = value->text;
        return true;
    default:
        return false;
    }
}

// Stricter than manifest_scalar_text: the integer 5 is refused here and `text` keeps its old
// value.
bool manifest_value_text(ManifestTable value, std::string& text) {
    if (value->kind != TOML_STRING) return false;
    text = value->text;
    return true;
}

}  // namespace CorvaneV4
