// Files published whole without ever replacing one already there: write
// under a temporary name created exclusively, then move it to its final
// name with a rename that fails when that name exists. Texture dumps use it
// so that an author's edited file is never overwritten.
#pragma once
#include <cstdio>
#include <string>

// Creates `path` for binary writing; null when it exists or cannot be made.
std::FILE* platform_create_exclusive(const std::string& path);

enum PublishResult { PUBLISH_DONE, PUBLISH_EXISTS, PUBLISH_FAILED };
// Moves `from` to `to` unless `to` exists (PUBLISH_EXISTS: `from` is left
// in place for the caller to remove).
PublishResult platform_publish_no_replace(const std::string& from, const std::string& to);

// Lowers the calling thread's scheduling priority (nice 10) so background
// work yields to the emulation and render threads; best effort.
void platform_lower_thread_priority(void);
