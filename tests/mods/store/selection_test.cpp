// The selection file: what the load reads and refuses, what the save
// writes, and that one reads back what the other wrote.
#include <gtest/gtest.h>

#include <cstdlib>

#include "mods/store/mod_toml_quote.h"
#include "tests/mods/resolve/resolve_fixture.h"
#include "tests/mods/store/store_fixture.h"

using namespace CorvaneV4;
using namespace store_test;
using resolve_test::choice;
using resolve_test::feature;
using namespace std::string_literals;

namespace {

// Keeps the manager beside the result, so a test can also look at what a failed load left behind.
struct Load {
    ModPackageManager manager;
    fs::path path;  // the state file
    std::string error;
    bool ok = false;
};

// Writes `text` as state.toml of a fresh mods folder and loads it.
Load load_text(const std::string& text, const std::string& tag = "load") {
    Load r;
    const fs::path mods = fresh_mods(tag);
    r.path = mods / "state.toml";
    write_file(r.path, text);
    // The manager was made without a root inside the result, so the root has to be set before the
    // load looks for state.toml.
    r.manager.mods_root = mods.string();
    r.ok = r.manager.load_state(&r.error);
    return r;
}

// A missing id is reported, but EXPECT does not end the function, so an empty static selection is
// returned instead of reading through end(). Otherwise the reference points into `r`, which must
// outlive it.
const ModSelection& selection_of(const Load& r, const std::string& id) {
    static const ModSelection none;
    const auto it = r.manager.selections.find(id);
    EXPECT_NE(it, r.manager.selections.end()) << id;
    return it == r.manager.selections.end() ? none : it->second;
}

// Leaves the features empty. A test adds those itself where it needs them.
ModSelection selection(bool enabled, const std::string& version, const ModOptionValues& values = {}) {
    ModSelection s;
    s.enabled = enabled;
    s.version = version;
    s.values = values;
    return s;
}

// A legacy package "old" with an option, and a feature-style package "new"
// whose feature "on" is enabled by default and "off" is not.
void fill_catalog(ModPackageManager& m) {
    // The save treats the two styles differently, and it is the package_level mark on the feature
    // that sets this package apart from "new".
    ModPackage legacy;
    legacy.id = "old";
    legacy.version = "1.0.0";
    legacy.features.push_back(feature("legacy", "Old", false, true));
    m.catalog["old"]["1.0.0"] = legacy;
    ModPackage features;
    features.id = "new";
    features.version = "2.0.0";
    features.features.push_back(feature("on", "On", true));
    features.features.push_back(feature("off", "Off", false));
    m.catalog["new"]["2.0.0"] = features;
}

TEST(SelectionQuote, EscapesWhatTomlTakesOnlyEscaped) {
    const struct {
        std::string text, quoted;
    } cases[] = {
        {"", "\"\""},
        {"plain/path.bin", "\"plain/path.bin\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nfeed\rreturn", "\"line\\nfeed\\rreturn\""},
        {"tab\there\x01\x1f\x7f"s, "\"tab\\u0009here\\u0001\\u001F\\u007F\""},
        {"nul\0end"s, "\"nul\\u0000end\""},
        {"caf\xC3\xA9 \xF0\x9F\x8E\xAE", "\"caf\xC3\xA9 \xF0\x9F\x8E\xAE\""},
    };
    for (const auto& c : cases) EXPECT_EQ(mod_toml_quote(c.text), c.quoted) << c.text;
}

// A first start has no file, and that is a success. The stale entries show that the load still
// empties both maps, so nothing from before the call survives it.
TEST(SelectionLoad, NoFileIsNoSelection) {
    ModPackageManager m(fresh_mods("nofile").string());
    m.selections["stale"] = ModSelection();
    m.sources["stale"] = "x";
    std::string error = "untouched";
    EXPECT_TRUE(m.load_state(&error));
    EXPECT_TRUE(m.selections.empty());
    EXPECT_TRUE(m.sources.empty());
    EXPECT_EQ(error, "untouched");
}

TEST(SelectionLoad, ReadsPackagesFeaturesAndSources) {
    // The quoted keys with dots are single keys in TOML. Unquoted, "disc.iso" would be a nested
    // table "disc" with a key "iso".
    const Load r = load_text(R"(format_version = 2
ignored_key = "anything"

[sources]
"disc.iso" = "/games/disc one.bin"

[[package]]
id = "alpha"
version = "1.2.0"
enabled = true
[package.values]
count = 3
negative = -7
flag = true
off = false
name = "text"
"dotted.option" = ""

[[package]]
id = "beta"
enabled = 1
version = 5

[[package]]
id = "twice"
version = "1.0.0"

[[package]]
id = "twice"
version = "2.0.0"

[[feature]]
package_id = "alpha"
id = "hud.big"
enabled = false
[feature.values]
size = 12
[feature.resources]
"rom.file" = "C:\\Games\\rom.z64"

[[feature]]
package_id = "orphan"
id = "f"
enabled = true
)");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.manager.sources.at("disc.iso"), fs::path("/games/disc one.bin"));
    const ModSelection& alpha = selection_of(r, "alpha");
    EXPECT_TRUE(alpha.enabled);
    EXPECT_EQ(alpha.version, "1.2.0");
    // Option values are held as text whatever type the file used: the integer -7 becomes "-7" and
    // the boolean true becomes "true". An empty string stays as a value and is not dropped.
    EXPECT_EQ(alpha.values, (ModOptionValues{{"count", "3"}, {"negative", "-7"}, {"flag", "true"}, {"off", "false"},
                                             {"name", "text"}, {"dotted.option", ""}}));
    ASSERT_EQ(alpha.features.size(), 1u);
    const ModFeatureSelection& hud = alpha.features.at("hud.big");
    EXPECT_FALSE(hud.enabled);
    // The table's presence makes the choice, even when it says false. That is how a feature
    // switched off by the user differs from one that follows its default.
    EXPECT_TRUE(hud.has_choice);
    EXPECT_EQ(hud.values, (ModOptionValues{{"size", "12"}}));
    // The raw literal holds two backslashes, which TOML reads as one. The expected text is the
    // same path with single backslashes.
    EXPECT_EQ(hud.resources.at("rom.file"), "C:\\Games\\rom.z64");
    // Another type reads as the default, without a fault.
    const ModSelection& beta = selection_of(r, "beta");
    // "beta" writes enabled as 1 and version as 5. Neither is converted: the package is off and
    // has no version.
    EXPECT_FALSE(beta.enabled);
    EXPECT_EQ(beta.version, "");
    EXPECT_EQ(selection_of(r, "twice").version, "2.0.0");  // the later table wins
    // A feature without its package: an empty selection made for it.
    const ModSelection& orphan = selection_of(r, "orphan");
    EXPECT_FALSE(orphan.enabled);
    EXPECT_EQ(orphan.version, "");
    EXPECT_TRUE(orphan.features.at("f").enabled);
}

// The last feature table has an uppercase package id and neither an id nor a switch. Under format
// 2 it would be refused, so a successful load shows that format 1 skips these tables entirely.
TEST(SelectionLoad, FormatOneIgnoresFeatureTables) {
    const Load r = load_text(
        "format_version = 1\n[[package]]\nid = \"a\"\nenabled = true\n"
        "[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\n"
        "[[feature]]\npackage_id = \"B\"\n");  // not even checked
    ASSERT_TRUE(r.ok) << r.error;
    // One entry also means that the table for "B" did not create an empty selection.
    ASSERT_EQ(r.manager.selections.size(), 1u);
    EXPECT_TRUE(selection_of(r, "a").enabled);
    EXPECT_TRUE(selection_of(r, "a").features.empty());
}

TEST(SelectionLoad, RefusesWithThePathAndTheRule) {
    const std::string v2 = "format_version = 2\n";
    // A complete and valid table, so that the one piece added after it is the row's only fault.
    const std::string feature = "[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\n";
    const struct {
        std::string text, message;
    } cases[] = {
        {"format_version = 3\n", "unsupported state format_version"},
        {"format_version = 0\n", "unsupported state format_version"},
        {v2 + "[sources]\nBad = \"x\"\n", "invalid shared source binding"},
        {v2 + "[sources]\ngood = 5\n", "invalid shared source binding"},
        {v2 + "[[package]]\nid = \"Upper\"\n", "invalid state package id"},
        {v2 + "[[package]]\nid = \".dot\"\n", "invalid state package id"},
        {v2 + "[[package]]\nid = \"p\"\n[package.values]\nx = 1.5\n", "state option values must be scalar"},
        {v2 + "[[package]]\nid = \"p\"\n[package.values]\nx = [1]\n", "state option values must be scalar"},
        {v2 + "[[feature]]\npackage_id = \"p\"\nid = \"F\"\nenabled = true\n", "invalid state feature identity"},
        {v2 + "[[feature]]\npackage_id = \"\"\nid = \"f\"\nenabled = true\n", "invalid state feature identity"},
        {v2 + feature + "[feature.values]\nx = 1.5\n", "state feature option values must be scalar"},
        {v2 + feature + "[feature.values]\nx = 1979-05-27\n", "state feature option values must be scalar"},
        {v2 + feature + "[feature.values]\nx = { a = 1 }\n", "state feature option values must be scalar"},
        {v2 + feature + "[feature.resources]\n\"bad id\" = \"x\"\n", "invalid state feature resource id"},
        {v2 + feature + "[feature.resources]\nr = true\n", "state feature resource paths must be strings"},
    };
    // The message must match in full: the state file's path, a colon and a space, then the rule.
    // Dates, arrays, inline tables and fractions all fall under the scalar rule, because option
    // values may only be strings, integers or booleans.
    for (const auto& c : cases) {
        const Load r = load_text(c.text);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.error, r.path.string() + ": " + c.message) << c.text;
    }
}

