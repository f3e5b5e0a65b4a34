// Autocompile runs driven by shell scripts that print chosen protocol
// lines: the script is the configured command, the back-off reads a clock
// the test sets, and a run is followed poll by poll until it is closed.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "native_tier/autocompile/autocompile_config.h"
#include "native_tier/autocompile/autocompile_run.h"
#include "native_tier/native_diag.h"
#include "native_tier/native_shutdown.h"
#include "tests/support/test_paths.h"

namespace autocompile_test {

namespace fs = std::filesystem;

inline u64 g_now_ms = 0;
inline u64 fake_now(void) { return g_now_ms; }

class AutocompileRuns : public ::testing::Test {
  protected:
    std::string dir_;

    void SetUp() override {
        static int serial = 0;
        dir_ = test_temp_dir("autocompile-" + std::to_string(serial++));
        autocompile_config_reset();
        autocompile_runs_reset();
        g_now_ms = 1000000;
        autocompile_set_clock(fake_now);
    }
    void TearDown() override {
        autocompile_runs_reset();
        autocompile_config_reset();
    }
    // A script at dir_/name with the body, run by /bin/sh.
    std::string script(const std::string& body, const std::string& name = "command.sh") {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path) << body;
        return path;
    }
    // The configured command (quiet: the check prints what it resolves).
    static void configure(const std::string& command, const std::string& working_dir = "",
                          const std::string& cache_dir = "") {
        testing::internal::CaptureStdout();
        autocompile_set_dirs(cache_dir.c_str(), "/captures/latest.json");
        autocompile_check_command(command.c_str(), working_dir.c_str());
        testing::internal::GetCapturedStdout();
    }
    // Polls until the started run is closed (the child's own run, at most
    // about a minute on a busy machine).
  public:
    static bool finish_run_for(void (*poll)(void)) {
        for (int i = 0; i < 60000 && autocompile_run_state() != AUTOCOMPILE_IDLE; ++i) {
            poll();
            if (autocompile_run_state() != AUTOCOMPILE_IDLE)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return autocompile_run_state() == AUTOCOMPILE_IDLE;
    }

  protected:
    static bool finish_run() { return finish_run_for(autocompile_poll); }
    // Runs the command once to its judgement.
    static AutocompileRunReport run_once() {
        AutocompileRunReport r{};
        EXPECT_TRUE(autocompile_start_run());
        EXPECT_TRUE(finish_run());
        autocompile_get_run_report(&r);
        return r;
    }
};

}  // namespace autocompile_test
