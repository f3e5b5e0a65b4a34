// The autocompile configuration: backend choice with its override, the
// compiler search on PATH, the command check's warnings and the degraded
// reason (the first problem wins).
#include <string>

#include "native_tier/autocompile/autocompile_config.h"
#include "native_tier/native_diag.h"
#include "tests/native_tier/bootstrap/bootstrap_fixture.h"

namespace bootstrap_test {
namespace {

using Autocompile = Scratch;

// Each row goes through the resolver, the argument-free query and the final resolver, and the
// three must agree. Without an override, null, empty and unknown names act as "auto": gcc when
// there is one, else tcc. A plain "gcc" stands even when no gcc was found.
TEST_F(Autocompile, BackendChoiceAndItsEnvironmentOverride) {
    struct Row {
        const char* want;
        bool gcc;
        const char* forced;   // PSX_OVERLAY_BACKEND, null unset
        int expect;
    };
    // A known override replaces the wanted name, while an unknown or empty one is dropped. {"tcc",
    // true, "bogus"} shows the difference: reading "bogus" as "auto" would give gcc, but the row
    // expects tcc, so the wanted name still counts.
    const Row rows[] = {
        {nullptr, true, nullptr, AUTOCOMPILE_GCC},     {"", false, nullptr, AUTOCOMPILE_TCC},
        {"gcc", false, nullptr, AUTOCOMPILE_GCC},      {"tcc", true, nullptr, AUTOCOMPILE_TCC},
        {"auto-no-gcc", true, nullptr, AUTOCOMPILE_TCC}, {"clang", true, nullptr, AUTOCOMPILE_GCC},
        {"gcc", false, "auto", AUTOCOMPILE_TCC},       {"tcc", true, "auto", AUTOCOMPILE_GCC},
        {"tcc", false, "gcc", AUTOCOMPILE_GCC},        {"gcc", true, "auto-no-gcc", AUTOCOMPILE_TCC},
        {"gcc", true, "tcc", AUTOCOMPILE_TCC},         {"tcc", true, "bogus", AUTOCOMPILE_TCC},
        {"tcc", true, "", AUTOCOMPILE_TCC},
    };
    for (const Row& r : rows) {
        if (r.forced) env_set("PSX_OVERLAY_BACKEND", r.forced);
        else env_unset("PSX_OVERLAY_BACKEND");
        EXPECT_EQ(autocompile_resolve_backend(r.want, r.gcc), r.expect)
            << (r.want ? r.want : "null") << " gcc=" << r.gcc << " forced=" << (r.forced ? r.forced : "unset");
        // Takes no arguments, so it reports what the resolve call just before it stored; keep this
        // order.
        EXPECT_EQ(autocompile_effective_backend(), r.expect);
        EXPECT_EQ(autocompile_resolve_backend_final(r.want, r.gcc), r.expect);
    }
    // Codes outside 1 to 4, here 0 and 9, fall back to "auto".
    const std::pair<int, const char*> names[] = {{1, "gcc"}, {2, "auto"}, {3, "tcc"}, {4, "auto-no-gcc"}, {0, "auto"},
                                                 {9, "auto"}};
    for (const auto& [code, name] : names) EXPECT_STREQ(autocompile_backend_name(code), name) << code;
}

// A folder whose path is exactly `length` characters, under the scratch
// folder, holding an executable "gcc".
fs::path folder_of_length(const fs::path& base, size_t length) {
    // Only the path is built here; put_file makes the folders later.
    fs::path p = base;
    // Each pass adds a separator and up to 200 characters, which keeps the names within the usual
    // 255-byte limit. From a 50-character base to 479: 251, 452, then 26 more give 479. A path one
    // short of the target has no room for a separator and a name, so the loop ends there; the
    // callers assert the exact size for that reason.
    while (p.string().size() + 1 < length) {
        const size_t room = length - p.string().size() - 1;
        p /= std::string(room > 200 ? 200 : room, 'd');
    }
    return p;
}

TEST_F(Autocompile, CompilerSearchWalksAbsolutePathFoldersOnly) {
    // The two sides of the length limit. The shorter folder holds only "clang" and the longer only
    // "gcc", so the row that joins them can succeed only by passing over the long entry and
    // accepting clang.
    const fs::path at479 = folder_of_length(dir_ / "a", 479), at480 = folder_of_length(dir_ / "b", 480);
    ASSERT_EQ(at479.string().size(), 479u);
    ASSERT_EQ(at480.string().size(), 480u);
    put_file(at479 / "clang", "", true);
    put_file(at480 / "gcc", "", true);
    put_file(dir_ / "plain" / "gcc", "", false);   // not executable
    put_file(dir_ / "cc-only" / "cc", "", true);
    // Executable and reachable from the current folder set below, so the "rel:.:" row can fail
    // only because the entry is relative.
    put_file(dir_ / "rel" / "gcc", "", true);
    fs::current_path(dir_);
    struct Row {
        std::string path;   // "-" unset
        bool found;
    };
    // An unset and an empty PATH both find nothing. The "::" row shows that empty entries are
    // passed over and the search goes on to the folder after them.
    const Row rows[] = {
        {"-", false},
        {"", false},
        {at480.string(), false},                                     // too long: skipped
        {at480.string() + ":" + at479.string(), true},               // 479 characters: searched
        {(dir_ / "plain").string(), false},
        {"::" + (dir_ / "cc-only").string(), true},
        {"rel:.:", false},                                           // relative entries never searched
    };
    for (const Row& r : rows) {
        // The search keeps its first answer, so without this reset the later rows would repeat the
        // result of the first.
        autocompile_config_reset();
        if (r.path == "-") env_unset("PATH");
        else env_set("PATH", r.path.c_str());
        EXPECT_EQ(autocompile_find_compiler(), r.found) << r.path.substr(0, 80);
    }
    // The first answer is kept for the process.
    autocompile_config_reset();
    env_set("PATH", (dir_ / "cc-only").string().c_str());
    EXPECT_TRUE(autocompile_find_compiler());
    // The table above shows that an empty PATH finds nothing when searched, so a true answer here
    // must be the kept one.
    env_set("PATH", "");
    EXPECT_TRUE(autocompile_find_compiler());
    // The current folder belongs to the whole process and the fixture does not restore it, so the
    // test steps out of its scratch folder itself.
    fs::current_path(fs::temp_directory_path());
}

TEST_F(Autocompile, CommandLengthLimit) {
    const std::string head = "/bin/sh -c ";
    // The last accepted length and the first refused one. The head is 11 characters, so 8180 or
    // 8181 "x" characters fill up the rest.
    for (size_t length : {size_t(8191), size_t(8192)}) {
        autocompile_config_reset();
        const std::string command = head + std::string(length - head.size(), 'x');
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        autocompile_check_command(command.c_str(), "/work-folder");
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        const bool accepted = length == 8191;
        EXPECT_EQ(autocompile_is_configured(), accepted) << length;
        EXPECT_EQ(autocompile_get_command().size(), accepted ? length : 0u);
        // The working folder is stored even when the command is refused.
        EXPECT_EQ(autocompile_get_working_dir(), "/work-folder");
        // A refused command leaves the configuration uninitialised, unlike an empty one, which
        // counts as initialised in the next test.
        EXPECT_EQ(autocompile_is_initialised(), accepted);
        if (!accepted)
            EXPECT_EQ(err, "corvane: overlay autocompile command is 8192 chars, over the 8191-char limit; autocompile "
                           "DISABLED. Shorten the command (an @file for long --force-interior lists) instead of "
                           "relying on truncation.\n");
        else
            EXPECT_EQ(err, "");
    }
}

// One command with the exact text and reason it must yield. The output is compared whole, so a new
// or reworded message in the check needs a change here too.
struct CheckRow {
    const char* what;
    std::string command;
    std::string working_dir;
    std::string out;      // standard output, exactly
    std::string reason;   // the degraded reason, empty for none
};

TEST_F(Autocompile, CommandCheckWarnings) {
    // Blanks in both the folder and the file name. Quoted, the path is taken whole; unquoted, it
    // ends after "tool", which does not exist, so the check reports that shorter path.
    const fs::path blanks = dir_ / "tool folder" / "py thon";
    put_file(blanks, "", true);
    const fs::path wd = dir_ / "wd";
    put_file(wd / "recomp", "", true);
    fs::create_directories(wd / "inc");
    const std::string W = wd.string();
    // The missing file is given as typed and as resolved against the working folder; the reason
    // below repeats both with different wording.
    const std::string missing_warning =
        "corvane: WARNING: overlay autocompile --recompiler \"missing\" does not exist (resolved to \"" + W +
        "/missing\").\n  Every overlay compile will fail and execution will stay in the interpreter.\n  Query the "
        "debug server's autocompile_status (\"degraded_reason\") to see this without a console.\n";
    const std::string missing_reason = "overlay autocompile cannot start: --recompiler \"missing\" does not exist "
                                       "(resolved to \"" + W + "/missing\"). Every compile will fail and overlay "
                                       "execution will stay in the interpreter. Fix the path in [runtime] "
                                       "overlay_autocompile_cmd, or build the recompiler where it points.";
    const std::string sh = "corvane: overlay autocompile interpreter: /bin/sh\n";
    const CheckRow rows[] = {
        {"quoted interpreter with blanks", "\"" + blanks.string() + "\" script.py", "",
         "corvane: overlay autocompile interpreter: " + blanks.string() + "\n", ""},
        {"unquoted: cut at the first blank", blanks.string() + " script.py", "",
         "corvane: overlay autocompile interpreter '" + (dir_ / "tool").string() +
             "' does not resolve on PATH — every compile run will fail.\n",
         "overlay autocompile interpreter \"" + (dir_ / "tool").string() +
             "\" does not resolve on PATH; every compile run will fail and overlay execution will stay in the "
             "interpreter."},
        {"bare name found on PATH", "sh -c true", "", sh, ""},
        {"relative values found in the working folder", "/bin/sh x --recompiler recomp --runtime-include=\"inc\"", W, sh,
         ""},
        {"--recompiler= and a missing value", "/bin/sh x --recompiler=missing", W, sh + missing_warning, missing_reason},
        {"--recompiler and a missing value", "/bin/sh x --recompiler   missing --runtime-include inc", W,
         sh + missing_warning, missing_reason},
        {"absolute value", "/bin/sh x --recompiler " + W + "/recomp --runtime-include " + W + "/inc", "", sh, ""},
        {"empty values skipped", "/bin/sh x --recompiler \"\"", W, sh, ""},
        {"empty command", "", W, "", ""},
    };
    for (const CheckRow& r : rows) {
        autocompile_config_reset();
        // With /bin as the sole entry, the bare name "sh" must resolve to /bin/sh, which the
        // expected line spells out.
        env_set("PATH", "/bin");
        testing::internal::CaptureStdout();
        autocompile_check_command(r.command.c_str(), r.working_dir.c_str());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), r.out) << r.what;
        const char* reason = autocompile_get_degraded_reason();
        // A null reason means no problem was found; it is turned into an empty string to compare
        // with the row.
        EXPECT_EQ(reason ? reason : "", r.reason) << r.what;
        // A problem found by the check does not withdraw the command: the rows with a missing
        // recompiler still count as configured. Only the empty command does not.
        EXPECT_EQ(autocompile_is_configured(), !r.command.empty()) << r.what;
        EXPECT_TRUE(autocompile_is_initialised()) << r.what;
    }
}

