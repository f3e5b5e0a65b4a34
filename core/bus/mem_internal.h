// State shared by the bus's own source files (memory, I/O window, BIOS
// load, store filters, code validity, arenas). Not for other modules.
#pragma once
#include "core/bus/mem_arena.h"
#include "core/bus/mem_diag.h"
#include "core/bus/memory.h"

struct MemState {
    u8 scratchpad[MEM_SCRATCHPAD_SIZE];
    u8 bios_rom[MEM_BIOS_SIZE];
    u32 ram_size;             // 0x200000 or 0x800000
    u32 ram_size_used;        // the largest ram_size applied since start: RAM above it was never addressable
    bool ram_8mb_requested;
    u32 bios_word_sum;
    u32 memory_control[16];   // 0x1F801000-0x1F80103F, storage only
    u32 ram_size_register;    // 0x1F801060, storage only
    u32 cache_control;        // 0xFFFE0130
    u32* status_ref;          // the CpuContext's cop0[12]
    MemCounters counters;
    MemStoreObserver observer;
    u32 host_write_depth;
    bool in_recorded_access;  // the lockstep recorder is inside an access
};
extern MemState g_mem;

struct MemArenas {
    u8 exp[MEM_EXP_ARENA_SIZE];
    u8 high[MEM_HIGH_ARENA_SIZE];
    u32 exp_fill;
    u32 high_fill;
};
extern MemArenas g_arenas;

constexpr u32 MEM_PAGE_SHIFT = 12;
constexpr u32 MEM_PAGES = MEM_RAM_MAX >> MEM_PAGE_SHIFT;   // 2048
constexpr u32 MEM_PAGE_WORDS = MEM_PAGES / 32;            // 64

// The I/O window 0x1F801000-0x1F803FFF, after the clock sync and the count.
u32 mem_io_read(u32 address, u32 width);
void mem_io_write(u32 address, u32 value, u32 width);

// Code-validity bookkeeping of a RAM store at physical b (bytes as stored).
void mem_cv_note_ram_store(u32 b, u32 width, u32 value);
// Back to the state after power-on (the BIOS load).
void mem_cv_reset(void);
bool mem_cv_native_watched(u32 page);
// Per RAM page (physical >> MEM_PAGE_SHIFT): nonzero while a store there
// must go through mem_cv_note_ram_store and the native watch; code
// validity keeps it at every change of what those two look at. A zero
// page lets the bus's fast store path skip both.
extern u8 mem_cv_store_watch[MEM_PAGES];
void mem_cv_count_native_store(u32 page);

// Kernel window check (kernel_bless.cpp).
void mem_kbless_note_store(u32 b);                        // b below 0x10000
void mem_kbless_drop_if_overlaps(u32 offset, u32 length);
void mem_kbless_drop_all(void);
void mem_kbless_reset(void);                              // back to "not read yet"

// Guarded store filters for word stores into RAM: true drops the store.
bool mem_filter_drops_word_store(u32 b, u32 value);
// The memory-card event-block store the filters may drop, and the only
// store they look at outside the first 16 bytes of RAM.
constexpr u32 MEM_FILTER_CARD_EVCB_VALUE = 0x2000u;
// False when no filter can drop the word store (the cheap test before the
// full one).
inline bool mem_filter_may_drop_word_store(u32 b, u32 value) {
    return b <= 0xFu || value == MEM_FILTER_CARD_EVCB_VALUE;
}

