/*
 * Checks how the disc image for a run is chosen and how a game's listed discs are told apart.
 * Discs are matched by a key made from the file name, which links a mounted path to its entry in
 * the list and to its serial and netplay requirements. The choice itself tries the command line,
 * the configured disc, disc.cfg and finally the dialog, and stops early in the cases tested here.
 * The disc tables, frontend mode, dialog and base directory are process-wide, so the fixture sets
 * or restores them around each test.
 */
#include "app/media/disc_choice.h"
#include "app/options/frontend_mode.h"
#include "app/options/paths.h"
#include "app/options/prompt.h"
#include "platform/env.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {
// A missing file reads as an empty string, so a disc.cfg that was not written shows up as a failed
// comparison.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> g_picks;
int g_dialogs = 0;
// Stands in for the file dialog: checks the title and the first filter, hands out the queued picks
// in order, then cancels so that the prompt loop ends.
FileDialogResult queued_dialog(const std::string& title, const std::vector<FileDialogFilter>& filters,
                               std::string* path) {
    ++g_dialogs;
    EXPECT_EQ(title, "Select Test Game disc image (.cue / .bin / .img / .iso / .car / .chd)");
    EXPECT_EQ(filters.at(0).patterns, "*.cue;*.bin;*.img;*.iso;*.car;*.chd");
    if (g_picks.empty()) return FILE_DIALOG_CANCELLED;
    *path = g_picks.front();
    g_picks.erase(g_picks.begin());
    return FILE_DIALOG_PICKED;
}

class DiscChoice : public testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::path(test_temp_dir("disc")) / "disc root";
        fs::create_directories(root_ / "iso_src");
        host_override_executable_dir(root_);
        // Clears tables left by an earlier test; with a table present, a disc that is not listed
        // would lose its id check.
        host_set_disc_tables({}, {}, {}, DiscNetplayRequirements{});
    }
    void TearDown() override {
        host_set_frontend_mode(FrontendMode{});
        host_set_prompt_dialog(nullptr);
        host_override_executable_dir(fs::path());
        fs::remove_all(root_.parent_path());
    }
    // A small ISO9660 image; it opens, and it lacks any game's serial.
    std::string make_iso(const std::string& name) {
        // The image needs some content to be built from. Each call writes the same file again, so
        // images made by one test differ in name only.
        std::ofstream(root_ / "iso_src" / "SYSTEM.CNF") << "BOOT = cdrom:\\GAME.EXE;1\r\n";
        const std::string out = (root_ / name).string();
        // The command runs with a minimal environment. A failure is reported by the check below,
        // but the path is returned all the same.
        ProgramRun r = run_program("/usr/bin/genisoimage", {"-quiet", "-o", out, (root_ / "iso_src").string()},
                                   {"PATH=/usr/bin:/bin"}, "");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return out;
    }
    // Starts with neither a command-line nor a configured disc; tests add the source they are
    // about.
    DiscChoiceInput input() {
        DiscChoiceInput in;
        in.have_game_config = true;
        in.display_title = "Test Game";
        return in;
    }
    fs::path root_;
};
}  // namespace

