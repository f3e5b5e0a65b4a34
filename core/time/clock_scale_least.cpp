// Stand-in for the guest cycle scale until it exists: no divisor, so no
// conditions to test.
#include "core/time/clock_scale.h"

void clock_evaluate_divisor_gate(void) {}