// The wording of these faults is not fixed here, so the test asks only for the path in front and
// some text behind it. An empty file is a fault, unlike an absent one, because it lacks
// format_version.
TEST(SelectionLoad, LibraryFaultsCarryThePath) {
    const std::string v2 = "format_version = 2\n";
    // A feature's switch is stricter than a package's: enabled = 1 is a fault in a feature table
    // but reads as off in a package table.
    const std::string texts[] = {
        "",                                                   // no format_version
        "format_version = \"2\"\n",                           // of the wrong type
        v2 + "[[package]]\nversion = \"1.0.0\"\n",            // no id
        v2 + "[[feature]]\npackage_id = \"p\"\nid = \"f\"\n", // no enabled
        v2 + "[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = 1\n",
        v2 + "package = 5\n",
        v2 + "[[package]]\nid = \"p\"\nvalues = 5\n",
        v2 + "sources = [\"a\"]\n",
        v2 + "[[package]\n",                                  // a syntax error
        "format_version = 2\xff\n",                           // not UTF-8
    };
    for (const std::string& text : texts) {
        const Load r = load_text(text);
        EXPECT_FALSE(r.ok) << text;
        EXPECT_TRUE(r.error.starts_with(r.path.string() + ": ")) << text << "\n" << r.error;
        // The 2 counts the colon and the space, so at least one character of explanation must
        // follow them.
        EXPECT_GT(r.error.size(), r.path.string().size() + 2) << text;
    }
}

