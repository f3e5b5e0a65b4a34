// Reading manifest.toml: the fixtures of every format version into the
// package record, and the first failing check of the top level in reading
// order, word for word.
#include <gtest/gtest.h>

#include "mods/manifest/mod_values.h"
#include "tests/mods/manifest/manifest_fixture.h"

using namespace CorvaneV4;
namespace fs = std::filesystem;

namespace {
// Runs ModPackageManager::read_manifest on whole files and compares the record or the error text
// it leaves. Fixture tests come through read_fixture, which also checks that the record's
// directory is the folder holding the manifest, since payload paths are built on it. Fault tests
// hand a text to manifest_read_text, which writes it to a temporary folder, reads it and removes
// the folder, keeping the path for the expected message. A failed read is reported with EXPECT and
// still returns a record, perhaps an empty one, so callers assert a list's size before indexing
// it.
ModPackage read_fixture(const std::string& name) {
    ModPackage p = manifest_read_fixture(name);
    EXPECT_EQ(p.directory, manifest_fixture(name).parent_path()) << name;
    return p;
}
}  // namespace

// A package without a [[feature]] table gets one made by the reader, called "legacy", and its
// options are attached to that feature. The checks go from the package's own fields to that
// feature and then to the options.
TEST(ManifestRead, LegacyPackageAtFormatOne) {
    const ModPackage p = read_fixture("v1_legacy.toml");
    EXPECT_EQ(p.format_version, 1);
    // Dots, hyphens, underscores and digits are accepted in an id; a capital is refused, as the
    // "package id" case below shows with "P".
    EXPECT_EQ(p.id, "demo.legacy-pack_1");
    // The version stays the text that was written. The leading zero of "01", which strict semantic
    // versioning forbids, passes here, while the two-part "1.2" is refused below.
    EXPECT_EQ(p.version, "01.2.3-rc.1");
    EXPECT_EQ(p.name, "Legacy Pack");
    EXPECT_EQ(p.author, "Ann");
    EXPECT_EQ(p.description, "Old style");
    EXPECT_EQ(p.license, "MIT");
    EXPECT_EQ(p.source_name, "Project page");
    EXPECT_EQ(p.source_url, "https://example.org/legacy");
    // The text ends at the colon, so the part after "builtin:" may be empty.
    EXPECT_EQ(p.resolver, "builtin:");
    EXPECT_EQ(p.prepare, "");
    EXPECT_EQ(p.save_compatibility, "isolated");
    EXPECT_EQ(p.channel, MOD_CHANNEL_EXPERIMENTAL);
    ASSERT_EQ(p.author_links.size(), 2u);
    EXPECT_EQ(p.author_links[1].name, "Repo");
    EXPECT_EQ(p.author_links[1].url, "https://example.org/repo");
    ASSERT_EQ(p.targets.size(), 2u);
    // A target's digest is kept without a check of its form: "abc" passes here, unlike the digests
    // of an overlay, which must be lowercase SHA-256.
    EXPECT_EQ(p.targets[0].exe_sha256, "abc");
    EXPECT_EQ(p.targets[0].disc_sha256, "");
    EXPECT_EQ(p.targets[1].game_id, "CRVN-00002");
    ASSERT_EQ(p.dependencies.size(), 2u);
    EXPECT_EQ(p.dependencies[0].version, "*");
    EXPECT_EQ(p.dependencies[1].version, ">=1.2.0");
    EXPECT_EQ(p.conflicts, (std::vector<std::string>{"other.pack", "third"}));

    ASSERT_EQ(p.features.size(), 1u);
    const ModFeature& legacy = p.features[0];
    EXPECT_EQ(legacy.id, "legacy");
    // Name, author, description and channel equal the package's values above; the group is
    // "General".
    EXPECT_EQ(legacy.name, "Legacy Pack");
    EXPECT_EQ(legacy.author, "Ann");
    EXPECT_EQ(legacy.description, "Old style");
    EXPECT_EQ(legacy.group, "General");
    EXPECT_EQ(legacy.channel, MOD_CHANNEL_EXPERIMENTAL);
    EXPECT_FALSE(legacy.default_enabled);
    EXPECT_FALSE(legacy.hidden);
    // Marks the feature as standing for the whole package. Declared features have it false, as the
    // format 2 fixture shows.
    EXPECT_TRUE(legacy.package_level);

    ASSERT_EQ(p.options.size(), 3u);
    for (const ModOption& o : p.options) EXPECT_EQ(o.feature, "legacy") << o.id;
    EXPECT_EQ(p.options[0].type, MOD_OPTION_INTEGER);
    // Defaults are held as text whatever the option's type. 0 is valid because steps count from
    // min: 0 - (-5) = 5, one step of 5.
    EXPECT_EQ(p.options[0].default_value, "0");
    EXPECT_EQ(p.options[0].min, -5);
    EXPECT_EQ(p.options[0].step, 5);
    EXPECT_EQ(p.options[1].type, MOD_OPTION_CHOICE);
    EXPECT_EQ(p.options[1].group, "Look");
    ASSERT_EQ(p.options[1].choices.size(), 2u);
    EXPECT_EQ(p.options[1].choices[1].label, "Beta");
    // Bounds mean nothing for a choice, yet the fields hold fixed values: 0, 0 and a step of 1.
    EXPECT_EQ(p.options[1].min, 0);
    EXPECT_EQ(p.options[1].max, 0);
    EXPECT_EQ(p.options[1].step, 1);
    // A TOML boolean is not a text: the boolean default reads as "false".
    EXPECT_EQ(p.options[2].type, MOD_OPTION_BOOLEAN);
    EXPECT_EQ(p.options[2].default_value, "false");
}

