// The last phase of start-up: the guest's CPU context, the BIOS service
// tier, the host key map and the save-state set-up, the single call into
// the guest, and what happens when the guest's top-level dispatch returns.
#include "app/crash/crash.h"
#include "app/media/disc_choice.h"
#include "app/frame/exit_after_frames.h"
#include "app/crash/exit_trace.h"
#include "app/frame/host_hook.h"
#include "app/media/guest_console.h"
#include "app/diag/parity_trace.h"
#include "app/options/run_options.h"
#include "app/startup/shutdown.h"
#include "app/startup/startup_state.h"
#include "app/diag/trace_rings.h"
#include "core/abi/bios_backend.h"
#include "core/boot/kernel_tier.h"
#include "core/bus/memory.h"
#include "core/cpu/icache.h"
#include "core/cpu/interp.h"
#include "core/cpu/slice_stats.h"
#include "core/exc/scheduler.h"
#include "core/time/clock_scale.h"
#include "core/time/irq.h"
#include "devices/gte.h"
#include "diag/run_report.h"
#include "disc_audio/cdrom/cdrom.h"
#include "gpu/commands/gpu.h"
#include "input/host/input_player.h"
#include "savestate/bios_tiers.h"
#include "savestate/netplay.h"
#include "savestate/selfcheck.h"
#include "savestate/netplay/rewind_osd.h"
#include "savestate/service/savestate_service.h"
#include "savestate/slots/savestate_slots.h"

#include <cstdio>
#include <cstring>

namespace {
// The session fields a start would use: the local input player (the first
// configured player, else player 1) and at least two slots.
void settle_session(StartupState* s) {
    NetplaySettings& n = s->net;
    if (n.input_player < 0) n.input_player = input_player_slot(0)->kind == INPUT_KIND_NONE &&
                                                     input_player_slot(1)->kind != INPUT_KIND_NONE
                                                 ? 1
                                                 : 0;
    if (n.slots < 2) n.slots = 2;
    const u32 divisor = clock_get_divisor();
    if (divisor != 1) std::printf("corvane: netplay requires guest_cycle_scale %u on every peer\n", divisor);
}

// The netplay refusals before the session front is asked; it then always
// refuses (no transport), so a netplay run ends here with 1.
int refuse_netplay(StartupState* s) {
    if (s->disc_path.empty()) {
        std::fprintf(stderr,
                     "corvane: netplay refused \xE2\x80\x94 no verified disc TOC fingerprint (mount the supported .cue dump)\n");
        return 1;
    }
    const std::string expected = host_expected_disc_id(s->disc_path, host_run_options().game_id);
    DiscNetplayRequirements req = host_netplay_disc_requirements(s->disc_path);
    DiscInspection ins;
    disc_inspect_image(&ins, s->mount_path.empty() ? s->disc_path : s->mount_path, expected, 0, false, false, &req);
    if (!ins.netplay_ok || ins.toc_fingerprint.empty()) {
        const char* reason = ins.netplay_message.empty() ? "TOC fingerprint missing or policy failed" : ins.netplay_message.c_str();
        std::fprintf(stderr, "corvane: netplay refused \xE2\x80\x94 disc mount not valid for online (%s)\n", reason);
        return 1;
    }
    if (s->net.bind[0] == '\0') {
        std::fprintf(stderr, "corvane: netplay refused \xE2\x80\x94 empty bind (bind='%s' peer='%s' session=%u)\n", s->net.bind,
                     s->net.peer, s->net.session_id);
        return 1;
    }
    settle_session(s);
    const int code = netplay_start(&s->net);
    netplay_report_start_failure(code, &s->net);
    return 1;
}

void reset_context(CpuContext* ctx) {
    std::memset(ctx, 0, sizeof *ctx);
    gte_reset(ctx);
    ctx->pending_load_reg = CPU_NO_REG;
    ctx->last_load_reg = CPU_NO_REG;
    cpu_icache_reset();
    ctx->read32 = mem_read32;
    ctx->write32 = mem_write32;
    ctx->read16 = mem_read16;
    ctx->write16 = mem_write16;
    ctx->read8 = mem_read8;
    ctx->write8 = mem_write8;
}

// The BIOS service tier: kernel calls on the host's fast path and the boot
// skip, each only when the active backend has the anchor it needs.
void configure_bios_services(const StartupState& s) {
    const RunOptions& o = host_run_options();
    const BiosBackend* b = backend_active();
    const BiosBackendInfo* info = b ? b->info : nullptr;
    const char* name = info && info->name ? info->name : "?";
    BiosTierRequest req{};
    req.hle_wanted = s.env.flag("PSX_BIOS_HLE", o.bios_hle);
    req.keep_intro = s.env.flag("PSX_BIOS_HLE_KEEP_INTRO", o.bios_hle_keep_intro);
    req.boot_skip_wanted = o.fast_boot;
    req.backend_has_kernel_anchor = info && info->deliver_event_ret != 0;
    req.backend_has_shell_anchor = info && info->shell_entry != 0;
    req.entry_known = o.entry_pc != 0;
    BiosTierChoice c;
    bios_choose_service_tiers(&c, &req);
    if (c.hle_unavailable)
        std::fprintf(stderr, "corvane: bios_hle kernel-call tier unavailable on %s (no DeliverEvent anchor); kernel calls stay LLE\n",
                     name);
    if (c.boot_skip_unavailable)
        std::fprintf(stderr, "corvane: BIOS boot-skip unavailable on %s (no shell entry anchor); playing the real intro\n",
                     name);
    kernel_configure_hle(c.hle_on, c.boot_skip_on);
    std::printf("corvane: bios_backend=%s  bios_boot=%s  image=%s\n", kernel_mode_name(),
                kernel_boot_skip_enabled() ? "HLE (shell skipped)" : "LLE (real intro)", name);
}

// PSX_LOAD_SLOT: decimal digits with a value of 0..11; anything else is
// ignored without a word.
i32 load_slot_request(const StartupEnv& env) {
    const std::string* v = env.get("PSX_LOAD_SLOT");
    if (!v || v->empty() || v->size() > 2) return -1;
    i32 slot = 0;
    for (char c : *v) {
        if (c < '0' || c > '9') return -1;
        slot = slot * 10 + (c - '0');
    }
    return slot < SAVESTATE_SLOTS ? slot : -1;
}

// Only a game with an entry PC has save states.
void prepare_save_states(const StartupState& s) {
    const RunOptions& o = host_run_options();
    if (o.entry_pc == 0) return;
    const bool several_discs = s.game && s.game->discs.size() >= 2;
    savestate_set_disc_token(several_discs ? cdrom_get_current_disc() : 0);
    const BiosBackend* active = backend_active();
    const bool builtin = active && active->info && active->info->builtin;
    savestate_isolate_by_bios(o.state_dir.c_str(), mem_get_bios_sum(), o.entry_pc, builtin ? "openbios" : "scph1001",
                              builtin ? active->info->image_check2 : 0);
    rewind_set_enabled(o.rewind);
    rewind_set_depth(o.rewind_depth);
    rewind_set_interval(o.rewind_interval);
    rewind_init(mem_get_bios_sum(), o.entry_pc);
    const i32 slot = load_slot_request(s.env);
    if (slot < 0) return;
    if (netplay_is_active()) {
        std::printf("corvane: PSX_LOAD_SLOT=%d ignored (use the save-state menu after netplay starts)\n", slot);
    } else if (savestate_request_load_local(slot)) {
        std::printf("corvane: PSX_LOAD_SLOT=%d staged\n", slot);
    }
}

void print_completion(const CpuContext& ctx) {
    // A refused instruction ends the run too: say which, here and in the
    // run report.
    if (interp_abort.aborted) {
        char why[128];
        std::snprintf(why, sizeof why, "refused instruction 0x%08X at 0x%08X: %s", interp_abort.abort_insn,
                      interp_abort.abort_pc, interp_abort.abort_reason ? interp_abort.abort_reason : "");
        std::printf("corvane runtime: stopped: %s\n", why);
        crash_write_run_report(why, nullptr);
    }
    std::printf("corvane runtime: execution completed, PC=0x%08X\n", ctx.pc);
    PreciseSliceStats st{};
    cpu_get_precise_slice_stats(&st);
    std::printf("corvane runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu dirty_insns=%llu exit_pc=0x%08X "
                "reason=%u iter=%u dispatchable=%u dirty=%u in_text=%u want=%u\n",
                (unsigned long long)st.fired, (unsigned long long)st.irq_taken, (unsigned long long)st.dirty_insns,
                st.exit_pc, st.reason, st.iter, st.dispatchable, st.dirty, st.in_text, st.want);
    std::fflush(stdout);
}
}  // namespace

