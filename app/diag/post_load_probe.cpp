/*
 * Samples the machine once per frame for a fixed number of frames and prints how its counters
 * moved. Arming stores a baseline sample; each frame step then reads a new one through a
 * replaceable reader, turns the counters into changes and makes the new sample the baseline. A
 * frame with no GP0 writes extends a stall, whose PCs collect in two small histograms until a
 * frame with writes, or the last frame, prints them. All state sits in one static object without
 * locking, so every call has to come from the same thread.
 */
#include "app/diag/post_load_probe.h"

#include "core/abi/cpu_context.h"
#include "core/bus/code_validity.h"
#include "core/dispatch/dispatch.h"
#include "core/exc/exc.h"
#include "core/exc/scheduler.h"
#include "core/time/clock.h"
#include "core/time/irq.h"
#include "core/time/vblank.h"
#include "diag/trace.h"
#include "disc_audio/cdrom/cdrom.h"
#include "gpu/widescreen/display_info.h"
#include "gpu/commands/gpu.h"
#include "core/dispatch/native_port.h"
#include "native_tier/native_frame.h"
#include "platform/switches.h"
#include "platform/host_clock.h"
#include "present/present_frame.h"

#include <cstdio>
#include <string>

namespace {
// The message in post_load_probe_arm spells out 300, so a change here needs one there.
constexpr i32 k_frames = 300;
constexpr i32 k_always_written = 32;   // the first lines are all written
constexpr i32 k_write_every = 15;      // then every 15th, besides stalled frames
// The number of different PCs a histogram can hold.
constexpr u32 k_histogram = 8;

struct PcCount {
    u32 pc, count;
};
// The first n entries are in use, in the order their PCs were first seen; they are not sorted by
// count.
struct Histogram {
    PcCount e[k_histogram];
    u32 n;
};

struct Probe {
    // Only reported to callers; post_load_probe_frame goes by `remaining`.
    bool armed = false;
    // `calls` counts the steps since arming and is the number printed after '#', so the first line
    // is #1.
    i32 remaining = 0, calls = 0;
    u64 swap_total = 0, skip_total = 0, dirty_total = 0, gp0_total = 0;
    // The sample of the previous step, or of the arming before the first one.
    PostLoadProbeSample base{};
    // True from the first stalled frame until one with GP0 writes. stalled_frames counts the
    // frames between.
    bool stalled_run = false;
    i32 stalled_frames = 0;
    Histogram stall{}, live{};
};
Probe s_probe;

// Counts the set bits over all words of the dirty-code map: words 0x5 and 0x1 give 3.
u32 dirty_code_pages() {
    u64 pages = 0;
    for (u32 i = 0, n = mem_dirty_code_word_count(); i < n; ++i) pages += (u64)__builtin_popcount(mem_get_dirty_code_word(i));
    return (u32)pages;
}

// The machine as the probe sees it. Values the core does not count yet
// (VBlank deliveries and acknowledges, the store count, the clock's advance
// and service counters, idle skips, the VSync-wait replacement) read 0.
void read_machine(PostLoadProbeSample* out) {
    PostLoadProbeSample s{};
    // Without a registered context these fields keep the 0 from the initialiser.
    if (const CpuContext* ctx = trace_cpu_context) {
        s.live_pc = ctx->pc;
        s.ra = ctx->gpr[GPR_RA];
        s.tcb = kernel_current_tcb(const_cast<CpuContext*>(ctx));
        // A context without a read function leaves both gp-relative words at 0.
        if (ctx->read32) {
            s.gp9f8 = (i32)ctx->read32(ctx->gpr[GPR_GP] + 0x9F8);
            s.gpA48 = (i32)ctx->read32(ctx->gpr[GPR_GP] + 0xA48);
        }
        // Coprocessor 0 registers 12 and 13 are the status and cause registers of the MIPS CPU.
        s.sr = ctx->cop0[12];
        s.cause = ctx->cop0[13];
    }
    s.irq_pc = exc_get_last_resume_pc();
    s.resume_pc = exc_get_compiled_resume_pc();
    s.func = current_function_pc;
    s.store_pc = last_store_pc;
    s.unit = (i32)native_get_call_depth();
    s.disp = bios_dispatch_depth;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    s.fb_w = d.width, s.fb_h = d.height, s.fb_x = d.display_x, s.fb_y = d.display_y;
    s.disabled = d.disabled, s.depth24 = d.depth24;
    // The size is tested first, so an empty display area counts as not dirty without asking the
    // presenter.
    s.rect_dirty = d.width > 0 && d.height > 0 && present_rect_dirty(d.display_x, d.display_y, d.width, d.height);
    CdromStatusSnapshot cd{};
    cdrom_snapshot_state(&cd);
    s.cd_pend = cd.command_busy, s.cd_cmd = cd.queued_command, s.cd_dly = cd.cycles_to_signal;
    s.cd_read = cd.reading, s.cd_rdly = cd.read_delay;
    s.cd_xa = cdrom_is_streaming_xa(), s.cd_wait = cdrom_post_load_boost_busy(), s.cd_boost = cdrom_post_load_boost_frames();
    // The call hands back six values, but only `redelivery` goes into the sample; the handler
    // state comes from exc_handler_active.
    u64 decision_polls = 0, opportunities = 0, redelivery = 0, runs = 0, refusals = 0;
    u32 handler_active = 0;
    exc_get_delivery_stats(&decision_polls, &opportunities, &handler_active, &redelivery, &runs, &refusals);
    s.exc = exc_handler_active(), s.cool = (i32)redelivery;
    s.istat = irq_stat, s.imask = irq_mask;
    s.gp0 = gpu_get_gp0_write_count();
    s.vb_raise = clock_get_vblank_count();
    s.dirty_blocks = dirty_code_pages();
    s.dirty_insns = cpu_dispatch_instruction_count();
    s.cycles = clock_now();
    exc_get_poll_counters(&s.chk[0], &s.chk[1], &s.chk[2], &s.chk[3], &s.chk[4], &s.chk[5]);
    native_get_irq_check_stats(&s.ci[0], &s.ci[1], &s.ci[2], &s.ci[3], &s.ci[4], &s.ci[5]);
    s.now_ns = clock_host_nanoseconds();
    *out = s;
}

// Never null, since the installer puts read_machine back for a null argument; the callers below
// rely on that.
void (*s_reader)(PostLoadProbeSample*) = read_machine;

bool probe_enabled() { return runtime_switches.post_load_probe; }

// Counts one sighting of `pc`. Zero stands for "no PC" and is skipped.
void add_pc(Histogram* h, u32 pc) {
    if (pc == 0) return;
    for (u32 i = 0; i < h->n; ++i) {
        if (h->e[i].pc != pc) continue;
        // The count stops at its largest value instead of wrapping to 0.
        if (h->e[i].count != 0xFFFFFFFFu) ++h->e[i].count;
        return;
    }
    // When all eight entries are taken, a new PC is dropped while the known ones go on counting. A
    // long stall thus favours the PCs seen early.
    if (h->n < k_histogram) h->e[h->n++] = PcCount{pc, 1};
}

void report(const char* kind, const Histogram& h, const char* label) {
    if (h.n == 0) return;
    std::string line = std::string("post_load_probe ") + kind + " (" + (label ? label : "") + "):";
    // The longest item is 23 bytes: 11 for the space and address, 2 for the multiplication sign in
    // UTF-8 and 10 for the count.
    char item[40];
    for (u32 i = 0; i < h.n; ++i) {
        std::snprintf(item, sizeof item, " 0x%08X\xC3\x97%u", h.e[i].pc, h.e[i].count);
        line += item;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Ends a stall only; the call number, the totals and the baseline run on.
void clear_stall_state() {
    s_probe.stalled_run = false;
    s_probe.stalled_frames = 0;
    s_probe.stall = Histogram{};
    s_probe.live = Histogram{};
}

// The counters printed as changes since the last line: `d` holds the
// deltas, the base moves on to now.
PostLoadProbeSample take_deltas(const PostLoadProbeSample& now) {
    // Starts as a copy, so fields that are not counters, such as the PCs and registers, keep their
    // present values.
    PostLoadProbeSample d = now;
    const PostLoadProbeSample& b = s_probe.base;
    d.gp0 = now.gp0 - b.gp0;
    d.vb_raise = now.vb_raise - b.vb_raise, d.vb_deliver = now.vb_deliver - b.vb_deliver;
    d.vb_ack = now.vb_ack - b.vb_ack;
    d.dirty_blocks = now.dirty_blocks - b.dirty_blocks, d.dirty_insns = now.dirty_insns - b.dirty_insns;
    d.dirty_pump = now.dirty_pump - b.dirty_pump, d.stores = now.stores - b.stores;
    d.cycles = now.cycles - b.cycles;
    for (int i = 0; i < 6; ++i) d.chk[i] = now.chk[i] - b.chk[i], d.ci[i] = now.ci[i] - b.ci[i];
    d.adv_n = now.adv_n - b.adv_n, d.adv_sum = now.adv_sum - b.adv_sum, d.svc = now.svc - b.svc;
    d.idle_n = now.idle_n - b.idle_n, d.idle_cycles = now.idle_cycles - b.idle_cycles;
    d.hz_n = now.hz_n - b.hz_n, d.hz_cycles = now.hz_cycles - b.hz_cycles;
    d.now_ns = now.now_ns - b.now_ns;
    // Must come last: `b` refers to this same object, and an earlier assignment would make the
    // remaining differences 0.
    s_probe.base = now;
    return d;
}

using ull = unsigned long long;

// Builds one line in three pieces and writes it with a single call. The format and argument lists
// match by position, so a new field has to go into both at the same place.
void write_frame_line(const PostLoadProbeSample& d, int turbo, int reached, const PresentProbeCounters& pc) {
    char line[2048];
    int n = std::snprintf(line, sizeof line,
                          "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X "
                          "store=0x%08X idle=0x%08X unit=%d disp=%d turbo=%d reached=%d swap=%llu skip=%llu "
                          "dirty_marks=%llu force=%d rect_dirty=%d fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu ",
                          s_probe.calls, d.live_pc, d.ra, d.irq_pc, d.resume_pc, d.func, d.store_pc, d.idle_pc, d.unit,
                          d.disp, turbo, reached, (ull)pc.swap, (ull)pc.skip, (ull)pc.dirty_marks, pc.force,
                          d.rect_dirty, (unsigned)d.fb_w, (unsigned)d.fb_h, (unsigned)d.fb_x, (unsigned)d.fb_y,
                          d.disabled, d.depth24, (ull)d.gp0);
    // `n` is the length so far, where this piece continues. iec is bit 0 of the status register
    // and im2 bit 10, so sr=0x00000401 prints 1 for both.
    n += std::snprintf(line + n, sizeof line - (size_t)n,
                       "cd(pend=%d cmd=0x%02X dly=%d read=%d rdly=%d xa=%d wait=%d boost=%d) exc=%d cool=%d "
                       "istat=0x%X imask=0x%X vb(r=%llu d=%llu a=%llu) tcb=0x%08X gp9f8=%d gpA48=%d dirty_blks=%llu "
                       "dins=%llu dpump=%llu stores=%llu sr=0x%08X iec=%d im2=%d cause=0x%08X cyc=%llu host_ms=%.2f ",
                       d.cd_pend, (unsigned)d.cd_cmd, d.cd_dly, d.cd_read, d.cd_rdly, d.cd_xa, d.cd_wait, d.cd_boost,
                       d.exc, d.cool, d.istat, d.imask, (ull)d.vb_raise, (ull)d.vb_deliver, (ull)d.vb_ack, d.tcb,
                       d.gp9f8, d.gpA48, (ull)d.dirty_blocks, (ull)d.dirty_insns, (ull)d.dirty_pump, (ull)d.stores,
                       d.sr, (int)(d.sr & 1), (int)((d.sr >> 10) & 1), d.cause, (ull)d.cycles, (double)d.now_ns / 1e6);
    std::snprintf(line + n, sizeof line - (size_t)n,
                  "chk(e=%llu fsr=%llu fn=%llu mid=%llu eval=%llu irq=%llu) ci(unit=%llu supp=%llu none=%llu sr=%llu "
                  "deliv=%llu enter=%llu) adv(n=%llu sum=%llu max=%u svc=%llu) idle_skip(n=%llu cyc=%llu) "
                  "hz(n=%llu cyc=%llu)\n",
                  (ull)d.chk[0], (ull)d.chk[1], (ull)d.chk[2], (ull)d.chk[3], (ull)d.chk[4], (ull)d.chk[5],
                  (ull)d.ci[0], (ull)d.ci[1], (ull)d.ci[2], (ull)d.ci[3], (ull)d.ci[4], (ull)d.ci[5], (ull)d.adv_n,
                  (ull)d.adv_sum, d.adv_max, (ull)d.svc, (ull)d.idle_n, (ull)d.idle_cycles, (ull)d.hz_n,
                  (ull)d.hz_cycles);
    std::fputs(line, stderr);
}
}  // namespace

void post_load_probe_install_reader(void (*reader)(PostLoadProbeSample*)) { s_reader = reader ? reader : read_machine; }

// The installed reader survives; only the probe's own state is cleared.
void post_load_probe_reset() {
    s_probe = Probe();
}

bool post_load_probe_armed() { return s_probe.armed; }

void post_load_probe_arm() {
    // With the switch off, arming also cancels a run in progress.
    if (!probe_enabled()) {
        s_probe.armed = false;
        s_probe.remaining = 0;
        return;
    }
    // Arming again during a run starts over; the totals and histograms of the unfinished run are
    // dropped unprinted.
    s_probe = Probe();
    // The first line then shows changes since the arming, not counts since the program started.
    s_reader(&s_probe.base);
    s_probe.armed = true;
    s_probe.remaining = k_frames;
    present_probe_reset();
    std::fprintf(stderr, "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n");
}

void post_load_probe_report_stall_pcs(const char* label) { report("stall_pcs", s_probe.stall, label); }
void post_load_probe_report_live_pcs(const char* label) { report("live_pcs", s_probe.live, label); }

void post_load_probe_frame(int turbo, int reached) {
    // Makes the pump's call harmless while no run is active: nothing is read or taken.
    if (s_probe.remaining < 1) return;
    ++s_probe.calls;
    --s_probe.remaining;
    PresentProbeCounters pc{};
    present_probe_take(&pc);
    // Summed for the DONE line, which relies on each take returning only what is new since the one
    // before.
    s_probe.swap_total += pc.swap, s_probe.skip_total += pc.skip, s_probe.dirty_total += pc.dirty_marks;
    PostLoadProbeSample now{};
    s_reader(&now);
    const PostLoadProbeSample d = take_deltas(now);
    s_probe.gp0_total += d.gp0;

    // Judged on the change since the last step, so it has to follow take_deltas.
    const bool stalled = d.gp0 == 0;
    if (stalled) {
        ++s_probe.stalled_frames;
        s_probe.stalled_run = true;
        // The resume PC stands in when there is no interrupt PC. The function's address goes into
        // the same histogram, so one frame can add two sightings to it.
        add_pc(&s_probe.stall, d.irq_pc ? d.irq_pc : d.resume_pc);
        add_pc(&s_probe.stall, d.func);
        add_pc(&s_probe.live, d.live_pc);
    } else if (s_probe.stalled_run) {
        std::fprintf(stderr,
                     "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X func=0x%08X "
                     "live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
                     s_probe.calls, s_probe.stalled_frames, d.irq_pc, d.resume_pc, d.func, d.live_pc, d.ra, d.unit, d.disp);
        post_load_probe_report_stall_pcs("end");
        post_load_probe_report_live_pcs("end");
        clear_stall_state();
    }
    const bool last = s_probe.remaining == 0;
    // Frames 1 to 32 are written, then 45, 60 and so on up to 300, and every stalled frame
    // between.
    if (stalled || s_probe.calls <= k_always_written || s_probe.calls % k_write_every == 0 || last)
        write_frame_line(d, turbo, reached, pc);
    if (!last) return;
    // A stall still open at the last frame has no later frame to end it, so its histograms are
    // printed here.
    if (s_probe.stalled_run) {
        post_load_probe_report_stall_pcs("done-still-stalled");
        post_load_probe_report_live_pcs("done-still-stalled");
    }
    s_probe.armed = false;
    std::fprintf(stderr, "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n",
                 s_probe.calls, (ull)s_probe.swap_total, (ull)s_probe.skip_total, (ull)s_probe.dirty_total,
                 (ull)s_probe.gp0_total);
}
