// The I/O window 0x1F801000-0x1F803FFF: the routing table and the bus's
// own registers. Every access first brings the devices up to now.
#include "core/bus/io_table.h"
#include "core/bus/mem_internal.h"
#include "core/time/clock.h"

namespace {
// Finds the row that owns an I/O address through a per-word index and calls its functions, turning
// narrow accesses to word registers into whole-word ones. Reads and writes sync the clock and
// count the access before the lookup. Until bus_install_io_table has accepted a table, no address
// is claimed. The table itself is not copied: s_rows points at the caller's array, and s_slot_row
// must always match it.
constexpr u32 IO_MEMCTRL = 0x1F801000, IO_EXP2 = 0x1F802000, IO_EXP2_END = 0x1F802FFF;
constexpr u32 SLOTS = IO_WINDOW_SIZE / 4;
// Row index + 1 has to fit the byte kept in s_slot_row, with 0 reserved for no row.
constexpr u32 MAX_ROWS = 254;

const IoRange* s_rows;
u32 s_row_count;
u8 s_slot_row[SLOTS];   // per word of the window: row index + 1, 0 when none

inline bool in(u32 a, u32 lo, u32 hi) { return a >= lo && a <= hi; }

inline const IoRange* row_at(u32 a) {
    // An address below the window wraps to a large offset, so the single test below covers both
    // sides.
    const u32 off = a - IO_WINDOW_BASE;
    if (off >= IO_WINDOW_SIZE) return nullptr;
    const u8 r = s_slot_row[off >> 2];
    return r ? &s_rows[r - 1] : nullptr;
}

// Word-register rows: whether a word access is decoded.
inline bool word_ok(const IoRange& row, u32 a, u32 width) {
    return width != 4 || row.lanes != IO_LANES_WORD_ALIGNED || (a & 3) == 0;
}

bool io_read_decoded(u32 a, u32 width, u32* out) {
    const IoRange* row = row_at(a);
    if (!row || !(row->read_widths & width) || !word_ok(*row, a, width)) return false;
    // A byte read at 0x1F801061 of a word register holding 0x00000B88 reads the word at
    // 0x1F801060, shifts it by 8 and returns 0x0B.
    if (row->lanes == IO_LANES_DEVICE || width == 4) *out = row->read(a, width);
    else *out = io_lane_of(row->read(a & ~3u, 4), a, width);
    return true;
}

bool io_write_decoded(u32 a, u32 value, u32 width) {
    const IoRange* row = row_at(a);
    if (!row || !(row->write_widths & width) || !word_ok(*row, a, width)) return false;
    if (row->lanes == IO_LANES_DEVICE || width == 4) {
        row->write(a, value, width);
    } else {
        // Read, merge, write back: byte 0x12 written at lane 1 over 0x00000B88 stores 0x00001288.
        // The row's read function runs too, so a narrow write also has whatever effect that read
        // has.
        const u32 reg = a & ~3u;
        row->write(reg, io_merge(row->read(reg, 4), a, value, width), 4);
    }
    return true;
}
}  // namespace

bool bus_install_io_table(const IoRange* ranges, u32 count) {
    // Built aside, so a refused table leaves the installed one working.
    u8 slots[SLOTS] = {};
    if (!ranges) count = 0;
    if (count > MAX_ROWS) return false;
    for (u32 i = 0; i < count; ++i) {
        const IoRange& row = ranges[i];
        if ((row.base | row.size) & 3 || row.size == 0 || row.base < IO_WINDOW_BASE ||
            row.base - IO_WINDOW_BASE > IO_WINDOW_SIZE - row.size || !row.read || !row.write)
            return false;
        for (u32 s = (row.base - IO_WINDOW_BASE) >> 2, n = row.size >> 2; n; --n, ++s) {
            if (slots[s]) return false;   // overlap
            slots[s] = (u8)(i + 1);
        }
    }
    for (u32 s = 0; s < SLOTS; ++s) s_slot_row[s] = slots[s];
    s_rows = ranges;
    s_row_count = count;
    return true;
}

const IoRange* bus_io_table(u32* count) {
    if (count) *count = s_row_count;
    return s_rows;
}

const IoRange* bus_io_range_at(u32 address) { return row_at(address); }

// The word index is the offset divided by 4: 0x1F801010 is entry 4. The mask keeps it within the
// 16 entries.
u32 bus_memctrl_read(u32 address, u32) { return g_mem.memory_control[((address - IO_MEMCTRL) >> 2) & 15]; }
void bus_memctrl_write(u32 address, u32 value, u32) { g_mem.memory_control[((address - IO_MEMCTRL) >> 2) & 15] = value; }
u32 bus_ram_size_read(u32, u32) { return g_mem.ram_size_register; }
void bus_ram_size_write(u32, u32 value, u32) { g_mem.ram_size_register = value; }

u32 mem_io_read(u32 address, u32 width) {
    clock_sync_for_io();
    g_mem.counters.io_accesses++;
    u32 v = 0;
    // The mask removes bits a device returned above the access width.
    if (io_read_decoded(address, width, &v)) return v & io_width_mask(width);
    // Expansion region 2 answers word and byte reads quietly.
    if (!(in(address, IO_EXP2, IO_EXP2_END) && width != 2)) g_mem.counters.unmapped_io_reads++;
    return 0;
}

void mem_io_write(u32 address, u32 value, u32 width) {
    clock_sync_for_io();
    g_mem.counters.io_accesses++;
    if (io_write_decoded(address, value, width)) return;
    // Writes of any width go uncounted in expansion region 2, while halfword reads there are
    // counted.
    if (!in(address, IO_EXP2, IO_EXP2_END)) g_mem.counters.unmapped_io_writes++;
}
