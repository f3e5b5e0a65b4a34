// The GPU as a guest drives it: GP0 and GP1 words, GPUSTAT and GPUREAD,
// DMA channel 2 (blocks and linked lists built in RAM, loops included) and
// the VBlanks of time passing.
#include "fuzz/fuzz_guest.h"
#include "fuzz/fuzz_support.h"

namespace {

const FuzzWindow k_windows[] = {{0x1F801810u, 8}, {0x1F801810u, 4}, fuzz_dma_window(2), k_fuzz_dma_control,
                                k_fuzz_irq_registers};

void body(FuzzStream& in) {
    fuzz_guest_bus_ops(in, k_windows, sizeof k_windows / sizeof k_windows[0], 8192);
    fuzz_guest_advance(600000);   // a transfer under way ends, a VBlank or two pass
}

}  // namespace

int fuzz_guest_gpu(const uint8_t* data, size_t size) {
    fuzz_guest_machine();
    FuzzStream in{data, size};
    fuzz_guest_run(body, in);
    return 0;
}