// A failed load is not rolled back. The sources and "first" are in, "BAD" stops the reading, and
// "third" is never reached. A caller that gets false must not take the selections for either empty
// or complete.
TEST(SelectionLoad, KeepsWhatWasReadBeforeAFault) {
    const Load r = load_text(
        "format_version = 2\n[sources]\ns = \"p\"\n"
        "[[package]]\nid = \"first\"\n[[package]]\nid = \"BAD\"\n[[package]]\nid = \"third\"\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.manager.sources.size(), 1u);
    ASSERT_EQ(r.manager.selections.size(), 1u);
    EXPECT_TRUE(r.manager.selections.count("first"));
}

// A folder under that name counts as present but unreadable, so it must not pass for a first start
// without a file.
TEST(SelectionLoad, AStateFileThatIsNotAFileIsAFault) {
    const fs::path mods = fresh_mods("notafile");
    fs::create_directories(mods / "state.toml");
    ModPackageManager m(mods.string());
    std::string error;
    EXPECT_FALSE(m.load_state(&error));
    EXPECT_TRUE(error.starts_with((mods / "state.toml").string() + ": ")) << error;
}

// Sources come first, then all packages, then all features, each sorted by key rather than by the
// order of insertion below. The fixed order lets the whole file be compared as one text.
TEST(SelectionSave, WritesTheFileInItsOrder) {
    const fs::path mods = fresh_mods("text");
    ModPackageManager m(mods.string());
    fill_catalog(m);
    m.sources["zeta"] = "/z";
    m.sources["alpha.disc"] = "/games/a \"b\".bin";
    m.selections["old"] = selection(true, "", {{"speed", "5"}, {"mode", "a"}});
    // "new" is feature-style, so the save writes neither its package switch nor its package
    // values: "dropped" must not appear in the file.
    ModSelection features = selection(true, "2.0.0", {{"dropped", "1"}});
    // Enabled is false here but no choice is recorded, so the save writes the effective state.
    // "on" is enabled by default and is saved as true.
    features.features["on"] = choice(false, false);  // follows its default
    features.features["off"] = choice(true, true, {{"level", "2"}}, {{"rom.main", "/r\\1"}});
    m.selections["new"] = features;
    // "away" is not in the catalogue, so its style is unknown. Its switch and values are written
    // as they stand, and the choice is still there if the package returns.
    m.selections["away"] = selection(true, "9.0.0", {{"kept", "yes"}});
    std::string error;
    ASSERT_TRUE(m.save_state(&error)) << error;
    // An empty version is left out, as for "old", and values are written as quoted strings, so 5
    // becomes "5". A load gives the same text for either form.
    EXPECT_EQ(read_file(mods / "state.toml"),
              "format_version = 2\n"
              "\n[sources]\n\"alpha.disc\" = \"/games/a \\\"b\\\".bin\"\n\"zeta\" = \"/z\"\n"
              "\n[[package]]\nid = \"away\"\nversion = \"9.0.0\"\nenabled = true\n[package.values]\n\"kept\" = \"yes\"\n"
              "\n[[package]]\nid = \"new\"\nversion = \"2.0.0\"\n"
              "\n[[package]]\nid = \"old\"\nenabled = true\n[package.values]\n\"mode\" = \"a\"\n\"speed\" = \"5\"\n"
              "\n[[feature]]\npackage_id = \"new\"\nid = \"off\"\nenabled = true\n[feature.values]\n\"level\" = \"2\"\n"
              "[feature.resources]\n\"rom.main\" = \"/r\\\\1\"\n"
              "\n[[feature]]\npackage_id = \"new\"\nid = \"on\"\nenabled = true\n");
    // The text goes to a temporary file that is then renamed over state.toml, so none may remain
    // after a success.
    EXPECT_FALSE(fs::exists(mods / "state.toml.tmp"));

    // Read back: the default-enabled feature now carries its choice.
    ModPackageManager back(mods.string());
    ASSERT_TRUE(back.load_state(&error)) << error;
    EXPECT_EQ(back.sources, m.sources);
    EXPECT_EQ(back.selections.at("old"), m.selections.at("old"));
    EXPECT_EQ(back.selections.at("away"), m.selections.at("away"));
    // The one difference after a round trip: "on" no longer follows its default. A later change of
    // that default in the package would not reach it.
    const ModFeatureSelection& on = back.selections.at("new").features.at("on");
    EXPECT_TRUE(on.enabled);
    EXPECT_TRUE(on.has_choice);
    EXPECT_EQ(back.selections.at("new").features.at("off"), features.features.at("off"));
}

// A selection of every shape, with texts that need escaping.
ModPackageManager awkward_selection(const fs::path& mods) {
    // The catalogue stays empty, so every package is written with its switch and values. Each
    // feature carries a recorded choice, because one without it would come back with has_choice
    // set and compare unequal.
    ModPackageManager m(mods.string());
    // One text with a backslash, quotes, a tab, control bytes, DEL, both line-end characters, a
    // NUL and UTF-8. The s suffix is needed, or the string would stop at the NUL.
    const std::string path = "C:\\Mods\\\"quoted\"\tname\x01\x7f\n\r\0end/caf\xC3\xA9.bin"s;
    m.sources["src.one"] = path;
    // Dots in the id and the option names show that names are quoted as well as values. Bare,
    // "a.b" would read back as a nested table.
    m.selections["pkg.one"] = selection(true, "1.0.0-rc.1", {{"a.b", path}, {"e", ""}});
    ModSelection s;
    s.features["feat.x"] = choice(true, true, {{"opt.y", "-3"}}, {{"res.z", path}});
    // Switched off by choice. It must be written even though it is off, or the next load would
    // fall back to the default.
    s.features["feat.off"] = choice(false, true);
    m.selections["pkg-two_2"] = s;
    // An entry with nothing set must also survive, so that a package the user never touched is
    // still listed.
    m.selections["plain"] = ModSelection();
    return m;
}

TEST(SelectionSave, WhatIsWrittenReadsBackTheSame) {
    const fs::path mods = fresh_mods("roundtrip");
    const ModPackageManager m = awkward_selection(mods);
    std::string error;
    ASSERT_TRUE(m.save_state(&error)) << error;  // makes the mods folder too
    EXPECT_FALSE(fs::exists(mods / "state.toml.tmp"));
    ModPackageManager back(mods.string());
    ASSERT_TRUE(back.load_state(&error)) << error;
    EXPECT_EQ(back.sources, m.sources);
    // Whole maps are compared, so a lost entry, an extra one or a single changed byte fails the
    // test.
    EXPECT_EQ(back.selections, m.selections);
}

// Writes the awkward selection for Python's TOML reader to check
// (tests/mods/rules.cmake), beside the values it must find there as JSON.
TEST(SelectionSave, ExportForTomllib) {
    const char* dir = std::getenv("CORVANE_STATE_EXPORT");
    // Without the variable there is no reader waiting for the files, so an ordinary run skips
    // instead of writing somewhere.
    if (!dir) GTEST_SKIP() << "run by the mods_state_loads_with_tomllib test";
    const ModPackageManager m = awkward_selection(dir);
    std::string error;
    ASSERT_TRUE(m.save_state(&error)) << error;
    // JSON strings of the same texts: the TOML text differs in its escapes.
    const auto json = [](const std::string& text) {
        std::string out = "\"";
        for (const char c : text) {
            // Plain char may be signed. The byte 0xC3 would then be negative, fall below 0x20 and
            // be escaped by mistake.
            const unsigned char b = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += c;
            } else if (b < 0x20 || b == 0x7f) {
                // Two characters for the escape, four digits and the ending NUL take 7 of the 8
                // bytes.
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\u%04x", b);
                out += hex;
            } else {
                out += c;
            }
        }
        return out + "\"";
    };
    std::string out = "{\"sources\": {";
    // The awkward selection holds exactly one source, so the loop writes no separator.
    for (const auto& [name, path] : m.sources) out += json(name) + ": " + json(path.string());
    out += "}, \"packages\": {";
    // Empty before the first package and ", " from then on, which puts separators between entries
    // without a trailing one. The inner lists use the same scheme.
    const char* comma = "";
    for (const auto& [id, s] : m.selections) {
        out += comma + json(id) + ": {\"enabled\": " + (s.enabled ? "true" : "false") +
               ", \"version\": " + json(s.version) + ", \"values\": {";
        comma = ", ";
        const char* inner = "";
        for (const auto& [k, v] : s.values) out += inner + json(k) + ": " + json(v), inner = ", ";
        out += "}, \"features\": {";
        // Starts afresh for the features, since the values loop may have left a comma in it.
        inner = "";
        for (const auto& [fid, f] : s.features) {
            out += inner + json(fid) + ": {\"enabled\": " + (f.enabled ? "true" : "false") + ", \"values\": {";
            inner = ", ";
            const char* third = "";
            for (const auto& [k, v] : f.values) out += third + json(k) + ": " + json(v), third = ", ";
            out += "}, \"resources\": {";
            third = "";
            for (const auto& [k, v] : f.resources) out += third + json(k) + ": " + json(v), third = ", ";
            // Closes the resources and the feature. The later pairs close the features with their
            // package, then the packages with the whole object.
            out += "}}";
        }
        out += "}}";
    }
    out += "}}\n";
    write_file(fs::path(dir) / "expected.json", out);
}

