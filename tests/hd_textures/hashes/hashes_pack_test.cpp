// Finding a Hashes.ini pack, reading Hashes.ini and indexing the numeric
// PNG names: keys, ambiguity, counts, identity and every failure message.
#include "tests/hd_textures/hashes/hashes_fixture.h"

#include <cstdlib>

namespace {
// Null means that no PNG gave this key. Otherwise the pointer leads into the pack's own map, so it
// is good only while `p` holds the pack.
const HashesIniEntry* entry(const PackPtr& p, u32 texture, u32 palette) {
    const auto at = p->entries.find(hashes_key(texture, palette));
    return at == p->entries.end() ? nullptr : &at->second;
}

HashesIniStats stats(const PackPtr& p) {
    HashesIniStats s{};
    hashes_pack_stats(p.get(), &s);
    return s;
}

TEST(HashesPack, FileNamesAndAmbiguousKeys) {
    const fs::path dir = pack_test_dir("hashes-names");
    // Three names pass: the two spellings of 1A2B-FF, and ABCD-1, whose .PNG ending shows that the
    // case of the extension is ignored. The rest each break one rule: ten hex digits where 32 bits
    // hold eight, three numbers, a wrong or extra ending, an empty half, or a digit that is not
    // hex.
    for (const char* name : {"1A2B-00FF.png", "1a2b-ff.png", "123456789A-1.png", "1-2-3.png", "ABCD-1.PNG",
                             "12-34.txt", "-1.png", "1-.png", "g1-1.png", "12-34.png.bak"})
        put_file(dir / name, "x");
    fs::create_directories(dir / "5-5.png");   // a folder, not a file
    const PackPtr p = load_pack(dir);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->entries.size(), 2u);
    const HashesIniEntry* e = entry(p, 0x1A2B, 0xFF);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->image_path, (dir / "1A2B-00FF.png").string());   // upper case sorts first
    EXPECT_EQ(e->ambiguous, 1);
    ASSERT_TRUE(entry(p, 0xABCD, 1));
    EXPECT_EQ(entry(p, 0xABCD, 1)->ambiguous, 0);
    const HashesIniStats s = stats(p);
    // All three accepted files are counted here, though they make two keys. One key is ambiguous,
    // which leaves 2 - 1 = 1 usable replacement.
    EXPECT_EQ(s.file_count, 3u);
    EXPECT_EQ(s.ambiguous, 1u);
    EXPECT_EQ(s.replacements, 1u);
    EXPECT_EQ(std::string(s.dir_text), dir.string());
    EXPECT_EQ(std::string(s.root_text), dir.string());
    // Only the first half of a key counts as a texture CRC, and an ambiguous key still makes its
    // texture known. FF occurs only as a palette.
    EXPECT_TRUE(hashes_knows_texture_crc(p.get(), 0x1A2B));
    EXPECT_FALSE(hashes_knows_texture_crc(p.get(), 0xFF));
}

TEST(HashesPack, HashesIniLines) {
    const fs::path dir = pack_test_dir("hashes-ini");
    for (const char* name : {"1a2b-ff.png", "2-2.png", "3-3.png", "4-4.png"}) put_file(dir / "images" / name, "x");
    // Keys are compared as numbers, so 3-0003 is 3-3 again and the later line wins. Spaces around
    // key and value and the carriage return are dropped.
    put_file(dir / "Hashes.ini",
             "[Textures]\n"
             "  1A2B-FF  =  value here  \r\n"
             "# 4-4=commented\n"
             "2-2=\n"
             "3-3 = first\n"
             "3-0003 = second\n"
             "no equals sign\n"
             "zz-1=bad key\n"
             "9-9=no image for it\n");
    // The images folder holds the PNGs: Hashes.ini is taken from its parent.
    const PackPtr p = load_pack(dir / "images");
    ASSERT_TRUE(p);
    EXPECT_EQ(entry(p, 0x1A2B, 0xFF)->ini_value, "value here");
    EXPECT_EQ(entry(p, 2, 2)->ini_value, "");
    EXPECT_EQ(entry(p, 3, 3)->ini_value, "second");
    // The commented line leaves the same empty string as the bare `2-2=` does, so ini_value alone
    // cannot tell an empty value from an absent line.
    EXPECT_EQ(entry(p, 4, 4)->ini_value, "");
    EXPECT_EQ(stats(p).ini_count, 3u);

    // A Hashes.ini beside the images wins over the parent's.
    put_file(dir / "images" / "Hashes.ini", "3-3=beside\n");
    const PackPtr q = load_pack(dir / "images");
    EXPECT_EQ(entry(q, 3, 3)->ini_value, "beside");
    // The two files are not merged: once the nearer one is read, values found only in the parent's
    // are gone.
    EXPECT_EQ(entry(q, 0x1A2B, 0xFF)->ini_value, "");
    EXPECT_EQ(stats(q).ini_count, 1u);
}

