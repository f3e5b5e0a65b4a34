// One-line disassembly for the comments of the emitted code.
#pragma once
#include <string>

#include "platform/types.h"
#include "tools/recompiler/mips_decode.h"

namespace recomp {

std::string disassemble(const Insn& insn, u32 pc);

}  // namespace recomp
