// The orderly end of a run. host_shutdown persists what the player would
// lose (memory cards, the native tier's capture), stops the worker threads
// that would otherwise die mid-write (the native tier's, SDL's audio
// thread, the OpenGL render and present threads) and releases the audio
// output and the controllers. host_frontend_teardown then destroys the
// present surfaces, the windows and SDL. Both may run more than once: each
// step skips what an earlier call already did.
// Emulation thread only.
#pragma once

void host_shutdown();
void host_frontend_teardown();
