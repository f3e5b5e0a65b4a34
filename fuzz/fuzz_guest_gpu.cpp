// The GPU as a guest drives it: GP0 and GP1 words, GPUSTAT and GPUREAD,
// DMA channel 2 (blocks and linked lists built in RAM, loops included) and
// the VBlanks of time passing.
#include "fuzz/fuzz_guest.h"
#include "fuzz/fuzz_support.h"

namespace {

const FuzzWindow k_windows[] = {{0x1F801810u, 8}, {0x1F801810u, 4}, fuzz_dma_window(2), k_fuzz_dma_control,
                                k_fuzz_irq_registers};

}  // namespace

int fuzz_guest_gpu(const uint8_t* data, size_t size) {
    fuzz_guest_drive(data, size, k_windows, sizeof k_windows / sizeof k_windows[0], 8192, 600000);
    return 0;
}
