// The open-file dialog runs a desktop helper through posix_spawn: the tests
// put stand-in helpers on PATH that record their arguments and answer like
// zenity or kdialog.
#include "platform/env.h"
#include "platform/file_dialog.h"
#include "platform/process.h"
#include "tests/support/test_paths.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;

namespace {
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Saves and restores the variables the dialog reads.
class FileDialog : public testing::Test {
  protected:
    void SetUp() override {
        // The space in the folder name shows up any path that is split into words on its way to a
        // helper.
        dir_ = fs::path(test_temp_dir("dialog")) / "helper dir";
        fs::create_directories(dir_ / "bin");
        for (const char* name : {"PATH", "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
            std::string v;
            // An unset variable is kept as nullopt, apart from an empty one, so that TearDown can
            // unset it again.
            saved_.push_back({name, env_get(name, &v) ? std::optional<std::string>(v) : std::nullopt});
        }
        // PATH holds nothing but the test's folder, so a real zenity or kdialog on the machine is
        // never started.
        env_set("PATH", (dir_ / "bin").string().c_str());
        env_set("DISPLAY", ":77");
        env_unset("SDL_VIDEODRIVER");
        std::ofstream(dir_ / "picked game.cue") << "FILE\n";
    }
    void TearDown() override {
        for (const auto& s : saved_) {
            if (s.second)
                env_set(s.first, s.second->c_str());
            else
                env_unset(s.first);
        }
        // dir_ is the inner "helper dir"; its parent is the temporary folder.
        fs::remove_all(dir_.parent_path());
    }
    // A helper that writes one argument per line to args.txt, prints
    // `answer` and exits with `code`.
    void helper(const char* name, const std::string& answer, int code) {
        const fs::path p = dir_ / "bin" / name;
        // The script has to do with what the shell has built in, since PATH offers no other
        // programs. Each run overwrites args.txt, so the file shows the latest call only.
        std::ofstream(p) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (dir_ / "args.txt").string()
                         << "'\nprintf '%s\\n' '" << answer << "'\nexit " << code << "\n";
        fs::permissions(p, fs::perms::owner_all);
    }
    std::vector<FileDialogFilter> filters() {
        // One label and a list of patterns split by semicolons; the tests below show how each
        // helper gets them in its own form.
        return {{"PS1 Disc Images (*.cue;*.bin)", "*.cue;*.bin"}, {"All Files (*.*)", "*.*"}};
    }
    fs::path dir_;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};
}  // namespace

TEST_F(FileDialog, ZenityPickCancelAndFailure) {
    const std::string picked = (dir_ / "picked game.cue").string();
    helper("zenity", picked, 0);
    EXPECT_EQ(platform_file_dialog_program(), (dir_ / "bin" / "zenity").string());
    std::string path;
    // If a shell read this title, the quotes would vanish and $(touch x) would create a file x in
    // the working folder, which is checked for below.
    ASSERT_EQ(platform_open_file_dialog("Select \"Game\"; $(touch x) disc", filters(), &path), FILE_DIALOG_PICKED);
    EXPECT_EQ(path, picked);
    // Every argument arrives as it was given: no shell ever re-reads them.
    EXPECT_EQ(read_text(dir_ / "args.txt"),
              "--file-selection\n--title=Select \"Game\"; $(touch x) disc\n"
              "--file-filter=PS1 Disc Images (*.cue;*.bin) | *.cue *.bin\n--file-filter=All Files (*.*) | *.*\n");
    EXPECT_FALSE(fs::exists("x"));

    helper("zenity", "", 1);
    EXPECT_EQ(platform_open_file_dialog("t", filters(), &path), FILE_DIALOG_CANCELLED);
    // Exit code 0 is not enough: the printed path must name an existing file, or the answer counts
    // as a cancel.
    helper("zenity", (dir_ / "no such file").string(), 0);
    EXPECT_EQ(platform_open_file_dialog("t", filters(), &path), FILE_DIALOG_CANCELLED);
    helper("zenity", dir_.string(), 0);   // a folder is no pick
    EXPECT_EQ(platform_open_file_dialog("t", filters(), &path), FILE_DIALOG_CANCELLED);
    helper("zenity", "", 255);   // e.g. no display after all
    EXPECT_EQ(platform_open_file_dialog("t", filters(), &path), FILE_DIALOG_UNAVAILABLE);
    // None of the four failed calls has touched the path from the first pick.
    EXPECT_EQ(path, picked);
}

TEST_F(FileDialog, KdialogWhenZenityIsMissing) {
    const std::string picked = (dir_ / "picked game.cue").string();
    // With no zenity in the folder the search goes on to kdialog.
    helper("kdialog", picked, 0);
    std::string path;
    ASSERT_EQ(platform_open_file_dialog("Pick", filters(), &path), FILE_DIALOG_PICKED);
    EXPECT_EQ(path, picked);
    // kdialog takes the start folder as an argument of its own and all filters in one, split by
    // line breaks, with the patterns before the label.
    EXPECT_EQ(read_text(dir_ / "args.txt"),
              "--title\nPick\n--getopenfilename\n.\n*.cue *.bin|PS1 Disc Images (*.cue;*.bin)\n*.*|All Files (*.*)\n");
}

TEST_F(FileDialog, UnavailableWithoutHelperOrDisplay) {
    std::string path = "unchanged";
    EXPECT_EQ(platform_file_dialog_program(), "");
    EXPECT_EQ(platform_open_file_dialog("t", filters(), &path), FILE_DIALOG_UNAVAILABLE);
    // A helper that would succeed is in place from here on, so only the display settings can make
    // the dialog unavailable.
    helper("zenity", (dir_ / "picked game.cue").string(), 0);
    env_unset("DISPLAY");
    EXPECT_EQ(platform_open_file_dialog("t", filters(), &path), FILE_DIALOG_UNAVAILABLE);
    env_set("DISPLAY", ":77");
    // DISPLAY is back, but an offscreen video driver also rules the dialog out.
    env_set("SDL_VIDEODRIVER", "offscreen");
    EXPECT_EQ(platform_open_file_dialog("t", filters(), &path), FILE_DIALOG_UNAVAILABLE);
    EXPECT_FALSE(fs::exists(dir_ / "args.txt"));   // never started
    EXPECT_EQ(path, "unchanged");
}

TEST_F(FileDialog, ProgramSearchAndCapture) {
    helper("tool", "hello", 3);
    // Empty and relative PATH entries are never searched.
    env_set("PATH", (":bin:" + (dir_ / "bin").string()).c_str());
    // The leading colon makes an empty entry and "bin" a relative one; the tool is found through
    // the absolute third.
    EXPECT_EQ(platform_find_program("tool"), (dir_ / "bin" / "tool").string());
    EXPECT_EQ(platform_find_program("missing"), "");
    // A full path is not searched for, but it still has to be executable, as the next check shows.
    EXPECT_EQ(platform_find_program((dir_ / "bin" / "tool").string()), (dir_ / "bin" / "tool").string());
    EXPECT_EQ(platform_find_program((dir_ / "picked game.cue").string()), "");   // not executable

    ProcessResult r = platform_run_capture({(dir_ / "bin" / "tool").string(), "a b", "c"});
    EXPECT_TRUE(r.started);
    // The helper's own exit code comes back; a code other than 0 still counts as started.
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "hello\n");
    EXPECT_EQ(read_text(dir_ / "args.txt"), "a b\nc\n");

    // The limit of 3 bytes cuts "hello" to "hel", and exit code 3 shows that the helper still ran
    // to its end.
    r = platform_run_capture({(dir_ / "bin" / "tool").string()}, false, 3);
    EXPECT_EQ(r.out, "hel");   // output kept up to the limit, the rest drained
    EXPECT_EQ(r.exit_code, 3);

    // A program that cannot be started is reported through started and error, not through an exit
    // code.
    r = platform_run_capture({(dir_ / "bin" / "none").string()});
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(r.error.empty());
    EXPECT_FALSE(platform_run_capture({}).started);
}