int startup_run_guest(StartupState* s) {
    gpu_set_vblank_hook(host_vblank_hook);
    if (s->net.enabled) return refuse_netplay(s);

    CpuContext ctx;
    reset_context(&ctx);
    configure_bios_services(*s);
    ctx.pc = 0xBFC00000;                  // the BIOS reset vector
    ctx.cop0[COP0_STATUS] = 0x00400000;   // boot exception vectors only
    startup_setup_hotkeys(*s);
    savestate_install_safe_point();
    prepare_save_states(*s);
    mem_set_cop0_status_ref(&ctx.cop0[COP0_STATUS]);
    irq_set_cause_ref(&ctx.cop0[COP0_CAUSE]);
    trace_register_cpu_context(&ctx);
    rollback_selfcheck_init(&ctx, mem_get_bios_sum(), host_run_options().entry_pc);
    std::printf("corvane runtime: executing from PC=0x%08X\n", ctx.pc);
    std::printf("corvane: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
                sched_use_hle_scheduler() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
    std::fflush(stdout);
    trace_parity_arm_from_settings();
    trace_devtrace_arm_from_settings();
    host_exit_after_frames_arm(s->env);
    const BiosBackend* active = backend_active();
    guest_console_start(active && active->info && active->info->builtin);

    sched_run_loop(&ctx);
    guest_console_finish();
    // Reports written from here to the process exit (the exit handler runs
    // after this frame is gone) read the context's last state from a copy.
    trace_retire_cpu_context();

    host_write_exit_trace("psx_cps_exit_trace.json", ctx, nullptr);
    if (s->env.flag("PSX_EXIT_HALT", false))
        crash_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit \xE2\x80\x94 inspect live)");
    print_completion(ctx);
    // A boot the BIOS refused is a failed run, with the BIOS's reason.
    std::string refused;
    const bool failed = guest_console_failed(&refused);
    if (failed) std::fprintf(stderr, "corvane: %s\n", refused.c_str());
    // The context leaves with this frame: the bus and the interrupt
    // controller must not keep pointing into it.
    mem_set_cop0_status_ref(nullptr);
    irq_set_cause_ref(nullptr);
    host_shutdown();
    host_frontend_teardown();
    return failed ? 1 : 0;
}