// Blocks a save at each of its stages in turn: the rename, the temporary file and the mods folder.
// Each part clears its obstacle, so the next one fails for its own reason.
TEST(SelectionSave, AFailedSaveLeavesTheOldFile) {
    const fs::path mods = fresh_mods("failsave");
    ModPackageManager m(mods.string());
    m.selections["a"] = selection(true, "");
    std::string error;

    // The rename cannot replace a folder that holds something.
    write_file(mods / "state.toml" / "keep.txt", "old");
    EXPECT_FALSE(m.save_state(&error));
    // The reason is built from the error code and not spelled out, so the check does not depend on
    // the system's wording.
    EXPECT_EQ(error, "cannot publish state: " + std::error_code(EISDIR, std::generic_category()).message());
    EXPECT_EQ(read_file(mods / "state.toml" / "keep.txt"), "old");
    // A failed rename must also take its temporary file away.
    EXPECT_FALSE(fs::exists(mods / "state.toml.tmp"));
    fs::remove_all(mods / "state.toml");

    // The temporary file cannot be made: the old file is untouched.
    write_file(mods / "state.toml", "format_version = 2\n");
    // A folder in the temporary file's place makes opening it for writing fail before state.toml
    // is touched.
    fs::create_directories(mods / "state.toml.tmp");
    EXPECT_FALSE(m.save_state(&error));
    EXPECT_EQ(error, "cannot write " + (mods / "state.toml.tmp").string());
    EXPECT_EQ(read_file(mods / "state.toml"), "format_version = 2\n");
    // Has to go, or the final save would be stopped by it too.
    fs::remove(mods / "state.toml.tmp");

    // No mods folder can be made under a file.
    ModPackageManager blocked((mods / "state.toml" / "mods").string());
    EXPECT_FALSE(blocked.save_state(&error));
    EXPECT_TRUE(error.starts_with("cannot create mods directory: ")) << error;
    EXPECT_GT(error.size(), std::string("cannot create mods directory: ").size());

    // And a save that works replaces it.
    ASSERT_TRUE(m.save_state(&error)) << error;
    // "a" has no version and no values, so neither the version line nor a values table is written.
    EXPECT_EQ(read_file(mods / "state.toml"), "format_version = 2\n\n[[package]]\nid = \"a\"\nenabled = true\n");
}

}  // namespace
