// mkexe: turns a statically linked 32-bit little-endian MIPS ELF into a
// PS-X EXE.
//
//   mkexe [--stack ADDR] IN.elf OUT.exe
//
// The loadable segments' file bytes become the text image (from the lowest
// segment address, gaps and the tail padded with zeros to a multiple of
// 2048 bytes); the memory beyond the file bytes of the last segment becomes
// the BSS. The entry PC is the ELF entry, gp the value of the symbol `_gp`
// when the ELF has one (else 0), and the initial stack ADDR (default 0: the
// loader picks one). The result is checked with the runtime's own EXE
// validator and written under a temporary name, then renamed into place.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/boot/exe_image.h"
#include "platform/atomic_file.h"
#include "platform/le_bytes.h"

namespace {

constexpr u32 PT_LOAD = 1;
constexpr u32 SHT_SYMTAB = 2;
constexpr u32 EM_MIPS = 8;
constexpr u32 MAX_TEXT = 0x800000;   // the main-RAM window

int usage() {
    std::fprintf(stderr, "usage: mkexe [--stack ADDR] IN.elf OUT.exe\n");
    return 2;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "mkexe: %s\n", why.c_str());
    return 1;
}

struct Elf {
    const std::vector<u8>& b;
    bool has(u64 off, u64 len) const { return off <= b.size() && len <= b.size() - off; }
    u32 w32(u64 off) const { return le_get_u32(b.data() + off); }
    u32 w16(u64 off) const { return le_get_u16(b.data() + off); }
};

struct Segment {
    u32 vaddr, filesz, memsz, offset;
};

void put32(u8* p, u32 v) { le_put_u32(p, v); }

// The value of `_gp` from the symbol table, 0 when there is none.
u32 find_gp(const Elf& e) {
    const u32 shoff = e.w32(0x20), shentsize = e.w16(0x2E), shnum = e.w16(0x30);
    if (shentsize < 40 || !e.has(shoff, (u64)shentsize * shnum)) return 0;
    for (u32 i = 0; i < shnum; ++i) {
        const u64 sh = shoff + (u64)i * shentsize;
        if (e.w32(sh + 4) != SHT_SYMTAB) continue;
        const u32 off = e.w32(sh + 16), size = e.w32(sh + 20), link = e.w32(sh + 24);
        if (link >= shnum || !e.has(off, size)) continue;
        const u64 str_sh = shoff + (u64)link * shentsize;
        const u32 str_off = e.w32(str_sh + 16), str_size = e.w32(str_sh + 20);
        if (!e.has(str_off, str_size)) continue;
        for (u64 s = off; s + 16 <= (u64)off + size; s += 16) {
            const u32 name = e.w32(s);
            if (name + 4 > str_size) continue;
            if (std::memcmp(e.b.data() + str_off + name, "_gp", 4) == 0) return e.w32(s + 4);
        }
    }
    return 0;
}

bool read_segments(const Elf& e, std::vector<Segment>* out, std::string* error) {
    if (!e.has(0, 52) || std::memcmp(e.b.data(), "\x7f" "ELF", 4) != 0) return *error = "not an ELF file", false;
    if (e.b[4] != 1 || e.b[5] != 1) return *error = "not a 32-bit little-endian ELF", false;
    if (e.w16(0x12) != EM_MIPS) return *error = "not a MIPS ELF", false;
    const u32 phoff = e.w32(0x1C), phentsize = e.w16(0x2A), phnum = e.w16(0x2C);
    if (phentsize < 32 || !e.has(phoff, (u64)phentsize * phnum)) return *error = "program headers out of the file", false;
    for (u32 i = 0; i < phnum; ++i) {
        const u64 ph = phoff + (u64)i * phentsize;
        if (e.w32(ph) != PT_LOAD || e.w32(ph + 20) == 0) continue;
        Segment s{e.w32(ph + 8), e.w32(ph + 16), e.w32(ph + 20), e.w32(ph + 4)};
        if (s.filesz > s.memsz || !e.has(s.offset, s.filesz)) return *error = "segment data out of the file", false;
        out->push_back(s);
    }
    if (out->empty()) return *error = "no loadable segment", false;
    return true;
}

bool parse_u32(const char* text, u32* out) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 0);
    if (!*text || *end || v > 0xFFFFFFFFul) return false;
    *out = (u32)v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    u32 stack = 0;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stack") == 0 && i + 1 < argc) {
            if (!parse_u32(argv[++i], &stack)) return usage();
        } else if (argv[i][0] == '-' && argv[i][1]) {
            return usage();
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.size() != 2) return usage();

    std::ifstream in(files[0], std::ios::binary);
    if (!in) return fail("cannot read " + files[0]);
    const std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Elf elf{bytes};
    std::vector<Segment> segs;
    std::string error;
    if (!read_segments(elf, &segs, &error)) return fail(files[0] + ": " + error);

    u32 lo = 0xFFFFFFFFu, file_end = 0, mem_end = 0;
    for (const Segment& s : segs) {
        lo = std::min(lo, s.vaddr);
        if (s.filesz) file_end = std::max(file_end, s.vaddr + s.filesz);
        mem_end = std::max(mem_end, s.vaddr + s.memsz);
    }
    if (file_end <= lo) return fail(files[0] + ": no file bytes to load");
    if (file_end - lo > MAX_TEXT || mem_end - lo > MAX_TEXT) return fail(files[0] + ": image larger than main RAM");
    const u32 text_size = (file_end - lo + 2047) & ~2047u;

    std::vector<u8> exe(EXE_HEADER_SIZE + text_size, 0);
    for (const Segment& s : segs)
        if (s.filesz) std::memcpy(&exe[EXE_HEADER_SIZE + (s.vaddr - lo)], bytes.data() + s.offset, s.filesz);
    u8* h = exe.data();
    std::memcpy(h, "PS-X EXE", 8);
    put32(h + EXE_OFF_ENTRY_PC, elf.w32(0x18));
    put32(h + EXE_OFF_GP, find_gp(elf));
    put32(h + EXE_OFF_LOAD_ADDRESS, lo);
    put32(h + EXE_OFF_TEXT_SIZE, text_size);
    if (mem_end > file_end) {
        put32(h + EXE_OFF_BSS_ADDRESS, file_end);
        put32(h + EXE_OFF_BSS_SIZE, mem_end - file_end);
    }
    put32(h + EXE_OFF_STACK_BASE, stack);
    static const char marker[] = "Sony Computer Entertainment Inc. for North America area";
    std::memcpy(h + 0x4C, marker, sizeof marker - 1);

    // The runtime must accept what we write (an entry outside the text only warns).
    const ExeImage image = exe_parse_buffer(exe, &error);
    if (!image.valid) return fail(files[0] + ": " + error);
    if (!platform_write_file_atomic(files[1], exe.data(), exe.size(), &error)) return fail(error);
    return 0;
}
