// The save-state chunk list: every chunk of the container in the order a
// state is written, with the module that owns its payload. Each device
// chunk names its owner's size, save and load operations; the container
// writes the memory copies and the CPU's own records itself.
#include <cstring>

#include "core/bus/mem_arena.h"
#include "core/time/clock_scale.h"
#include "core/time/irq.h"
#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/timers.h"
#include "disc_audio/cdrom/cdrom.h"
#include "disc_audio/spu/spu.h"
#include "disc_audio/spu/spu_state.h"
#include "gpu/commands/gpu.h"
#include "input/sio/sio_state.h"
#include "machine/machine.h"

namespace {

u32 timers_size(void) { return TIMER_CHUNK_SIZE; }
void spu_save(u8* out) { spu_save_state(out); }
void spu_ram_save(u8* out) { std::memcpy(out, spu_get_ram(), spu_ram_size()); }

// id, name, owner, size, save, load
const MachineChunk k_chunks[] = {
    {1, "cpu context", "container", nullptr, nullptr, nullptr},
    {2, "main ram", "bus", nullptr, nullptr, nullptr},
    {3, "scratchpad", "bus", nullptr, nullptr, nullptr},
    {17, "mod arenas", "bus", mem_arena_state_size, mem_arena_state_write, mem_arena_state_read},
    {4, "interrupt words", "irq", irq_state_size, irq_save_state, irq_load_state},
    {5, "root counters", "timers", timers_size, timer_write_chunk, timer_read_chunk},
    {6, "cycle counter", "clock", nullptr, nullptr, nullptr},
    {7, "gpu", "gpu", gpu_get_state_size, gpu_save_state, gpu_load_state},
    {8, "vram", "gpu", nullptr, nullptr, nullptr},
    {9, "spu", "spu", spu_state_size, spu_save, spu_load_state},
    {10, "spu ram", "spu", spu_ram_size, spu_ram_save, spu_load_ram},
    {11, "cdrom", "cdrom", cdrom_state_size, cdrom_save_state, cdrom_load_state},
    {12, "dma", "dma", dma_state_size, dma_save_state, dma_load_state},
    {13, "sio0", "sio0", sio_state_size, sio_state_save, sio_state_load},
    {15, "mdec", "mdec", mdec_state_size, mdec_save_state, mdec_load_state},
    {16, "icache tags", "cpu", nullptr, nullptr, nullptr},
    {14, "code pages", "bus", nullptr, nullptr, nullptr},
    {18, "boot point", "dispatch", nullptr, nullptr, nullptr},
    {21, "cd audio ring", "spu", cdaudio_ring_state_size, cdaudio_save_ring, cdaudio_load_ring},
    {20, "cpu timing", "cpu", nullptr, nullptr, nullptr},
    {19, "clock divisor", "clock", clock_divisor_chunk_size, clock_save_divisor_chunk, clock_load_divisor_chunk},
};

}  // namespace

const MachineChunk* machine_state_chunks(u32* count) {
    if (count) *count = sizeof k_chunks / sizeof k_chunks[0];
    return k_chunks;
}
