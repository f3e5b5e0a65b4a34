// DMA channel 2's linked-list transfer: the GPU's operation table for the
// walker, the start (with the CPU held until the list is done) and the
// paced progress.
#include <algorithm>

#include "core/time/charge.h"
#include "core/time/clock.h"
#include "core/bus/memory.h"
#include "devices/dma_internal.h"

namespace {

void check_header(u32 addr, u32 header) { g_dma_ports.list_header(addr, header); }

bool check_packet(u32 addr, u32 count) {
    g_dma_ports.list_packet(addr, count);
    return true;   // the GPU always takes the packet
}

void send_to_gp0(u32 addr, u32 word) {
    g_dma_ports.gpu_set_source(addr);
    g_dma_ports.gpu_write(word);
}

// A list that loops (one that points back at itself) never ends on the
// console: the channel stays busy and raises no interrupt until the guest
// stops it. The walk is cut off at the node limit so the host does not spin
// on it; the channel is left busy, with MADR2 at the node where it stopped.
void end_list(bool aborted) {
    if (aborted) {
        g_dma.ch[DMA_CH_GPU].madr = g_dma.walker.node;
        return;
    }
    g_dma.ch[DMA_CH_GPU].madr = DMA_LIST_END;
    dma_complete_channel(DMA_CH_GPU);
}

bool list_running(void) {
    return g_dma.walker.active && (g_dma.ch[DMA_CH_GPU].chcr & CHCR_START) && dma_channel_enabled(DMA_CH_GPU);
}

bool s_cpu_held;   // dma_list_start is holding the CPU until the walk ends

bool paced_channel_active(void) { return (g_dma.paced[0].active | g_dma.paced[1].active | g_dma.paced[2].active) != 0; }

// The cycles the held loop charges next: one as ever while a batch is
// pending or the devices lag the counter (the old step, so that the first
// charge lands where it always did), else up to the next event, which the
// walk reports as the first step that could end it. The deadline already
// includes every device's next event and the periodic hook.
u32 held_charge(void) {
    if (cycle_batch != 0 || clock_events_done_at() != cycle_counter || next_event_deadline <= cycle_counter)
        return std::max(g_dma.walker.wait, 1u);
    return (u32)std::min<u64>(next_event_deadline - cycle_counter, dma_list_cycles_to_event());
}

}  // namespace

const DmaListOps dma_gpu_list_ops = {
    mem_dma_word_offset, mem_read32, check_header, check_packet, send_to_gp0, end_list,
};

// The walk itself runs inside the event clock's DMA steps. Outside a device
// step the CPU is held here until the list is done, so a whole list costs
// one register write of guest code rather than spreading over it.
void dma_list_start(void) {
    DmaListWalker& w = g_dma.walker;
    if (w.active) return;
    const u32 start = mem_dma_word_offset(g_dma.ch[DMA_CH_GPU].madr);
    g_dma_ports.list_index(start);
    dma_list_walker_begin(&w, start);
    if (events_running || lockstep_replay_active) return;
    // While the CPU is held the walk's own steps are no events: the clock
    // steps the devices from one event of any device to the next, and the
    // walk's end gets its cycle as it always did.
    s_cpu_held = true;
    while (list_running()) {
        const u32 before = w.words;
        clock_charge_with_pending(held_charge());
        // The charge has usually stepped the devices already; running the
        // events again would only recompute the same deadline.
        if (clock_events_done_at() != cycle_counter || next_event_deadline <= cycle_counter) clock_run_events();
        if (w.words == before) break;   // the walk made no progress: let the CPU go
    }
    s_cpu_held = false;
    // A walk left running (no progress) is paced step by step again.
    if (list_running() && clock_events_done_at() == cycle_counter) clock_schedule_next_event();
}

u32 dma_list_cycles_to_event(void) {
    if (!list_running()) return 0xFFFFFFFFu;
    if (s_cpu_held && !paced_channel_active()) return dma_list_cycles_to_possible_end(&g_dma.walker);
    return std::max(g_dma.walker.wait, 1u);
}

void dma_list_advance(u32 cycles) {
    if (list_running()) dma_list_walk_step(&g_dma.walker, cycles, &dma_gpu_list_ops);
}
