// Least form until precision tracking lands: never active, never inside a
// native run, no shadows to invalidate, every note dropped.
#include "devices/pgxp.h"

void pgxp_invalidate_word(u32 address) {}
bool pgxp_is_active(void) { return false; }
u32 pgxp_hooks_active = 0;
void pgxp_on_alu(CpuContext*, u32, u32, u32, u32) {}
void pgxp_on_load(CpuContext*, u32, u32, u32) {}
void pgxp_on_store(CpuContext*, u32, u32, u32) {}
void pgxp_on_cop2_move(CpuContext*, u32, u32, u32) {}
void pgxp_on_muldiv(CpuContext*, u32, u32, u32, u32, u32) {}
void pgxp_store_sxy(u32, u32) {}
bool pgxp_in_native_run(void) { return false; }
void pgxp_new_generation(void) {}
void pgxp_on_sxy_write(u32, u32) {}
void pgxp_note_gte_command(u32) {}
void pgxp_precise_mvmva(const GteMvmva*) {}
void pgxp_set_enabled(bool) {}
void gte_set_native_wide(bool) {}
