// Plans applied while the default game runs: a guarded patch of the title
// text in the executable (applied, rejected by one wrong guard byte, and
// written again into a loaded save state), a disc_user overlay over the
// sectors of TEX.BIN and a disc patch whose guard fails, the bundled
// HD-texture feature opening its default pack with dumping on, and what a
// netplay run keeps of the selection.
#include <algorithm>
#include <cstdio>
#include <regex>

#include "tests/mod_runtime/program/mod_program_fixture.h"

namespace fs = std::filesystem;
using namespace mod_program;

namespace {

constexpr unsigned k_title_address = 0x80013C00;  // "CORVANE DEMO" drawn at the top

// Two lowercase digits per byte, the form the manifest's guard and replacement strings take: the
// bytes 0x43 0x4F give "434f". The buffer holds two digits and the terminating zero.
std::string hex(const std::vector<unsigned char>& bytes) {
    std::string out;
    char b[3];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

// Returns the 64 hex digits after the first match of line_start, or an empty string when there is
// none. line_start becomes part of a regular expression unescaped, so it must hold no special
// characters.
std::string plan_id_of(const std::string& out, const std::string& line_start) {
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(line_start + "([0-9a-f]{64})"))) return std::string();
    return m[1];
}

// Tests build up packages and selections with install and select, then call run, which reads them
// from the scratch folder. Reference runs of the stock game have to come before the first install,
// since later runs in the same folder see the package.
class ModPlanRun : public ModProgram {
  protected:
    // The title's bytes as the EXE holds them, at the address it loads to.
    std::vector<unsigned char> title_bytes() {
        const std::vector<unsigned char> exe = read_file(fs::path(CORVANE_BINARY_DIR) / "demo" / "CRVN_000.01");
        if (exe.size() < 0x800) return {};
        // The load address is stored low byte first at 0x18. The top byte is made unsigned before
        // the shift, as shifting it as an int would reach the sign bit.
        const unsigned load = exe[0x18] | exe[0x19] << 8 | exe[0x1A] << 16 | (unsigned)exe[0x1B] << 24;
        // The loaded image follows a 0x800-byte header, so a file offset is the distance from the
        // load address plus 0x800. With a load address of 0x80010000 the title would lie at 0x3C00
        // + 0x800 = 0x4400.
        const size_t at = k_title_address - load + 0x800;
        // A title that would run past the end of the file gives an empty vector, which the text
        // comparison in install_title_patch reports.
        if (at + 12 > exe.size()) return {};
        return std::vector<unsigned char>(exe.begin() + at, exe.begin() + at + 12);
    }

