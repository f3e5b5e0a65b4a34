#include "tests/support/test_paths.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <unistd.h>
#include <vector>

#ifndef CORVANE_SOURCE_DIR
#define CORVANE_SOURCE_DIR "."
#endif

std::string test_source_path(const std::string& rel) { return std::string(CORVANE_SOURCE_DIR) + "/" + rel; }

namespace {
// The folders this process made, removed when it exits (a forked child
// leaves them to its parent). CORVANE_KEEP_TEST_DIRS keeps them for a look.
std::mutex s_dirs_lock;
std::vector<std::filesystem::path> s_dirs;
pid_t s_owner = 0;

void remove_test_dirs() {
    if (getpid() != s_owner || std::getenv("CORVANE_KEEP_TEST_DIRS")) return;
    std::lock_guard<std::mutex> lock(s_dirs_lock);
    std::error_code ec;
    for (const auto& d : s_dirs) std::filesystem::remove_all(d, ec);
    s_dirs.clear();
}
}  // namespace

std::string test_temp_dir(const std::string& tag) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("corvane-" + tag + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::lock_guard<std::mutex> lock(s_dirs_lock);
    if (s_owner != getpid()) {
        s_owner = getpid();
        s_dirs.clear();
        std::atexit(remove_test_dirs);
    }
    s_dirs.push_back(dir);
    return dir.string();
}
