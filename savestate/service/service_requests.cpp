// The request queue and its service at guest safe points. A successful
// load leaves through the scheduler's restart (a longjmp), so no frame here
// holds anything with a destructor.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/abi/cpu_context.h"
#include "core/dispatch/modrt_port.h"
#include "core/exc/exc.h"
#include "core/exc/resume_pc.h"
#include "core/exc/savestate_port.h"
#include "core/exc/scheduler.h"
#include "core/time/clock.h"
#include "disc_audio/cdrom/cdrom.h"
#include "platform/host_clock.h"
#include "savestate/container/savestate_container.h"
#include "savestate/netplay/rewind_osd.h"
#include "savestate/savestate_host.h"
#include "savestate/selfcheck.h"
#include "savestate/selfcheck_frame.h"
#include "savestate/service/savestate_service.h"
#include "savestate/slots/savestate_slots.h"

namespace {

constexpr u64 DEFER_LIMIT_MS = 2000;

// A slot of -1 means nothing is queued. deferred matches save only after that save has been tried
// once without a usable PC, which is how serve_save tells a first failed attempt from a later one.
struct Requests {
    i32 save = -1, load = -1;
    i32 deferred = -1;     // the slot whose save waits for a resumable PC
    u64 deferred_since = 0;
};
Requests s_req;

SaveStateServiceSeams s_seams = {clock_host_milliseconds, sched_restart_at_pc};

double now_ms_precise(void) { return (double)clock_host_nanoseconds() / 1e6; }

// The fixed addresses are turned down here even if cpu_is_resumable_pc would accept them.
// serve_load applies the same test to a loaded PC, so saves and loads agree on where the guest may
// resume.
bool acceptable(u32 pc) {
    return pc != 0 && pc % 4 == 0 && pc != 0xBFC00180u && pc != 0x80000000u && pc != 0x80000080u &&
           cpu_is_resumable_pc(pc);
}

u32 choose_resume_pc(const CpuContext* ctx, u32 resume_pc) {
    // Listed by preference, and the first acceptable one wins. With no delivery site and resume_pc
    // 0, for example, the first two entries are 0 and fail, so ctx->pc is tried next; the
    // return-address register is the last resort.
    const u32 candidates[] = {exc_get_delivery_site() ? exc_get_site_resume_pc() : 0,
                              resume_pc,
                              ctx ? ctx->pc : 0,
                              exc_get_compiled_resume_pc(),
                              exc_get_last_resume_pc(),
                              ctx ? ctx->gpr[GPR_RA] : 0};
    for (u32 pc : candidates)
        if (acceptable(pc)) return pc;
    return 0;
}

// Returns 0 so that a caller can report the refusal and answer "not queued" in one statement.
i32 refuse(bool is_load, i32 slot, const char* text) {
    savestate_host().notice_refused(is_load, slot, text);
    return 0;
}

i32 check_request(bool is_load, i32 slot) {
    if (!savestate_is_configured()) {
        std::fprintf(stderr, "savestate: not configured\n");
        return refuse(is_load, slot, "Save states are not available yet");
    }
    // A slot out of range is refused silently; only the unconfigured case above notifies the host.
    return slot >= 0 && slot < SAVESTATE_SLOTS;
}

void print_no_safe_pc(const char* what, i32 slot, const CpuContext* ctx, u32 resume_pc, u32 chosen) {
    std::printf("savestate: %s slot %d \xE2\x80\x94 no safe resume PC (hint=0x%08X cpu=0x%08X compiled=0x%08X "
                "last=0x%08X sticky=0x%08X ra=0x%08X safe=%d site=%d)\n",
                what, slot, resume_pc, ctx ? ctx->pc : 0, exc_get_compiled_resume_pc(), exc_get_last_resume_pc(),
                rollback_sticky_pc(), ctx ? ctx->gpr[GPR_RA] : 0, exc_is_safe_resume_pc(chosen) ? 1 : 0,
                (int)exc_get_delivery_site());
}

void write_slot(i32 slot, const CpuContext* ctx, u32 pc, u32 resume_pc) {
    // The request is cleared before the file is written, so a failed write is reported once and
    // not retried at the next safe point.
    s_req.save = -1;
    s_req.deferred = -1;
    if (resume_pc == 0) std::printf("savestate: slot %d resume_pc was 0 \xE2\x80\x94 using fallback pc=0x%08X\n", slot, pc);
    // The file must record the chosen resume PC, while the running guest keeps its own, so the PC
    // is changed in a copy.
    CpuContext copy;
    std::memcpy(&copy, ctx, sizeof copy);
    copy.pc = pc;
    char path[600] = "";
    const bool ok = savestate_slot_path(slot, "pst", path, sizeof path) &&
                    savestate_write_file(&copy, savestate_bios_id(), savestate_entry(), path);
    if (ok) {
        savestate_write_thumbnail(slot);
        savestate_write_hd_residency(slot);
    }
    std::printf("savestate: %s slot %d @ pc=0x%08X -> %s\n", ok ? "SAVED" : "SAVE FAILED", slot, pc, path);
    std::fflush(stdout);
    savestate_host().notice_result(false, slot, ok);
}

// False while the save waits for a resumable PC (a queued load waits too).
bool serve_save(CpuContext* ctx, u32 resume_pc) {
    const i32 slot = s_req.save;
    const u32 pc = choose_resume_pc(ctx, resume_pc);
    // The mask drops the top three address bits, so 0x80010000 and 0x00010000 compare as the same
    // place. When the safe point gave no PC, a fallback is accepted only if it matches the
    // context's own PC in this way.
    const bool same_place = ctx && (pc & 0x1FFFFFFFu) == (ctx->pc & 0x1FFFFFFFu);
    if (ctx && pc && exc_is_safe_resume_pc(pc) && (resume_pc != 0 || same_place)) {
        write_slot(slot, ctx, pc, resume_pc);
        return true;
    }
    const u64 now = s_seams.now_ms();
    // The clock starts at the first failed attempt for this slot. Later attempts keep the old
    // start time and do not print the message again.
    if (s_req.deferred != slot) {
        s_req.deferred = slot;
        s_req.deferred_since = now;
        print_no_safe_pc("deferring", slot, ctx, resume_pc, pc);
    }
    // A save deferred at 5000 ms still waits at 6999 ms and is given up at 7000 ms. The time is
    // only looked at when a safe point is served, so giving up can come later than that.
    if (now - s_req.deferred_since < DEFER_LIMIT_MS) return false;
    s_req.save = -1;
    s_req.deferred = -1;
    print_no_safe_pc("SAVE FAILED", slot, ctx, resume_pc, pc);
    savestate_host().notice_result(false, slot, false);
    // True even though the save failed: the request is finished, and a queued load may now go
    // ahead.
    return true;
}

// Restores the backup without freeing it, which stays the caller's job. The clock is
// resynchronised only if the restore succeeded.
void put_back(u8* backup, u64 size, CpuContext* ctx) {
    if (!backup) return;
    if (savestate_load(backup, size, savestate_bios_id(), savestate_entry(), ctx))
        clock_resync_after_state_load(ctx);
}

void serve_load(CpuContext* ctx) {
    const i32 slot = s_req.load;
    // The request and the wish for service are settled before loading, because a successful load
    // does not come back to the matching update at the end of savestate_serve_requests.
    s_req.load = -1;
    exc_want_services(savestate_request_pending());
    const double start = now_ms_precise();
    u8* backup = nullptr;
    u64 backup_size = 0;
    // The backup has to be taken before boot_state gets a chance to change the machine.
    savestate_write_raw_blob(ctx, savestate_bios_id(), savestate_entry(), &backup, &backup_size);
    char path[600] = "";
    bool began = false;
    const bool loaded = savestate_slot_path(slot, "pst", path, sizeof path) &&
                        boot_state(path, savestate_bios_id(), savestate_entry(), ctx, &began);
    if (!loaded) {
        std::printf("savestate: LOAD FAILED slot %d %s\n", slot, path);
        // A load that failed half-way must not leave a mixed machine.
        if (began) put_back(backup, backup_size, ctx);
    } else if (!acceptable(ctx->pc)) {
        // Here the file did load, so the machine is already replaced and the backup goes back
        // without looking at began.
        std::printf("savestate: LOAD FAILED slot %d \xE2\x80\x94 resume pc=0x%08X (null/undispatchable)%s\n", slot,
                    ctx->pc, "");
        put_back(backup, backup_size, ctx);
    } else {
        // Freed now because the restart below does not return, and the free at the end of this
        // function would be skipped.
        std::free(backup);
        clock_resync_after_state_load(ctx);
        exc_reset_delivery_state();
        cdrom_arm_post_load_boost();
        const double loaded_at = now_ms_precise();
        savestate_host().after_load();
        savestate_restore_hd_residency(slot);
        // boot covers the backup, the load and the resets; frontend covers the host's after_load
        // and the texture tracking.
        const double boot = loaded_at - start, frontend = now_ms_precise() - loaded_at;
        std::printf("savestate: LOADED slot %d -> resuming pc=0x%08X (boot=%.1f frontend=%.1f poll_total=%.1f ms)%s\n",
                    slot, ctx->pc, boot, frontend, boot + frontend, "");
        std::fflush(stdout);
        savestate_host().notice_result(true, slot, true);
        // The real restart jumps out of this frame, so whatever a successful load needs has to be
        // done above this line.
        s_seams.restart_at_pc(ctx->pc);
        return;
    }
    std::fflush(stdout);
    savestate_host().notice_result(true, slot, false);
    std::free(backup);
}

}  // namespace

