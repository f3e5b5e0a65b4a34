// The program's early information options, run as a real process from a copy
// of the executable in a folder whose name has blanks.
#include "app/startup/build_id.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {
// Settings info and the plug-in audit both open with these three lines; runtime info prints the
// first of them alone.
const std::string k_start_lines = std::string("PS1_OSTRAND_BUILD:") + host_build_id() +
                                  "\nPS1_PGXP_HOOKS:1\nPS1_NATIVE_SETTINGS:1\n";

// The folder is built once and shared by the tests of the suite, so a test may leave nothing
// behind in it but ostrand-port.ini, which TearDown removes.
class EarlyOptions : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new fs::path(fs::path(test_temp_dir("early")) / "corvane run dir");
        fs::create_directories(*dir_);
        place_program_file(CORVANE_BINARY_DIR "/corvane", (*dir_ / "corvane").string());
        // These lines must end the top-level part of a manifest: in TOML, keys after `[[target]]`
        // belong to that table, so format_version, id and source_url are written before `pack`.
        const std::string pack = "version = \"1.0.0\"\nname = \"Pack\"\n[[target]]\ngame_id = \"CRVN-00001\"\n";
        fs::create_directories(*dir_ / "mods" / "pack a");
        // Declares one plug-in id, x.y, which is not among the six built-in ones.
        std::ofstream(*dir_ / "mods" / "pack a" / "manifest.toml")
            << "format_version = 5\nid = \"a\"\n" << pack
            << "[[feature]]\nid = \"f\"\nname = \"F\"\n[[plugin]]\nid = \"x.y\"\nfeature = \"f\"\n";
        fs::create_directories(*dir_ / "mods" / "pack b" / "deep");
        // The manifest lies one folder further down, so the audit has to search below the folder
        // it is given. It has no plug-in table: it adds one manifest and no declared id.
        std::ofstream(*dir_ / "mods" / "pack b" / "deep" / "manifest.toml") << "format_version = 1\nid = \"b\"\n" << pack;
        fs::create_directories(*dir_ / "mods" / "broken");
        // A key without a value is not valid TOML, so this manifest fails in parsing, before its
        // contents matter.
        std::ofstream(*dir_ / "mods" / "broken" / "manifest.toml") << "id = \n";
        // A package whose only fault is its project link, beside a good one.
        fs::create_directories(*dir_ / "links" / "good");
        fs::copy_file(*dir_ / "mods" / "pack a" / "manifest.toml", *dir_ / "links" / "good" / "manifest.toml");
        fs::create_directories(*dir_ / "links" / "bad");
        std::ofstream(*dir_ / "links" / "bad" / "manifest.toml")
            << "format_version = 1\nid = \"c\"\nsource_url = \"ftp://example.org/c\"\n" << pack;
    }
    static void TearDownTestSuite() {
        // dir_ is a subfolder of the temporary folder, so its parent is what has to go.
        fs::remove_all(dir_->parent_path());
        delete dir_;
    }
    // fs::remove only returns false when there is no such file, so tests that write no ini pass
    // here too. A leftover `fill=0` would break the default of 1 that the settings test expects
    // first.
    void TearDown() override { fs::remove(*dir_ / "ostrand-port.ini"); }

    // The working directory is the scratch folder, which is what relative arguments such as
    // `mods/pack b` are resolved against.
    static ProgramRun run(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
        env.push_back("PATH=/usr/bin:/bin");
        return run_program((*dir_ / "corvane").string(), args, env, dir_->string());
    }
    static fs::path* dir_;
};
fs::path* EarlyOptions::dir_ = nullptr;
}  // namespace

TEST_F(EarlyOptions, RuntimeInfoPrintsOneLineBeforeAnything) {
    std::ofstream(*dir_ / "ostrand-port.ini") << "fill=0\n";
    // The option wins wherever it stands: alone, after another option, or between two others that
    // print reports of their own. The first list names its type so that the bare lists after it
    // can be deduced.
    for (std::vector<std::string> args : {std::vector<std::string>{"--ostrand-runtime-info"},
                                          {"--bios", "x", "--ostrand-runtime-info"},
                                          {"--audit-mod-plugins", "--ostrand-runtime-info", "--ostrand-settings-info"}}) {
        ProgramRun r = run(args);
        EXPECT_EQ(r.exit_code, 0) << args[0];
        EXPECT_EQ(r.out, std::string("PS1_OSTRAND_BUILD:") + host_build_id() + "\n") << args[0];
        EXPECT_EQ(r.err, "") << args[0];
    }
}

