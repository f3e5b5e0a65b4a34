// Puts the event clock, the interrupt controller and the root counters back
// to their start-up state, with every accounting mode switched off, so each
// test starts from cycle 0 with no deadline known.
#pragma once

void clock_fixture_reset(void);