    // A package of one default-enabled feature holding `tables`, selected.
    void install(const std::string& id, const std::string& target, const std::string& tables) {
        // The only feature is called "main", so each table passed in must name that feature.
        // Installing the same id again overwrites its manifest.
        write(dir_ / "mods" / "installed" / id / "1.0.0" / "manifest.toml",
              "format_version = 5\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"Test\"\n\n[[target]]\n" + target +
                  "\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n\n" + tables);
        select(id, "main");
    }
    void select(const std::string& package, const std::string& feature, const std::string& extra = "") {
        // Selections pile up in selections_ and state.toml is rewritten whole from them, so a test
        // that wants a fresh selection clears the string first. `extra` follows its own entry
        // directly because a [feature.values] table belongs to the last [[feature]] before it.
        selections_ += "\n[[feature]]\npackage_id = \"" + package + "\"\nid = \"" + feature + "\"\nenabled = true\n" + extra;
        write(dir_ / "mods" / "state.toml", "format_version = 2\n" + selections_);
    }
    // The title patch; `wrong` turns one guard byte (the 6th) wrong.
    void install_title_patch(bool wrong) {
        std::vector<unsigned char> guard = title_bytes();
        // Checks that the address still points at the title, so a rebuilt demo with moved text
        // fails here and not as a puzzling guard rejection.
        ASSERT_EQ(std::string(guard.begin(), guard.end()), "CORVANE DEMO");
        std::vector<unsigned char> replace = guard;
        // Overwrites "DEMO" at offset 8, giving "CORVANE MODS"; the length stays at 12 bytes,
        // equal to the guard's.
        std::copy_n("MODS", 4, replace.begin() + 8);
        // Turns the "N" (0x4E) into "n" (0x6E), so the first five guard bytes match and the sixth
        // does not.
        if (wrong) guard[5] ^= 0x20;
        char address[16];
        std::snprintf(address, sizeof address, "0x%08X", k_title_address);
        install("demo.title", "game_id = \"CRVN-00001\"\n",
                "[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = " + std::string(address) +
                    "\nexpected = \"" + hex(guard) + "\"\nreplace = \"" + hex(replace) + "\"\n");
    }
    // Has to run before a package is installed, or the result would no longer be the stock
    // picture.
    std::string stock_crc(int frames) {
        const ProgramRun stock = run("cards-stock", frames);
        EXPECT_EQ(stock.exit_code, 0) << stock.out << stock.err;
        return vram_crc(stock.out, frames);
    }
    // TEX.BIN's first LBA on the stock disc, from disc_tool's listing.
    long tex_lba() {
        int status = 0;
        const std::string listing = run_shell_capture(
            (fs::path(CORVANE_BINARY_DIR) / "tools" / "disc_tool" / "disc_tool").string() + " ls '" +
                (fs::path(CORVANE_BINARY_DIR) / "demo" / "corvane-demo.cue").string() + "' / 2>&1",
            &status);
        std::smatch m;
        // The size in the pattern is that of the 64x64 texture at two bytes a pixel, 8192. A
        // failed tool run or a missing entry gives -1, which the callers' check for a positive LBA
        // turns into a test failure.
        if (status != 0 || !std::regex_search(listing, m, std::regex("f ([0-9]+) 8192 TEX\\.BIN"))) return -1;
        return std::stol(m[1]);
    }
    // Binds a package to the exact stock image as well as the game id, since disc offsets worked
    // out from an LBA hold only for that layout.
    std::string stock_target() {
        return "game_id = \"CRVN-00001\"\ndisc_sha256 = \"" +
               digest_of(fs::path(CORVANE_BINARY_DIR) / "demo" / "corvane-demo.bin") + "\"\n";
    }
    void copy_bundled() {
        // The recursive copy creates its own target folder but not the parent, so "mods" has to
        // exist first.
        fs::create_directories(dir_ / "mods");
        fs::copy(fs::path(CORVANE_BINARY_DIR) / "mods" / "bundled", dir_ / "mods" / "bundled", fs::copy_options::recursive);
    }
    std::string selections_;
};

}  // namespace

TEST_F(ModPlanRun, TitlePatchAppliesOrBootsUnmodified) {
    const std::string stock = stock_crc(200);
    ASSERT_FALSE(stock.empty());

    install_title_patch(false);
    const ProgramRun patched = run("cards-patched", 200);
    ASSERT_EQ(patched.exit_code, 0) << patched.out << patched.err;
    const std::string id = plan_id_of(patched.out, "corvane: applied mod plan ");
    EXPECT_FALSE(id.empty()) << patched.out;
    // Searching for the id that was just read shows that this plan was reported as applied exactly
    // once in the run.
    EXPECT_EQ(count_of(patched.out, "corvane: applied mod plan " + id + "\n"), 1u);
    EXPECT_NE(vram_crc(patched.out, 200), stock);
    EXPECT_FALSE(vram_crc(patched.out, 200).empty());

    // Same package id, so this replaces the good manifest with the one that has the wrong guard
    // byte.
    install_title_patch(true);
    const ProgramRun rejected = run("cards-rejected", 200);
    ASSERT_EQ(rejected.exit_code, 0) << rejected.out << rejected.err;
    char line[160];
    // The executable's rejection names the byte that differed and not the start of the patch:
    // 0x80013C00 + 5 = 0x80013C05.
    std::snprintf(line, sizeof line, " rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
                  k_title_address + 5);
    const std::string rejected_id = plan_id_of(rejected.err, "corvane: mod plan ");
    EXPECT_NE(rejected.err.find("corvane: mod plan " + rejected_id + line), std::string::npos) << rejected.err;
    EXPECT_EQ(rejected.out.find("corvane: applied mod plan"), std::string::npos);
    // Equality with the stock picture shows that the patch is all or nothing: the guard bytes that
    // did match cause no partial write.
    EXPECT_EQ(vram_crc(rejected.out, 200), stock);
}

