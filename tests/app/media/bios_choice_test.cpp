/*
 * Checks how a BIOS image is found, identified, accepted or refused, and remembered. The tests
 * write made-up images below a temporary base directory and register a backend whose CRC belongs
 * to one of them, so that image is accepted and others of the same size are not. A choice runs
 * from the named path or bios.cfg to the prompt, and its result carries both the path and the
 * bytes read. Frontend mode, base directory, dialog and registered backends are process-wide; the
 * fixture restores the first three, but the registered module stays for later tests.
 */
#include "app/media/bios_choice.h"
#include "app/options/frontend_mode.h"
#include "app/options/paths.h"
#include "app/options/prompt.h"
#include "core/abi/bios_backend.h"
#include "core/bus/memory.h"
#include "platform/env.h"
#include "platform/hash_crc32.h"
#include "tests/support/test_paths.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <vector>

namespace {
// Creates missing parent folders first, so a test can name a nested path directly. An empty vector
// leaves an empty file.
void write_bytes(const fs::path& p, const std::vector<u8>& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

// A file that cannot be opened gives an empty vector, which the built-in BIOS test uses to move on
// to its next candidate.
std::vector<u8> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Makes a repeatable image. Another seed changes every byte, and the i >> 9 term makes
// neighbouring 512-byte blocks differ: with seed 3, byte 0 is 3, byte 1 is 10 and byte 512 is 4,
// since 512 * 7 is 0 modulo 256.
std::vector<u8> pattern(size_t size, u8 seed) {
    std::vector<u8> v(size);
    for (size_t i = 0; i < size; ++i) v[i] = (u8)(i * 7 + seed + (i >> 9));
    return v;
}

// Declared inside a test body, it restores the old folder before TearDown removes the tree that
// the test was working in.
struct ScopedCwd {
    fs::path old = fs::current_path();
    explicit ScopedCwd(const fs::path& p) { fs::current_path(p); }
    ~ScopedCwd() { fs::current_path(old); }
};

// A backend module "compiled from" a 512 KiB image of the tests' own.
const std::vector<u8>& module_image() {
    // Built on first use and shared, so the file written by a test and the CRC in the module's
    // info come from the same bytes.
    static const std::vector<u8> image = pattern(0x80000, 3);
    return image;
}
// Registers the same static module on each call, which lets several tests call it in any order.
// Its entry function is null: the module serves to identify images and is not run. Nothing here
// unregisters it.
const BiosBackend* register_module() {
    static BiosBackendInfo info = {};
    static const BiosBackend module = {&info, nullptr, nullptr, nullptr, 0, nullptr, 0};
    // Size and CRC are filled in before registration, so the registry does not meet a
    // half-described module.
    info.rom_size = 0x80000;
    info.image_crc32 = crc32_compute(module_image().data(), module_image().size());
    info.name = "Test BIOS";
    backend_register(&module);
    return &module;
}

class BiosChoice : public testing::Test {
  protected:
    void SetUp() override {
        // The extra level has a space in its name, so the paths in these tests contain one too.
        // TearDown removes the parent and with it the whole temporary folder.
        root_ = fs::path(test_temp_dir("bios")) / "bios root";
        fs::create_directories(root_);
        // Relative names and bios.cfg are looked up from this directory, which keeps the tests
        // away from files beside the real executable.
        host_override_executable_dir(root_);
        host_set_frontend_mode(FrontendMode{true, false, false});
    }
    void TearDown() override {
        // All three settings outlive the fixture object, so they go back to their defaults before
        // the folder is deleted.
        host_set_frontend_mode(FrontendMode{});
        host_set_prompt_dialog(nullptr);
        host_override_executable_dir(fs::path());
        fs::remove_all(root_.parent_path());
    }
    fs::path root_;
};

// The dialog the prompt loop sees in these tests: hands out the queued
// picks, then cancels.
std::vector<std::string> g_picks;
// Tells a test how often the user would have been asked; tests set it to 0 before the choice they
// measure.
int g_dialogs = 0;
FileDialogResult queued_dialog(const std::string&, const std::vector<FileDialogFilter>& filters, std::string* path) {
    ++g_dialogs;
    EXPECT_EQ(filters.size(), 2u);
    // Cancelling on an empty queue matters because a refused pick opens the dialog again; without
    // it a test whose picks are all refused would not end.
    if (g_picks.empty()) return FILE_DIALOG_CANCELLED;
    *path = g_picks.front();
    // The pick is taken off the queue, so a reopened dialog gets the next one.
    g_picks.erase(g_picks.begin());
    return FILE_DIALOG_PICKED;
}
}  // namespace

TEST_F(BiosChoice, VariantsMatchByModelKey) {
    // One byte is enough: the search goes by name and does not judge the content.
    write_bytes(root_ / "bios" / "scph-1001.BIN", {1});
    write_bytes(root_ / "bios" / "scph-5501.txt", {1});
    write_bytes(root_ / "SCPH5500.rom", {1});
    // Where no variant is found, the wanted result is the path as it was given, so a caller gets
    // back a usable name in either case.
    struct Case { std::string path; std::string want; };
    const std::string r = root_.string();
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

    ScopedCwd cwd(root_);
    // The relative value comes back as a full path, with the file name as it is on disk rather
    // than as it was asked for.
    EXPECT_EQ(host_resolve_bios_path("bios/SCPH-1001.bin", nullptr), (root_ / "bios" / "scph-1001.BIN").string());
    EXPECT_EQ(host_resolve_bios_path("SCPH5500.rom", nullptr), (root_ / "SCPH5500.rom").string());
    // A path that leads nowhere is returned unchanged, and an empty one stays empty.
    EXPECT_EQ(host_resolve_bios_path("/no/such/bios.bin", nullptr), "/no/such/bios.bin");
    EXPECT_EQ(host_resolve_bios_path("", nullptr), "");
}

TEST_F(BiosChoice, RelativeValueFoundInAnAncestorsFolder) {
    // The base directory two levels below a folder holding corvane-v4/bios.
    fs::path base = root_ / "a" / "b";
    fs::create_directories(base);
    write_bytes(root_ / "corvane-v4" / "bios" / "SCPH1001.BIN", {1});
    host_override_executable_dir(base);
    // The current folder is moved above root_, where there is no bios folder, so the hit can only
    // come from walking up from the base directory: a/b, then a, then root_, which holds
    // corvane-v4.
    ScopedCwd cwd(root_.parent_path());
    EXPECT_EQ(host_resolve_bios_path("bios/SCPH1001.BIN", nullptr), (root_ / "corvane-v4/bios/SCPH1001.BIN").string());
}

TEST_F(BiosChoice, IdentifyPrepareAndRefuse) {
    const BiosBackend* module = register_module();
    write_bytes(root_ / "mine.bin", module_image());
    write_bytes(root_ / "empty.bin", {});
    // Same size as the module's image, so it is the content alone that gets it refused.
    const std::vector<u8> unknown = pattern(0x80000, 99);
    write_bytes(root_ / "unknown.bin", unknown);
    EXPECT_TRUE(backend_has_loaded_module());

    u32 crc = 0;
    u64 size = 0;
    EXPECT_EQ(host_identify_bios_file((root_ / "mine.bin").string(), &crc, &size), module);
    EXPECT_EQ(size, 0x80000u);
    EXPECT_EQ(crc, module->info->image_crc32);
    // The size still holds 0x80000 from the call before; reading 0 afterwards shows that the
    // outputs are written even when no backend matches.
    EXPECT_EQ(host_identify_bios_file((root_ / "empty.bin").string(), &crc, &size), nullptr);
    EXPECT_EQ(size, 0u);
    // Both output pointers may be null, and a missing file is simply not identified.
    EXPECT_EQ(host_identify_bios_file((root_ / "missing.bin").string(), nullptr, nullptr), nullptr);

    // The size is shown in units of 1024 bytes: 0x80000 / 1024 = 512.
    EXPECT_EQ(host_describe_accepted_bios(), "Test BIOS (512 KB)");
    EXPECT_TRUE(host_prepare_bios((root_ / "mine.bin").string()));
    EXPECT_EQ(backend_active(), module);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(host_prepare_bios((root_ / "unknown.bin").string()));
    std::string err = testing::internal::GetCapturedStderr();
    char want[256];
    // Builds the expected opening from the test's own CRC of the bytes. 0x80000 is 524288 in
    // decimal, and the CRC is padded to eight upper-case digits.
    std::snprintf(want, sizeof want, "BIOS Mismatch: That BIOS (524288 bytes, CRC32 %08X) is not an image",
                  crc32_compute(unknown.data(), unknown.size()));
    EXPECT_EQ(err.rfind(want, 0), 0u) << err;
    EXPECT_NE(err.find("This build accepts: Test BIOS (512 KB)\n\nThe compiled-in code would execute against"),
              std::string::npos)
        << err;
    // A console-sized image that no model profile knows is told so.
    EXPECT_NE(err.find("is not an image this build was compiled from.\n\nno shipped profile matches this image "
                       "(size/CRC)\n\nThis build accepts"),
              std::string::npos)
        << err;
    EXPECT_EQ(backend_active(), module);  // a refusal keeps the active backend

    BiosChoiceInput in;
    in.given = true;
    in.value = (root_ / "mine.bin").string();
    in.display_title = "Corvane";
    BiosImage chosen;
    ASSERT_TRUE(host_choose_bios(in, &chosen));
    EXPECT_EQ(chosen.path, (root_ / "mine.bin").string());
    // A refused image named by the command line ends the choice: no prompt.
    in.value = (root_ / "unknown.bin").string();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(host_choose_bios(in, &chosen));
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("BIOS Mismatch"), std::string::npos) << err;
    EXPECT_EQ(err.find("PlayStation BIOS needed"), std::string::npos) << err;
    // The object still held mine.bin from the successful choice above, so a refusal has to clear
    // it; otherwise a caller could go on with the earlier image.
    EXPECT_TRUE(chosen.path.empty());
}

