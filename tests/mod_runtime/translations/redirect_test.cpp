// The function-entry string redirect: which register values are read as
// strings, which strings are looked up, where the translated copies go and
// what ends them.
#include "mod_runtime/translations/xlate.h"
#include "tests/mod_runtime/translations/xlate_fixture.h"

using namespace xlate_test;

namespace {

// Not a multiple of 8, so the rounding shows: 0x801FFF04 & ~7 is 0x801FFF00, and 0x900 below that
// is 0x801FF600.
constexpr u32 k_sp = 0x801FFF04;
constexpr u32 k_scratch = 0x801FF600;   // (sp & ~7) - 0x900
// The sources lie 0x1000 bytes apart, more than the longest string used here, so they cannot run
// into each other.
constexpr u32 k_src = 0x80020000;
constexpr u32 k_src2 = 0x80021000;
constexpr u32 k_src3 = 0x80022000;

class XlateRedirect : public XlateFixture {
  protected:
    // One call with these argument registers; the registers after it.
    std::vector<u32> call(std::vector<u32> args, u32 sp = k_sp) {
        CpuContext ctx{};
        // Registers not given are passed as zero. The loop needs exactly four values and relies on
        // a0 to a3 being neighbours in the register array.
        args.resize(4, 0);
        for (u32 i = 0; i < 4; ++i) ctx.gpr[GPR_A0 + i] = args[i];
        ctx.gpr[GPR_SP] = sp;
        // The hook changes the context in place, so a redirect shows as a changed argument
        // register.
        xlate_hook_function_entry(&ctx, 0x80010000);
        return {ctx.gpr[GPR_A0], ctx.gpr[GPR_A1], ctx.gpr[GPR_A2], ctx.gpr[GPR_A3]};
    }
    u32 call_a0(u32 a0, u32 sp = k_sp) { return call({a0}, sp)[0]; }
};

const std::vector<u8> k_hi_src = {0x82, 0xA0, 0x82, 0xA2};
// "Hi" as it is written to the guest: full-width Shift-JIS letters, two bytes each, high byte
// first. H is 82 67 and i is 82 89.
const std::vector<u8> k_hi_copy = {0x82, 0x67, 0x82, 0x89};

}  // namespace

TEST_F(XlateRedirect, AKnownStringIsPointedAtATranslatedCopyBelowTheStack) {
    write("a.toml", entry_toml("82a082a2", "Hi"));
    load();
    put(k_src, {0x82, 0xA0, 0x82, 0xA2, 0x00});
    EXPECT_EQ(call_a0(k_src), k_scratch);
    EXPECT_EQ(get(k_scratch, 5), (std::vector<u8>{0x82, 0x67, 0x82, 0x89, 0x00}));
    EXPECT_EQ(get(k_src, 5), (std::vector<u8>{0x82, 0xA0, 0x82, 0xA2, 0x00}));
    // Again a moment later; a pointer into the copy is not read as a source,
    // even where the copy's bytes are themselves a known source.
    write("a.toml", entry_toml("82a082a2", "Hi") + entry_toml(to_hex(k_hi_copy), "Loop"));
    load();
    // Spoils the old copy, so the bytes checked below must have been written again.
    put(k_scratch, {0});
    EXPECT_EQ(call_a0(k_src), k_scratch);
    EXPECT_EQ(call_a0(k_scratch), k_scratch);
    // The register alone proves little, since a translation of the copy would land at k_scratch
    // too. The bytes still spelling "Hi" and not "Loop" show that the pointer into the copy was
    // passed over.
    EXPECT_EQ(get(k_scratch, 5), (std::vector<u8>{0x82, 0x67, 0x82, 0x89, 0x00}));
    // The same string in another segment (uncached) is the same RAM.
    EXPECT_EQ(call_a0(0xA0020000), k_scratch);
    // Applying off: nothing is looked at.
    xlate_state().apply = false;
    EXPECT_EQ(call_a0(k_src), k_src);
}

