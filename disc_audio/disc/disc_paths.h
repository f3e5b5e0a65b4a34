// Path helpers of the disc code. Paths are 8-bit (UTF-8) texts.
#pragma once
#include <string>

// The extension (from the last dot of the file name, ".cue") equals `ext`
// without regard to ASCII case.
bool path_has_extension(const std::string& path, const char* ext);
// An absolute path as it is; a relative one joined to the current folder
// (unchanged when that fails).
std::string path_make_absolute(const std::string& path);
// Same file by the file system's identity test when both exist, else by
// comparing the lexically normalised paths.
bool paths_same_file(const std::string& a, const std::string& b);
// The last path component.
std::string path_file_name(const std::string& path);
// ASCII case-insensitive equality.
bool text_equal_nocase(const std::string& a, const std::string& b);
