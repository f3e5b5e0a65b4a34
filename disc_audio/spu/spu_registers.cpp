// SPU register file, sound RAM transfers (data port and DMA channel 4), the
// IRQ-address rule and the reset.
#include <cstring>

#include "core/time/irq.h"
#include "disc_audio/spu/spu_internal.h"
#include "disc_audio/spu/spu_shadow.h"

// Answers guest reads and writes of the sound registers and moves data in and out of sound RAM, on
// state shared with the mixer and reverb through g_spu and g_spu_ram. The register and transfer
// entry points first run spu_catch_up, so samples already due are mixed with the old state before
// anything is read or changed. An address then becomes a 16-bit register index, and the window
// functions pick that register's rule. Transfers share one address that moves on by itself and is
// tested against the IRQ address at each access.
SpuCore g_spu;
u8 g_spu_ram[SPU_RAM_BYTES];

namespace {

constexpr u32 REG_WINDOW_END = SPU_REG_BASE + 2 * SPU_REG_COUNT;   // 0x1F801E00
constexpr u32 CURRENT_VOLUME_END = REG_WINDOW_END + 4 * SPU_GUEST_VOICES;   // 0x1F801E60

// Status bits derived from SPUCNT and live state.
constexpr u16 STATUS_CONTROL_LOW = 0x3F;        // SPUCNT bits 0-5 as they are
constexpr u16 STATUS_IRQ = 1u << 6;
constexpr u16 STATUS_CONTROL_BIT5 = 1u << 7;    // SPUCNT bit 5 once more
constexpr u16 STATUS_CAPTURE_HALF = 1u << 11;   // second half of the capture buffers

// Each voice owns eight consecutive registers, so index >> 3 is the voice and index & 7 the
// register within it.
bool is_voice_volume(u32 index) { return index < 8 * SPU_GUEST_VOICES && (index & 7) <= VREG_VOL_R; }

void raise(u32 unit) {
    g_spu.irq_flag = true;
    irq_raise(IRQ_SPU, unit << 3);
}

u16 read_status(void) {
    const u16 cnt = g_spu.regs[REG_CONTROL];
    u16 s = cnt & STATUS_CONTROL_LOW;
    if (g_spu.irq_flag) s |= STATUS_IRQ;
    if (cnt & (1u << 5)) s |= STATUS_CONTROL_BIT5;
    // The position is a byte offset that wraps at 0x400 and grows by 2 a sample, so this bit flips
    // every 256 samples.
    if (g_spu.capture_position & 0x200) s |= STATUS_CAPTURE_HALF;
    return s;
}

// Rules for the register window, first match wins.
u16 read_window(u32 index) {
    const u16 stored = g_spu.regs[index];
    switch (index) {
    case REG_CUR_MAIN_VOL_L:
    case REG_CUR_MAIN_VOL_R: {
        const u32 side = index - REG_CUR_MAIN_VOL_L;
        return (u16)spu_volume_now(g_spu.regs[REG_MAIN_VOL_L + side], g_spu.main[side]);
    }
    case REG_STATUS: return read_status();
    case REG_MAIN_VOL_L:
    case REG_MAIN_VOL_R:
        return (stored & SWEEP_MODE) ? (u16)g_spu.main[index - REG_MAIN_VOL_L].value : stored;
    case REG_END_LO: return (u16)g_spu.end_flags;
    case REG_END_HI: return (u16)(g_spu.end_flags >> 16);
    default: break;
    }
    // During a sweep the stored word holds the sweep settings, so the live level is returned
    // instead.
    if (is_voice_volume(index) && (stored & SWEEP_MODE)) return (u16)g_spu.volume[index >> 3][index & 1].value;
    if (index < 8 * SPU_GUEST_VOICES && (index & 7) == VREG_ENVX) return (u16)g_spu.voice[index >> 3].level;
    return stored;
}

void write_volume(u16 value, SpuSweep& s) {
    // A fixed volume takes effect at once at double scale: 0x3FFF becomes 0x7FFE. A sweep keeps
    // the present value and moves on from there.
    if (!(value & SWEEP_MODE)) s.value = (s16)(value << 1);
    s.counter = 0;
}

// A key-on or key-off word: bits 0-15 are voices 0-15 (first word) or
// bits 0-7 voices 16-23 (second word).
void apply_keys(u32 index, u16 value, bool on) {
    const bool high = index == REG_KEY_ON_HI || index == REG_KEY_OFF_HI;
    u32& latch = on ? g_spu.key_on_latch : g_spu.key_off_latch;
    latch = high ? (latch & 0xFFFFu) | ((u32)value << 16) : (latch & 0xFFFF0000u) | value;
    const u32 first = high ? 16 : 0;
    const u32 count = high ? SPU_GUEST_VOICES - 16 : 16;
    // Only set bits act; a 0 leaves its voice alone. Bit 3 of the second word is voice 19, and
    // that word's bits 8-15 are latched but start or stop nothing.
    for (u32 i = 0; i < count; ++i) {
        if (!(value & (1u << i))) continue;
        if (on) spu_key_on(first + i);
        else spu_key_off(first + i);
    }
}

void write_data_port(u16 value) {
    const u32 a = g_spu.transfer_address;
    spu_irq_test(a, 2);
    spu_ram_put16(a, value);
    g_spu.transfer_address = (a + 2) & SPU_RAM_MASK;
}

void write_window(u32 index, u16 value) {
    g_spu.regs[index] = value;
    if (index < 8 * SPU_GUEST_VOICES) {
        const u32 v = index >> 3;
        // Rounded down to a 16-byte boundary: 0x0203 x 8 = 0x1018 becomes 0x1010.
        if ((index & 7) == VREG_REPEAT) g_spu.voice[v].repeat_address = ((u32)value * 8) & ~15u & SPU_RAM_MASK;
        else if ((index & 7) <= VREG_VOL_R) write_volume(value, g_spu.volume[v][index & 1]);
        return;
    }
    switch (index) {
    case REG_MAIN_VOL_L:
    case REG_MAIN_VOL_R: write_volume(value, g_spu.main[index - REG_MAIN_VOL_L]); break;
    case REG_KEY_ON_LO:
    case REG_KEY_ON_HI: apply_keys(index, value, true); break;
    case REG_KEY_OFF_LO:
    case REG_KEY_OFF_HI: apply_keys(index, value, false); break;
    case REG_REVERB_BASE: g_spu.reverb_address = (u32)value * 8; break;
    case REG_IRQ_ADDRESS: spu_irq_test(g_spu.transfer_address, 2); break;
    case REG_TRANSFER_ADDRESS:
        g_spu.transfer_address = (u32)value * 8;
        // Both registers count in 8-byte units, so equal values mean the same place. A flag still
        // set blocks a second raise.
        if ((g_spu.regs[REG_CONTROL] & CTRL_IRQ_ENABLE) && !g_spu.irq_flag && value == g_spu.regs[REG_IRQ_ADDRESS])
            raise(value);
        break;
    case REG_DATA: write_data_port(value); break;
    case REG_CONTROL:
        // Turning the IRQ enable off is also what acknowledges a raised flag.
        if (!(value & CTRL_IRQ_ENABLE)) g_spu.irq_flag = false;
        else spu_irq_test(g_spu.transfer_address, 2);
        break;
    default: break;   // stored only: the mixer reads it when it next runs
    }
}

}  // namespace

