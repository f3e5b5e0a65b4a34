// The I/O range table: which module owns each register range of the I/O
// window, the widths it decodes and how narrow accesses reach it. Rows
// whose device applies its own lane rules adapt the bus's calls to the
// device's entry points here.
#include "core/bus/memory.h"
#include "core/time/irq.h"
#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/timers.h"
#include "disc_audio/cdrom/cdrom.h"
#include "disc_audio/spu/spu.h"
#include "gpu/commands/gpu.h"
#include "input/sio/sio.h"
#include "machine/machine.h"

namespace {

constexpr u32 GP0 = 0x1F801810;

// SIO0 and SIO1: a byte access names the word-aligned register; byte reads
// reach SIO0 only (its row decodes them, SIO1's does not).
u32 sio_read(u32 a, u32 width) { return width == 1 ? sio_register_read(a & ~3u) & 0xFF : sio_register_read(a); }
void sio_write(u32 a, u32 v, u32 width) { sio_register_write(width == 1 ? a & ~3u : a, v); }

// I_STAT: a read lets SIO0 catch up first; zero bits acknowledge, and the
// bits outside a narrow write's lane stay as they are.
u32 istat_read(u32 a, u32 width) {
    sio_tick(0);
    return io_lane_of(irq_stat, a, width);
}
void istat_write(u32 a, u32 v, u32 width) {
    irq_acknowledge(width == 4 ? v : (v << io_lane_shift(a, width)) | ~io_lane_mask(a, width));
}
u32 imask_read(u32 a, u32 width) { return io_lane_of(irq_mask, a, width); }
void imask_write(u32 a, u32 v, u32 width) { irq_write_mask(v << io_lane_shift(a, width), io_lane_mask(a, width), width); }

// DMA: narrow writes change only their lane, through the masked write.
u32 dma_read(u32 a, u32 width) { return width == 4 ? dma_register_read(a) : io_lane_of(dma_register_read(a & ~3u), a, width); }
void dma_write(u32 a, u32 v, u32 width) {
    if (width == 4) dma_register_write_word(a, v);
    else dma_register_write(a & ~3u, v << io_lane_shift(a, width), io_lane_mask(a, width));
}

// Root counters: halfword and word accesses as made; a byte write merges
// into the register it falls in.
u32 timer_read(u32 a, u32) { return timer_register_read(a); }
void timer_write(u32 a, u32 v, u32 width) {
    if (width == 1) timer_register_write(a & ~3u, io_merge(timer_register_read(a & ~3u), a, v, 1));
    else timer_register_write(a, v);
}

u32 cdrom_read(u32 a, u32) { return cdrom_read_register(a); }
void cdrom_write(u32 a, u32 v, u32) { cdrom_write_register(a, v); }

// GP0 and GP1: a CPU word to GP0 first tells the GPU where it came from.
u32 gpu_read(u32 a, u32) { return a == GP0 ? gpu_read_data() : gpu_read_status(); }
void gpu_write(u32 a, u32 v, u32) {
    if (a == GP0) {
        gpu_set_gp0_source_addr(mem_gp0_source_address());
        gpu_write_gp0(v);
    } else {
        gpu_write_gp1(v);
    }
}

u32 mdec_read(u32 a, u32) { return mdec_status_read(a); }
void mdec_write(u32 a, u32 v, u32) { mdec_control_write(a, v); }

// The SPU's registers are halfwords: a word access is two halfword
// accesses, the low halfword (at the address) first, then the high one.
u32 spu_read(u32 a, u32 width) {
    const u32 lo = spu_read_register(a);
    return width == 4 ? (lo & 0xFFFF) | (spu_read_register(a + 2) & 0xFFFF) << 16 : lo;
}
void spu_write(u32 a, u32 v, u32 width) {
    spu_write_register(a, v & 0xFFFF);
    if (width == 4) spu_write_register(a + 2, v >> 16);
}

constexpr u8 W8 = IO_W8, W16 = IO_W16, W32 = IO_W32, WALL = IO_WALL;

// base, size, read widths, write widths, lanes, owner, read, write
const IoRange k_io[] = {
    {0x1F801000, 0x40, WALL, WALL, IO_LANES_WORD, "bus", bus_memctrl_read, bus_memctrl_write},
    {0x1F801040, 0x10, WALL, WALL, IO_LANES_DEVICE, "sio0", sio_read, sio_write},
    {0x1F801050, 0x10, W16 | W32, WALL, IO_LANES_DEVICE, "sio1", sio_read, sio_write},
    {0x1F801060, 0x04, WALL, WALL, IO_LANES_WORD, "bus", bus_ram_size_read, bus_ram_size_write},
    {0x1F801070, 0x04, WALL, WALL, IO_LANES_DEVICE, "irq", istat_read, istat_write},
    {0x1F801074, 0x04, WALL, WALL, IO_LANES_DEVICE, "irq", imask_read, imask_write},
    {0x1F801080, 0x80, WALL, WALL, IO_LANES_DEVICE, "dma", dma_read, dma_write},
    {0x1F801100, 0x30, W16 | W32, WALL, IO_LANES_DEVICE, "timers", timer_read, timer_write},
    {0x1F801800, 0x04, W8 | W32, W8 | W32, IO_LANES_DEVICE, "cdrom", cdrom_read, cdrom_write},
    {0x1F801810, 0x08, W32, W32, IO_LANES_WORD_ALIGNED, "gpu", gpu_read, gpu_write},
    {0x1F801820, 0x08, WALL, WALL, IO_LANES_WORD_ALIGNED, "mdec", mdec_read, mdec_write},
    {0x1F801C00, 0x400, W16 | W32, W16 | W32, IO_LANES_DEVICE, "spu", spu_read, spu_write},
};

}  // namespace

const IoRange* machine_io_table(u32* count) {
    if (count) *count = sizeof k_io / sizeof k_io[0];
    return k_io;
}
