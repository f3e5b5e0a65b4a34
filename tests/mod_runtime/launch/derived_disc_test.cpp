// The derived disc: a delta made here with `xdelta3 -e` is decoded by the
// build through the real decoder (or a stand-in script), cached by plan id,
// checked and published; cue sheets give the source and a sheet of their
// own for the derived image.
#include "disc_audio/disc/disc_image.h"
#include "mod_runtime/launch/derived_cue.h"
#include "mod_runtime/launch/derived_disc.h"
#include "tests/mod_runtime/launch/launch_fixture.h"

#include <algorithm>
#include <functional>

using namespace launch_test;

namespace {
// The tests make a stock image and a changed copy, encode the difference as a delta, and have the
// build turn the delta back into the copy. The plan carries the delta's path and digest and the
// size and digest of the wanted result; its id names the files in the cache folder. The stock path
// comes from the runtime state and the decoder from an environment variable, so both must be set
// before a build. A build answers with the path to mount, which is the image itself or, when the
// stock disc is a sheet, a new sheet beside it.
const std::string k_id = std::string(63, 'a') + "1";

class DerivedDisc : public LaunchFolder {
  protected:
    // The wanted image differs from the stock one in 4000 bytes and is one sector longer: 40 x
    // 2352 = 94080 bytes become 96432. The longer output keeps a plain copy of the stock disc from
    // passing the size check. The base set-up runs first because it clears CORVANE_XDELTA3, which
    // is set at the end here.
    void SetUp() override {
        LaunchFolder::SetUp();
        stock_ = raw_image(40, 3);
        derived_ = stock_;
        for (size_t i = 5000; i < 9000; ++i) derived_[i] ^= 0x5A;
        derived_.resize(derived_.size() + 2352, 7);
        write_bytes(dir_ / "stock.bin", stock_);
        write_bytes(dir_ / "want.bin", derived_);
        fs::create_directories(dir_ / "pkg");
        int status = 0;
        run_shell_capture("xdelta3 -e -f -s '" + (dir_ / "stock.bin").string() + "' '" + (dir_ / "want.bin").string() +
                              "' '" + (dir_ / "pkg" / "title.vcdiff").string() + "' 2>&1",
                          &status);
        ASSERT_EQ(status, 0);
        state().stock_disc_path = (dir_ / "stock.bin").string();
        env_set("CORVANE_XDELTA3", "/usr/bin/xdelta3");
    }

    // The digests are taken afresh from the delta on disk and the wanted bytes at each call. A
    // test can therefore spoil its own copy of the plan without touching the next one.
    ModPlan plan() const {
        ModPlan p;
        p.active = true;
        p.id = k_id;
        PlanDerivedDisc d;
        d.kind = "vcdiff";
        d.patch = dir_ / "pkg" / "title.vcdiff";
        d.patch_sha256 = hex_of(read_bytes(d.patch));
        d.output_size = derived_.size();
        d.output_sha256 = hex_of(derived_);
        d.package_id = "legacy.pkg";
        p.derived_discs.push_back(d);
        return p;
    }

    // Builds with stdout captured; the lines printed in *out.
    bool build(const ModPlan& p, std::string* path, std::string* out) {
        testing::internal::CaptureStdout();
        const bool ok = derived_build_disc(p, path);
        *out = testing::internal::GetCapturedStdout();
        return ok;
    }

    // With the error code, a missing cache folder gives an empty list instead of an exception. The
    // names are sorted because a folder is listed in no fixed order.
    std::vector<fs::path> cache_files() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(mods_ / "cache", ec)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path image() const { return fs::absolute(mods_ / "cache" / (k_id + ".bin")); }
    std::vector<u8> stock_, derived_;
};

// A decoder stand-in: a script that ends with `code`.
std::string fake_decoder(const fs::path& dir, int code) {
    const fs::path p = dir / "fake-xdelta3";
    write_text(p, "#!/bin/sh\nexit " + std::to_string(code) + "\n");
    // A file written through a stream has no execute permission, and without it the script could
    // not be started at all.
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
}
}  // namespace

TEST_F(DerivedDisc, NoDerivedDiscBuildsNothing) {
    // The old value shows that the build clears the path itself when there is nothing to derive,
    // rather than leaving it as it was.
    std::string path = "stale", out;
    ModPlan p = plan();
    p.derived_discs.clear();
    EXPECT_TRUE(build(p, &path, &out));
    EXPECT_EQ(path, "");
    EXPECT_EQ(out, "");
    EXPECT_FALSE(fs::exists(mods_ / "cache"));
}

