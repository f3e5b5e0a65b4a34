// Plug-in activation and the entries an activation callback reads its
// feature through, on a package installed in a scratch mods folder and
// committed as a launch commits it; and the fixed hook entries with the
// hook context that exception delivery saves and restores.
#include "tests/mod_runtime/launch/launch_fixture.h"

#include <cstring>

#include "core/bus/memory.h"
#include "core/dispatch/modrt_port.h"
#include "hd_textures/hd_session.h"
#include "mod_runtime/apply/hook_entries.h"
#include "mod_runtime/apply/plugin_entries.h"
#include "mod_runtime/launch/modrt_commit.h"
#include "mod_runtime/modrt_hooks.h"
#include "mods/plugins/plugin_registry.h"

using namespace launch_test;

namespace {

// What each test plug-in saw when it was activated, in order.
std::vector<std::string> s_seen;

// Reads the option and the path through the same entries a plug-in uses, and adds one line such as
// "a mode=1:abcd pack=1:mypack". The "?" presets would show up if an entry left its buffer alone.
// Only the folder name is kept, because the scratch path is not fixed.
int record(const char* name) {
    char mode[16] = "?";
    char pack[256] = "?";
    const int got_mode = modrt_get_current_feature_option("mode", mode, sizeof mode);
    const int got_pack = modrt_get_feature_resource_path("pack", pack, sizeof pack);
    s_seen.push_back(std::string(name) + " mode=" + std::to_string(got_mode) + ":" + mode +
                     " pack=" + std::to_string(got_pack) + ":" + fs::path(pack).filename().string());
    return 1;
}
int activate_a() { return record("a"); }
// Records before it throws, so s_seen proves that the callback ran with its context in place.
int activate_b() {
    record("b");
    throw std::runtime_error("plug-in failure");
}

// The constructor registers the callbacks during static initialisation, before a test commits a
// plan. The ids must equal the plug-in ids in k_manifest, or activation would not find these
// functions.
struct RegisterTestPlugins {
    RegisterTestPlugins() {
        mod_register_activation_callback("test.entries.a", activate_a);
        mod_register_activation_callback("test.entries.b", activate_b);
    }
};
const RegisterTestPlugins s_register;

// Tests depend on details here: the default "abcd" is four characters long, which the capacity
// cases count on, and plug-in a is listed before b, which gives the expected activation order.
const char k_manifest[] =
    "format_version = 5\nid = \"test.entries\"\nversion = \"1.0.0\"\nname = \"Entries\"\n\n[[target]]\n"
    "game_id = \"CRVN-00001\"\n\n[[feature]]\nid = \"f\"\nname = \"F\"\n\n[[option]]\nfeature = \"f\"\nid = \"mode\"\n"
    "label = \"Mode\"\ntype = \"choice\"\ndefault = \"abcd\"\nchoices = [{ value = \"abcd\", label = \"A\" }, { value = "
    "\"x\", label = \"X\" }]\n\n[[resource]]\nfeature = \"f\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n\n"
    "[[plugin]]\nfeature = \"f\"\nid = \"test.entries.a\"\n\n[[plugin]]\nfeature = \"f\"\nid = \"test.entries.b\"\n";

class PluginEntries : public LaunchFolder {
  protected:
    // The order matters: the base sets up the folder, the manifest must be on disk before
    // modrt_startup looks for installed packages, and s_seen is cleared because it is shared by
    // all tests in the program.
    void SetUp() override {
        LaunchFolder::SetUp();
        write_text(mods_ / "installed" / "test.entries" / "1.0.0" / "manifest.toml", k_manifest);
        std::string status;
        ASSERT_TRUE(modrt_startup(mods_.string(), "CRVN-00001", 0x80010000, "", &status)) << status;
        s_seen.clear();
    }
    // The texture session and the RAM expansion request are process-wide, so they are undone here
    // even when a test stops early.
    void TearDown() override {
        hd_close_session();
        mem_clear_ram_expansion();
        LaunchFolder::TearDown();
    }
    // Returned by value: the test must keep its copy alive for as long as state().current_plugin
    // points at it, and reset the pointer before the copy goes out of scope.
    static ActivePlugin current_plugin() {
        ActivePlugin p;
        p.package_id = "test.entries";
        p.feature_id = "f";
        return p;
    }
    // Selects the feature with its pack folder and commits the plan.
    void commit_selection(bool enabled = true) {
        fs::create_directories(dir_ / "mypack");
        ModFeatureSelection& f = state().manager.selections["test.entries"].features["f"];
        f.enabled = enabled;
        f.has_choice = true;
        f.resources["pack"] = (dir_ / "mypack").string();
        // resolve works from the manager's selections, so they have to be filled in first. A
        // failed ASSERT below ends only this helper, not the test that called it.
        ModPlan plan = state().manager.resolve("CRVN-00001", "", "", false);
        std::string error;
        ASSERT_TRUE(modrt_commit_plan(std::move(plan), false, false, &error)) << error;
    }
};

TEST_F(PluginEntries, ActivationRunsEachPluginInPlanOrderWithItsContext) {
    commit_selection();
    ASSERT_EQ(state().active_plan.plugins.size(), 2u);
    // The exception from b reaches the caller instead of being swallowed, and the checks below
    // show that the context is cleared on that path as well.
    EXPECT_THROW(modrt_activate_plugins(), std::runtime_error);
    EXPECT_EQ(s_seen, (std::vector<std::string>{"a mode=1:abcd pack=1:mypack", "b mode=1:abcd pack=1:mypack"}));
    // The context is gone again, also after the callback that threw.
    EXPECT_EQ(state().current_plugin, nullptr);
    char buffer[8] = "x";
    EXPECT_EQ(modrt_get_current_feature_option("mode", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(modrt_get_feature_resource_path("pack", buffer, sizeof buffer), 0);

    // A feature no longer selected: nothing is activated.
    s_seen.clear();
    commit_selection(false);
    modrt_activate_plugins();
    EXPECT_TRUE(s_seen.empty());
}

// The capacity includes the terminating zero: "abcd" needs 5. With 4 the value is refused whole
// rather than cut to "abc", and the buffer becomes an empty string.
TEST_F(PluginEntries, OptionValuesFitOrAreNotCopied) {
    commit_selection();
    struct Case {
        const char *package, *feature, *option;
        u32 capacity;
        int answer;
        const char* text;
    } cases[] = {
        {"test.entries", "f", "mode", 5, 1, "abcd"},   // capacity - 1 bytes
        {"test.entries", "f", "mode", 4, 0, ""},       // capacity bytes
        {"test.entries", "f", "nope", 16, 0, ""},
        {"test.entries", "g", "mode", 16, 0, ""},
        {"other.pkg", "f", "mode", 16, 0, ""},
        {nullptr, "f", "mode", 16, 0, ""},
        {"test.entries", "f", nullptr, 16, 0, ""},
    };
    for (const Case& c : cases) {
        char buffer[16];
        // Filled with 'z' so that an empty result proves the entry wrote a terminator itself, even
        // when it refuses.
        std::memset(buffer, 'z', sizeof buffer);
        // This entry takes the package and feature by name, so it works here without a current
        // plug-in being set.
        EXPECT_EQ(modrt_get_feature_option(c.package, c.feature, c.option, buffer, c.capacity), c.answer)
            << (c.option ? c.option : "null") << " " << c.capacity;
        EXPECT_STREQ(buffer, c.text);
    }
    // Capacity 0 leaves the buffer alone.
    char untouched[4] = "abc";
    EXPECT_EQ(modrt_get_feature_option("test.entries", "f", "mode", untouched, 0), 0);
    EXPECT_STREQ(untouched, "abc");
    // An inactive plan answers nothing even for a valid option.
    state().active_plan.active = false;
    char buffer[16] = "z";
    EXPECT_EQ(modrt_get_feature_option("test.entries", "f", "mode", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
}

// Two bindings share the same ids. When the first has an empty path the answer is 0; the search
// does not go on to the second.
TEST_F(PluginEntries, FirstResourceBindingDecides) {
    commit_selection();
    const ActivePlugin current = current_plugin();
    state().current_plugin = &current;
    // Copied out before the loop replaces the resource list, so the ids stay those of the
    // committed plan.
    PlanResourceBinding first = state().active_plan.resources.at(0);
    PlanResourceBinding second = first;
    second.path = "/second";
    struct Case {
        std::string first_path;
        int answer;
        std::string text;
    } cases[] = {{"/first", 1, "/first"}, {"", 0, ""}};
    for (const Case& c : cases) {
        first.path = c.first_path;
        state().active_plan.resources = {first, second};
        char buffer[64] = "z";
        EXPECT_EQ(modrt_get_feature_resource_path("pack", buffer, sizeof buffer), c.answer);
        EXPECT_EQ(std::string(buffer), c.text);
    }
    // The list still holds the loop's last case, an empty path followed by "/second".
    char small[6] = "z";
    EXPECT_EQ(modrt_get_feature_resource_path("pack", small, sizeof small), 0);  // "/second" is not reached
    EXPECT_EQ(modrt_get_feature_resource_path("", small, sizeof small), 0);
    state().current_plugin = nullptr;
}

TEST_F(PluginEntries, ActivationUndoesEarlierFeaturesFirst) {
    // An empty plug-in list still closes the pack session and drops the
    // 8 MiB request.
    fs::create_directories(dir_ / "pack");
    char error[256];
    ASSERT_EQ(open_texture_pack_session((dir_ / "pack").string().c_str(), 1, 0, error, sizeof error), 1) << error;
    mem_set_ram_expansion(true);
    // Taken after the session is opened, so the later increase comes from activation and not from
    // the opening.
    const u64 generation = hd_generation();
    std::string status;
    ModPlan plan = state().manager.resolve("CRVN-00001", "", "", false);
    ASSERT_TRUE(modrt_commit_plan(std::move(plan), false, false, &status)) << status;
    ASSERT_TRUE(state().active_plan.plugins.empty());
    modrt_activate_plugins();
    HdTextureDiag diag{};
    hd_diag(&diag);
    EXPECT_EQ(diag.active, 0);
    EXPECT_GT(hd_generation(), generation);
    // Puts the requested size into effect before it is read, so that a request still pending would
    // show as 8 MiB.
    mem_apply_ram_size();
    EXPECT_FALSE(mem_is_8mb());
}

TEST_F(PluginEntries, HdTexturesNeedABoundPack) {
    commit_selection();
    // The pack is looked up for the current plug-in's feature, so a context is set by hand as
    // activation would do.
    const ActivePlugin current = current_plugin();
    state().current_plugin = &current;
    testing::internal::CaptureStdout();
    EXPECT_EQ(modrt_enable_hd_textures("pack", 1, 1), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("corvane: HD textures: " + (dir_ / "mypack").string() + " (replacements on, dumping on)\n"),
              std::string::npos)
        << out;
    testing::internal::CaptureStderr();
    // No resource is bound under "other", so the call answers 0 and prints the reason to stderr.
    EXPECT_EQ(modrt_enable_hd_textures("other", 1, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "corvane: HD textures require a selected pack folder\n");
    state().current_plugin = nullptr;
}

TEST(HookEntries, FixedAnswers) {
    modrt_install_hooks();
    // A null CPU context is enough because these entries answer false for each address without
    // needing one.
    CpuContext* none = nullptr;
    const u32 pcs[] = {0, 0x80010000, 0xBFC00000, 0xBFFFFFFF, 0xC0000000, 0xFFFFFFFC};
    for (u32 pc : pcs) {
        EXPECT_FALSE(modrt_dispatch_bios_hooks(none, pc)) << pc;
        EXPECT_FALSE(modrt_dispatch_function_hooks(none, pc)) << pc;
    }
    EXPECT_FALSE(modrt_bios_hooks_active());
    EXPECT_FALSE(modrt_function_hooks_active());
    EXPECT_FALSE(modrt_in_hook_callback());
    EXPECT_FALSE(modrt_services_refused());
    EXPECT_FALSE(modrt_hooks_texture_bank_applies(1, 0, 0));

    i32 width = 7, height = 9;
    // The presets 7 and 9 tell "left alone" from "written". A missing height pointer or the value
    // 0x10000 leaves the outputs as they were; 0x10001 with both pointers sets both to 0. The
    // returned bank is null in all three calls.
    EXPECT_EQ(modrt_hooks_select_texture_bank(0x10001, &width, nullptr), nullptr);
    EXPECT_EQ(width, 7);
    EXPECT_EQ(modrt_hooks_select_texture_bank(0x10000, &width, &height), nullptr);
    EXPECT_EQ(width, 7);
    EXPECT_EQ(modrt_hooks_select_texture_bank(0x10001, &width, &height), nullptr);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    // Removes the port so that it does not carry over into later tests.
    modrt_install_port(nullptr);
}

// Each level is kept in a ModHookContext owned by the caller, so nested saves do not overwrite
// each other as long as they are restored in reverse order. Plug-in, CPU context and the handled
// flag travel together.
TEST(HookEntries, NestedSaveAndRestoreOfTheContext) {
    modrt_install_hooks();
    ModRuntimeState& s = modrt_state();
    ActivePlugin outer_plugin, inner_plugin;
    // Only a distinct non-null address is needed; this test compares the pointer and does not read
    // through it.
    CpuContext* outer_ctx = reinterpret_cast<CpuContext*>(&outer_plugin);
    s.current_plugin = &outer_plugin;
    s.current_context = outer_ctx;
    s.handled = true;

    ModHookContext outer, inner;
    modrt_save_hook_context(&outer);
    s.current_plugin = &inner_plugin;
    s.current_context = nullptr;
    s.handled = false;
    modrt_save_hook_context(&inner);
    // Changed once more after the save, so that the inner restore has something to undo.
    s.current_plugin = nullptr;
    modrt_restore_hook_context(&inner);
    EXPECT_EQ(s.current_plugin, &inner_plugin);
    EXPECT_FALSE(s.handled);
    modrt_restore_hook_context(&outer);
    EXPECT_EQ(s.current_plugin, &outer_plugin);
    EXPECT_EQ(s.current_context, outer_ctx);
    EXPECT_TRUE(s.handled);
    EXPECT_FALSE(modrt_in_hook_callback());

    // This also keeps the shared state from pointing at the local plug-ins after the test returns.
    modrt_restore_hook_context(nullptr);  // back to "none"
    EXPECT_EQ(s.current_plugin, nullptr);
    EXPECT_EQ(s.current_context, nullptr);
    EXPECT_FALSE(s.handled);
    modrt_install_port(nullptr);
}

}  // namespace
