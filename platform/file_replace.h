// The two steps under the atomic file writes (platform/atomic_file.h, which
// every writer uses, and its signal-safe form platform/raw_file.h): flushing
// a file to disk, and renaming it over the old name durably.
#pragma once
#include <cstdio>
#include <string>

// Flushes the stream and its data to disk; false on any error.
bool platform_flush_to_disk(std::FILE* f);
// Renames `from` over `to` (replacing it) and makes the rename durable.
bool platform_replace_file(const std::string& from, const std::string& to);
// The same without heap or stdio (safe in a signal handler).
bool platform_rename_durable(const char* from, const char* to);
// Makes a new name in `path`'s folder durable (syncs the folder; best
// effort, no heap or stdio).
void platform_sync_folder_of(const char* path);
