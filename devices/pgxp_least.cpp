// Least form until precision tracking lands: no shadows to invalidate.
#include "devices/pgxp.h"

void pgxp_invalidate_word(u32 address) {}
