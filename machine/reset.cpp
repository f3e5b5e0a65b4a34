// The reset order of the machine, and the whole power-on of a bare run.
#include <cstring>
#include <vector>

#include "core/abi/bios_backend.h"
#include "core/abi/cpu_context.h"
#include "core/boot/bare_run.h"
#include "core/boot/game_profile.h"
#include "core/bus/code_validity.h"
#include "core/bus/memory.h"
#include "core/cpu/icache.h"
#include "core/cpu/interp.h"
#include "core/dispatch/dispatch.h"
#include "core/exc/exc.h"
#include "core/time/clock.h"
#include "core/time/irq.h"
#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/timers.h"
#include "disc_audio/cdrom/cdrom.h"
#include "disc_audio/spu/spu.h"
#include "gpu/commands/gpu.h"
#include "input/sio/sio.h"
#include "machine/machine.h"

namespace {

// Delivery state and the interrupt controller (with the VBlank phase) come
// after the devices: the VBlank producer samples SIO0's exchange count.
// The CD-ROM drive resets when start-up mounts the disc; the GPU when the
// renderer has been chosen.
const MachineResetStep k_reset_order[] = {
    {"dma", dma_reset},
    {"mdec", mdec_reset},
    {"timers", timer_reset},
    {"sio0", sio_reset},
    {"spu", spu_reset},
    {"delivery and interrupts", exc_reset},
    {"conservative stepping setting", clock_read_conservative_setting},
};

}  // namespace

const MachineResetStep* machine_reset_order(u32* count) {
    if (count) *count = sizeof k_reset_order / sizeof k_reset_order[0];
    return k_reset_order;
}

namespace {

// The MDEC as its reset leaves it, once a quick reset has seen one.
std::vector<u8> s_mdec_after_reset;

// The device resets; a quick one copies the MDEC's reset state instead of
// running its self-test again (the test checks the decoder's code and
// leaves the same state every time).
void reset_devices(bool quick) {
    machine_install();
    for (const MachineResetStep& step : k_reset_order) {
        if (quick && step.reset == mdec_reset && !s_mdec_after_reset.empty() &&
            mdec_load_state(s_mdec_after_reset.data(), (u32)s_mdec_after_reset.size()))
            continue;
        step.reset();
        if (quick && step.reset == mdec_reset && s_mdec_after_reset.empty()) {
            s_mdec_after_reset.resize(mdec_state_size());
            mdec_save_state(s_mdec_after_reset.data());
        }
    }
}

void reset_bare_machine(CpuContext* ctx, const char* bios_path, bool quick) {
    machine_install();
    game_profile_set_enabled(false);
    clock_set_devices(nullptr);
    clock_set_periodic_hook(0, nullptr);
    clock_reset();
    mem_clear_ram_expansion();
    if (bios_path) mem_reset_and_load_bios(bios_path);
    else mem_reset_with_blank_bios();
    irq_set_cause_ref(nullptr);
    irq_reset();
    gpu_power_on();
    cdrom_mount_disc(nullptr);   // drive reset; a mounted image stays
    reset_devices(quick);
    cpu_icache_reset();
    cpu_clear_interp_load_delay();
    interp_abort = InterpAbort{};
    bios_stop_latch = 0;
    // No translated code exists for a bare program: interpret all of RAM.
    mem_set_overlay_region_floor(0);

    std::memset(ctx, 0, sizeof *ctx);
    ctx->pending_load_reg = CPU_NO_REG;
    ctx->last_load_reg = CPU_NO_REG;
    ctx->read32 = mem_read32;
    ctx->write32 = mem_write32;
    ctx->read16 = mem_read16;
    ctx->write16 = mem_write16;
    ctx->read8 = mem_read8;
    ctx->write8 = mem_write8;
    mem_set_cop0_status_ref(&ctx->cop0[COP0_STATUS]);
    irq_set_cause_ref(&ctx->cop0[COP0_CAUSE]);
    backend_activate(bios_path ? backend_builtin() : bare_backend());
}

}  // namespace

void machine_reset_devices(void) { reset_devices(false); }
void bare_machine_reset(CpuContext* ctx, const char* bios_path) { reset_bare_machine(ctx, bios_path, false); }
void bare_machine_reset_quick(CpuContext* ctx) { reset_bare_machine(ctx, nullptr, true); }
