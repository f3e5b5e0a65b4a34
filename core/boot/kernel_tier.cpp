/*
 * Answers selected BIOS calls on the host in place of the translated code. kernel_configure_hle
 * takes the anchors from the active backend and installs kernel_hle_callback. For each call the
 * callback either does the work, leaving the result in v0, and returns 1, or returns 0 so that the
 * translated BIOS runs it. Event services take their arguments from guest registers, keep their
 * state in the guest's own table and charge cycles themselves.
 */
#include "core/boot/kernel_tier.h"

#include "core/abi/bios_backend.h"
#include "core/abi/cpu_context.h"
#include "core/dispatch/boot_point.h"
#include "core/dispatch/dispatch.h"
#include "core/time/charge.h"

namespace {
// The kernel's event control blocks: 28 bytes each; the table's address
// and its size in bytes are the words at 0xA0000120 and 0xA0000124.
constexpr u32 ECB_SIZE = 28;
constexpr u32 TABLE_ADDR_WORD = 0xA0000120u, TABLE_SIZE_WORD = 0xA0000124u;
// This is 4097 * 28, so an accepted table has at most 4096 blocks.
constexpr u32 TABLE_SIZE_LIMIT = 114716;   // sizes from here on are not a kernel table
enum : u32 { ECB_CLASS = 0, ECB_STATUS = 4, ECB_DESC = 8, ECB_MODE = 12, ECB_HANDLER = 16 };
enum : u32 { EV_FREE = 0, EV_DISABLED = 0x1000, EV_ENABLED = 0x2000, EV_OCCURRED = 0x4000 };
enum : u32 { MODE_CALL = 0x1000, MODE_MARK = 0x2000 };
constexpr u32 T1 = 9;

bool s_event_active = false;
bool s_boot_skip_active = false;
bool s_boot_skip_done = false;
u32 s_deliver_ret = 0;
u32 s_shell_entry = 0;

void charge(u32 cycles) {
    if (clock_ratio != 0x10000u) cpu_tu_scaled_add_cycles(cycles);
    else cpu_tu_add_and_flush_cycles(cycles);
}

// Strips the 0xF1000000 tag that open_event adds: handle 0xF1000003 means block 3, at table + 84.
u32 handle_index(u32 handle) { return handle & 0xFFFFu; }

// DeliverEvent(class, desc): every enabled block of that class and descriptor
// has its handler run (call mode) or is marked as occurred (mark mode).
void deliver_event(CpuContext* ctx, u32 table, u32 n) {
    // Read once before the loop, because a handler is guest code and may change a0 and a1 while
    // later blocks still have to be matched.
    const u32 cls = ctx->gpr[GPR_A0], desc = ctx->gpr[GPR_A1];
    for (u32 i = 0; i < n; ++i) {
        const u32 b = table + i * ECB_SIZE;
        if (ctx->read32(b + ECB_STATUS) != EV_ENABLED || ctx->read32(b + ECB_CLASS) != cls ||
            ctx->read32(b + ECB_DESC) != desc)
            continue;
        const u32 mode = ctx->read32(b + ECB_MODE);
        if (mode == MODE_CALL) {
            const u32 handler = ctx->read32(b + ECB_HANDLER);
            if (handler == 0) continue;
            const u32 ra = ctx->gpr[GPR_RA];
            // The handler must return to the address at which backend_call_until stops. The
            // caller's ra is put back afterwards because the dispatch loop continues there.
            ctx->gpr[GPR_RA] = s_deliver_ret;
            backend_call_until(ctx, handler, s_deliver_ret);
            ctx->gpr[GPR_RA] = ra;
        } else if (mode == MODE_MARK) {
            // The block is no longer enabled, so further deliveries pass it by until service 11 or
            // 12 enables it again.
            ctx->write32(b + ECB_STATUS, EV_OCCURRED);
        }
    }
    ctx->gpr[GPR_V0] = 0;
    charge(12 * n + 36);
}

void open_event(CpuContext* ctx, u32 table, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        const u32 b = table + i * ECB_SIZE;
        if (ctx->read32(b + ECB_STATUS) != EV_FREE) continue;
        ctx->write32(b + ECB_CLASS, ctx->gpr[GPR_A0]);
        ctx->write32(b + ECB_DESC, ctx->gpr[GPR_A1]);
        ctx->write32(b + ECB_MODE, ctx->gpr[GPR_A2]);
        ctx->write32(b + ECB_HANDLER, ctx->gpr[GPR_A3]);
        // A new block starts disabled and receives nothing until service 12 enables it.
        ctx->write32(b + ECB_STATUS, EV_DISABLED);
        ctx->gpr[GPR_V0] = 0xF1000000u | i;
        // The cost grows with the blocks searched: finding block 2 costs 58 cycles, while a full
        // table of 16 costs 136.
        charge(6 * (i + 1) + 40);
        return;
    }
    ctx->gpr[GPR_V0] = 0xFFFFFFFFu;
    charge(6 * n + 40);
}

