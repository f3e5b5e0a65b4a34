// Canonical paths from the kernel's view of an open file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "native_tier/publish/shard_publish.h"

// Asks the kernel for an open file's path through its /proc/self/fd link, so symbolic links are
// already resolved; the by-name form opens the file just for this.
bool native_final_path(int fd, char* out, size_t size) {
    if (fd < 0 || !out || size <= 1) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[1024];
    const ssize_t n = readlink(link, target, sizeof target);
    // A result that fills the buffer may have been cut, so it counts as failure.
    if (n <= 0 || n >= (ssize_t)sizeof target) return false;
    if ((size_t)n + 1 > size) return false;
    std::memcpy(out, target, (size_t)n);
    out[n] = 0;
    return true;
}

bool native_final_path_of_file(const char* name, char* out, size_t size) {
    if (!name || !*name) return false;
    // O_PATH needs no read permission and also accepts directories.
    const int fd = open(name, O_PATH | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = native_final_path(fd, out, size);
    close(fd);
    return ok;
}