// Built once with the real decoder (XDELTA, which xdelta3 would read
// options from, never reaches it); then reused while its size is right,
// even with other bytes and no decoder; rebuilt when the size is wrong.
TEST_F(DerivedDisc, BuildReuseAndRebuild) {
    env_set("XDELTA", "--no-such-option");
    std::string path, out;
    ASSERT_TRUE(build(plan(), &path, &out)) << state().error_text;
    env_unset("XDELTA");
    EXPECT_EQ(path, image().string());
    EXPECT_EQ(out, "corvane: building derived disc for legacy.pkg...\ncorvane: cached derived disc " + image().string() + "\n");
    EXPECT_EQ(read_bytes(image()), derived_);
    // The finished image is the sole file left, so a temporary file used on the way would show up
    // here.
    EXPECT_EQ(cache_files(), std::vector<fs::path>{k_id + ".bin"});

    // The filler has the right length, 96432 bytes, but the wrong content, and the decoder path
    // leads nowhere. Success thus proves that the cached file was taken by its size without
    // decoding.
    std::vector<u8> other(derived_.size(), 0xEE);
    write_bytes(image(), other);
    env_set("CORVANE_XDELTA3", (dir_ / "absent").string().c_str());
    ASSERT_TRUE(build(plan(), &path, &out)) << state().error_text;
    EXPECT_EQ(out, "");
    EXPECT_EQ(read_bytes(image()), other);

    env_set("CORVANE_XDELTA3", "/usr/bin/xdelta3");
    // A length of 100 instead of 96432 rules out reuse, so the real decoder has to be back in
    // place before this build.
    write_bytes(image(), std::vector<u8>(100, 1));
    ASSERT_TRUE(build(plan(), &path, &out)) << state().error_text;
    EXPECT_NE(out.find("building derived disc"), std::string::npos);
    EXPECT_EQ(read_bytes(image()), derived_);
}

TEST_F(DerivedDisc, FailuresLeaveNoTemporaryFile) {
    struct Case {
        const char* what;
        // A case may alter the plan, the decoder setting or both parts of the patch entry, so it
        // is a function and not a field value.
        std::function<void(ModPlan&)> change;
        std::string error;
    };
    const std::string exit1 = fake_decoder(dir_, 1);
    // This script would exit with 0 if it ran. It lacks execute permission, so the start itself
    // fails with error 13, permission denied on Linux, and not with an exit code.
    const std::string not_executable = (dir_ / "plain-file").string();
    write_text(not_executable, "#!/bin/sh\nexit 0\n");
    const Case cases[] = {
        {"patch digest", [](ModPlan& p) { p.derived_discs[0].patch_sha256 = std::string(64, '0'); },
         "legacy.pkg: derived-disc patch checksum failed"},
        {"patch missing, no digest declared",
         [&](ModPlan& p) {
             p.derived_discs[0].patch = dir_ / "none.vcdiff";
             // With no digest to compare, the patch is still fingerprinted, and the missing file
             // is reported by that step before the decoder is needed.
             p.derived_discs[0].patch_sha256.clear();
         },
         "cannot fingerprint image: " + (dir_ / "none.vcdiff").string()},
        {"decoder exit 1", [&](ModPlan&) { env_set("CORVANE_XDELTA3", exit1.c_str()); },
         "trusted xdelta3 decoder failed with exit code 1"},
        {"decoder cannot start", [&](ModPlan&) { env_set("CORVANE_XDELTA3", not_executable.c_str()); },
         "cannot start trusted xdelta3 decoder (system error 13)"},
        {"output size", [](ModPlan& p) { p.derived_discs[0].output_size += 1; },
         "legacy.pkg: derived disc has the wrong output size"},
        {"output digest", [](ModPlan& p) { p.derived_discs[0].output_sha256 = std::string(64, 'f'); },
         "legacy.pkg: derived disc checksum failed"},
    };
    for (const Case& c : cases) {
        env_set("CORVANE_XDELTA3", "/usr/bin/xdelta3");
        ModPlan p = plan();
        c.change(p);
        std::string path, out;
        EXPECT_FALSE(build(p, &path, &out)) << c.what;
        EXPECT_EQ(state().error_text, c.error) << c.what;
        // This matters most for the digest case: its output has the right size, so an image left
        // in the cache would be reused by the next build.
        EXPECT_TRUE(cache_files().empty()) << c.what;
    }
}

// Without CORVANE_XDELTA3 the decoder is "xdelta3" beside the mods folder.
TEST_F(DerivedDisc, MissingDecoderNamesTheDefaultPath) {
    env_unset("CORVANE_XDELTA3");
    std::string path, out;
    EXPECT_FALSE(build(plan(), &path, &out));
    EXPECT_EQ(state().error_text, "this mod needs the trusted xdelta3 decoder, but it is missing: " +
                                      fs::absolute(dir_ / "xdelta3").lexically_normal().string());
    // An empty setting counts as no setting, so the same default path is named again.
    env_set("CORVANE_XDELTA3", "");
    EXPECT_FALSE(build(plan(), &path, &out));
    EXPECT_NE(state().error_text.find(fs::absolute(dir_ / "xdelta3").lexically_normal().string()), std::string::npos);
}

