// input.ini: the gamepad mapping file beside the executable.
//
// [controller] holds the global deadzone and the "enabled" switch, [mapping]
// the default mapping's sources per pad input, and [mapping.<guid>] sections
// one device's overrides. A missing file is written with the default text; a
// file that exists but cannot be read leaves the built-in defaults and is
// never overwritten.
#pragma once
#include <string>

// Rebuilds the default mapping, drops every device mapping, reads (or
// writes) `base_dir` + "input.ini", then loads the key bindings from the same
// directory (keybind_load). `base_dir` is the executable's directory ending
// in a separator.
void input_load_mapping_ini(const char* base_dir);
// The text written when the file is missing.
const std::string& input_mapping_default_file_text();
