// The text of the heartbeat and the dumps: header keys, ring entries and
// the CPU block. Everything is formatted into the caller's buffer (no
// allocation: a fault handler may write a dump).
#include <atomic>

#include "app/crash/crash.h"
#include "app/crash/crash_report.h"
#include "app/freeze/freeze_internal.h"
#include "app/freeze/freeze_watchdog.h"
#include "core/abi/cpu_context.h"
#include "core/bus/memory.h"
#include "diag/text_out.h"
#include "diag/trace.h"

namespace {

// The length limit given to crash_escape_text for the fatal reason; the buffer there is one byte
// longer, for the terminator.
constexpr size_t FATAL_KEEP = 383;

// The %llu format needs exactly this type, while a 64-bit integer may be unsigned long on some
// platforms, so counters are cast before they are printed.
typedef unsigned long long ull;

// "  \"key\": value" lines, separated by ",\n".
struct Keys {
    TextOut* out;
    // Starts true for each header, so the first key follows the opening brace without a comma.
    bool first = true;
    // The separator goes in front of a key, not behind it, so a header can end after any key
    // without leaving a stray comma. Each writer below must call this exactly once, before its own
    // text.
    void sep() {
        if (!first) text_out_put(out, ",\n");
        first = false;
    }
    void u(const char* key, u64 v) {
        sep();
        text_out_put(out, "  \"%s\": %llu", key, (ull)v);
    }
    void i(const char* key, s64 v) {
        sep();
        text_out_put(out, "  \"%s\": %lld", key, (long long)v);
    }
    void hex32(const char* key, u32 v) {
        sep();
        text_out_put(out, "  \"%s\": \"0x%08X\"", key, v);
    }
    // The mask keeps the field at four digits: 0x12345 is written as "0x2345", where %04X alone
    // would print all five.
    void hex16(const char* key, u32 v) {
        sep();
        text_out_put(out, "  \"%s\": \"0x%04X\"", key, v & 0xFFFFu);
    }
    // The value goes between the quotes as it is, so the caller must have escaped it already or
    // pass plain fixed text.
    void text(const char* key, const char* escaped) {
        sep();
        text_out_put(out, "  \"%s\": \"%s\"", key, escaped);
    }
    // For values that are JSON themselves, such as null or an object; quotes around them would
    // turn them into strings.
    void raw(const char* key, const char* json) {
        sep();
        text_out_put(out, "  \"%s\": %s", key, json);
    }
};

// The leading keys common to the heartbeat and the dump. A key added here shows up in both files.
void backend_and_progress(Keys& k, const FreezeSnapshot& f) {
    char backend[96];
    crash_escape_text(freeze_backend_name(), backend, sizeof backend, sizeof backend - 1, false);
    k.text("backend", backend);
    k.i("wall_clock_epoch", f.s.wall);
    k.u("frame_count", f.s.frame);
    k.u("psx_cycle_count", f.s.cyc);
    k.hex32("current_func", f.s.cur_fn);
    k.hex32("last_store_pc", f.s.store_pc);
    k.u("total_checks", f.total_checks);
    k.u("dispatch_count", f.dispatch_count);
    k.u("in_exception", f.s.in_exc);
}

void self_modifying_code(Keys& k, const FreezeSnapshot& f) {
    k.u("mc_max_state", f.s.mc_max);
    k.u("tx_writes", f.tx_writes);
    k.u("dirty_ram_blocks", f.dirty_blocks);
    k.u("dirty_ram_insns", f.s.dirty_insns);
    k.u("dirty_pump_max_gap_insns", f.dirty_pump_max_gap);
    k.u("dirty_pump_count", f.dirty_pump_count);
}

void escapes(Keys& k, const FreezeSnapshot& f) {
    k.u("bail_first", f.bail_first);
    k.u("bail_resolved", f.bail_resolved);
    k.u("bail_flattened", f.bail_flattened);
    k.u("bail_anomaly", f.bail_anomaly);
}

// The table is read while the emulation thread may be changing it, so the top pair, its count and
// the number of unique keys need not belong to the same moment.
void hot_pairs(Keys& k) {
    u32 site_ra, wild_pc, site_sp, guest_sp, unique;
    u64 count;
    crash_top_hot_pair(&site_ra, &wild_pc, &site_sp, &guest_sp, &count, &unique);
    k.hex32("bail_top_site_ra", site_ra);
    k.hex32("bail_top_wild_pc", wild_pc);
    k.hex32("bail_top_site_sp", site_sp);
    k.hex32("bail_top_guest_sp", guest_sp);
    k.u("bail_top_count", count);
    k.u("bail_unique_keys", unique);
    const HotPairFirst first = crash_first_hot_pair();
    k.hex32("bail_first_site_ra", first.site_ra);
    k.hex32("bail_first_wild_pc", first.wild_pc);
    k.u("bail_first_frame", first.frame);
    k.u("bail_first_in_exc", first.in_exception ? 1 : 0);
    // The return-address tripwire is not kept here.
    for (const char* key : {"ra_tw_latched", "ra_tw_site", "ra_tw_pc", "ra_tw_prev_ra", "ra_tw_frame", "ra_tw_in_exc", "ra_tw_sp"})
        k.u(key, 0);
}

// Converts in pieces, so the stack buffer stays small whatever n is. A piece holds 64 bytes as 128
// digits plus the terminator: 100 bytes go out as 64 and then 36. With n at 0 nothing is written.
void hex_bytes(TextOut* out, const u8* bytes, u32 n) {
    static const char digits[] = "0123456789abcdef";
    char chunk[129];
    for (u32 i = 0; i < n;) {
        size_t k = 0;
        // Room is needed for two digits and the terminator: the last pair goes in at k = 126, and
        // at k = 128 the piece is full. Only this inner loop advances i.
        for (; i < n && k + 2 < sizeof chunk; ++i) {
            chunk[k++] = digits[bytes[i] >> 4];
            chunk[k++] = digits[bytes[i] & 15];
        }
        chunk[k] = 0;
        text_out_put(out, "%s", chunk);
    }
}

// Writes one window as an object. The len field tells how many bytes were really obtained, not how
// many were asked for; a length of zero or less, or a null result, still gives a complete object
// with len 0 and empty hex.
void peek_window(TextOut* out, u32 address, int length) {
    u32 got = 0;
    const u8* bytes = length > 0 ? crash_guest_bytes(address, (u32)length, &got) : nullptr;
    text_out_put(out, "{\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", address, bytes ? (int)got : 0);
    if (bytes) hex_bytes(out, bytes, got);
    text_out_put(out, "\"}");
}

template <typename T>
T relaxed(const T& value) {
    // The emulation thread may be writing the field at this moment; an atomic load avoids a torn
    // value but puts the fields in no order among each other. The cast is only there to form the
    // atomic_ref, and nothing is stored through it.
    return std::atomic_ref<T>(const_cast<T&>(value)).load(std::memory_order_relaxed);
}

}  // namespace

