// The value rules of the mod-package code: ids, package-relative paths,
// semantic versions, hex bytes, digests, integer texts, the whole-file read
// and the SHA-256 text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "mods/manifest/mod_read_file.h"
#include "mods/manifest/mod_values.h"
#include "tests/support/test_paths.h"

using namespace CorvaneV4;
namespace fs = std::filesystem;

namespace {
// A text and the yes or no expected for it, shared by the id, path and digest tests.
struct TextCase {
    std::string text;
    bool want;
};
}  // namespace

TEST(ModValues, IdRule) {
    // Length runs from 1 to 96. Dots are refused only as the first or last character, so "a..b"
    // passes; upper case, spaces, slashes and non-ASCII letters fail anywhere.
    const TextCase cases[] = {
        {"a", true},           {"a.b-c_d9", true},   {std::string(96, 'a'), true}, {std::string(97, 'a'), false},
        {".a", false},         {"a.", false},        {"Abc", false},               {"a b", false},
        {"a/b", false},        {"", false},          {"a..b", true},               {"é", false},
    };
    for (const TextCase& c : cases) EXPECT_EQ(mod_is_valid_id(c.text), c.want) << "\"" << c.text << "\"";
}

TEST(ModValues, SafeRelativePath) {
    // Slash and backslash both separate segments. An empty segment is allowed in the middle but
    // not at either end, and only a segment that is exactly "." or ".." is refused, so ".a/..b"
    // passes. A letter and a colon at the start count as a drive, but "1:x" does not. The limit is
    // 512 characters.
    const TextCase cases[] = {
        {"textures/hd.png", true}, {"a\\b", true},   {"a//b", true},  {"/x", false},   {"\\x", false},
        {"C:x", false},            {"z:", false},    {"./a", false},  {"a/.", false},  {"../x", false},
        {"a/../b", false},         {"a/", false},    {"a\\", false},  {"", false},     {"1:x", true},
        {".a/..b", true},          {std::string(512, 'a'), true},     {std::string(513, 'a'), false},
    };
    for (const TextCase& c : cases) EXPECT_EQ(mod_is_safe_relative_path(c.text), c.want) << "\"" << c.text << "\"";
}

