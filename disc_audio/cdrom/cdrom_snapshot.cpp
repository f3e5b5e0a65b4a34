// CD-ROM drive: the read-only status snapshot for diagnostic reports.
#include <algorithm>

#include "core/time/irq.h"
#include "disc_audio/cdrom/cdrom.h"
#include "disc_audio/cdrom/cdrom_state.h"

namespace {

// Gives the cycles left until a deadline. The comparison comes first because the subtraction is
// unsigned and would wrap for a deadline already passed. At cycle 1000, a deadline of 1500 gives
// 500 and one of 900 gives 0. Distances too large for an i32 saturate at 0x7FFFFFFF.
i32 cycles_until(u64 deadline) {
    const u64 now = cdrom_now();
    return deadline > now ? (i32)std::min<u64>(deadline - now, 0x7FFFFFFF) : 0;
}

}  // namespace

// Reads the drive without changing it. The snapshot is built in a zeroed local and copied out
// whole at the end; a null pointer returns at once.
void cdrom_snapshot_state(CdromStatusSnapshot* out) {
    if (!out) return;
    const CdromState& cd = g_cdrom;
    // The mask keeps the index within the eight sector buffers.
    const CdromSectorBuffer& b = cd.buffers[cd.current_buffer & 7];
    CdromStatusSnapshot s{};
    s.events = cd.events;
    s.index = cd.index;
    s.stat = cd.stat;
    s.request = cd.request;
    s.irq_enable = cd.irq_enable;
    s.irq_flags = cd.irq_flags;
    s.mode = cd.mode;
    s.setloc_minute = cd.setloc_minute;
    s.setloc_second = cd.setloc_second;
    s.setloc_frame = cd.setloc_frame;
    s.second_command = cd.second_command;
    s.queued_command = cd.queued_command;
    s.command_busy = cd.command_busy;
    s.queued_param_count = cd.queued_count;
    s.disc_present = cdrom_has_disc();
    s.param_count = cd.param_count;
    s.response_pos = cd.response_pos;
    s.response_len = cd.response_len;
    s.data_pos = b.read_pos;
    // False both for an empty buffer (size 0) and for one read to its end, where read_pos equals
    // size.
    s.data_available = b.size > 0 && b.read_pos < b.size;
    s.data_size = b.size;
    s.reading = cd.reading;
    s.head_minute = cd.head_minute;
    s.head_second = cd.head_second;
    s.head_frame = cd.head_frame;
    s.read_command = cd.read_command;
    s.filter_file = cd.filter_file;
    s.filter_channel = cd.filter_channel;
    s.mute = cd.mute;
    s.read_delay = cd.read_delay;
    // Reads 0 with no interrupt pending, and also once a pending one's deadline has passed;
    // irq_flags tells the two apart.
    s.cycles_to_signal = cd.irq_flags ? cycles_until(cd.irq_deadline) : 0;
    s.second_pending = cd.second_pending;
    s.cycles_to_second = cd.second_pending ? cycles_until(cd.second_deadline) : 0;
    s.active_divisor = cd.active_divisor;
    s.irq_stat = irq_stat;
    s.irq_mask = irq_mask;
    s.last_lba = cd.last_lba;
    s.last_length = cd.last_length;
    s.last_frame = cd.last_frame;
    s.last_mode = cd.last_mode;
    s.last_raw_ok = cd.last_raw_ok;
    s.held_interrupts = cd.held_interrupts;
    s.held_replaced = cd.held_replaced;
    s.stale_buffer_reads = cd.stale_buffer_reads;
    s.unread_overwritten = cd.unread_overwritten;
    s.catchup_pauses = cd.catchup_pauses;
    s.catchup_cycles = cd.catchup_cycles;
    s.read_held = cd.read_held;
    *out = s;
}
