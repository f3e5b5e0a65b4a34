/*
 * Tests how a PS-X EXE image is parsed from a buffer and loaded from disk: which header, size,
 * guard and BSS values pass, and the text given for those that do not. make_exe turns an ExeSpec
 * into a well-formed image; the tests then alter header words, payload or length and pass the
 * bytes on. Failures and warnings share one error string, so img.valid, not the text, tells
 * whether an image was accepted. Messages are mostly compared whole, so rewording one in the
 * parser means changing it here too.
 */
#include "core/boot/exe_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/support/test_paths.h"

namespace {

// Stores v low byte first, so 0x80010000 becomes 00 00 01 80. There is no bounds check: off + 3
// must lie inside b.
void put32(std::vector<u8>& b, u32 off, u32 v) {
    for (int i = 0; i < 4; ++i) b[off + i] = (u8)(v >> (8 * i));
}

// The tests fill this by position, as in {load, entry, text_size, bss, bss_size}, so a new field
// belongs at the end. The defaults describe the smallest image that loads.
struct ExeSpec {
    u32 load = 0x80010000;
    u32 entry = 0x80010000;
    u32 text_size = 4;
    u32 bss = 0;
    u32 bss_size = 0;
};

// A header and `text_size` payload bytes of 0x11.
std::vector<u8> make_exe(const ExeSpec& s) {
    // The payload must be non-zero: BssRules depends on it to tell real data from a zeroed tail.
    std::vector<u8> b(EXE_HEADER_SIZE + (size_t)s.text_size, 0x11);
    std::fill(b.begin(), b.begin() + EXE_HEADER_SIZE, 0);
    std::memcpy(b.data(), "PS-X EXE", 8);
    put32(b, EXE_OFF_ENTRY_PC, s.entry);
    put32(b, EXE_OFF_LOAD_ADDRESS, s.load);
    put32(b, EXE_OFF_TEXT_SIZE, s.text_size);
    put32(b, EXE_OFF_BSS_ADDRESS, s.bss);
    put32(b, EXE_OFF_BSS_SIZE, s.bss_size);
    return b;
}

// Call it after make_exe, which zeroes the header. It writes only header bytes, so the payload and
// the file size stay as they were.
void add_guard(std::vector<u8>& b, u32 n) {
    std::memcpy(b.data() + EXE_OFF_GUARD_MAGIC, "CRVNGRD1", 8);
    put32(b, EXE_OFF_GUARD_BYTES, n);
}

std::string write_file(const std::string& dir, const std::string& name, const std::vector<u8>& bytes) {
    std::string path = dir + "/" + name;
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before a caller opens the path.
    std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
    return path;
}

}  // namespace

TEST(ExeImage, SmallestImageLoads) {
    std::vector<u8> b = make_exe({});
    ASSERT_EQ(b.size(), 2052u);
    // Starts non-empty so that the check for "" below proves a clean parse clears the string.
    std::string err = "stale";
    ExeImage img = exe_parse_buffer(b, &err);
    EXPECT_EQ(img.valid, 1);
    EXPECT_EQ(err, "");
    EXPECT_EQ(img.payload, std::vector<u8>(4, 0x11));
    EXPECT_EQ(0, std::memcmp(img.header, b.data(), EXE_HEADER_SIZE));
    EXPECT_EQ(img.guard_bytes, 0u);
}

