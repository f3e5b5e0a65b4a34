// The netplay launch mod paths: the vanilla-session reset, the own-view
// path that keeps only features changing this player's view, the LAN path
// that needs a verified content fingerprint, and which features qualify.
#include "tests/mod_runtime/launch/launch_fixture.h"

#include "mod_runtime/netplay/netplay_mods.h"
#include "mods/plugins/plugin_registry.h"

using namespace launch_test;

namespace {

// Both test plug-ins share this callback, which touches nothing, so the tests judge only which
// plug-ins reach the plan and not what activating them does.
int activate_nothing() { return 1; }
struct RegisterTestPlugins {
    RegisterTestPlugins() {
        mod_register_activation_callback("test.netplay.view", activate_nothing);
        mod_register_activation_callback("test.netplay.plain", activate_nothing);
    }
};
// Constructing this object registers both plug-in names during static initialization, ahead of the
// SetUp that starts the runtime on a manifest naming them.
const RegisterTestPlugins s_register;

// Feature "view" has a view-only plug-in; feature "plain" one without a
// role; feature "res" a view-only plug-in and an unverified folder.
const char k_manifest[] =
    "format_version = 5\nid = \"test.np\"\nversion = \"1.0.0\"\nname = \"Netplay\"\n\n[[target]]\n"
    "game_id = \"CRVN-00001\"\n\n[[feature]]\nid = \"view\"\nname = \"View\"\n\n[[feature]]\nid = \"plain\"\n"
    "name = \"Plain\"\n\n[[feature]]\nid = \"res\"\nname = \"Res\"\n\n[[resource]]\nfeature = \"res\"\nid = \"pack\"\n"
    "label = \"Pack\"\nformat = \"folder\"\n\n[[plugin]]\nfeature = \"view\"\nid = \"test.netplay.view\"\n"
    "netplay = \"local_view\"\n\n[[plugin]]\nfeature = \"plain\"\nid = \"test.netplay.plain\"\n\n[[plugin]]\n"
    "feature = \"res\"\nid = \"test.netplay.view\"\nnetplay = \"local_view\"\n";

struct Output {
    bool ok;
    std::string out, err;
};

// Each test starts with the manifest above installed, the runtime started, a 5000-byte disc image
// and an empty pack folder, and with no feature selected yet.
class NetplayMods : public LaunchFolder {
  protected:
    // The manifest goes to disk before modrt_startup so that startup can find it; the disc and the
    // pack folder are needed only by the launches that follow.
    void SetUp() override {
        LaunchFolder::SetUp();
        write_text(mods_ / "installed" / "test.np" / "1.0.0" / "manifest.toml", k_manifest);
        std::string status;
        ASSERT_TRUE(modrt_startup(mods_.string(), "CRVN-00001", 0x80010000, "", &status)) << status;
        write_bytes(dir_ / "disc.bin", pattern(5000, 1));
        fs::create_directories(dir_ / "pack");
    }
    // Writes the choice straight into the in-memory selections and not to state.toml, so a
    // state.toml found later can only come from the code under test. "res" also gets its folder,
    // with no size or hash recorded for it.
    void select(const std::string& feature) {
        ModFeatureSelection& f = state().manager.selections["test.np"].features[feature];
        f.enabled = true;
        f.has_choice = true;
        if (feature == "res") f.resources["pack"] = (dir_ / "pack").string();
    }
    // Runs f between starting and reading both captures, so Output holds just what f printed.
    // Captures of one stream cannot nest, so f must not start its own.
    template <class F>
    Output run(F f) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        Output o;
        o.ok = f();
        o.out = testing::internal::GetCapturedStdout();
        o.err = testing::internal::GetCapturedStderr();
        return o;
    }
    Output keep_own_view(std::string* error) {
        return run([&] { return netplay_keep_own_view_mods((dir_ / "disc.bin").string(), error); });
    }
};

// Expected as the first line even when a feature is then kept: the session is reset to vanilla
// before the own-view features are added back.
const std::string k_vanilla = "corvane: mods cleared for netplay (vanilla session)\n";

