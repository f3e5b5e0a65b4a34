// Root counters: counting, interrupts, registers and chunk 5.
#include "devices/timers.h"

#include <algorithm>

#include "core/time/irq.h"
#include "core/time/vblank.h"
#include "platform/le_bytes.h"

namespace {

constexpr u32 TIMER_BASE = 0x1F801100;
constexpr u32 MODE_WRITABLE = 0x3FF;
constexpr u32 MODE_IRQ_ENABLES = TIMER_MODE_IRQ_AT_TARGET | TIMER_MODE_IRQ_AT_FFFF;
constexpr u32 DOT_CLOCK_DIVIDER = 5;   // the dot clock taken as CPU clock / 5
constexpr u32 SLOW_CLOCK_DIVIDER = 8;  // timer 2's CPU / 8
constexpr u32 LONGEST_LINE_CYCLES = 2157;   // a PAL line; NTSC lines are shorter
// Every bit a mode can hold: the writable bits, the line state and the two
// reached flags.
constexpr u32 MODE_HELD = MODE_WRITABLE | TIMER_MODE_NO_IRQ | TIMER_MODE_REACHED_TARGET |
                          TIMER_MODE_REACHED_FFFF;

struct Timer {
    u16 counter;
    u16 target;
    u32 mode;
    u32 irq_toggle;       // toggle-mode line state, 0 or 1
    u32 prescale_carry;   // CPU cycles not yet worth a tick of a divided source
    u64 irq_count;        // enabled events, for the crash report (not saved)
};

Timer s_timer[3];

// CPU cycles per tick of the timer's current source (1 = the CPU clock).
u32 cycles_per_tick(int t) {
    const u32 mode = s_timer[t].mode;
    if (t == 0 && (mode & TIMER_MODE_SOURCE_BIT8)) return DOT_CLOCK_DIVIDER;
    if (t == 1 && (mode & TIMER_MODE_SOURCE_BIT8)) return std::max(clock_get_cycles_per_line(), 1u);
    if (t == 2 && (mode & TIMER_MODE_SOURCE_BIT9)) return SLOW_CLOCK_DIVIDER;
    return 1;
}

// Distance in ticks from the counter to the target; equal values are a full
// wrap away.
u32 ticks_to_target(const Timer& tm) {
    const u32 d = (u16)(tm.target - tm.counter);
    return d ? d : 0x10000;
}

void timer_interrupt(int t) {
    Timer& tm = s_timer[t];
    const u32 m = tm.mode;
    ++tm.irq_count;
    if (!(m & TIMER_MODE_TOGGLE)) {   // pulse: the line drops for the raise only
        tm.mode &= ~TIMER_MODE_NO_IRQ;
        irq_raise(IRQ_TIMER0 + t, t);
        tm.mode |= TIMER_MODE_NO_IRQ;
    } else {
        tm.irq_toggle ^= 1;
        if (tm.irq_toggle) {
            tm.mode &= ~TIMER_MODE_NO_IRQ;
            irq_raise(IRQ_TIMER0 + t, t);
        } else {
            tm.mode |= TIMER_MODE_NO_IRQ;
        }
    }
    if (!(m & TIMER_MODE_REPEAT)) tm.mode &= ~(MODE_IRQ_ENABLES | TIMER_MODE_REPEAT);   // one-shot
}

// Without interrupt enables every lap after the target is alike: only the
// flags can change and the counter ends where the remainder puts it. Skip
// whole laps so a huge step with a tiny target stays cheap.
u64 skip_silent_laps(Timer& tm, u64 ticks) {
    if (tm.mode & MODE_IRQ_ENABLES) return ticks;
    const u32 d = ticks_to_target(tm);
    if (ticks <= d) return ticks;
    // Lap length once the counter sits at the target (or at 0 after a reset).
    u64 lap = 0x10000;
    if (tm.mode & TIMER_MODE_RESET_AT_TARGET) lap = tm.target ? tm.target : 0x10000;
    const u64 laps = (ticks - d) / lap;
    if (laps == 0) return ticks;
    tm.mode |= TIMER_MODE_REACHED_TARGET;
    if (lap == 0x10000) tm.mode |= TIMER_MODE_REACHED_FFFF;
    return ticks - laps * lap;   // the first lap and the remainder still run in chunks
}

void count(int t, u64 ticks) {
    Timer& tm = s_timer[t];
    ticks = skip_silent_laps(tm, ticks);
    while (ticks) {
        const u32 d = ticks_to_target(tm);
        const u32 f = (u32)std::min<u64>(ticks, d);
        const u32 before = tm.counter;
        tm.counter = (u16)(before + f);
        if (f == d) {
            tm.mode |= TIMER_MODE_REACHED_TARGET;
            if (tm.mode & TIMER_MODE_IRQ_AT_TARGET) timer_interrupt(t);
            if (tm.mode & TIMER_MODE_RESET_AT_TARGET) tm.counter = 0;
        }
        if (before + f > 0xFFFF) {
            tm.mode |= TIMER_MODE_REACHED_FFFF;
            if (tm.mode & TIMER_MODE_IRQ_AT_FFFF) timer_interrupt(t);
        }
        ticks -= f;
    }
}

// Chunk fields (platform/le_bytes.h).
constexpr auto put_u16 = le_put_u16;
constexpr auto put_u32 = le_put_u32;
constexpr auto get_u16 = le_get_u16;
constexpr auto get_u32 = le_get_u32;

}  // namespace

