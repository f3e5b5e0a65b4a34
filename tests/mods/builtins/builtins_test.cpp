// The built-in features against a recording table: which setter each
// activation calls with which values, and the fallbacks for options that
// cannot be read.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/bus/memory.h"
#include "gpu/setup/precision_settings.h"
#include "mods/builtins/builtin_features.h"
#include "mods/builtins/builtin_host.h"
#include "mods/plugins/plugin_registry.h"

namespace {
// "package/feature/option" (or just "option" for the current instance, or
// "resource:<id>") to the text the runtime would answer.
std::map<std::string, std::string> s_values;
// Kept at namespace scope because the lambdas in recording_host capture nothing. Entries stay in
// call order, so comparing the vector checks the order and number of calls as well as their
// values.
std::vector<std::string> s_calls;

// The runtime's copy rule: the text when not empty and it fits with its
// terminating zero, else 0 with an empty buffer.
int answer(const std::string& key, char* buffer, u32 size) {
    // Emptied before the lookup, so every refusal below leaves an empty text instead of whatever
    // the caller's buffer held.
    if (buffer && size) buffer[0] = '\0';
    const auto found = s_values.find(key);
    // The terminating zero counts: with a size of 32, a text of 31 characters fits and one of 32
    // is refused. Absent, empty and too long all give the same 0, so a reader cannot tell them
    // apart.
    if (!buffer || found == s_values.end() || found->second.empty() || found->second.size() + 1 > size) return 0;
    std::memcpy(buffer, found->second.c_str(), found->second.size() + 1);
    return 1;
}

// The setters record and return 1 whatever they are given, so values that a real setter would
// refuse still show up in s_calls. That lets the tests check what was passed on, not whether it
// was accepted.
ModBuiltinHost recording_host() {
    ModBuiltinHost h;
    // Joined in the same form as the k_ prefixes below, so an option asked for under the wrong
    // package or feature finds nothing.
    h.get_feature_option = [](const char* p, const char* f, const char* o, char* b, u32 n) {
        return answer(std::string(p) + "/" + f + "/" + o, b, n);
    };
    // The bare option name is the key here, which is why the texture tests set "replacements" and
    // "dump" without a prefix.
    h.get_current_feature_option = [](const char* o, char* b, u32 n) { return answer(o, b, n); };
    h.get_feature_resource_path = [](const char* r, char* b, u32 n) { return answer(std::string("resource:") + r, b, n); };
    h.enable_hd_textures = [](const char* r, int replacements, int dump) {
        s_calls.push_back("hd " + std::string(r) + " " + std::to_string(replacements) + " " + std::to_string(dump));
        return 1;
    };
    h.set_load_acceleration = [](u32 m, u32 f) {
        s_calls.push_back("load " + std::to_string(m) + " " + std::to_string(f));
        return i32(1);
    };
    h.set_disc_speed = [](u32 d, u32 b) {
        s_calls.push_back("disc " + std::to_string(d) + " " + std::to_string(b));
        return i32(1);
    };
    h.set_bezel_artwork = [](const char* path) {
        s_calls.push_back(std::string("bezel ") + path);
        return i32(1);
    };
    return h;
}

class Builtins : public testing::Test {
  protected:
    // The table is reached through a reference that outlives the test, so the previous one is
    // saved before it is overwritten.
    void SetUp() override {
        saved_ = mod_builtin_host();
        mod_builtin_host() = recording_host();
        s_values.clear();
        s_calls.clear();
    }
    // Runs after a failed assertion too, so neither the recording table nor the empty one that the
    // last test installs leaks into other tests.
    void TearDown() override { mod_builtin_host() = saved_; }