TEST(DerivedCue, FileLines) {
    struct Case {
        const char* line;
        bool file;
        const char* name;
        const char* rest;
    };
    // A quoted name may hold blanks, while a bare one ends at the first blank. The rest starts
    // right after the name or closing quote and keeps its leading blank and even a carriage
    // return, so a rewritten line can keep its ending. An open quote or a missing name makes the
    // line no file line.
    const Case cases[] = {
        {"FILE \"Track 01.bin\" BINARY", true, "Track 01.bin", " BINARY"},
        {"\t  file track.bin BINARY\r", true, "track.bin", " BINARY\r"},
        {"FiLe\t\"a\"", true, "a", ""},
        {"FILE \"unterminated BINARY", false, "", ""},
        {"FILE   \t", false, "", ""},
        {"FILE", false, "", ""},
        {"  TRACK 01 MODE2/2352", false, "", ""},
    };
    for (const Case& c : cases) {
        std::string name, rest;
        EXPECT_EQ(derived_cue_file_line(c.line, &name, &rest), c.file) << c.line;
        // The name and rest are only compared for a match; for other lines the test makes no claim
        // about them.
        if (!c.file) continue;
        EXPECT_EQ(name, c.name) << c.line;
        EXPECT_EQ(rest, c.rest) << c.line;
    }
}

TEST_F(DerivedDisc, CueSourceIsTheFirstFile) {
    // No data file is written here, so finding the source only reads the sheet and joins the name
    // to its folder. The REM line is passed over and b.bin, the second file, is not used.
    write_text(dir_ / "g.cue", "REM x\n  file \"Track 01.bin\" BINARY\n  TRACK 01 MODE2/2352\nFILE b.bin BINARY\n");
    state().stock_disc_path = (dir_ / "g.cue").string();
    EXPECT_EQ(derived_find_cue_source(), (dir_ / "Track 01.bin").string());
    write_text(dir_ / "n.CUE", "REM nothing\n");
    state().stock_disc_path = (dir_ / "n.CUE").string();
    EXPECT_EQ(derived_find_cue_source(), "");
    EXPECT_EQ(state().error_text, "disc CUE has no source file: " + (dir_ / "n.CUE").string());
    state().stock_disc_path = (dir_ / "none.cue").string();
    EXPECT_EQ(derived_find_cue_source(), "");
    EXPECT_EQ(state().error_text, "cannot open disc CUE: " + (dir_ / "none.cue").string());
}

// The derived image is mounted through a sheet of its own that keeps the
// stock sheet's audio track.
TEST_F(DerivedDisc, TwoFileSheetKeepsItsOtherFiles) {
    // The sheet and its files sit in a folder of their own, so names resolved against any other
    // folder would not be found.
    write_bytes(dir_ / "disc" / "Track 01.bin", stock_);
    write_bytes(dir_ / "disc" / "audio.bin", std::vector<u8>(2352 * 8, 0));
    write_text(dir_ / "disc" / "game.cue",
               "FILE \"Track 01.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
               "FILE audio.bin BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
    state().stock_disc_path = (dir_ / "disc" / "game.cue").string();
    std::string path, out;
    ASSERT_TRUE(build(plan(), &path, &out)) << state().error_text;
    const fs::path sheet = fs::absolute(mods_ / "cache" / (k_id + ".cue"));
    EXPECT_EQ(path, sheet.string());
    // The new sheet lies in the cache folder, where the stock sheet's relative names would lead
    // nowhere, so both names become absolute. The bare audio.bin also gains quotes. The track and
    // index lines are carried over unchanged.
    EXPECT_EQ(read_text(sheet), "FILE \"" + image().string() + "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                "FILE \"" + fs::absolute(dir_ / "disc" / "audio.bin").lexically_normal().string() +
                                "\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
    DiscImage disc;
    disc_image_init(&disc);
    ASSERT_TRUE(disc_image_open(&disc, path));
    EXPECT_EQ(disc_image_track_count(&disc), 2u);
    // The derived image has 96432 / 2352 = 41 sectors and the audio file 8, so the lead-out is at
    // 49. The stock image would give 48.
    EXPECT_EQ(disc_image_leadout_lba(&disc), (u32)(derived_.size() / 2352 + 8));
    disc_image_destroy(&disc);
}
