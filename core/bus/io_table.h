// The I/O window 0x1F801000-0x1F803FFF as the bus routes it: one table of
// register ranges, each with the access widths it decodes, how narrow
// accesses reach its registers, and the functions of the device (or of the
// bus itself) that own them. The machine layer builds the table and
// installs it; the bus only looks an address up and calls the row. An
// address no row claims, or a width its row does not decode, reads 0 and
// drops the write (counted as unmapped, except in expansion region 2).
#pragma once
#include "platform/types.h"

constexpr u32 IO_WINDOW_BASE = 0x1F801000u;
constexpr u32 IO_WINDOW_SIZE = 0x3000u;

// Access widths, one bit each (the width in bytes).
enum : u8 { IO_W8 = 1, IO_W16 = 2, IO_W32 = 4, IO_WALL = 7 };

// How accesses reach the row's functions.
enum IoLanes : u8 {
    // Every access arrives as made: address, width and (for writes) the
    // value in its low bits. The device applies its own lane rules.
    IO_LANES_DEVICE = 0,
    // Word registers: a word access arrives as made; a narrow read takes
    // its lane (16 bits for an upper half, 8 x the byte lane for a byte) of
    // read(address & ~3, 4), and a narrow write merges its lane into that
    // word and writes the whole word back.
    IO_LANES_WORD = 1,
    // The same, and a word access must be aligned to be decoded.
    IO_LANES_WORD_ALIGNED = 2,
};

struct IoRange {
    u32 base;                  // first address, a multiple of 4
    u32 size;                  // bytes, a multiple of 4
    u8 read_widths;            // IO_W* bits decoded for reads
    u8 write_widths;           // and for writes
    u8 lanes;                  // IoLanes
    const char* owner;         // the module that owns the registers
    u32 (*read)(u32 address, u32 width);
    void (*write)(u32 address, u32 value, u32 width);
};

// Replaces the routing table. Refused (false, nothing changed) when a row
// is unaligned, leaves the window, overlaps another or lacks a function.
// The table must stay valid while installed; null removes every row.
bool bus_install_io_table(const IoRange* ranges, u32 count);
const IoRange* bus_io_table(u32* count);
// The row claiming the address, or null.
const IoRange* bus_io_range_at(u32 address);

// Lane arithmetic shared with the rows that apply their own rules.
inline u32 io_width_mask(u32 width) { return width == 4 ? 0xFFFFFFFFu : (1u << (width * 8)) - 1; }
inline u32 io_lane_shift(u32 a, u32 width) { return width == 4 ? 0 : width == 2 ? (a & 2) * 8 : (a & 3) * 8; }
inline u32 io_lane_mask(u32 a, u32 width) { return io_width_mask(width) << io_lane_shift(a, width); }
// A narrow read of a word register: the addressed lane.
inline u32 io_lane_of(u32 word, u32 a, u32 width) { return (word >> io_lane_shift(a, width)) & io_width_mask(width); }
// A narrow write merged into a stored word.
inline u32 io_merge(u32 old, u32 a, u32 value, u32 width) {
    const u32 m = io_lane_mask(a, width);
    return (old & ~m) | ((value << io_lane_shift(a, width)) & m);
}

// The bus's own registers, for the machine's table: memory control
// 0x1F801000-0x1F80103F and the RAM size word 0x1F801060 (storage only,
// word registers).
u32 bus_memctrl_read(u32 address, u32 width);
void bus_memctrl_write(u32 address, u32 value, u32 width);
u32 bus_ram_size_read(u32 address, u32 width);
void bus_ram_size_write(u32 address, u32 value, u32 width);
