// Root counters: three 16-bit counters at 0x1F801100 + 16 x timer (counter
// +0, mode +4, target +8) raising interrupts 4-6. Time is guest CPU cycles;
// the event clock steps them (step 4 of its order).
#pragma once
#include "platform/types.h"

constexpr u32 TIMER_MODE_RESET_AT_TARGET = 1u << 3;
constexpr u32 TIMER_MODE_IRQ_AT_TARGET   = 1u << 4;
constexpr u32 TIMER_MODE_IRQ_AT_FFFF     = 1u << 5;
constexpr u32 TIMER_MODE_REPEAT          = 1u << 6;    // clear: one-shot
constexpr u32 TIMER_MODE_TOGGLE          = 1u << 7;    // clear: pulse
constexpr u32 TIMER_MODE_SOURCE_BIT8     = 1u << 8;    // timer 0 dot clock, timer 1 hblank
constexpr u32 TIMER_MODE_SOURCE_BIT9     = 1u << 9;    // timer 2 CPU/8
constexpr u32 TIMER_MODE_NO_IRQ          = 1u << 10;   // interrupt line idle (1)
constexpr u32 TIMER_MODE_REACHED_TARGET  = 1u << 11;   // cleared by reading the mode
constexpr u32 TIMER_MODE_REACHED_FFFF    = 1u << 12;   // cleared by reading the mode

void timer_reset(void);
u32  timer_register_read(u32 address);            // 0x1F801100-0x1F80112F
void timer_register_write(u32 address, u32 value);
void timers_advance(u32 cycles);
u32  timer_cycles_to_event(u32 irq_mask);         // 0xFFFFFFFF: none
void timer_get_state(u32 timer, u16* counter, u16* target, u32* mode, u64* irq_count);

void timer_save_state(u16 counters[3], u32 modes[3], u16 targets[3], u32 toggles[3], u32 carries[3]);
void timer_load_state(const u16 counters[3], const u32 modes[3], const u16 targets[3],
                      const u32 toggles[3], const u32 carries[3]);
// Save-state chunk 5: counters, modes, targets, toggles, carries (48 bytes).
constexpr u32 TIMER_CHUNK_SIZE = 48;
void timer_write_chunk(u8* out);
// Any other size, or a mode, toggle or carry no timer can hold: refused,
// nothing changed.
bool timer_read_chunk(const u8* in, u32 size);
