// The translator inputs of game.toml: [recompiler] with its patches and
// site lists, [video] offer_vulkan, [data_shards] and the VSync query.
#include <gtest/gtest.h>

#include "tests/config/config_fixture.h"

namespace fs = std::filesystem;

namespace {

using V = std::vector<u32>;

// The text ends inside [recompiler], so lines appended to it become keys of that table until the
// next header. It carries seeds because a [recompiler] without that key is refused.
const std::string k_rec = "[recompiler]\nseeds = \"seeds.txt\"\n";

// Builds one element of the [[recompiler.patch]] array, so concatenated calls give several patches
// in call order. The text ends inside the element, which lets a caller append an optional key such
// as note. Numbers are written as quoted hex strings, since a hex field given as a TOML integer is
// a type error.
std::string patch(const char* id, const char* address, const char* expected = "0x24020001",
                  const char* replacement = "0x24020002") {
    return std::string("[[recompiler.patch]]\nid = \"") + id + "\"\naddress = \"" + address + "\"\nexpected = \"" +
           expected + "\"\nreplacement = \"" + replacement + "\"\n";
}

// A [game] table whose exe (or rom) line is `image_line`.
std::string game_with(const std::string& image_line) {
    // image_line must be one whole key line without its newline. The result ends inside [game], so
    // whatever follows needs its own table header, as k_rec has.
    return "[game]\nname = \"x\"\n" + image_line +
           "\nload_address = \"0\"\nentry_pc = \"0\"\ntext_size = \"0\"\nstack_base = \"0\"\n";
}

}  // namespace

using RecompilerSection = ConfigDir;

