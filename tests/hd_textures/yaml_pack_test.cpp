// Opening config.yaml packs: the root, the scan of "replacements" with its
// limits and messages, the name index with ambiguity, and the statistics.
#include "hd_textures/packs/yaml_pack.h"
#include "tests/hd_textures/pack_fixture.h"

#include <gtest/gtest.h>
#include <memory>

namespace {
// Lets PackPtr free the pack on every way out of a test, including an ASSERT that returns early.
struct PackFree {
    void operator()(YamlTexturePack* p) const { free_yaml_texture_pack(p); }
};
using PackPtr = std::unique_ptr<YamlTexturePack, PackFree>;

const std::string HA = "00000000000000A1";

// Opens a root that must fail and returns the error text. The pointer starts as a non-null dummy,
// so the null check proves that a failed load clears it rather than leaving the caller's old
// value; the dummy is never dereferenced here.
std::string open_error(const std::string& root) {
    YamlTexturePack* pack = reinterpret_cast<YamlTexturePack*>(1);
    char error[256] = "";
    EXPECT_FALSE(load_yaml_texture_pack(root.c_str(), &pack, error, sizeof error)) << root;
    EXPECT_EQ(pack, nullptr);
    return error;
}

// The pack of the main fixture: two names that are one, files that are
// skipped, refused or collected, a texture page in a sub-folder (sorted last).
fs::path make_fixture(const std::string& tag, const std::string& replacements = "replacements") {
    const fs::path root = pack_test_dir(tag);
    const fs::path r = root / replacements;
    put_file(r / p4_upload_name(HA));
    put_file(r / p4_upload_name("00000000000000a1", ".jpg"));                           // same name, lower hex
    put_file(r / ("texupload-P4-00000000000000A1-00000000000000AA-0064x256-0-0-256x256-P0-15.webp"));   // leading zero
    put_file(r / ("T" + p4_upload_name(HA).substr(1)));                                  // "Texupload-": skipped
    put_file(r / p4_upload_name("00000000000000B2", ".bmp"));                           // refused format
    put_file(r / "vram-write-00000000000000C3.png");                                     // refused name
    put_file(r / "notes.txt");
    put_file(r / "zz-pages" / c16_page_name("00000000000000D4"));
    return root;
}
}  // namespace

TEST(YamlPack, RootsThatDoNotOpen) {
    EXPECT_EQ(open_error(""), "texture pack root is unset");
    YamlTexturePack* pack = nullptr;
    char error[64] = "";
    EXPECT_FALSE(load_yaml_texture_pack(nullptr, &pack, error, sizeof error));
    EXPECT_STREQ(error, "texture pack root is unset");
    // With no place for the pack and no error buffer the call must still just return false.
    EXPECT_FALSE(load_yaml_texture_pack("x", nullptr, nullptr, 0));
    const fs::path dir = pack_test_dir("roots");
    put_file(dir / "file");
    EXPECT_EQ(open_error((dir / "file").string()), "texture pack root is not a directory");
}

TEST(YamlPack, MissingFoldersOpenEmpty) {
    const fs::path dir = pack_test_dir("empty");
    // Neither a root without a replacements folder nor a root that does not exist is an error:
    // both open as an empty pack with no message, and the dumps path is still derived from the
    // root.
    for (const fs::path& root : {dir, dir / "absent"}) {
        PackPtr pack(open_pack(root));
        ASSERT_TRUE(pack);
        YamlPackStats s;
        yaml_pack_stats(pack.get(), &s);
        EXPECT_EQ(*s.root_name, root.string());
        EXPECT_EQ(s.replacements, 0u);
        EXPECT_EQ(s.ignored, 0u);
        EXPECT_EQ(*s.diag_text, "");
        EXPECT_EQ(pack->dumps_dir, root / "dumps");
    }
    // A file named "replacements" leaves the pack without entries too.
    put_file(dir / "replacements");
    PackPtr pack(open_pack(dir));
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->entries.size(), 0u);
}

