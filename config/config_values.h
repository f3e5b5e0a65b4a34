// Value conventions shared by the configuration loaders: hexadecimal text
// fields, the project root of a configuration file, and the text parsers
// of option values. Only the hex-field parser and the pad-mode parser throw
// (std::runtime_error); the others answer by their result.
#pragma once
#include <filesystem>
#include <string>

#include "platform/types.h"

// Hexadecimal text ("0x80010000", "80010000", " 0X1f") as an unsigned 32-bit
// value; `field` names the key in the error message.
u32 config_parse_hex_field(const std::string& text, const std::string& field);

// `name` without a trailing ".bin" or ".exe" (any letter case).
std::string config_strip_image_extension(const std::string& name);

// The folder that relative paths in a configuration file resolve against.
std::filesystem::path config_find_project_root(const std::filesystem::path& config_path);

// `value` joined onto `root`; an absolute value replaces the root.
std::filesystem::path config_join_path(const std::filesystem::path& root, const std::string& value);

// ASCII letters to lower case, other bytes unchanged.
std::string config_lower_ascii(std::string text);

// Resolution codes: 1 native, -1 display, else a number of output lines
// (2..8640). False for anything else; `out` is then left alone.
bool config_parse_resolution(const char* text, i32* out);
// "W:H" with both in 1..99, no narrower than 4:3 and no wider than 32:9.
bool config_parse_aspect_ratio(const std::string& text, i32* w, i32* h);
// 1 analog, 2 digital, `fallback` for other words; throws for "hybrid".
i32 config_parse_pad_mode(const std::string& text, i32 fallback);
