// Whole-file writes that are never seen half-done: the bytes go to a
// temporary name in the same folder, are flushed, and then replace the
// target by rename.
#pragma once
#include <cstddef>
#include <string>

// False with a reason in *error (when given) on any failure; the target is
// then unchanged and no temporary file is left behind.
bool platform_write_file_atomic(const std::string& path, const void* data, size_t size, std::string* error);
