// The host's setters as the built-in features reach them: start-up's
// installer puts them in the features' table, and values a setter refuses
// come back with its own message and leave the settings as they were.
#include "app/host/host_controls.h"
#include "app/options/run_options.h"
#include "mods/builtins/builtin_features.h"
#include "mods/builtins/builtin_host.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {
const char* s_budget = "";  // the cd-speed feature's "instant_budget"

// Stands in for the feature option lookup and answers by option name alone, whatever the package
// or feature. It returns 0 with an empty buffer when the option is unknown or has no text.
int read_option(const char* package, const char* feature, const char* option, char* buffer, u32 size) {
    buffer[0] = '\0';
    std::string text;
    if (std::strcmp(option, "instant") == 0) text = "true";
    if (std::strcmp(option, "instant_budget") == 0) text = s_budget;
    if (std::strcmp(option, "multiplier") == 0) text = "2000";
    // The extra byte is for the terminator. Text that does not fit is refused whole, never cut
    // short.
    if (text.empty() || text.size() + 1 > size) return 0;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}

class ModSetters : public testing::Test {
  protected:
    // The table is emptied first, so every setter in it comes from the installer. The option
    // reader goes in afterwards, so the installer cannot replace it.
    void SetUp() override {
        saved_ = mod_builtin_host();
        mod_builtin_host() = ModBuiltinHost{};
        host_install_mod_setters();
        mod_builtin_host().get_feature_option = read_option;
        host_run_options() = RunOptions();
    }
    void TearDown() override {
        mod_builtin_host() = saved_;
        host_run_options() = RunOptions();
    }
    // The process-wide table as it was before the test, put back in the teardown.
    ModBuiltinHost saved_;
};
}  // namespace

TEST_F(ModSetters, RefusedValuesKeepTheSettings) {
    // One of the values beyond the setters' limits: a budget of 300 is over 256, just as the
    // multiplier of 2000 is over 1024. Each activation returns 0.
    s_budget = "300";
    testing::internal::CaptureStderr();
    EXPECT_EQ(mod_builtin_cd_speed_activate(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "corvane: mod rejected disc speed (divisor 0, instant budget 300)\n");
    EXPECT_EQ(host_run_options().mod_instant_budget, RunOptions().mod_instant_budget);

    testing::internal::CaptureStderr();
    EXPECT_EQ(mod_builtin_fast_loading_activate(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "corvane: mod rejected load acceleration (multiplier 2000, release frames 0)\n");

    // Text that is not a number never reaches the setter as such: the feature falls back to a
    // budget of 32, which is accepted with divisor 0.
    s_budget = "oops";
    EXPECT_EQ(mod_builtin_cd_speed_activate(), 1);
    EXPECT_EQ(host_run_options().mod_disc_divisor, 0);
    EXPECT_EQ(host_run_options().mod_instant_budget, 32);
}

TEST_F(ModSetters, BezelArtworkReachesTheRunOptions) {
    // Answers with the same path for any resource name; the teardown restores the table and so
    // removes it.
    mod_builtin_host().get_feature_resource_path = [](const char*, char* buffer, u32 size) {
        std::strncpy(buffer, "art/frame.png", size);
        return 1;
    };
    testing::internal::CaptureStdout();
    EXPECT_EQ(mod_builtin_bezel_activate(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "corvane: mod selected bezel artwork art/frame.png\n");
    EXPECT_EQ(host_run_options().bezel_path, "art/frame.png");
}