// The services on one block by handle (9, 11, 12, 13).
void block_service(CpuContext* ctx, u32 table, u32 fn) {
    const u32 status_addr = table + handle_index(ctx->gpr[GPR_A0]) * ECB_SIZE + ECB_STATUS;
    const u32 status = ctx->read32(status_addr);
    u32 v0 = 1, cost = 40;
    switch (fn) {
    case 9:   // CloseEvent
        ctx->write32(status_addr, EV_FREE);
        cost = 36;
        break;
    case 11:   // TestEvent
        // Testing consumes the event: the first test after a delivery returns 1 and re-arms the
        // block, the next returns 0.
        if (status == EV_OCCURRED) ctx->write32(status_addr, EV_ENABLED);
        else v0 = 0;
        break;
    case 12:   // EnableEvent
        // A free block must stay free, or open_event could no longer hand it out; v0 is 1 either
        // way.
        if (status != EV_FREE) ctx->write32(status_addr, EV_ENABLED);
        break;
    default:   // 13, DisableEvent
        if (status != EV_FREE) ctx->write32(status_addr, EV_DISABLED);
        break;
    }
    ctx->gpr[GPR_V0] = v0;
    charge(cost);
}

// All refusals come before any guest register or memory is written, so the translated BIOS can
// still run the call from its start.
i32 event_service(CpuContext* ctx) {
    const u32 fn = ctx->gpr[T1];
    if (fn < 7 || fn > 13 || fn == 10) return 0;   // WaitEvent and the rest run translated
    const u32 table = ctx->read32(TABLE_ADDR_WORD);
    const u32 size = ctx->read32(TABLE_SIZE_WORD);
    if (table == 0 || size < ECB_SIZE || size >= TABLE_SIZE_LIMIT) return 0;
    const u32 n = size / ECB_SIZE;
    if (fn == 7) deliver_event(ctx, table, n);
    else if (fn == 8) open_event(ctx, table, n);
    else block_service(ctx, table, fn);
    return 1;
}
}  // namespace

i32 kernel_hle_callback(CpuContext* ctx, u32 physical_address) {
    if (physical_address == 0xA0 || physical_address == 0xC0) return 0;
    if (physical_address == 0xB0) return s_event_active ? event_service(ctx) : 0;
    // The latch makes this happen once per configuration; a later shell call runs translated.
    if (s_boot_skip_active && !s_boot_skip_done && physical_address == s_shell_entry && !cpu_boot_point_reached()) {
        s_boot_skip_done = true;
        ctx->gpr[GPR_V0] = 0;
        return 1;
    }
    return 0;
}

void kernel_configure_hle(bool event_requested, bool boot_skip_requested) {
    const BiosBackend* b = backend_active();
    const BiosBackendInfo* info = b ? b->info : nullptr;
    s_deliver_ret = info ? info->deliver_event_ret : 0;
    // Reduced to a physical address because the callback compares it with one. Zero, also used
    // when no backend is active, means no anchor and keeps the boot skip off.
    s_shell_entry = info ? info->shell_entry & 0x1FFFFFFFu : 0;
    s_event_active = event_requested && s_deliver_ret != 0;
    s_boot_skip_active = boot_skip_requested && s_shell_entry != 0;
    s_boot_skip_done = false;
    bios_event_callback = s_event_active || s_boot_skip_active ? kernel_hle_callback : nullptr;
}

const char* kernel_mode_name(void) { return s_event_active ? "HLE (LLE fallback)" : "LLE (recompiled BIOS)"; }
bool kernel_boot_skip_enabled(void) { return s_boot_skip_active; }
// Turns false when the boot point is reached, not when the shell call is skipped.
bool kernel_boot_skip_pending(void) { return s_boot_skip_active && !cpu_boot_point_reached(); }