// Each string in the table has an entry, so a refusal comes from the scan and not from a failed
// lookup. AB and 81 40, two bytes each, are too short. The control byte 07 rules a string out when
// it ends in 00 but not when it ends in FF FF.
TEST_F(XlateRedirect, OnlyStringsThatLookLikeTextAreLookedUp) {
    write("a.toml", entry_toml("4142", "two") + entry_toml("414243", "three") + entry_toml("8140", "one double") +
                        entry_toml("8140814a", "two doubles") + entry_toml("41420743", "bell") +
                        entry_toml("07414243", "bell first"));
    load();
    const struct {
        const char* what;
        std::vector<u8> text;
        bool redirected;
    } cases[] = {
        {"two ASCII letters", {'A', 'B', 0}, false},
        {"three ASCII letters", {'A', 'B', 'C', 0}, true},
        {"one double-byte character", {0x81, 0x40, 0}, false},
        {"two double-byte characters", {0x81, 0x40, 0x81, 0x4A, 0}, true},
        {"a control byte", {'A', 'B', 0x07, 'C', 0}, false},
        {"a control byte before FF FF", {'A', 'B', 0x07, 'C', 0xFF, 0xFF}, true},
        {"starts with a control byte", {0x07, 'A', 'B', 'C', 0}, false},
    };
    for (const auto& c : cases) {
        put(k_src, c.text);
        EXPECT_EQ(call_a0(k_src) == k_scratch, c.redirected) << c.what;
    }
    // With this switch a control byte is accepted before a 00 end as well. The fixture's SetUp
    // turns it off again for the next test.
    runtime_switches.xlate_allow_nul = true;
    put(k_src, {'A', 'B', 0x07, 'C', 0});
    EXPECT_EQ(call_a0(k_src), k_scratch) << "PSX_XLATE_ALLOW_NUL";
    // Outside RAM, or no text where the pointer points.
    EXPECT_EQ(call_a0(0x1F800000), 0x1F800000u);
    // This address is exactly 8 MiB, the first one past the RAM window.
    EXPECT_EQ(call_a0(0x00800000), 0x00800000u);
}

// Unlike 07 in the test above, 10 and 0A do not stop the scan. They are part of the lookup key, so
// an entry's src_hex must contain them.
TEST_F(XlateRedirect, TheGameControlCodesAndLineFeedsStayInTheSource) {
    write("a.toml", entry_toml("41100a4243", "ok"));
    load();
    put(k_src, {'A', 0x10, 0x0A, 'B', 'C', 0});
    EXPECT_EQ(call_a0(k_src), k_scratch);
}

