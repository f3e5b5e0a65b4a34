// The one table through which the guest machine reaches the native tier
// (core/dispatch/native_port.h). Each part of the tier fills in its own
// entries; call it again after a part's settings change which entries it
// fills (the overlay capture fills its entries only while it is on).
#pragma once

void native_tier_install_port(void);
