// The whole I/O window as a guest could touch it: every address from
// 0x1F801000 to 0x1F803FFF at every width, RAM words for DMA to use, time
// passing between.
#include "fuzz/fuzz_guest.h"
#include "fuzz/fuzz_support.h"

namespace {

const FuzzWindow k_windows[] = {{0x1F801000u, 0x3000}};

void body(FuzzStream& in) {
    fuzz_guest_bus_ops(in, k_windows, 1, 8192);
    fuzz_guest_advance(400000);
}

}  // namespace

int fuzz_guest_io(const uint8_t* data, size_t size) {
    fuzz_guest_machine();
    FuzzStream in{data, size};
    fuzz_guest_run(body, in);
    return 0;
}
