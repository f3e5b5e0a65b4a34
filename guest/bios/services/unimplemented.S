/* Table slots without a function: the number is still in t1. The report
   returns 0 to the caller's ra. */
#include "asm.h"

        .set noreorder
        .text

FUNC(unimplemented_a)
        addu    a0, zero, zero
        j       report_unimplemented
        addu    a1, t1, zero
END(unimplemented_a)

FUNC(unimplemented_b)
        addiu   a0, zero, 1
        j       report_unimplemented
        addu    a1, t1, zero
END(unimplemented_b)

FUNC(unimplemented_c)
        addiu   a0, zero, 2
        j       report_unimplemented
        addu    a1, t1, zero
END(unimplemented_c)
