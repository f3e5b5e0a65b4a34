#include "tests/support/test_paths.h"

#include <filesystem>
#include <unistd.h>

#ifndef CORVANE_SOURCE_DIR
#define CORVANE_SOURCE_DIR "."
#endif

std::string test_source_path(const std::string& rel) { return std::string(CORVANE_SOURCE_DIR) + "/" + rel; }

std::string test_temp_dir(const std::string& tag) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("corvane-" + tag + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}
