// The BIOS module builder's tables: which images match a profile and what
// the others are told, the cache path and its limit, the builder's command
// for each compiler choice, and the builder's failures (run through a
// stand-in script).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "native_tier/biosmod.h"
#include "native_tier/biosmod/bios_module_build.h"
#include "native_tier/toolchain/toolchain.h"
#include "platform/hash_crc32.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// An image from the build tree that not every build has, so the tests that use it look for the
// file and for a fifth profile first.
const fs::path k_variant = fs::path(CORVANE_BINARY_DIR) / "bios" / "openbios_variant.bin";

class BiosModuleBuild : public testing::Test {
protected:
    void SetUp() override {
        // Gives each test of this process a folder of its own, which TearDown removes with
        // everything in it.
        static std::atomic<int> serial{0};
        dir_ = test_temp_dir("bios-module-build-" + std::to_string(serial++));
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Written in binary mode so that the bytes, and with them size and CRC, stay exact. A name
    // with a folder in it needs that folder to exist already.
    std::string file(const std::string& name, const std::string& bytes) const {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Returns the text left by a request that must yield no backend. The buffer starts empty, so a
    // failure without a message comes back as an empty string. EXPECT is used because ASSERT
    // cannot return from a function with a result.
    std::string error_for(const std::string& image, const std::string& base) const {
        char error[256] = "";
        EXPECT_EQ(biosmod_backend_for_bios(image, base, true, error, sizeof error), nullptr) << image;
        return error;
    }
    // A toolchain record whose interpreter is /bin/sh and whose build
    // script is the given shell text.
    ToolchainPaths stand_in(const std::string& script) const {
        // Everything not set here stays zero: there is no tcc and no compiler path, so the builder
        // takes its plain gcc choice. Each call overwrites the script of the one before.
        ToolchainPaths tc{};
        std::snprintf(tc.dir, sizeof tc.dir, "%s", dir_.c_str());
        std::snprintf(tc.python, sizeof tc.python, "/bin/sh");
        std::snprintf(tc.build_script, sizeof tc.build_script, "%s", file("build.sh", script).c_str());
        tc.has_compiler = true;
        return tc;
    }
    std::string dir_;
};

TEST_F(BiosModuleBuild, ProfilesMatchBySizeAndCrc) {
    // At least four, since a test build adds a row for its variant image. The named ones have to
    // come first and in this order.
    ASSERT_GE(biosmod_profiles().size(), 4u);
    const char* const names[] = {"SCPH-1001", "SCPH-5500", "SCPH-5501", "SCPH-5552"};
    for (size_t i = 0; i < 4; ++i) EXPECT_STREQ(biosmod_profiles()[i].name, names[i]);
    // Size and CRC must both match. A known CRC finds nothing when the image is one byte longer,
    // half as long or empty.
    struct Case {
        u32 crc;
        u64 size;
        const char* name;   // null: no row
    } const cases[] = {
        {0x37157331u, 0x80000, "SCPH-1001"}, {0xFF3EEB8Cu, 0x80000, "SCPH-5500"}, {0x8D8CB7E4u, 0x80000, "SCPH-5501"},
        {0xD786F0B9u, 0x80000, "SCPH-5552"}, {0x12345678u, 0x80000, nullptr},     {0x37157331u, 0x80001, nullptr},
        {0x37157331u, 0x40000, nullptr},     {0x8D8CB7E4u, 0, nullptr},
    };
    for (const Case& c : cases) {
        const char* name = biosmod_profile_for_crc(c.crc, c.size);
        if (c.name) EXPECT_STREQ(name, c.name) << std::hex << c.crc;
        else EXPECT_EQ(name, nullptr) << std::hex << c.crc << " size " << c.size;
    }
}

TEST_F(BiosModuleBuild, ImagesThatCannotBeBuiltSayWhy) {
    // The right size with the wrong content, so the image is read in full and then turned down by
    // its CRC.
    const std::string unknown = file("unknown.bin", std::string(0x80000, '\x5A'));
    const std::string empty = file("empty.bin", "");
    const std::string big = dir_ + "/big.bin";
    std::ofstream(big, std::ios::binary).close();
    // One byte over the limit of 8 MiB. The file is created and closed first because resize_file
    // needs an existing one.
    fs::resize_file(big, 8u * 1024 * 1024 + 1);
    const std::string limit = dir_ + "/limit.bin";   // exactly 8 MiB reads, then matches nothing
    std::ofstream(limit, std::ios::binary).close();
    fs::resize_file(limit, 8u * 1024 * 1024);
    struct Case {
        std::string image;
        const char* message;
    } const cases[] = {
        {unknown, "no shipped profile matches this image (size/CRC)"},
        {limit, "no shipped profile matches this image (size/CRC)"},
        {empty, "cannot read the BIOS file"},
        {big, "cannot read the BIOS file"},
        {dir_ + "/missing.bin", "cannot read the BIOS file"},
        {dir_, "cannot read the BIOS file"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_for(c.image, dir_), c.message) << c.image;
    u32 crc = 0, size = 0;
    ASSERT_TRUE(biosmod_read_image_crc(unknown.c_str(), &crc, &size));
    EXPECT_EQ(size, 0x80000u);
    const std::string bytes(0x80000, '\x5A');
    EXPECT_EQ(crc, crc32_compute(bytes.data(), bytes.size()));
    // An image without a profile has no module name to look for, so the answer is no.
    EXPECT_FALSE(biosmod_cached_module_exists(unknown, dir_));
}

TEST_F(BiosModuleBuild, CachePathAndItsLimit) {
    char path[BIOSMOD_PATH_CAPACITY];
    ASSERT_TRUE(biosmod_cache_path("/base", "SCPH5501", 0x8D8CB7E4u, path, sizeof path));
    EXPECT_STREQ(path, "/base/cache/bios/linux-x64/bm2_0bea7895_f2/SCPH5501_8D8CB7E4.so");
    const std::string fixed = "/cache/bios/linux-x64/bm2_0bea7895_f2/SCPH5501_8D8CB7E4.so";
    // The filler stands for the base folder and brings the whole path to 1399 characters in one
    // case and 1400 in the other. The first is the longest accepted, as the terminating zero takes
    // the 1400th byte.
    const std::string fits(1399 - fixed.size(), 'b'), over(1400 - fixed.size(), 'b');
    EXPECT_TRUE(biosmod_cache_path(fits.c_str(), "SCPH5501", 0x8D8CB7E4u, path, sizeof path));
    EXPECT_EQ(std::strlen(path), 1399u);
    EXPECT_FALSE(biosmod_cache_path(over.c_str(), "SCPH5501", 0x8D8CB7E4u, path, sizeof path));
    // The message about the path can be reached only with an image that matches a profile, since
    // an unknown one is turned down before a path is composed.
    if (biosmod_profiles().size() > 4 && fs::exists(k_variant)) {   // a test build: the variant matches its row
        EXPECT_EQ(error_for(k_variant.string(), std::string(1400, 'b')), "cache path too long");
    }
}

TEST_F(BiosModuleBuild, MakeDirsCreatesEveryFolderOfThePath) {
    // Only the slash separates folders here: b\c becomes one folder with a backslash in its name.
    // The last part is taken as the file and is not created.
    biosmod_make_dirs((dir_ + "/a/b\\c/module.so").c_str());
    EXPECT_TRUE(fs::is_directory(dir_ + "/a/b\\c"));
    EXPECT_FALSE(fs::exists(dir_ + "/a/b\\c/module.so"));
    // Grows in steps of 51 characters until it has at least 1200, then is cut to the exact length.
    // The refused length has to be tried first, because the accepted one creates the folder that
    // must be absent.
    std::string deep = dir_ + "/first";
    while (deep.size() < 1200) deep += "/" + std::string(50, 'd');
    deep.resize(1200);
    biosmod_make_dirs(deep.c_str());
    EXPECT_FALSE(fs::exists(dir_ + "/first")) << "a path of 1,200 characters creates nothing";
    deep.resize(1199);
    biosmod_make_dirs(deep.c_str());
    EXPECT_TRUE(fs::is_directory(dir_ + "/first"));
}

TEST_F(BiosModuleBuild, TheCommandEndsWithTheCompilerChoice) {
    ToolchainPaths tc{};
    std::snprintf(tc.dir, sizeof tc.dir, "/t c");
    std::snprintf(tc.python, sizeof tc.python, "/t c/python/python");
    std::snprintf(tc.build_script, sizeof tc.build_script, "/t c/bios_module_build.py");
    std::snprintf(tc.tcc, sizeof tc.tcc, "/t c/tcc/tcc");
    // The shown text puts quotes around paths, which matters for folders with blanks such as "/t
    // c". The compiler choice comes last, so the cases differ in the tail alone.
    const std::string head = "\"/t c/python/python\" \"/t c/bios_module_build.py\" --dump \"/i/S 1.bin\" --toolchain "
                             "\"/t c\" --stem SCPH1001 --out \"/o/m.so\" --flavor 2 --arch-abi linux-x64 --compiler ";
    struct Case {
        bool has_tcc, has_compiler;
        const char* compiler;
        std::string tail;
        std::vector<std::string> argv_tail;
    } const cases[] = {
        {true, false, "", "tcc --tcc \"/t c/tcc/tcc\"", {"--compiler", "tcc", "--tcc", "/t c/tcc/tcc"}},
        {true, true, "/opt/gcc 1/gcc", "gcc --gcc \"/opt/gcc 1/gcc\"", {"--compiler", "gcc", "--gcc", "/opt/gcc 1/gcc"}},
        {false, true, "", "gcc", {"--compiler", "gcc"}},
    };
    for (const Case& c : cases) {
        tc.has_tcc = c.has_tcc;
        tc.has_compiler = c.has_compiler;
        std::snprintf(tc.compiler, sizeof tc.compiler, "%s", c.compiler);
        BiosBuildCommand command;
        ASSERT_TRUE(biosmod_compose_command(tc, "/i/S 1.bin", "SCPH1001", "/o/m.so", &command));
        EXPECT_EQ(command.text, head + c.tail);
        // Makes sure that the indexes and the step back from the end below stay inside the vector.
        ASSERT_GE(command.argv.size(), c.argv_tail.size() + 2);
        EXPECT_EQ(command.argv[0], "/t c/python/python");
        EXPECT_EQ(command.argv[3], "/i/S 1.bin") << "arguments go unquoted to the child";
        EXPECT_EQ(std::vector<std::string>(command.argv.end() - (long)c.argv_tail.size(), command.argv.end()),
                  c.argv_tail);
    }
    // The shown command holds at most 6,142 characters.
    char text[BIOSMOD_COMMAND_CAPACITY] = "";
    EXPECT_TRUE(biosmod_append(text, std::string(6140, 'x').c_str()));
    // Quoting makes y at least 3 characters, and 6140 + 3 is over the limit of 6142. The refused
    // text leaves nothing behind, or the two characters that follow would no longer fit.
    EXPECT_FALSE(biosmod_append_quoted(text, "y"));
    EXPECT_TRUE(biosmod_append(text, "yy"));
    EXPECT_FALSE(biosmod_append(text, "z"));
    EXPECT_EQ(std::strlen(text), 6142u);
    BiosBuildCommand command;
    // The image path alone takes 6100 characters, and the other arguments push the text over the
    // limit. Composing then fails as a whole instead of giving a shortened command.
    EXPECT_FALSE(biosmod_compose_command(tc, std::string(6100, 'i').c_str(), "SCPH1001", "/o/m.so", &command));
}

TEST_F(BiosModuleBuild, BuilderFailuresAreReported) {
    const std::string module = dir_ + "/out/m.so";
    struct Case {
        std::string script;   // shell text; $8 is the module path (after --dump, --toolchain, --stem, --out)
        bool start;           // the interpreter exists
        const char* message;  // null: success
        const char* echoed;   // a line the builder printed
    } const cases[] = {
        {"echo 'step one'; echo 'broken' >&2; exit 3", true, "bios_module_build.py exited 3 (see log above)", "broken"},
        {"echo 'all done'; exit 0", true, "builder reported success but wrote no module", "all done"},
        {"exit 0", false, "bios_module_build.py exited -1 (see log above)", nullptr},
        {"mkdir -p \"$(dirname \"$8\")\"; echo built > \"$8\"; echo wrote", true, nullptr, "wrote"},
    };
    for (const Case& c : cases) {
        ToolchainPaths tc = stand_in(c.script);
        // An interpreter that does not exist is reported as exit code -1, in the same words as a
        // builder that ran and failed.
        if (!c.start) std::snprintf(tc.python, sizeof tc.python, "%s/no-interpreter", dir_.c_str());
        char error[256] = "";
        testing::internal::CaptureStdout();
        const bool ok = biosmod_build_module(tc, "/i/image.bin", "SCPH1001", module.c_str(), error, sizeof error);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, c.message == nullptr) << c.script;
        EXPECT_STREQ(error, c.message ? c.message : "") << c.script;
        // Searching backwards from position 0 tests for a prefix. The announcement comes before
        // the builder's own output and is expected even when the interpreter cannot start.
        EXPECT_EQ(out.rfind("psx_bios_module: building SCPH1001 backend from /i/image.bin with gcc (one-time; this can "
                            "take a while)\npsx_bios_module: \"",
                            0),
                  0u)
            << out;
        // The first script prints its line to the error stream, so finding it here shows that both
        // streams of the builder reach this process's standard output.
        if (c.echoed) {
            EXPECT_NE(out.find(std::string(c.echoed) + "\n"), std::string::npos) << out;
        }
    }
    EXPECT_TRUE(fs::is_regular_file(module));
}

TEST_F(BiosModuleBuild, AToolchainWithoutItsBiosTranslatorCannotBuild) {
    // The toolchain is looked at after the image has matched a profile, so without the variant
    // this message could not be reached.
    if (biosmod_profiles().size() <= 4 || !fs::exists(k_variant)) GTEST_SKIP() << "no variant profile in this build";
    const std::string tc = dir_ + "/overlay_toolchain";
    fs::create_directories(tc + "/python");
    // Empty files are enough, because readiness depends on the parts being there and nothing is
    // run. The compiler file names /bin/sh as a program that exists.
    file("overlay_toolchain/python/python", "");
    file("overlay_toolchain/bios_module_build.py", "");
    file("overlay_toolchain/compiler.txt", "/bin/sh\n");
    // The translator is the one part still missing, and adding it two lines down is all that turns
    // the answer around.
    EXPECT_FALSE(biosmod_toolchain_ready(dir_));
    EXPECT_EQ(error_for(k_variant.string(), dir_), "no overlay toolchain beside the executable (or no compiler)");
    file("overlay_toolchain/corvane-bios", "");
    EXPECT_TRUE(biosmod_toolchain_ready(dir_));
    // A complete toolchain makes a build possible but puts no module in the cache.
    EXPECT_FALSE(biosmod_cached_module_exists(k_variant.string(), dir_));
}

}  // namespace