TEST(ExeImage, HeaderRulesInOrder) {
    struct Case {
        const char* what;
        ExeSpec layout;
        const char* magic;
        const char* want;
    };
    // Several rows break more than one rule, and the message wanted shows which is tested first.
    // 0x80000000 + 0x800001 also passes the end of RAM, yet the size is reported; in the first
    // load rows the entry is outside RAM too, yet the load address is reported.
    const Case cases[] = {
        {"bad magic", {}, "PS-X EXF", "Invalid magic identifier. Expected 'PS-X EXE', got 'PS-X EXF'"},
        {"short magic stops at NUL", {}, "MZ\0\0\0\0\0\0", "Invalid magic identifier. Expected 'PS-X EXE', got 'MZ'"},
        {"load past window", {0x80800000, 0x80800000, 4}, nullptr,
         "Invalid load address 0x80800000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
         "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
        {"load in KSEG2", {0xC0010000, 0xC0010000, 4}, nullptr,
         "Invalid load address 0xC0010000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
         "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
        {"zero size", {0x80010000, 0x80010000, 0}, nullptr, "Invalid file size: 0 bytes"},
        {"over 8 MiB", {0x80000000, 0x80000000, 0x800001}, nullptr,
         "Suspicious file size: 8388609 bytes (> 8 MiB main-RAM window)"},
        {"overflow KSEG0", {0x807FF000, 0x807FF000, 0x2000}, nullptr,
         "Load region overflows RAM: 0x807FF000-0x80801000 (beyond 0x80800000)"},
        {"overflow KUSEG", {0x007FFFFC, 0x007FFFFC, 8}, nullptr,
         "Load region overflows RAM: 0x007FFFFC-0x00800004 (beyond 0x00800000)"},
        {"entry outside RAM", {0x80010000, 0x1FC00000, 4}, nullptr,
         "Invalid entry point 0x1FC00000. Must be in main RAM (KUSEG, KSEG0 or KSEG1)"},
        {"entry KSEG1, load KSEG0", {0x80010000, 0xA0010000, 4}, nullptr,
         "Entry point 0xA0010000 (KSEG1) and load address 0x80010000 (KSEG0) are in different segments; an image "
         "has one link segment"},
        {"entry KSEG0, load KUSEG", {0x00010000, 0x80010000, 4}, nullptr,
         "Entry point 0x80010000 (KSEG0) and load address 0x00010000 (KUSEG) are in different segments; an image "
         "has one link segment"},
    };
    for (const Case& c : cases) {
        // Build a header-only buffer: the header rules run before any size check.
        std::vector<u8> b = make_exe({c.layout.load, c.layout.entry, 4});
        // Only the header claims the case's size; the buffer keeps 4 payload bytes. A claim of
        // 0x800001 must therefore give the header error even through exe_parse_buffer, where the
        // length does not match either.
        put32(b, EXE_OFF_TEXT_SIZE, c.layout.text_size);
        // Copies 8 bytes whatever the string holds, which is why the MZ row spells out its six
        // NULs.
        if (c.magic) std::memcpy(b.data(), c.magic, 8);
        std::string err;
        EXPECT_FALSE(exe_validate_header(b.data(), &err)) << c.what;
        EXPECT_EQ(err, c.want) << c.what;
        ExeImage img = exe_parse_buffer(b, &err);
        EXPECT_EQ(img.valid, 0) << c.what;
        // The input starts with a letter, so a zero here shows that a refused image does not keep
        // the header.
        EXPECT_EQ(img.header[0], 0) << c.what;
        EXPECT_EQ(err, c.want) << c.what;
    }
}

// The loaded range is half open: 0x80010000 + 4 = 0x80010004 is the first address past the text,
// so an entry there already counts as outside.
TEST(ExeImage, EntryOutsideTextIsAWarningOnAValidImage) {
    std::string err;
    ExeImage img = exe_parse_buffer(make_exe({0x80010000, 0x80010004, 4}), &err);
    EXPECT_EQ(img.valid, 1);
    EXPECT_EQ(err, "Warning: Entry point 0x80010004 is outside loaded range [0x80010000, 0x80010004). This may "
                   "indicate overlay-based loading.");
    // The other side of the range: the entry is one word below the load address.
    img = exe_parse_buffer(make_exe({0x80010000, 0x8000FFFC, 4}), &err);
    EXPECT_EQ(img.valid, 1);
    EXPECT_NE(err.find("Warning: Entry point 0x8000FFFC"), std::string::npos);
}

TEST(ExeImage, BufferSizes) {
    std::vector<u8> b = make_exe({});
    std::string err;
    // One byte under the minimum of 2048 + 4. The length also disagrees with the header, but the
    // minimum is reported.
    std::vector<u8> tiny(b.begin(), b.begin() + 2051);
    EXPECT_EQ(exe_parse_buffer(tiny, &err).valid, 0);
    EXPECT_EQ(err, "Buffer too small: 2051 bytes (minimum 2052 bytes)");
    // One byte too many: the length must match the header exactly, so trailing bytes are refused.
    b.push_back(0);
    EXPECT_EQ(exe_parse_buffer(b, &err).valid, 0);
    EXPECT_EQ(err, "File size mismatch: header specifies 2052 bytes total (2048 + 4), got 2053");
}

TEST(ExeImage, GuardRecord) {
    struct Case {
        const char* what;
        u32 text_size, guard;
        bool magic;
        u32 want;
    };
    // A guard count is taken only if it is a non-zero multiple of 4, at most 4096, and leaves 4
    // bytes of text: 4096 - 4 = 4092 passes. A bad record does not refuse the image; it reads as
    // 0. The 4100 row has 8192 bytes of text, so only the 4096 limit can reject it.
    const Case cases[] = {
        {"valid", 4096, 16, true, 16},
        {"largest that leaves 4 bytes", 4096, 4092, true, 4092},
        {"no room for code", 4096, 4096, true, 0},
        {"not a multiple of 4", 4096, 6, true, 0},
        {"zero", 4096, 0, true, 0},
        {"over 4096", 8192, 4100, true, 0},
        {"no magic", 4096, 16, false, 0},
    };
    for (const Case& c : cases) {
        std::vector<u8> b = make_exe({0x80010000, 0x80010000, c.text_size});
        add_guard(b, c.guard);
        if (!c.magic) b[EXE_OFF_GUARD_MAGIC] = 'X';
        std::string err;
        ExeImage img = exe_parse_buffer(b, &err);
        EXPECT_EQ(img.valid, 1) << c.what;
        EXPECT_EQ(img.guard_bytes, c.want) << c.what;
    }
}

TEST(ExeImage, BssRules) {
    struct Case {
        const char* what;
        u32 bss, bss_size;
        u32 zero_tail;   // payload bytes at the end set to zero
        const char* want;   // nullptr: valid
    };
    // Text 0x80010000..0x80010100.
    const Case cases[] = {
        {"none", 0x80000000, 0, 0, nullptr},
        {"after text", 0x80010100, 0x100, 0, nullptr},
        {"after text, KUSEG form", 0x00010200, 0x100, 0, nullptr},
        {"before text", 0x8000FF00, 0x80, 0,
         "BSS section [0x8000FF00, 0x8000FF80) begins before code [0x80010000, 0x80010100)"},
        {"over zero tail", 0x800100F0, 0x100, 0x10, nullptr},
        {"over zero tail, KSEG1 form", 0xA00100F0, 0x100, 0x10, nullptr},
        {"over non-zero data", 0x800100F0, 0x100, 0x0F,
         "BSS section [0x800100F0, 0x800101F0) overlaps non-zero code/data [0x80010000, 0x80010100)"},
    };
    for (const Case& c : cases) {
        std::vector<u8> b = make_exe({0x80010000, 0x80010000, 0x100, c.bss, c.bss_size});
        std::fill(b.end() - c.zero_tail, b.end(), 0);
        std::string err;
        ExeImage img = exe_parse_buffer(b, &err);
        EXPECT_EQ(img.valid, c.want ? 0 : 1) << c.what;
        EXPECT_EQ(err, c.want ? c.want : "") << c.what;
    }
}

TEST(ExeImage, SectionsCheckThePayloadLength) {
    std::string err;
    ExeImage img = exe_parse_buffer(make_exe({}), &err);
    ASSERT_EQ(img.valid, 1);
    // Parsing already refuses a wrong length, so the payload is shortened after a good parse to
    // reach this check in exe_validate_sections.
    img.payload.pop_back();
    EXPECT_FALSE(exe_validate_sections(img, &err));
    EXPECT_EQ(err, "Code data size mismatch: header specifies 4 bytes, got 3");
}

TEST(ExeImage, LoadFile) {
    std::string dir = test_temp_dir("exe-image");
    std::string err;

    std::string missing = dir + "/missing.exe";
    ExeImage img = exe_load_file(missing, &err);
    EXPECT_EQ(img.valid, 0);
    EXPECT_EQ(err, "Failed to open file: " + missing);

    // A directory exists but must give the same open error as a missing file.
    EXPECT_EQ(exe_load_file(dir, &err).valid, 0);
    EXPECT_EQ(err, "Failed to open file: " + dir);

    std::vector<u8> good = make_exe({0x80010000, 0x80010000, 0x800});
    // Marks the first payload byte, so the check on payload[0] proves that the payload starts
    // right after the header.
    good[EXE_HEADER_SIZE] = 0x42;
    std::vector<u8> small(good.begin(), good.begin() + 2051);
    EXPECT_EQ(exe_load_file(write_file(dir, "small.exe", small), &err).valid, 0);
    EXPECT_EQ(err, "File too small: 2051 bytes (minimum 2052 bytes)");

    img = exe_load_file(write_file(dir, "good.exe", good), &err);
    EXPECT_EQ(img.valid, 1);
    EXPECT_EQ(err, "");
    ASSERT_EQ(img.payload.size(), 0x800u);
    EXPECT_EQ(img.payload[0], 0x42);

    // A file far larger than any image (a disc image named by mistake) is
    // refused by its size like any other mismatch.
    std::string big = write_file(dir, "big.bin", good);
    // Growing the file leaves its header intact, so the length is the only thing wrong: 64 << 20 =
    // 67108864 bytes against 2048 + 2048.
    std::filesystem::resize_file(big, 64u << 20);
    EXPECT_EQ(exe_load_file(big, &err).valid, 0);
    EXPECT_EQ(err, "File size mismatch: header specifies 4096 bytes total (2048 + 2048), got 67108864");
    std::filesystem::remove_all(dir);
}
