// Exception delivery at safe points (the part the bus, the precise-slice
// check and the VBlank producer consult).
#pragma once

// True while a guest interrupt handler runs nested on the host stack.
bool exc_handler_active(void);
// A VBlank has passed: restart the per-frame count of delivery chances.
void exc_clear_frame_opportunities(void);

// Start-up: interrupt registers, the VBlank phase and all delivery state.
void exc_reset(void);
