/*
 * Gives the harnesses a per-process folder for their input files and one way to stop on a failed
 * check. The folder is made on the first request.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {
std::string s_dir;

void remove_dir() {
    std::error_code ec;
    if (!s_dir.empty()) fs::remove_all(s_dir, ec);
}
}  // namespace

const std::string& fuzz_temp_dir() {
    if (s_dir.empty()) {
        std::error_code ec;
        fs::path base = fs::temp_directory_path(ec);
        if (ec) base = "/tmp";
        s_dir = (base / ("corvane-fuzz-" + std::to_string(getpid()))).string() + "/";
        fs::create_directories(s_dir, ec);
        // Registered after `s_dir` was constructed, so it runs before that string is destroyed.
        std::atexit(remove_dir);
    }
    return s_dir;
}

std::string fuzz_write_file(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = fuzz_temp_dir() + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) fuzz_fail("cannot write a temporary file");
    // An empty input skips the write and leaves an empty file.
    if (size && std::fwrite(data, 1, size, f) != size) fuzz_fail("cannot write a temporary file");
    std::fclose(f);
    return path;
}

// abort() skips the atexit handler, so the folder and the failing input stay on disk.
void fuzz_fail(const char* what) {
    std::fprintf(stderr, "fuzz harness check failed: %s\n", what);
    std::abort();
}
