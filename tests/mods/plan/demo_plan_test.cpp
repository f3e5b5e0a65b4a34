// The default game's title package resolved against this build's EXE and
// disc: the digests are taken as sha256sum takes them (the EXE, and the
// data file the cue sheet names first), and the package's target names
// both.
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/mods/manifest/manifest_fixture.h"
#include "tests/mods/plan/plan_fixture.h"
#include "tests/support/run_program.h"

using namespace plan_test;
namespace fs = std::filesystem;

namespace {
// Opens in binary mode so that no line-end translation changes the text. A file that cannot be
// opened gives an empty string, not an error; the callers notice because their searches then find
// nothing.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The tool prints the digest first and the file name after it, so the first 64 characters are the
// hex digest. A failed run is recorded by EXPECT_EQ but does not stop the test.
std::string sha256sum(const fs::path& path) {
    int status = -1;
    const std::string out = run_shell_capture("sha256sum '" + path.string() + "'", &status);
    EXPECT_EQ(status, 0) << out;
    return out.substr(0, 64);
}

// The first FILE of the cue sheet, next to it.
fs::path cue_data_file(const fs::path& cue) {
    std::smatch m;
    // The match object keeps iterators into this string, so the text needs a name and must live as
    // long as the match is used.
    const std::string text = read_text(cue);
    // No FILE entry, or an unreadable cue sheet, gives an empty path, which the caller's
    // is_regular_file check turns into a test failure.
    if (!std::regex_search(text, m, std::regex("FILE \"([^\"]+)\""))) return {};
    return cue.parent_path() / m[1].str();
}
}  // namespace

TEST(DemoPlan, TitlePackageAgainstTheBuildsDigests) {
    const fs::path demo = fs::path(CORVANE_BINARY_DIR) / "demo";
    const fs::path data = cue_data_file(demo / "corvane-demo.cue");
    ASSERT_TRUE(fs::is_regular_file(data)) << "the build's disc is missing";
    const std::string exe_sha = sha256sum(demo / "CRVN_000.01");
    const std::string disc_sha = sha256sum(data);

    // The fixture package with the disc digest added to its target.
    std::string manifest = read_text(manifest_fixture("demo_title.toml"));
    const std::string exe_line = "exe_sha256 = \"" + exe_sha + "\"\n";
    // Searching for the whole line, newline included, checks the EXE digest and finds the
    // insertion point in one step.
    const size_t at = manifest.find(exe_line);
    ASSERT_NE(at, std::string::npos) << "demo_title.toml no longer matches the build's EXE";
    // Inserting just past the newline puts disc_sha256 directly under exe_sha256, so both belong
    // to the same target.
    manifest.insert(at + exe_line.size(), "disc_sha256 = \"" + disc_sha + "\"\n");
    const fs::path root = test_temp_dir("demo_plan");
    const fs::path folder = root / "installed" / "demo.title" / "1.0.0";
    fs::create_directories(folder);
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // refresh() reads the manifest.
    std::ofstream(folder / "manifest.toml", std::ios::binary) << manifest;

    ModPackageManager manager(root.string());
    std::string error;
    ASSERT_TRUE(manager.refresh(&error)) << error;
    ASSERT_TRUE(manager.catalog.count("demo.title")) << (manager.diagnostics.empty() ? "" : manager.diagnostics[0]);
    manager.selections["demo.title"].features["title"] = choice(true, true);

    const ModPlan plan = manager.resolve("CRVN-00001", exe_sha, disc_sha, false);
    expect_plan_shape(plan);
    ASSERT_TRUE(plan.active) << errors_of(plan);
    ASSERT_EQ(plan.writes.size(), 1u);
    const PlanWrite& w = plan.writes[0];
    EXPECT_EQ(w.target, PLAN_TARGET_MAIN_EXE);
    EXPECT_EQ(w.address, 0x80013820u);
    // Both texts are 12 bytes long, so the replacement covers exactly the bytes that are expected.
    EXPECT_EQ(std::string(w.expected.begin(), w.expected.end()), "CORVANE DEMO");
    EXPECT_EQ(std::string(w.replacement.begin(), w.replacement.end()), "CORVANE MODS");
    EXPECT_EQ(w.package_id + "/" + w.feature_id, "demo.title/title");

    // Same game and EXE as before with another disc digest, so the refusal comes from the inserted
    // disc_sha256 line alone.
    const ModPlan other = manager.resolve("CRVN-00001", exe_sha, std::string(64, '0'), false);
    expect_plan_shape(other);
    EXPECT_EQ(other.errors, (std::vector<std::string>{"package does not target this game/image: demo.title"}));
    fs::remove_all(root);
}
