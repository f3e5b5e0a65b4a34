#include "platform/file_replace.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool platform_flush_to_disk(std::FILE* f) {
    if (std::fflush(f) != 0) return false;
    return fsync(fileno(f)) == 0;
}

// The rename itself lives in the directory entry: sync the directory too.
static void sync_parent_dir(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash ? slash : 1);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

bool platform_replace_file(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return false;
    sync_parent_dir(to);
    return true;
}

bool platform_copy_file(const std::string& from, const std::string& to) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return false;
    std::string tmp = to + ".tmp";
    std::FILE* out = std::fopen(tmp.c_str(), "wb");
    if (!out) {
        std::fclose(in);
        return false;
    }
    char buf[16384];
    bool ok = true;
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
        if (std::fwrite(buf, 1, n, out) != n) {
            ok = false;
            break;
        }
    }
    if (std::ferror(in)) ok = false;
    std::fclose(in);
    if (!platform_flush_to_disk(out)) ok = false;
    if (std::fclose(out) != 0) ok = false;
    if (ok) ok = platform_replace_file(tmp, to);
    if (!ok) std::remove(tmp.c_str());
    return ok;
}
