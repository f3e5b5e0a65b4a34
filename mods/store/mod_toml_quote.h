// TOML basic strings for what the selection file writes.
#pragma once
#include <string>
#include <string_view>

namespace CorvaneV4 {

// `text` between double quotes: '"' and '\\' escaped with a backslash, line
// feed and carriage return as \n and \r, every other byte below 0x20 and
// 0x7F as \u00XX (TOML takes none of them raw), all else copied. Text that
// is valid UTF-8 reads back unchanged.
std::string mod_toml_quote(std::string_view text);

}  // namespace CorvaneV4
