// Start-up: the state reset, the store and selection read, the ignored
// manifests, the default texture-pack folders and the executable's
// fingerprint.
#include "mod_runtime/launch/modrt_texture_packs.h"
#include "tests/mod_runtime/launch/launch_fixture.h"

using namespace launch_test;

namespace {
// A package with the HD-texture plug-in and a "pack" folder resource,
// targeting `game`.
std::string hd_manifest(const std::string& id, const std::string& game) {
    // The feature id "hd" ties the resource and the plug-in to the feature, and "hd" with "pack"
    // are the keys the tests use to look up the bound folder. A game of "*" fits every game id.
    return "format_version = 5\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"HD\"\n\n[[target]]\ngame_id = \"" + game +
           "\"\n\n[[feature]]\nid = \"hd\"\nname = \"HD\"\n\n[[resource]]\nfeature = \"hd\"\nid = \"pack\"\nlabel = "
           "\"Pack\"\nformat = \"folder\"\n\n[[plugin]]\nfeature = \"hd\"\nid = \"psx.hd-textures\"\n";
}

// The base set-up has already started the runtime once on an empty mods folder. These tests first
// put packages or files in place and then start it again, since a start reads the folder anew.
class Startup : public LaunchFolder {
  protected:
    bool start(const std::string& game_id, const std::string& exe, std::string* status) {
        return modrt_startup(mods_.string(), game_id, 0x80010000, exe, status);
    }
    // The folder name 1.0.0 matches the version that hd_manifest writes. A package placed here is
    // seen from the next start on.
    void install(const std::string& id, const std::string& manifest) {
        write_text(mods_ / "installed" / id / "1.0.0" / "manifest.toml", manifest);
    }
};
}  // namespace

TEST(TexturePackFolderName, Bytes) {
    // Letters, digits, '-' and '_' stay, and each other byte becomes one '_'. In "a/../b" the four
    // bytes between the letters give four underscores, so the result remains a single folder name.
    // An empty id falls back to "game".
    const std::pair<std::string, std::string> cases[] = {
        {"my game.2", "my_game_2"},
        {"", "game"},
        {"SLUS-012_34", "SLUS-012_34"},
        {"\xE3\x82\xB2" "x", "___x"},   // each byte of a multi-byte character
        {"a/../b", "a____b"},
    };
    for (const auto& [id, want] : cases) EXPECT_EQ(modrt_texture_pack_folder_name(id), want) << id;
}

TEST_F(Startup, BindsDefaultPackFoldersForPackagesOfThisGame) {
    install("any.pack", hd_manifest("any.pack", "*"));
    install("other.pack", hd_manifest("other.pack", "SLUS-99999"));
    std::string status;
    ASSERT_TRUE(start("my game.2", "", &status)) << status;
    const fs::path folder = fs::absolute(mods_ / "texture-packs" / "my_game_2");
    EXPECT_TRUE(fs::is_directory(folder / "replacements"));
    EXPECT_TRUE(fs::is_directory(folder / "dumps"));
    // Installed but not enabled: the folder is bound all the same.
    EXPECT_EQ(state().manager.resource_path("any.pack", "hd", "pack"), folder);
    // This package names another game id, so no folder is bound to it even though it is installed.
    EXPECT_TRUE(state().manager.resource_path("other.pack", "hd", "pack").empty());
    EXPECT_TRUE(state().mods_available);
    // The address passed in is 0x80010000; it is stored without its top bit, so compare against
    // the reduced form.
    EXPECT_EQ(state().entry_address, 0x00010000u);
}

TEST_F(Startup, AnExistingBindingStands) {
    install("any.pack", hd_manifest("any.pack", "*"));
    const fs::path mine = dir_ / "my pack";
    fs::create_directories(mine);
    std::string status;
    ASSERT_TRUE(start("G", "", &status)) << status;
    ASSERT_TRUE(state().manager.set_feature_resource("any.pack", "hd", "pack", mine, &status)) << status;
    // The next start resets the state and reads the selection from disk, so a binding that was not
    // saved would be lost there.
    ASSERT_TRUE(state().manager.save_state(&status)) << status;
    // The first start made the default folders. With them removed, their absence at the end shows
    // that the second start did not create them again for a package already bound.
    fs::remove_all(mods_ / "texture-packs");
    ASSERT_TRUE(start("G", "", &status)) << status;
    EXPECT_EQ(state().manager.resource_path("any.pack", "hd", "pack"), mine);
    EXPECT_FALSE(fs::exists(mods_ / "texture-packs"));
}

TEST_F(Startup, AFolderThatCannotBeMadePrintsOneLine) {
    install("any.pack", hd_manifest("any.pack", "*"));
    // A plain file has the name of the folder that start-up must create, so creating "dumps" fails
    // even when the tests run with full rights.
    write_text(mods_ / "texture-packs" / "G" / "dumps", "a file in the way");
    std::string status;
    testing::internal::CaptureStderr();
    const bool ok = start("G", "", &status);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ok) << status;
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix of the message.
    EXPECT_EQ(err.rfind("corvane: texture pack folder: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // When the folders cannot be completed, the package stays unbound, yet start-up itself
    // succeeds.
    EXPECT_TRUE(state().manager.resource_path("any.pack", "hd", "pack").empty());
}

TEST_F(Startup, ExecutableFingerprintAndIgnoredManifests) {
    write_text(dir_ / "GAME.EXE", "PS-X EXE");
    install("broken", "this is not toml =");
    std::string status;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(start("G", (dir_ / "GAME.EXE").string(), &status)) << status;
    const std::string err = testing::internal::GetCapturedStderr();
    // The length is given as 8 because the file holds just the text, without the zero that ends
    // the literal.
    EXPECT_EQ(state().exe_sha256, hex_of((const u8*)"PS-X EXE", 8));
    EXPECT_NE(err.find("corvane: mod manifest ignored: "), std::string::npos) << err;

    // An unreadable executable leaves the fingerprint (and the error) empty.
    ASSERT_TRUE(start("G", (dir_ / "absent.exe").string(), &status)) << status;
    // The digest of the earlier start must not survive: an empty value here shows that the reset
    // took place.
    EXPECT_EQ(state().exe_sha256, "");
    EXPECT_EQ(state().error_text, "");
    EXPECT_TRUE(state().mods_available);
}

// A selection file that does not read ends start-up; the launch then goes
// on without mods and without reading the disc.
TEST_F(Startup, FailedSelectionReadLeavesModsUnavailable) {
    write_text(mods_ / "state.toml", "[[[ broken");
    std::string status;
    EXPECT_FALSE(start("G", "", &status));
    EXPECT_FALSE(status.empty());
    EXPECT_FALSE(state().mods_available);
    std::string reason = "stale";
    // No disc.bin exists in the folder, and the stock path stays empty below, so the launch
    // returned before it recorded the disc. The old text in reason is cleared on this way out too.
    EXPECT_TRUE(modrt_prepare_launch((dir_ / "disc.bin").string(), &reason, true));
    EXPECT_EQ(reason, "");
    EXPECT_EQ(state().stock_disc_path, "");
    EXPECT_FALSE(state().active_plan.active);
}
