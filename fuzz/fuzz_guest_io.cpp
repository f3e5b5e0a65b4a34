// The whole I/O window as a guest could touch it: every address from
// 0x1F801000 to 0x1F803FFF at every width, RAM words for DMA to use, time
// passing between.
#include "fuzz/fuzz_guest.h"
#include "fuzz/fuzz_support.h"

namespace {

const FuzzWindow k_windows[] = {{0x1F801000u, 0x3000}};

}  // namespace

int fuzz_guest_io(const uint8_t* data, size_t size) {
    fuzz_guest_drive(data, size, k_windows, sizeof k_windows / sizeof k_windows[0], 8192, 400000);
    return 0;
}
