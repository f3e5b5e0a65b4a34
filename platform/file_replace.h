// Replacing files so that a reader never sees a half-written one: write a
// temporary file, flush it to disk, then rename it over the old name.
#pragma once
#include <cstdio>
#include <string>

// Flushes the stream and its data to disk; false on any error.
bool platform_flush_to_disk(std::FILE* f);
// Renames `from` over `to` (replacing it) and makes the rename durable.
bool platform_replace_file(const std::string& from, const std::string& to);
// Copies `from` to `to` through a temporary file ("<to>.tmp") and a rename,
// so `to` is either its old self or a complete copy.
bool platform_copy_file(const std::string& from, const std::string& to);