i32 savestate_request_save(i32 slot) {
    if (!check_request(false, slot)) return 0;
    s_req.save = slot;
    // Asking again, even for the same slot, restarts the two-second wait.
    s_req.deferred = -1;
    exc_want_services(true);
    return 1;
}

i32 savestate_request_load(i32 slot) {
    if (!check_request(true, slot)) return 0;
    // Tested before the slot is stored, so a refused load leaves an earlier queued one in place.
    if (!sched_use_hle_scheduler()) {
        std::printf("savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot load states.\n");
        return refuse(true, slot, "Cannot load: this run uses the legacy thread scheduler");
    }
    s_req.load = slot;
    exc_want_services(true);
    return 1;
}

// No netplay session ever runs here, so the local entry points have no
// session to refuse for.
i32 savestate_request_save_local(i32 slot) { return savestate_request_save(slot); }
i32 savestate_request_load_local(i32 slot) { return savestate_request_load(slot); }

bool savestate_request_pending(void) { return s_req.save >= 0 || s_req.load >= 0; }
i32 savestate_pending_load_slot(void) { return s_req.load; }
i32 savestate_pending_save_slot(void) { return s_req.save; }

void savestate_serve_requests(CpuContext* ctx, u32 resume_pc) {
    // Inside a hook callback the requests stay queued for a later safe point.
    if (!savestate_request_pending() || modrt_in_hook_callback()) return;
    // A deferred save holds back the load too; otherwise the load would replace the machine that
    // the save was meant to record.
    if (s_req.save >= 0 && !serve_save(ctx, resume_pc)) return;
    // Without a context the load stays queued, and the next line then keeps the service wanted.
    if (s_req.load >= 0 && ctx) serve_load(ctx);
    exc_want_services(savestate_request_pending());
}

static bool selfcheck_busy(void) { return rollback_selfcheck_in_window(); }

void savestate_install_safe_point(void) {
    SaveStatePort port{};
    port.service_requests = savestate_serve_requests;
    port.selfcheck_safe_point = rollback_selfcheck_take_snapshot;
    port.selfcheck_is_enabled = rollback_selfcheck_armed;
    port.selfcheck_is_busy = selfcheck_busy;
    savestate_install_port(&port);
}

// Both entries are set on each call, so passing null, or a struct with one null entry, also undoes
// an earlier override.
void savestate_service_set_seams(const SaveStateServiceSeams* seams) {
    s_seams.now_ms = seams && seams->now_ms ? seams->now_ms : clock_host_milliseconds;
    s_seams.restart_at_pc = seams && seams->restart_at_pc ? seams->restart_at_pc : sched_restart_at_pc;
}

// The seams are left as they are; only the queue and the deferral are cleared.
void savestate_service_reset(void) {
    s_req = Requests{};
    exc_want_services(false);
}
