// The save-state chunk loaders. Input: the chunk id, a flag byte (bit 0:
// fit the payload to the chunk's own size, so the loader's checks rather
// than its size test see it), then the payload. After a load the device
// runs a little, as it would after a real one: the root counters advance,
// the GPU draws, every chunk saves again.
#include <vector>

#include "core/abi/cpu_context.h"
#include "devices/timers.h"
#include "fuzz/fuzz_support.h"
#include "gpu/commands/gpu.h"
#include "gpu/renderer/renderer.h"
#include "machine/machine.h"

namespace {

// Words that are safe in any port state: nops, cache clears, flat lines
// and their vertices, and a polyline end; never an unknown command.
const u32 k_gp0_words[] = {0x40FFFFFF, 0x00100010, 0x01F001F0, 0x01000000, 0x0020FFF0,
                           0x40808080, 0x03FF0000, 0x01FF03FF, 0x55555555, 0x00000000};

void exercise(u32 id) {
    if (id == 5) {
        for (int i = 0; i < 8; ++i) timers_advance(20000);
        (void)timer_cycles_to_event(0x70);
    } else if (id == 7) {
        for (int round = 0; round < 4; ++round)
            for (u32 w : k_gp0_words) gpu_write_gp0(w);
    }
}

}  // namespace

int fuzz_state_chunks(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static CpuContext ctx;
    static const bool ready = [] {
        renderer_use_backend(nullptr, RENDERER_SOFTWARE);
        return true;
    }();
    (void)ready;
    u32 count = 0;
    const MachineChunk* chunks = machine_state_chunks(&count);
    const MachineChunk* chunk = nullptr;
    for (u32 i = 0; i < count; ++i)
        if (chunks[i].id == data[0] && chunks[i].load) chunk = &chunks[i];
    if (!chunk) return 0;
    bare_machine_reset(&ctx, nullptr);
    std::vector<u8> payload(data + 2, data + size);
    if (data[1] & 1) payload.resize(chunk->size());
    if (chunk->load(payload.data(), (u32)payload.size())) {
        exercise(chunk->id);
        std::vector<u8> saved(chunk->size());
        chunk->save(saved.data());
    }
    return 0;
}
