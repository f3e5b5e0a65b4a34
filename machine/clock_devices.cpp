// The clock's device table: the timed devices in the order the event clock
// steps them. The clock passes every interrupt as enabled when it asks for
// the next event (a device's event counts for the deadline whether or not
// its line is unmasked); the idle look-ahead asks with the guest's mask.
#include "core/time/irq.h"
#include "core/time/vblank.h"
#include "devices/dma.h"
#include "devices/timers.h"
#include "disc_audio/cdrom/cdrom.h"
#include "input/sio/sio.h"
#include "machine/machine.h"

namespace {

constexpr u32 ALL_LINES = 0xFFFFFFFFu;

u32 sio_event(void) { return sio_cycles_to_next_event(ALL_LINES); }
u32 cdrom_event(void) { return cdrom_cycles_to_next_event(ALL_LINES); }
u32 timer_event(void) { return timer_cycles_to_event(ALL_LINES); }
u32 vblank_interrupt(u32 irq_mask) { return (irq_mask & (1u << IRQ_VBLANK)) ? clock_cycles_to_vblank() : CLOCK_NO_EVENT; }
u32 spu_sample_interrupt(u32 irq_mask) {
    return (irq_mask & (1u << IRQ_SPU)) ? clock_cycles_to_spu_sample() : CLOCK_NO_EVENT;
}
void spu_step(u32) { clock_spu_sample_step(); }

// advance, next event (all lines), next interrupt (guest mask), name
const ClockDevice k_devices[CLOCK_DEVICE_COUNT] = {
    {sio_advance_cycles, sio_event, sio_cycles_to_next_event, "sio0"},
    {cdrom_advance, cdrom_event, cdrom_cycles_to_next_event, "cdrom"},
    {dma_advance, dma_cycles_to_next_event, dma_cycles_to_event, "dma"},
    {timers_advance, timer_event, timer_cycles_to_event, "timers"},
    {clock_advance_vblank, clock_cycles_to_vblank, vblank_interrupt, "vblank"},
    {spu_step, clock_cycles_to_spu_sample, spu_sample_interrupt, "spu_sample"},
};

}  // namespace

const ClockDevice* machine_clock_devices(void) { return k_devices; }
