// The last phase of start-up: the guest's CPU context, the single call into
// the guest, and what happens when the guest's top-level dispatch returns.
#include "app/disc_choice.h"
#include "app/frontend_mode.h"
#include "app/host_hook.h"
#include "app/run_options.h"
#include "app/startup_state.h"
#include "app/crash.h"
#include "app/parity_trace.h"
#include "app/trace_rings.h"
#include "core/cpu/icache.h"
#include "core/abi/bios_backend.h"
#include "core/time/irq.h"
#include "core/boot/kernel_tier.h"
#include "core/bus/memory.h"
#include "core/exc/scheduler.h"
#include "gpu/gpu.h"
#include "platform/env.h"

#include <SDL.h>
#include <cstdio>
#include <cstring>

// The netplay refusals before the session front is asked; it then always
// refuses (no transport), so a netplay run ends here with 1.
static int refuse_netplay(StartupState* s) {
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
    int code = netplay_start(&s->net);
    netplay_report_start_failure(code, &s->net);
    return 1;
}

static void reset_context(CpuContext* ctx) {
    std::memset(ctx, 0, sizeof *ctx);
    ctx->pending_load_reg = CPU_NO_REG;
    ctx->last_load_reg = CPU_NO_REG;
    cpu_icache_reset();
    ctx->read32 = mem_read32;
    ctx->write32 = mem_write32;
    ctx->read16 = mem_read16;
    ctx->write16 = mem_write16;
    ctx->read8 = mem_read8;
    ctx->write8 = mem_write8;
    ctx->pc = 0xBFC00000;                  // the BIOS reset vector
    ctx->cop0[COP0_STATUS] = 0x00400000;   // boot exception vectors only
}

// psx_cps_exit_trace.json: where the guest stood when its top-level
// dispatch returned, and the stack words around it.
static void write_exit_trace(const CpuContext& ctx) {
    std::FILE* f = std::fopen("psx_cps_exit_trace.json", "wb");
    if (!f) return;
    std::fprintf(f,
                 "{\n  \"final_pc\": \"0x%08X\",\n  \"final_ra\": \"0x%08X\",\n  \"final_sp\": \"0x%08X\",\n"
                 "  \"fntrace_seq\": %llu,\n  \"tail\": [\n",
                 ctx.pc, ctx.gpr[GPR_RA], ctx.gpr[GPR_SP], 0ull);
    std::fprintf(f, "  ],\n  \"stack\": [\n");
    const u32 sp = ctx.gpr[GPR_SP] & ~3u;
    for (int off = -64; off <= 92; off += 4) {
        u32 addr = sp + (u32)off;
        std::fprintf(f, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", addr, ctx.read32(addr), off < 92 ? "," : "");
    }
    std::fprintf(f, "  ]\n}\n");
    std::fclose(f);
}

// A settings variable that, when set, overrides a configured switch: on when
// its first character is neither '0' nor the end of the text.
static bool switch_or(const char* name, bool configured) {
    std::string v;
    if (!env_get(name, &v)) return configured;
    return !v.empty() && v[0] != '0';
}

// The BIOS service tier: kernel calls on the host's fast path and the boot
// skip, each only when the active backend has the anchor it needs.
static void configure_bios_services(const StartupState& s) {
    const RunOptions& o = host_run_options();
    const bool tier_request = switch_or("PSX_BIOS_HLE", o.bios_hle);
    const bool keep_intro = switch_or("PSX_BIOS_HLE_KEEP_INTRO", o.bios_hle_keep_intro);
    const bool has_entry = o.entry_pc != 0;
    const BiosBackend* b = backend_active();
    const BiosBackendInfo* info = b ? b->info : nullptr;
    const char* name = info && info->name ? info->name : "?";
    bool tier = false, skip = false;
    if (tier_request) {
        tier = info && info->deliver_event_ret != 0;
        if (!tier)
            std::printf("corvane: bios_hle kernel-call tier unavailable on %s (no DeliverEvent anchor); kernel calls stay LLE\n",
                        name);
    }
    if (((tier_request && !keep_intro) || o.fast_boot) && has_entry) {
        skip = info && info->shell_entry != 0;
        if (!skip)
            std::printf("corvane: BIOS boot-skip unavailable on %s (no shell entry anchor); playing the real intro\n", name);
    }
    kernel_configure_hle(tier, skip);
    std::printf("corvane: bios_backend=%s  bios_boot=%s  image=%s\n", kernel_mode_name(),
                kernel_journal_enabled() ? "HLE (shell skipped)" : "LLE (real intro)", name);
}

int startup_run_guest(StartupState* s) {
    gpu_set_vblank_hook(host_vblank_hook);
    if (s->net.enabled) return refuse_netplay(s);

    CpuContext ctx;
    reset_context(&ctx);
    configure_bios_services(*s);
    startup_setup_hotkeys(*s);
    mem_set_cop0_status_ref(&ctx.cop0[COP0_STATUS]);
    irq_set_cause_ref(&ctx.cop0[COP0_CAUSE]);
    trace_register_cpu_context(&ctx);
    std::printf("corvane runtime: executing from PC=0x%08X\n", ctx.pc);
    std::printf("corvane: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
                sched_use_hle_scheduler() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
    std::fflush(stdout);
    trace_parity_arm_from_settings();
    trace_devtrace_arm_from_settings();

    sched_run_loop(&ctx);
    // Reports written from here to the process exit (the exit handler runs
    // after this frame is gone) read the context's last state from a copy.
    trace_retire_cpu_context();

    write_exit_trace(ctx);
    std::string halt;
    if (env_get("PSX_EXIT_HALT", &halt) && !halt.empty() && halt[0] != '0')
        crash_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit \xE2\x80\x94 inspect live)");
    std::printf("corvane runtime: execution completed, PC=0x%08X\n", ctx.pc);
    // The context leaves with this frame: the bus and the interrupt
    // controller must not keep pointing into it.
    mem_set_cop0_status_ref(nullptr);
    irq_set_cause_ref(nullptr);
    host_close_window();
    SDL_Quit();
    return 0;
}
