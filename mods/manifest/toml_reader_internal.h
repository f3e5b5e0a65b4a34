// A strict TOML 1.0 reader for the mod-package files (manifest.toml and
// state.toml): the document as a tree of values with tables ordered by key
// bytes. Only manifest_toml.cpp builds on it; the rest of the mod-package
// code reads through the calls of manifest_toml_internal.h.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace CorvaneV4 {

enum TomlKind : u8 {
    TOML_TABLE,
    TOML_ARRAY,
    TOML_STRING,
    TOML_INTEGER,
    TOML_FLOAT,
    TOML_BOOLEAN,
    TOML_DATETIME,  // any of the four date and time forms, kept as its text
};

struct ManifestTomlValue {
    TomlKind kind = TOML_TABLE;
    std::string text;  // strings; the source text of a date or time
    s64 integer = 0;
    double floating = 0;
    bool boolean = false;
    std::map<std::string, ManifestTomlValue> table;
    std::vector<ManifestTomlValue> array;
    // What the reader needs to refuse a second definition of a table.
    bool frozen = false;        // an inline table or an array value: complete as written
    bool declared = false;      // named by a [header], or closed after dotted keys defined it
    bool table_array = false;   // an array made by [[header]] elements
};

// The names of the kinds, as the reader's messages use them.
const char* toml_kind_name(TomlKind kind);

// Parses UTF-8 text (already checked to be valid) into `root`, a table.
// Throws std::runtime_error "line N: <what is wrong>" at the first fault.
void toml_parse_document(std::string_view text, ManifestTomlValue& root);

}  // namespace CorvaneV4