// Each row is loaded from a real file and then handed to its own check, so a row needs to assert
// just the fields that its text is about.
TEST_F(RecompilerSection, Accepted) {
    // Relative paths in the file are expected to come back joined to this directory.
    const fs::path root(dir_);
    // All five addresses are present because a partial set is refused. The text stays inside the
    // table, so the event_horizon keys appended in the second row belong to it.
    const std::string vsync5 =
        "[load_accel.vsync_query]\nfunc = \"0x80016000\"\ncounter_addr = \"1\"\ngpustat_ptr_addr = \"2\"\n"
        "timer1_ptr_addr = \"3\"\ntimer1_cache_addr = \"4\"\n";
    const AcceptedCase cases[] = {
        {"defaults", k_game_table,
         [&](const GameConfig& c) {
             EXPECT_EQ(c.seeds_path, root / "seeds.txt");
             // Joining an empty path to root would give root with a trailing separator, so this
             // fails if an absent key is joined like a present one.
             EXPECT_EQ(c.bios_thunks_path, fs::path());   // not the project root
             EXPECT_EQ(c.bios_config_path, fs::path());
             EXPECT_EQ(c.out_dir, root / "generated");
             EXPECT_TRUE(c.strict);
             EXPECT_EQ(c.discovery, "whole-image");
             EXPECT_EQ(c.out_stem, "demo");
             EXPECT_TRUE(c.patches.empty());
             EXPECT_FALSE(c.offer_vulkan);
             EXPECT_TRUE(c.data_shard_funcs.empty() && c.mod_function_entry_funcs.empty() &&
                         c.mod_instruction_sites.empty() && c.hot_funcs.empty() && c.load_charge_batch_funcs.empty());
             EXPECT_FALSE(c.load_charge_batch);
             // The OR of the three words is zero only if each of them is zero, so one line checks
             // them all.
             EXPECT_EQ(c.vsync_query_func | c.vsync_query_counter_addr | c.vsync_query_timer1_cache_addr, 0u);
             EXPECT_FALSE(c.event_horizon_any);
         }},
        {"every key", k_game_only + std::string("[recompiler]\nseeds = \"/abs/seeds.txt\"\nbios_thunks = \"t.toml\"\n"
                                                 "bios_config = \"b.toml\"\nout_dir = \"out\"\nstrict = false\n"
                                                 "discovery = \"reachable\"\nout_stem = \"\"\n"
                                                 "mod_function_entry_funcs = [\"0x80012000\", \"0x80012000\"]\n"
                                                 "mod_instruction_sites = [\"0xA07FFFFC\", \"0x00012340\"]\n"
                                                 "hot_funcs = [\"3\", \"1\"]\nload_charge_batch_funcs = [\"7\"]\n") +
                          "[video]\noffer_vulkan = true\n[data_shards]\nfuncs = [\"0x80020000\"]\n" + vsync5 +
                          "event_horizon_sites = [\"5\"]\nevent_horizon_extra_sites = [\"6\", \"7\"]\n"
                          "event_horizon_any = true\n",
         [&](const GameConfig& c) {
             // An absolute path replaces the project directory instead of being placed under it.
             EXPECT_EQ(c.seeds_path, fs::path("/abs/seeds.txt"));
             EXPECT_EQ(c.bios_thunks_path, root / "t.toml");
             EXPECT_EQ(c.bios_config_path, root / "b.toml");
             EXPECT_EQ(c.out_dir, root / "out");
             EXPECT_FALSE(c.strict);
             EXPECT_EQ(c.discovery, "reachable");
             EXPECT_EQ(c.out_stem, "");   // an empty stem stays empty
             EXPECT_EQ(c.mod_function_entry_funcs, (V{0x80012000, 0x80012000}));   // duplicates kept
             // 0xA07FFFFC is physical 0x007FFFFC, the last aligned word below 8 MiB, seen through
             // KSEG1. Both sites come back as written, with their segment bits.
             EXPECT_EQ(c.mod_instruction_sites, (V{0xA07FFFFC, 0x00012340}));
             EXPECT_EQ(c.hot_funcs, (V{3, 1}));   // file order
             EXPECT_FALSE(c.load_charge_batch);
             // An explicit list is stored even with batching off. What depends on
             // load_charge_batch is the copy from hot_funcs, shown in the next three rows.
             EXPECT_EQ(c.load_charge_batch_funcs, V{7});
             EXPECT_TRUE(c.offer_vulkan);
             EXPECT_EQ(c.data_shard_funcs, V{0x80020000});
             EXPECT_EQ(c.vsync_query_func, 0x80016000u);
             EXPECT_EQ(c.vsync_query_counter_addr, 1u);
             EXPECT_EQ(c.vsync_query_gpustat_ptr_addr, 2u);
             EXPECT_EQ(c.vsync_query_timer1_ptr_addr, 3u);
             EXPECT_EQ(c.vsync_query_timer1_cache_addr, 4u);
             EXPECT_EQ(c.event_horizon_sites, V{5});
             EXPECT_EQ(c.event_horizon_extra_sites, (V{6, 7}));
             EXPECT_TRUE(c.event_horizon_any);
         }},
        {"batching copies the hot functions when no batch list is given",
         k_game_only + k_rec + "hot_funcs = [\"0x10\", \"0x20\"]\nload_charge_batch = true\n",
         [](const GameConfig& c) { EXPECT_EQ(c.load_charge_batch_funcs, (V{0x10, 0x20})); }},
        {"an empty batch list counts as none",
         k_game_only + k_rec + "hot_funcs = [\"0x10\"]\nload_charge_batch = true\nload_charge_batch_funcs = []\n",
         [](const GameConfig& c) { EXPECT_EQ(c.load_charge_batch_funcs, V{0x10}); }},
        {"without batching the list stays empty", k_game_only + k_rec + "hot_funcs = [\"0x10\"]\n",
         [](const GameConfig& c) { EXPECT_TRUE(c.load_charge_batch_funcs.empty()); }},
        {"no query address: the event-horizon keys are not read",
         k_game_table + std::string("[load_accel.vsync_query]\nevent_horizon_sites = [\"zz\"]\nevent_horizon_any = 7\n"),
         [](const GameConfig& c) {
             // Both keys hold values that would throw if read: "zz" is not hex and 7 is not a
             // boolean. Getting here without an exception is therefore half of the test.
             EXPECT_TRUE(c.event_horizon_sites.empty());
             EXPECT_FALSE(c.event_horizon_any);
         }},
        {"patches: neighbouring words are two sites; id and note kept",
         k_game_table + patch("a", "0x80012340") + "note = \"why\"\n" + patch("b", "0x80012344", "1", "2"),
         [](const GameConfig& c) {
             // An ASSERT, because the lines below index both elements and would run past the end
             // of a shorter vector.
             ASSERT_EQ(c.patches.size(), 2u);
             EXPECT_EQ(c.patches[0].id, "a");
             // The KSEG0 prefix stays in the stored address, although duplicates are searched by
             // physical address.
             EXPECT_EQ(c.patches[0].address, 0x80012340u);
             EXPECT_EQ(c.patches[0].note, "why");
             EXPECT_EQ(c.patches[1].expected, 1u);
             EXPECT_EQ(c.patches[1].replacement, 2u);
             EXPECT_EQ(c.patches[1].note, "");
         }},
    };
    // The check lambdas do not know their row's name, so the trace is what ties a failure inside
    // one to its case.
    for (const AcceptedCase& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(config_load_game_toml(write("game.toml", c.text)));
    }
}

// The directory is dropped, and the extension goes too when it is .exe or .bin in either letter
// case: "disc/GAME.EXE" gives "GAME" and "x.Bin" gives "x". Other extensions stay, so "MAIN.PSX"
// and "image.iso" keep their full names.
TEST_F(RecompilerSection, OutputStemFromTheExecutableName) {
    const struct {
        const char* image_line;
        const char* want;
    } cases[] = {
        {"exe = \"disc/GAME.EXE\"", "GAME"},
        {"exe = \"bin/MAIN.PSX\"", "MAIN.PSX"},
        {"exe = \"build/main.exe\"", "main"},
        {"rom = \"image.iso\"", "image.iso"},
        {"exe = \"x.Bin\"", "x"},
    };
    for (const auto& c : cases) {
        GameConfig cfg = config_load_game_toml(write("game.toml", game_with(c.image_line) + k_rec));
        EXPECT_EQ(cfg.out_stem, c.want) << c.image_line;
    }
}

