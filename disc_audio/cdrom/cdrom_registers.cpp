// CD-ROM drive: the banked ports, the parameter and response FIFOs, the
// one-deep command queue, acknowledge rules, interrupt signalling, the CD
// audio volumes and the DMA channel 3 side.
#include <algorithm>
#include <cstring>

#include "diag/trace.h"
#include "core/time/clock.h"
#include "core/time/irq.h"
#include "devices/dma.h"
#include "disc_audio/cdrom/cdrom.h"
#include "disc_audio/cdrom/cdrom_state.h"
#include "platform/le_bytes.h"

CdromState g_cdrom;

namespace {

constexpr u32 PORT_BASE = 0x1F801800u;

// Status register bits (read of port 0).
constexpr u8 STATUS_PARAM_EMPTY = 0x08;
constexpr u8 STATUS_PARAM_ROOM = 0x10;
constexpr u8 STATUS_RESPONSE_READY = 0x20;
constexpr u8 STATUS_DATA_READY = 0x40;
constexpr u8 STATUS_BUSY = 0x80;

// Acknowledge bit 6 also empties the parameter FIFO; volume apply is bit 5.
constexpr u8 ACK_CLEAR_PARAMS = 0x40;
constexpr u8 VOLUME_APPLY = 0x20;
constexpr u8 INT_BITS = 0x1F;

// Codes of the drive's records in the device event ring.
constexpr u8 TRACE_CODE_SIGNAL = 2, TRACE_CODE_RESPONSE = 19;

CdromState& cd = g_cdrom;

CdromSectorBuffer& current(void) { return cd.buffers[cd.current_buffer & 7]; }

bool data_unread(void) {
    const CdromSectorBuffer& b = current();
    return b.size > 0 && b.read_pos < b.size;
}

u8 status_register(void) {
    u8 s = cd.index & 3;
    if (cd.param_count == 0) s |= STATUS_PARAM_EMPTY;
    if (cd.param_count < CDROM_FIFO_SIZE) s |= STATUS_PARAM_ROOM;
    if (cd.response_pos < cd.response_len) s |= STATUS_RESPONSE_READY;
    if ((cd.request & CD_REQUEST_WANT_DATA) && data_unread()) s |= STATUS_DATA_READY;
    if (cd.command_busy) s |= STATUS_BUSY;
    return s;
}

u8 pop_response(void) {
    if (cd.response_pos >= cd.response_len) return 0;
    return cd.response[cd.response_pos++];
}

// A read that finds the current buffer used up while a newer one waits.
void note_stale_read(void) {
    if (cd.newest_buffer != cd.current_buffer && cd.buffers[cd.newest_buffer & 7].size > 0) ++cd.stale_buffer_reads;
}

u8 pop_data(void) {
    if (!(cd.request & CD_REQUEST_WANT_DATA)) return 0;
    if (!data_unread()) {
        note_stale_read();
        return 0;
    }
    CdromSectorBuffer& b = current();
    return b.data[b.read_pos++];
}

void write_command(u8 command) {
    if (cd.irq_flags == 0) {
        cdrom_execute_command(command);
        return;
    }
    // One queue slot: a later command replaces an earlier one.
    cd.queued_command = command;
    cd.queued_count = std::clamp(cd.param_count, 0, CDROM_FIFO_SIZE);
    std::memcpy(cd.queued_params, cd.params, sizeof cd.params);
    cd.command_busy = 1;
    cd.param_count = 0;
}

void push_param(u8 value) {
    if (cd.param_count < CDROM_FIFO_SIZE) cd.params[cd.param_count++] = value;
}

void write_request(u8 value) {
    cd.request = value;
    // Without the want-data bit the next transfer starts the sector again.
    if (!(value & CD_REQUEST_WANT_DATA)) current().read_pos = 0;
}

void acknowledge(u8 value) {
    const u8 before = cd.irq_flags & INT_BITS;
    cd.irq_flags = cd.irq_flags & (u8)(~value | 0xE0);
    if (before && !(cd.irq_flags & INT_BITS)) {
        cd.irq_raised = 0;
        cdrom_lid_notice();
    }
    if (value & ACK_CLEAR_PARAMS) cd.param_count = 0;
    if (cd.read_held && cd.held_deadline == 0) cd.held_deadline = cdrom_now() + CDROM_HELD_DELAY;
    cdrom_try_second_response();
    cdrom_try_queued_command();
}

void apply_volumes(u8 value) {
    if (value & VOLUME_APPLY) std::memcpy(cd.volume_applied, cd.volume_pending, 4);
}

}  // namespace

void cdrom_response_clear(void) {
    cd.response_pos = 0;
    cd.response_len = 0;
}

void cdrom_response_push(u8 byte) {
    if (cd.response_len < CDROM_FIFO_SIZE) cd.response[cd.response_len++] = byte;
}

void cdrom_raise(u8 interrupt) {
    ++cd.response_count;
    ++cd.events;
    cd.irq_flags = interrupt;
    cd.irq_raised = 0;
    cd.irq_deadline = cdrom_now() + CDROM_SIGNAL_DELAY;
    trace_device_event_value(TRACE_KIND_DEQ, TRACE_CODE_RESPONSE, interrupt);
    cdrom_try_signal();
}

