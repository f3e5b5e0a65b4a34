// The cache's names: module file names, folders and their segments and
// ranks, the ABI and resident markers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "native_tier/cache/overlay_cache_layout.h"
#include "tests/support/test_paths.h"

namespace {

// A good name is eight hexadecimal digits, an underscore, eight more, optionally a third such
// group, then .so in lower case and nothing after it. Digits may be in either case. The first
// group is the region, so 0001abcd_00000000_FFFFffff.so gives 0x0001ABCD.
TEST(OverlayCacheNames, ModuleNameRule) {
    struct Case {
        const char* name;
        bool ok;
        u32 region;
    };
    const Case cases[] = {
        {"00012000_deadbeef.so", true, 0x00012000},
        {"8001A000_DEADBEEF.so", true, 0x8001A000},
        {"0001abcd_00000000_FFFFffff.so", true, 0x0001ABCD},
        {"00012000_deadbeef.SO", false, 0},          // the ending in upper case
        {"00012000_deadbeef.So", false, 0},
        {"00012000_0000000.so", false, 0},           // seven digits in the second group
        {"00012000_0000000_.so", false, 0},
        {"0001200g_deadbeef.so", false, 0},          // a non-hexadecimal digit
        {"00012000-deadbeef.so", false, 0},
        {"00012000_deadbeef-00000000.so", false, 0},
        {"00012000_deadbeef_0000000x.so", false, 0},
        {"00012000_deadbeef.dll", false, 0},
        {"00012000_deadbeef.so.1", false, 0},
        {"00012000_deadbeef_00000000.sox", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        // Preset to a value that no case expects, so a parser that accepts a name without writing
        // the region is caught.
        u32 region = 0xFFFFFFFF;
        EXPECT_EQ(native_parse_dll_name(c.name, &region), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(region, c.region) << c.name;
        }
    }
    EXPECT_FALSE(native_parse_dll_name(nullptr, nullptr));
}

// The reader takes exactly eight digits and ignores what follows: of 000000019 it reads 00000001.
// The caller therefore has to check the next character itself. Too few digits or a blank among
// them fail.
TEST(OverlayCacheNames, HexEight) {
    u32 v = 0;
    EXPECT_TRUE(native_parse_hex8("aBcDeF09", &v));
    EXPECT_EQ(v, 0xABCDEF09u);
    EXPECT_TRUE(native_parse_hex8("000000019", &v));   // reads exactly eight
    EXPECT_EQ(v, 1u);
    EXPECT_FALSE(native_parse_hex8("0000001", &v));
    EXPECT_FALSE(native_parse_hex8("0000 001", &v));
}

// The build folder's path joins the root, game, compiler, platform and a version name, and the
// segment folder is appended to that. The last number, 0xAB, appears as eight lower-case digits
// after gc.
TEST(OverlayCacheFolders, BuildAndSegmentFolders) {
    char build[NATIVE_CACHE_PATH_SIZE];
    native_cache_build_folder(build, sizeof build, "/x/cache", "SCUS-00001", "gcc", 0xAB);
    EXPECT_STREQ(build, "/x/cache/SCUS-00001/gcc/linux-x64/cg18_0bea7895_gc000000ab_f2");
    char sub[NATIVE_CACHE_SUBPATH_SIZE];
    native_cache_subfolder(sub, sizeof sub, build, NATIVE_SEGMENT_FOLDER_KSEG1);
    EXPECT_STREQ(sub, "/x/cache/SCUS-00001/gcc/linux-x64/cg18_0bea7895_gc000000ab_f2/seg-kseg1");
    char tiny[16];
    native_cache_build_folder(tiny, sizeof tiny, "/x/cache", "g", "tcc", 0);
    // 16 bytes hold these 15 characters and the closing NUL, so the result is cut but still a
    // proper string.
    EXPECT_EQ(std::string(tiny), "/x/cache/g/tcc/");   // cut short

    struct Case {
        const char* folder;
        u32 segment;
    };
    const Case cases[] = {
        {"seg-kuseg", 0x00000000}, {"SEG-KUSEG", 0x00000000}, {"seg-kseg1", 0xA0000000}, {"Seg-KSeg1", 0xA0000000},
        {"seg-kseg0", 0x80000000}, {"seg-kusegx", 0x80000000}, {"seg-kuse", 0x80000000},
        {"cg18_0bea7895_gc00000000_f2", 0x80000000}, {"", 0x80000000},
    };
    // The whole folder name must match, in any case of letters. Everything else counts as KSEG0,
    // even a name one letter short or long.
    for (const Case& c : cases) EXPECT_EQ(native_segment_of_folder(c.folder), c.segment) << c.folder;

    EXPECT_EQ(native_compiler_rank("gcc"), 2);
    EXPECT_EQ(native_compiler_rank("tcc"), 1);
    EXPECT_EQ(native_compiler_rank("clang"), 0);
    // Unlike folder names, compiler names are compared with case, so GCC ranks with the unknown
    // ones.
    EXPECT_EQ(native_compiler_rank("GCC"), 0);
}

// The marker is recognised by its header within the start of the file, not by its name.
TEST(OverlayCacheMarkers, AbiAndResident) {
    char marker[32];
    native_abi_marker_name(marker, sizeof marker);
    EXPECT_STREQ(marker, ".abi_0002001e.ok");

    const std::string dir = test_temp_dir("resident");
    auto write = [&](const char* name, const std::string& bytes) {
        const std::string path = dir + "/" + name;
        // Binary mode and the explicit size let the NUL case reach the disk unchanged.
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    };
    struct Case {
        const char* what;
        std::string bytes;
        bool resident;
    };
    // The header has 30 characters, so after 225 blanks it ends at byte 255, the last position
    // that counts; after 240 it ends at 270 and is missed. A NUL ends the searched text, which
    // hides a header behind it.
    const std::string header = "corvane bios resident shard v1";
    const Case cases[] = {
        {"the header alone", header, true},
        {"after other text", "# made by the toolchain\n" + header + "\nmore", true},
        {"after a NUL", std::string("x\0", 2) + header, false},
        {"ending past byte 255", std::string(240, ' ') + header, false},
        {"ending at byte 255", std::string(225, ' ') + header, true},
        {"another version", "corvane bios resident shard v2", false},
        {"empty", "", false},
    };
    int n = 0;
    for (const Case& c : cases)
        EXPECT_EQ(native_is_resident_marker(write(("m" + std::to_string(n++)).c_str(), c.bytes).c_str()), c.resident)
            << c.what;
    EXPECT_FALSE(native_is_resident_marker((dir + "/missing").c_str()));
}

}  // namespace
