// Expressing a path relative to a base directory, for files that remember
// paths beside the program.
#pragma once
#include <filesystem>

// `path` relative to `base` when `path` is absolute and lies inside `base`;
// otherwise `path` unchanged (also for an empty or relative path).
std::filesystem::path config_make_relative_path(const std::filesystem::path& path,
                                                const std::filesystem::path& base);