// Takes one or more fixtures for the formats from 2 on and checks what differs between them:
// declared features, channels, plug-ins and media preparation.
TEST(ManifestRead, FeatureStylePackagesOfEveryLaterFormat) {
    const ModPackage v2 = read_fixture("v2_features.toml");
    ASSERT_EQ(v2.features.size(), 2u);
    EXPECT_TRUE(v2.features[0].default_enabled);
    EXPECT_FALSE(v2.features[0].package_level);
    EXPECT_EQ(v2.features[1].group, "Sound");
    EXPECT_TRUE(v2.features[1].hidden);
    ASSERT_EQ(v2.options.size(), 3u);
    EXPECT_EQ(v2.options[0].default_value, "9");
    EXPECT_EQ(v2.options[0].disabled_by, "off");
    EXPECT_EQ(v2.options[1].default_value, "true");
    EXPECT_EQ(v2.options[2].feature, "audio");
    EXPECT_EQ(v2.options[2].id, "speed");
    EXPECT_EQ(v2.options[2].default_value, "false");

    // An empty prepare is what these two fixtures must give. A text there would be refused below
    // format 9, as the "prepare below format 9" case shows.
    EXPECT_EQ(read_fixture("v3_prepare_number.toml").prepare, "");
    const ModPackage v4 = read_fixture("v4_empty_prepare.toml");
    EXPECT_EQ(v4.prepare, "");
    // A feature can't name its own channel before format 6, so at format 4 this value can come
    // from the package alone.
    EXPECT_EQ(v4.features[0].channel, MOD_CHANNEL_DEVELOPER);

    const ModPackage v5 = read_fixture("v5_plugins.toml");
    ASSERT_EQ(v5.plugins.size(), 4u);
    EXPECT_EQ(v5.plugins[0].id, "psx.bezel");
    EXPECT_TRUE(v5.plugins[0].local_view);
    EXPECT_TRUE(v5.plugins[1].input);
    // 7 differs from the plug-in's index 1, so it was given in the file. The 2 below equals the
    // index, which is what a plug-in without an order gets.
    EXPECT_EQ(v5.plugins[1].order, 7);
    EXPECT_TRUE(v5.plugins[2].host_output);
    EXPECT_EQ(v5.plugins[2].order, 2);
    const ModPlugin& plain = v5.plugins[3];
    EXPECT_FALSE(plain.local_view || plain.input || plain.host_output);

    const ModPackage v6 = read_fixture("v6_channels.toml");
    ASSERT_EQ(v6.features.size(), 3u);
    // Three features of one package with three channels: from format 6 a feature may set its own.
    EXPECT_EQ(v6.features[0].channel, MOD_CHANNEL_DEVELOPER);
    EXPECT_EQ(v6.features[1].channel, MOD_CHANNEL_STABLE);
    EXPECT_EQ(v6.features[2].channel, MOD_CHANNEL_EXPERIMENTAL);

    const ModPackage v7 = read_fixture("v7_plain.toml");
    // The largest default over the smallest min. Their distance is 2^64 - 1, which overflows a
    // signed 64-bit subtraction, so the step check has to count it unsigned.
    EXPECT_EQ(v7.options[0].default_value, "9223372036854775807");
    EXPECT_EQ(v7.options[0].min, INT64_MIN);

    const ModPackage v8 = read_fixture("v8_plain.toml");
    EXPECT_EQ(v8.source_name, "Home");
    EXPECT_EQ(read_fixture("v9_prepare.toml").prepare, "psx.imports");

    const ModPackage large = read_fixture("large.toml");
    // Large enough that a limit on the number of tables, or tables lost while a list grows, would
    // show in the counts.
    EXPECT_EQ(large.features.size(), 100u);
    EXPECT_EQ(large.options.size(), 400u);
}