    // The calls one activation of `id` makes under `values`.
    static std::vector<std::string> activate(const char* id, std::map<std::string, std::string> values) {
        // Replaces the whole map, so an option set by an earlier case cannot answer in this one.
        s_values = std::move(values);
        s_calls.clear();
        // Goes through the registry by id, so the binding of the id to its function is tested
        // along with the function.
        mod_plugin_call_activation(id);
        return s_calls;
    }
    ModBuiltinHost saved_;
};

const std::string k_fast = "psx.enhancement.fast-loading/fast-loading/";
const std::string k_cd = "psx.enhancement.cd-speed/cd-speed/";
const std::string k_pgxp = "psx.enhancement.pgxp/pgxp/";
using Calls = std::vector<std::string>;
}  // namespace

TEST_F(Builtins, FastLoading) {
    struct Case {
        std::map<std::string, std::string> values;
        Calls calls;
    };
    // A true "uncapped" sends 0 and the multiplier no longer matters. Otherwise a multiplier that
    // is absent, zero, negative or followed by other text becomes 4, while a leading space and
    // plus sign are accepted. 4294967297 is 2^32 + 1 and would wrap to 1, a plausible speed, so
    // the largest u32 is expected instead.
    const Case cases[] = {
        {{{k_fast + "uncapped", "true"}, {k_fast + "multiplier", "8"}}, {"load 0 0"}},
        {{{k_fast + "multiplier", "8"}}, {"load 8 0"}},
        {{{k_fast + "uncapped", "false"}, {k_fast + "multiplier", " +8"}}, {"load 8 0"}},
        {{{k_fast + "multiplier", "0"}}, {"load 4 0"}},
        {{{k_fast + "multiplier", "-3"}}, {"load 4 0"}},
        {{{k_fast + "multiplier", "8x"}}, {"load 4 0"}},
        {{{k_fast + "multiplier", ""}}, {"load 4 0"}},
        {{}, {"load 4 0"}},
        {{{k_fast + "multiplier", "2000"}}, {"load 2000 0"}},  // the setter refuses it
        // 32 bytes do not fit the buffer: unreadable.
        {{{k_fast + "multiplier", "0000000000000000000000000000008"}}, {"load 8 0"}},
        {{{k_fast + "multiplier", "00000000000000000000000000000008"}}, {"load 4 0"}},
        // Past u32 the setter gets a value it refuses, never a wrapped one.
        {{{k_fast + "multiplier", "4294967297"}}, {"load 4294967295 0"}},
        // The options of another package or feature are not read.
        {{{"psx.enhancement.cd-speed/fast-loading/multiplier", "8"}, {"multiplier", "8"}}, {"load 4 0"}},
    };
    for (const Case& c : cases) {
        // The map is sorted by key, so with both options set this label shows the value of
        // "uncapped", not the multiplier.
        const std::string what = c.values.empty() ? "(none)" : c.values.rbegin()->second;
        EXPECT_EQ(activate("psx.fast-loading", c.values), c.calls) << what;
    }
}

TEST_F(Builtins, CdSpeed) {
    struct Case {
        std::map<std::string, std::string> values;
        Calls calls;
    };
    // Instant mode sends speed 0 with a budget, 32 when none can be read. Without it the budget is
    // sent as 0 even if one is set, and the speed falls back to 4. "TRUE" does not count as true.
    const Case cases[] = {
        {{{k_cd + "instant", "true"}, {k_cd + "instant_budget", "300"}}, {"disc 0 300"}},  // refused by the setter
        {{{k_cd + "instant", "true"}}, {"disc 0 32"}},
        {{{k_cd + "instant", "true"}, {k_cd + "instant_budget", "lots"}}, {"disc 0 32"}},
        {{{k_cd + "instant", "TRUE"}, {k_cd + "multiplier", "2"}}, {"disc 2 0"}},
        {{{k_cd + "instant", "false"}, {k_cd + "instant_budget", "8"}}, {"disc 4 0"}},
        {{}, {"disc 4 0"}},
    };
    for (const Case& c : cases) EXPECT_EQ(activate("psx.cd-speed", c.values), c.calls) << c.values.size();
}