TEST_F(EarlyOptions, SettingsInfoListsTheIni) {
    ProgramRun none = run({"--ostrand-settings-info"});
    EXPECT_EQ(none.exit_code, 0);
    EXPECT_EQ(none.out, k_start_lines + "effective_fill=1\n");
    EXPECT_EQ(none.err, "");

    // With no ini, the environment variable overrides the default of 1.
    ProgramRun from_env = run({"x", "--ostrand-settings-info"}, {"PS1_OSTRAND_FILL_SCREEN=0"});
    EXPECT_EQ(from_env.out, k_start_lines + "effective_fill=0\n");

    // Here the ini's fill=0 beats the environment's 1. The listing drops the comment and the
    // carriage returns, keeps unknown keys, and is sorted by key: width comes first in the file
    // and last in the output.
    std::ofstream(*dir_ / "ostrand-port.ini") << "# comment\r\nwidth=1280\r\nfill=0\r\naspect=16:9\r\nunknown=a=b\r\n";
    ProgramRun listed = run({"--ostrand-settings-info"}, {"PS1_OSTRAND_FILL_SCREEN=1"});
    EXPECT_EQ(listed.exit_code, 0);
    EXPECT_EQ(listed.out, k_start_lines + "aspect=16:9\nfill=0\nunknown=a=b\nwidth=1280\neffective_fill=0\n");
}

// The six built-in features register before main; the build copies the
// packages that declare them beside the program.
TEST_F(EarlyOptions, PluginAuditExitCodes) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string report;  // the audit's lines after the start lines
    };
    // A registered id that no manifest declares fails the audit; the ids are listed in
    // alphabetical order.
    const std::string undeclared =
        "  UNDECLARED (can never run): psx.8mb-ram\n  UNDECLARED (can never run): psx.bezel\n"
        "  UNDECLARED (can never run): psx.cd-speed\n  UNDECLARED (can never run): psx.fast-loading\n"
        "  UNDECLARED (can never run): psx.hd-textures\n  UNDECLARED (can never run): psx.pgxp\n";
    const std::string pa = (*dir_ / "mods" / "pack a").string(), pb = (*dir_ / "mods" / "pack b").string();
    const std::string bundled = CORVANE_BINARY_DIR "/mods/bundled";
    // The folder list ends at the next option: `--x` straight after the switch leaves pa unread,
    // with 0 manifests, and `missing` after `--c` is no error. In the passing case with three
    // folders, pa, pb and bundled give 1 + 1 + 6 = 8 manifests and 1 + 0 + 6 = 7 declared ids. A
    // folder that does not exist is reported, and the others are still counted.
    const Case cases[] = {
        {{"--audit-mod-plugins"}, 1,
         "mod plugin audit: 0 manifest(s), 0 declared id(s), 6 registered id(s)\n" + undeclared + "mod plugin audit: FAIL\n"},
        {{"--audit-mod-plugins", "--x", pa}, 1,
         "mod plugin audit: 0 manifest(s), 0 declared id(s), 6 registered id(s)\n" + undeclared + "mod plugin audit: FAIL\n"},
        {{"--audit-mod-plugins", bundled}, 0,
         "mod plugin audit: 6 manifest(s), 6 declared id(s), 6 registered id(s)\nmod plugin audit: PASS\n"},
        // An id no plug-in registers is declared and nothing more.
        {{"--audit-mod-plugins", pa, pb, bundled, "--c", "missing"}, 0,
         "mod plugin audit: 8 manifest(s), 7 declared id(s), 6 registered id(s)\nmod plugin audit: PASS\n"},
        {{"--audit-mod-plugins", "mods/pack b", "mods/missing"}, 1,
         "mod plugin audit: 1 manifest(s), 0 declared id(s), 6 registered id(s)\n  manifest error: mods/missing: not a directory\n" +
             undeclared + "mod plugin audit: FAIL\n"},
    };
    for (const Case& c : cases) {
        ProgramRun r = run(c.args);
        std::string what = c.args.size() > 1 ? c.args[1] : "(no folder)";
        EXPECT_EQ(r.exit_code, c.code) << what;
        EXPECT_EQ(r.out, k_start_lines + c.report) << what;
        // Standard error holds the same two lines whether the audit passes or fails; manifest
        // errors go to standard output with the report.
        EXPECT_EQ(r.err, std::string("corvane: main() entered\ncorvane: execution=ENHANCED identity=") + host_build_identity() + "\n")
            << what;
    }
    // The good package and the six bundled ones make 7 manifests and 7 ids. Every registered id is
    // declared, so the rejected link alone turns the result into a failure.
    ProgramRun bad_link = run({"--audit-mod-plugins", "links", bundled});
    EXPECT_EQ(bad_link.exit_code, 1);
    EXPECT_EQ(bad_link.out, k_start_lines + "mod plugin audit: 7 manifest(s), 7 declared id(s), 6 registered id(s)\n"
                                            "  manifest error: links/bad/manifest.toml: links/bad/manifest.toml: "
                                            "source URL must use http or https\nmod plugin audit: FAIL\n");
    ProgramRun broken = run({"--audit-mod-plugins", "mods"});
    EXPECT_EQ(broken.exit_code, 1);
    // Only the path is checked, not the parser's own wording after it. The broken manifest is left
    // out of the count: pack a and pack b make 2, with x.y as the one declared id.
    EXPECT_NE(broken.out.find("  manifest error: mods/broken/manifest.toml: "), std::string::npos) << broken.out;
    EXPECT_NE(broken.out.find("mod plugin audit: 2 manifest(s), 1 declared id(s), 6 registered id(s)"), std::string::npos)
        << broken.out;
}