// Compares whole messages, so a change of wording in the reader must be made here too. Rows with
// two faults pin the order of the checks: an empty id at 0x80012342 reports the id, and adding
// "zz" as the expected word reports the hex error instead.
TEST_F(RecompilerSection, Refused) {
    // Worked numbers: 0x80012340 and 0x00012340 both have physical address 0x00012340, hence one
    // site. 0x80800000 is physical 0x00800000, the first byte past 8 MiB. 0x80012342 leaves 2 when
    // divided by 4, so it cannot hold an instruction.
    const RefusedCase cases[] = {
        {"no [recompiler]", k_game_only + std::string("[widescreen]\n"), at_file("missing [recompiler] block")},
        {"no seeds", k_game_only + std::string("[recompiler]\nstrict = true\n"),
         at_file("[recompiler] missing 'seeds' field")},
        {"discovery is case-sensitive", k_game_table + std::string("discovery = \"Reachable\"\n"),
         at_file("[recompiler].discovery must be 'whole-image' or 'reachable'")},
        {"empty id, checked before the alignment", k_game_table + patch("", "0x80012342"),
         "recompiler.patch.id must not be empty"},
        {"hex errors of an entry come first", k_game_table + patch("", "0x80012342", "zz"),
         "config field 'recompiler.patch.expected': expected hex string, got 'zz' (stoul: no conversion)"},
        {"unaligned patch", k_game_table + patch("p1", "0x80012342"),
         at_file("recompiler patch 'p1' address 0x80012342 is not instruction-aligned")},
        {"duplicate id", k_game_table + patch("p", "0x80012340") + patch("p", "0x80012350"),
         at_file("duplicate [[recompiler.patch]] id 'p'")},
        {"KSEG0 and KUSEG forms are one site", k_game_table + patch("a", "0x80012340") + patch("b", "0x00012340"),
         at_file("duplicate [[recompiler.patch]] physical address 0x00012340 (KUSEG/KSEG aliases are one site)")},
        {"mod site above KSEG1", k_game_table + std::string("mod_instruction_sites = [\"0xC0000000\"]\n"),
         "mod instruction site must be aligned main RAM"},
        {"mod site past 8 MiB", k_game_table + std::string("mod_instruction_sites = [\"0x80800000\"]\n"),
         "mod instruction site must be aligned main RAM"},
        {"mod site unaligned, before the next element is read",
         k_game_table + std::string("mod_instruction_sites = [\"0x80012342\", \"zz\"]\n"),
         "mod instruction site must be aligned main RAM"},
        {"data shard hex", k_game_table + std::string("[data_shards]\nfuncs = [\"q\"]\n"),
         "config field 'data_shards.funcs': expected hex string, got 'q' (stoul: no conversion)"},
        {"query addresses only partly given",
         k_game_table + std::string("[load_accel.vsync_query]\nfunc = \"1\"\ncounter_addr = \"2\"\n"),
         at_file("[load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
                 "timer1_cache_addr must be set together")},
    };
    for (const RefusedCase& c : cases) EXPECT_EQ(error_of_file(c.text), c.want) << c.what;
}

// These faults surface as exceptions of the TOML library. Just the kind is compared, "key" for a
// missing key and "type" for a value of the wrong type, so the test does not depend on the
// library's wording.
TEST_F(RecompilerSection, LibraryErrors) {
    // In the row where recompiler is an integer, that line must come before k_game_only: placed
    // after a table header it would become a key of that table. The offer_vulkan row shows that 1
    // is not taken as true.
    const struct {
        const char* what;
        std::string text;
        const char* kind;
    } cases[] = {
        {"patch without replacement",
         k_game_table + std::string("[[recompiler.patch]]\nid = \"a\"\naddress = \"0\"\nexpected = \"0\"\n"), "key"},
        {"patch without id", k_game_table + std::string("[[recompiler.patch]]\naddress = \"0\"\n"), "key"},
        {"patch as a single table", k_game_table + std::string("[recompiler.patch]\nid = \"a\"\n"), "type"},
        {"seeds not a string", k_game_only + std::string("[recompiler]\nseeds = 5\n"), "type"},
        {"offer_vulkan not a boolean", k_game_table + std::string("[video]\noffer_vulkan = 1\n"), "type"},
        {"recompiler not a table", std::string("recompiler = 1\n") + k_game_only, "type"},
        {"a hex field as a TOML integer", k_game_table + std::string("hot_funcs = [16]\n"), "type"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure_kind_of_file(c.text), c.kind) << c.what;
}
