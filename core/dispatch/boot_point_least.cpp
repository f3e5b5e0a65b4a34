// Least form until the function-entry hook lands: the hook feeds the
// parity trace and checks the boot point, and no host frame is counted.
// The boot point itself is whole: reaching it lets the game's code run
// translated and clears the first 16 bytes of RAM (the disc-speed setting
// has no taker yet).
#include "core/dispatch/boot_point.h"

#include "core/abi/cpu_context.h"
#include "core/abi/game_lookup.h"
#include "core/bus/code_validity.h"
#include "diag/trace.h"

namespace {
u32 s_boot_pc = 0;
bool s_reached = false;
}  // namespace

void cpu_function_entry_hook(CpuContext* ctx, u32 pc) {
    if (trace_parity_is_enabled())
        trace_parity_record_event(PARITY_DISPATCH, pc, ctx->gpr[GPR_RA], ctx->gpr[GPR_SP], pc, ctx->read32);
    if (s_boot_pc && !s_reached) cpu_check_boot_point(ctx, pc);
}

void cpu_check_boot_point(CpuContext*, u32 pc) {
    if (s_reached || s_boot_pc == 0) return;
    const bool at_entry = (pc & 0x1FFFFFFFu) == s_boot_pc;
    if (!at_entry && !(mem_has_exe_image() && cpu_game_code_in_range(pc) && cpu_game_entry_valid(pc))) return;
    s_reached = true;
    mem_clear_text_image_dirty();
    mem_clear_low_words();
}

void cpu_set_boot_point(u32 pc) {
    s_boot_pc = pc & 0x1FFFFFFFu;
    s_reached = false;
}

bool cpu_boot_point_reached(void) { return s_reached; }
void cpu_set_boot_point_reached(bool reached) { s_reached = reached; }
u32 clock_get_frame_count(void) { return 0; }
