// A package for the default game: its fixture matches the EXE this build
// makes, reads without error, and the plug-in audit over a folder holding
// it and a package with each refused table reports exactly the refused
// ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "mods/manifest/mod_values.h"
#include "tests/mods/manifest/manifest_fixture.h"
#include "tests/support/run_program.h"

using namespace CorvaneV4;
namespace fs = std::filesystem;

namespace {
// Together with the header size this turns a RAM address into a file offset: 0x80010100 is 0x100
// into the text and so at 0x900 in the file.
constexpr u64 k_load_address = 0x80010000;  // where the EXE's text starts in RAM
constexpr u64 k_exe_header = 0x800;         // the PS-X EXE header before it

// Reads through stream buffer iterators, which do not skip whitespace bytes as formatted reading
// would. A file that cannot be opened gives an empty vector, so the caller has to check the size.
std::vector<u8> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines_with(const std::string& text, const std::string& start) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(start)) out.push_back(line);
    // Sorted so that the comparison does not depend on the order in which the audit visits the
    // folders.
    std::sort(out.begin(), out.end());
    return out;
}
}  // namespace

// When the default game changes, its digest and the title's address in
// demo_title.toml must follow (sha256sum of demo/CRVN_000.01 in the build).
TEST(DemoPackage, MatchesTheBuildsExe) {
    const ModPackage p = manifest_read_fixture("demo_title.toml");
    ASSERT_EQ(p.targets.size(), 1u);
    ASSERT_EQ(p.patches.size(), 1u);
    const std::vector<u8> exe = read_bytes(fs::path(CORVANE_BINARY_DIR) / "demo" / "CRVN_000.01");
    // Catches both a missing file, read as empty, and one with nothing after its header.
    ASSERT_GT(exe.size(), k_exe_header) << "the build's EXE is missing";
    // The digest covers the whole file, header included, so any change to the EXE breaks it even
    // if the title stays in place.
    EXPECT_EQ(mod_sha256_hex(exe), p.targets[0].exe_sha256);

    const ModPatch& title = p.patches[0];
    EXPECT_EQ(title.target, MOD_TARGET_MAIN_EXE);
    const std::string text(title.expected.begin(), title.expected.end());
    EXPECT_EQ(text, "CORVANE DEMO");
    const u64 at = title.location - k_load_address + k_exe_header;
    // Must come before the comparison below, which would otherwise read past the end of the file.
    ASSERT_LE(at + title.expected.size(), exe.size());
    EXPECT_TRUE(std::equal(title.expected.begin(), title.expected.end(), exe.begin() + std::ptrdiff_t(at)));
    // The new title has 12 characters like the old one, so the patch overwrites exactly the bytes
    // it expects.
    EXPECT_EQ(std::string(title.replace.begin(), title.replace.end()), "CORVANE MODS");
}