// Both paths are missing. Each problem is to be reported, but the recompiler is checked first and
// its text is the one kept.
TEST_F(Autocompile, TheFirstProblemStaysTheDegradedReason) {
    env_set("PATH", "/usr/bin:/bin");
    testing::internal::CaptureStdout();
    autocompile_check_command("/bin/sh --recompiler /no/such/recompiler --runtime-include /no/such/include", "");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("--runtime-include \"/no/such/include\" does not exist"), std::string::npos) << out;
    ASSERT_NE(autocompile_get_degraded_reason(), nullptr);
    // A position of 0 means the reason starts with this text, so the include problem has neither
    // replaced it nor been put in front.
    EXPECT_EQ(std::string(autocompile_get_degraded_reason()).find("overlay autocompile cannot start: --recompiler "
                                                                  "\"/no/such/recompiler\""),
              0u);
    // The setter formats like printf, but it leaves a reason that is already set alone; a reset is
    // needed before another can be stored, as below.
    autocompile_set_degraded_reason("later %d", 2);
    EXPECT_EQ(std::string(autocompile_get_degraded_reason()).find("overlay autocompile cannot start"), 0u);
    // The reason is at most 599 characters.
    autocompile_config_reset();
    // 700 characters are offered, so the stored text must be cut rather than refused.
    autocompile_set_degraded_reason("%s", std::string(700, 'r').c_str());
    EXPECT_EQ(std::string(autocompile_get_degraded_reason()).size(), AUTOCOMPILE_REASON_MAX);
    // Over-long folders are cut to 511 characters.
    autocompile_set_dirs(std::string(600, 'c').c_str(), nullptr);
    EXPECT_EQ(autocompile_get_cache_dir().size(), AUTOCOMPILE_PATH_MAX);
    // A null captures path is stored as an empty string.
    EXPECT_EQ(autocompile_get_captures_path(), "");
}

}  // namespace
}  // namespace bootstrap_test
