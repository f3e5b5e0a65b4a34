// The translator decodes with the runtime's MIPS decoder
// (core/cpu/mips_decode.h); these names are its vocabulary.
#pragma once
#include "core/cpu/mips_decode.h"

namespace recomp {
using mips::branch_always;
using mips::branch_target;
using mips::decode;
using mips::Flow;
using mips::has_delay_slot;
using mips::Insn;
using mips::is_load;
using mips::is_store;
using mips::loads_gpr;
using mips::Op;
using mips::op_name;
}  // namespace recomp