// Checks neither the enable bit nor the flag, so callers must do that first. An access can
// straddle two units: 4 bytes at 0x1006 touch units 0x200 and 0x201, and either matches.
void spu_irq_match(u32 address, u32 bytes) {
    const u32 unit = g_spu.regs[REG_IRQ_ADDRESS];
    if (unit >= (address >> 3) && unit <= ((address + bytes - 1) >> 3)) raise(unit);
}

u32 spu_read_register(u32 address) {
    spu_catch_up();
    // These live volumes lie past the register window, so they are handled before the range check
    // below. Each voice has 4 bytes, left then right: 0x1F801E06 is voice 1, right.
    if (address >= REG_WINDOW_END && address < CURRENT_VOLUME_END) {
        const u32 v = (address - REG_WINDOW_END) >> 2, side = (address >> 1) & 1;
        return (u16)spu_volume_now(g_spu.regs[v * 8 + side], g_spu.volume[v][side]);
    }
    if (address < SPU_REG_BASE || address >= REG_WINDOW_END) return 0;
    return read_window((address - SPU_REG_BASE) >> 1);
}

void spu_write_register(u32 address, u32 value) {
    spu_catch_up();
    if (address < SPU_REG_BASE || address >= REG_WINDOW_END) return;
    write_window((address - SPU_REG_BASE) >> 1, (u16)value);
}

// Needs no catch-up, since mixing does not change this register.
u32 spu_get_control(void) { return g_spu.regs[REG_CONTROL]; }

u32 spu_write_transfer_word(u32 word) {
    spu_catch_up();
    const u32 a = g_spu.transfer_address;
    spu_irq_test(a, 4);
    if (a + 4 <= SPU_RAM_BYTES) {   // a word at 0x7FFFE would run past the end: dropped
        spu_ram_put16(a, (u16)word);
        spu_ram_put16(a + 2, (u16)(word >> 16));
    }
    // Moves on even when the word was dropped: 0x7FFFC wraps to 0, 0x7FFFE to 2.
    g_spu.transfer_address = (a + 4) & SPU_RAM_MASK;
    return g_spu.transfer_address;
}

u32 spu_dma_read_word(void) {
    spu_catch_up();
    const u32 a = g_spu.transfer_address;
    spu_irq_test(a, 4);
    u32 word = 0;
    // The low half comes from the lower address, mirroring the write; a word that would cross the
    // end reads as 0.
    if (a + 4 <= SPU_RAM_BYTES) word = (u16)spu_ram16(a) | ((u32)(u16)spu_ram16(a + 2) << 16);
    g_spu.transfer_address = (a + 4) & SPU_RAM_MASK;
    return word;
}

u8* spu_get_ram(void) { return g_spu_ram; }
u32 spu_ram_size(void) { return SPU_RAM_BYTES; }

// Runs no catch-up, so samples still due are not made, and output not yet read is discarded. The
// pause query stays installed.
void spu_reset(void) {
    std::memset(g_spu_ram, 0, sizeof g_spu_ram);
    g_spu = SpuCore{};   // registers, voices, volumes, latches, noise, reverb, capture, clock
    cdaudio_reset_ring();
    spu_mix_reset();
    spu_samples_reset();
    spu_shadow_reset();
}