// The record is an output that may already be filled. Reading must clear what the new manifest
// doesn't set, or plug-ins of the first package would stay in the second.
TEST(ManifestRead, ARecordReadAgainIsReplacedWhole) {
    ModPackage p = read_fixture("v5_plugins.toml");
    std::string error;
    ASSERT_TRUE(ModPackageManager::read_manifest(manifest_fixture("v2_features.toml"), p, &error)) << error;
    EXPECT_TRUE(p.plugins.empty());
    EXPECT_EQ(p.features.size(), 2u);
    // The error pointer may be null. Reading the same fixture twice into one record must also
    // leave 3 options, not 6.
    ASSERT_TRUE(ModPackageManager::read_manifest(manifest_fixture("v2_features.toml"), p, nullptr));
    EXPECT_EQ(p.options.size(), 3u);
}

// Each case has one fault, or several where the order decides.
TEST(ManifestRead, TopLevelFaultsInReadingOrder) {
    // Text order matters in these snippets: a top-level key has to come before `t`, because in
    // TOML a key after [[target]] belongs to that table.
    const std::string id = manifest_identity(), t = k_manifest_target;
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    // Where a text holds several faults, the message shows which check ran first. With format 0,
    // channel "Stable" and an ftp source URL, the URL is reported; without the URL, the channel;
    // with neither, the format. The number 4294967297 is 2^32 + 1: cut to 32 bits it would become
    // 1 and pass.
    const Case cases[] = {
        {"bad link before format 10",
         manifest_identity(10) + t + "[[author_link]]\nname = \"a\"\nurl = \"ftp://x\"\n",
         "author link URL must use http or https"},
        {"link in capitals", id + t + "[[author_link]]\nname = \"a\"\nurl = \"HTTPS://x\"\n",
         "author link URL must use http or https"},
        {"empty link name", id + t + "[[author_link]]\nname = \"\"\nurl = \"https://x\"\n",
         "empty or duplicate author link name"},
        {"same link name twice, second url bad",
         id + t + "[[author_link]]\nname = \"a\"\nurl = \"https://x\"\n[[author_link]]\nname = \"a\"\nurl = \"x\"\n",
         "empty or duplicate author link name"},
        {"source url before channel", manifest_identity(0) + "source_url = \"ftp://x\"\nchannel = \"Stable\"\n" + t,
         "source URL must use http or https"},
        {"channel in capitals before format", manifest_identity(0) + "channel = \"Stable\"\n" + t,
         "channel must be stable, experimental or developer"},
        {"format 0", manifest_identity(0) + t, "unsupported format_version"},
        {"format 10", manifest_identity(10) + t, "unsupported format_version"},
        {"format beyond 32 bits", "format_version = 4294967297\nid = \"p\"\nversion = \"1.0.0\"\nname = \"P\"\n" + t,
         "unsupported format_version"},
        {"package id", "format_version = 1\nid = \"P\"\nversion = \"x\"\nname = \"\"\n" + t, "invalid package id"},
        {"version", "format_version = 1\nid = \"p\"\nversion = \"1.2\"\nname = \"\"\n" + t, "invalid semantic version"},
        {"empty name", "format_version = 1\nid = \"p\"\nversion = \"1.2.3\"\nname = \"\"\nresolver = \"x\"\n" + t,
         "package name is empty"},
        {"Declarative", id + "resolver = \"Declarative\"\nsave_compatibility = \"x\"\n" + t,
         "resolver must be declarative or builtin:<id>"},
        {"save compatibility", id + "save_compatibility = \"Shared\"\nprepare = \"x\"\n" + t,
         "save_compatibility must be shared or isolated"},
        {"prepare below format 9", manifest_identity(8) + "prepare = \"psx.imports\"\n",
         "media preparation requires format_version 9 and a valid provider id"},
        {"prepare id", manifest_identity(9) + "prepare = \"Psx\"\n",
         "media preparation requires format_version 9 and a valid provider id"},
        {"no target", id + k_manifest_feature, "package has no [[target]] entries"},
        {"empty target array", id + "target = []\n", "package has no [[target]] entries"},
        {"empty game id", id + "[[target]]\ngame_id = \"\"\n[[dependency]]\nid = \"X\"\n", "target game_id is empty"},
        {"dependency id", id + t + "[[dependency]]\nid = \"X\"\n", "invalid dependency id"},
        {"conflict id", id + "conflicts = [\"ok\", \"Bad\"]\n" + t, "invalid conflict id"},
    };
    for (const Case& c : cases) {
        // The folder is gone by now, but r.path still holds the name that the message starts with.
        const ManifestRead r = manifest_read_text(c.text);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.error, r.path.string() + ": " + c.message) << c.what;
    }
}

