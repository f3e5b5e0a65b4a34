// Lockstep memory-operation recorder: the hooks the bus calls. The mode
// words lockstep_mode and lockstep_replay_active are in core/abi/cpu_context.h.
#pragma once
#include "platform/types.h"

extern i32 lockstep_suspend;   // while positive the bus records nothing

u32 cpu_lockstep_on_read(u32 address, u8 width, u32 value);   // replay: the recorded value
void cpu_lockstep_on_write(u32 address, u8 width, u32 value);
void cpu_lockstep_mark_unusable(void);                       // cache-isolated store while recording
