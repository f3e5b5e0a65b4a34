// Exception delivery at safe points (the part the bus and the precise-slice
// check consult).
#pragma once

// True while a guest interrupt handler runs nested on the host stack.
bool exc_handler_active(void);
