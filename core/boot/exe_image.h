// PS-X EXE images: a 2048-byte header followed by the text image that is
// loaded as one contiguous block into main RAM.
//
// These functions only read and check an image; copying the text into guest
// RAM belongs to whoever boots it. None of them throws: each fills `error`
// with the message of the first rule that failed (or with the entry-point
// warning, the one message that accompanies a valid image) and clears it
// otherwise.
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"

constexpr u32 EXE_HEADER_SIZE = 2048;
constexpr u32 EXE_MIN_FILE_SIZE = EXE_HEADER_SIZE + 4;

// Little-endian header words.
constexpr u32 EXE_OFF_ENTRY_PC = 0x010;
constexpr u32 EXE_OFF_GP = 0x014;
constexpr u32 EXE_OFF_LOAD_ADDRESS = 0x018;
constexpr u32 EXE_OFF_TEXT_SIZE = 0x01C;
constexpr u32 EXE_OFF_BSS_ADDRESS = 0x028;
constexpr u32 EXE_OFF_BSS_SIZE = 0x02C;
constexpr u32 EXE_OFF_STACK_BASE = 0x030;   // initial sp = base + size; 0 = the loader picks one
constexpr u32 EXE_OFF_STACK_SIZE = 0x034;
constexpr u32 EXE_OFF_SAVED_SP = 0x038;
constexpr u32 EXE_OFF_GUARD_MAGIC = 0x7E0;   // "CRVNGRD1" when a guard record is present
constexpr u32 EXE_OFF_GUARD_BYTES = 0x7E8;

struct ExeImage {
    u8 header[EXE_HEADER_SIZE] = {};   // as stored; first byte 0 when loading failed
    std::vector<u8> payload;           // the text image (text_size bytes)
    u32 guard_bytes = 0;               // validated guard length, 0 without a valid guard record
    u8 valid = 0;                      // 1 after a successful load
};

ExeImage exe_load_file(const std::string& path, std::string* error);
ExeImage exe_parse_buffer(const std::vector<u8>& bytes, std::string* error);
bool exe_validate_header(const u8* header, std::string* error);   // header: EXE_HEADER_SIZE bytes
bool exe_validate_sections(const ExeImage& image, std::string* error);

u32 exe_header_word(const u8* header, u32 offset);
