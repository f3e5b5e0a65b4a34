/*
 * Stores diagnostic events in fixed arrays and gives out the functions that fill them through a
 * DiagWriters table. Each recorder stamps its event with the clock or frame and the guest's
 * position as it needs them, and the getters return copies. The rings overwrite their oldest
 * records, while the card command list stops when full. The file also looks after the registered
 * CPU context, which is swapped for a saved copy on retirement. Nothing here locks.
 */
#include "app/diag/trace_rings.h"

#include <cstdio>
#include <cstring>

#include "app/diag/guest_profiler.h"
#include "app/diag/trace_settings.h"
#include "core/abi/cpu_context.h"
#include "core/bus/mem_diag.h"
#include "core/dispatch/boot_point.h"
#include "core/dispatch/dispatch.h"
#include "core/time/clock.h"
#include "core/time/irq.h"
#include "diag/writers.h"
#include "native_tier/native_diag.h"

namespace {

DeviceEventRecord s_events[DEVICE_EVENT_RING];
// Records written since the start, not records held. The next one goes to slot count % ring size,
// and the other ring counters work alike.
u64 s_event_count;

DevtraceRecord s_devtrace[DEVTRACE_RING];
u64 s_devtrace_count;

GpuTimelineRecord s_gpu[GPU_TIMELINE_RING];
u64 s_gpu_count;

CardCommandSummary s_card_commands[CARD_COMMAND_LIST];
u32 s_card_command_stored;
u64 s_card_command_seq;

// The one pending match: the byte to look for and the card state it belongs to.
struct CardMatch {
    u8 byte;
    u16 state;
    u8 data_index;
    u8 slot;
    bool armed;
};
CardDataStoreRecord s_card_stores[CARD_DATA_STORE_RING];
// Moves in step with s_card_store_seq, so it equals that number modulo the ring size; the getter
// depends on this.
u32 s_card_store_pos;
u64 s_card_store_seq;
CardMatch s_card_match;

DispatchMissRecord s_misses[DISPATCH_MISS_RING];
u64 s_miss_count;

CpuContext s_retired;   // the registered context's last state once it is gone

void record_device_event(s16 kind, u8 aux, s32 value) {
    const u64 seq = s_event_count;
    s_event_count = seq + 1;
    DeviceEventRecord& r = s_events[seq % DEVICE_EVENT_RING];
    r.seq = seq;
    r.cycle = clock_now();
    r.pc = last_store_pc;
    r.func = current_function_pc;
    r.ovl = native_get_in_progress_pc();
    r.istat = irq_stat;
    r.imask = irq_mask;
    // The bits are kept: a value of -1 is stored as 0xFFFFFFFF.
    r.detail = (u32)value;
    r.kind = (u16)kind;
    // An overlay function in progress takes precedence over the interpreter; with neither, the
    // event counts as static code.
    r.mode = r.ovl ? DEVICE_MODE_NATIVE_OVERLAY : cpu_in_interpreter() ? DEVICE_MODE_INTERP : DEVICE_MODE_STATIC;
    r.aux = aux;
}

void record_devtrace(u32 source, u32 detail) {
    const u64 seq = s_devtrace_count;
    s_devtrace_count = seq + 1;
    s_devtrace[seq % DEVTRACE_RING] = DevtraceRecord{seq, clock_now(), clock_get_frame_count(), source, detail};
}

void record_gpu_timeline(u8 kind, i32 a, i32 b) {
    const u64 n = s_gpu_count;
    s_gpu_count = n + 1;
    s_gpu[n % GPU_TIMELINE_RING] = GpuTimelineRecord{cycle_counter, clock_get_frame_count(), (u32)a, (u32)b, kind};
}

void record_card_command(u32 slot, u8 command, u16 sector, u8 checksum, i32 data_index, const u8* frame) {
    // Once the list is full, later commands are dropped without using a sequence number, so `seq`
    // equals the index in the list.
    if (s_card_command_stored >= CARD_COMMAND_LIST) return;
    CardCommandSummary& s = s_card_commands[s_card_command_stored++];
    s = CardCommandSummary{};
    s.seq = s_card_command_seq++;
    s.cycle = clock_now();
    s.func = current_function_pc;
    s.pc = last_store_pc;
    s.sector = sector;
    s.slot = (u8)slot;
    s.command = command;
    s.checksum = checksum;
    s.data_index = (u8)data_index;
    // Without a frame the data stay zero from the reset above.
    if (frame) std::memcpy(s.data, frame, sizeof s.data);
}

// The bus only calls the store check while a match is armed.
void arm_card_data_store(u8 byte, i32 state, i32 data_index, u32 slot) {
    // Replaces a match that is still pending, so only the latest one can be found.
    s_card_match = CardMatch{byte, (u16)state, (u8)data_index, (u8)slot, true};
    mem_set_observer_armed(MEM_OBS_CARD_DATA, true);
}

int check_card_data_store(u32 address, u32 value, u32 size) {
    // Compares only the low byte of the store: 0x1234 matches an armed 0x34.
    if (!s_card_match.armed || (u8)value != s_card_match.byte) return 0;
    CardDataStoreRecord& r = s_card_stores[s_card_store_pos];
    r.seq = s_card_store_seq++;
    r.cycle = clock_now();
    r.address = address;
    r.pc = last_store_pc;
    r.func = current_function_pc;
    r.value = value;
    r.state = s_card_match.state;
    r.data_index = s_card_match.data_index;
    r.size = (u8)size;
    r.slot = s_card_match.slot;
    s_card_store_pos = (s_card_store_pos + 1) % CARD_DATA_STORE_RING;
    // One match per arming. The bus observer is switched off too, so later stores skip the check.
    s_card_match.armed = false;
    mem_set_observer_armed(MEM_OBS_CARD_DATA, false);
    return 1;
}

void record_unknown_dispatch(u32 addr, u32 phys, u32 ra, u32 a0, u32 a1) {
    const u64 seq = s_miss_count;
    s_miss_count = seq + 1;
    s_misses[seq % DISPATCH_MISS_RING] = DispatchMissRecord{seq, addr, phys, ra, a0, a1, clock_get_frame_count()};
}

}  // namespace

