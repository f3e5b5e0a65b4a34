// Disc fingerprints: the data file's SHA-256 for plain images and cue
// sheets (as sha256sum sees it), the raw sectors up to the lead-out for a
// CHD (any letter case of the extension), and the failure texts.
#include "mod_runtime/launch/modrt_fingerprint.h"
#include "tests/mod_runtime/launch/launch_fixture.h"

using namespace launch_test;

namespace {
class Fingerprint : public LaunchFolder {};

std::string sha256sum(const fs::path& p) {
    std::string out = run_shell_capture("sha256sum '" + p.string() + "'");
    return out.substr(0, 64);
}
}  // namespace

TEST_F(Fingerprint, EmptyPathGivesAnEmptyFingerprint) {
    std::string hex = "stale", error;
    EXPECT_TRUE(modrt_fingerprint_disc("", &hex, &error));
    EXPECT_EQ(hex, "");
    EXPECT_EQ(error, "");
}

TEST_F(Fingerprint, PlainImageAndCueSheetHashTheDataFile) {
    const std::vector<u8> raw = raw_image(20);
    write_bytes(dir_ / "game.bin", raw);
    write_text(dir_ / "sheet.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    const std::string want = sha256sum(dir_ / "game.bin");
    ASSERT_EQ(want.size(), 64u);
    for (const char* name : {"game.bin", "sheet.cue"}) {
        std::string hex, error;
        EXPECT_TRUE(modrt_fingerprint_disc((dir_ / name).string(), &hex, &error)) << error;
        EXPECT_EQ(hex, want) << name;
    }
}

// chdman stores the same sectors; the fingerprint reads them back raw up to
// the lead-out, so it equals the bin's digest. The extension test ignores
// letter case. (chdman 0.251 writes CHD files that it cannot read back
// itself for some discs of a few dozen sectors, so the disc has more.)
TEST_F(Fingerprint, ChdHashesItsRawSectorsUpToTheLeadOut) {
    const std::vector<u8> raw = raw_image(160, 5);
    write_bytes(dir_ / "disc.bin", raw);
    write_text(dir_ / "disc.cue", "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    int status = 0;
    run_shell_capture("chdman createcd -f -i '" + (dir_ / "disc.cue").string() + "' -o '" + (dir_ / "disc.chd").string() +
                          "' 2>&1",
                      &status);
    ASSERT_EQ(status, 0);
    fs::copy_file(dir_ / "disc.chd", dir_ / "UPPER.CHD");
    for (const char* name : {"disc.chd", "UPPER.CHD"}) {
        std::string hex, error;
        EXPECT_TRUE(modrt_fingerprint_disc((dir_ / name).string(), &hex, &error)) << error;
        EXPECT_EQ(hex, hex_of(raw)) << name;
    }
}

TEST_F(Fingerprint, FailuresNameThePath) {
    write_text(dir_ / "junk.chd", "not a chd");
    struct Case {
        fs::path path;
        std::string error;
    };
    const Case cases[] = {
        {dir_ / "absent.bin", "cannot fingerprint image: " + (dir_ / "absent.bin").string()},
        {dir_ / "junk.chd", "cannot decode image fingerprint: " + (dir_ / "junk.chd").string()},
        // A folder opens but cannot be read.
        {dir_, "cannot finish fingerprinting image: " + dir_.string()},
    };
    for (const Case& c : cases) {
        std::string hex = "stale", error;
        EXPECT_FALSE(modrt_fingerprint_disc(c.path.string(), &hex, &error));
        EXPECT_EQ(hex, "");
        EXPECT_EQ(error, c.error);
    }
}
