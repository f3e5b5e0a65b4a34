// The base directory (the executable's folder) and how paths from the
// command line, the configuration and the remembered selections resolve
// against it. File-system errors count as "missing"; nothing here throws.
#pragma once
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

// The executable's directory; `APPIMAGE`, then `program_path` when the
// platform cannot tell; "." as the last resort. Never empty.
fs::path host_get_executable_dir(const char* program_path);
// The same search without the last resort: empty when nothing told.
fs::path host_find_executable_dir(const char* program_path);
// Tests run the start-up code against a folder of their own: a non-empty
// path answers every base-directory query above; empty restores the search.
void host_override_executable_dir(const fs::path& dir);
// The base directory as UTF-8, kept by start-up for the BIOS and native tier.
void host_set_base_dir_string(const std::string& dir);
const std::string& host_base_dir_string();

// Empty for an empty value, an absolute value unchanged, else base/value.
fs::path host_resolve_beside_executable(const char* program_path, const std::string& value);
// The nearest of `start` and its parents that holds `rel`; empty when none.
fs::path host_find_in_ancestors(const fs::path& start, const fs::path& rel);
// A path from the command line or a configuration file: as written when it
// exists, else beside the executable, else in the nearest ancestor of the
// base directory that has it; empty when nothing exists.
fs::path host_resolve_setting_path(const std::string& value, const char* program_path);
// Value of the path option at argv[*index] (a value must follow): the
// longest run of following arguments, joined by blanks and stopping before
// one that starts with "--", that names an existing entry; else the next
// argument alone. Leaves *index on the last argument used.
std::string host_take_path_argument(int argc, char** argv, int* index);

// Remembered selections (bios.cfg, disc.cfg) in the base directory: one line
// with '/' separators, relative to the base directory when inside it. A line
// holding a NUL byte reads as no selection.
fs::path host_remembered_path_file(const char* program_path, const char* file_name);
fs::path host_read_remembered_path(const char* program_path, const char* file_name);
void host_write_remembered_path(const char* program_path, const char* file_name, const fs::path& path);
