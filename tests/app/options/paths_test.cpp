/*
 * Checks how the program finds, remembers and asks for files. Paths are resolved against the
 * executable's folder, the ancestor folders and the working directory. Prompts run once where no
 * dialog may open and once with a scripted dialog, and the icon search runs over a folder that
 * gains candidates step by step. The frontend mode, the dialog hook and the working directory
 * belong to the whole process, so a test that changes one puts it back at its end. Most files go
 * into temporary folders, but the remembered selection is written beside the test program itself.
 */
#include "app/options/frontend_mode.h"
#include "app/options/paths.h"
#include "app/options/prompt.h"
#include "app/host/window_icon.h"
#include "config/relative_path.h"
#include "platform/env.h"
#include "platform/exe_dir.h"
#include "tests/support/test_paths.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace {
// Creates the parent folders first, because an output stream does not make them. An existing file
// is replaced, and binary mode keeps CR, LF and NUL bytes exactly as given.
void touch(const fs::path& p, const std::string& text = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, so this alone does not tell a missing
// file from an empty one.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Changes the working directory for one test.
struct ScopedCwd {
    // Member initialisers run before the constructor's body, so this holds the directory in force
    // before the change.
    fs::path old = fs::current_path();
    explicit ScopedCwd(const fs::path& p) { fs::current_path(p); }
    ~ScopedCwd() { fs::current_path(old); }
};
}  // namespace

TEST(Paths, BaseDirectoryIsTheExecutablesFolder) {
    fs::path dir = host_get_executable_dir(nullptr);
    EXPECT_EQ(dir, fs::path(platform_exe_path()).parent_path());
    EXPECT_TRUE(fs::exists(dir / "test_app"));
    // An empty name gives an empty path, not the folder itself. An absolute name is returned as it
    // is, and a relative one is joined to the folder without having to exist.
    EXPECT_EQ(host_resolve_beside_executable(nullptr, ""), fs::path());
    EXPECT_EQ(host_resolve_beside_executable(nullptr, "/abs/x.bin"), fs::path("/abs/x.bin"));
    EXPECT_EQ(host_resolve_beside_executable(nullptr, "bios/x.bin"), dir / "bios/x.bin");
}

TEST(Paths, AncestorWalkAndSettingPaths) {
    fs::path root = fs::path(test_temp_dir("paths")) / "a folder with spaces";
    fs::path deep = root / "one" / "two" / "three";
    fs::create_directories(deep);
    touch(root / "one" / "game.toml");
    touch(deep / "x.txt");

    // The result is the folder that holds the name, not the path of the file found. From "three"
    // the walk climbs through "two" to "one", where game.toml lies.
    EXPECT_EQ(host_find_in_ancestors(deep, "game.toml"), root / "one");
    EXPECT_EQ(host_find_in_ancestors(deep / "x.txt", "game.toml"), root / "one");  // a file starts at its folder
    EXPECT_EQ(host_find_in_ancestors(deep, "no such thing.toml"), fs::path());
    EXPECT_EQ(host_find_in_ancestors(deep, "two"), root / "one");                    // folders count too

    // Found as written, relative to the working directory.
    ScopedCwd cwd(deep);
    // The text is relative but the result is absolute, so it stays valid after the working
    // directory changes.
    EXPECT_EQ(host_resolve_setting_path("x.txt", nullptr), deep / "x.txt");
    EXPECT_EQ(host_resolve_setting_path("", nullptr), fs::path());
    EXPECT_EQ(host_resolve_setting_path((root / "missing.toml").string(), nullptr), fs::path());
    EXPECT_EQ(host_resolve_setting_path("surely-not-beside-the-tests.toml", nullptr), fs::path());
    // Beside the executable: the test program's own name.
    EXPECT_EQ(host_resolve_setting_path("test_app", nullptr), host_get_executable_dir(nullptr) / "test_app");
    fs::remove_all(root.parent_path());
}