// Missing keys, wrong types and syntax errors carry the reader's own
// text after our prefix, whatever its wording.
TEST(ManifestRead, LibraryFaultsCarryThePathPrefix) {
    const std::string id = manifest_identity(), t = k_manifest_target;
    // These rows have no label, so the text itself is printed on failure. They cover a syntax
    // error, missing keys, wrong types of values and of array elements, and a key given twice,
    // which TOML forbids even for a key the reader has no use for.
    const std::string cases[] = {
        "id = \n",
        "format_version = 1\nversion = \"1.0.0\"\nname = \"P\"\n" + t,
        "format_version = \"1\"\nid = \"p\"\nversion = \"1.0.0\"\nname = \"P\"\n" + t,
        id + "author = 5\n" + t,
        id + "channel = 1\n" + t,
        id + "conflicts = \"a\"\n" + t,
        id + "conflicts = [1]\n" + t,
        id + "target = [1]\n",
        id + "target = \"x\"\n",
        id + "[[target]]\nexe_sha256 = \"\"\n",
        id + t + "[[dependency]]\nversion = \"1\"\n",
        id + "[[author_link]]\nname = \"a\"\n" + t,
        id + "a = 1\na = 2\n" + t,
    };
    for (const std::string& text : cases) {
        const ManifestRead r = manifest_read_text(text);
        EXPECT_FALSE(r.ok) << text;
        EXPECT_TRUE(r.error.starts_with(r.path.string() + ": ")) << text << "\n" << r.error;
        // The 2 is the length of ": ". A longer error proves that some text follows the prefix.
        EXPECT_GT(r.error.size(), r.path.string().size() + 2) << text;
    }
}

// Builds its own folder, because manifest_read_text writes a regular file and so can't present a
// folder or a missing file as the manifest.
TEST(ManifestRead, RefusedBeforeParsing) {
    const fs::path dir = test_temp_dir("manifest_files");
    ModPackage p;
    std::string error;

    // Makes a folder that is itself named manifest.toml. Some standard libraries open a folder as
    // a stream and fail later, on reading; the error must still be the one for a file that can't
    // be opened.
    fs::create_directories(dir / "folder" / "manifest.toml");
    const fs::path folder = dir / "folder" / "manifest.toml";
    EXPECT_FALSE(ModPackageManager::read_manifest(folder, p, &error));
    // The path appears twice: once as the common prefix and once inside the parser's own text.
    EXPECT_EQ(error, folder.string() + ": toml::parse: file open error -> " + folder.string());

    const fs::path missing = dir / "missing" / "manifest.toml";
    EXPECT_FALSE(ModPackageManager::read_manifest(missing, p, &error));
    EXPECT_EQ(error, missing.string() + ": toml::parse: file open error -> " + missing.string());

    // A cut-off sequence at the very end: the parser would read past it.
    const fs::path latin1 = dir / "manifest.toml";
    // The byte 0xC3 announces a two-byte UTF-8 character, and the file ends before the second
    // byte. The open quote is a syntax error too, so the UTF-8 message shows that this check comes
    // first. The unnamed stream closes at the end of the statement, so the bytes are on disk
    // before the read.
    std::ofstream(latin1, std::ios::binary) << manifest_identity() << k_manifest_target << "author = \"\xc3";
    EXPECT_FALSE(ModPackageManager::read_manifest(latin1, p, &error));
    EXPECT_EQ(error, latin1.string() + ": the file is not valid UTF-8 text");
    // A failing read with a null error pointer must return false without writing a message.
    EXPECT_FALSE(ModPackageManager::read_manifest(latin1, p, nullptr));
    fs::remove_all(dir);
}
