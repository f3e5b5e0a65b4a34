// Bus reset and BIOS image load at start-up.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/abi/cpu_context.h"
#include "core/time/irq.h"
#include "core/bus/mem_internal.h"
#include "core/dispatch/native_port.h"

// I_STAT and I_MASK live with the bus's other registers.
u32 irq_stat = 0;
u32 irq_mask = 0;

namespace {
// Reads up to `cap` bytes (a longer file gives its first `cap`); returns
// the count, or -1 when the file cannot be opened.
long read_image(const char* path, u8* dst, size_t cap) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return -1;
    size_t total = 0;
    while (total < cap) {
        size_t got = std::fread(dst + total, 1, cap - total, f);
        if (got == 0) break;
        total += got;
    }
    std::fclose(f);
    return (long)total;
}
}  // namespace

namespace {
void reset_bus(void) {
    mem_apply_ram_size();
    // RAM above the largest size ever applied was never addressable and is
    // still zero: clearing only the used part spares start-up the page
    // faults of megabytes nobody touches. The guard bytes stay zero.
    std::memset(ram, 0, g_mem.ram_size_used);
    std::memset(g_mem.scratchpad, 0, sizeof g_mem.scratchpad);
    std::memset(g_mem.memory_control, 0, sizeof g_mem.memory_control);
    g_mem.ram_size_register = 0;
    irq_stat = 0;
    irq_mask = 0;
    mem_cv_reset();
    capture_clear_all_pages();
}
}  // namespace

void mem_reset_with_blank_bios(void) {
    reset_bus();
    std::memset(g_mem.bios_rom, 0, sizeof g_mem.bios_rom);
    g_mem.bios_word_sum = 0;
}

namespace {
void store_bios_sum(void) {
    u32 sum = 0;
    for (u32 i = 0; i < MEM_BIOS_SIZE; i += 4) {
        u32 w;
        std::memcpy(&w, g_mem.bios_rom + i, 4);
        sum += w;
    }
    g_mem.bios_word_sum = sum;
}
}  // namespace

void mem_reset_and_load_bios(const char* path) {
    reset_bus();

    long got = read_image(path ? path : "", g_mem.bios_rom, MEM_BIOS_SIZE);
    if (got < 0) {
        std::fprintf(stderr, "FATAL: cannot open BIOS file: %s\n", path ? path : "");
        std::exit(1);
    }
    if ((size_t)got < MEM_BIOS_SIZE) {
        std::fprintf(stderr, "FATAL: BIOS file %s is %zu bytes (expected %d)\n", path, (size_t)got, (int)MEM_BIOS_SIZE);
        std::exit(1);
    }
    store_bios_sum();
}

void mem_reset_and_load_bios_image(const u8* bytes, size_t size, const char* name) {
    reset_bus();
    if (!bytes || size < MEM_BIOS_SIZE) {
        std::fprintf(stderr, "FATAL: BIOS file %s is %zu bytes (expected %d)\n", name ? name : "", size,
                     (int)MEM_BIOS_SIZE);
        std::exit(1);
    }
    std::memcpy(g_mem.bios_rom, bytes, MEM_BIOS_SIZE);
    store_bios_sum();
}