TEST(HashesPack, ReplacementFolderBesideHashesIni) {
    const fs::path dir = pack_test_dir("hashes-subdir");
    put_file(dir / "Hashes.ini", "10-0=ten\n");
    std::string error;
    // The steps build on one folder and must stay in this order. "Exactly one" fails here with
    // none and at the end with two.
    EXPECT_FALSE(load_pack(dir, &error));
    EXPECT_EQ(error, "pack root must contain exactly one *-texture-replacements directory");
    // The suffix matches byte for byte.
    fs::create_directories(dir / "game-Texture-Replacements");
    EXPECT_FALSE(load_pack(dir, &error));
    EXPECT_EQ(error, "pack root must contain exactly one *-texture-replacements directory");
    fs::create_directories(dir / "game-texture-replacements");
    EXPECT_FALSE(load_pack(dir, &error));
    EXPECT_EQ(error, "replacement directory has no numeric PNGs");
    put_file(dir / "game-texture-replacements" / "10-0.png", "x");
    // The added "." and trailing slash must not show up in root_text, which is compared with the
    // plain path.
    const PackPtr p = load_pack(dir / "." / "");
    ASSERT_TRUE(p);
    EXPECT_EQ(std::string(stats(p).root_text), dir.string());
    EXPECT_EQ(std::string(stats(p).dir_text), (dir / "game-texture-replacements").string());
    // Key numbers are hexadecimal, so "10-0" is texture 0x10, which is 16.
    EXPECT_EQ(entry(p, 0x10, 0)->ini_value, "ten");
    fs::create_directories(dir / "other-texture-replacements");
    EXPECT_FALSE(load_pack(dir, &error));
    EXPECT_EQ(error, "pack root must contain exactly one *-texture-replacements directory");
}

TEST(HashesPack, FailureMessages) {
    const fs::path dir = pack_test_dir("hashes-fail");
    put_file(dir / "a-file", "x");
    fs::create_directories(dir / "empty");
    struct Case {
        fs::path path;
        const char* error;
    };
    const Case cases[] = {
        {dir / "missing", "HD asset root is not a directory"},
        {dir / "a-file", "HD asset root is not a directory"},
        {dir / "empty", "no numeric PNGs or Hashes.ini + replacement directory found"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(load_pack(c.path, &error)) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }

    // An empty path stands for CORVANE_HD_TEXTURE_ROOT.
    const char* before = std::getenv("CORVANE_HD_TEXTURE_ROOT");
    // Copied because changing the environment may invalidate the pointer from getenv. Afterwards
    // `before` is only tested for null.
    const std::string saved = before ? before : "";
    ::unsetenv("CORVANE_HD_TEXTURE_ROOT");
    std::string error;
    EXPECT_FALSE(load_pack("", &error));
    EXPECT_EQ(error, "HD asset root is unset (CORVANE_HD_TEXTURE_ROOT)");
    HashesIniPack* none = nullptr;
    // Filled beforehand so that the check proves the message was written. A null path is treated
    // like the empty one.
    char text[128] = "unchanged";
    EXPECT_EQ(load_hashes_ini_pack(nullptr, &none, text, sizeof text), 0);
    EXPECT_STREQ(text, "HD asset root is unset (CORVANE_HD_TEXTURE_ROOT)");
    put_file(dir / "env" / "7-7.png", "x");
    ::setenv("CORVANE_HD_TEXTURE_ROOT", (dir / "env").string().c_str(), 1);
    const PackPtr p = load_pack("");
    // An EXPECT on purpose: a failing ASSERT would leave the test here and skip the lines that put
    // the environment variable back.
    EXPECT_TRUE(p && entry(p, 7, 7));
    if (before)
        ::setenv("CORVANE_HD_TEXTURE_ROOT", saved.c_str(), 1);
    else
        ::unsetenv("CORVANE_HD_TEXTURE_ROOT");

    HashesIniStats s{};
    // A nonzero start shows that a null pack clears the struct instead of leaving it alone.
    s.file_count = 9;
    hashes_pack_stats(nullptr, &s);
    EXPECT_EQ(s.file_count, 0u);
    EXPECT_EQ(s.root_text, nullptr);
    EXPECT_EQ(hashes_pack_identity(nullptr), 0u);
}

TEST(HashesPack, IdentityDependsOnTheKeysOnly) {
    const fs::path dir = pack_test_dir("hashes-identity");
    // Each row spells the same three keys, AB-1, CD-2 and 0-0, with other letter case, zero
    // padding or order of writing. Each also gets its own folder, so the path varies too.
    const char* const sets[][3] = {
        {"ab-1.png", "CD-2.png", "0-0.png"},
        {"000000AB-00000001.png", "cd-0002.PNG", "0-0.png"},
        {"0-0.png", "ab-1.png", "cd-2.png"},
    };
    u32 first = 0;
    for (int i = 0; i < 3; ++i) {
        const fs::path folder = dir / std::to_string(i);
        for (const char* name : sets[i]) put_file(folder / name, "x");
        const PackPtr p = load_pack(folder);
        ASSERT_TRUE(p);
        const u32 id = hashes_pack_identity(p.get());
        EXPECT_NE(id, 0u);
        if (i == 0) first = id;
        EXPECT_EQ(id, first) << i;
    }
    put_file(dir / "3" / "ab-1.png", "x");
    // Still three keys, with a single palette number changed from 2 to 3.
    put_file(dir / "3" / "cd-3.png", "x");
    put_file(dir / "3" / "0-0.png", "x");
    EXPECT_NE(hashes_pack_identity(load_pack(dir / "3").get()), first);
}
}  // namespace
