// The config.yaml line reader: options and their values, comments and
// quotes, the alias block, and the line and size limits of a pack's file.
#include "hd_textures/packs/yaml_config.h"
#include "hd_textures/packs/yaml_pack.h"
#include "tests/hd_textures/pack_fixture.h"

#include <gtest/gtest.h>

namespace {
// Parses text straight into a bare pack, without opening a folder. The replacements folder has to
// be set before the read, because the reader gets nothing but the pack and the text; cases with
// aliases need it to look for their targets.
struct Read {
    YamlTexturePack pack;
    explicit Read(const std::string& text, const fs::path& replacements = {}) {
        pack.replacements_dir = replacements;
        read_yaml_pack_config(&pack, text);
    }
};

// One config text and the full message text it must leave, with several messages joined by "; "
// and an empty string for none.
struct MessageCase {
    const char* what;
    std::string text;
    std::string messages;
};
}  // namespace

TEST(YamlConfig, MessagesOfEachLine) {
    // The two length cases sit on either side of the limit. "DumpC16Textures: " has 17 characters,
    // so 4096 - 17 more fill a line of exactly 4096, which is still parsed and fails just for its
    // value. The line with 4097 letters is refused as a whole. In the case of the block line with
    // too little indent, the line is not used up by the alias: it is read again as an ordinary
    // line and, having no colon, adds the second message.
    const MessageCase cases[] = {
        {"comments and blank lines", "# hello\n\n   \n  # nested comment\r\n", ""},
        {"no colon", "DumpTexturePages Yes\n", "unsupported config.yaml syntax"},
        {"unknown key", "Foo: 1\n", "unsupported config.yaml option: Foo"},
        {"keys are case-sensitive", "dumptexturepages: yes\n", "unsupported config.yaml option: dumptexturepages"},
        {"bad boolean", "DumpTexturePages: 2\n", "invalid config.yaml boolean: DumpTexturePages"},
        {"integer above 65535", "MaxVRAMWriteSplits: 70000\n", "invalid config.yaml integer: MaxVRAMWriteSplits"},
        {"bad cache limit", "MaxHashCacheEntries: -1\n", "invalid config.yaml cache limit: MaxHashCacheEntries"},
        {"nested outside aliases", "DumpC16Textures: yes\n  Inner: 1\n", "unsupported nested config.yaml option: Inner"},
        {"oversized line", std::string(4097, 'a') + ": 1\nDumpC16Textures: yes\n", "oversized config.yaml line"},
        {"4096 characters", "DumpC16Textures: " + std::string(4096 - 17, 'x') + "\n", "invalid config.yaml boolean: DumpC16Textures"},
        {"bad alias key", "Aliases:\n  texupload-P4-nothex: a.png\n  other: b.png\n", "invalid alias key; invalid alias key"},
        {"block without its line", "Aliases:\n  " + p4_upload_name("00000000000000A1") + ": |", "unsupported alias block"},
        {"block line indented too little", "Aliases:\n  " + p4_upload_name("00000000000000A1") + ": |-\n   a.png\n",
         "unsupported alias block; unsupported config.yaml syntax"},
        {"alias with ..", "Aliases:\n  " + p4_upload_name("00000000000000A1") + ": ../x.png\n", "unsupported alias path"},
        {"alias with a leading /", "Aliases:\n  " + p4_upload_name("00000000000000A1") + ": /x.png\n", "unsupported alias path"},
        {"alias to a text file", "Aliases:\n  " + p4_upload_name("00000000000000A1") + ": x.txt\n", "unsupported alias path"},
        {"empty block path", "Aliases:\n  " + p4_upload_name("00000000000000A1") + ": >\n\n", "unsupported alias path"},
        {"alias target missing", "Aliases:\n  " + p4_upload_name("00000000000000A1") + ": x.png\n", "alias target missing"},
    };
    // The folder holds no images, so even a well-formed alias path ends in "alias target missing".
    const fs::path dir = pack_test_dir("config-msg");
    for (const MessageCase& c : cases) {
        Read r(c.text, dir);
        // Compares the whole text, so a surplus message fails the case just as a missing one does.
        EXPECT_EQ(r.pack.messages, c.messages) << c.what;
        EXPECT_EQ(r.pack.entries.size(), 0u) << c.what;
    }
}