TEST_F(ModPlanRun, TitlePatchIsWrittenAgainIntoALoadedState) {
    install_title_patch(false);
    // The state is saved after 300 frames and this run goes on to 600. The loader continues from
    // that state for 300 more, so both pictures belong to the same point of the game.
    const ProgramRun saver = run("cards", 600, {}, {"CORVANE_SAVE_AFTER_FRAMES=300"});
    ASSERT_EQ(saver.exit_code, 0) << saver.out << saver.err;
    const std::string id = plan_id_of(saver.out, "corvane: applied mod plan ");
    ASSERT_FALSE(id.empty()) << saver.out;
    ASSERT_NE(saver.out.find("savestate: SAVED slot 0"), std::string::npos) << saver.out;

    // Uses the same card folder as the saver, so the two runs differ only in their start and
    // length.
    const ProgramRun loader = run("cards", 300, {}, {"PSX_LOAD_SLOT=0"});
    ASSERT_EQ(loader.exit_code, 0) << loader.out << loader.err;
    // The id must be the saver's: the same manifest and selection give the same plan in a second
    // process.
    EXPECT_NE(loader.out.find("corvane: reapplied mod plan " + id + " after savestate restore\n"), std::string::npos)
        << loader.out << loader.err;
    const std::string crc = vram_crc(saver.out, 600);
    ASSERT_FALSE(crc.empty());
    EXPECT_EQ(vram_crc(loader.out, 300), crc);
}

TEST_F(ModPlanRun, DiscOverlayReplacesTexBin) {
    const long lba = tex_lba();
    ASSERT_GT(lba, 0) << "disc_tool did not list TEX.BIN";
    ASSERT_TRUE(rebuild_disc());
    // The reference picture: the same recoloured texture, but read from a rebuilt disc. It runs
    // before the install because the package targets the stock disc's hash.
    const ProgramRun direct = run("cards-direct", 200, {"--disc", (dir_ / "mod.cue").string()});
    ASSERT_EQ(direct.exit_code, 0) << direct.out << direct.err;
    const std::string direct_crc = vram_crc(direct.out, 200);
    ASSERT_FALSE(direct_crc.empty());

    const fs::path pkg = dir_ / "mods" / "installed" / "tex.overlay" / "1.0.0";
    const std::vector<unsigned char> tex = recoloured(read_file(fs::path(CORVANE_BINARY_DIR) / "demo" / "disc" / "TEX.BIN"));
    fs::create_directories(pkg);
    // The temporary stream closes at the end of this statement, so the file is complete when
    // digest_of reads it for the manifest below.
    std::ofstream(pkg / "tex.bin", std::ios::binary).write((const char*)tex.data(), (std::streamsize)tex.size());
    // disc_user offsets count only the 2048 user bytes of each sector, so LBA 30 would start at
    // 61440.
    install("tex.overlay", stock_target(),
            "[[overlay]]\nfeature = \"main\"\ntarget = \"disc_user\"\noffset = " + std::to_string(lba * 2048) +
                "\nfile = \"tex.bin\"\nsha256 = \"" + digest_of(pkg / "tex.bin") + "\"\n");
    const ProgramRun overlaid = run("cards-overlay", 200);
    ASSERT_EQ(overlaid.exit_code, 0) << overlaid.out << overlaid.err;
    EXPECT_EQ(vram_crc(overlaid.out, 200), direct_crc);
}

