/*
 * Asks the kernel for the executable's path through /proc/self/exe and cuts it after the last
 * slash, answering "./" when that fails.
 */
#include "platform/exe_dir.h"

#include <climits>
#include <unistd.h>

std::string platform_exe_path() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    return std::string(buf, (size_t)n);
}

std::string platform_exe_dir() {
    std::string path = platform_exe_path();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}