TEST_F(DiscChoice, KeysAndPerDiscTables) {
    // The folder and the extension are dropped and the rest is upper-cased, so slus_b.CUE and
    // SLUS_B.bin share a key wherever they lie.
    EXPECT_EQ(host_disc_key("/games/other/slus_b.CUE"), "SLUS_B");
    EXPECT_EQ(host_disc_key("Disc One.bin"), "DISC ONE");
    EXPECT_EQ(host_expected_disc_id("/x/a.cue", "SLUS-00001"), "SLUS-00001");  // no table: the game's id

    DiscNetplayRequirements req;
    req.required_tracks = 2;
    req.required_toc_fingerprint = "default";
    // The three lists run in parallel: entry i of each describes the same disc. An empty
    // fingerprint, as for SLUS_A, means that the shared requirement applies.
    host_set_disc_tables({"/d/SLUS_A.cue", "/d/SLUS_B.cue"}, {"SLUS-00001", "SLUS-00002"}, {"", "fp-b"}, req);
    EXPECT_EQ(host_expected_disc_id("other/slus_b.cue", "GAME"), "SLUS-00002");
    EXPECT_EQ(host_expected_disc_id("/d/unlisted.cue", "GAME"), "");  // not listed: no id check
    // Listed as .cue and asked for as .bin in another folder: the key still matches, and the
    // disc's own fingerprint replaces "default".
    EXPECT_EQ(host_netplay_disc_requirements("x/SLUS_B.bin").required_toc_fingerprint, "fp-b");
    EXPECT_EQ(host_netplay_disc_requirements("x/SLUS_A.bin").required_toc_fingerprint, "default");
    EXPECT_EQ(host_netplay_disc_requirements("x/SLUS_A.bin").required_tracks, 2);
}

TEST_F(DiscChoice, ListedDiscsPickAndFindByKey) {
    const std::vector<std::string> list = {"/d/SLUS_A.cue", "/d/SLUS_B.cue"};
    // index counts from 1, the way a player numbers discs, so 2 means list entry 1 and 0 is out of
    // range.
    struct Pick { int index; const char* configured; const char* want; };
    const Pick picks[] = {
        {2, "other/slus_b.CUE", "other/slus_b.CUE"},   // same key as entry 2: kept
        {2, "SLUS_A.cue", "/d/SLUS_B.cue"},            // another disc: replaced by entry 2
        {2, "", "/d/SLUS_B.cue"},
        {3, "mine.cue", "mine.cue"},                   // out of range: unchanged
        {0, "mine.cue", "mine.cue"},
    };
    for (const Pick& p : picks) EXPECT_EQ(host_pick_listed_disc(list, p.index, p.configured), p.want) << p.index << p.configured;
    EXPECT_EQ(host_pick_listed_disc({"/d/ONLY.cue"}, 1, "mine.cue"), "mine.cue");   // one disc: no list choice

    // The result is a position counted from 0, unlike the disc numbers above; -1 stands for not
    // found, also for an empty path.
    EXPECT_EQ(host_find_listed_disc(list, "x/slus_b.bin"), 1);
    EXPECT_EQ(host_find_listed_disc(list, "SLUS_C.cue"), -1);
    EXPECT_EQ(host_find_listed_disc(list, ""), -1);

    // set says that the number was chosen explicitly, cli that the path came from --disc. Number
    // and path can both be changed by the call, hence the two wanted values.
    struct Step { int number; bool set; bool cli; const char* configured; int want_number; std::string want; };
    const Step steps[] = {
        {2, true, false, "/d/SLUS_A.cue", 2, "/d/SLUS_B.cue"},   // picked by number (its mount path)
        {7, true, false, "", 2, "/d/SLUS_B.cue"},                // clamped into the list
        {0, true, false, "", 1, "/d/SLUS_A.cue"},
        {1, false, false, "y/slus_b.cue", 2, "y/slus_b.cue"},    // number found from the path
        {2, true, true, "/d/SLUS_A.cue", 2, "/d/SLUS_A.cue"},    // --disc decides alone
    };
    for (const Step& s : steps) {
        // Local copies, because the call writes through both pointers and the table is const.
        int number = s.number;
        std::string configured = s.configured;
        host_apply_disc_list(list, s.cli, &number, s.set, &configured);
        EXPECT_EQ(number, s.want_number) << s.number << " " << s.configured;
        EXPECT_EQ(configured, s.want) << s.number << " " << s.configured;
    }
    int number = 5;
    std::string configured = "/d/ONE.cue";
    host_apply_disc_list({"/d/ONE.cue"}, false, &number, true, &configured);
    // With one disc the number is forced from 5 to 1 and the configured path stays.
    EXPECT_EQ(number, 1);
    EXPECT_EQ(configured, "/d/ONE.cue");
}

