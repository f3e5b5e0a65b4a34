/*
 * Checks how a BIOS image is found, recognised and accepted, using real files in a temporary
 * folder that is rebuilt for each test. Path lookups come first and depend on names alone; then
 * images are matched by content against one fake backend, and the full choice is run on top of
 * both. The fixture selects headless mode, so a prompt turns into text on standard error that the
 * tests can capture. Registration outlives the test that makes it, so the fake backend has static
 * storage.
 */
#include "app/bios_choice.h"
#include "app/frontend_mode.h"
#include "app/paths.h"
#include "core/abi/bios_backend.h"
#include "disc_audio/hash_crc32.h"
#include "tests/support/test_paths.h"

#include <fstream>
#include <gtest/gtest.h>
#include <vector>

namespace {
// Parent folders are created first because an ofstream does not make them and would fail silently
// here. An empty vector still leaves a zero-length file, which the empty.bin check needs.
void write_bytes(const fs::path& p, const std::vector<u8>& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

struct ScopedCwd {
    // This initializer runs before the constructor body changes directory, so it holds the
    // caller's folder. The destructor restores it before TearDown deletes the folder being left.
    fs::path old = fs::current_path();
    explicit ScopedCwd(const fs::path& p) { fs::current_path(p); }
    ~ScopedCwd() { fs::current_path(old); }
};

class BiosChoice : public testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::path(test_temp_dir("bios")) / "bios root";
        fs::create_directories(root_);
        host_set_frontend_mode(FrontendMode{true, false, false});
    }
    void TearDown() override {
        host_set_frontend_mode(FrontendMode{});
        // root_ lies one level below the temporary folder, so removing its parent clears both.
        fs::remove_all(root_.parent_path());
    }
    fs::path root_;
};
}  // namespace

