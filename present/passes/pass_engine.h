// The render-pass state that other subsystems consult. No render pass is
// ever started here, so the state is idle from start-up to exit and every
// operation answers as an idle state does. Emulation thread.
#pragma once
#include "platform/types.h"

// Returns the state to idle and has the renderer drop its stereo capture
// and flip-shown mark; start-up calls it once.
void pass_reset_engine();
// Whether a device register may be read during a pass: always 1.
i32 pass_check_device_read(u32 address, i32 width);
bool pass_is_running();   // false
// Clears the captured guest transform tables: there never are any.
void pass_reset_transform_tables();
