// game_options.toml and the persistent game-options file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <toml/exception.hpp>

#include "config/game_options.h"
#include "config/persistent_options.h"
#include "core/bus/memory.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// Gives a test its own temporary folder, blank memory and helpers around the persistent-options
// table. That table belongs to the process rather than to the fixture, so a test that arms it
// would hand its fields to the next one if TearDown did not empty it.
class GameOptions : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_temp_dir(std::string("options-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        mem_reset_with_blank_bios();
    }
    void TearDown() override {
        config_load_persistent_options(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);   // empty table
        fs::remove_all(dir_);
    }
    fs::path path(const std::string& rel) const { return fs::path(dir_) / rel; }
    fs::path write(const std::string& rel, const std::string& text) const {
        // The stream is a temporary and closes at the end of this statement, so the text is
        // written out before the path is handed to the loader. Binary mode keeps the line endings
        // exactly as given.
        std::ofstream(path(rel), std::ios::binary) << text;
        return path(rel);
    }
    std::string read(const fs::path& p) const {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string error_of(const std::string& text) const {
        try {
            config_load_game_options(write("game_options.toml", text));
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(no error)";
    }

    // Arms the table with `names` at 0x80100000 + 4*i (one byte each unless
    // `sizes` says otherwise), range 0..3 when `ranged`.
    void arm(const std::vector<std::string>& names, const std::vector<i32>& sizes = {}, bool ranged = false,
             const std::vector<u32>& addrs = {}) {
        // The pointers refer to the caller's strings, which often are temporaries that end with
        // the call to arm, as do the arrays built here. A later save can work only if the loader
        // keeps copies of what it needs.
        std::vector<const char*> n;
        std::vector<u32> a;
        std::vector<i32> sz, lo, hi;
        for (size_t i = 0; i < names.size(); ++i) {
            n.push_back(names[i].c_str());
            a.push_back(i < addrs.size() ? addrs[i] : 0x80100000u + 4u * (u32)i);
            sz.push_back(i < sizes.size() ? sizes[i] : 1);
            lo.push_back(0);
            hi.push_back(3);
        }
        config_load_persistent_options(file().c_str(), a.data(), sz.data(), n.data(), ranged ? lo.data() : nullptr,
                                       ranged ? hi.data() : nullptr, (i32)names.size());
    }
    std::string file() const { return path("demo.options").string(); }

    std::string dir_;
};

const char k_header[] = "# Persistent game options (issue #5). Written by the runtime on exit.\nformat_version=1\n";

}  // namespace

// The first four calls must give an empty list without throwing: an empty path, a missing file, an
// empty file and a file without an [[option]] entry. Having no options is a normal state, not an
// error.
TEST_F(GameOptions, ListAccepted) {
    EXPECT_TRUE(config_load_game_options("").empty());
    EXPECT_TRUE(config_load_game_options(path("none.toml")).empty());
    EXPECT_TRUE(config_load_game_options(write("a.toml", "")).empty());
    EXPECT_TRUE(config_load_game_options(write("b.toml", "[other]\nx = 1\n")).empty());

    std::vector<GameOptionSpec> list = config_load_game_options(
        write("game_options.toml",
              "[[option]]\nname = \"speed\"\naddr = \"0x80100000\"\nsize = 1\n"
              "[[option]]\nname = \"mode\"\naddr = \"80100004\"\nsize = 2\ninit_store_pc = \"0x80012340\"\n"
              "max = 5\nmin = -2\n"
              "[[option]]\nname = \"volume\"\naddr = \"0x1\"\nsize = 4294967297\nmin = 9\n"
              "[[option]]\nname = \"big\"\naddr = \"0\"\nsize = 1\nmax = 9000000000\n"));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].name, "speed");
    EXPECT_EQ(list[0].addr, 0x80100000u);
    EXPECT_EQ(list[0].size, 1);
    EXPECT_FALSE(list[0].range_set);
    EXPECT_EQ(list[1].addr, 0x80100004u);   // with or without the prefix
    EXPECT_EQ(list[1].size, 2);
    EXPECT_EQ(list[1].init_store_pc, 0x80012340u);
    EXPECT_TRUE(list[1].range_set);
    EXPECT_EQ(list[1].min, -2);
    EXPECT_EQ(list[1].max, 5);
    // 4294967297 is 2^32 + 1, which leaves 1. The size passes the 1-or-2 check as that value, so
    // the check sees the shortened number.
    EXPECT_EQ(list[2].size, 1);             // low 32 bits
    EXPECT_FALSE(list[2].range_set);        // min without max is not read
    EXPECT_EQ(list[2].min, 0);
    EXPECT_EQ(list[3].max, 9000000000);     // the full 64 bits
}