TEST_F(BiosChoice, VariantsMatchByModelKey) {
    write_bytes(root_ / "bios" / "scph-1001.BIN", {1});
    write_bytes(root_ / "bios" / "scph-5501.txt", {1});
    write_bytes(root_ / "SCPH5500.rom", {1});
    struct Case { std::string path; std::string want; };
    const std::string r = root_.string();
    // A request with no match comes back unchanged, as the SCPH1001 and SCPH-5501 rows show. The
    // scph5500.bin row differs from its file in both letter case and extension and still matches.
    const Case cases[] = {
        {r + "/bios/SCPH-1001.bin", r + "/bios/scph-1001.BIN"},       // key 1001, other letter case
        {r + "/SCPH-1001.bin", r + "/bios/scph-1001.BIN"},            // the "bios" folder is searched second
        {r + "/bios/SCPH1001.bin", r + "/bios/SCPH1001.bin"},         // key SCPH1001 differs from 1001
        {r + "/bios/SCPH-5501.bin", r + "/bios/SCPH-5501.bin"},       // only .bin and .rom files count
        {r + "/scph5500.bin", r + "/SCPH5500.rom"},
        {r + "/bios/scph-1001.BIN", r + "/bios/scph-1001.BIN"},       // an existing file is itself
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(host_find_bios_variant(c.path), c.want) << c.path;

    // Relative names need a known working directory. No file is spelled bios/SCPH-1001.bin, so the
    // first result must show both the variant match and the join with the current folder.
    ScopedCwd cwd(root_);
    EXPECT_EQ(host_resolve_bios_path("bios/SCPH-1001.bin", nullptr), (root_ / "bios" / "scph-1001.BIN").string());
    EXPECT_EQ(host_resolve_bios_path("SCPH5500.rom", nullptr), (root_ / "SCPH5500.rom").string());
    EXPECT_EQ(host_resolve_bios_path("/no/such/bios.bin", nullptr), "/no/such/bios.bin");
    EXPECT_EQ(host_resolve_bios_path("", nullptr), "");
}

TEST_F(BiosChoice, IdentifyPrepareAndRefuse) {
    std::vector<u8> image(1024);
    for (size_t i = 0; i < image.size(); ++i) image[i] = (u8)(i * 7);
    write_bytes(root_ / "mine.bin", image);
    write_bytes(root_ / "empty.bin", {});
    std::vector<u8> other = image;
    // One flipped bit keeps the size at 1024 but changes the CRC32, so only the checksum can
    // refuse this image.
    other[5] ^= 1;
    write_bytes(root_ / "other.bin", other);

    static BiosBackendInfo info = {};
    info.rom_size = 1024;
    info.image_crc32 = crc32_compute(image.data(), image.size());
    info.name = "Test BIOS";
    static const BiosBackend module = {&info, nullptr, nullptr, nullptr, 0, nullptr, 0};
    ASSERT_EQ(backend_register(&module), 1);
    EXPECT_EQ(backend_register(&module), 1);  // once only
    EXPECT_TRUE(backend_has_loaded_module());

    u32 crc = 0;
    u64 size = 0;
    EXPECT_EQ(host_identify_bios_file((root_ / "mine.bin").string(), &crc, &size), &module);
    EXPECT_EQ(size, 1024u);
    EXPECT_EQ(crc, info.image_crc32);
    // size still holds 1024 from the call before, so reading 0 afterwards proves that the output
    // is written even when no backend matches.
    EXPECT_EQ(host_identify_bios_file((root_ / "empty.bin").string(), &crc, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(host_identify_bios_file((root_ / "missing.bin").string(), nullptr, nullptr), nullptr);

    EXPECT_EQ(host_describe_accepted_bios(), "Test BIOS (1 KB)");
    EXPECT_TRUE(host_prepare_bios((root_ / "mine.bin").string()));
    EXPECT_EQ(backend_active(), &module);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(host_prepare_bios((root_ / "other.bin").string()));
    std::string err = testing::internal::GetCapturedStderr();
    char want[256];
    std::snprintf(want, sizeof want, "BIOS Mismatch: That BIOS (1024 bytes, CRC32 %08X) is not an image",
                  crc32_compute(other.data(), other.size()));
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(err.rfind(want, 0), 0u) << err;
    EXPECT_NE(err.find("This build accepts: Test BIOS (1 KB)"), std::string::npos) << err;
    EXPECT_EQ(backend_active(), &module);  // a refusal keeps the active backend

    // Named on the command line without the built-in preference: chosen.
    BiosChoiceInput in;
    in.given = true;
    in.value = (root_ / "mine.bin").string();
    in.display_title = "Corvane";
    EXPECT_EQ(host_choose_bios(in), (root_ / "mine.bin").string());
    // A refused image ends the choice (no prompt) unless the built-in one is preferred.
    in.value = (root_ / "other.bin").string();
    testing::internal::CaptureStderr();
    EXPECT_EQ(host_choose_bios(in), "");
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("PlayStation BIOS needed"), std::string::npos) << err;
    // The path is the same refused file. Both calls return an empty string, so only the captured
    // text tells the two outcomes apart.
    in.prefer_builtin = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(host_choose_bios(in), "");
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Bundled BIOS Missing: This build ships its own BIOS"), std::string::npos) << err;
}

TEST_F(BiosChoice, NothingNamedHeadlessAsksOnStandardError) {
    BiosChoiceInput in;
    in.display_title = "Corvane";
    testing::internal::CaptureStderr();
    // With no path in the input the choice would have to ask. Headless mode turns that into
    // messages and an empty result, so the test cannot hang on a dialog.
    EXPECT_EQ(host_choose_bios(in), "");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Corvane \xE2\x80\x94 PlayStation BIOS needed: Corvane requires a PlayStation BIOS.", 0), 0u) << err;
    EXPECT_NE(err.find("corvane: headless \xE2\x80\x94 cannot prompt for 'Corvane \xE2\x80\x94 Step 1 of 2: select "
                       "PlayStation BIOS ("),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Supply it on the command line:  --bios <path>"), std::string::npos) << err;
}