TEST_F(NetplayMods, OwnViewKeepsOnlyViewOnlyFeatures) {
    // `keeps` is the text after the vanilla line. With "view" and "plain" both selected only
    // test.np/view is named, because the plug-in of "plain" declares no netplay role.
    struct Case {
        std::vector<std::string> selected;
        std::string keeps;
    } cases[] = {
        {{}, ""},
        {{"view"}, "corvane: netplay keeps test.np/view for this player's own view only\n"},
        {{"plain"}, ""},
        {{"view", "plain"}, "corvane: netplay keeps test.np/view for this player's own view only\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected.size());
        // The cases share one runtime state. Without this, "view" from the second case would still
        // be selected in the third, which expects nothing to be kept.
        state().manager.selections.clear();
        for (const std::string& f : c.selected) select(f);
        // A copy, not a reference, so the comparison below can notice a change made while the
        // reduced plan was built.
        const auto before = state().manager.selections;
        // The old text shows that a launch which keeps something also empties the error; for the
        // cases that keep nothing the error is left unchecked.
        std::string error = "stale";
        const Output o = keep_own_view(&error);
        EXPECT_TRUE(o.ok);
        EXPECT_EQ(o.out, k_vanilla + c.keeps);
        if (!c.keeps.empty()) {
            EXPECT_EQ(error, "");
        }
        EXPECT_EQ(state().own_view_only, !c.keeps.empty());
        EXPECT_EQ(state().active_plan.active, !c.keeps.empty());
        if (!c.keeps.empty()) {
            ASSERT_EQ(state().active_plan.plugins.size(), 1u);
            EXPECT_EQ(state().active_plan.plugins[0].feature_id, "view");
        }
        // The user's selection is unchanged and never saved.
        EXPECT_EQ(state().manager.selections, before);
        EXPECT_FALSE(fs::exists(mods_ / "state.toml"));
        // The disc's hash is recorded in every case, including those that end with no active plan.
        EXPECT_EQ(state().disc_sha256, hex_of(pattern(5000, 1)));
    }
}

TEST_F(NetplayMods, LanPathNeedsVerifiedResources) {
    // Nothing selected: the launch yields the plan id as the fingerprint.
    std::string error;
    Output o = run([&] { return netplay_apply_lan_mods((dir_ / "disc.bin").string(), &error); });
    EXPECT_TRUE(o.ok) << error;
    EXPECT_EQ(modrt_get_content_fingerprint().size(), 64u);
    EXPECT_EQ(modrt_get_content_fingerprint(), state().active_plan.id);
    EXPECT_EQ(netplay_compute_content_fingerprint(), state().active_plan.id);

    // A resource without verified media fails the launch; the selection
    // and the fingerprint stay as they were.
    const std::string old = modrt_get_content_fingerprint();
    // "res" points at a folder whose manifest entry carries neither size nor SHA-256, so two
    // players could not tell whether their packs match.
    select("res");
    const auto before = state().manager.selections;
    o = run([&] { return netplay_apply_lan_mods((dir_ / "disc.bin").string(), &error); });
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(error, "test.np/res: netplay requires a verified size and SHA-256 for resource pack");
    EXPECT_EQ(state().manager.selections, before);
    EXPECT_EQ(modrt_get_content_fingerprint(), old);
    // The stored fingerprint still belongs to the earlier launch, while computing one for the
    // present selection gives an empty string because "res" cannot be verified.
    EXPECT_EQ(netplay_compute_content_fingerprint(), "");
    EXPECT_FALSE(fs::exists(mods_ / "state.toml"));
}

TEST_F(NetplayMods, RuntimeNeverStarted) {
    state().mods_available = false;
    // A non-empty value is planted so the check below proves that the LAN path clears it. Both
    // paths succeed silently here, without even the vanilla line, and the LAN path accepts an
    // empty disc path.
    modrt_set_content_fingerprint(std::string(64, 'f'));
    std::string error = "stale";
    const Output lan = run([&] { return netplay_apply_lan_mods("", &error); });
    EXPECT_TRUE(lan.ok);
    EXPECT_EQ(modrt_get_content_fingerprint(), "");
    const Output own = keep_own_view(&error);
    EXPECT_TRUE(own.ok);
    EXPECT_EQ(lan.out + lan.err + own.out + own.err, "");
    EXPECT_EQ(netplay_compute_content_fingerprint(), "");
}

TEST_F(NetplayMods, ClearingResetsThePlan) {
    select("view");
    std::string error;
    // A real launch first, so there is an active plan with a plug-in to clear; the two flags are
    // then set by hand because this launch does not need to raise them.
    ASSERT_TRUE(modrt_prepare_launch((dir_ / "disc.bin").string(), &error, false)) << error;
    state().disc_guard_failed = true;
    state().own_view_only = true;
    const Output o = run([&] { return netplay_clear_mods(&error); });
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.out, k_vanilla);
    EXPECT_FALSE(state().active_plan.active);
    EXPECT_TRUE(state().active_plan.plugins.empty());
    EXPECT_FALSE(state().disc_guard_failed);
    EXPECT_FALSE(state().own_view_only);
    // Clearing drops the plan but leaves the runtime available for a later launch.
    EXPECT_TRUE(state().mods_available);
}

TEST(NetplayOwnViewFeatures, WhatQualifies) {
    // Builds a plug-in with just the fields the filter is tested on, so this test needs no
    // manifest, disc or started runtime.
    auto plugin = [](const char* package, const char* feature, u8 view, u8 input, u8 host) {
        ActivePlugin p;
        p.package_id = package;
        p.feature_id = feature;
        p.local_view = view;
        p.input = input;
        p.host_output = host;
        return p;
    };
    ModPlan plan;
    plan.plugins = {plugin("b.pkg", "view", 1, 0, 0),     plugin("a.pkg", "pad", 0, 1, 0),
                    plugin("a.pkg", "host", 0, 0, 1),     plugin("a.pkg", "mixed", 1, 0, 0),
                    plugin("a.pkg", "mixed2", 1, 0, 0),   plugin("a.pkg", "written", 1, 0, 0),
                    plugin("a.pkg", "overlaid", 1, 0, 0), plugin("c.pkg", "legacy", 1, 0, 0)};
    // A second plug-in of "mixed2" without any role: one such plug-in disqualifies the whole
    // feature, although its first plug-in is view-only.
    ActivePlugin none = plugin("a.pkg", "mixed2", 0, 0, 0);
    plan.plugins.push_back(none);
    PlanWrite w;
    w.package_id = "a.pkg";
    w.feature_id = "written";
    plan.writes.push_back(w);
    PlanOverlay o;
    o.package_id = "a.pkg";
    o.feature_id = "overlaid";
    plan.overlays.push_back(o);
    // A derived disc carries a package and no feature, so it rules out everything in c.pkg,
    // including the view-only "legacy".
    PlanDerivedDisc d;
    d.package_id = "c.pkg";
    plan.derived_discs.push_back(d);
    // Of the eight features four remain. "written" and "overlaid" fall to their write and overlay,
    // "mixed2" to its second plug-in and "legacy" to the derived disc. The names come back sorted:
    // b.pkg/view was added first and is listed last.
    EXPECT_EQ(netplay_own_view_features(plan),
              (std::vector<std::string>{"a.pkg/host", "a.pkg/mixed", "a.pkg/pad", "b.pkg/view"}));
}

}  // namespace
