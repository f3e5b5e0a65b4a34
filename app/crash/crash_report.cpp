/*
 * Builds the run report as one JSON object in a shared static buffer and writes it to disk in two
 * passes. crash_report_write starts the text afresh, and each section function then adds its
 * members in file order through two appenders that advance one shared length. The order is fixed:
 * the header opens the object, the tails close it, and the host stack scan runs between the two
 * file writes. The guest memory helpers pick address windows from the registered CPU context and
 * turn guest addresses into host pointers, cut to what exists. Text from outside passes through
 * the escaper before it goes between quotes.
 */
#include "app/crash/crash_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/startup/build_id.h"
#include "app/crash/crash_report_host.h"
#include "app/crash/stack_samples.h"
#include "app/diag/trace_rings.h"
#include "core/abi/cpu_context.h"
#include "core/bus/memory.h"
#include "core/dispatch/boot_point.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/dispatch_diag.h"
#include "core/dispatch/native_port.h"
#include "core/exc/scheduler.h"
#include "diag/providers.h"
#include "diag/text_out.h"
#include "diag/writers.h"
#include "native_tier/native_diag.h"
#include "platform/raw_file.h"

const char CRASH_REPORT_FILE[] = "psx_last_run_report.json";

namespace {

// Limits on the escaped output in bytes, without the final zero, so the buffers that use them are
// one byte larger.
constexpr size_t REASON_KEEP = 383, DEGRADED_KEEP = 637, ORIGIN_KEEP = 255;
constexpr u32 TAIL_MAX = 50;              // unknown-dispatch entries and top segment misses
constexpr u32 OVERLAY_WINDOW = 0x80165000; // where the game loads its overlays
constexpr u32 SCRATCH_BASE = 0x1F800000;

char s_buf[CRASH_REPORT_CAPACITY];
// Length of the text in s_buf. After each append s_buf[s_len] is zero and s_len is at most the
// capacity less one, so the buffer can be read as a C string at any stage.
size_t s_len;

// Section producers' buffers (static: the report may run in a fault handler).
char s_sites[8 * 1024];
char s_stack_profile[24 * 1024];
// Also filled once at start-up by crash_report_prepare; put_producers writes it anew for each
// report.
char s_xprobe[1024 * 1024];
char s_ce_profile[48 * 1024];

void append_v(const char* format, va_list ap) {
    const size_t room = CRASH_REPORT_CAPACITY - s_len;
    const int n = std::vsnprintf(s_buf + s_len, room, format, ap);
    // vsnprintf returns the length the whole text needs, without its zero: with 10 bytes of room,
    // 9 characters are kept and 10 are not. A piece that was cut has already been written in part,
    // so the zero is put back at the old end.
    if (n >= 0 && (size_t)n < room) s_len += (size_t)n;
    else s_buf[s_len] = 0;   // did not fit: dropped whole
}

// Bytes that start a well-formed UTF-8 character: its length, else 0.
size_t utf8_length(const unsigned char* p) {
    const unsigned c = p[0];
    size_t n;
    // The range of the second byte alone. E0 and F0 raise its lower end to shut out overlong
    // forms, ED lowers the upper end to shut out surrogates, and F4 lowers it to stay within
    // U+10FFFF. Later bytes use the full 80 to BF.
    unsigned lo = 0x80, hi = 0xBF;
    if (c < 0x80) return 1;
    // C0 and C1 could only begin overlong forms, so two-byte characters start at C2.
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    else return 0;
    // The terminating zero lies below every lower limit, so a character cut off by the end of the
    // text fails here or in the loop before anything past the zero is read.
    if (p[1] < lo || p[1] > hi) return 0;
    for (size_t i = 2; i < n; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return n;
}

// Writes the report file whole under a temporary name, then renames it
// over the old one (the signal-safe writer: this may run in a signal
// handler).
void write_file(const char* text, size_t length) {
    // Static, since a fault handler may run this on a small alternate stack.
    static char buffer[4096];
    RawFileWriter w;
    if (!raw_file_begin(&w, CRASH_REPORT_FILE, buffer, sizeof buffer)) return;
    raw_file_put(&w, text, length);
    raw_file_finish(&w, false);
}

void put_header(const char* reason) {
    char why[REASON_KEEP + 1], origin[ORIGIN_KEEP + 1], degraded[DEGRADED_KEEP + 1];
    crash_escape_text(reason ? reason : "", why, sizeof why, REASON_KEEP, false);
    // Reached for a null or empty reason and for one made of control characters only, as these are
    // dropped.
    if (!why[0]) std::strcpy(why, "(unknown)");
    const char* exit_origin = sched_get_exit_origin();
    crash_escape_text(exit_origin ? exit_origin : "unknown", origin, sizeof origin, ORIGIN_KEEP, false);
    const char* degraded_reason = autocompile_get_degraded_reason();
    // The one text here whose low bytes become blanks, so words on separate lines stay apart.
    crash_escape_text(degraded_reason ? degraded_reason : "", degraded, sizeof degraded, DEGRADED_KEEP, true);
    // Stays empty when the time cannot be converted; the report then carries an empty timestamp.
    char stamp[64] = "";
    const time_t now = time(nullptr);
    struct tm utc;
    if (gmtime_r(&now, &utc))
        std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                      utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    // The interpreter keeps no record of unsupported instructions met
    // inside a block: that object reads zeros.
    crash_report_append(
        "{\n  \"reason\": \"%s\",\n  \"exit_origin\": \"%s\",\n  \"autocompile_degraded\": %d,\n"
        "  \"autocompile_degraded_reason\": \"%s\",\n  \"build\": \"%s\",\n  \"timestamp\": \"%s\",\n"
        "  \"frame\": %u,\n  \"dispatch_depth\": %d,\n  \"last_func_addr\": \"0x%08X\",\n  \"last_store_pc\": \"0x%08X\",\n"
        "  \"interp_unsupported\": {\"midblock_count\": %u, \"pc\": \"0x%08X\", \"insn\": \"0x%08X\", \"reason\": \"%s\", "
        "\"block_entry\": \"0x%08X\", \"entry_ra\": \"0x%08X\", \"entry_sp\": \"0x%08X\", \"insns_into_block\": %u},\n",
        why, origin, degraded_reason ? 1 : 0, degraded, host_build_label(), stamp, clock_get_frame_count(),
        (int)bios_dispatch_depth, current_function_pc, last_store_pc, 0u, 0u, 0u, "(none)", 0u, 0u, 0u, 0u);
}

void put_cpu(void) {
    const CpuContext* c = trace_cpu_context;
    if (!c) {
        // The key is kept with a JSON null, so a reader can tell a run without a registered
        // context from a damaged report.
        crash_report_put("  \"cpu\": null,\n");
        return;
    }
    // The two flags are single bits of this register, iec bit 0 and im2 bit 10: a value of
    // 0x00000401 shows both as 1.
    const u32 sr = c->cop0[COP0_STATUS];
    crash_report_append(
        "  \"cpu\": {\n    \"pc\": \"0x%08X\",\n    \"hi\": \"0x%08X\",\n    \"lo\": \"0x%08X\",\n    \"sr\": \"0x%08X\",\n"
        "    \"cause\": \"0x%08X\",\n    \"epc\": \"0x%08X\",\n    \"iec\": %u,\n    \"im2\": %u,\n    \"gpr\": [",
        c->pc, c->hi, c->lo, sr, c->cop0[COP0_CAUSE], c->cop0[COP0_EPC], sr & 1, (sr >> 10) & 1);
    for (int i = 0; i < 32; ++i) crash_report_append("%s\"0x%08X\"", i ? "," : "", c->gpr[i]);
    crash_report_put("]\n  },\n");
}

void put_hex(const u8* bytes, u32 n) {
    static const char digits[] = "0123456789abcdef";
    // Holds 256 digits and the zero, so 128 bytes go out at a time: 300 bytes make chunks of 128,
    // 128 and 44. With n 0 nothing is appended.
    char chunk[257];
    for (u32 i = 0; i < n;) {
        size_t k = 0;
        for (; i < n && k + 2 < sizeof chunk; ++i) {
            chunk[k++] = digits[bytes[i] >> 4];
            chunk[k++] = digits[bytes[i] & 15];
        }
        chunk[k] = 0;
        crash_report_put(chunk);
    }
}

void put_ram_peeks(void) {
    CrashPeekWindow windows[CRASH_PEEK_WINDOWS];
    crash_peek_windows(windows);
    crash_report_put("  \"ram_peeks\": {");
    for (int i = 0; i < CRASH_PEEK_WINDOWS; ++i)
        crash_report_hex_peek(windows[i].key, windows[i].address, windows[i].length, i > 0);
    // The scratchpad is shown whole, not as a window around a register. Without one the entry
    // stays, with length 0 and no digits.
    const u8* sp = mem_get_scratchpad();
    crash_report_append(",\"scratchpad\":{\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", SCRATCH_BASE,
                        sp ? (int)MEM_SCRATCHPAD_SIZE : 0);
    if (sp) put_hex(sp, MEM_SCRATCHPAD_SIZE);
    crash_report_put("\"}},\n");
}

void put_overlay_loader(void) {
    // Preset to zero for the call below, which passes null for the statistics the report leaves
    // out.
    u64 loads = 0, invalidations = 0, disp_native = 0, disp_interp = 0, stale = 0, revalidations = 0;
    native_get_loader_stats(&loads, &invalidations, nullptr, &disp_native, &disp_interp, &stale, nullptr, nullptr,
                            nullptr, nullptr, &revalidations);
    bool active = false, last_found = false;
    u32 valid = 0, checked = 0, last_crc = 0;
    native_get_loader_state(&active, &valid, &checked, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, &last_crc,
                            &last_found);
    // loads_allowed is derived from this flag and the next; as resimulating is constantly false,
    // it is simply the opposite of load_freeze.
    const bool freeze = native_get_load_freeze();
    const bool resimulating = false;   // rollback re-simulation never runs here
    crash_report_append(
        "  \"overlay_loader\": {\"inprogress\": \"0x%08X\", \"load_freeze\": %d, \"resimulating\": %d, "
        "\"loads_allowed\": %d, \"active\": %d, \"valid_count\": %u, \"registered\": %u, \"regions_checked\": %u, "
        "\"last_crc\": \"0x%08X\", \"last_file_found\": %d, \"loads\": %llu, \"invalidations\": %llu, "
        "\"revalidations\": %llu, \"stale_blocked\": %llu, \"disp_native\": %llu, \"disp_interp\": %llu},\n",
        native_get_in_progress_pc(), freeze ? 1 : 0, resimulating ? 1 : 0, !freeze && !resimulating ? 1 : 0,
        active ? 1 : 0, valid, native_get_registered_count(), checked, last_crc, last_found ? 1 : 0,
        (unsigned long long)loads, (unsigned long long)invalidations, (unsigned long long)revalidations,
        (unsigned long long)stale, (unsigned long long)disp_native, (unsigned long long)disp_interp);
}

void put_producers(void) {
    // Nothing records a recursion function or recent functions.
    crash_report_put("  \"recursion_func\": \"0x00000000\",\n  \"recent_fn\": {\"total\": 0, \"count\": 0, \"addrs\": [");
    crash_report_put("]\n  },\n");
    // This producer's text already holds its own key and is put in as it stands, while the xprobe
    // and ce_profile texts below are bare values that get their key here. A result of 0 leaves the
    // member out.
    if (cpu_write_site_counter_json(s_sites, sizeof s_sites) > 0) crash_report_put(s_sites);

    const StackProfile prof = host_stack_profile();
    // Only the newest samples are still in the ring. If it held 100 and 250 had been taken, the
    // loop below would run from 150 to 249, oldest first.
    const u64 count = std::min<u64>(prof.count, STACK_SAMPLE_RING);
    TextOut out = text_out_begin(s_stack_profile, sizeof s_stack_profile);
    text_out_put(&out, "{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":%u,\"count\":%u,\"samples\":[", prof.now.frame,
                 prof.now.kb, prof.max_kb, STACK_SAMPLE_STRIDE, (u32)count);
    // An entry takes at most 33 characters with its comma and two ten-digit numbers, so stopping
    // below 48 free bytes keeps the last one whole.
    for (u64 i = prof.count - count; i < prof.count && out.size - out.len >= 48; ++i) {
        const StackSample s = host_stack_sample_get(i);
        text_out_put(&out, "%s{\"f\":%u,\"kb\":%u}", i > prof.count - count ? "," : "", s.frame, s.kb);
    }
    // The text in s_stack_profile is still open; the format adds the closing brackets, so that
    // buffer needs no room for them.
    crash_report_append("  \"stack_profile\": %s]},\n", s_stack_profile);

    if (cpu_xprobe_write_json(s_xprobe, sizeof s_xprobe) > 0) crash_report_append("  \"xprobe\": %s,\n", s_xprobe);
    trace_write_ce_profile(s_ce_profile, sizeof s_ce_profile);
    crash_report_append("  \"ce_profile\": %s,\n", s_ce_profile);
}

void put_tails(void) {
    crash_report_append("  \"dispatch_tail\": {\"total\": %llu, \"count\": 0, \"addrs\": [", (unsigned long long)trace_dispatch_tail_total());
    crash_report_put("]},\n");

    const u64 total = trace_dispatch_miss_total();
    // The smallest of what was recorded, what the ring still holds and what the report shows. With
    // 70 misses and a ring of at least 50, entries 20 to 69 are listed.
    const u32 count = (u32)std::min<u64>({total, DISPATCH_MISS_RING, TAIL_MAX});
    crash_report_append("  \"unknown_dispatch_tail\": {\"total\": %llu, \"count\": %u, \"entries\": [", (unsigned long long)total,
                        count);
    for (u64 i = total - count; i < total; ++i) {
        const DispatchMissRecord r = trace_dispatch_miss_get(i);
        crash_report_append("%s\n    {\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                            "\"a1\":\"0x%08X\",\"frame\":%u}",
                            i > total - count ? "," : "", (unsigned long long)r.seq, r.addr, r.phys, r.ra, r.a0, r.a1, r.frame);
    }
    crash_report_put("\n  ]},\n");

    // Static like the other work buffers: the four arrays take 1000 bytes, which a fault handler's
    // stack need not carry.
    static u32 pcs[TAIL_MAX], homes[TAIL_MAX], kinds[TAIL_MAX];
    static u64 counts[TAIL_MAX];
    const u32 top = cpu_top_segment_misses(pcs, homes, counts, kinds, TAIL_MAX);
    crash_report_append("  \"segment_misses\": {\"total\": %llu, \"unique\": %u, \"top\": [",
                        (unsigned long long)cpu_get_segment_miss_total(), cpu_get_segment_miss_unique());
    for (u32 i = 0; i < top; ++i)
        crash_report_append("%s\n    {\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}", i ? "," : "",
                            pcs[i], homes[i], (unsigned long long)counts[i], cpu_segment_kind_name(kinds[i]));
    crash_report_put("\n  ]},\n");

    // Nothing records self-modifying-code block events.
    crash_report_put("  \"dirty_block_tail\": {\"total\": 0, \"count\": 0, \"entries\": [\n  ]\n  }\n}\n");
}

void write_run_report(const char* reason, const PlatformFault* fault) { crash_report_write(reason, fault); }

}  // namespace

// Adds text as it stands, so a percent sign has no meaning here and the piece may be a producer's
// whole output. Like crash_report_append, it adds all or nothing.
void crash_report_put(const char* piece) {
    const size_t n = std::strlen(piece);
    // One byte of the capacity is held back for the final zero.
    if (s_len + n > CRASH_REPORT_CAPACITY - 1) return;
    std::memcpy(s_buf + s_len, piece, n);
    s_len += n;
    s_buf[s_len] = 0;
}

void crash_report_append(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    append_v(format, ap);
    va_end(ap);
}

const u8* crash_guest_bytes(u32 address, u32 want, u32* got) {
    *got = 0;
    // Dropping the top three bits maps the cached and uncached views onto one physical address:
    // 0x80165000 and 0xA0165000 both become 0x00165000.
    const u32 p = address & 0x1FFFFFFFu;
    if (p >= SCRATCH_BASE && p < SCRATCH_BASE + MEM_SCRATCHPAD_SIZE) {
        const u8* sp = mem_get_scratchpad();
        if (!sp) return nullptr;
        *got = std::min(want, SCRATCH_BASE + MEM_SCRATCHPAD_SIZE - p);
        // The length is cut at the scratchpad's end: 64 bytes wanted from 16 before the end give
        // 16.
        return sp + (p - SCRATCH_BASE);
    }
    if (p >= MEM_RAM_MAX) return nullptr;
    const u8* r = mem_get_ram();
    const u32 size = mem_get_ram_size();
    // Folds mirrors of RAM onto the real bytes: with a mask of 0x1FFFFF, 0x00365000 becomes
    // 0x00165000. The length is then cut at the end of RAM and does not wrap to its start.
    const u32 off = p & ram_mask;
    if (!r || off >= size) return nullptr;
    *got = std::min(want, size - off);
    return r + off;
}

void crash_peek_windows(CrashPeekWindow out[CRASH_PEEK_WINDOWS]) {
    const CpuContext* c = trace_cpu_context;
    // Without a context both registers count as 0, and their windows begin at address 0.
    const u32 ra = c ? c->gpr[GPR_RA] : 0, s0 = c ? c->gpr[16] : 0;
    const u32 ra_word = ra & ~3u, s0_word = s0 & ~3u;
    // Begins 32 bytes before the aligned address, so code on both sides of the return point shows:
    // ra 0x80050014 gives a window from 0x8004FFF4. Below 32 the subtraction would wrap, so the
    // window starts at the address itself; s0 follows the same rule with 16.
    out[0] = CrashPeekWindow{"ra", ra < 32 ? ra_word : ra_word - 32, 64};
    out[1] = CrashPeekWindow{"s0", s0 < 16 ? s0_word : s0_word - 16, 48};
    // The instruction before the return address: a J or JAL names the
    // function that was called. Otherwise an empty window at 0.
    out[2] = CrashPeekWindow{"jal_target", 0, 0};
    if (ra > 7) {
        // A MIPS call returns past its delay slot, so the jump itself lies two instructions back.
        // The test for ra above 7 keeps this from wrapping below zero.
        const u32 at = ra_word - 8;
        u32 got;
        const u8* w = crash_guest_bytes(at, 4, &got);
        if (w && got == 4) {
            // Put together byte by byte in the guest's little-endian order, whatever the host's
            // order or the pointer's alignment.
            const u32 word = (u32)w[0] | (u32)w[1] << 8 | (u32)w[2] << 16 | (u32)w[3] << 24;
            // The opcode is the top six bits, so the low two bits of the top byte belong to the
            // target: 08 to 0B is J, 0C to 0F is JAL. The word 0x0C010000 at 0x80050000 gives
            // 0x80040000, the upper four bits coming from the jump's own address.
            if ((word >> 24) >= 0x08 && (word >> 24) <= 0x0F)
                out[2] = CrashPeekWindow{"jal_target", (at & 0xF0000000u) | (word & 0x03FFFFFFu) << 2, 64};
        }
    }
    out[3] = CrashPeekWindow{"overlay_80165000", OVERLAY_WINDOW, 64};
}

void crash_report_hex_peek(const char* key, u32 address, int length, bool leading_comma) {
    u32 got = 0;
    // A length of zero or less is not looked up. The entry is still written, with len giving the
    // bytes really shown rather than those asked for.
    const u8* bytes = length > 0 ? crash_guest_bytes(address, (u32)length, &got) : nullptr;
    crash_report_append("%s\"%s\":{\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", leading_comma ? "," : "", key, address,
                        bytes ? (int)got : 0);
    if (bytes) put_hex(bytes, got);
    crash_report_put("\"}");
}

// The text made here is not used; put_producers overwrites it. Only what the first call sets up
// matters.
void crash_report_prepare(void) { cpu_xprobe_write_json(s_xprobe, sizeof s_xprobe); }

void crash_report_write(const char* reason, const PlatformFault* fault) {
    // Starting from zero drops whatever an earlier report left, even one broken off halfway by a
    // fault.
    s_len = 0;
    s_buf[0] = 0;
    put_header(reason);
    if (fault) crash_report_fault_section(fault);
    put_cpu();
    put_ram_peeks();
    put_overlay_loader();
    put_producers();

    // First write: complete, with the stack scan still to come.
    const size_t mark = s_len;
    // This short ending closes the object, so the first file is valid JSON without the tails.
    crash_report_put("  \"native_stack\": null\n}\n");
    write_file(s_buf, s_len);
    // Goes back to before the short ending, so the real native_stack section takes its place and
    // the sections before it are not built twice.
    s_len = mark;
    s_buf[s_len] = 0;

    crash_report_native_stack(fault);
    put_tails();
    write_file(s_buf, s_len);
}

// Points into the shared buffer, so the text changes as soon as another report is begun.
const char* crash_report_text(void) { return s_buf; }
size_t crash_report_length(void) { return s_len; }

size_t crash_escape_text(const char* text, char* out, size_t out_size, size_t keep, bool blank_low_bytes) {
    if (!out || out_size == 0) return 0;
    // Counts output bytes, with one left for the zero: a keep of 383 and a buffer of 384 allow
    // 383.
    const size_t limit = std::min(keep, out_size - 1);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    size_t n = 0;
    while (*p) {
        const unsigned c = *p;
        // A line break between a and b gives "ab", or "a b" with blank_low_bytes.
        if (c < 32 || (blank_low_bytes && c == 32)) {
            if (blank_low_bytes) {
                if (n + 1 > limit) break;
                out[n++] = ' ';
            }
            ++p;
            continue;
        }
        if (c == '"' || c == '\\') {
            // Both bytes of the escape must fit, since a lone backslash at the end would swallow
            // the closing quote.
            if (n + 2 > limit) break;
            out[n++] = '\\';
            out[n++] = (char)c;
            ++p;
            continue;
        }
        const size_t len = utf8_length(p);
        if (len == 0) {   // not UTF-8: a stand-in keeps the file readable
            if (n + 1 > limit) break;
            out[n++] = '?';
            // Only one byte is skipped, so reading picks up again at the next: E2 followed by 41
            // gives "?A".
            ++p;
            continue;
        }
        // Ends the copy instead of trying shorter characters further on, so the output matches an
        // unbroken beginning of the text.
        if (n + len > limit) break;
        std::memcpy(out + n, p, len);
        n += len;
        p += len;
    }
    out[n] = 0;
    return n;
}

void crash_report_fill_writers(DiagWriters* w) { w->run_report = write_run_report; }
