// The mod-package code's only door to TOML (manifest.toml and the selection
// file state.toml): a parsed document and the ways a key is read, over the
// project's own strict TOML 1.0 reader (toml_reader_internal.h). Tables are
// ordered by key bytes, so no answer depends on hash order.
//
// Every call throws on failure: the reader's own error (a syntax error, a
// missing key, a value of the wrong type) or std::runtime_error.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/types.h"

namespace CorvaneV4 {

struct ManifestTomlValue;  // a TOML value of the document (toml_reader_internal.h)
using ManifestTable = const ManifestTomlValue*;

class ManifestDocument {
  public:
    // Reads and parses the file. Only a regular file of valid UTF-8 text
    // reaches the parser.
    explicit ManifestDocument(const std::filesystem::path& path);
    ~ManifestDocument();
    ManifestTable root() const;

  private:
    struct Tree;
    std::unique_ptr<Tree> tree_;
};

bool manifest_has(ManifestTable table, const char* key);
// Required: the reader's error when absent or of another type.
std::string manifest_required_text(ManifestTable table, const char* key);
s64 manifest_required_integer(ManifestTable table, const char* key);
bool manifest_required_bool(ManifestTable table, const char* key);
// Optional: `absent` when absent, the reader's error for another type.
std::string manifest_optional_text(ManifestTable table, const char* key, const char* absent = "");
// With default: the default when absent or of another type.
std::string manifest_text_or(ManifestTable table, const char* key, const char* fallback);
s64 manifest_integer_or(ManifestTable table, const char* key, s64 fallback);
bool manifest_bool_or(ManifestTable table, const char* key, bool fallback);
// The key's array, every element a table (the reader's error otherwise).
std::vector<ManifestTable> manifest_table_array(ManifestTable table, const char* key);
// The key's array, every element a text.
std::vector<std::string> manifest_text_array(ManifestTable table, const char* key);
// The key's value as a table (the reader's error for another kind).
ManifestTable manifest_subtable(ManifestTable table, const char* key);
// The keys of a table in the table's (byte) order.
std::vector<std::string> manifest_keys(ManifestTable table);
// The entries of a table in key (byte) order: key and value handle. Keys
// are whole texts (a quoted key may hold any code point, NUL included).
std::vector<std::pair<std::string, ManifestTable>> manifest_entries(ManifestTable table);
// A value that is a boolean, an integer or a text as text: "true" or
// "false", the plain decimal (with '-' when negative), the text itself.
// False, with `text` untouched, for any other kind of value.
bool manifest_scalar_text(ManifestTable value, std::string& text);
// A value that is a text; false for any other kind.
bool manifest_value_text(ManifestTable value, std::string& text);

}  // namespace CorvaneV4