void timer_reset(void) {
    for (Timer& tm : s_timer) tm = Timer{};
}

u32 timer_register_read(u32 address) {
    const u32 t = (address - TIMER_BASE) >> 4;
    if (address < TIMER_BASE || t > 2) return 0;
    Timer& tm = s_timer[t];
    switch (address & 0xF) {
        case 0x0: return tm.counter;
        case 0x4: {
            const u32 mode = tm.mode;
            tm.mode &= ~(TIMER_MODE_REACHED_TARGET | TIMER_MODE_REACHED_FFFF);
            return mode;
        }
        case 0x8: return tm.target;
        default: return 0;
    }
}

void timer_register_write(u32 address, u32 value) {
    const u32 t = (address - TIMER_BASE) >> 4;
    if (address < TIMER_BASE || t > 2) return;
    Timer& tm = s_timer[t];
    switch (address & 0xF) {
        case 0x0: tm.counter = (u16)value; break;
        case 0x4:   // restarts the timer with its line idle
            tm.mode = (value & MODE_WRITABLE) | TIMER_MODE_NO_IRQ;
            tm.counter = 0;
            tm.irq_toggle = 0;
            tm.prescale_carry = 0;
            break;
        case 0x8: tm.target = (u16)value; break;
        default: break;
    }
}

void timers_advance(u32 cycles) {
    if (!cycles) return;
    for (int t = 0; t < 3; ++t) {
        const u32 per_tick = cycles_per_tick(t);
        if (per_tick == 1) {
            count(t, cycles);
            continue;
        }
        Timer& tm = s_timer[t];
        const u64 total = (u64)tm.prescale_carry + cycles;
        tm.prescale_carry = (u32)(total % per_tick);
        count(t, total / per_tick);
    }
}

u32 timer_cycles_to_event(u32 irq_mask) {
    u64 best = 0xFFFFFFFFu;
    for (int t = 0; t < 3; ++t) {
        const Timer& tm = s_timer[t];
        if (!(irq_mask & (1u << (IRQ_TIMER0 + t))) || !(tm.mode & MODE_IRQ_ENABLES)) continue;
        u64 ticks = 0x10000;
        if (tm.mode & TIMER_MODE_IRQ_AT_TARGET) ticks = ticks_to_target(tm);
        if (tm.mode & TIMER_MODE_IRQ_AT_FFFF) ticks = std::min<u64>(ticks, 0x10000u - tm.counter);
        const u32 per_tick = cycles_per_tick(t);
        u64 cycles = ticks * per_tick;
        if (per_tick > 1) cycles = cycles > tm.prescale_carry ? cycles - tm.prescale_carry : 0;
        best = std::min(best, cycles);
    }
    return (u32)best;
}