TEST(DemoPackage, AuditReportsExactlyTheRefusedTables) {
    const fs::path dir = test_temp_dir("demo_audit");
    const fs::path packs = dir / "packs";
    fs::create_directories(packs / "demo");
    // The one good package sits among the refused ones, so the run also shows that a faulty
    // manifest does not stop the others from being read.
    fs::copy_file(manifest_fixture("demo_title.toml"), packs / "demo" / "manifest.toml");

    const std::string f = k_manifest_feature;
    // The defaults 5 and 3 are each within range; only the nondecreasing constraint added below
    // makes them wrong.
    const std::string low_high =
        "[[option]]\nfeature = \"f\"\nid = \"low\"\nlabel = \"Low\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 5\n"
        "[[option]]\nfeature = \"f\"\nid = \"high\"\nlabel = \"High\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 3\n";
    const std::string mode = manifest_option("f", "mode", "choice",
                                             "default = \"fast\"\nchoices = [{ value = \"fast\", label = \"F\" }, "
                                             "{ value = \"slow\", label = \"S\" }]\n");
    // The folder doubles as part of the path in the expected message.
    struct Refused {
        const char* folder;
        std::string text;
        std::string message;
    };
    // Each text is meant to fail on one rule. The disc patch starts at 2350 and covers three
    // bytes, up to 2352, but a raw sector has 2352 bytes numbered 0 to 2351, so the last byte
    // falls in the next sector. The derived disc has two well-formed 64-digit digests, so reading
    // gets as far as looking for the file, which is not there. "Input" fails because the names are
    // matched with their case.
    const Refused refused[] = {
        {"resource", manifest_package(8, "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nhidden = true\n"),
         "source bindings require format_version 9"},
        {"constraint", manifest_package(3, low_high + "[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\n"
                                                      "direction = \"nondecreasing\"\noptions = [\"low\", \"high\"]\n"),
         "constraint defaults are invalid: Low must be less than or equal to High"},
        {"requirement", manifest_package(7, "[[requirement]]\nfeature = \"f\"\npackage = \"e\"\nrequires_feature = \"t\"\nnotes = \"\"\n"),
         "requirement has unknown field: notes"},
        {"condition", manifest_package(1, mode + "[[patch]]\nfeature = \"f\"\ntarget = \"disc\"\noffset = 0\nexpected = \"00\"\n"
                                                 "replace = \"01\"\nwhen_option = \"mode\"\nwhen_value = \"fast\"\n"
                                                 "when = { mode = \"slow\" }\n"),
         "patch has conflicting conditions for mode"},
        {"patch", manifest_package(1, "[[patch]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 2350\nexpected = \"000000\"\n"
                                      "replace = \"010101\"\n"),
         "disc patch may not cross a sector boundary"},
        {"overlay", manifest_package(1, "[[overlay]]\nfeature = \"f\"\ntarget = \"disc\"\n"),
         "overlay target must be disc_raw or disc_user"},
        {"plugin", manifest_package(5, "[[plugin]]\nfeature = \"f\"\nid = \"x\"\nnetplay = \"Input\"\n"),
         "plugin netplay must be \"local_view\", \"input\" or \"host_output\""},
        {"derived_disc", manifest_identity(1) + k_manifest_target +
                             "[[derived_disc]]\npatch = \"d.vcdiff\"\npatch_sha256 = \"" + std::string(64, 'a') +
                             "\"\noutput_size = 1\noutput_sha256 = \"" + std::string(64, 'b') + "\"\n",
         "derived_disc patch asset is missing: d.vcdiff"},
    };
    std::vector<std::string> wanted;
    for (const Refused& r : refused) {
        fs::create_directories(packs / r.folder);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the program reads it.
        std::ofstream(packs / r.folder / "manifest.toml", std::ios::binary) << r.text;
        const std::string path = "packs/" + std::string(r.folder) + "/manifest.toml";
        // The path stands twice in each line, so both copies are part of the expected text.
        wanted.push_back("  manifest error: " + path + ": " + path + ": " + r.message);
    }
    // lines_with sorts its result the same way; without this the two lists could differ in order
    // alone.
    std::sort(wanted.begin(), wanted.end());

    // The program is given by its full path, but "packs" is relative to the temporary folder it
    // runs in. That keeps the paths in its messages short and the same on each run.
    const ProgramRun run = run_program(std::string(CORVANE_BINARY_DIR) + "/corvane", {"--audit-mod-plugins", "packs"},
                                       {"PATH=/usr/bin:/bin"}, dir.string());
    EXPECT_EQ(run.exit_code, 1) << run.out;
    // Only the default game's package reads.
    EXPECT_NE(run.out.find("mod plugin audit: 1 manifest(s), 0 declared id(s), "), std::string::npos) << run.out;
    // Compares the full lists, so a refused package that goes unreported fails the test, and so
    // does an error for the good one.
    EXPECT_EQ(lines_with(run.out, "  manifest error: "), wanted) << run.out;
    EXPECT_NE(run.out.find("mod plugin audit: FAIL\n"), std::string::npos) << run.out;
    // The checks after the run are not fatal, so the folder is removed even when one of them
    // fails.
    fs::remove_all(dir);
}
