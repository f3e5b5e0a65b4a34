// The widescreen engine's per-site rules as the interpreter applies them
// (installed into the core as the table of core/cpu/interp_ws.h). Only
// called while ws_interp_rules_armed is set; each takes the instruction's
// plain result and returns the one to use.
#pragma once
#include "core/cpu/interp_ws.h"
#include "platform/types.h"

struct CpuContext;

// Conditional branches (REGIMM and opcodes 4..7): the decision to use.
bool interp_ws_branch(u32 pc, u32 insn, u32 rs_value, bool taken);
// Immediate ALU forms (ADDI, ADDIU, SLTI, SLTIU, ORI, LUI): the value of rt.
u32 interp_ws_imm_alu(const CpuContext* ctx, u32 pc, u32 insn, u32 rs_value, u32 plain);
// SUB/SUBU, SLT and SLTU: the value of rd.
u32 interp_ws_reg_alu(const CpuContext* ctx, u32 pc, u32 insn, u32 rs_value, u32 rt_value, u32 plain);
// LH/LHU and LW: the loaded value to use.
u32 interp_ws_load(u32 pc, u32 insn, u32 value);
// SH: the halfword to store.
u32 interp_ws_store_half(u32 pc, u32 value);
// Auto backdrop for ADDI, ADDIU, ADDU and OR: true when the analysis claims
// pc; then *value holds the destination's value.
bool interp_ws_backdrop(u32 pc, u32* value);

// The rules above as the interpreter's table.
extern const InterpWsRules gpu_interp_ws_rules;
