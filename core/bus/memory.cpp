// The bus: address decode, the read and write paths with their observers,
// and the memory services. The I/O window is in mem_io.cpp, the BIOS load in
// mem_bios.cpp, the guarded store filters in mem_filters.cpp.
#include <cstring>

#include "diag/observers.h"
#include "core/bus/code_validity.h"
#include "core/abi/cpu_context.h"
#include "core/exc/exc.h"
#include "core/cpu/icache.h"
#include "core/cpu/lockstep.h"
#include "core/bus/mem_internal.h"
#include "core/cpu/cpu_hooks.h"
#include "core/dispatch/native_port.h"

// Carries guest reads and writes to RAM, scratchpad, ROM, arenas or the I/O window. Reads run
// bus_read, access_read and, above RAM, read_upper. Writes first try store_ram_unwatched and
// otherwise run bus_write, access_write, then store_ram or store_upper. The bus_ layer deals with
// lockstep and the shard observer, the access_ layer decodes the address. Host stores take the
// full write path with host_write_depth raised, and the fast path must stay equal in effect to the
// full one.
MemState g_mem = {{}, {}, 0x200000, 0, false, 0, {}, 0, 0, nullptr, {}, nullptr, 0, false};
u32 mem_observers_armed = 0;
i32 dma_active_depth = 0;