// The identified bytes are the loaded bytes: a file replaced after the
// choice does not reach the guest ROM.
TEST_F(BiosChoice, ChosenImageIsReadOnce) {
    const BiosBackend* module = register_module();
    const fs::path file = root_ / "mine.bin";
    write_bytes(file, module_image());
    BiosChoiceInput in;
    in.given = true;
    in.value = file.string();
    in.display_title = "Corvane";
    BiosImage chosen;
    ASSERT_TRUE(host_choose_bios(in, &chosen));

    write_bytes(file, pattern(0x80000, 42));   // replaced behind our back
    // Works on the bytes held in chosen, so the replaced file plays no part. Had the path been
    // read again, this would fail as the last check does.
    EXPECT_TRUE(host_prepare_bios_image(chosen));
    EXPECT_EQ(backend_active(), module);
    mem_reset_and_load_bios_image(chosen.bytes.data(), chosen.bytes.size(), chosen.path.c_str());
    // Compares the whole guest ROM with the original image, not with what the file holds now.
    EXPECT_EQ(std::memcmp(mem_get_bios_rom(), module_image().data(), 0x80000), 0);
    EXPECT_FALSE(host_prepare_bios(file.string()));   // the new contents are refused by path
}

TEST_F(BiosChoice, NothingNamedHeadlessAsksOnStandardError) {
    BiosChoiceInput in;
    in.display_title = "Corvane";
    BiosImage chosen;
    testing::internal::CaptureStderr();
    // No value is given, the base directory has neither bios.cfg nor an image, and the fixture is
    // headless. The choice therefore reaches the prompt, which prints its request and fails
    // instead of waiting.
    EXPECT_FALSE(host_choose_bios(in, &chosen));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Corvane \xE2\x80\x94 PlayStation BIOS needed: Corvane requires a PlayStation BIOS.", 0), 0u) << err;
    EXPECT_NE(err.find("corvane: headless \xE2\x80\x94 cannot prompt for 'Corvane \xE2\x80\x94 Step 1 of 2: select "
                       "PlayStation BIOS ("),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Supply it on the command line:  --bios <path>"), std::string::npos) << err;
}

// A refused pick opens the dialog again; an accepted one is remembered in
// bios.cfg, relative to the base directory.
TEST_F(BiosChoice, DialogPickIsRememberedInBiosCfg) {
    register_module();
    // Undoes the headless mode from SetUp, under which the dialog would not be opened.
    host_set_frontend_mode(FrontendMode{});
    env_set("SDL_VIDEODRIVER", "dummy");   // no message box may block the test
    write_bytes(root_ / "dumps" / "other.bin", pattern(0x80000, 7));
    write_bytes(root_ / "dumps" / "mine.bin", module_image());
    // An empty bios.cfg remembers nothing, so the choice still goes on to the dialog.
    write_bytes(root_ / "bios.cfg", {});
    host_set_prompt_dialog(queued_dialog);
    // The first pick has the right size but the wrong content and is refused; the second is the
    // module's image. That makes two dialogs and one mismatch message.
    g_picks = {(root_ / "dumps" / "other.bin").string(), (root_ / "dumps" / "mine.bin").string()};
    g_dialogs = 0;

    BiosChoiceInput in;
    in.display_title = "Corvane";
    BiosImage chosen;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(host_choose_bios(in, &chosen));
    std::string err = testing::internal::GetCapturedStderr();
    env_unset("SDL_VIDEODRIVER");
    EXPECT_EQ(g_dialogs, 2);
    EXPECT_NE(err.find("BIOS Mismatch"), std::string::npos) << err;
    EXPECT_EQ(chosen.path, (root_ / "dumps" / "mine.bin").string());
    EXPECT_EQ(read_text(root_ / "bios.cfg"), "dumps/mine.bin\n");

    // Next time the remembered image is taken without asking.
    g_dialogs = 0;
    // The input still names no BIOS and the queue is empty, so success has to come from bios.cfg,
    // whose "dumps/mine.bin" is resolved against the base directory.
    ASSERT_TRUE(host_choose_bios(in, &chosen));
    EXPECT_EQ(g_dialogs, 0);
    EXPECT_EQ(chosen.path, (root_ / "dumps" / "mine.bin").string());
}

// With the built-in preference and no way to run a player's image (no
// module, no toolchain), neither the named BIOS nor bios.cfg is looked at.
TEST_F(BiosChoice, BuiltinPreferredWithoutAToolchain) {
    // Registration lasts for the process, so this test can run only where no earlier test has
    // called register_module.
    if (backend_has_loaded_module()) GTEST_SKIP() << "a module backend is registered in this process";
    const BiosBackend* builtin = backend_find_builtin();
    ASSERT_NE(builtin, nullptr);
    std::vector<u8> image;
    for (const char* rel : {"bios/openbios.bin", "generated/standin_bios.bin"}) {
        image = read_bytes(fs::path(CORVANE_BINARY_DIR) / rel);
        // A candidate counts only if its CRC is the one the built-in backend expects. Otherwise it
        // is cleared, so an empty image after the loop means that neither file fitted.
        if (!image.empty() && crc32_compute(image.data(), image.size()) == builtin->info->image_crc32) break;
        image.clear();
    }
    if (image.empty()) GTEST_SKIP() << "the built-in BIOS image is not in the build folder";
    write_bytes(root_ / "bios" / "openbios.bin", image);
    // Both decoys have a plausible size and exist on disk, so passing them over is a decision and
    // not a failed lookup.
    write_bytes(root_ / "named.bin", pattern(0x80000, 5));
    write_bytes(root_ / "remembered.bin", pattern(0x80000, 6));
    std::ofstream(root_ / "bios.cfg") << "remembered.bin\n";

    BiosChoiceInput in;
    in.given = true;
    in.value = (root_ / "named.bin").string();
    in.prefer_builtin = true;
    in.display_title = "Corvane";
    BiosImage chosen;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(host_choose_bios(in, &chosen));
    // Nothing asked; the named image is said to be passed over, and why.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "corvane: BIOS " + (root_ / "named.bin").string() +
                  " not used (this build runs only its built-in BIOS); using the built-in BIOS\n");
    EXPECT_EQ(chosen.path, (root_ / "bios" / "openbios.bin").string());
    EXPECT_EQ(backend_active(), builtin);

    // Without the bundled image the run has no BIOS.
    fs::remove(root_ / "bios" / "openbios.bin");
    testing::internal::CaptureStderr();
    // The input is unchanged and both decoys are still there; the choice must fail rather than
    // fall back to either of them.
    EXPECT_FALSE(host_choose_bios(in, &chosen));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Bundled BIOS Missing: This build ships its own BIOS"),
              std::string::npos);
}
