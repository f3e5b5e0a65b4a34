// Jump tables behind a register jump: the compiler's switch pattern
//   sltiu c, i, N ; beqz c, default ; sll x, i, 2 ; lui b, hi ; [addiu b, b, lo]
//   addu a, b, x ; lw t, lo(a) ; jr t
// in any order the data flow allows. The bound must be found; without it
// the jump stays a computed jump that the dispatcher resolves at run time.
#pragma once
#include <vector>

#include "platform/types.h"
#include "tools/recompiler/code_image.h"

namespace recomp {

// Targets of the table read by the jr at jr_pc (canonical addresses, in
// table order); false when the pattern is not recognised. *from_memory
// tells whether the jump register was loaded from memory right before (a
// table the pattern did not cover, worth a warning).
bool find_jump_table(const CodeImage& image, u32 jr_pc, std::vector<u32>* targets, bool* from_memory);

}  // namespace recomp