namespace {
constexpr u32 k_cache_control_addr = 0xFFFE0130u;
constexpr u32 k_kseg2 = 0xC0000000u;
constexpr u32 k_status_isolate_cache = 1u << 16;

// Width 4 is a case of its own because shifting a 32-bit value by 32 is undefined.
inline u32 width_mask(u32 width) { return width == 4 ? 0xFFFFFFFFu : (1u << (width * 8)) - 1; }

// Little-endian access inside a region whose size is mask + 1 (a power of
// two); a misaligned access at its end wraps to its start rather than
// touching the storage behind it.
inline u32 region_load(const u8* base, u32 off, u32 width, u32 mask) {
    // With mask 0x1FFFFF, a word at 0x1FFFFE fails this test and takes two bytes from the end and
    // two from offset 0. The arenas pass an all-ones mask, since their callers have already
    // checked the access against the fill level.
    if (off + width - 1 <= mask) {
        u32 v = 0;
        std::memcpy(&v, base + off, width);
        return v;
    }
    u32 v = 0;
    for (u32 i = 0; i < width; ++i) v |= (u32)base[(off + i) & mask] << (8 * i);
    return v;
}

inline void region_store(u8* base, u32 off, u32 value, u32 width, u32 mask) {
    if (off + width - 1 <= mask) {
        std::memcpy(base + off, &value, width);
        return;
    }
    for (u32 i = 0; i < width; ++i) base[(off + i) & mask] = (u8)(value >> (8 * i));
}

// Default answer, so store_ram can call s_dma_writer without a null test.
u32 no_dma_writer(void) { return 0; }
u32 (*s_dma_writer)(void) = no_dma_writer;

inline bool in_dma(void) { return dma_active_depth > 0; }

// Physical addresses above the RAM window: arenas, expansion 1, scratchpad,
// I/O, ROM.
u32 read_upper(u32 b, u32 width) {
    // The caller has ruled out addresses up to 0x7FFFFF, so the subtraction cannot wrap. An access
    // that is not wholly below the fill level reads 0.
    if (b <= 0xFFFFFFu) {
        u32 off = b - 0x800000u;
        return off + width <= g_arenas.high_fill ? region_load(g_arenas.high, off, width, 0xFFFFFFFFu) : 0;
    }
    // Tested before expansion region 1, which shares these addresses. An access past the arena's
    // fill level falls through and reads all ones, 0xFF for a byte.
    if (b >= 0x1F000000u) {
        u32 off = b - 0x1F000000u;
        if (off + width <= g_arenas.exp_fill) return region_load(g_arenas.exp, off, width, 0xFFFFFFFFu);
    }
    if ((b & 0x1F800000u) == 0x1F000000u) return width_mask(width);   // expansion region 1
    if ((b & 0x1FFFFC00u) == 0x1F800000u) return region_load(g_mem.scratchpad, b & 0x3FF, width, 0x3FF);
    if (b >= 0x1F801000u && b <= 0x1F803FFFu) return mem_io_read(b, width);
    if ((b & 0x1FF80000u) == 0x1FC00000u) return region_load(g_mem.bios_rom, b & 0x7FFFF, width, 0x7FFFF);
    return 0;
}

u32 access_read(u32 a, u32 width) {
    // Must precede the next test: this register lies above 0xC0000000 and would otherwise be
    // counted as a KSEG2 read. Narrow accesses to it are counted that way.
    if (width == 4 && a == k_cache_control_addr) return g_mem.cache_control;
    if (a >= k_kseg2) {
        g_mem.counters.kseg2_reads++;
        return 0;
    }
    // Drops the segment bits, so 0x80001000 and 0xA0001000 both become 0x1000.
    u32 p = a & 0x1FFFFFFFu;
    if (p > 0x7FFFFFu) return read_upper(p, width);
    // Smaller RAM repeats through the 8 MiB window: with 2 MiB, 0x200010 reads 0x10.
    u32 b = p & ram_mask;
    u32 v = region_load(ram, b, width, ram_mask);
    if (width == 4 && (mem_observers_armed & MEM_OBS_RECORD)) trace_record_store_frame(b, v);
    return v;
}

u32 bus_read(u32 a, u32 width) {
    // In this mode the lockstep code supplies the value and memory is not read here.
    if (lockstep_mode == 2) return cpu_lockstep_on_read(a, (u8)width, 0);
    if (width != 1 && (mem_observers_armed & MEM_OBS_SHARD) && !in_dma() && !exc_handler_active())
        shard_note_read(a, width);
    // The flag keeps bus accesses made from inside this one, by a device for example, from being
    // recorded as accesses of their own.
    if (lockstep_mode == 1 && !g_mem.in_recorded_access && lockstep_suspend <= 0 && !in_dma()) {
        g_mem.in_recorded_access = true;
        u32 v = access_read(a, width);
        g_mem.in_recorded_access = false;
        if (!exc_handler_active()) cpu_lockstep_on_read(a, (u8)width, v);
        return v;
    }
    return access_read(a, width);
}

void store_ram(u32 b, u32 value, u32 width) {
    // A DMA store is put down to the registered DMA writer, since the current function did not
    // make it.
    if (mem_observers_armed & MEM_OBS_PARITY)
        trace_parity_note_store(b, width, in_dma() ? s_dma_writer() : current_function_pc);
    if (mem_observers_armed & MEM_OBS_CARD_DATA) trace_card_data_store(b, value, width);
    mem_cv_note_ram_store(b, width, value);
    u32 page = b >> MEM_PAGE_SHIFT;
    if (capture_page_has_records(page)) capture_clear_page(page);
    // Native code was built from this page: the store count and write generation let its users
    // notice the change.
    if (mem_cv_native_watched(page)) {
        mem_cv_count_native_store(page);
        native_bump_write_generation();
        native_blacklist_self_modified(b, width);
    }
    // DMA and host stores change the word without the CPU, so the precision data kept for it no
    // longer applies.
    if (in_dma() || g_mem.host_write_depth > 0) cpu_precision.invalidate_word(b);
    // The bytes change last, so everything called above still finds the old contents in RAM and
    // gets the new value as an argument.
    region_store(ram, b, value, width, ram_mask);
}

void store_upper(u32 b, u32 value, u32 width) {
    if (b <= 0xFFFFFFu) {
        u32 off = b - 0x800000u;
        if (off + width <= g_arenas.high_fill) region_store(g_arenas.high, off, value, width, 0xFFFFFFFFu);
        return;
    }
    if (b >= 0x1F000000u) {
        u32 off = b - 0x1F000000u;
        // A store not wholly below the fill level goes on to the expansion region 1 test and is
        // ignored there.
        if (off + width <= g_arenas.exp_fill) {
            region_store(g_arenas.exp, off, value, width, 0xFFFFFFFFu);
            return;
        }
    }
    if ((b & 0x1F800000u) == 0x1F000000u) return;
    if ((b & 0x1FFFFC00u) == 0x1F800000u) {
        if (in_dma() || g_mem.host_write_depth > 0) cpu_precision.invalidate_word(b);
        region_store(g_mem.scratchpad, b & 0x3FF, value, width, 0x3FF);
        return;
    }
    // Addresses not matched by now, the BIOS ROM among them, ignore the store.
    if (b >= 0x1F801000u && b <= 0x1F803FFFu) mem_io_write(b, value, width);
}

void access_write(u32 a, u32 value, u32 width) {
    g_mem.counters.raw_stores++;
    // Tested before any decoding, so an isolated cache also swallows stores to I/O and to the
    // cache control register. DMA and host stores do not pass through the CPU's cache and carry
    // on.
    if (g_mem.status_ref && (*g_mem.status_ref & k_status_isolate_cache) && !in_dma() && g_mem.host_write_depth == 0) {
        // The cache is isolated: the store goes to the cache, not memory.
        if (lockstep_mode == 1) cpu_lockstep_mark_unusable();
        cpu_icache_isolated_store(g_mem.cache_control, a, value);
        // Needs bit 7 set and bit 0 clear: 0x80 passes, 0x81 does not. The bytes then land in the
        // scratchpad as well, at the address wrapped to 1 KiB.
        if ((g_mem.cache_control & 0x81) == 0x80)
            for (u32 i = 0; i < width; ++i) g_mem.scratchpad[(a + i) & 0x3FF] = (u8)(value >> (8 * i));
        return;
    }
    if (width == 4 && a == k_cache_control_addr) {
        g_mem.cache_control = value;
        return;
    }
    if (a >= k_kseg2) {
        g_mem.counters.kseg2_writes++;
        return;
    }
    u32 p = a & 0x1FFFFFFFu;
    if (p > 0x7FFFFFu) {
        store_upper(p, value, width);
        return;
    }
    u32 b = p & ram_mask;
    // Filtered before store_ram, so a dropped store leaves code validity, captures and native
    // pages untouched.
    if (width == 4 && mem_filter_drops_word_store(b, value)) return;
    store_ram(b, value, width);
}

void bus_write(u32 a, u32 value, u32 width) {
    // Cut to the access width first, so the observer and the recorder see just the bits that are
    // stored.
    value &= width_mask(width);
    if (g_mem.observer) g_mem.observer(a, value);
    if (lockstep_mode == 2) {
        // Replay hands the store to the lockstep code and leaves memory alone.
        cpu_lockstep_on_write(a, (u8)width, value);
        return;
    }
    if (width != 1 && (mem_observers_armed & MEM_OBS_SHARD)) {
        if (in_dma()) shard_poison_on_dma();
        else if (!exc_handler_active()) shard_note_write(a, width);
    }
    if (lockstep_mode == 1 && !g_mem.in_recorded_access && lockstep_suspend <= 0 && !in_dma()) {
        // Recorded before it is carried out, unlike a read, whose value is known only afterwards.
        if (!exc_handler_active()) cpu_lockstep_on_write(a, (u8)width, value);
        g_mem.in_recorded_access = true;
        access_write(a, value, width);
        g_mem.in_recorded_access = false;
        return;
    }
    access_write(a, value, width);
}

constexpr u32 k_store_observers = MEM_OBS_SHARD | MEM_OBS_PARITY | MEM_OBS_CARD_DATA;

// A guest store into RAM that nothing watches, for which the full path
// would only count it and write the bytes. Anything more it could do sends
// the store there: a store observer, the lockstep recorder or replay, a
// diagnostic watch, DMA and host stores, an isolated cache, a filter that
// may drop it, a page code validity or the native tier watches, an
// installed overlay capture.
inline bool store_ram_unwatched(u32 a, u32 value, u32 width) {
    const u32 p = a & 0x1FFFFFFFu;
    if (a >= k_kseg2 || p > 0x7FFFFFu) return false;
    const u32 b = p & ram_mask;
    // All reasons for the full path are merged into one value, so the usual store pays for a
    // single branch. Any nonzero part is enough, and a new reason to watch stores has to be added
    // here or the fast path will bypass it.
    const u32 armed = (u32)mem_cv_store_watch[b >> MEM_PAGE_SHIFT] | (u32)lockstep_mode | (u32)dma_active_depth |
                      g_mem.host_write_depth | (mem_observers_armed & k_store_observers) | capture_pages_armed;
    if (__builtin_expect(armed != 0 || g_mem.observer != nullptr, 0)) return false;
    if (g_mem.status_ref && (*g_mem.status_ref & k_status_isolate_cache)) return false;
    // A cheap test that may send too much: any word store of 0x2000 takes the full path, where the
    // real filter decides.
    if (width == 4 && mem_filter_may_drop_word_store(b, value)) return false;
    // access_write is skipped here, so the count the idle-loop detector compares has to be kept on
    // this path too.
    g_mem.counters.raw_stores++;
    region_store(ram, b, value, width, ram_mask);
    return true;
}

void host_write(u32 a, u32 value, u32 width) {
    // A depth rather than a flag, so a host write made during another one does not end the outer
    // one's state.
    g_mem.host_write_depth++;
    bus_write(a, value, width);
    g_mem.host_write_depth--;
}

// The used part of the high arena, for word naming: at least 4 bytes left.
bool high_arena_word(u32 address) {
    // An address with bit 23 clear wraps to a huge offset and fails the fill test: 0x1000 gives
    // 0xFF801000.
    u32 off = (address & 0xFFFFFCu) - 0x800000u;
    return off < g_arenas.high_fill && g_arenas.high_fill - off >= 4;
}
}  // namespace

