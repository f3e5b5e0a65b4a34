#include "core/cpu/cpu_hooks.h"

u32 pgxp_hooks_active = 0;

namespace {
u64 no_command(CpuContext*, u32, u32) { return 0; }
u32 no_read(CpuContext*, u32) { return 0; }
void no_write(CpuContext*, u32, u32) {}
constexpr Cop2Port k_no_cop2 = {no_command, no_read, no_read, no_write, no_write};

void no_alu(CpuContext*, u32, u32, u32, u32) {}
void no_access(CpuContext*, u32, u32, u32) {}
void no_muldiv(CpuContext*, u32, u32, u32, u32, u32) {}
void no_sxy(u32, u32) {}
void no_invalidate(u32) {}
constexpr PrecisionHooks k_no_precision = {no_alu, no_access, no_access, no_access, no_muldiv, no_sxy, no_invalidate};
}  // namespace

Cop2Port cpu_cop2 = k_no_cop2;
PrecisionHooks cpu_precision = k_no_precision;

void cpu_install_cop2(const Cop2Port* port) { cpu_cop2 = port ? *port : k_no_cop2; }
void cpu_install_precision_hooks(const PrecisionHooks* hooks) { cpu_precision = hooks ? *hooks : k_no_precision; }

// The widescreen rules (core/cpu/interp_ws.h).
#include "core/cpu/interp_ws.h"

u32 ws_interp_rules_armed = 0;

namespace {
bool plain_branch(u32, u32, u32, bool taken) { return taken; }
u32 plain_imm_alu(const CpuContext*, u32, u32, u32, u32 plain) { return plain; }
u32 plain_reg_alu(const CpuContext*, u32, u32, u32, u32, u32 plain) { return plain; }
u32 plain_load(u32, u32, u32 value) { return value; }
u32 plain_store_half(u32, u32 value) { return value; }
// False means no rule applied; the output word is left unwritten, so callers must not read it.
bool no_backdrop(u32, u32*) { return false; }
constexpr InterpWsRules k_plain_rules = {plain_branch, plain_imm_alu, plain_reg_alu, plain_load, plain_store_half, no_backdrop};
}  // namespace

InterpWsRules interp_ws_rules = k_plain_rules;
void cpu_install_interp_ws_rules(const InterpWsRules* rules) { interp_ws_rules = rules ? *rules : k_plain_rules; }
