/*
 * Feeds small game.toml texts to config_load_game_toml and checks the resulting GameConfig, or the
 * exception and its message. The texts are written into the fixture's temporary folder and loaded
 * from there, so relative paths are expected to come out joined to that folder. Bad content is
 * covered from the outside in: the file itself, its encoding, TOML types, then the [game] and
 * [netplay] rules. For values taken from an executable header, exe_bytes builds an image in memory
 * that the test saves beside the configuration.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <stdexcept>
#include <toml/exception.hpp>

#include "config/game_config.h"
#include "core/boot/exe_image.h"
#include "tests/config/config_fixture.h"

namespace fs = std::filesystem;

namespace {

// Stores v with its low byte first, the order the EXE header uses: 0x80010800 becomes 00 08 01 80.
// The string must already reach off + 4, since indexing does not grow it.
void put32(std::string& b, u32 off, u32 v) {
    for (int i = 0; i < 4; ++i) b[off + i] = (char)(v >> (8 * i));
}

// A valid PS-X EXE image as file bytes.
std::string exe_bytes(u32 load, u32 entry, u32 text_size, u32 stack_word, u32 initial_sp = 0x801FFF00) {
    std::string b(EXE_HEADER_SIZE + text_size, '\0');
    std::memcpy(b.data(), "PS-X EXE", 8);
    put32(b, EXE_OFF_ENTRY_PC, entry);
    put32(b, EXE_OFF_LOAD_ADDRESS, load);
    put32(b, EXE_OFF_TEXT_SIZE, text_size);
    // The image carries two stack words. This one at 0x30 can be given a value of its own, so that
    // a test can show that the word at EXE_OFF_SAVED_SP decides stack_base.
    put32(b, 0x30, initial_sp);
    put32(b, EXE_OFF_SAVED_SP, stack_word);
    return b;
}

// True when f throws E or a type derived from it. Another exception and a normal return both give
// false, so a caller cannot tell these two apart.
template <class E>
bool thrown_as(const std::function<void()>& f) {
    try {
        f();
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
    return false;
}

}  // namespace

using GameToml = ConfigDir;

TEST_F(GameToml, OpeningFailures) {
    // Missing file: the absolute path in the message, also for a relative argument.
    fs::path saved = fs::current_path();
    // The working folder belongs to the whole process. It is moved here so that the relative names
    // resolve in the test folder, and put back below, or later tests would start from this place.
    fs::current_path(dir_);
    try {
        config_load_game_toml("nothere.toml");
        // Reached only if the load did not throw; without it a missing exception would let the
        // test pass unnoticed.
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "game config not found: " + path("nothere.toml"));
    }
    // A relative path that exists loads and records its absolute form.
    write("rel.toml", k_game_table);
    GameConfig rel = config_load_game_toml("rel.toml");
    EXPECT_EQ(rel.config_path, fs::path(path("rel.toml")));
    EXPECT_EQ(rel.project_root, fs::path(dir_));
    fs::current_path(saved);

    // A folder passes the existence test and fails as a file that cannot be opened.
    fs::create_directories(path("folder.toml"));
    try {
        config_load_game_toml(path("folder.toml"));
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(path("folder.toml")), std::string::npos) << e.what();
    }

    // Syntax error: our prefix, then the library's own description.
    std::string err = error_of_file("[game\nname = 1\n");
    std::string prefix = "TOML syntax error in " + path("game.toml") + ": ";
    EXPECT_EQ(err.substr(0, prefix.size()), prefix);
    EXPECT_GT(err.size(), prefix.size());
}

// TOML is UTF-8: any other byte sequence is refused as a syntax error
// before the library reads it (it overreads some of them), while real
// UTF-8 in strings and comments loads.
TEST_F(GameToml, TextMustBeUtf8) {
    const std::string prefix = "TOML syntax error in " + path("game.toml") + ": ";
    // The entries break UTF-8 in different ways. C0 AF would decode to 0x2F, which fits in one
    // byte; ED A0 80 to 0xD800, the first surrogate; F4 90 80 80 to 0x110000, one past the last
    // code point.
    const std::string bad[] = {
        std::string("'\xFF'", 3),                                  // the literal string the library overreads
        std::string(k_game_table) + "x = '\xC3'\n",               // cut-off sequence
        std::string(k_game_table) + "x = \"\xC0\xAF\"\n",          // overlong
        std::string(k_game_table) + "x = '\xED\xA0\x80'\n",       // surrogate
        std::string(k_game_table) + "# \xF4\x90\x80\x80\n",        // past U+10FFFF, in a comment
        std::string(k_game_table) + "x = \"a\x80\"\n",             // stray continuation byte
    };
    for (const std::string& text : bad) {
        const std::string err = error_of_file(text);
        EXPECT_EQ(err.substr(0, prefix.size()), prefix) << err;
        EXPECT_NE(err.find("UTF-8"), std::string::npos) << err;
    }
    const GameConfig cfg = load("# caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE\n");
    EXPECT_EQ(cfg.name, "Demo");
}

// The loader must let these exceptions through unwrapped: the class alone then tells a wrong type
// from a missing key.
TEST_F(GameToml, LibraryErrorsPassThrough) {
    // Wrong type: the library's type error, not the default.
    EXPECT_TRUE(thrown_as<toml::type_error>(
        [&] { config_load_game_toml(write("t.toml", "[game]\nname = \"x\"\nexe = \"a\"\nplayers = \"2\"\n")); }));
    // A hex field written as a TOML integer is a type error too.
    EXPECT_TRUE(thrown_as<toml::type_error>(
        [&] { config_load_game_toml(write("t.toml", "[game]\nname = \"x\"\nexe = \"a\"\nload_address = 65536\n")); }));
    // A section that is not a table.
    for (const char* section : {"audio", "video", "runtime", "netplay", "localization", "quillon_timing"}) {
        // The section goes in front of the game text because a TOML key after a table header
        // belongs to that table. Placed behind, audio would become a key of the last open table
        // instead of a top-level value.
        std::string text = std::string(section) + " = 3\n" + k_game_table;
        EXPECT_TRUE(thrown_as<toml::type_error>([&] { config_load_game_toml(write("t.toml", text)); })) << section;
    }
    // A required key read without a check of its own.
    EXPECT_TRUE(thrown_as<std::out_of_range>(
        [&] { config_load_game_toml(write("t.toml", "[game]\nexe = \"a\"\n")); }));
}

// A missing block or executable field is reported with the full path, a value that could not be
// detected with the bare name game.toml. The [program] spelling is reported as [game] too. The
// last two rows give the four load values, so that the bad hex field is what fails. A disc_crc of
// 0x100000000 is 2^32, one more than 32 bits hold, and is refused rather than shortened.
TEST_F(GameToml, GameTableMessages) {
    const std::string file = path("game.toml");
    const struct {
        const char* text;
        std::string want;
    } cases[] = {
        {"[other]\nx = 1\n", file + ": missing [game] (or [program]) block"},
        {"[game]\nname = \"x\"\n", file + ": [game] missing 'exe' or 'rom' field"},
        {"[program]\nname = \"x\"\n", file + ": [game] missing 'exe' or 'rom' field"},
        {"[game]\nname = \"x\"\nexe = \"missing.exe\"\ntext_size = \"0x1000\"\n",
         "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header"},
        {"[game]\nname = \"x\"\nexe = \"missing.exe\"\nload_address = \"0x80010000\"\n",
         "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header"},
        {"[game]\nname = \"x\"\nexe = \"a\"\nload_address = \"zz\"\nentry_pc = \"0\"\ntext_size = \"0\"\n"
         "stack_base = \"0\"\n",
         "config field 'game.load_address': expected hex string, got 'zz' (stoul: no conversion)"},
        {"[game]\nname = \"x\"\nexe = \"a\"\nload_address = \"0\"\nentry_pc = \"0\"\ntext_size = \"0\"\n"
         "stack_base = \"0\"\ndisc_crc = \"0x100000000\"\n",
         "config field 'game.disc_crc': expected hex string, got '0x100000000' (stoul: out of range)"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of_file(c.text), c.want) << c.text;
}

TEST_F(GameToml, IdentityAndDiscs) {
    GameConfig cfg = config_load_game_toml(write("game.toml",
                                                 "[game]\nname = \"Demo\"\nid = \"demo\"\nregion = \"ntsc-u\"\n"
                                                 "players = 2\nexe = \"bin/MAIN.EXE\"\nload_address = \"80010000\"\n"
                                                 "entry_pc = \"0x80011000\"\ntext_size = \"0x2000\"\n"
                                                 "stack_base = \"0x801FFF00\"\n"
                                                 "discs = [\"d1.cue\", \"/abs/d2.cue\"]\ndisc = \"ignored.cue\"\n"
                                                 "disc_serials = [\"SLUS-00001\", \"slus-00002\"]\n"
                                                 "disc_crc = \"0\"\ndisc_sha1 = \"ABCdef01\"\n"
                                                 "[recompiler]\nseeds = \"s\"\n"));
    EXPECT_EQ(cfg.name, "Demo");
    EXPECT_EQ(cfg.id, "demo");
    EXPECT_EQ(cfg.region, "ntsc-u");
    EXPECT_EQ(cfg.players, 2);
    EXPECT_EQ(cfg.exe_path, fs::path(dir_) / "bin/MAIN.EXE");
    EXPECT_EQ(cfg.load_address, 0x80010000u);
    EXPECT_EQ(cfg.entry_pc, 0x80011000u);
    EXPECT_EQ(cfg.text_size, 0x2000u);
    EXPECT_EQ(cfg.stack_base, 0x801FFF00u);
    // The discs list wins over the single disc key, so ignored.cue must not appear. Relative names
    // are joined to the folder of the configuration, and an absolute one such as /abs/d2.cue is
    // kept.
    ASSERT_EQ(cfg.discs.size(), 2u);
    EXPECT_EQ(cfg.discs[0], fs::path(dir_) / "d1.cue");
    EXPECT_EQ(cfg.discs[1], fs::path("/abs/d2.cue"));
    // Serials keep their case, unlike disc_sha1, which is folded to lower case.
    EXPECT_EQ(cfg.disc_serials, (std::vector<std::string>{"SLUS-00001", "slus-00002"}));
    // A disc_crc of 0 is a legal value, so a separate flag tells it from an absent key.
    EXPECT_TRUE(cfg.disc_crc_set);
    EXPECT_EQ(cfg.disc_crc, 0u);
    EXPECT_EQ(cfg.disc_sha1, "abcdef01");

    // [program] spelling, `rom`, a single `disc`, defaults.
    cfg = config_load_game_toml(write("game.toml", "[program]\nname = \"P\"\nrom = \"p.bin\"\ndisc = \"one.cue\"\n"
                                                   "load_address = \"0\"\nentry_pc = \"0\"\ntext_size = \"0\"\n"
                                                   "stack_base = \"0\"\n[recompiler]\nseeds = \"s\"\n"));
    EXPECT_EQ(cfg.name, "P");
    EXPECT_EQ(cfg.exe_path, fs::path(dir_) / "p.bin");
    EXPECT_EQ(cfg.players, 1);
    EXPECT_EQ(cfg.discs, std::vector<fs::path>{fs::path(dir_) / "one.cue"});
    EXPECT_FALSE(cfg.disc_crc_set);
    EXPECT_TRUE(cfg.disc_serials.empty());

    // Both spellings: [game] is the one read.
    cfg = config_load_game_toml(write("game.toml", std::string(k_game_table) + "[program]\nname = \"Other\"\n"));
    EXPECT_EQ(cfg.name, "Demo");
}

// Checks where the four load values come from: a key first, then the header, then a fallback where
// there is one. entry_pc falls back to load_address and stack_base to CONFIG_DEFAULT_STACK_BASE,
// while load_address and text_size have none and stop the load. The size from the header is
// rounded up, 0x1234 giving 0x2000, but a size from a key stays as written, such as 0x10 or 3.
TEST_F(GameToml, HeaderAutoDetect) {
    write("game.exe", exe_bytes(0x80010000, 0x80010800, 0x1234, 0x801FFE00));
    write("zero_sp.exe", exe_bytes(0x80020000, 0x80020000, 0x2000, 0, 0x801FF000));
    const std::string head = "[game]\nname = \"x\"\n";
    struct Case {
        const char* what;
        std::string keys;
        u32 load, entry, size, stack;
    };
    const Case cases[] = {
        {"all from the header", "exe = \"game.exe\"\n", 0x80010000, 0x80010800, 0x2000, 0x801FFE00},
        {"saved SP 0 gives the default, whatever 0x30 holds", "exe = \"zero_sp.exe\"\n", 0x80020000, 0x80020000,
         0x2000, CONFIG_DEFAULT_STACK_BASE},
        {"keys win over the header", "exe = \"game.exe\"\nload_address = \"0x80030000\"\ntext_size = \"0x10\"\n",
         0x80030000, 0x80010800, 0x10, 0x801FFE00},
        {"all four given: the executable is never opened",
         "exe = \"none.exe\"\nload_address = \"1\"\nentry_pc = \"2\"\ntext_size = \"3\"\nstack_base = \"4\"\n", 1, 2, 3,
         4},
        {"only stack_base missing, unreadable executable",
         "exe = \"none.exe\"\nload_address = \"1\"\nentry_pc = \"2\"\ntext_size = \"3\"\n", 1, 2, 3,
         CONFIG_DEFAULT_STACK_BASE},
        {"entry_pc falls back to load_address", "exe = \"none.exe\"\nload_address = \"0x80040000\"\ntext_size = \"3\"\n",
         0x80040000, 0x80040000, 3, CONFIG_DEFAULT_STACK_BASE},
    };
    for (const Case& c : cases) {
        GameConfig cfg = config_load_game_toml(write("game.toml", head + c.keys + "[recompiler]\nseeds = \"s\"\n"));
        EXPECT_EQ(cfg.load_address, c.load) << c.what;
        EXPECT_EQ(cfg.entry_pc, c.entry) << c.what;
        EXPECT_EQ(cfg.text_size, c.size) << c.what;
        EXPECT_EQ(cfg.stack_base, c.stack) << c.what;
    }
    // An invalid executable counts as no executable.
    std::string bad = exe_bytes(0x80010000, 0x80010000, 0x100, 0);
    // One wrong byte in the signature makes the header invalid. The file exists, yet the outcome
    // must be the same message as for a missing executable.
    bad[0] = 'X';
    write("bad.exe", bad);
    EXPECT_EQ(error_of_file(head + "exe = \"bad.exe\"\n"),
              "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");
}

TEST_F(GameToml, NetplayDefaultsWithoutTable) {
    GameConfig cfg = load("");
    EXPECT_FALSE(cfg.require_cue);
    EXPECT_EQ(cfg.required_tracks, 0);
    // Absence needs its own flag here because 0 is a value that can be given, as NetplayAccepted
    // does.
    EXPECT_FALSE(cfg.required_leadout_lba_set);
    EXPECT_TRUE(cfg.local_viewport.empty());
    EXPECT_TRUE(cfg.local_viewport_width_sites.empty());
    EXPECT_FALSE(cfg.content_negotiation);
}

// The viewport texts and the required_disc_fp values are folded to lower case, so mixed spellings
// are accepted. A required_tracks of 4294967298 is 2^32 + 2, which leaves 2.
TEST_F(GameToml, NetplayAccepted) {
    GameConfig cfg = load("[netplay]\ncontent_negotiation = true\nrequire_cue = true\nrequired_tracks = 4294967298\n"
                          "required_leadout_lba = 0\nrequired_disc_fp = \"ABCD\"\nrequired_disc_fps = [\"EF\", \"gh\"]\n"
                          "local_viewport = \"Vertical_Split\"\nlocal_viewport_aspect = \"ADAPTIVE\"\n"
                          "local_viewport_renderer = \"Projection\"\n"
                          "local_viewport_width_sites = [\"0xA07FFFFC\", \"0x80012340\", \"00012344\"]\n"
                          "local_viewport_state_addr = \"0x80001000\"\nlocal_viewport_state_values = [\"1\", \"2\"]\n");
    EXPECT_TRUE(cfg.content_negotiation);
    EXPECT_TRUE(cfg.require_cue);
    EXPECT_EQ(cfg.required_tracks, 2);   // low 32 bits
    EXPECT_TRUE(cfg.required_leadout_lba_set);
    EXPECT_EQ(cfg.required_leadout_lba, 0);
    EXPECT_EQ(cfg.required_disc_fp, "abcd");
    EXPECT_EQ(cfg.required_disc_fps, (std::vector<std::string>{"ef", "gh"}));
    EXPECT_EQ(cfg.local_viewport, "vertical_split");
    EXPECT_EQ(cfg.local_viewport_aspect, "adaptive");
    EXPECT_EQ(cfg.local_viewport_renderer, "projection");
    // Sites are stored in written order and keep their segment bits. 0xA07FFFFC lies at physical
    // 0x7FFFFC, the last aligned word below the 0x800000 limit that the refusal test touches.
    EXPECT_EQ(cfg.local_viewport_width_sites, (std::vector<u32>{0xA07FFFFC, 0x80012340, 0x00012344}));
    EXPECT_EQ(cfg.local_viewport_state_addr, 0x80001000u);
    EXPECT_EQ(cfg.local_viewport_state_values, (std::vector<u32>{1, 2}));

}

namespace {
// Builds a list of distinct, aligned addresses from 0x80010000 in steps of 4, so that apart from
// its length nothing in it gives a reason for refusal. With a count of 17 the last one is
// 0x80010040.
std::string site_list(int count) {
    std::string s = "local_viewport_width_sites = [";
    char text[16];
    for (int i = 0; i < count; ++i) {
        std::snprintf(text, sizeof text, "0x%08X", 0x80010000u + (u32)i * 4);
        s += (i ? ", \"" : "\"") + std::string(text) + "\"";
    }
    return s + "]\n";
}
}  // namespace

// An unknown value is reported before a missing local_viewport: 4:3 gives the list of choices,
// whereas the valid 16:9 gives the message that local_viewport is required. A site is refused when
// it is not a multiple of 4, as 0x80012342, or when its physical part reaches 0x800000. Two sites
// are duplicates when they name one physical address, so 0x80012340 and 0x00012340 clash although
// accepted sites keep their segment bits.
TEST_F(GameToml, NetplayRefused) {
    const std::string vp = "local_viewport = \"vertical_split\"\n";
    // Contains vp as well, because the projection renderer is refused without local_viewport. Rows
    // starting with this text get as far as the checks on the sites themselves.
    const std::string proj = vp + "local_viewport_renderer = \"projection\"\n";
    const struct {
        std::string body;
        const char* want;
    } cases[] = {
        {"local_viewport = \"Horizontal\"\n", "[netplay] local_viewport must be \"vertical_split\", got 'horizontal'"},
        {"local_viewport_aspect = \"16:9\"\n", "[netplay] local_viewport_aspect requires local_viewport"},
        {"local_viewport_aspect = \"4:3\"\n",
         "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or \"adaptive\", got '4:3'"},
        {vp + "local_viewport_renderer = \"\"\n",
         "[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got ''"},
        {"local_viewport_renderer = \"projection\"\n", "[netplay] local_viewport_renderer requires local_viewport"},
        {vp + site_list(1), "[netplay] local_viewport_width_sites requires projection renderer"},
        {vp + "local_viewport_renderer = \"native_wide\"\n" + site_list(1),
         "[netplay] local_viewport_width_sites requires projection renderer"},
        {proj + site_list(17), "[netplay] local_viewport_width_sites supports at most 16 sites"},
        {proj + "local_viewport_width_sites = [\"0x80012342\"]\n",
         "[netplay] local_viewport_width_sites requires aligned main RAM addresses"},
        {proj + "local_viewport_width_sites = [\"0x80800000\"]\n",
         "[netplay] local_viewport_width_sites requires aligned main RAM addresses"},
        {proj + "local_viewport_width_sites = [\"0x80012340\", \"0x00012340\"]\n",
         "[netplay] duplicate local_viewport_width_sites address"},
        {proj + "local_viewport_width_sites = [\"0x10\", \"zz\"]\n",
         "config field 'netplay.local_viewport_width_sites': expected hex string, got 'zz' (stoul: no conversion)"},
        {vp + "local_viewport_state_values = [\"1\"]\n",
         "[netplay] local_viewport_state_addr and local_viewport_state_values must be set together"},
        {"local_viewport_state_addr = \"1\"\nlocal_viewport_state_values = [\"1\"]\n",
         "[netplay] local_viewport_state_addr requires local_viewport"},
        {vp + "local_viewport_state_addr = \"1\"\nlocal_viewport_state_values = []\n",
         "[netplay] local_viewport_state_values must not be empty"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of("[netplay]\n" + c.body), c.want) << c.body;

    GameConfig cfg = load("[netplay]\n" + proj + site_list(16));
    EXPECT_EQ(cfg.local_viewport_width_sites.size(), 16u);
}