TEST_F(ModPlanRun, DiscPatchWithAWrongGuardReadsTheStockBytes) {
    const long lba = tex_lba();
    ASSERT_GT(lba, 0) << "disc_tool did not list TEX.BIN";
    const std::string stock = stock_crc(200);
    const std::vector<unsigned char> tex = read_file(fs::path(CORVANE_BINARY_DIR) / "demo" / "disc" / "TEX.BIN");
    std::vector<unsigned char> guard(tex.begin() + 16, tex.begin() + 20);
    // Spoils the third of the four guard bytes, which is byte 18 of TEX.BIN.
    guard[2] ^= 0xFF;
    install("tex.patch", stock_target(),
            "[[patch]]\nfeature = \"main\"\ntarget = \"disc_user\"\noffset = " + std::to_string(lba * 2048 + 16) +
                "\nexpected = \"" + hex(guard) + "\"\nreplace = \"00000000\"\n");
    const ProgramRun run_ = run("cards-patch", 200);
    ASSERT_EQ(run_.exit_code, 0) << run_.out << run_.err;
    const std::string id = plan_id_of(run_.err, "corvane: disc mod plan ");
    // Unlike the executable's message, this one gives the start of the patch, +16, and not the
    // differing byte at +18.
    const std::string line = "corvane: disc mod plan " + id + " rejected at LBA " + std::to_string(lba) +
                             "+16 (expected-byte guard failed; disc overlay disabled)\n";
    // Reported once for the whole run, on stderr, and the game still runs to its normal exit.
    EXPECT_EQ(count_of(run_.err, line), 1u) << run_.err;
    EXPECT_EQ(vram_crc(run_.out, 200), stock);
}

TEST_F(ModPlanRun, HdTexturesOpenTheDefaultPackWithDumping) {
    copy_bundled();
    select("psx.enhancement.hd-textures", "hd-textures", "[feature.values]\ndump = \"true\"\n");
    // The demo's textures are 16-bit direct colour, which a pack dumps only
    // when its configuration asks for them.
    const fs::path pack = dir_ / "mods" / "texture-packs" / "CRVN-00001";
    write(pack / "config.yaml", "DumpC16Textures: true\n");
    const ProgramRun hd = run("cards-hd", 200);
    ASSERT_EQ(hd.exit_code, 0) << hd.out << hd.err;
    EXPECT_NE(hd.out.find("corvane: HD textures: " + pack.string() + " (replacements on, dumping on)\n"), std::string::npos)
        << hd.out << hd.err;
    // The 64x64 texture of TEX.BIN among them.
    std::vector<std::string> dumps;
    // Iterating a missing folder would throw; skipping it leaves the list empty, so the check
    // below fails with the program's output attached.
    if (fs::is_directory(pack / "dumps"))
        for (const fs::directory_entry& e : fs::directory_iterator(pack / "dumps"))
            if (e.path().extension() == ".png") dumps.push_back(e.path().filename().string());
    EXPECT_TRUE(std::any_of(dumps.begin(), dumps.end(),
                            [](const std::string& n) { return n.find("-64x64-0-0-64x64.png") != std::string::npos; }))
        << hd.out << hd.err;
}

TEST_F(ModPlanRun, NetplayKeepsOnlyViewOnlyFeatures) {
    copy_bundled();
    select("psx.enhancement.hd-textures", "hd-textures");
    // Taken after select has written the file, so an equal time afterwards shows that the netplay
    // run did not save the reduced selection.
    const auto stamp = fs::last_write_time(dir_ / "mods" / "state.toml");
    // The run is expected to fail when netplay starts, with exit code 1. The mod messages come
    // before that point, so they can be checked without a second player.
    const ProgramRun view = run("cards-view", 200, {"--netplay"});
    EXPECT_EQ(view.exit_code, 1) << view.out << view.err;
    EXPECT_NE(view.out.find("corvane: mods cleared for netplay (vanilla session)\n"), std::string::npos) << view.out;
    EXPECT_EQ(count_of(view.out, "corvane: netplay keeps "), 1u) << view.out;
    EXPECT_NE(view.out.find("corvane: netplay keeps psx.enhancement.hd-textures/hd-textures for this player's own view only\n"),
              std::string::npos)
        << view.out;
    EXPECT_NE(view.err.find("corvane: netplay start failed (-1)"), std::string::npos) << view.err;
    EXPECT_EQ(fs::last_write_time(dir_ / "mods" / "state.toml"), stamp);

    // The title patch writes guest memory: nothing of it is kept.
    selections_.clear();
    install_title_patch(false);
    const ProgramRun title = run("cards-title", 200, {"--netplay"});
    EXPECT_EQ(title.exit_code, 1) << title.out << title.err;
    EXPECT_NE(title.out.find("corvane: mods cleared for netplay (vanilla session)\n"), std::string::npos) << title.out;
    EXPECT_EQ(title.out.find("corvane: netplay keeps"), std::string::npos) << title.out;
    EXPECT_NE(title.err.find("corvane: netplay start failed (-1)"), std::string::npos) << title.err;
}
