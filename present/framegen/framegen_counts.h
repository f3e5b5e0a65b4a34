// Frame generation's counters that other threads read: the presents made by
// plans (generated and real) and the measured cost of generated frames.
// Writers are the render thread; readers take each counter alone, except
// the timed pair, which comes out consistent through a sequence word.
#pragma once
#include "platform/types.h"

// One more present: a generated image, or a held real image.
void framegen_count_generated_present();
void framegen_count_real_present();
// A generated frame whose cost was read back: adds it to the timed pair.
void framegen_add_timed_generation(u64 cost_ns);
// Tests: every counter back to 0.
void framegen_counts_reset_for_test();
