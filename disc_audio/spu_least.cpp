// Stand-in for the SPU until the sound subsystem exists: only the control
// register (SPUCNT) is kept, so the guest's interrupt enable gates the
// sample events as it will later; other registers read 0, writes to them
// are dropped, and SPU RAM is not kept.
#include "disc_audio/spu.h"

namespace {
constexpr u32 SPU_CONTROL_ADDRESS = 0x1F801DAA;
u32 s_control;
}  // namespace

u32 spu_read_register(u32 address) { return address == SPU_CONTROL_ADDRESS ? s_control : 0; }
void spu_write_register(u32 address, u32 value) {
    if (address == SPU_CONTROL_ADDRESS) s_control = value & 0xFFFF;
}
u32 spu_get_control(void) { return s_control; }
void spu_write_transfer_word(u32) {}
u32 spu_dma_read_word(void) { return 0; }

void spu_reset(void) {}
void cdaudio_reset_ring(void) {}
