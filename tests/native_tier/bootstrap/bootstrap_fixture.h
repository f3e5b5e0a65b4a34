// Scratch folders for the bootstrap, toolchain and autocompile tests: the
// variables they read cleared, the autocompile configuration reset, and
// small files made executable on demand.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "native_tier/autocompile/autocompile_config.h"
#include "platform/env.h"
#include "tests/support/test_paths.h"

namespace bootstrap_test {
namespace fs = std::filesystem;

inline const char* const k_vars[] = {"PSX_OVERLAY_CAPTURES",         "PSX_OVERLAY_CAPTURE_ROOT",
                                     "PSX_OVERLAY_AUTOCOMPILE_CMD",  "PSX_OVERLAY_AUTOCOMPILE_OFF",
                                     "PSX_OVERLAY_AUTOCOMPILE_CWD",  "PSX_OVERLAY_BACKEND"};

// A file with this text (folders made), executable when asked.
inline void put_file(const fs::path& p, const std::string& text = "", bool executable = false) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    if (executable) ::chmod(p.c_str(), 0755);
}

class Scratch : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> serial{0};
        dir_ = fs::path(test_temp_dir("bootstrap-" + std::to_string(serial++)));
        had_path_ = env_get("PATH", &path_);
        for (const char* v : k_vars) env_unset(v);
        autocompile_config_reset();
    }
    void TearDown() override {
        for (const char* v : k_vars) env_unset(v);
        if (had_path_) env_set("PATH", path_.c_str());
        else env_unset("PATH");
        autocompile_config_reset();
    }
    fs::path dir_;
    std::string path_;
    bool had_path_ = false;
};

}  // namespace bootstrap_test
