// Helpers of the SPU tests: a reset SPU at guest cycle 0, time moved on in
// whole samples, register access by name, ADPCM blocks built in memory.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "core/time/clock.h"
#include "core/time/irq.h"
#include "disc_audio/spu/spu_envelope.h"
#include "disc_audio/spu/spu_gauss.h"
#include "tests/support/clock_fixture.h"

namespace spu_test {

constexpr u32 MAIN_VOL_L = 0x1F801D80, MAIN_VOL_R = 0x1F801D82;
constexpr u32 KEY_ON = 0x1F801D88, KEY_ON_HI = 0x1F801D8A, KEY_OFF = 0x1F801D8C;
constexpr u32 NOISE_ON = 0x1F801D94, REVERB_ON = 0x1F801D98, END_FLAGS = 0x1F801D9C, END_FLAGS_HI = 0x1F801D9E;
constexpr u32 REVERB_BASE = 0x1F801DA2, IRQ_ADDRESS = 0x1F801DA4, TRANSFER_ADDRESS = 0x1F801DA6;
constexpr u32 DATA_PORT = 0x1F801DA8, SPUCNT = 0x1F801DAA, STATUS = 0x1F801DAE;
constexpr u32 CD_VOL_L = 0x1F801DB0, CD_VOL_R = 0x1F801DB2;
constexpr u32 CUR_MAIN_L = 0x1F801DB8;
constexpr u16 ENABLE = 0x8000, IRQ_ON = 0x0040, REVERB_WRITE = 0x0080, CD_ON = 0x0001, CD_REVERB = 0x0004;

// Voice register addresses.
inline u32 vreg(u32 voice, u32 field) { return SPU_REG_BASE + 16 * voice + 2 * field; }
inline u32 reverb_reg(u32 index) { return SPU_REG_BASE + 2 * index; }

inline void wr(u32 address, u32 value) { spu_write_register(address, value); }
inline u32 rd(u32 address) { return spu_read_register(address); }

// An SPU fresh from reset at guest cycle 0, interrupt controller cleared.
inline void reset(void) {
    clock_fixture_reset();
    spu_reset();
    audio_set_pause_query(nullptr);
    spu_catch_up();   // anchor the SPU clock at cycle 0
}

// Moves the guest clock on by `samples` output samples and catches up.
inline void run(u64 samples) {
    cycle_counter += samples * SPU_SAMPLE_PERIOD;
    spu_catch_up();
}

inline bool spu_irq_raised(void) { return (irq_stat >> IRQ_SPU) & 1; }

// Everything in the output ring, as interleaved left/right.
inline std::vector<s16> drain(void) {
    std::vector<s16> out(2 * spu_output_available());
    spu_read_output(out.data(), spu_output_available());
    return out;
}

// A 16-byte ADPCM block: header byte (filter << 4 | shift), flags, and 28
// nibbles (-8..7), low nibble first.
inline std::vector<u8> block(u8 header, u8 flags, const std::vector<int>& nibbles) {
    std::vector<u8> b(16, 0);
    b[0] = header;
    b[1] = flags;
    for (size_t i = 0; i < nibbles.size() && i < 28; ++i) b[2 + i / 2] |= (u8)((nibbles[i] & 0xF) << ((i & 1) * 4));
    return b;
}
inline std::vector<u8> constant_block(u8 header, u8 flags, int nibble) {
    return block(header, flags, std::vector<int>(28, nibble));
}

// Writes bytes into sound RAM through the data port.
inline void upload(u32 address, const std::vector<u8>& bytes) {
    wr(TRANSFER_ADDRESS, address / 8);
    for (size_t i = 0; i < bytes.size(); i += 2) wr(DATA_PORT, bytes[i] | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0));
}

inline s16 ram16(u32 address) { return spu_ram16(address); }

// Sets a voice's registers: volumes fixed, pitch, start and envelope.
inline void voice_setup(u32 v, u16 vol_l, u16 vol_r, u16 pitch, u32 start, u16 adsr1, u16 adsr2) {
    wr(vreg(v, VREG_VOL_L), vol_l);
    wr(vreg(v, VREG_VOL_R), vol_r);
    wr(vreg(v, VREG_PITCH), pitch);
    wr(vreg(v, VREG_START), start / 8);
    wr(vreg(v, VREG_ADSR1), adsr1);
    wr(vreg(v, VREG_ADSR2), adsr2);
}

// Envelope words that reach full level in three samples and hold it:
// attack rate 0, decay shift 15, sustain level 15, sustain rate 127.
constexpr u16 ADSR1_FULL = 0x00FF, ADSR2_HOLD = 0x1FC0;

}  // namespace spu_test
