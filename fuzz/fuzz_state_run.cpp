// A device chunk of a save state loaded in any size its loader accepts,
// then the device run a while as the guest would go on after a load: time
// passing, its registers (and the rest of the I/O window) read and
// written, the chunk saved again. Input: chunk id, flag byte (bit 0: fit
// the payload to the chunk's own size), payload length (16 bits), the
// payload, then the bus operations.
#include <vector>

#include "fuzz/fuzz_guest.h"
#include "fuzz/fuzz_support.h"
#include "machine/machine.h"

namespace {

// The registers of the chunk's owner (the whole I/O window when it has none).
FuzzWindow owner_window(u32 id) {
    switch (id) {
    case 4: return k_fuzz_irq_registers;
    case 5: return {0x1F801100u, 0x30};
    case 7: return {0x1F801810u, 8};
    case 9: case 10: case 21: return {0x1F801C00u, 0x400};
    case 11: return {0x1F801800u, 4};
    case 12: return {0x1F801080u, 0x80};
    case 13: return {0x1F801040u, 0x20};
    case 15: return {0x1F801820u, 8};
    default: return {0x1F801000u, 0x3000};
    }
}

const MachineChunk* s_chunk;
// Static: a fail-fast halt jumps out of the body's frame.
std::vector<u8> s_payload, s_saved;

void body(FuzzStream& in) {
    const u8 flags = in.byte();
    const u32 length = in.half();
    std::vector<u8>& payload = s_payload;
    payload.assign(in.data + in.at, in.data + in.at + (length < in.size - in.at ? length : in.size - in.at));
    in.at += payload.size();
    if (flags & 1) payload.resize(s_chunk->size());
    if (!s_chunk->load(payload.data(), (u32)payload.size())) return;
    const FuzzWindow windows[] = {owner_window(s_chunk->id), {0x1F801000u, 0x3000}};
    fuzz_guest_advance(200000);
    fuzz_guest_bus_ops(in, windows, 2, 2048);
    fuzz_guest_advance(200000);
    s_saved.resize(s_chunk->size());
    s_chunk->save(s_saved.data());
}

}  // namespace

int fuzz_state_run(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    u32 count = 0;
    const MachineChunk* chunks = machine_state_chunks(&count);
    s_chunk = nullptr;
    for (u32 i = 0; i < count; ++i)
        if (chunks[i].id == data[0] && chunks[i].load) s_chunk = &chunks[i];
    if (!s_chunk) return 0;
    fuzz_guest_machine();
    FuzzStream in{data, size, 1};
    fuzz_guest_run(body, in);
    return 0;
}