void cdrom_try_signal(void) {
    if (cd.irq_deadline && cdrom_now() < cd.irq_deadline) return;
    if (!(cd.irq_flags & cd.irq_enable & 7) || cd.irq_raised) return;
    irq_raise(IRQ_CDROM, cd.irq_flags);
    cd.irq_raised = 1;
    cd.response_count_at_raise = cd.response_count;
    ++cd.events;
    trace_device_event(TRACE_KIND_ISTAT_RAISE, TRACE_CODE_SIGNAL);
}

void cdrom_try_second_response(void) {
    if (!cd.second_pending || cdrom_now() < cd.second_deadline || cd.irq_flags) return;
    cdrom_fire_second_response();
}

void cdrom_try_queued_command(void) {
    if (!cd.command_busy || cd.irq_flags) return;
    cd.param_count = std::clamp(cd.queued_count, 0, CDROM_FIFO_SIZE);
    std::memcpy(cd.params, cd.queued_params, sizeof cd.params);
    cd.command_busy = 0;
    cd.queued_count = 0;
    cdrom_execute_command(cd.queued_command);
}

void cdrom_held_step(void) {
    if (!cd.held_deadline || cdrom_now() < cd.held_deadline) return;
    cd.held_deadline = 0;
    if (!cd.read_held || cd.irq_flags) return;
    cd.read_held = 0;
    cdrom_response_clear();
    cdrom_response_push(cd.held_stat);
    cd.current_buffer = (u32)cd.held_buffer & 7;
    cdrom_raise(CD_INT_DATA_READY);
}

bool cdrom_consumer_waiting(void) {
    return cd.read_held || (cd.irq_flags && !dma_cdrom_channel_waiting());
}

u32 cdrom_read_register(u32 address) {
    if (address - PORT_BASE > 3) return 0;
    ++cd.events;
    switch (address - PORT_BASE) {
    case 0: return status_register();
    case 1: return pop_response();
    case 2: return pop_data();
    default: return (cd.index & 1) ? (u32)(cd.irq_flags | 0xE0) : cd.irq_enable;
    }
}

void cdrom_write_register(u32 address, u32 value) {
    if (address - PORT_BASE > 3) return;
    ++cd.events;
    const u8 v = (u8)value;
    const u32 port = address - PORT_BASE;
    if (port == 0) {
        cd.index = v & 3;
        return;
    }
    switch (port * 4 + cd.index) {
    case 1 * 4 + 0: write_command(v); break;
    case 1 * 4 + 3: cd.volume_pending[3] = v; break;   // right to right
    case 2 * 4 + 0: push_param(v); break;
    case 2 * 4 + 1: cd.irq_enable = v & INT_BITS; break;
    case 2 * 4 + 2: cd.volume_pending[0] = v; break;   // left to left
    case 2 * 4 + 3: cd.volume_pending[2] = v; break;   // right to left
    case 3 * 4 + 0: write_request(v); break;
    case 3 * 4 + 1: acknowledge(v); break;
    case 3 * 4 + 2: cd.volume_pending[1] = v; break;   // left to right
    case 3 * 4 + 3: apply_volumes(v); break;
    default: return;                                    // ignored
    }
    // A command, acknowledge or enable may have moved the drive's next
    // event closer than the deadline the clock holds; the devices are
    // current at a register access, so the deadline can be recomputed.
    if (!events_running) clock_schedule_next_event();
}

bool cdrom_dma_data_ready(void) {
    const CdromSectorBuffer& b = current();
    return (cd.request & CD_REQUEST_WANT_DATA) && b.size > 0 && b.size - b.read_pos >= 4;
}

u32 cdrom_dma_read_word(void) {
    if (!cdrom_dma_data_ready()) {
        if (cd.request & CD_REQUEST_WANT_DATA) note_stale_read();
        return 0;
    }
    CdromSectorBuffer& b = current();
    const u8* p = b.data + b.read_pos;
    b.read_pos += 4;
    return le_get_u32(p);
}

u32 cdrom_dma_sector_words(void) {
    const i32 size = current().size;
    if (size > 0) return (u32)(size + 3) / 4;
    return (cd.mode & CD_MODE_WHOLE_SECTOR) ? CDROM_BUFFER_BYTES / 4 : CDROM_USER_BYTES / 4;
}

i32 cdrom_get_setloc_lba(void) { return cd.setloc_lba; }

u32 cdrom_cycles_to_next_event(u32 interrupt_mask) {
    if (!(interrupt_mask & (1u << IRQ_CDROM))) return CDROM_NO_EVENT;
    const u64 now = cdrom_now();
    u64 result = CDROM_NO_EVENT;
    // Once signalled, the pending interrupt needs nothing more until the
    // guest acknowledges it, so only an unsignalled one counts.
    if ((cd.irq_flags & cd.irq_enable & 7) && !cd.irq_raised)
        result = (cd.irq_deadline == 0 || now >= cd.irq_deadline) ? 0 : std::min<u64>(cd.irq_deadline - now, 0x7FFFFFFF);
    if (cd.second_pending) {
        if (cd.second_deadline > now) result = std::min<u64>(result, cd.second_deadline - now);
        else if (cd.irq_flags == 0) result = 0;
    }
    if (cd.held_deadline) result = now >= cd.held_deadline ? 0 : std::min<u64>(result, cd.held_deadline - now);
    if (cd.reading && cd.read_delay > 0 && !(cd.route_active && cdrom_consumer_waiting()))
        result = std::min<u64>(result, (u64)cd.read_delay);
    return (u32)result;
}