TEST_F(DiscChoice, MissingCommandLineDiscEndsTheChoice) {
    host_set_frontend_mode(FrontendMode{true, false, false});
    // disc.cfg names an image that opens, so a choice that wrongly went on after the missing
    // --disc would return it and fail the test.
    std::ofstream(root_ / "disc.cfg") << make_iso("remembered.iso") << "\n";
    DiscChoiceInput in = input();
    in.cli_disc = "/no/such/disc.cue";
    testing::internal::CaptureStderr();
    EXPECT_EQ(host_choose_disc(in), "");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Disc Image Not Found: ", 0), 0u) << err;
    EXPECT_NE(err.find("\n\nSelected path:\n/no/such/disc.cue\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("cannot prompt"), std::string::npos) << err;  // neither disc.cfg nor the dialog

    // No --disc, no game configuration and no configured disc: no choice at all.
    in.cli_disc.clear();
    in.have_game_config = false;
    testing::internal::CaptureStderr();
    EXPECT_EQ(host_choose_disc(in), "");
    // The remembered image is still available here, yet it is neither used nor mentioned.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(DiscChoice, SourcesInOrder) {
    host_set_frontend_mode(FrontendMode{true, false, false});
    const std::string configured = make_iso("configured.iso");
    const std::string remembered = make_iso("remembered.iso");
    // Written relative to the base directory; the choice is expected to return the full path.
    std::ofstream(root_ / "disc.cfg") << "remembered.iso\n";

    DiscChoiceInput in = input();
    in.configured_disc = configured;
    // One capture spans all the calls below, so the text checked at the end may hold messages from
    // any of them.
    testing::internal::CaptureStderr();
    EXPECT_EQ(host_choose_disc(in), configured);
    // A configured path relative to the base directory is found there.
    in.configured_disc = "configured.iso";
    EXPECT_EQ(host_choose_disc(in), configured);
    // A configured disc that is missing falls through to disc.cfg.
    in.configured_disc = (root_ / "gone.iso").string();
    EXPECT_EQ(host_choose_disc(in), remembered);
    // Nothing remembered either: the prompt, which a headless run refuses.
    fs::remove(root_ / "disc.cfg");
    // Same missing configured disc as before. With disc.cfg gone the prompt is the last source
    // left, and headless mode makes it fail rather than wait.
    EXPECT_EQ(host_choose_disc(in), "");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot prompt for 'Select Test Game disc image"), std::string::npos) << err;
}

// A pick that does not open reopens the dialog and leaves disc.cfg alone;
// an accepted pick is remembered.
TEST_F(DiscChoice, DialogPickIsRememberedInDiscCfg) {
    env_set("SDL_VIDEODRIVER", "dummy");   // no message box may block the test
    const std::string good = make_iso("My Disc.iso");
    // A folder with an image's extension: it exists and its name passes the filter, but it cannot
    // be opened as a disc.
    fs::create_directories(root_ / "folder.iso");
    // The remembered file does not exist, so the choice falls through to the dialog.
    std::ofstream(root_ / "disc.cfg") << "old.iso\n";
    host_set_prompt_dialog(queued_dialog);
    // The folder is refused and the real image accepted, which accounts for the two dialogs
    // counted below.
    g_picks = {(root_ / "folder.iso").string(), good};
    g_dialogs = 0;
    testing::internal::CaptureStderr();
    std::string chosen = host_choose_disc(input());
    std::string err = testing::internal::GetCapturedStderr();
    env_unset("SDL_VIDEODRIVER");
    EXPECT_EQ(chosen, good);
    EXPECT_EQ(g_dialogs, 2);
    EXPECT_NE(err.find("Disc Image Not Found"), std::string::npos) << err;
    // The old entry is replaced, not added to, and the new one is stored relative to the base
    // directory with its space unquoted.
    EXPECT_EQ(read_text(root_ / "disc.cfg"), "My Disc.iso\n");
}
