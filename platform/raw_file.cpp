/*
 * Collects a whole file through a caller's buffer into a temporary file beside the target, then
 * renames that over the target. Calls go begin, any number of puts, then finish. The first failure
 * stays in the writer: later puts do nothing and finish returns false, so checking the last call
 * is enough.
 */
#include "platform/raw_file.h"

#include "platform/file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

bool write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t k = write(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        // A return of zero counts as failure, because retrying it could loop forever.
        if (k <= 0) return false;
        p += k;
        n -= (size_t)k;
    }
    return true;
}

void flush(RawFileWriter* w) {
    if (w->length && !w->failed && !write_all(w->fd, w->buffer, w->length)) w->failed = true;
    w->length = 0;
}

}  // namespace

bool raw_file_begin(RawFileWriter* w, const char* path, char* buffer, size_t capacity) {
    *w = RawFileWriter{};
    w->fd = -1;
    w->buffer = buffer;
    w->capacity = capacity;
    const size_t n = std::strlen(path);
    if (!buffer || capacity == 0 || n + 1 > sizeof w->path) return false;
    std::memcpy(w->path, path, n + 1);
    std::memcpy(w->temp, path, n);
    // The fifth byte is the terminating zero. The longest accepted path, 191 characters, makes 196
    // bytes here, within the 200 of temp.
    std::memcpy(w->temp + n, ".tmp", 5);
    w->fd = open(w->temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return w->fd >= 0;
}

void raw_file_put(RawFileWriter* w, const char* text, size_t length) {
    if (w->fd < 0 || w->failed) return;
    while (length > 0) {
        if (w->length == w->capacity) flush(w);
        if (w->failed) return;
        const size_t n = length < w->capacity - w->length ? length : w->capacity - w->length;
        std::memcpy(w->buffer + w->length, text, n);
        w->length += n;
        text += n;
        length -= n;
    }
}

void raw_file_puts(RawFileWriter* w, const char* text) { raw_file_put(w, text, std::strlen(text)); }

void raw_file_printf(RawFileWriter* w, const char* format, ...) {
    char piece[2048];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(piece, sizeof piece, format, ap);
    va_end(ap);
    // vsnprintf returns the uncut length: when 3000 bytes are wanted, the 2047 that fit are put.
    // An error puts nothing.
    if (n > 0) raw_file_put(w, piece, (size_t)n < sizeof piece ? (size_t)n : sizeof piece - 1);
}

bool raw_file_finish(RawFileWriter* w, bool durable) {
    if (w->fd < 0) return false;
    flush(w);
    bool ok = !w->failed;
    if (ok && durable && fdatasync(w->fd) != 0) ok = false;
    // Closing can still report a lost write, so its result is taken before the rename.
    if (close(w->fd) != 0) ok = false;
    w->fd = -1;
    if (ok) ok = durable ? platform_rename_durable(w->temp, w->path) : rename(w->temp, w->path) == 0;
    if (!ok) {
        unlink(w->temp);
        return false;
    }
    return true;
}