// An entry marked nul takes over whichever end the source had, 00 or FF FF. The other two are
// fixed: ffff writes FF FF after a 00 source, and none still ends the copy, with a single 00.
TEST_F(XlateRedirect, TheEndMarkFollowsTheSourceUnlessTheEntryNamesOne) {
    const struct {
        const char* term;
        std::vector<u8> source_end;
        std::vector<u8> copy;
    } cases[] = {
        {"nul", {0x00}, {0x82, 0x67, 0x82, 0x89, 0x00, 0xEE}},
        {"nul", {0xFF, 0xFF}, {0x82, 0x67, 0x82, 0x89, 0xFF, 0xFF}},
        {"none", {0xFF, 0xFF}, {0x82, 0x67, 0x82, 0x89, 0x00, 0xEE}},
        {"ffff", {0x00}, {0x82, 0x67, 0x82, 0x89, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        write("a.toml", entry_toml("82a082a2", "Hi", std::string("term = \"") + c.term + "\""));
        load();
        std::vector<u8> src = k_hi_src;
        src.insert(src.end(), c.source_end.begin(), c.source_end.end());
        put(k_src, src);
        // The filler shows how long the end mark is: a surviving EE in the sixth byte means one
        // byte was written, not two.
        put(k_scratch, std::vector<u8>(8, 0xEE));
        EXPECT_EQ(call_a0(k_src), k_scratch) << c.term;
        EXPECT_EQ(get(k_scratch, 6), c.copy) << c.term << " after " << c.source_end.size();
    }
}

TEST_F(XlateRedirect, LengthLimitsOfSourcesAndCopies) {
    // The two sources use different letters, so a 512-byte source cut short by one could not match
    // the 511-byte entry by accident.
    const std::string src511(511, 'A'), src512(512, 'B');
    write("a.toml", entry_toml(to_hex(bytes(src511)), "long source") + entry_toml(to_hex(bytes(src512)), "too long") +
                        entry_toml("414243", std::string(256, 'x')) + entry_toml("444546", std::string(257, 'x')));
    load();
    put(k_src, bytes(src511 + '\0'));
    EXPECT_EQ(call_a0(k_src), k_scratch) << "511-byte source";
    put(k_src, bytes(src512 + '\0'));
    EXPECT_EQ(call_a0(k_src), k_src) << "512-byte source";
    put(k_src, bytes(std::string("ABC") + '\0'));
    EXPECT_EQ(call_a0(k_src), k_scratch) << "512 encoded bytes";
    // 256 letters take 512 bytes, so the last x (82 98) sits at offset 510 and the end mark at
    // 512. One letter more makes 514 bytes, and the register is left alone.
    EXPECT_EQ(get(k_scratch + 510, 3), (std::vector<u8>{0x82, 0x98, 0x00}));
    put(k_src, bytes(std::string("DEF") + '\0'));
    EXPECT_EQ(call_a0(k_src), k_src) << "514 encoded bytes";
    // A source that runs into the end of the 8 MiB window ends there.
    mem_set_ram_expansion(true);
    mem_apply_ram_size();
    // ABC fills the last three bytes, 0x807FFFFD to 0x807FFFFF, with no end mark behind it, and is
    // still found as a whole string.
    put(0x807FFFFD, bytes("ABC"));
    EXPECT_EQ(call_a0(0x807FFFFD), k_scratch);
}

TEST_F(XlateRedirect, AStackPointerTooLowPreventsEveryRedirect) {
    write("a.toml", entry_toml("82a082a2", "Hi"));
    load();
    put(k_src, {0x82, 0xA0, 0x82, 0xA2, 0x00});
    // The limit lies between these two values: 0x80000FFC is refused, while 0x80001000 is accepted
    // and puts its copy at 0x80001000 - 0x900 = 0x80000700.
    EXPECT_EQ(call_a0(k_src, 0x80000FFC), k_src);
    EXPECT_EQ(call_a0(k_src, 0x80001000), 0x80000700u);
    // 0x80800A00 - 0x900 is 0x80800100, beyond the window's end at 0x80800000.
    EXPECT_EQ(call_a0(k_src, 0x80800A00), k_src) << "scratch space past the 8 MiB window";
}

TEST_F(XlateRedirect, RegistersOfOneCallEachKeepTheirOwnCopy) {
    write("a.toml", entry_toml("82a082a2", "Hi") + entry_toml("414243", "Yo") + entry_toml("444546", "Ok"));
    load();
    put(k_src, {0x82, 0xA0, 0x82, 0xA2, 0x00});
    put(k_src2, bytes(std::string("ABC") + '\0'));
    put(k_src3, bytes(std::string("DEF") + '\0'));
    // a0 is no string; a1..a3 are.
    const std::vector<u32> regs = call({8, k_src, k_src2, k_src3});
    // Slots go to redirected strings in turn, not to register numbers, so a1 gets the first one
    // because a0 was passed over. A slot is 0x208 = 520 bytes, enough for 512 encoded bytes and a
    // two-byte end mark; in a shared slot a later copy would overwrite an earlier one.
    EXPECT_EQ(regs, (std::vector<u32>{8, k_scratch, k_scratch + 0x208, k_scratch + 2 * 0x208}));
    EXPECT_EQ(get(k_scratch, 5), (std::vector<u8>{0x82, 0x67, 0x82, 0x89, 0x00}));
    EXPECT_EQ(get(k_scratch + 0x208, 5), (std::vector<u8>{0x82, 0x78, 0x82, 0x8F, 0x00}));
    EXPECT_EQ(get(k_scratch + 0x410, 5), (std::vector<u8>{0x82, 0x6E, 0x82, 0x8B, 0x00}));
}