// Writes the bare object without a comma or line break after it, so the caller has to join the
// entries. The picture counter gp0_words, which freeze_classify compares, is not among the printed
// fields.
void freeze_format_ring_entry(TextOut* out, const HeartbeatSample& s) {
    text_out_put(out,
                 "    {\"wall\":%lld,\"frame\":%llu,\"cyc\":%llu,\"exc_re\":%llu,\"dirty_insns\":%llu,\"cur_fn\":\"0x%08X\","
                 "\"store_pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"in_exc\":%u,"
                 "\"mc_max\":%u,\"t1_count\":%u,\"t1_irq_fired\":%llu,\"tcp_ms\":%llu}",
                 (long long)s.wall, (ull)s.frame, (ull)s.cyc, (ull)s.exc_re, (ull)s.dirty_insns, s.cur_fn, s.store_pc, s.i_stat,
                 (u32)s.sio_stat, (u32)s.sio_ctrl, (u32)s.in_exc, (u32)s.mc_max, (u32)s.t1_count, (ull)s.t1_irq_fired,
                 (ull)s.tcp_ms);
}

// Adds the cpu, scratchpad and ram_peeks keys to an object that is already open. There is no comma
// before or after the block; the caller supplies both.
void freeze_format_cpu_block(TextOut* out) {
    const CpuContext* c = std::atomic_ref<CpuContext*>(trace_cpu_context).load(std::memory_order_relaxed);
    // Without a context these zeros are printed, so the block keeps its full shape even before a
    // CPU exists.
    u32 pc = 0, hi = 0, lo = 0, sr = 0, cause = 0, epc = 0, gpr[32] = {};
    if (c) {
        pc = relaxed(c->pc);
        hi = relaxed(c->hi);
        lo = relaxed(c->lo);
        sr = relaxed(c->cop0[COP0_STATUS]);
        cause = relaxed(c->cop0[COP0_CAUSE]);
        epc = relaxed(c->cop0[COP0_EPC]);
        for (int i = 0; i < 32; ++i) gpr[i] = relaxed(c->gpr[i]);
    }
    text_out_put(out,
                 "  \"cpu\":{\"pc\":\"0x%08X\",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"sr\":\"0x%08X\",\"cause\":\"0x%08X\","
                 "\"epc\":\"0x%08X\",\"iec\":%u,\"im2\":%u,\"gpr\":[",
                 pc, hi, lo, sr, cause, epc, sr & 1, (sr >> 10) & 1);
    for (int i = 0; i < 32; ++i) text_out_put(out, "%s\"0x%08X\"", i ? "," : "", gpr[i]);
    text_out_put(out, "]},\n  \"scratchpad\":\"");
    const u8* scratch = mem_get_scratchpad();
    // A missing scratchpad leaves an empty string, so the JSON stays well formed.
    if (scratch) hex_bytes(out, scratch, MEM_SCRATCHPAD_SIZE);
    text_out_put(out, "\",\n  \"ram_peeks\":{");
    CrashPeekWindow windows[CRASH_PEEK_WINDOWS];
    crash_peek_windows(windows);
    for (int i = 0; i < CRASH_PEEK_WINDOWS; ++i) {
        // The window's key is written without escaping, so it must be plain text.
        text_out_put(out, "%s\"%s\":", i ? "," : "", windows[i].key);
        peek_window(out, windows[i].address, windows[i].length);
    }
    text_out_put(out, "}");
}

