// Function-entry hook and boot point: every address the BIOS loop is about
// to run passes the hook; the boot point is the moment the game's own entry
// is first reached.
#pragma once
#include "platform/types.h"

struct CpuContext;

extern "C" void cpu_function_entry_hook(CpuContext* ctx, u32 pc);
void cpu_check_boot_point(CpuContext* ctx, u32 pc);
void cpu_set_boot_point(u32 pc);
bool cpu_boot_point_reached(void);
void cpu_set_boot_point_reached(bool reached);   // state loads
// What the devices do when the boot point is reached (the machine installs
// it): the configured disc-speed divisor comes into force.
struct BootPointActions {
    void (*commit_disc_speed)(void);
};
void cpu_install_boot_point_actions(const BootPointActions* actions);
// The host frame counter: the host frame loop counts one frame per guest
// VBlank; diagnostic records carry its low 32 bits. The freeze watchdog
// reads the whole count from its own thread.
u32 clock_get_frame_count(void);
u64 clock_get_host_frames(void);
void clock_count_host_frame(void);   // the host frame loop, once per VBlank
void clock_set_host_frames(u64 frames);   // a self-check reload puts it back
u64 clock_trace_now(void);           // the guest clock, for trace stamps
// The low 32 bits of the count as a cell that BIOS modules read in place
// (the emulation thread keeps it with the count).
extern "C" u32 clock_frame_count_cell;
