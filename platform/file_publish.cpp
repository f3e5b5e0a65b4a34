#include "platform/file_publish.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

std::FILE* platform_create_exclusive(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "wb");
    if (!f) close(fd);
    return f;
}

PublishResult platform_publish_no_replace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return PUBLISH_DONE;
    if (errno == EEXIST) return PUBLISH_EXISTS;
    // File systems without the flag: a hard link fails on an existing name too.
    if (errno != EINVAL && errno != ENOSYS) return PUBLISH_FAILED;
    if (link(from.c_str(), to.c_str()) != 0) return errno == EEXIST ? PUBLISH_EXISTS : PUBLISH_FAILED;
    unlink(from.c_str());
    return PUBLISH_DONE;
}

void platform_lower_thread_priority(void) {
    // Linux applies a nice value to the one thread named by its id.
    (void)setpriority(PRIO_PROCESS, (id_t)gettid(), 10);
}