TEST_F(GameOptions, ListRefused) {
    const struct {
        const char* text;
        std::string want;
    } cases[] = {
        {"[[option]]\nname = \"speed\"\naddr = \"0\"\nsize = 4\n", "game_options [[option]] 'speed' size must be 1 or 2: 4"},
        {"[[option]]\nname = \"mode\"\naddr = \"0\"\nsize = 1\nmax = 3\nmin = 5\n", "game_options 'mode' max (3) < min (5)"},
        {"[[option]]\nname = \"x\"\naddr = \"q\"\nsize = 1\n",
         "config field 'game_options [[option]] 'x' addr': expected hex string, got 'q' (stoul: no conversion)"},
        {"[[option]]\nname = \"x\"\naddr = \"0\"\nsize = 1\ninit_store_pc = \"\"\n",
         "config field 'game_options 'x' init_store_pc': expected hex string, got '' (stoul: no conversion)"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.want) << c.text;

    // Returns a callable instead of running the load, so the EXPECT_THROW lines run it through the
    // trailing (). These cases fix the exception type and leave its wording open.
    auto throws = [&](const std::string& text) {
        return [this, text] { config_load_game_options(write("game_options.toml", text)); };
    };
    EXPECT_THROW(throws("[[option]]\nname = \"x\"\naddr = 16\nsize = 1\n")(), toml::type_error);
    EXPECT_THROW(throws("[[option]]\nname = \"x\"\naddr = \"0\"\n")(), std::out_of_range);
    EXPECT_THROW(throws("[[option]]\naddr = \"0\"\nsize = 1\n")(), std::out_of_range);
    EXPECT_THROW(throws("option = 3\n")(), toml::type_error);
    EXPECT_THROW(throws("[[option]\n")(), std::runtime_error);   // a syntax error reaches the caller
}

// The opcode is in the top six bits, rs in bits 21-25, rt in bits 16-20 and the function code in
// the low six. In 0x24A50010 rs and rt are both 5, so ADDIU reads register 5; in 0x24050010 rs is
// 0 and 5 is merely the destination. LW and MULT use register 5 as well, yet must give false: the
// question covers ALU forms, not all readers. Register 32 must not wrap round to 0.
TEST(InsnReadsRegister, AluSources) {
    const struct {
        u32 insn, reg;
        bool want;
    } cases[] = {
        {0x24A50010, 5, true},    // ADDIU $a1, $a1, 16
        {0x24050010, 5, false},   // ADDIU writing $a1 only
        {0x38A50001, 5, true},    // XORI
        {0x3C050010, 5, false},   // LUI
        {0x00052080, 5, true},    // SLL rt
        {0x00A02080, 5, false},   // SLL: rs is not a source
        {0x00A52004, 5, true},    // SLLV
        {0x00A01027, 5, true},    // NOR rs
        {0x0005102B, 5, true},    // SLTU rt
        {0x00A51028, 5, false},   // function 0x28
        {0x00A50018, 5, false},   // MULT
        {0x8CA50000, 5, false},   // LW
        {0x00000000, 0, false},   // register 0 never
        {0x24A50010, 32, false},
    };
    for (const auto& c : cases) EXPECT_EQ(config_insn_reads_register(c.insn, c.reg), c.want) << std::hex << c.insn;
}

// An empty id falls back to a fixed name. A single dot and a space are allowed, while path
// separators of either kind, two dots in a row and control characters are refused, so that the
// result stays a plain file name. A refusal leaves the output string untouched.
TEST_F(GameOptions, FileNames) {
    std::string name;
    EXPECT_TRUE(config_persistent_options_file_name("", &name));
    EXPECT_EQ(name, "game.options");
    EXPECT_TRUE(config_persistent_options_file_name("SLUS-00001", &name));
    EXPECT_EQ(name, "SLUS-00001.options");
    EXPECT_TRUE(config_persistent_options_file_name("a.b c", &name));
    for (const char* id : {"a/b", "/etc/x", "a\\b", "..", "x..y", "a\nb", "tab\there", "del\x7f"}) {
        name = "unchanged";
        EXPECT_FALSE(config_persistent_options_file_name(id, &name)) << id;
        EXPECT_EQ(name, "unchanged");
    }
}

// Numbers follow the C prefixes: 0x10 is 16 and 010 is octal, so 8. Blanks before a number are
// skipped, but the name runs up to the '=' without trimming. Lines without '=' and unknown names
// are passed over. 77 is the fallback that marks a field as not loaded.
TEST_F(GameOptions, ReadsOnlyUsableLines) {
    write("demo.options",
          "# comment\n\nspeed = 3\nmode=0x10\nlevel=010\nunknown=1\nnothing\nvolume=  2\ndup=1\n");
    arm({"speed", "mode", "level", "volume", "dup", "dup"}, {}, false,
        {0x80100000, 0x80100004, 0x80100008, 0x8010000C, 0x80100010, 0x80100014});
    EXPECT_EQ(config_persistent_option_value(0x80100000, 77), 77u);   // "speed " is another key
    EXPECT_EQ(config_persistent_option_value(0x80100004, 77), 16u);
    EXPECT_EQ(config_persistent_option_value(0x00100008, 77), 8u);    // any segment form of the address
    EXPECT_EQ(config_persistent_option_value(0x8010000C, 77), 2u);
    EXPECT_EQ(config_persistent_option_value(0x80100010, 77), 1u);    // the first field of a name
    EXPECT_EQ(config_persistent_option_value(0x80100014, 77), 77u);
    EXPECT_EQ(config_persistent_option_value(0x80200000, 77), 77u);   // no such field
}

TEST_F(GameOptions, RangesAndNewerFormats) {
    write("demo.options", "speed=7\nmode=3\n");
    arm({"speed", "mode"}, {}, true);
    // The value is dropped, not clamped: clamping 7 would give 3, but the fallback 1 comes back.
    EXPECT_EQ(config_persistent_option_value(0x80100000, 1), 1u);   // 7 is outside 0..3
    EXPECT_EQ(config_persistent_option_value(0x80100004, 1), 3u);

    // A newer format: nothing is taken, and the file is left as it is.
    const std::string newer = "format_version=2\nspeed=1\n";
    write("demo.options", newer);
    arm({"speed"});
    EXPECT_EQ(config_persistent_option_value(0x80100000, 9), 9u);
    // A non-zero option would normally cause a save, so an unchanged file shows that the newer
    // format blocks writing as well.
    mem_host_write8(0x80100000, 5);
    config_save_persistent_options();
    EXPECT_EQ(read(file()), newer);
    // A version line after values stops the reading too.
    write("demo.options", "speed=1\nformat_version=2\n");
    arm({"speed"});
    // The speed=1 line stood before the version line and must still be discarded, so values
    // already read from a newer file do not survive.
    EXPECT_EQ(config_persistent_option_value(0x80100000, 9), 9u);
}

TEST_F(GameOptions, SaveRules) {
    // A first run whose options all stay 0 leaves no file.
    arm({"speed", "mode"});
    config_save_persistent_options();
    EXPECT_FALSE(fs::exists(file()));

    // A non-zero option: every field is written; a two-byte option at an
    // odd address combines that byte and the next, low byte first.
    mem_host_write8(0x80100001, 0x34);
    mem_host_write8(0x80100002, 0x12);
    mem_host_write8(0x80100004, 200);
    arm({"wide", "speed", "unused"}, {2, 1, 1}, false, {0x80100001, 0x80100004, 0x80100008});
    config_save_persistent_options();
    EXPECT_EQ(read(file()), std::string(k_header) + "wide=4660\nspeed=200\nunused=0\n");

    // Once loaded, it is written at every exit, zeros too.
    mem_reset_with_blank_bios();
    arm({"wide", "speed", "unused"}, {2, 1, 1}, false, {0x80100001, 0x80100004, 0x80100008});
    // Loaded values are kept apart from memory: the lookup gives 200 while the byte in blank
    // memory is still 0. The save takes its numbers from memory, so it now writes 0 over the
    // stored 200.
    EXPECT_EQ(config_persistent_option_value(0x80100004, 0), 200u);
    config_save_persistent_options();
    EXPECT_EQ(read(file()), std::string(k_header) + "wide=0\nspeed=0\nunused=0\n");
    // Replaced whole: no temporary file is left beside it.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);
}

TEST_F(GameOptions, OnlyTheFirst32FieldsPersist) {
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("o" + std::to_string(i));
    // The values run from 1 to 40, so no field equals the fallback 0, and neighbours can be told
    // apart. o31 holds 32 and is the last one kept.
    for (int i = 0; i < 40; ++i) mem_host_write8(0x80100000 + 4 * i, (u32)i + 1);
    arm(names);
    config_save_persistent_options();
    const std::string text = read(file());
    EXPECT_NE(text.find("o31=32\n"), std::string::npos);
    EXPECT_EQ(text.find("o32="), std::string::npos);
    // And back: the written values are the loaded ones.
    mem_reset_with_blank_bios();
    arm(names);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(config_persistent_option_value(0x80100000 + 4 * i, 0), (u32)i + 1) << i;
    EXPECT_EQ(config_persistent_option_value(0x80100000 + 4 * 32, 0), 0u);
}

// A 40-character name is stored as its first 31 characters, so names that differ only after that
// point would share a key in the file.
TEST_F(GameOptions, LongNamesAreCut) {
    const std::string longer(40, 'n');
    mem_host_write8(0x80100000, 1);
    arm({longer});
    config_save_persistent_options();
    EXPECT_EQ(read(file()), std::string(k_header) + std::string(31, 'n') + "=1\n");
}
