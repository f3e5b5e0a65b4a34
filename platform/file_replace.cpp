#include "platform/file_replace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

bool platform_flush_to_disk(std::FILE* f) {
    if (std::fflush(f) != 0) return false;
    return fsync(fileno(f)) == 0;
}

// The rename itself lives in the folder's entry: sync the folder too. No
// heap and no stdio, so the signal-safe writer (raw_file.h) shares it.
bool platform_rename_durable(const char* from, const char* to) {
    if (std::rename(from, to) != 0) return false;
    platform_sync_folder_of(to);
    return true;
}

void platform_sync_folder_of(const char* to) {
    char folder[256];
    const char* slash = std::strrchr(to, '/');
    if (!slash) {
        std::strcpy(folder, ".");
    } else if (slash == to) {
        std::strcpy(folder, "/");
    } else {
        const size_t n = (size_t)(slash - to);
        if (n >= sizeof folder) return;   // the name stands; the folder just is not synced
        std::memcpy(folder, to, n);
        folder[n] = 0;
    }
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

bool platform_replace_file(const std::string& from, const std::string& to) { return platform_rename_durable(from.c_str(), to.c_str()); }
