// The I/O window 0x1F801000-0x1F803FFF: the bus's own registers and the
// routing of every other register to its device. Narrow accesses to a
// word register see or change only their lane: 16 bits for an upper half,
// 8 times the byte lane for a byte.
#include "core/time/clock.h"
#include "core/time/irq.h"
#include "core/bus/mem_internal.h"
#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/timers.h"
#include "disc_audio/cdrom.h"
#include "disc_audio/spu.h"
#include "gpu/gpu.h"
#include "input/sio.h"

namespace {
enum : u32 {
    IO_MEMCTRL = 0x1F801000, IO_MEMCTRL_END = 0x1F80103F,
    IO_SIO = 0x1F801040, IO_SIO_END = 0x1F80105F,
    IO_RAM_SIZE = 0x1F801060,
    IO_I_STAT = 0x1F801070, IO_I_MASK = 0x1F801074,
    IO_DMA = 0x1F801080, IO_DMA_END = 0x1F8010FF,
    IO_TIMER = 0x1F801100, IO_TIMER_END = 0x1F80112F,
    IO_CDROM = 0x1F801800, IO_CDROM_END = 0x1F801803,
    IO_GP0 = 0x1F801810, IO_GP1 = 0x1F801814,
    IO_MDEC = 0x1F801820, IO_MDEC_END = 0x1F801827,
    IO_SPU = 0x1F801C00, IO_SPU_END = 0x1F801FFF,
    IO_EXP2 = 0x1F802000, IO_EXP2_END = 0x1F802FFF,
};

inline bool in(u32 a, u32 lo, u32 hi) { return a >= lo && a <= hi; }
inline u32 width_mask(u32 width) { return width == 4 ? 0xFFFFFFFFu : (1u << (width * 8)) - 1; }
// Bit position of a narrow access's lane inside its word.
inline u32 lane_shift(u32 a, u32 width) { return width == 4 ? 0 : width == 2 ? (a & 2) * 8 : (a & 3) * 8; }
inline u32 lane_mask(u32 a, u32 width) { return width_mask(width) << lane_shift(a, width); }
// A narrow read of a word register: the addressed lane.
inline u32 lane_of(u32 word, u32 a, u32 width) { return (word >> lane_shift(a, width)) & width_mask(width); }
// A narrow write merged into a stored word.
inline u32 merge(u32 old, u32 a, u32 value, u32 width) {
    u32 m = lane_mask(a, width);
    return (old & ~m) | ((value << lane_shift(a, width)) & m);
}

// Returns true when the address is decoded for this width.
bool io_read_decoded(u32 a, u32 width, u32* out) {
    if (in(a, IO_MEMCTRL, IO_MEMCTRL_END)) {
        *out = lane_of(g_mem.memory_control[(a - IO_MEMCTRL) >> 2], a, width);
        return true;
    }
    if (in(a, IO_SIO, IO_SIO_END)) {
        if (width == 1) {
            if (a > 0x1F80104Fu) return false;
            *out = sio_register_read(a & ~3u) & 0xFF;
        } else {
            *out = sio_register_read(a);
        }
        return true;
    }
    if (in(a, IO_RAM_SIZE, IO_RAM_SIZE + 3)) {
        *out = lane_of(g_mem.ram_size_register, a, width);
        return true;
    }
    if (in(a, IO_I_STAT, IO_I_STAT + 3)) {
        sio_tick(0);
        *out = lane_of(irq_stat, a, width);
        return true;
    }
    if (in(a, IO_I_MASK, IO_I_MASK + 3)) {
        *out = lane_of(irq_mask, a, width);
        return true;
    }
    if (in(a, IO_DMA, IO_DMA_END)) {
        *out = width == 4 ? dma_register_read(a) : lane_of(dma_register_read(a & 0x1F8010FCu), a, width);
        return true;
    }
    if (in(a, IO_TIMER, IO_TIMER_END)) {
        if (width == 1) return false;
        *out = timer_register_read(a);
        return true;
    }
    if (in(a, IO_CDROM, IO_CDROM_END)) {
        if (width == 2) return false;
        *out = cdrom_read_register(a);
        return true;
    }
    if (a == IO_GP0 || a == IO_GP1) {
        if (width != 4) return false;
        *out = a == IO_GP0 ? gpu_read_data() : gpu_read_status();
        return true;
    }
    if (in(a, IO_MDEC, IO_MDEC_END)) {
        if (width == 4) {
            if (a != IO_MDEC && a != IO_MDEC + 4) return false;
            *out = mdec_status_read(a);
        } else {
            *out = lane_of(mdec_status_read(a & 0x1F801824u), a, width);
        }
        return true;
    }
    if (in(a, IO_SPU, IO_SPU_END)) {
        if (width == 1) return false;
        *out = spu_read_register(a);
        return true;
    }
    return false;
}

bool io_write_decoded(u32 a, u32 value, u32 width) {
    if (in(a, IO_MEMCTRL, IO_MEMCTRL_END)) {
        u32& reg = g_mem.memory_control[(a - IO_MEMCTRL) >> 2];
        reg = width == 4 ? value : merge(reg, a, value, width);
        return true;
    }
    if (in(a, IO_SIO, IO_SIO_END)) {
        if (width == 1) sio_register_write(a & 0x1F80105Cu, value);
        else sio_register_write(a, value);
        return true;
    }
    if (in(a, IO_RAM_SIZE, IO_RAM_SIZE + 3)) {
        g_mem.ram_size_register = width == 4 ? value : merge(g_mem.ram_size_register, a, value, width);
        return true;
    }
    if (in(a, IO_I_STAT, IO_I_STAT + 3)) {
        // Zero bits acknowledge; the bits outside a narrow lane stay as they are.
        irq_acknowledge(width == 4 ? value : (value << lane_shift(a, width)) | ~lane_mask(a, width));
        return true;
    }
    if (in(a, IO_I_MASK, IO_I_MASK + 3)) {
        irq_write_mask(value << lane_shift(a, width), lane_mask(a, width), width);
        return true;
    }
    if (in(a, IO_DMA, IO_DMA_END)) {
        if (width == 4) dma_register_write_word(a, value);
        else dma_register_write(a & 0x1F8010FCu, value << lane_shift(a, width), lane_mask(a, width));
        return true;
    }
    if (in(a, IO_TIMER, IO_TIMER_END)) {
        if (width == 1) {
            u32 reg = a & 0x1F80113Cu;
            timer_register_write(reg, merge(timer_register_read(reg), a, value, 1));
        } else {
            timer_register_write(a, value);
        }
        return true;
    }
    if (in(a, IO_CDROM, IO_CDROM_END)) {
        if (width == 2) return false;
        cdrom_write_register(a, value);
        return true;
    }
    if (a == IO_GP0 || a == IO_GP1) {
        if (width != 4) return false;
        if (a == IO_GP0) {
            gpu_set_gp0_source_addr(mem_gp0_source_address());
            gpu_write_gp0(value);
        } else {
            gpu_write_gp1(value);
        }
        return true;
    }
    if (in(a, IO_MDEC, IO_MDEC_END)) {
        if (width == 4) {
            if (a != IO_MDEC && a != IO_MDEC + 4) return false;
            mdec_control_write(a, value);
        } else {
            u32 reg = a & 0x1F801824u;
            mdec_control_write(reg, merge(mdec_status_read(reg), a, value, width));
        }
        return true;
    }
    if (in(a, IO_SPU, IO_SPU_END)) {
        if (width == 1) return false;
        spu_write_register(a, value);
        return true;
    }
    return false;
}
}  // namespace

u32 mem_io_read(u32 address, u32 width) {
    clock_sync_for_io();
    g_mem.counters.io_accesses++;
    u32 v = 0;
    if (io_read_decoded(address, width, &v)) return v & width_mask(width);
    // Expansion region 2 answers word and byte reads quietly.
    if (!(in(address, IO_EXP2, IO_EXP2_END) && width != 2)) g_mem.counters.unmapped_io_reads++;
    return 0;
}

void mem_io_write(u32 address, u32 value, u32 width) {
    clock_sync_for_io();
    g_mem.counters.io_accesses++;
    if (io_write_decoded(address, value, width)) return;
    if (!in(address, IO_EXP2, IO_EXP2_END)) g_mem.counters.unmapped_io_writes++;
}
