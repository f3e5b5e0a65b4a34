// The native-tier bootstrap: where the capture store goes (environment,
// environment files and their search), the lines it prints, the history,
// the native-block list, the compiler tier and command with their
// environment overrides, and the refused capture path.
#include <stdexcept>
#include <string>
#include <vector>

#include "core/dispatch/native_port.h"
#include "native_tier/boot/tier_boot.h"
#include "native_tier/bootstrap/capture_location.h"
#include "native_tier/capture/capture_internal.h"
#include "native_tier/capture/capture_store.h"
#include "native_tier/exec/native_exec.h"
#include "native_tier/lookup/covering_lookup.h"
#include "native_tier/native_diag.h"
#include "native_tier/native_frame.h"
#include "native_tier/overlay_bootstrap.h"
#include "native_tier/warm/warm_loader.h"
#include "tests/native_tier/bootstrap/bootstrap_fixture.h"

namespace bootstrap_test {
namespace {

// Passed as the game id and also used as a folder name below a capture root, as in
// project/roots/CRVN-00001/overlay_captures.json.
const char k_game[] = "CRVN-00001";

// The executable seven folders below l1 (l1 is the eighth folder of the
// environment-file search, the scratch folder the ninth), the project
// beside them.
class Bootstrap : public Scratch {
protected:
    // The base runs first because it makes dir_, from which the other paths are built. PATH then
    // names a folder that is not created, so a compiler installed on the host cannot change which
    // tier is chosen; the base puts the old PATH back in its TearDown.
    void SetUp() override {
        Scratch::SetUp();
        // Counting the executable's own folder as the first, l7 is the second, l1 the eighth and
        // dir_ the ninth. Adding or removing a level here breaks the two rows that test the end of
        // the search.
        exe_ = dir_ / "l1" / "l2" / "l3" / "l4" / "l5" / "l6" / "l7" / "exe";
        project_ = dir_ / "project";
        fs::create_directories(exe_);
        fs::create_directories(project_);
        env_set("PATH", (dir_ / "empty-bin").string().c_str());
    }
    void TearDown() override {
        // A bootstrap run leaves state behind that belongs to the process, not to this object, so
        // the store, port, lookup and capture switch are cleared here before the next test.
        capture_store_reset();
        native_install_port(nullptr);
        native_exec_reset();
        native_warm_reset();
        native_lookup_reset();
        capture_set_autocap_enabled(false);
        Scratch::TearDown();
    }
    // The toolchain folder beside the executable: interpreter, translator,
    // headers and a compiler named in compiler.txt.
    void make_toolchain(bool interpreter = true) {
        const fs::path tc = exe_ / "overlay_toolchain";
        // Without the interpreter the other files still exist, so a test can show that its absence
        // alone makes the bundle unusable.
        if (interpreter) put_file(tc / "python" / "python", "", true);
        put_file(tc / "corvane-game", "", true);
        fs::create_directories(tc / "include");
        put_file(dir_ / "bin" / "cc-13", "", true);
        // The compiler lies in a folder that is not on PATH, so it can be found only through this
        // file. The line break must be trimmed by the reader, since the tests expect the bare
        // path.
        put_file(tc / "compiler.txt", (dir_ / "bin" / "cc-13").string() + "\n");
    }
    OverlayBootstrapArgs args() const {
        // Fields not set here keep their defaults. The project root and the executable folder
        // differ, so a path resolved against the wrong one shows up in the results.
        OverlayBootstrapArgs a;
        a.exe_dir = exe_.string();
        a.project_root = project_.string();
        a.game_id = k_game;
        a.config_fingerprint = 0x1234ABCDu;
        a.game_config_path = (project_ / "game.toml").string();
        return a;
    }
    // Runs the bootstrap; false when it threw (the text in error_).
    bool run(const OverlayBootstrapArgs& a) {
        // Both streams are captured around the call and collected on the normal and the throwing
        // path alike. Other exception types pass through and leave the capture open. Each run
        // replaces out_, err_ and error_, so check them before the next one.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        bool ok = true;
        error_.clear();
        try {
            overlay_bootstrap_run(a);
        } catch (const std::runtime_error& e) {
            ok = false;
            error_ = e.what();
        }
        out_ = testing::internal::GetCapturedStdout();
        err_ = testing::internal::GetCapturedStderr();
        return ok;
    }
    // The added line break ties the match to the end of a line, so a longer line that merely
    // begins with this text does not count. The start is not tied.
    bool printed(const std::string& line) const { return out_.find(line + "\n") != std::string::npos; }
    bool autocap_on() const {
        bool on = false;
        capture_get_autocap_status(&on, nullptr, nullptr);
        return on;
    }
    // Reads the environment and the files again on each call, so a row can change them first.
    CaptureSettings settings() const { return overlay_capture_settings(project_, exe_); }
    fs::path candidate() const { return overlay_capture_candidate(settings(), exe_, k_game); }
    fs::path exe_, project_;
    std::string out_, err_, error_;
};

// Settings are gathered first, then turned into a path. A relative value is resolved against the
// project root when it comes from a variable, but against the file's own folder when it comes from
// an environment file.
TEST_F(Bootstrap, CaptureLocationFromTheEnvironmentAndEnvironmentFiles) {
    struct Row {
        const char* what;
        std::vector<std::pair<const char*, std::string>> vars;
        std::vector<std::pair<fs::path, std::string>> files;
        fs::path expect;
        // Tells a file that was read but set nothing (1) from one that was not opened (0), where
        // the resulting path alone would be the same.
        int files_read;
    };
    const fs::path l1 = dir_ / "l1", l5 = l1 / "l2" / "l3" / "l4" / "l5";
    // The fallback when neither variable nor file gives a location.
    const fs::path beside = exe_ / "overlay_captures.json";
    // The row for the first file that sets a key is the subtle one: it gives a capture root, while
    // the project's .env gives a captures path, which would win if both were read. The result
    // under /r and a count of 1 show that the search had ended. Quotation marks are removed only
    // in pairs, so a lone one becomes a file name.
    const Row rows[] = {
        {"variable, relative: the project root", {{"PSX_OVERLAY_CAPTURES", "caps/c.json"}}, {},
         project_ / "caps/c.json", 0},
        {"variable, absolute", {{"PSX_OVERLAY_CAPTURES", "/abs/c.json"}}, {}, "/abs/c.json", 0},
        {"both variables: no file opened, captures win",
         {{"PSX_OVERLAY_CAPTURES", "/x/c.json"}, {"PSX_OVERLAY_CAPTURE_ROOT", "/y"}},
         {{project_ / ".corvane.env", "PSX_OVERLAY_CAPTURES=/z.json\n"}}, "/x/c.json", 0},
        {"capture root variable", {{"PSX_OVERLAY_CAPTURE_ROOT", "roots"}}, {},
         project_ / "roots" / k_game / "overlay_captures.json", 0},
        {"key in a file above the executable: that file's folder", {},
         {{l5 / ".corvane.env", "  PSX_OVERLAY_CAPTURES = caps/c.json  \n"}}, l5 / "caps/c.json", 1},
        {"quoted capture root in the project's .env", {},
         {{project_ / ".env", "PSX_OVERLAY_CAPTURE_ROOT=\"/abs/root\"\r\n"}},
         fs::path("/abs/root") / k_game / "overlay_captures.json", 1},
        {"apostrophes too", {}, {{project_ / ".corvane.env", "PSX_OVERLAY_CAPTURES='/q.json'\n"}}, "/q.json", 1},
        {"a '#' line naming a key is ignored", {},
         {{project_ / ".corvane.env", "# PSX_OVERLAY_CAPTURES=/no.json\n#PSX_OVERLAY_CAPTURE_ROOT=/no\n"}}, beside, 1},
        {"a lone quotation mark stays", {}, {{project_ / ".corvane.env", "PSX_OVERLAY_CAPTURES=\"\n"}},
         project_ / "\"", 1},
        {"lines without '=' and other keys are skipped", {},
         {{project_ / ".corvane.env", "PSX_OVERLAY_CAPTURES\nOTHER=/o.json\npsx_overlay_captures=/lower.json\n\n"}},
         beside, 1},
        {"a later line overrides", {},
         {{project_ / ".corvane.env", "PSX_OVERLAY_CAPTURES=/one.json\nPSX_OVERLAY_CAPTURES=/two.json\n"}},
         "/two.json", 1},
        {"the first file that sets a key ends the search", {},
         {{project_ / ".corvane.env", "PSX_OVERLAY_CAPTURE_ROOT=/r\n"}, {project_ / ".env", "PSX_OVERLAY_CAPTURES=/e\n"}},
         fs::path("/r") / k_game / "overlay_captures.json", 1},
        {".env beside the executable is not read", {}, {{exe_ / ".env", "PSX_OVERLAY_CAPTURES=/exe-env.json\n"}},
         beside, 0},
        {"the eighth folder is searched", {}, {{l1 / ".corvane.env", "PSX_OVERLAY_CAPTURES=l1.json\n"}},
         l1 / "l1.json", 1},
        {"the ninth is not", {}, {{dir_ / ".corvane.env", "PSX_OVERLAY_CAPTURES=/ninth.json\n"}}, beside, 0},
    };
    for (const Row& r : rows) {
        for (const auto& [name, value] : r.vars) env_set(name, value.c_str());
        for (const auto& [file, text] : r.files) put_file(file, text);
        const CaptureSettings s = settings();
        EXPECT_EQ(overlay_capture_candidate(s, exe_, k_game), r.expect) << r.what;
        EXPECT_EQ(s.files_read, r.files_read) << r.what;
        // The variables and files of this row must go before the next, as a leftover variable
        // would hide the files and a leftover file could end the search early. The folders may
        // stay.
        for (const auto& [name, value] : r.vars) env_unset(name);
        for (const auto& [file, text] : r.files) fs::remove(file);
    }
    // A shallow executable folder: the search stops at the root.
    EXPECT_EQ(overlay_capture_settings(project_, "/").base, project_);
    // The trailing slash gives the climb an extra step, since the parent of "/tmp/" is "/tmp".
    EXPECT_EQ(overlay_capture_settings(project_, "/tmp/").captures, "");
}

// The full path through the bootstrap: store, tier, interpreter check and command. The output is
// compared whole, so the order of the four lines is fixed as well as their text.
TEST_F(Bootstrap, BundledToolchainGivesTheGccTierAndItsCommand) {
    make_toolchain();
    const fs::path tc = exe_ / "overlay_toolchain";
    const std::string cache = (exe_ / "cache").string(), captures = (exe_ / "overlay_captures.json").string();
    ASSERT_TRUE(run(args())) << error_;
    EXPECT_EQ(out_, "corvane: additive overlay capture store = " + captures + " (+ .d history)\n" +
                        "corvane: gcc tier using bundled toolchain (" + tc.string() + ") with " +
                        (dir_ / "bin" / "cc-13").string() + "\n" +
                        "corvane: overlay autocompile interpreter: " + (tc / "python" / "python").string() + "\n" +
                        "corvane: overlay autocompile enabled (gcc); cache=" + cache + "; captures=" + captures + "\n");
    // Nothing on the error stream means that no folder failed and no command was refused.
    EXPECT_EQ(err_, "");
    EXPECT_TRUE(native_tier_booted());
    // The cache lies beside the executable, while the compile command runs in the project root, as
    // checked below.
    EXPECT_STREQ(native_tier_cache_root(), cache.c_str());
    EXPECT_STREQ(native_tier_id_text(), k_game);
    EXPECT_EQ(native_tier_config_hash(), 0x1234ABCDu);
    EXPECT_TRUE(capture_store_enabled());
    EXPECT_STREQ(capture_state().latest_path, captures.c_str());
    EXPECT_FALSE(capture_state().history);
    EXPECT_TRUE(autocap_on());
    EXPECT_EQ(autocompile_effective_backend(), AUTOCOMPILE_GCC);
    EXPECT_EQ(autocompile_get_cache_dir(), cache);
    EXPECT_EQ(autocompile_get_captures_path(), captures);
    EXPECT_EQ(autocompile_get_working_dir(), project_.string());
    EXPECT_EQ(autocompile_get_degraded_reason(), nullptr);
    const std::vector<std::string>& argv = autocompile_get_command_argv();
    // Asserted, not merely expected, because the indexes below reach 18.
    ASSERT_EQ(argv.size(), 19u);
    EXPECT_EQ(argv[0], (tc / "python" / "python").string());
    EXPECT_EQ(argv[3], captures);
    EXPECT_EQ(argv[5], (project_ / "game.toml").string());
    EXPECT_EQ(argv[13], cache);
    EXPECT_EQ(argv[18], (dir_ / "bin" / "cc-13").string());
    // The text form puts the first argument in quotation marks, hence two characters more than its
    // size. The quotes let the command check find an interpreter whose path has blanks.
    EXPECT_EQ(autocompile_get_command().substr(0, argv[0].size() + 2), "\"" + argv[0] + "\"");
}

// The tier boots in all of these rows; what varies is whether there is a command to compile with.
// Capture on its own follows that, since autocap_on must match the configured state.
TEST_F(Bootstrap, TiersWithoutABundledToolchain) {
    struct Row {
        const char* what;
        bool interpreter;
        const char* backend;
        const char* configured;   // overlay_autocompile_cmd (or _tcc for the tcc tier), null: none
        std::vector<std::string> lines;
        bool configured_after;
    };
    const std::string tc = (exe_ / "overlay_toolchain").string();
    const Row rows[] = {
        {"no interpreter and no command: tier booted, no autocompile", false, "", nullptr, {}, false},
        {"tcc tier without the toolchain", false, "tcc", nullptr,
         {"corvane: tcc tier active but no bundled toolchain at " + tc + " (overlay gaps -> interpreter)"}, false},
        {"tcc tier with it", true, "tcc", nullptr,
         {"corvane: tcc tier using bundled toolchain (" + tc + ")", "corvane: overlay autocompile enabled (tcc)"}, true},
        {"configured tcc command", false, "tcc", "/bin/sh -c tcc-build", {"corvane: overlay autocompile enabled (tcc)"},
         true},
        {"configured gcc command", false, "gcc", "/bin/sh -c gcc-build", {"corvane: overlay autocompile enabled (gcc)"},
         true},
    };
    for (const Row& r : rows) {
        // The bundle is deleted first because make_toolchain only adds files: an interpreter left
        // by the tcc row would still be there for the rows that must not have one.
        fs::remove_all(exe_ / "overlay_toolchain");
        make_toolchain(r.interpreter);
        autocompile_config_reset();
        OverlayBootstrapArgs a = args();
        a.backend = r.backend;
        if (r.configured) {
            // Each tier has its own command field with a flag that marks it as given, so the text
            // and its flag must be set as a pair.
            const bool tcc = std::string(r.backend) == "tcc";
            (tcc ? a.autocompile_cmd_tcc : a.autocompile_cmd) = r.configured;
            (tcc ? a.autocompile_cmd_tcc_set : a.autocompile_cmd_set) = true;
        }
        ASSERT_TRUE(run(a)) << r.what;
        EXPECT_TRUE(native_tier_booted()) << r.what;
        for (const std::string& line : r.lines) EXPECT_NE(out_.find(line), std::string::npos) << r.what << "\n" << out_;
        EXPECT_EQ(out_.find("gcc tier"), std::string::npos) << r.what;
        EXPECT_EQ(autocompile_is_configured(), r.configured_after) << r.what;
        EXPECT_EQ(autocap_on(), r.configured_after) << r.what;
        if (r.configured) {
            // A configured command is kept as text, character for character. The argument list
            // stays empty because it is filled for the built-in command only, so code that runs
            // the command must handle both forms.
            EXPECT_EQ(autocompile_get_command(), r.configured) << r.what;
            EXPECT_TRUE(autocompile_get_command_argv().empty()) << r.what;
        }
        // The run enabled the store for the process; it is closed before the next row starts its
        // own.
        capture_store_reset();
    }
}

// The bundle is made once and stays, so without an override each row would get the built-in gcc
// command. The differences come from the variables alone.
TEST_F(Bootstrap, EnvironmentOverridesOfTheCommand) {
    make_toolchain();
    struct Row {
        const char* what;
        std::vector<std::pair<const char*, const char*>> vars;
        bool overridden, disabled, configured;
    };
    // For the off switch "0" means leave on, but "false" switches off like "1", as the text is not
    // read as a boolean word. With both override and off, both lines are printed and no command
    // remains.
    const Row rows[] = {
        {"AUTOCOMPILE_OFF=0 leaves it on", {{"PSX_OVERLAY_AUTOCOMPILE_OFF", "0"}}, false, false, true},
        {"AUTOCOMPILE_OFF=false switches it off", {{"PSX_OVERLAY_AUTOCOMPILE_OFF", "false"}}, false, true, false},
        {"an empty command changes nothing", {{"PSX_OVERLAY_AUTOCOMPILE_CMD", ""}}, false, false, true},
        {"a command replaces the built-in one", {{"PSX_OVERLAY_AUTOCOMPILE_CMD", "/bin/sh -c env-build"}}, true, false,
         true},
        {"override and off", {{"PSX_OVERLAY_AUTOCOMPILE_CMD", "/bin/sh"}, {"PSX_OVERLAY_AUTOCOMPILE_OFF", "1"}}, true,
         true, false},
        {"working folder", {{"PSX_OVERLAY_AUTOCOMPILE_CWD", "/elsewhere"}}, false, false, true},
    };
    for (const Row& r : rows) {
        autocompile_config_reset();
        for (const auto& [name, value] : r.vars) env_set(name, value);
        ASSERT_TRUE(run(args())) << r.what;
        EXPECT_EQ(printed("corvane: overlay autocompile command overridden by environment"), r.overridden) << r.what;
        EXPECT_EQ(printed("corvane: overlay autocompile disabled by environment"), r.disabled) << r.what;
        EXPECT_EQ(out_.find("corvane: overlay autocompile enabled (gcc)") != std::string::npos, r.configured) << r.what;
        EXPECT_EQ(autocompile_is_configured(), r.configured) << r.what;
        EXPECT_EQ(autocap_on(), r.configured) << r.what;
        EXPECT_TRUE(native_tier_booted()) << r.what;
        // As with a configured command, an override is stored as text and the built-in argument
        // list must not survive beside it.
        if (r.overridden && r.configured) {
            EXPECT_EQ(autocompile_get_command(), "/bin/sh -c env-build");
            EXPECT_TRUE(autocompile_get_command_argv().empty());
        }
        if (r.configured) {
            // The expected folder is chosen by the row's description, so renaming that row here
            // means renaming it in the table too.
            EXPECT_EQ(autocompile_get_working_dir(),
                      std::string(r.what) == "working folder" ? "/elsewhere" : project_.string())
                << r.what;
        }
        // Unset by hand because the fixture clears these variables only between tests, not between
        // rows.
        for (const auto& [name, value] : r.vars) env_unset(name);
        capture_store_reset();
    }
}

TEST_F(Bootstrap, NativeBlockListLines) {
    struct Row {
        std::vector<u32> blocks;
        const char* line;   // null: none
    };
    // The two addresses in the last row name the same physical word: 0x8001E1A4 without its
    // segment bits is 0x0001E1A4. The line counts the entries as given, so it says 2.
    const Row rows[] = {{{}, nullptr},
                        {{0x8001E1A4u}, "corvane: overlay native blocklist seeded with 1 entry"},
                        {{0x8001E1A4u, 0x0001E1A4u}, "corvane: overlay native blocklist seeded with 2 entries"}};
    for (const Row& r : rows) {
        OverlayBootstrapArgs a = args();
        a.native_block = r.blocks;
        ASSERT_TRUE(run(a));
        EXPECT_EQ(out_.find("blocklist") != std::string::npos, r.line != nullptr) << out_;
        if (r.line) {
            EXPECT_TRUE(printed(r.line)) << out_;
        }
        if (!r.blocks.empty()) {
            // Adding the address again must still give 1 in both seeded rows, which shows that the
            // two forms share one entry.
            EXPECT_EQ(native_block_add(0x8001E1A4u), 1) << "already listed once, physical";
        }
        capture_store_reset();
    }
}

TEST_F(Bootstrap, CapturePathFallbacksAndHistory) {
    // ".." elements are taken out of the path shown and stored.
    env_set("PSX_OVERLAY_CAPTURES", "a/../b/./c.json");
    // The path is cleaned as text: "a/../b/./c.json" becomes "b/c.json", although no folder "a"
    // exists. The parent folder is then made by the run.
    ASSERT_TRUE(run(args()));
    EXPECT_TRUE(printed("corvane: additive overlay capture store = " + (project_ / "b" / "c.json").string() +
                        " (+ .d history)"))
        << out_;
    EXPECT_TRUE(fs::is_directory(project_ / "b"));
    capture_store_reset();

    // A folder that cannot be made: the store goes beside the executable.
    put_file(project_ / "blocked", "a file");
    // A plain file stands where a folder is needed, so making "blocked/sub" fails. The run still
    // succeeds, with a message and the fallback path.
    env_set("PSX_OVERLAY_CAPTURES", "blocked/sub/c.json");
    ASSERT_TRUE(run(args()));
    // Only the start is compared, because the system's own error text follows the colon.
    EXPECT_EQ(err_.find("corvane: cannot create overlay capture store " + (project_ / "blocked" / "sub").string() + ": "),
              0u)
        << err_;
    EXPECT_TRUE(printed("corvane: additive overlay capture store = " + (exe_ / "overlay_captures.json").string() +
                        " (+ .d history)"));
    capture_store_reset();

    // A path the store refuses (768 bytes or more): beside the executable.
    env_set("PSX_OVERLAY_CAPTURES", ("/tmp/" + std::string(800, 'x') + ".json").c_str());
    ASSERT_TRUE(run(args()));
    EXPECT_TRUE(printed("corvane: additive overlay capture store = " + (exe_ / "overlay_captures.json").string() +
                        " (+ .d history)"));
    // The history rows need the default location, and a leftover refused path would put them
    // through the fallback. The file "blocked" is kept for the last row.
    env_unset("PSX_OVERLAY_CAPTURES");
    capture_store_reset();

    // History: off, on without a folder, on with a folder from the project
    // root, and a folder that cannot be made.
    struct Row {
        bool history;
        const char* dir;
        std::string expect_dir;
        bool message;
    };
    // With history off the folder is ignored. In the last row the folder cannot be made: history
    // stays on, the stored folder is empty and a message is printed.
    const Row rows[] = {{false, "hist", "", false},
                        {true, "", "", false},
                        {true, "hist/d", (project_ / "hist" / "d").string(), false},
                        {true, "blocked/h", "", true}};
    for (const Row& r : rows) {
        OverlayBootstrapArgs a = args();
        a.capture_history = r.history;
        a.capture_persist_dir = r.dir;
        ASSERT_TRUE(run(a));
        EXPECT_EQ(capture_state().history, r.history) << r.dir;
        EXPECT_STREQ(capture_state().immutable_dir, r.expect_dir.c_str()) << r.dir;
        // Compared as two booleans, so the rows that expect no message also fail if one appears.
        EXPECT_EQ(err_.find("corvane: cannot create overlay capture history " + (project_ / r.dir).string() + ": ") == 0,
                  r.message)
            << err_;
        capture_store_reset();
    }
}

TEST_F(Bootstrap, RefusedCapturePathThrowsBeforeTheTierBoots) {
    // An executable folder so deep that the path beside it is refused too.
    fs::path deep = dir_;
    while (deep.string().size() < 800) deep /= std::string(200, 'e');
    fs::create_directories(deep);
    make_toolchain();
    OverlayBootstrapArgs a = args();
    a.exe_dir = deep.string();
    a.native_block = {0x8001E1A4u};
    EXPECT_FALSE(run(a));
    EXPECT_EQ(error_, "overlay capture path exceeds runtime limit");
    // A boot would have set the cache root to this folder, as the bundled toolchain test shows for
    // exe_.
    EXPECT_NE(std::string(native_tier_cache_root()), (deep / "cache").string()) << "the tier was booted";
    EXPECT_FALSE(autocompile_is_configured());
    // The throw comes before the store line, and the block list given above is not announced
    // either.
    EXPECT_EQ(out_, "");

    // The thread entry takes its arguments and returns its failure through one block. An exception
    // that left a thread function would end the process, so it is stored as an exception pointer
    // for the starter to rethrow. Here the entry is called directly, without a thread.
    OverlayBootstrapThread block;
    block.args = a;
    testing::internal::CaptureStderr();
    overlay_bootstrap_thread(&block);
    testing::internal::GetCapturedStderr();
    // Must stop the test when empty, because rethrowing a null exception pointer is undefined.
    ASSERT_TRUE(block.failure);
    EXPECT_THROW(std::rethrow_exception(block.failure), std::runtime_error);
}

}  // namespace
}  // namespace bootstrap_test
