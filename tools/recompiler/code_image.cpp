#include "tools/recompiler/code_image.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "core/boot/exe_image.h"

namespace recomp {
namespace {

constexpr u32 PHYS_MASK = 0x1FFFFFFF;

// ROM offset of a canonical BIOS address, false when it is none.
bool bios_offset(u32 canonical, u32* offset) {
    if (canonical >= KERNEL_RAM_LO && canonical < KERNEL_RAM_END) {
        *offset = KERNEL_ROM_OFFSET + (canonical - KERNEL_RAM_LO);
        return true;
    }
    if (canonical >= SHELL_LINK && canonical < SHELL_LINK + (SHELL_RAM_END - SHELL_RAM_LO)) {
        *offset = SHELL_ROM_OFFSET + (canonical - SHELL_LINK);
        return true;
    }
    if ((canonical & 0xFFF80000u) == 0xBFC00000u) {
        *offset = canonical - 0xBFC00000u;
        return true;
    }
    return false;
}

bool bios_canonical(u32 a, u32* canonical) {
    const u32 p = a & PHYS_MASK;
    if (p >= KERNEL_RAM_LO && p < KERNEL_RAM_END) {
        *canonical = p;
        return true;
    }
    if (p >= SHELL_RAM_LO && p < SHELL_RAM_END) {
        *canonical = SHELL_LINK + (p - SHELL_RAM_LO);
        return true;
    }
    if (p - BIOS_ROM_PHYS >= BIOS_ROM_SIZE) return false;
    const u32 off = p - BIOS_ROM_PHYS;
    if (off - KERNEL_ROM_OFFSET < KERNEL_RAM_END - KERNEL_RAM_LO) *canonical = KERNEL_RAM_LO + (off - KERNEL_ROM_OFFSET);
    else if (off - SHELL_ROM_OFFSET < SHELL_RAM_END - SHELL_RAM_LO) *canonical = SHELL_LINK + (off - SHELL_ROM_OFFSET);
    else *canonical = 0xBFC00000u + off;
    return true;
}

bool read_file(const std::string& path, std::vector<u8>* bytes, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = fmt::format("{}: cannot open the image", path);
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        *error = fmt::format("{}: read error", path);
        return false;
    }
    return true;
}

}  // namespace

bool image_load_bios(const std::string& path, CodeImage* out, std::string* error) {
    CodeImage image;
    image.kind = ModuleKind::Bios;
    image.path = path;
    if (!read_file(path, &image.bytes, error)) return false;
    if (image.bytes.size() < BIOS_ROM_SIZE) {
        *error = fmt::format("{}: truncated BIOS image: {} bytes, it ends at 0x{:08X} instead of 0x{:08X}", path,
                             image.bytes.size(), 0xBFC00000u + (u32)image.bytes.size(), 0xBFC00000u + BIOS_ROM_SIZE);
        return false;
    }
    if (image.bytes.size() > BIOS_ROM_SIZE) {
        *error = fmt::format("{}: {} bytes is more than a 512 KiB BIOS image", path, image.bytes.size());
        return false;
    }
    *out = std::move(image);
    return true;
}

bool image_load_exe(const std::string& path, CodeImage* out, std::string* error) {
    std::vector<u8> bytes;
    if (!read_file(path, &bytes, error)) return false;
    std::string why;
    ExeImage exe = exe_parse_buffer(bytes, &why);
    if (!exe.valid) {
        const u32 load = bytes.size() >= EXE_HEADER_SIZE ? exe_header_word(bytes.data(), EXE_OFF_LOAD_ADDRESS) : 0;
        if (bytes.size() >= EXE_HEADER_SIZE) {
            const u32 ends = load + (u32)(bytes.size() - EXE_HEADER_SIZE);
            *error = fmt::format("{}: {} (the file's text ends at 0x{:08X})", path, why, ends);
        } else {
            *error = fmt::format("{}: {} (the file holds {} bytes, less than the 2048-byte header)", path, why,
                                 bytes.size());
        }
        return false;
    }
    CodeImage image;
    image.kind = ModuleKind::Game;
    image.path = path;
    image.text_base = exe_header_word(exe.header, EXE_OFF_LOAD_ADDRESS);
    image.entry_pc = exe_header_word(exe.header, EXE_OFF_ENTRY_PC);
    image.bytes = std::move(exe.payload);
    image.source = image.bytes;
    if ((image.text_base & 3) || image.bytes.size() % 4) {
        *error = fmt::format("{}: text at 0x{:08X} of {} bytes is not whole instruction words", path, image.text_base,
                             image.bytes.size());
        return false;
    }
    *out = std::move(image);
    return true;
}

CodeImage image_from_words(ModuleKind kind, u32 base, const std::vector<u32>& words) {
    CodeImage image;
    image.kind = kind;
    image.path = "<words>";
    if (kind == ModuleKind::Bios) {
        image.bytes.assign(BIOS_ROM_SIZE, 0);
        u32 off = 0;
        bios_offset(base, &off);
        std::memcpy(image.bytes.data() + off, words.data(), words.size() * 4);
    } else {
        image.text_base = base;
        image.entry_pc = base;
        image.bytes.resize(words.size() * 4);
        std::memcpy(image.bytes.data(), words.data(), words.size() * 4);
    }
    return image;
}

bool image_canonical(const CodeImage& image, u32 a, u32* canonical) {
    if (image.kind == ModuleKind::Bios) return bios_canonical(a, canonical);
    const u32 lo = image.text_base & PHYS_MASK, p = a & PHYS_MASK;
    if (p - lo >= image.bytes.size()) return false;
    *canonical = (image.text_base & ~PHYS_MASK) | p;
    return true;
}

// Byte offset of a canonical word address in the image's bytes.
static bool word_offset(const CodeImage& image, u32 canonical, u32* off) {
    if (canonical & 3) return false;
    if (image.kind == ModuleKind::Bios) return bios_offset(canonical, off);
    *off = canonical - image.text_base;
    return *off < image.bytes.size();
}

bool image_word(const CodeImage& image, u32 canonical, u32* word) {
    u32 off;
    if (!word_offset(image, canonical, &off)) return false;
    std::memcpy(word, image.bytes.data() + off, 4);
    return true;
}

bool image_set_word(CodeImage& image, u32 canonical, u32 word) {
    u32 off;
    if (!word_offset(image, canonical, &off)) return false;
    std::memcpy(image.bytes.data() + off, &word, 4);
    return true;
}

u32 image_key(const CodeImage& image, u32 canonical) {
    if (image.kind == ModuleKind::Game) return canonical;
    if (canonical >= KERNEL_RAM_LO && canonical < KERNEL_RAM_END) return canonical;
    if (canonical >= SHELL_LINK && canonical < SHELL_LINK + (SHELL_RAM_END - SHELL_RAM_LO))
        return BIOS_ROM_PHYS + SHELL_ROM_OFFSET + (canonical - SHELL_LINK);
    return canonical & PHYS_MASK;
}

bool image_uncached(u32 canonical) { return canonical >= 0xA0000000u; }

std::string image_extent(const CodeImage& image) {
    if (image.kind == ModuleKind::Bios)
        return "the BIOS ROM 0xBFC00000..0xBFC7FFFF, the kernel 0x00000500..0x00004B9F or the shell "
               "0x80030000..0x80043D43";
    return fmt::format("the text 0x{:08X}..0x{:08X}", image.text_base,
                       image.text_base + (u32)image.bytes.size() - 1);
}

}  // namespace recomp
