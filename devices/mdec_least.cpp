// Least form until the MDEC lands.
#include "devices/mdec.h"

u32 mdec_status_read(u32 address) { return 0; }
void mdec_control_write(u32 address, u32 value) {}

void mdec_reset(void) {}
