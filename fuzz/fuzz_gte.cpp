// The GTE as a guest drives it: data and control register writes and
// reads, and commands with every field (shift, saturation, the MVMVA
// selectors) set by the input.
#include "core/abi/cpu_context.h"
#include "devices/gte.h"
#include "fuzz/fuzz_guest.h"
#include "fuzz/fuzz_support.h"

namespace {

CpuContext* s_ctx;

void body(FuzzStream& in) {
    for (u32 step = 0; step < 4096 && in.more(); ++step) {
        const u8 op = in.byte();
        const u32 reg = (op >> 3) & 31;
        switch (op & 7) {
        case 0: case 1: gte_write_data_register(s_ctx, reg, in.word()); break;
        case 2: case 3: gte_write_control_register(s_ctx, reg, in.word()); break;
        case 4: (void)gte_read_data_register(s_ctx, reg); break;
        case 5: (void)gte_read_control_register(s_ctx, reg); break;
        default: (void)gte_command(s_ctx, in.word() & 0x1FFFFFFu); break;
        }
    }
}

}  // namespace

int fuzz_gte(const uint8_t* data, size_t size) {
    s_ctx = fuzz_guest_machine();
    FuzzStream in{data, size};
    fuzz_guest_run(body, in);
    return 0;
}