TEST(YamlPack, ScansIndexesAndCountsTheFixture) {
    const fs::path root = make_fixture("fixture");
    // The added slash must not show up in the root name compared below.
    PackPtr pack(open_pack(root.string() + "/"));
    ASSERT_TRUE(pack);
    YamlPackStats s;
    yaml_pack_stats(pack.get(), &s);
    EXPECT_EQ(*s.root_name, root.string());
    EXPECT_EQ(s.replacements, 2u);
    // Counts names, not files: three files in the fixture spell the same name, yet the result is
    // 1.
    EXPECT_EQ(s.ambiguous, 1u);
    // Counts the .bmp file and the vram-write name, each of which leaves a message. The
    // "Texupload-" file and notes.txt are passed over without being counted.
    EXPECT_EQ(s.ignored, 2u);
    EXPECT_EQ(*s.diag_text, "unsupported replacement image format; invalid or unsupported replacement filename");

    // The first in path order keeps the name: "0064x" sorts before "64x"
    // and upper-case hex before lower.
    ASSERT_EQ(pack->entries.size(), 2u);
    EXPECT_EQ(pack->entries[0].image_path,
              (root / "replacements" / "texupload-P4-00000000000000A1-00000000000000AA-0064x256-0-0-256x256-P0-15.webp").string());
    EXPECT_EQ(pack->entries[0].ambiguous, 1);
    EXPECT_EQ(pack->entries[1].name.kind, TEXTURE_KIND_PAGE);
    EXPECT_EQ(pack->entries[1].ambiguous, 0);
    // The indexes hold positions in pack->entries, not copies. Uploads are found by mode and
    // texture hash; pages by mode, then rectangle, then hash.
    const auto& uploads = pack->upload_index[TEXTURE_MODE_P4];
    ASSERT_EQ(uploads.count(0xA1), 1u);
    EXPECT_EQ(uploads.at(0xA1), EntryList{0});
    // The page key packs four 16-bit fields into one u64. With two zeros and 256 twice it is 256 *
    // 65536 + 256 = 16777472.
    const u64 rect = (u64)0 << 48 | (u64)0 << 32 | (u64)256 << 16 | 256;
    ASSERT_EQ(pack->page_index[TEXTURE_MODE_C16].count(rect), 1u);
    EXPECT_EQ(pack->page_index[TEXTURE_MODE_C16].at(rect).by_hash.at(0xD4), EntryList{1});
    // The key has no extension and uses the normal spelling, so it leads to entry 0 although the
    // file kept there is written with "0064x".
    EXPECT_EQ(pack->name_index.at(p4_upload_name(HA, "")), 0u);
}

TEST(YamlPack, OpeningTheReplacementsFolderItself) {
    const fs::path root = make_fixture("itself", "Replacements");
    // Given the replacements folder itself, the loader takes its parent as the root, so the dumps
    // folder lies beside the images rather than among them.
    PackPtr pack(open_pack(root / "Replacements"));
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->root_name, root.string());
    EXPECT_EQ(pack->entries.size(), 2u);
    EXPECT_EQ(pack->dumps_dir, root / "dumps");
    // Only the given last component matches in any case: from the root the
    // folder must be "replacements".
    PackPtr parent(open_pack(root));
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->entries.size(), 0u);
}

TEST(YamlPack, NestingBeyondSixteenLevels) {
    const fs::path root = pack_test_dir("deep");
    fs::path d = root / "replacements";
    for (int i = 0; i < 16; ++i) d /= "d";
    put_file(d / p4_upload_name(HA));                              // depth 16: still read
    put_file(d / "deeper" / p4_upload_name("00000000000000B1"));   // inside depth 16: not entered
    PackPtr pack(open_pack(root));
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->entries.size(), 1u);
    // Equal messages are not merged: both are counted and both stay in the text.
    EXPECT_EQ(pack->message_count, 2u);
    EXPECT_EQ(pack->messages, "replacement nesting exceeds 16 levels; replacement nesting exceeds 16 levels");
}

