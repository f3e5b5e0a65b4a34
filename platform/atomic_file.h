// Files that are never seen half-written: the bytes go to a temporary file
// in the target's folder, are flushed to disk, and then replace the target
// by a rename (made durable by syncing the folder). Every file the program
// and its tools write goes through here.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

// A whole buffer. False with a reason in *error (when given) on any
// failure; the target is then unchanged and no temporary file is left.
bool platform_write_file_atomic(const std::string& path, const void* data, size_t size, std::string* error);

// A file written as a stream: open, write through `f`, then commit. Until
// the commit the target is untouched; a failed step removes the temporary
// file and leaves the target as it was. One writer per target at a time.
struct AtomicFile {
    std::FILE* f = nullptr;   // the temporary file while open
    std::string tmp;          // its name, "<path>.tmp"
    std::string path;         // the target
    bool written = false;     // closed with all bytes on disk
};
bool atomic_file_open(AtomicFile* a, const std::string& path, std::string* error);
// Flushes, syncs and closes the temporary file (commit does it when not
// done yet); writes that failed earlier make it fail.
bool atomic_file_close(AtomicFile* a, std::string* error);
// Renames the temporary file over the target.
bool atomic_file_commit(AtomicFile* a, std::string* error);
// Drops the temporary file (safe at any step, and after a commit).
void atomic_file_discard(AtomicFile* a);

// Copies `from` to `to` the same way, so `to` is either its old self or a
// complete copy.
bool platform_copy_file(const std::string& from, const std::string& to);
