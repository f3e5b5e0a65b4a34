/*
 * Writes a target by way of a neighbouring "<path>.tmp" that is renamed over it at the end. The
 * calls run in the order open, writes through f, close, commit, and commit does the close itself
 * if needed. The AtomicFile carries the progress: f is set while the stream is open, tmp is
 * non-empty while there is a temporary file to remove, and written holds between close and commit.
 * Failing steps go through atomic_file_discard, which returns the object to its empty state. The
 * whole-buffer write and the file copy are built on these calls.
 */
#include "platform/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/file_replace.h"

namespace {
// The error number is passed in because building the message or cleaning up could change errno.
// The result is always false, so callers can return it directly.
bool fail(std::string* error, const std::string& what, int err) {
    if (error) *error = what + ": " + std::strerror(err);
    return false;
}
}  // namespace

bool atomic_file_open(AtomicFile* a, const std::string& path, std::string* error) {
    atomic_file_discard(a);
    // A path such as "out/" would otherwise create "out/.tmp" inside the folder.
    if (path.empty() || path.back() == '/') return fail(error, "cannot write '" + path + "'", EISDIR);
    a->path = path;
    a->written = false;
    // A leftover of an interrupted write is overwritten; anything but a
    // regular file in the way refuses the write.
    const std::string tmp = path + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        const int err = errno;
        return fail(error, "cannot create " + tmp, err);
    }
    // The name is recorded only once the open succeeded, so a discard does not unlink something
    // this object could not open.
    a->tmp = tmp;
    a->f = ::fdopen(fd, "wb");
    if (!a->f) {
        const int err = errno;
        ::close(fd);
        atomic_file_discard(a);
        return fail(error, "cannot create " + tmp, err);
    }
    return true;
}

bool atomic_file_close(AtomicFile* a, std::string* error) {
    if (a->written) return true;
    if (!a->f) return fail(error, "cannot write " + a->path, EBADF);
    // ferror brings up short writes the caller did not check. A zero errno is replaced by EIO
    // below, so that the message does not read as success.
    bool ok = !std::ferror(a->f) && platform_flush_to_disk(a->f);
    int err = errno ? errno : EIO;
    // The stream is closed even after a failed flush, and an earlier error keeps its place as the
    // reported reason.
    if (std::fclose(a->f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    // Cleared before the discard below, which would otherwise close the stream a second time.
    a->f = nullptr;
    if (!ok) {
        atomic_file_discard(a);
        return fail(error, "cannot write " + a->path, err);
    }
    a->written = true;
    return true;
}

bool atomic_file_commit(AtomicFile* a, std::string* error) {
    if (!atomic_file_close(a, error)) return false;
    if (!platform_replace_file(a->tmp, a->path)) {
        const int err = errno;
        atomic_file_discard(a);
        return fail(error, "cannot replace " + a->path, err);
    }
    // The temporary name is gone after the rename. Keeping it would let a later discard unlink a
    // file that another write has since created under it.
    a->tmp.clear();
    a->written = false;
    return true;
}

void atomic_file_discard(AtomicFile* a) {
    if (a->f) std::fclose(a->f);
    a->f = nullptr;
    if (!a->tmp.empty()) ::unlink(a->tmp.c_str());
    a->tmp.clear();
    a->written = false;
}

bool platform_write_file_atomic(const std::string& path, const void* data, size_t size, std::string* error) {
    AtomicFile a;
    if (!atomic_file_open(&a, path, error)) return false;
    // A size of 0 skips the write, so data may be null and the target becomes an empty file.
    if (size && std::fwrite(data, 1, size, a.f) != size) {
        const int err = errno;
        atomic_file_discard(&a);
        return fail(error, "cannot write " + path, err);
    }
    return atomic_file_commit(&a, error);
}

bool platform_copy_file(const std::string& from, const std::string& to) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return false;
    AtomicFile out;
    if (!atomic_file_open(&out, to, nullptr)) {
        std::fclose(in);
        return false;
    }
    char buf[16384];
    bool ok = true;
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
        if (std::fwrite(buf, 1, n, out.f) != n) {
            ok = false;
            break;
        }
    }
    // fread returns 0 both at the end and on an error; without this test a partly read source
    // would be committed as a complete copy.
    if (std::ferror(in)) ok = false;
    std::fclose(in);
    if (ok) ok = atomic_file_commit(&out, nullptr);
    if (!ok) atomic_file_discard(&out);
    return ok;
}
