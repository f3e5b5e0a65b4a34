// The code the translator reads: a PS-X EXE's text (game and overlay code)
// or a 512 KiB BIOS ROM image. Every guest address is brought to the one
// address the code was linked for (its canonical form) before it is used:
// for the ROM, the kernel image runs at 0x500 in RAM and the shell at
// 0x80030000; the rest of the ROM at 0xBFC00000.
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"

namespace recomp {

enum class ModuleKind : u8 { Game, Bios };

constexpr u32 BIOS_ROM_SIZE = 0x80000;
constexpr u32 BIOS_ROM_PHYS = 0x1FC00000;
// The kernel image: ROM 0x1FC1E4D4.. copied to RAM 0x500..0x4B9F.
constexpr u32 KERNEL_RAM_LO = 0x500, KERNEL_RAM_END = 0x4BA0;
constexpr u32 KERNEL_ROM_OFFSET = 0x1E4D4;
// The shell: ROM 0x1FC0A500.. copied to RAM 0x30000..0x43D43, linked at 0x80030000.
constexpr u32 SHELL_RAM_LO = 0x30000, SHELL_RAM_END = 0x43D44;
constexpr u32 SHELL_ROM_OFFSET = 0xA500;
constexpr u32 SHELL_LINK = 0x80030000;

struct CodeImage {
    ModuleKind kind = ModuleKind::Game;
    std::string path;
    std::vector<u8> bytes;   // the ROM, or the EXE's text (instruction patches applied)
    std::vector<u8> source;  // game: the EXE's text as its file holds it, before any patch
    u32 text_base = 0;       // game: the load address (canonical segment)
    u32 entry_pc = 0;        // game: the EXE's entry point
};

// Reads an image; false with a message naming the file (and the address
// where it ends) when it is missing, truncated or not of its kind.
bool image_load_bios(const std::string& path, CodeImage* out, std::string* error);
bool image_load_exe(const std::string& path, CodeImage* out, std::string* error);
// For tests: an image from words (ROM: padded with zero to 512 KiB).
CodeImage image_from_words(ModuleKind kind, u32 base, const std::vector<u32>& words);

// The canonical address of a, false when a is not inside the image.
bool image_canonical(const CodeImage& image, u32 a, u32* canonical);
// The word at a canonical address (false outside the image).
bool image_word(const CodeImage& image, u32 canonical, u32* word);
// Replaces the word at a canonical address (instruction patches).
bool image_set_word(CodeImage& image, u32 canonical, u32 word);
// BIOS: the dispatch-table key of a canonical address (normalised
// physical: kernel by its RAM address, shell by its ROM address). Game:
// the canonical address.
u32 image_key(const CodeImage& image, u32 canonical);
// The canonical address runs uncached (KSEG1): fetched before every instruction.
bool image_uncached(u32 canonical);
// Text describing where the image lies, for messages.
std::string image_extent(const CodeImage& image);

}  // namespace recomp
