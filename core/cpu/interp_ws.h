// The widescreen engine's per-site rules as the interpreter applies them:
// a table the machine layer installs (the engine lives with the GPU).
// Only consulted while ws_interp_rules_armed is set (the engine sets it);
// each takes the instruction's plain result and returns the one to use.
// Without a table every rule leaves the plain result.
#pragma once
#include "platform/types.h"

struct CpuContext;

// Nonzero while any site table is loaded or an automatic mode is on.
extern u32 ws_interp_rules_armed;

struct InterpWsRules {
    // Conditional branches (REGIMM and opcodes 4..7): the decision to use.
    bool (*branch)(u32 pc, u32 insn, u32 rs_value, bool taken);
    // Immediate ALU forms (ADDI, ADDIU, SLTI, SLTIU, ORI, LUI): the value of rt.
    u32 (*imm_alu)(const CpuContext* ctx, u32 pc, u32 insn, u32 rs_value, u32 plain);
    // SUB/SUBU, SLT and SLTU: the value of rd.
    u32 (*reg_alu)(const CpuContext* ctx, u32 pc, u32 insn, u32 rs_value, u32 rt_value, u32 plain);
    // LH/LHU and LW: the loaded value to use.
    u32 (*load)(u32 pc, u32 insn, u32 value);
    // SH: the halfword to store.
    u32 (*store_half)(u32 pc, u32 value);
    // Auto backdrop for ADDI, ADDIU, ADDU and OR: true when the analysis
    // claims pc; then *value holds the destination's value.
    bool (*backdrop)(u32 pc, u32* value);
};
extern InterpWsRules interp_ws_rules;
void cpu_install_interp_ws_rules(const InterpWsRules* rules);   // null: plain results
