/*
 * Checks the loader of BIOS profiles from both sides: one full text whose loaded fields are
 * compared one by one, and a row of faulty texts that must each throw an exact message. Both tests
 * write their TOML through the ConfigDir fixture, and relative paths in a profile are expected to
 * resolve against that directory. The full text leaves some keys out on purpose, so the first test
 * also fixes the defaults.
 */
#include "config/bios_profile.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/config/config_fixture.h"

namespace fs = std::filesystem;

using BiosProfileFile = ConfigDir;

TEST_F(BiosProfileFile, LoadsEveryTable) {
    BiosProfile p = config_load_bios_profile(write(
        "bios.toml", "[program]\nname = \"OpenBIOS\"\nid = \"ob\"\nrom = \"bios/openbios.BIN\"\n"
                     "load_address = \"0xBFC00000\"\ntext_size = \"0x80000\"\n"
                     "[image]\nsha256 = \"ab\"\nredistributable = true\n"
                     "[recompiler]\nseeds = \"seeds.txt\"\nstrict = false\n"
                     "[[recompiler.bios_vectors]]\nram_addr = \"0xA0\"\nindex_reg = 9\ntable_rom_addr = \"0xBFC10000\"\n"
                     "table_count = 192\n"
                     "[[recompiler.bios_aliases]]\nram_addr = \"0x500\"\ntarget_key = \"0x1FC1E4D4\"\n"
                     "[recompiler.address_model]\nnormalize_mask = \"0x1FFFFFFF\"\n"
                     "[[recompiler.address_model.copy]]\nname = \"kernel\"\nrom_lo = \"0xBFC1E4D4\"\n"
                     "rom_hi = \"0xBFC23000\"\nram_lo = \"0x500\"\nruntime_base = \"0x500\"\ndispatch_key = \"ram\"\n"
                     "kernel_bless = true\n"
                     "[[recompiler.install_slots]]\nram_addr = \"0xA0\"\n"
                     "[[recompiler.install_slots]]\nram_addr = \"0xB0\"\nlen = \"0x20\"\nresume = \"none\"\n"
                     "[recompiler.runtime_exports]\nshell_entry_phys = \"0x30000\"\n"));
    EXPECT_EQ(p.name, "OpenBIOS");
    // Relative to the directory of the profile, not to the working directory of the test.
    EXPECT_EQ(p.rom_path, fs::path(dir_) / "bios/openbios.BIN");
    EXPECT_EQ(p.load_address, 0xBFC00000u);
    // The text has no entry point, so it falls back to load_address.
    EXPECT_EQ(p.entry_pc, 0xBFC00000u);
    EXPECT_EQ(p.text_size, 0x80000u);
    EXPECT_TRUE(p.redistributable);
    EXPECT_EQ(p.seeds_path, fs::path(dir_) / "seeds.txt");
    // Not given in the text: the default is a folder named generated next to the profile.
    EXPECT_EQ(p.out_dir, fs::path(dir_) / "generated");
    EXPECT_FALSE(p.strict);
    // Also a default. It matches the rom's file name without its extension and is not taken from
    // the id, ob.
    EXPECT_EQ(p.out_stem, "openbios");
    ASSERT_EQ(p.bios_vectors.size(), 1u);
    EXPECT_EQ(p.bios_vectors[0].table_count, 192);
    // An absent table_ram_addr reads as 0.
    EXPECT_EQ(p.bios_vectors[0].table_ram_addr, 0u);
    ASSERT_EQ(p.copies.size(), 1u);
    EXPECT_TRUE(p.copies[0].kernel_bless);
    ASSERT_EQ(p.install_slots.size(), 2u);
    // The first slot gives only ram_addr and so shows the defaults, 16 bytes and "jalr"; the
    // second shows that resume can be overridden.
    EXPECT_EQ(p.install_slots[0].len, 16u);
    EXPECT_EQ(p.install_slots[0].resume, "jalr");
    EXPECT_EQ(p.install_slots[1].resume, "none");
    EXPECT_EQ(p.shell_entry_phys, 0x30000u);
    // The exports table sets only shell_entry_phys; an export left out is 0.
    EXPECT_EQ(p.deliver_event_ret, 0u);
}

TEST_F(BiosProfileFile, Refusals) {
    const std::string f = path("bios.toml");
    // The smallest program block the loader accepts: alone it gets as far as the complaint about
    // [recompiler], so the later cases can append one fault to it.
    const std::string program = "[program]\nname = \"b\"\nrom = \"b.bin\"\nload_address = \"0\"\ntext_size = \"4\"\n";
    // The texts go roughly one step further into the load each time. [game] passes as another name
    // for [program], since its message is about the absent rom. The dispatch key is
    // case-sensitive, so RAM is refused, and a slot address written 0xa0 is reported as
    // 0x000000A0.
    const struct {
        std::string text;
        std::string want;
    } cases[] = {
        {"[runtime]\n",
         f + ": a BIOS profile has no [runtime] block — it describes an image, not a preference. Runtime options "
             "belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
             "[recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret enables the "
             "kernel-call HLE tier.)"},
        {"x = 1\n", f + ": missing [program] (or [game]) block"},
        {"[game]\nname = \"b\"\n", f + ": [program] missing 'rom' or 'exe' field"},
        {program, f + ": missing [recompiler] block"},
        {program + "[recompiler]\n", f + ": [recompiler] missing 'seeds' field"},
        {program + "[recompiler]\nseeds = \"s\"\n[recompiler.address_model]\nnormalize_mask = \"0xFFFFFFFF\"\n",
         f + ": address_model.normalize_mask must be 0x1FFFFFFF"},
        {program + "[recompiler]\nseeds = \"s\"\n[[recompiler.address_model.copy]]\nname = \"k\"\nrom_lo = \"0\"\n"
                   "rom_hi = \"0\"\nram_lo = \"0\"\nruntime_base = \"0\"\ndispatch_key = \"RAM\"\n",
         f + ": address_model.copy 'k': dispatch_key must be \"ram\" or \"rom\", got 'RAM'"},
        {program + "[recompiler]\nseeds = \"s\"\n[[recompiler.install_slots]]\nram_addr = \"0xa0\"\nresume = \"jr\"\n",
         f + ": install_slots 0x000000A0: resume must be \"jalr\", \"fallthrough\" or \"none\", got 'jr'"},
    };
    for (const auto& c : cases) {
        write("bios.toml", c.text);
        try {
            config_load_bios_profile(f);
            // Reached only when the load accepts the text. It records a failure without throwing,
            // so the loop goes on to the next case.
            ADD_FAILURE() << c.text;
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.want) << c.text;
        }
    }
    try {
        config_load_bios_profile(path("none.toml"));
        // A file that does not exist must throw std::runtime_error; another exception type would
        // escape this catch and fail the test. Here the path ends the message instead of starting
        // it.
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "config file not found: " + path("none.toml"));
    }
}
