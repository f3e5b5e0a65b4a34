// The capture store's entries of the native tier's port: the page records
// the bus drops on a store (the executed-page map of core/cpu/interp.h)
// and the DMA controller's two calls.
#pragma once

struct NativeTierPort;

// Fills the capture entries while capture is on; leaves them null (the
// bus keeps its fast store path) while it is off.
void capture_fill_port(NativeTierPort* port);
