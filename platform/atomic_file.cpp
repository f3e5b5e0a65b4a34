#include "platform/atomic_file.h"

#include "platform/file_replace.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
bool fail(std::string* error, const std::string& what, int err) {
    if (error) *error = what + ": " + std::strerror(err);
    return false;
}

bool write_all(int fd, const u_char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= (size_t)w;
    }
    return true;
}
}  // namespace

bool platform_write_file_atomic(const std::string& path, const void* data, size_t size, std::string* error) {
    static std::atomic<unsigned> serial{0};
    if (path.empty() || path.back() == '/') return fail(error, "cannot write '" + path + "'", EISDIR);
    std::string tmp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return fail(error, "cannot create " + tmp, errno);
    bool ok = write_all(fd, static_cast<const u_char*>(data), size) && ::fsync(fd) == 0;
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        return fail(error, "cannot write " + tmp, err);
    }
    if (!platform_replace_file(tmp, path)) {
        err = errno;
        ::unlink(tmp.c_str());
        return fail(error, "cannot replace " + path, err);
    }
    return true;
}
