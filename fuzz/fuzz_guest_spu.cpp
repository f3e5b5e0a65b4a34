// The SPU as a guest drives it: every register (voices, reverb, control,
// transfer address and FIFO), DMA channel 4, while it mixes: time passes
// between the writes and the mixed output is taken away as the host's
// audio would.
#include "disc_audio/spu/spu.h"
#include "fuzz/fuzz_guest.h"
#include "fuzz/fuzz_support.h"

namespace {

const FuzzWindow k_windows[] = {{0x1F801C00u, 0x400}, {0x1F801DA0u, 0x40}, fuzz_dma_window(4), k_fuzz_dma_control,
                                k_fuzz_irq_registers};

void drain(void) {
    static s16 frames[2 * 4096];
    while (spu_read_output(frames, 4096) != 0) {
    }
}

void body(FuzzStream& in) {
    while (in.more()) {
        fuzz_guest_bus_ops(in, k_windows, sizeof k_windows / sizeof k_windows[0], 64);
        drain();
    }
    fuzz_guest_advance(200000);
    drain();
}

}  // namespace

int fuzz_guest_spu(const uint8_t* data, size_t size) {
    fuzz_guest_machine();
    FuzzStream in{data, size};
    fuzz_guest_run(body, in);
    drain();
    return 0;
}
