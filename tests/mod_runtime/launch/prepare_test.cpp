// Launch preparation: the disc fingerprint kept per path, the imports
// folder, and resolution of the stored selection into a committed plan or
// a refusal.
#include "tests/mod_runtime/launch/launch_fixture.h"

using namespace launch_test;

namespace {
class Prepare : public LaunchFolder {};
}  // namespace

TEST_F(Prepare, OneDiscPathIsFingerprintedOnce) {
    write_bytes(dir_ / "a.bin", pattern(5000, 1));
    write_bytes(dir_ / "b.bin", pattern(5000, 2));
    std::string error;
    ASSERT_TRUE(modrt_prepare_launch((dir_ / "a.bin").string(), &error, true)) << error;
    EXPECT_EQ(state().disc_sha256, hex_of(pattern(5000, 1)));
    EXPECT_TRUE(state().active_plan.active);
    EXPECT_TRUE(fs::exists(mods_ / "state.toml"));

    write_bytes(dir_ / "a.bin", pattern(5000, 3));
    ASSERT_TRUE(modrt_prepare_launch((dir_ / "a.bin").string(), &error, true)) << error;
    EXPECT_EQ(state().disc_sha256, hex_of(pattern(5000, 1)));

    ASSERT_TRUE(modrt_prepare_launch((dir_ / "b.bin").string(), &error, true)) << error;
    EXPECT_EQ(state().disc_sha256, hex_of(pattern(5000, 2)));
    EXPECT_EQ(state().stock_disc_path, (dir_ / "b.bin").string());

    // An unreadable disc leaves the fingerprint empty and the launch goes on.
    ASSERT_TRUE(modrt_prepare_launch((dir_ / "absent.bin").string(), &error, true)) << error;
    EXPECT_EQ(state().disc_sha256, "");
}

// A selected legacy package made for another disc refuses the launch with
// resolution's text; the committed plan stays.
TEST_F(Prepare, PackageForAnotherDiscRefusesTheLaunch) {
    write_text(mods_ / "installed" / "old.pkg" / "1.0.0" / "manifest.toml",
               "format_version = 1\nid = \"old.pkg\"\nversion = \"1.0.0\"\nname = \"Old\"\n\n[[target]]\n"
               "game_id = \"CRVN-00001\"\ndisc_sha256 = \"" + std::string(64, 'c') + "\"\n");
    std::string status;
    ASSERT_TRUE(modrt_startup(mods_.string(), "CRVN-00001", 0x80010000, "", &status)) << status;
    write_bytes(dir_ / "a.bin", pattern(5000, 1));
    std::string error;
    ASSERT_TRUE(modrt_prepare_launch((dir_ / "a.bin").string(), &error, true)) << error;
    const std::string committed = state().active_plan.id;

    state().manager.selections["old.pkg"].enabled = true;
    EXPECT_FALSE(modrt_prepare_launch((dir_ / "a.bin").string(), &error, true));
    EXPECT_NE(error.find("old.pkg"), std::string::npos) << error;
    EXPECT_EQ(error, state().error_text);
    EXPECT_EQ(state().active_plan.id, committed);
}

TEST_F(Prepare, ImportsFolder) {
    std::string saved;
    const bool had = env_get("XDG_DATA_HOME", &saved);
    env_set("XDG_DATA_HOME", "");
    EXPECT_EQ(modrt_imports_folder(), (fs::temp_directory_path() / "corvane" / "imports").string());
    env_set("XDG_DATA_HOME", "/data home");
    EXPECT_EQ(modrt_imports_folder(), "/data home/corvane/imports");
    if (had)
        env_set("XDG_DATA_HOME", saved.c_str());
    else
        env_unset("XDG_DATA_HOME");
}