TEST(YamlConfig, OptionValues) {
    Read r("DumpTexturePages: Yes\n"
           "DumpFullTexturePages: 'on'\n"
           "ReducePaletteRange: FALSE\n"
           "DumpVRAMWriteForceAlphaChannel: 0\n"
           "ReplacementScaleLinearFilter: true # a comment\n"
           "DumpTextureWidthThreshold: 0032\n"
           "MaxVRAMWriteSplits: 70000\n"
           "MaxVRAMWriteCoalesceWidth: 9\n"
           "MaxVRAMWriteCoalesceWidth: 10\n"
           "MaxHashCacheEntries: 10000\n"
           "MaxHashCacheVRAMUsageMB: 0\n"
           "MaxReplacementCacheVRAMUsage: 100\n");
    const YamlPackOptions& o = r.pack.options;
    EXPECT_EQ(o.dump_texture_pages, 1);
    EXPECT_EQ(o.dump_full_texture_pages, 1);
    EXPECT_EQ(o.reduce_palette_range, 0);
    EXPECT_EQ(o.dump_vram_write_force_alpha_channel, 0);
    // The value still counts as true because the trailing comment is cut off before the boolean is
    // read.
    EXPECT_TRUE(replacement_scale_linear_filter(&r.pack));
    // Leading zeros do not switch to octal: "0032" gives 32, not 26.
    EXPECT_EQ(o.dump_texture_width_threshold, 32);
    // The text never sets the height, so this is the default, and setting the width has not
    // touched it.
    EXPECT_EQ(o.dump_texture_height_threshold, 16);
    EXPECT_EQ(o.max_vram_write_splits, 0);   // refused, default kept
    // A repeated option is no error; the later line wins, here 10 over 9.
    EXPECT_EQ(o.max_vram_write_coalesce_width, 10);
    // Cache limits that are too large are lowered without a message: 10000 entries become 4096,
    // and the 100 MiB for replacements below become 64. A limit of 0 is accepted as it stands.
    EXPECT_EQ(r.pack.hash_cache_entries_limit, 4096u);
    EXPECT_EQ(r.pack.hash_cache_bytes_limit, 0u);
    EXPECT_EQ(r.pack.replacement_cache_bytes_limit, 64 * PACK_MIB);
    EXPECT_EQ(r.pack.messages, "invalid config.yaml integer: MaxVRAMWriteSplits");

    // Values under the caps are taken as given, and a refused boolean leaves the option at 0.
    Read small("MaxReplacementCacheVRAMUsage: 1\nMaxHashCacheVRAMUsageMB: 63\nDumpTexturePages: 2\n");
    EXPECT_EQ(small.pack.replacement_cache_bytes_limit, PACK_MIB);
    EXPECT_EQ(small.pack.hash_cache_bytes_limit, 63 * PACK_MIB);
    EXPECT_EQ(small.pack.options.dump_texture_pages, 0);
}

TEST(YamlConfig, ScalarsQuotesAndComments) {
    // A # starts a comment just where whitespace precedes it, so "a#b" stays whole. Quotes come
    // off when the same mark opens and closes the entire scalar, which also protects a # inside.
    // In "'a' # c" the closing quote is not the last character, so the comment is cut and the
    // quotes stay. A lone quote has no partner and is kept.
    const struct { const char* in; const char* out; } cases[] = {
        {"  plain  ", "plain"},
        {"'a #b'", "a #b"},
        {"\"a #b\"", "a #b"},
        {"a #b", "a"},
        {"a#b", "a#b"},
        {"'a' # c", "'a'"},
        {"\"mixed'", "\"mixed'"},
        {"'", "'"},
        {"\t\r\n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(yaml_scalar(c.in), c.out) << c.in;
    EXPECT_EQ(yaml_trim(" \t x y \r\n"), "x y");
}

TEST(YamlConfig, Aliases) {
    const fs::path root = pack_test_dir("aliases");
    const fs::path r = root / "replacements";
    put_file(r / "art" / "one.png");
    put_file(r / "art" / "two.webp");
    put_file(r / p4_upload_name("00000000000000F1"));
    put_file(root / "config.yaml",
             "Aliases:\n"
             "  " + p4_upload_name("00000000000000A1", "") + ": art/one.png\n"
             "  " + p4_upload_name("00000000000000a1", ".png") + ": art/two.webp\n"   // same name: ignored
             "\t" + c16_page_name("00000000000000C1") + ": |\n"
             "      art/two.webp\n"
             "  " + p4_upload_name("00000000000000F1") + ": art/one.png\n"          // a file has it: ignored
             "DumpC16Textures: yes\n"
             "  " + p4_upload_name("00000000000000A2") + ": art/one.png\n");       // block closed
    YamlTexturePack* pack = open_pack(root);
    ASSERT_TRUE(pack);
    // One image file plus two of the five alias lines: the repeated name, the name a file already
    // has and the line after the closed block add nothing. Entries from files come before those
    // from aliases, which follow in config order.
    ASSERT_EQ(pack->entries.size(), 3u);
    EXPECT_EQ(pack->entries[0].image_path, (r / p4_upload_name("00000000000000F1")).string());
    EXPECT_EQ(pack->entries[1].image_path, (r / "art" / "one.png").string());
    EXPECT_EQ(pack->entries[2].image_path, (r / "art" / "two.webp").string());
    EXPECT_EQ(pack->entries[2].name.kind, TEXTURE_KIND_PAGE);
    EXPECT_EQ(pack->options.dump_c16_textures, 1);
    // Ignored aliases do not count as ambiguous, unlike two image files that share a name.
    EXPECT_EQ(pack->ambiguous_count, 0u);
    // The unindented option ended the alias block, so the indented line after it is reported by
    // its key as a nested option.
    EXPECT_EQ(pack->messages, "unsupported nested config.yaml option: " + p4_upload_name("00000000000000A2", ".png"));
    free_yaml_texture_pack(pack);
}

TEST(YamlConfig, FileOfMoreThanOneMiBIsIgnored) {
    const fs::path root = pack_test_dir("big-config");
    std::string text = "DumpC16Textures: yes\n";
    // The option line takes 21 characters, so 1048555 # signs bring the text to exactly 1048576
    // bytes.
    text += std::string(1048576 - text.size(), '#');
    put_file(root / "config.yaml", text);
    YamlTexturePack* pack = open_pack(root);
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->options.dump_c16_textures, 1);   // exactly 1 MiB is read
    free_yaml_texture_pack(pack);
    put_file(root / "config.yaml", text + "#");
    pack = open_pack(root);
    ASSERT_TRUE(pack);
    // One byte over the limit drops the file as a whole: even the valid first line has no effect
    // and the option keeps its default of 0.
    EXPECT_EQ(pack->options.dump_c16_textures, 0);
    EXPECT_EQ(pack->messages, "config.yaml exceeds 1 MiB");
    free_yaml_texture_pack(pack);
}