u32 mem_read32(u32 address) { return bus_read(address, 4); }
u32 mem_read16(u32 address) { return bus_read(address, 2); }
u32 mem_read8(u32 address) { return bus_read(address, 1); }
void mem_write32(u32 address, u32 value) {
    if (!store_ram_unwatched(address, value, 4)) bus_write(address, value, 4);
}
void mem_write16(u32 address, u32 value) {
    if (!store_ram_unwatched(address, value, 2)) bus_write(address, value, 2);
}
void mem_write8(u32 address, u32 value) {
    if (!store_ram_unwatched(address, value, 1)) bus_write(address, value, 1);
}
void mem_host_write32(u32 address, u32 value) { host_write(address, value, 4); }
void mem_host_write16(u32 address, u32 value) { host_write(address, value, 2); }
void mem_host_write8(u32 address, u32 value) { host_write(address, value, 1); }

// Reads without side effects: no clock sync, counters, observers or lockstep. I/O, the arenas and
// misaligned addresses are refused. With a null out it just tells whether the word can be read.
bool mem_peek32(u32 address, u32* out) {
    if ((address & 3) || address >= k_kseg2) return false;
    u32 p = address & 0x1FFFFFFFu;
    const u8* src;
    if (p <= 0x7FFFFFu) src = ram + (p & ram_mask & ~3u);
    else if ((p & 0x1FFFFC00u) == 0x1F800000u) src = g_mem.scratchpad + (p & 0x3FC);
    else if ((p & 0x1FF80000u) == 0x1FC00000u) src = g_mem.bios_rom + (p & 0x7FFFC);
    else return false;
    if (out) std::memcpy(out, src, 4);
    return true;
}

