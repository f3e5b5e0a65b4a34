// VBlank producer, video standard timing and the SPU sample tick.
#include "core/time/vblank.h"

#include <algorithm>
#include <string>

#include "diag/trace.h"
#include "core/time/clock.h"
#include "core/time/clock_scale.h"
#include "core/exc/exc.h"
#include "core/time/irq.h"
#include "platform/switches.h"

namespace {

constexpr s16 TRACE_ENQ = 9, TRACE_DEQ = 10;   // device event kinds
// A memory-card transaction holds a due VBlank back until the card has been
// quiet for this many frames.
constexpr u64 CARD_HOLD_FRAMES = 10;

u32 s_elapsed;                          // cycles since the last VBlank
u32 s_vblank_cycles = VBLANK_CYCLES_NTSC;
u32 s_cycles_per_line = 2146;
u32 s_lines_per_frame = 263;
bool s_pal;
u32 s_switches;
u64 s_vblank_count;

void no_frame(void) {}
u32 no_exchanges(void) { return 0; }
bool no(void) { return false; }
constexpr VblankDeviceHooks k_no_devices = {no_frame, no_exchanges, no, no};
VblankDeviceHooks s_dev = k_no_devices;

u32 s_sio_exchanges;                    // last SIO exchange count seen
u64 s_sio_exchange_cycle;               // when it last changed

void (*s_audio_pump)(void);
u64 s_spu_sample_calls;

bool spu_events_on(void) { return runtime_switches.spu_sample_events; }

}  // namespace

// Cycles the card hold-back still keeps a due VBlank waiting; 0 when it
// does not hold. Ending the transaction is a register write, after which
// the clock asks again.
static u64 card_hold_left(void) {
    if (!s_dev.card_transfer_active()) return 0;
    const u64 hold = CARD_HOLD_FRAMES * s_vblank_cycles, quiet = clock_now() - s_sio_exchange_cycle;
    return quiet < hold ? hold - quiet : 0;
}

u32 clock_cycles_to_vblank(void) {
    if (s_elapsed < s_vblank_cycles) return s_vblank_cycles - s_elapsed;
    return (u32)std::min<u64>(card_hold_left(), 0xFFFFFFFFu);   // held back: no event before the hold ends
}

void clock_advance_vblank(u32 cycles) {
    s_elapsed += cycles;
    clock_check_vblank();
}

void clock_check_vblank(void) {
    const u32 exchanges = s_dev.card_exchange_count();
    if (exchanges != s_sio_exchanges) {
        s_sio_exchanges = exchanges;
        s_sio_exchange_cycle = clock_now();
    }
    if (exc_handler_active()) return;   // the phase keeps accumulating meanwhile
    while (s_elapsed >= s_vblank_cycles) {
        if (card_hold_left()) return;
        s_elapsed -= s_vblank_cycles;
        exc_clear_frame_opportunities();
        trace_device_event_value(TRACE_DEQ, IRQ_VBLANK, 0);
        trace_device_event_value(TRACE_ENQ, IRQ_VBLANK, (s32)s_vblank_cycles);
        irq_raise(IRQ_VBLANK, 0);
        ++s_vblank_count;
        s_dev.frame();   // the GPU's frame work and the whole host frame
        clock_evaluate_divisor_gate();
        if (s_audio_pump) s_audio_pump();
    }
}

u32 clock_get_vblank_elapsed(void) { return s_elapsed; }
void clock_set_vblank_elapsed(u32 cycles) { s_elapsed = cycles; }
u64 clock_get_vblank_count(void) { return s_vblank_count; }

void vblank_reset(void) {
    s_elapsed = 0;
    s_vblank_count = 0;
    s_sio_exchanges = s_dev.card_exchange_count();
    s_sio_exchange_cycle = clock_now();
}

bool set_video_standard(bool pal) {
    if (pal == s_pal) return false;
    s_pal = pal;
    s_vblank_cycles = pal ? VBLANK_CYCLES_PAL : VBLANK_CYCLES_NTSC;
    s_cycles_per_line = pal ? 2157 : 2146;
    s_lines_per_frame = pal ? 314 : 263;
    ++s_switches;
    return true;
}

bool clock_is_pal(void) { return s_pal; }
u32 clock_get_standard_switch_count(void) { return s_switches; }
u32 clock_get_cycles_per_line(void) { return s_cycles_per_line; }
u32 clock_get_lines_per_frame(void) { return s_lines_per_frame; }

void vblank_install_device_hooks(const VblankDeviceHooks* hooks) { s_dev = hooks ? *hooks : k_no_devices; }

void clock_set_spu_sample_callback(void (*callback)(void)) { s_audio_pump = callback; }

u32 clock_cycles_to_spu_sample(void) {
    if (!spu_events_on() || !s_audio_pump || !s_dev.sample_irq_enabled()) return CLOCK_NO_EVENT;
    return SPU_SAMPLE_CYCLES - (u32)(clock_now() % SPU_SAMPLE_CYCLES);
}

void clock_spu_sample_step(void) {
    if (!spu_events_on() || !s_audio_pump) return;
    if (s_dev.sample_irq_enabled() && clock_now() % SPU_SAMPLE_CYCLES == 0) {
        ++s_spu_sample_calls;
        s_audio_pump();
    }
}

u64 clock_get_spu_sample_count(void) { return s_spu_sample_calls; }
