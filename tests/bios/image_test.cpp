// Build checks of the built-in BIOS image: its size and identity against
// the translated module's descriptor, the code it holds (MIPS I only, no
// traps, RFE and system calls only where the runtime expects them), and
// the translated module covering every function of it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/abi/bios_backend.h"
#include "core/boot/game_profile.h"
#include "platform/hash_crc32.h"
#include "platform/hash_sha256.h"
#include "tests/bios/bios_paths.h"
#include "tools/recompiler/mips_decode.h"

namespace {

using recomp::Op;

// A path that cannot be opened gives an empty vector, not an error, so callers have to test for
// it: SetUp asserts on the image, and elf_functions turns an empty ELF into an empty list.
std::vector<u8> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Goes through memcpy because off need not be a multiple of 4, as with fields inside an ELF. The
// bytes land in host order, so the result is right on a little-endian host, and the caller must
// keep off + 4 within the vector.
u32 le32(const std::vector<u8>& b, size_t off) {
    u32 v;
    std::memcpy(&v, b.data() + off, 4);
    return v;
}
u16 le16(const std::vector<u8>& b, size_t off) {
    u16 v;
    std::memcpy(&v, b.data() + off, 2);
    return v;
}

// One function from the ELF symbol table; address is the linked address, which image_offset and
// dispatch_key translate.
struct Symbol {
    std::string name;
    u32 address;
    u32 size;
};

// The function symbols of a 32-bit little-endian ELF.
std::vector<Symbol> elf_functions(const std::vector<u8>& elf) {
    std::vector<Symbol> out;
    // 52 bytes is the size of an ELF32 header. The six bytes compared are the magic, class 1
    // (32-bit) and data encoding 1 (little-endian). The literal is split after \x7F because the E
    // of ELF is a hex digit and would otherwise join the escape.
    if (elf.size() < 52 || std::memcmp(elf.data(), "\x7F" "ELF\x01\x01", 6) != 0) return out;
    const u32 shoff = le32(elf, 32);
    const u16 shentsize = le16(elf, 46), shnum = le16(elf, 48);
    for (u32 i = 0; i < shnum; ++i) {
        const size_t sh = shoff + (size_t)i * shentsize;
        if (le32(elf, sh + 4) != 2) continue;   // SHT_SYMTAB
        // In a section header, offset 16 is the file offset, 20 the size and 24 the link. For a
        // symbol table the link is the index of the section with its strings, so the next line
        // reads that section's file offset.
        const u32 off = le32(elf, sh + 16), size = le32(elf, sh + 20), link = le32(elf, sh + 24);
        const u32 stroff = le32(elf, shoff + (size_t)link * shentsize + 16);
        // An ELF32 symbol takes 16 bytes; the condition leaves out a partial entry at the end of
        // the table.
        for (u32 s = 0; s + 16 <= size; s += 16) {
            // The low four bits of this byte are the symbol type and the high four the binding, so
            // masking with 15 accepts local and global functions alike.
            const u8 info = elf[off + s + 12];
            if ((info & 15) != 2) continue;   // STT_FUNC
            Symbol sym;
            sym.name = reinterpret_cast<const char*>(elf.data() + stroff + le32(elf, off + s));
            sym.address = le32(elf, off + s + 4);
            sym.size = le32(elf, off + s + 8);
            out.push_back(sym);
        }
    }
    return out;
}

// Image offset of a linked address (kernel at 0x500, shell at 0x80030000,
// ROM at 0xBFC00000), or ~0 when it is none of them.
u32 image_offset(u32 a) {
    // Upper bounds are exclusive. Kernel address 0x600 gives 0x1E4D4 + 0x100 = 0x1E5D4, and shell
    // address 0x80030010 gives 0xA510. The shell's part ends at 0x1E244, below the kernel's start,
    // so the two do not overlap in the image.
    if (a >= 0x500 && a < 0x4BA0) return 0x1E4D4 + (a - 0x500);
    if (a >= 0x80030000u && a < 0x80043D44u) return 0xA500 + (a - 0x80030000u);
    if (a >= 0xBFC00000u && a < 0xBFC80000u) return a - 0xBFC00000u;
    return ~0u;
}

// The dispatch key the runtime looks a function up by.
u32 dispatch_key(u32 a) {
    // Kernel code is keyed by its RAM address, but shell code by its physical ROM address:
    // 0x80030010 becomes 0x1FC0A510. Other addresses just lose their top three bits, as 0xBFC00180
    // becomes 0x1FC00180. The ranges must stay equal to those in image_offset.
    if (a >= 0x500 && a < 0x4BA0) return a;
    if (a >= 0x80030000u && a < 0x80043D44u) return 0x1FC0A500u + (a - 0x80030000u);
    return a & 0x1FFFFFFFu;
}

class BiosImage : public ::testing::Test {
protected:
    void SetUp() override {
        image = read_file(bios_image_path());
        functions = elf_functions(read_file(bios_elf_path()));
        ASSERT_FALSE(image.empty()) << bios_image_path();
        // The floor matters because the tests loop over this list: with an empty one, the checks
        // inside those loops would pass without looking at anything.
        ASSERT_GT(functions.size(), 100u) << bios_elf_path();
    }
    std::vector<u8> image;
    std::vector<Symbol> functions;
};

TEST_F(BiosImage, SizeAndIdentityMatchTheDescriptor) {
    // Fatal on purpose: the sum below reads whole words, and a size that is not a multiple of 4
    // would take le32 past the end.
    ASSERT_EQ(image.size(), 0x80000u);
    const BiosBackendInfo* info = cpu_builtin_bios_backend.info;
    EXPECT_EQ(crc32_compute(image.data(), image.size()), info->image_crc32);
    // Adds the little-endian words modulo 2^32; wrapping is part of the checksum.
    u32 sum = 0;
    for (size_t i = 0; i < image.size(); i += 4) sum += le32(image, i);
    EXPECT_EQ(sum, info->image_check2);
    u8 digest[32];
    sha256_compute(image.data(), image.size(), digest);
    EXPECT_EQ(sha256_hex(digest), info->image_sha256);
    EXPECT_STREQ(info->name, "OPENBIOS");
    EXPECT_EQ(info->builtin, 1u);
    EXPECT_EQ(info->rom_size, 0x80000u);
    EXPECT_EQ(info->kernel_start, 0x500u);
    EXPECT_EQ(info->kernel_end, 0x4BA0u);
    EXPECT_EQ(info->kernel_rom_offset, 0x1E4D4u);
    EXPECT_EQ(info->shell_entry, 0x30000u);
    EXPECT_EQ(info->deliver_event_ret, 0u) << "the event fast path stays off";
    EXPECT_EQ(cpu_builtin_bios_backend.patch_range_count, 0u);
    EXPECT_GT(cpu_builtin_bios_backend.function_range_count, 0u);
    EXPECT_LE(cpu_builtin_bios_backend.function_range_count, 4096u);
}

TEST_F(BiosImage, IsNotTheRetailImageTheGuardedFiltersKnow) {
    // The profile is switched on before it is read, and the last line leaves it off for tests that
    // run later in the same process.
    game_profile_set_enabled(true);
    const GameProfile* gp = game_profile();
    ASSERT_NE(gp, nullptr);
    EXPECT_NE(crc32_compute(image.data(), image.size()), gp->retail_bios_crc32);
    game_profile_set_enabled(false);
}

TEST_F(BiosImage, LayoutPutsEachRegionInItsWindow) {
    // Stays 0 when the symbol is absent, and the comparison below then fails: a MIPS J keeps the
    // top four bits of its region, so from 0xBFC00000 it cannot reach 0.
    u32 boot_start = 0;
    for (const Symbol& f : functions)
        if (f.name == "boot_start") boot_start = f.address;
    const recomp::Insn reset = recomp::decode(le32(image, 0));
    EXPECT_EQ(reset.op, Op::J);
    EXPECT_EQ(recomp::branch_target(reset, 0xBFC00000u), boot_start) << "the reset vector jumps to the boot code";
    const std::string version(reinterpret_cast<const char*>(image.data() + 0x7FF32));
    EXPECT_EQ(version.rfind("OpenBIOS", 0), 0u) << version;
    EXPECT_EQ(image[0x7FFFF], 0xFF) << "gaps are 0xFF";
    // Holds function start addresses, not names; the last check looks up the two ROM entry points
    // in it.
    std::set<u32> names;
    for (const Symbol& f : functions) {
        ASSERT_NE(image_offset(f.address), ~0u) << f.name;
        if (f.name == "custom_exit_jump") EXPECT_EQ(f.address, 0x500u);
        if (f.name == "bios_longjmp") EXPECT_EQ(f.address, 0xBFC23400u);
        if (f.name == "shell_main") EXPECT_EQ(f.address, 0x80030000u);
        // The end may equal 0x4BA0 because the window's upper bound is exclusive. ROM and shell
        // addresses are far above it and skip this check.
        if (f.address < 0x4BA0) EXPECT_LE(f.address + f.size, 0x4BA0u) << f.name;
        names.insert(f.address);
    }
    EXPECT_TRUE(names.count(0xBFC00000u) && names.count(0xBFC00180u)) << "reset and boot exception entries";
}

// Whether a system call's number (a0) is set just before it to 1..3.
bool syscall_number_ok(const std::vector<u8>& image, u32 off, u32 first) {
    // Walks back at most three instructions and stops at the function's first one; the same test
    // keeps off - 4 * back from wrapping below zero.
    for (u32 back = 1; back <= 3 && off >= first + 4 * back; ++back) {
        const recomp::Insn d = recomp::decode(le32(image, off - 4 * back));
        // A branch or jump in between means the number might be set on another path, so the search
        // gives up.
        if (recomp::has_delay_slot(d)) return false;
        // Bit 4 of the write mask is register $a0. The nearest instruction that writes it decides,
        // whatever came earlier.
        if (!(d.writes & (1u << 4))) continue;
        // Only a constant built from $zero counts: addiu $a0, $zero, 2 passes, while addiu $a0,
        // $a0, 1 fails on rs and a constant of 4 fails on the range.
        return (d.op == Op::Addiu || d.op == Op::Ori) && d.rs == 0 && d.imm >= 1 && d.imm <= 3;
    }
    return false;
}

TEST_F(BiosImage, CodeIsMipsOneWithoutTraps) {
    u32 words = 0, syscalls = 0, rfes = 0;
    for (const Symbol& f : functions) {
        const u32 first = image_offset(f.address);
        for (u32 off = first; off < first + f.size; off += 4, ++words) {
            const u32 w = le32(image, off);
            const recomp::Insn d = recomp::decode(w);
            ASSERT_NE(d.op, Op::Invalid) << f.name << std::hex << " 0x" << w << " at +0x" << off - first;
            // ADD, ADDI and SUB trap on signed overflow, unlike ADDU, ADDIU and SUBU, so they are
            // refused along with BREAK.
            EXPECT_TRUE(d.op != Op::Break && d.op != Op::Add && d.op != Op::Addi && d.op != Op::Sub)
                << f.name << ": " << recomp::op_name(d.op);
            if (d.op == Op::Rfe) {
                ++rfes;
                EXPECT_EQ(f.name, "return_from_exception") << "RFE outside the exception return";
            }
            if (d.op == Op::Syscall) {
                ++syscalls;
                EXPECT_TRUE(syscall_number_ok(image, off, first)) << f.name << ": a system call other than 1-3";
            }
        }
    }
    // Guards against symbols with size 0, for which the inner loop would check no code at all.
    EXPECT_GT(words, 2000u);
    EXPECT_EQ(rfes, 1u);
    EXPECT_EQ(syscalls, 3u) << "ChangeTh and the two critical-section calls";
}

TEST_F(BiosImage, EveryFunctionIsAKeyOfTheTranslatedTable) {
    std::ifstream in(bios_module_tables_path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty()) << bios_module_tables_path();
    std::set<u32> keys;
    // Matches one table row in the generated source: eight uppercase hex digits of key, then a
    // function name whose first letter is captured. Any change to how the tables are printed has
    // to be repeated here.
    const std::regex entry(R"(\{0x([0-9A-F]{8})u, 0u, ([fmr])_[0-9A-F]{8}\})");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it) {
        keys.insert((u32)std::stoul((*it)[1].str(), nullptr, 16));
        EXPECT_NE((*it)[2].str(), "m") << "a missing-target stub for 0x" << (*it)[1].str();
    }
    EXPECT_EQ(text.find("cpu_dispatch_miss("), std::string::npos) << "the module holds missing-target stubs";
    // If the pattern stops matching the table text, the test ends here instead of reporting nearly
    // every function as absent.
    ASSERT_GT(keys.size(), functions.size() / 2);
    for (const Symbol& f : functions)
        EXPECT_TRUE(keys.count(dispatch_key(f.address))) << f.name << " is not in the dispatch table";
}

}  // namespace