void timer_get_state(u32 timer, u16* counter, u16* target, u32* mode, u64* irq_count) {
    if (timer > 2) return;
    const Timer& tm = s_timer[timer];
    if (counter) *counter = tm.counter;
    if (target) *target = tm.target;
    if (mode) *mode = tm.mode;
    if (irq_count) *irq_count = tm.irq_count;
}

void timer_save_state(u16 counters[3], u32 modes[3], u16 targets[3], u32 toggles[3], u32 carries[3]) {
    for (int t = 0; t < 3; ++t) {
        counters[t] = s_timer[t].counter;
        modes[t] = s_timer[t].mode;
        targets[t] = s_timer[t].target;
        toggles[t] = s_timer[t].irq_toggle;
        carries[t] = s_timer[t].prescale_carry;
    }
}

void timer_load_state(const u16 counters[3], const u32 modes[3], const u16 targets[3],
                      const u32 toggles[3], const u32 carries[3]) {
    for (int t = 0; t < 3; ++t) {
        s_timer[t].counter = counters[t];
        s_timer[t].mode = modes[t];
        s_timer[t].target = targets[t];
        s_timer[t].irq_toggle = toggles[t];
        s_timer[t].prescale_carry = carries[t];
    }
}

// Chunk 5 (little-endian, packed):
//   0 counter[3] u16 | 6 mode[3] u32 | 18 target[3] u16 | 24 toggle[3] u32 | 36 carry[3] u32
void timer_write_chunk(u8* out) {
    u16 counters[3], targets[3];
    u32 modes[3], toggles[3], carries[3];
    timer_save_state(counters, modes, targets, toggles, carries);
    for (int t = 0; t < 3; ++t) {
        put_u16(out + 0 + 2 * t, counters[t]);
        put_u32(out + 6 + 4 * t, modes[t]);
        put_u16(out + 18 + 2 * t, targets[t]);
        put_u32(out + 24 + 4 * t, toggles[t]);
        put_u32(out + 36 + 4 * t, carries[t]);
    }
}

// Whether timer `t` could hold these values: bits no mode has, a toggle
// other than 0 or 1, or a carry of a whole tick or more would make the next
// advance count nonsense (a huge carry on a divided source is hundreds of
// millions of laps).
static bool chunk_values_fit(int t, u32 mode, u32 toggle, u32 carry) {
    if ((mode & ~MODE_HELD) || toggle > 1) return false;
    u32 longest_tick = 1;
    if (t == 0 && (mode & TIMER_MODE_SOURCE_BIT8)) longest_tick = DOT_CLOCK_DIVIDER;
    if (t == 1 && (mode & TIMER_MODE_SOURCE_BIT8)) longest_tick = LONGEST_LINE_CYCLES;
    if (t == 2 && (mode & TIMER_MODE_SOURCE_BIT9)) longest_tick = SLOW_CLOCK_DIVIDER;
    return carry < longest_tick;
}

bool timer_read_chunk(const u8* in, u32 size) {
    if (!in || size != TIMER_CHUNK_SIZE) return false;
    u16 counters[3], targets[3];
    u32 modes[3], toggles[3], carries[3];
    for (int t = 0; t < 3; ++t) {
        counters[t] = get_u16(in + 0 + 2 * t);
        modes[t] = get_u32(in + 6 + 4 * t);
        targets[t] = get_u16(in + 18 + 2 * t);
        toggles[t] = get_u32(in + 24 + 4 * t);
        carries[t] = get_u32(in + 36 + 4 * t);
        if (!chunk_values_fit(t, modes[t], toggles[t], carries[t])) return false;
    }
    timer_load_state(counters, modes, targets, toggles, carries);
    return true;
}