u32 trace_register_cpu_context(CpuContext* ctx) {
    trace_cpu_context = ctx;
    return trace_gcp_configure();
}

void trace_retire_cpu_context(void) {
    // A second call does nothing, because the pointer already leads to the saved copy.
    if (!trace_cpu_context || trace_cpu_context == &s_retired) return;
    // Copied before the pointer moves, so readers such as trace_registered_ra still find the last
    // state after the owner frees its context.
    s_retired = *trace_cpu_context;
    trace_cpu_context = &s_retired;
}

u32 trace_registered_ra(void) {
    const CpuContext* ctx = trace_cpu_context;
    return ctx ? ctx->gpr[GPR_RA] : 0;
}

bool trace_devtrace_arm_from_settings(void) {
    // Either setting is enough, so a parity trace brings the device trace with it.
    if (!trace_setting_on("PSX_PARITY_TRACE") && !trace_setting_on("PSX_DEVTRACE")) return false;
    trace_devtrace_set_enabled(1);
    std::printf("corvane: device-event trace ARMED\n");
    std::fflush(stdout);
    return true;
}

u64 trace_device_event_count(void) { return s_event_count; }
// No range check: a number older than the ring returns the newer record in its slot. Compare the
// record's `seq` with the one asked for.
DeviceEventRecord trace_device_event_get(u64 seq) { return s_events[seq % DEVICE_EVENT_RING]; }
u64 trace_devtrace_count(void) { return s_devtrace_count; }
DevtraceRecord trace_devtrace_get(u64 seq) { return s_devtrace[seq % DEVTRACE_RING]; }
u64 trace_gpu_timeline_count(void) { return s_gpu_count; }
GpuTimelineRecord trace_gpu_timeline_get(u64 n) { return s_gpu[n % GPU_TIMELINE_RING]; }
u32 trace_card_command_count(void) { return s_card_command_stored; }
// Meant for indexes below the stored count; larger ones wrap round, and slots not yet filled read
// as zero.
CardCommandSummary trace_card_command_get(u32 index) { return s_card_commands[index % CARD_COMMAND_LIST]; }
u64 trace_card_data_store_count(void) { return s_card_store_seq; }
CardDataStoreRecord trace_card_data_store_get(u64 seq) { return s_card_stores[seq % CARD_DATA_STORE_RING]; }
bool trace_card_data_store_armed(void) { return s_card_match.armed; }
u64 trace_dispatch_miss_total(void) { return s_miss_count; }
DispatchMissRecord trace_dispatch_miss_get(u64 index) { return s_misses[index % DISPATCH_MISS_RING]; }

// Sets only its own entries and leaves the rest of the table as it was, so other modules can fill
// theirs before or after.
void trace_rings_fill_writers(DiagWriters* w) {
    w->devtrace_record = record_devtrace;
    w->device_event = record_device_event;
    w->gpu_timeline_event = record_gpu_timeline;
    w->card_command_summary = record_card_command;
    w->card_arm_data_store = arm_card_data_store;
    w->card_data_store = check_card_data_store;
    w->unknown_dispatch = record_unknown_dispatch;
}