// Leaves the object open and ends without a comma, unlike the dump header: whoever continues the
// heartbeat must write the separator first, or just the closing brace.
void freeze_format_heartbeat_header(TextOut* out, const FreezeSnapshot& f, const FreezeGate& gate) {
    text_out_put(out, "{\n");
    Keys k{out};
    backend_and_progress(k, f);
    k.u("post_exception_cooldown", f.cooldown);
    k.u("exception_entries", f.exception_entries);
    k.u("exception_reentry_blocks", f.s.exc_re);
    k.u("sio_irq_pending", f.sio_irq_pending);
    k.i("sio_irq_countdown", f.sio_irq_countdown);
    k.hex16("sio_stat", f.s.sio_stat);
    k.hex16("sio_ctrl", f.s.sio_ctrl);
    k.u("sio_card_active", f.sio_card_active);
    k.hex32("i_stat", f.s.i_stat);
    k.hex32("i_mask", f.i_mask);
    self_modifying_code(k, f);
    k.u("t1_count", f.s.t1_count);
    k.u("t1_target", f.t1_target);
    k.hex16("t1_mode", f.t1_mode);
    // Bits 8 and 9 select the clock and bit 4 is the interrupt on target: a t1_mode of 0x0110
    // gives 1 for both this key and the next.
    k.u("t1_clock_src", (f.t1_mode >> 8) & 3);
    k.u("t1_irq_on_target", (f.t1_mode >> 4) & 1);
    k.u("t1_irq_fired", f.s.t1_irq_fired);
    hot_pairs(k);
    k.u("vblank_raise_count", f.vblank_raise);
    k.u("vblank_deliver_count", f.vblank_deliver);
    k.u("vblank_ack_count", f.vblank_ack);
    k.u("irq_deliver_count", f.irq_deliver);
    k.u("tcp_send_stall_ms", f.tcp_stall_ms);
    k.u("tcp_clients_dropped", f.tcp_dropped);
    escapes(k, f);
    // These counters come from the argument rather than from the watchdog's own gate, because the
    // fatal path runs on another thread and passes in the published copies.
    k.u("automatic_freeze_dumps", gate.auto_dumps);
    k.u("failed_freeze_dumps", gate.failed_dumps);
    k.u("suppressed_freeze_events", gate.suppressed);
    k.u("automatic_freeze_dump_limit", FREEZE_DUMP_LIMIT);
    // A reason becomes a quoted string and its absence a bare null, so a reader can tell no fatal
    // event from an empty text.
    if (const char* reason = crash_fatal_reason()) {
        char text[FATAL_KEEP + 1];
        crash_escape_text(reason, text, sizeof text, FATAL_KEEP, true);
        k.text("fatal", text);
    } else {
        k.raw("fatal", "null");
    }
}

// Ends with a comma and a line break, so the next section of the dump must follow directly and
// must not begin with a separator.
void freeze_format_dump_header(TextOut* out, const FreezeSnapshot& f, u32 kind) {
    text_out_put(out, "{\n");
    Keys k{out};
    backend_and_progress(k, f);
    k.u("exception_entries", f.exception_entries);
    k.u("exception_reentry_blocks", f.s.exc_re);
    k.hex16("sio_stat", f.s.sio_stat);
    k.hex16("sio_ctrl", f.s.sio_ctrl);
    k.u("sio_card_active", f.sio_card_active);
    k.hex32("i_stat", f.s.i_stat);
    k.hex32("i_mask", f.i_mask);
    self_modifying_code(k, f);
    k.u("tcp_send_stall_ms", f.tcp_stall_ms);
    k.u("tcp_clients_dropped", f.tcp_dropped);
    escapes(k, f);
    k.u("present_slow_count", f.present_slow_count);
    k.u("present_vsync_disabled", f.present_vsync_disabled);
    // The number and the name both come from kind, not from freeze_wedge_kind, so they describe
    // this dump even if the shared value changes meanwhile.
    k.u("wedge_kind", kind);
    k.text("wedge_kind_name", freeze_kind_name(kind));
    k.raw("caps",
          "{\"wtrace_all\":262144,\"wtrace\":65536,\"frames\":3600,\"sio_pc\":65536,\"thread\":65536,\"restore\":65536,"
          "\"fn_entry\":65536,\"dirty_block\":262144}");
    text_out_put(out, ",\n");
}
