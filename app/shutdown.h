// The orderly end of a run: host_shutdown persists what the player would
// lose and releases the controllers. It may run more than once.
// Emulation thread only.
#pragma once

void host_shutdown();