TEST(Paths, RememberedSelectionRoundTrip) {
    fs::path base = host_get_executable_dir(nullptr);
    const char* name = "corvane-test-disc.cfg";
    // This file lies in the executable's real folder, not in a temporary one, so the test has to
    // remove it at the end.
    fs::path file = host_remembered_path_file(nullptr, name);
    EXPECT_EQ(file, base / name);

    // Neither disc path exists on disk: writing and reading work on the path alone. One below the
    // base is stored relative to it, so the entry still fits if the whole folder moves.
    fs::path inside = base / "discs" / "My Game.cue";
    host_write_remembered_path(nullptr, name, inside);
    EXPECT_EQ(read_file(file), "discs/My Game.cue\n");
    EXPECT_EQ(host_read_remembered_path(nullptr, name), inside);

    fs::path outside = "/elsewhere/game.cue";
    host_write_remembered_path(nullptr, name, outside);
    EXPECT_EQ(read_file(file), "/elsewhere/game.cue\n");
    EXPECT_EQ(host_read_remembered_path(nullptr, name), outside);

    touch(file, "discs/a.cue\r\nsecond line ignored\n");
    EXPECT_EQ(host_read_remembered_path(nullptr, name), base / "discs/a.cue");
    // With the line ending removed nothing is left, and that must read as no selection rather than
    // as the base folder.
    touch(file, "\r\n");
    EXPECT_EQ(host_read_remembered_path(nullptr, name), fs::path());
    // No file name holds a NUL: the system would see another path than the
    // one the line gives.
    touch(file, std::string("discs/a.cue\0/x\n", 16));
    EXPECT_EQ(host_read_remembered_path(nullptr, name), fs::path());
    // The explicit length is needed because a string built from a bare literal would stop at the
    // first NUL and be empty here. 22 is the 21 written characters plus the literal's own
    // terminator, which lands after the newline and so outside the first line.
    touch(file, std::string("\0/elsewhere/game.cue\n", 22));
    EXPECT_EQ(host_read_remembered_path(nullptr, name), fs::path());
    fs::remove(file);
    EXPECT_EQ(host_read_remembered_path(nullptr, name), fs::path());
    // Catches a temporary file left behind under the same name by the writes above.
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

TEST(Paths, RelativePathOnlyInsideTheBase) {
    EXPECT_EQ(config_make_relative_path("/games/port/bios/x.bin", "/games/port"), fs::path("bios/x.bin"));
    EXPECT_EQ(config_make_relative_path("/games/port/bios/x.bin", "/other"), fs::path("/games/port/bios/x.bin"));
    // Whole path components are compared, not characters: "/games/portable" begins with the text
    // "/games/port" but is not inside that folder.
    EXPECT_EQ(config_make_relative_path("/games/portable/x.bin", "/games/port"), fs::path("/games/portable/x.bin"));
    EXPECT_EQ(config_make_relative_path("bios/x.bin", "/games/port"), fs::path("bios/x.bin"));
    EXPECT_EQ(config_make_relative_path("", "/games/port"), fs::path());
}

TEST(Prompts, NoBoxAndNoDialogWithoutAWindow) {
    for (FrontendMode mode : {FrontendMode{true, false, false}, FrontendMode{false, false, true}}) {
        host_set_frontend_mode(mode);
        std::string picked = "unchanged";
        // One capture spans both calls, so the expected text also fixes their order: first the
        // refusal, then the error.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(host_prompt_file("Select disc", {{"All Files (*.*)", "*.*"}}, &picked, "--disc"));
        host_show_error("Disc Image Warning", "line one\nline two");
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err,
                  "corvane: headless \xE2\x80\x94 cannot prompt for 'Select disc'.\n"
                  "  Supply it on the command line:  --disc <path>   (or set it in game.toml).\n"
                  "Disc Image Warning: line one\nline two\n");
        EXPECT_EQ(picked, "unchanged");
    }
    host_set_frontend_mode(FrontendMode{});
}

namespace {
// The scripted dialog is a plain function with no state of its own, so its answer and the filters
// it receives pass through these two globals.
FileDialogResult g_answer = FILE_DIALOG_CANCELLED;
std::vector<FileDialogFilter> g_filters;
FileDialogResult scripted_dialog(const std::string&, const std::vector<FileDialogFilter>& filters, std::string* path) {
    g_filters = filters;
    // The path is written for a pick alone. With the other answers "unchanged" must survive in the
    // caller's string.
    if (g_answer == FILE_DIALOG_PICKED) *path = "/picked/disc.cue";
    return g_answer;
}
}  // namespace

