// The atomic file write (platform/atomic_file.h) in its signal-safe form:
// whole files written with plain system calls into a caller's static
// buffer, for reports that may be written inside a signal handler (no heap,
// no stdio). The bytes go to "<path>.tmp", which replaces path by rename
// only when every write and the close succeeded; otherwise the temporary
// file is removed, so path is never seen half-written.
#pragma once
#include <cstddef>

struct RawFileWriter {
    int fd;
    char* buffer;        // the caller's; flushed to the file whenever full
    size_t capacity, length;
    bool failed;         // a write failed: finishing removes the file
    char path[192];
    char temp[200];
};

// Creates "<path>.tmp" (replacing an old one). False, with nothing left
// behind, when the name does not fit or the file cannot be created.
bool raw_file_begin(RawFileWriter* w, const char* path, char* buffer, size_t capacity);
void raw_file_put(RawFileWriter* w, const char* text, size_t length);
void raw_file_puts(RawFileWriter* w, const char* text);
// Formats into a 2 KiB piece (cut beyond that) and puts it.
void raw_file_printf(RawFileWriter* w, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Flushes, closes and renames over path; with durable the data and the
// rename reach the disk first. False (and no file at either name) on any
// failure.
bool raw_file_finish(RawFileWriter* w, bool durable);