TEST_F(Builtins, PgxpRequest) {
    struct Case {
        std::map<std::string, std::string> values;
        bool cpu_mode, culling;
    };
    const Case cases[] = {
        {{{k_pgxp + "culling", "true"}}, false, true},
        {{{k_pgxp + "cpu_mode", "true"}, {k_pgxp + "culling", "yes"}}, true, false},
        {{}, false, false},
    };
    for (const Case& c : cases) {
        // Drops any pending request, so the one taken below can only come from this activation.
        pgxp_clear_feature_request();
        EXPECT_EQ(activate("psx.pgxp", c.values), Calls{});
        // Both start as the opposite of what is expected, so a take that left them unwritten would
        // fail the comparisons.
        bool cpu_mode = !c.cpu_mode, culling = !c.culling;
        EXPECT_TRUE(pgxp_take_feature_request(&cpu_mode, &culling));
        EXPECT_EQ(cpu_mode, c.cpu_mode);
        EXPECT_EQ(culling, c.culling);
    }
}

TEST_F(Builtins, BezelArtwork) {
    // The test framework allows one stdout capture at a time, so each must be read back before the
    // next begins.
    testing::internal::CaptureStdout();
    EXPECT_EQ(activate("psx.bezel", {}), Calls{});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "corvane: bezel artwork enabled with no image selected\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(activate("psx.bezel", {{"resource:artwork", "art/frame.png"}}), Calls{"bezel art/frame.png"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // A path too long for its 1024-byte buffer counts as none.
    testing::internal::CaptureStdout();
    // 1024 characters and their terminating zero need 1025 bytes, so answer returns 0; 1023
    // characters would still fit.
    EXPECT_EQ(activate("psx.bezel", {{"resource:artwork", std::string(1024, 'a')}}), Calls{});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "corvane: bezel artwork enabled with no image selected\n");
}

TEST_F(Builtins, HdTexturesAndRam) {
    EXPECT_EQ(activate("psx.hd-textures", {}), Calls{"hd pack 1 0"});
    EXPECT_EQ(activate("psx.hd-textures", {{"replacements", "false"}, {"dump", "true"}}), Calls{"hd pack 0 1"});
    // An option that can be read but is not exactly "true" counts as off. Replacements therefore
    // drop to 0 here, although they are 1 when the option is absent.
    EXPECT_EQ(activate("psx.hd-textures", {{"replacements", "True"}, {"dump", "1"}}), Calls{"hd pack 0 0"});

    mem_clear_ram_expansion();
    EXPECT_EQ(activate("psx.8mb-ram", {}), Calls{});
    // The activation only leaves a request; the size is checked after this call has applied it.
    mem_apply_ram_size();
    EXPECT_TRUE(mem_is_8mb());
    // RAM size is shared by the whole test program, so the expansion is withdrawn and the size
    // applied again.
    mem_clear_ram_expansion();
    mem_apply_ram_size();
}

// Without an activation nothing is set; with no table installed the
// readers read nothing and the setters refuse.
TEST_F(Builtins, NothingWithoutActivationOrTable) {
    EXPECT_TRUE(s_calls.empty());
    EXPECT_EQ(mod_get_internal_resolution_lines(), 0);
    mod_clear_internal_resolution_lines();
    EXPECT_EQ(mod_get_internal_resolution_lines(), 0);

    // Every entry is now unset. The activation functions are called directly because their return
    // value is what shows the refusal.
    mod_builtin_host() = ModBuiltinHost{};
    EXPECT_EQ(mod_builtin_fast_loading_activate(), 0);
    EXPECT_EQ(mod_builtin_cd_speed_activate(), 0);
    EXPECT_EQ(mod_builtin_hd_textures_activate(), 0);
    testing::internal::CaptureStdout();
    // With no table no path can be read, so this takes the same route as a bezel without an image
    // and prints the same notice.
    EXPECT_EQ(mod_builtin_bezel_activate(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "corvane: bezel artwork enabled with no image selected\n");
    EXPECT_TRUE(s_calls.empty());
}