// A windowed run asks the desktop's dialog; where none can be shown it
// answers like a headless run.
TEST(Prompts, WindowedRunAsksTheDialog) {
    host_set_frontend_mode(FrontendMode{});
    host_set_prompt_dialog(scripted_dialog);
    // A cancelled dialog fails silently, while an unavailable one fails with the headless message;
    // both leave the path alone.
    struct Case { FileDialogResult answer; bool ok; const char* path; bool refusal; };
    const Case cases[] = {{FILE_DIALOG_PICKED, true, "/picked/disc.cue", false},
                          {FILE_DIALOG_CANCELLED, false, "unchanged", false},
                          {FILE_DIALOG_UNAVAILABLE, false, "unchanged", true}};
    for (const Case& c : cases) {
        g_answer = c.answer;
        std::string picked = "unchanged";
        testing::internal::CaptureStderr();
        EXPECT_EQ(host_prompt_file("Select disc", {{"Discs (*.cue;*.bin)", "*.cue;*.bin"}}, &picked, "--disc"), c.ok);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(picked, c.path);
        EXPECT_EQ(err, c.refusal ? "corvane: headless \xE2\x80\x94 cannot prompt for 'Select disc'.\n"
                                   "  Supply it on the command line:  --disc <path>   (or set it in game.toml).\n"
                                 : "");
        // Stops the test here if the count is wrong, since the next lines index the first element.
        ASSERT_EQ(g_filters.size(), 1u);
        EXPECT_EQ(g_filters[0].description, "Discs (*.cue;*.bin)");
        EXPECT_EQ(g_filters[0].patterns, "*.cue;*.bin");
    }
    host_set_prompt_dialog(nullptr);
}

TEST(WindowIcon, FirstExistingCandidateOnly) {
    fs::path root = fs::path(test_temp_dir("icon")) / "icon base";
    fs::path base = root / "bin";
    fs::create_directories(base);
    // Candidates are added from the last in the search order to the first: "../assets", then the
    // base itself, then "assets" below it. Each new file must therefore displace the one found
    // before.
    EXPECT_EQ(host_find_icon_in(base), "");
    touch(root / "assets" / "corvane.png");
    EXPECT_EQ(host_find_icon_in(base), (base / ".." / "assets" / "corvane.png").string());
    touch(base / "corvane.png");
    EXPECT_EQ(host_find_icon_in(base), (base / "corvane.png").string());
    fs::create_directories(base / "assets" / "corvane.png");  // a folder is not a candidate
    EXPECT_EQ(host_find_icon_in(base), (base / "corvane.png").string());
    // The folder of that name has to go before a regular file can take its place.
    fs::remove_all(base / "assets");
    touch(base / "assets" / "corvane.png", "not an image");  // corrupt, but first: it wins
    EXPECT_EQ(host_find_icon_in(base), (base / "assets" / "corvane.png").string());

    std::vector<unsigned char> rgba;
    int w = 0, h = 0;
    // The search looks at existence and file type, not content, so a damaged image is found above
    // and refused only here, when it is decoded.
    EXPECT_FALSE(host_load_icon_pixels((base / "assets" / "corvane.png").string(), &rgba, &w, &h));
    touch(base / "empty.png", "");
    EXPECT_FALSE(host_load_icon_pixels((base / "empty.png").string(), &rgba, &w, &h));
    EXPECT_FALSE(host_load_icon_pixels((base / "missing.png").string(), &rgba, &w, &h));
    // A 1x1 binary PPM (stb_image reads it) decodes to one RGBA pixel.
    touch(base / "one.ppm", std::string("P6\n1 1\n255\n\x10\x20\x30", 14));
    ASSERT_TRUE(host_load_icon_pixels((base / "one.ppm").string(), &rgba, &w, &h));
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    // The PPM holds three channels, so the fourth byte is filled in as opaque.
    EXPECT_EQ(rgba, (std::vector<unsigned char>{0x10, 0x20, 0x30, 0xFF}));
    fs::remove_all(root.parent_path());
}
