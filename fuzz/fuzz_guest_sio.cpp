// SIO0 as a guest drives it: data, status, mode, control and baud, the
// pads and memory cards behind it answering, the interrupt registers, time
// passing between.
#include "fuzz/fuzz_guest.h"
#include "fuzz/fuzz_support.h"

namespace {

const FuzzWindow k_windows[] = {{0x1F801040u, 0x20}, {0x1F801040u, 0x10}, k_fuzz_irq_registers};

}  // namespace

int fuzz_guest_sio(const uint8_t* data, size_t size) {
    fuzz_guest_drive(data, size, k_windows, sizeof k_windows / sizeof k_windows[0], 8192, 100000);
    return 0;
}