TEST(YamlPack, ScanAndFileLimits) {
    const fs::path root = pack_test_dir("limits");
    for (int i = 0; i < 4; ++i) put_file(root / "replacements" / p4_upload_name("00000000000000B" + std::to_string(i)));
    put_file(root / "replacements" / "other.txt");
    // The folder holds five files, four of them with replacement names. The visit limit counts all
    // five, while the file limit leaves other.txt out, which is why 5 and 4 just pass. One less on
    // either side fails. The number in the file limit's message is fixed text and does not follow
    // the limit set here.
    const struct { size_t visited, files; const char* error; } cases[] = {
        {5, 4, nullptr},
        {4, 4, "texture replacement directory scan limit exceeded"},
        {5, 3, "texture replacement file limit (262144) exceeded"},
    };
    for (const auto& c : cases) {
        PackScanLimits limits;
        limits.max_visited = c.visited;
        limits.max_files = c.files;
        yaml_pack_set_scan_limits_for_tests(&limits);
        if (c.error) {
            EXPECT_EQ(open_error(root.string()), c.error);
        } else {
            PackPtr pack(open_pack(root));
            EXPECT_TRUE(pack && pack->entries.size() == 4);
        }
    }
    // The limits outlast this test, so without the reset later tests would open their packs under
    // the last pair, 5 and 3.
    yaml_pack_set_scan_limits_for_tests(nullptr);
}

TEST(YamlPack, EntryLimit) {
    YamlTexturePack pack;
    TextureName n{};
    ASSERT_TRUE(parse_texture_name(p4_upload_name(HA).c_str(), &n));
    // Changing just the hash makes 262144 different names, which fills the list to its limit
    // without creating any files.
    for (u64 i = 1; i <= 262144; ++i) {
        n.texture_hash = i;
        add_replacement_entry(&pack, n, "p");
    }
    // Even with the list full, a name that is already present is accepted: it marks an ambiguity
    // and takes no new slot, so nothing is thrown.
    n.texture_hash = 1;
    add_replacement_entry(&pack, n, "p");   // a known name is no new entry
    EXPECT_EQ(pack.ambiguous_count, 1u);
    n.texture_hash = 262145;
    try {
        add_replacement_entry(&pack, n, "p");
        // Reached just when the add returns normally, which would mean that the limit did not
        // hold.
        ADD_FAILURE() << "no limit";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "texture replacement entry limit (262144) exceeded");
    }
    // The refused add must leave the list as it was, without a half-added entry.
    EXPECT_EQ(pack.entries.size(), 262144u);
}

TEST(YamlPack, MessagesAreCountedButKeptInPart) {
    YamlTexturePack pack;
    const std::string text(100, 'm');
    for (int i = 0; i < 40; ++i) add_pack_message(&pack, text);
    // All 40 messages are counted, though the text stops growing after the 21st.
    EXPECT_EQ(pack.message_count, 40u);
    // Appending stops once the text passes 2047 characters: 20 messages of
    // 100 and 19 separators make 2038, the 21st takes it to 2140.
    EXPECT_EQ(pack.messages.size(), 21u * 100 + 20 * 2);
    // Eight bytes hold seven characters and the terminator, so the text is cut after "g".
    char small[8];
    copy_text_to_buffer("abcdefghij", small, sizeof small);
    EXPECT_STREQ(small, "abcdefg");
    // A null destination must be ignored even when the size given with it is not 0.
    copy_text_to_buffer("x", nullptr, 4);
    YamlPackStats s;
    yaml_pack_stats(nullptr, &s);
    // Without a pack the name pointer is null, so callers have to test it before dereferencing it.
    EXPECT_EQ(s.root_name, nullptr);
    EXPECT_FALSE(replacement_scale_linear_filter(nullptr));
}