TEST(ModValues, SemanticVersions) {
    struct Case {
        std::string text;
        bool valid;
        s64 major, minor, patch;
        std::string prerelease;
    };
    // Looser than the semantic versioning standard in places: leading zeros are read as plain
    // numbers, and a bare trailing hyphen gives a valid version with an empty pre-release. The
    // first hyphen ends the numbers, so "1.2.3-a-b" has the pre-release "a-b". Build metadata is
    // refused, and a part above INT64_MAX makes the version invalid instead of wrapping.
    const Case cases[] = {
        {"1.2.3", true, 1, 2, 3, ""},
        {"1.2.3-rc.1", true, 1, 2, 3, "rc.1"},
        {"1.2.3-a-b", true, 1, 2, 3, "a-b"},
        {"01.02.003", true, 1, 2, 3, ""},
        {"2.0.0-", true, 2, 0, 0, ""},
        {"9223372036854775807.0.0", true, INT64_MAX, 0, 0, ""},
        {"1.2", false, 0, 0, 0, ""},
        {"1.2.3.4", false, 0, 0, 0, ""},
        {"1.2.3.", false, 0, 0, 0, ""},
        {"1.2.x", false, 0, 0, 0, ""},
        {"1..3", false, 0, 0, 0, ""},
        {"v1.2.3", false, 0, 0, 0, ""},
        {"1.0.0+build", false, 0, 0, 0, ""},
        {"9223372036854775808.0.0", false, 0, 0, 0, ""},
        {"-1.2.3", false, 0, 0, 0, ""},
        {"", false, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        const SemanticVersion v = mod_parse_semver(c.text);
        EXPECT_EQ(v.valid, c.valid) << c.text;
        // The parts are compared only when the text should be and was valid; a wrong verdict has
        // already been recorded just above.
        if (!c.valid || !v.valid) continue;
        EXPECT_EQ(v.major, c.major) << c.text;
        EXPECT_EQ(v.minor, c.minor) << c.text;
        EXPECT_EQ(v.patch, c.patch) << c.text;
        EXPECT_EQ(v.prerelease, c.prerelease) << c.text;
    }
}

TEST(ModValues, HexBytes) {
    struct Case {
        std::string text;
        bool ok;
        std::vector<u8> bytes;
    };
    // Whitespace and underscores are skipped wherever these cases put them, and the remaining
    // digits pair up, so "DE ad_BE ef" gives four bytes. An odd digit count fails, while a text
    // with no digits succeeds with no bytes.
    const Case cases[] = {
        {"DE ad_BE ef", true, {0xDE, 0xAD, 0xBE, 0xEF}},
        {"\t0a\r\n0B\v\f", true, {0x0A, 0x0B}},
        {"abc", false, {}},
        {"zz", false, {}},
        {"0g", false, {}},
        {"", true, {}},
        {" _ ", true, {}},
    };
    for (const Case& c : cases) {
        // Filled beforehand so that a success must replace the contents: for an empty text the
        // result has to be empty, not 1, 2, 3. After a failure the contents are not checked.
        std::vector<u8> bytes = {1, 2, 3};
        EXPECT_EQ(mod_parse_hex_bytes(c.text, bytes), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
}

TEST(ModValues, DigestTextAndSha256) {
    // The digest of no bytes, used both as a known answer and as the well-formed text that the
    // cases below spoil.
    const std::string empty_digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    EXPECT_EQ(mod_sha256_hex({}), empty_digest);
    EXPECT_EQ(mod_sha256_hex({'a', 'b', 'c'}), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    std::string upper = empty_digest;
    for (char& c : upper) c = char(std::toupper(c));
    // Only 64 lower-case hex digits pass: the cases change the case, drop a digit, add one, and
    // end with a letter beyond f.
    const TextCase cases[] = {
        {empty_digest, true}, {upper, false}, {empty_digest.substr(1), false}, {empty_digest + "0", false},
        {std::string(63, 'a') + "g", false},
    };
    for (const TextCase& c : cases) EXPECT_EQ(mod_is_sha256_text(c.text), c.want) << c.text;
}

TEST(ModValues, IntegerTextsEncodingsAndChannels) {
    struct Case {
        std::string text;
        bool ok;
        s64 value;
    };
    // Each number has one accepted spelling: no plus sign, no leading zero, no negative zero, no
    // spaces and no exponent. The full s64 range is readable, and one above INT64_MAX is refused.
    const Case cases[] = {
        {"-5", true, -5}, {"0", true, 0}, {"123", true, 123}, {"-9223372036854775808", true, INT64_MIN},
        {"+5", false, 0}, {"05", false, 0}, {"-0", false, 0}, {" 5", false, 0}, {"5 ", false, 0},
        {"1e3", false, 0}, {"", false, 0}, {"9223372036854775808", false, 0},
    };
    for (const Case& c : cases) {
        // A marker that no case expects, so the check below proves a failed parse leaves the
        // caller's value alone.
        s64 value = 77;
        EXPECT_EQ(mod_parse_integer_text(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 77) << c.text;
    }
    i32 number = -1;
    // Order matters: each name must parse to its index here, so reordering the list or the numbers
    // behind it breaks the loop.
    const char* encodings[] = {"u8", "u16le", "u32le", "mips_lui_ori_u32"};
    for (i32 i = 0; i < 4; ++i) {
        EXPECT_TRUE(mod_parse_encoding(encodings[i], number));
        EXPECT_EQ(number, i);
    }
    // Names match whole and with their case, so neither "U8" nor the partial name "u32" is taken.
    EXPECT_FALSE(mod_parse_encoding("U8", number));
    EXPECT_FALSE(mod_parse_encoding("u32", number));
    EXPECT_TRUE(mod_parse_channel("developer", number));
    EXPECT_EQ(number, MOD_CHANNEL_DEVELOPER);
    EXPECT_FALSE(mod_parse_channel("Stable", number));
    EXPECT_TRUE(mod_is_web_url("http://x"));
    // The scheme is matched in lower case only, although URL schemes in general ignore case.
    EXPECT_FALSE(mod_is_web_url("HTTPS://x"));
    EXPECT_FALSE(mod_is_web_url("ftp://x"));
}

TEST(ModValues, WholeFileRead) {
    const fs::path dir = test_temp_dir("mod_read_file");
    // Starts non-empty so that old contents left behind would show in the check after empty.bin is
    // read.
    std::vector<u8> bytes = {9};
    std::string error;

    EXPECT_FALSE(mod_read_file(dir / "missing.bin", bytes, &error));
    EXPECT_EQ(error, "cannot open " + (dir / "missing.bin").string());
    // Opening a directory for reading can succeed on Linux, so the reader has to turn it into the
    // same "cannot open" failure as a missing file.
    EXPECT_FALSE(mod_read_file(dir, bytes, &error));
    EXPECT_EQ(error, "cannot open " + dir.string());
    // The error pointer is optional; a failure with nullptr must simply return false.
    EXPECT_FALSE(mod_read_file(dir / "missing.bin", bytes, nullptr));

    std::ofstream(dir / "empty.bin").close();
    EXPECT_TRUE(mod_read_file(dir / "empty.bin", bytes, &error));
    EXPECT_TRUE(bytes.empty());

    // Sparse files of the limit and one byte more: no disk space used.
    const fs::path limit = dir / "limit.bin";
    std::ofstream(limit).close();
    fs::resize_file(limit, MOD_READ_FILE_LIMIT + 1);
    // Cleared so that the message checked next can only come from this call.
    error.clear();
    EXPECT_FALSE(mod_read_file(limit, bytes, &error));
    EXPECT_EQ(error, "archive is too large");
    // Shrunk by one byte to show that the limit is inclusive: exactly MOD_READ_FILE_LIMIT bytes
    // are still read in full.
    fs::resize_file(limit, MOD_READ_FILE_LIMIT);
    ASSERT_TRUE(mod_read_file(limit, bytes, &error)) << error;
    EXPECT_EQ(bytes.size(), MOD_READ_FILE_LIMIT);
    bytes = {};
    fs::remove_all(dir);
}