u8* mem_get_ram(void) { return ram; }
u8* mem_get_scratchpad(void) { return g_mem.scratchpad; }
const u8* mem_get_bios_rom(void) { return g_mem.bios_rom; }
u32 mem_get_ram_size(void) { return g_mem.ram_size; }
bool mem_is_8mb(void) { return g_mem.ram_size > 0x200000u; }

int mem_set_ram_expansion(bool on) {
    // Only notes the request; size and mask change when mem_apply_ram_size runs, as it does in a
    // bus reset.
    g_mem.ram_8mb_requested = on;
    return 1;
}
void mem_clear_ram_expansion(void) { g_mem.ram_8mb_requested = false; }
void mem_apply_ram_size(void) {
    g_mem.ram_size = g_mem.ram_8mb_requested ? 0x800000u : 0x200000u;
    // Works as an address mask because both sizes are powers of two: 0x1FFFFF or 0x7FFFFF.
    ram_mask = g_mem.ram_size - 1;
    if (g_mem.ram_size > g_mem.ram_size_used) g_mem.ram_size_used = g_mem.ram_size;
}

u32 mem_get_bios_sum(void) { return g_mem.bios_word_sum; }
void mem_set_cop0_status_ref(u32* status) { g_mem.status_ref = status; }
u32 mem_get_cop0_status(void) { return g_mem.status_ref ? *g_mem.status_ref : 0; }
u32 mem_get_cache_control(void) { return g_mem.cache_control; }

u32 mem_phys_word_offset(u32 address) {
    // Bits 23 to 28 equal to 1 mean physical 0x800000-0xFFFFFF in any segment, so 0x80800010 names
    // arena offset 0x10 when that word is allocated. Anything else wraps into RAM.
    if (((address >> 23) & 0x3F) == 1 && high_arena_word(address)) return address & 0xFFFFFCu;
    return address & ram_mask & 0x7FFFFCu;
}

u32 mem_dma_word_offset(u32 address) {
    // Looser than mem_phys_word_offset: any bit from 23 up will do. 0x01800010 can name the arena
    // here, while the other function wraps it into RAM.
    if ((address >> 23) != 0 && high_arena_word(address)) return address & 0xFFFFFCu;
    return address & ram_mask & 0x7FFFFCu;
}

bool mem_in_high_arena(u32 address, u32 length) {
    if (length == 0 || ((address >> 23) & 0x3F) != 1) return false;
    u32 off = (address & 0xFFFFFFu) - 0x800000u;
    // Compares the length with the room left instead of adding it to off, so a huge length cannot
    // wrap and pass.
    return off <= g_arenas.high_fill && length <= g_arenas.high_fill - off;
}

const MemCounters* mem_get_counters(void) { return &g_mem.counters; }
void mem_set_store_observer(MemStoreObserver observer) { g_mem.observer = observer; }
void mem_set_observer_armed(u32 which, bool on) {
    if (on) mem_observers_armed |= which;
    else mem_observers_armed &= ~which;
}
u32 mem_host_write_depth(void) { return g_mem.host_write_depth; }
// Null puts the default back, which keeps s_dma_writer callable at all times.
void mem_set_dma_writer_query(u32 (*query)(void)) { s_dma_writer = query ? query : no_dma_writer; }
