// The MDEC as a guest drives it: commands, parameters and quantiser tables
// through its command port or DMA channel 0, the output through its data
// port or DMA channel 1, control and status, time passing between.
#include "fuzz/fuzz_guest.h"
#include "fuzz/fuzz_support.h"

namespace {

const FuzzWindow k_windows[] = {{0x1F801820u, 8}, {0x1F801820u, 4}, fuzz_dma_window(0), fuzz_dma_window(1),
                                k_fuzz_dma_control};

}  // namespace

int fuzz_guest_mdec(const uint8_t* data, size_t size) {
    fuzz_guest_drive(data, size, k_windows, sizeof k_windows / sizeof k_windows[0], 8192, 400000);
    return 0;
}
