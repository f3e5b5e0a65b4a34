// The diagnostic floor: the fatal halt, the trace rings, the run report and
// the memory observers are called from every layer, but what they record
// and write is the application's business. Each entry point forwards to a
// writer the application installs at start-up; without one it records
// nothing (the fatal halt still says why it stopped and ends the process).
#pragma once
#include "diag/trace.h"

struct PlatformFault;

struct DiagWriters {
    // Fatal halt: write the crash reports for message, once (the halt then
    // ends the process itself).
    void (*fatal_report)(const char* message);
    // Trace rings (diag/trace.h).
    void (*devtrace_record)(u32 source, u32 detail);
    void (*device_event)(s16 kind, u8 aux, s32 value);
    void (*gpu_timeline_event)(u8 kind, i32 a, i32 b);
    void (*parity_record)(u32 kind, u32 pc, u32 ra, u32 sp, u32 target, TraceRead32 read32);
    // Run report (diag/run_report.h).
    void (*run_report)(const char* reason, const PlatformFault* fault);
    void (*unknown_dispatch)(u32 target, u32 physical, u32 ra, u32 a0, u32 a1);
    void (*hot_pair)(u32 ret, u32 expected_sp, u32 ra, u32 actual_sp);
    // Memory observers (diag/observers.h).
    void (*parity_store)(u32 physical, u32 width, u32 writer_pc);
    int (*card_data_store)(u32 physical, u32 value, u32 width);
    void (*record_store_frame)(u32 physical, u32 value);
    void (*card_arm_data_store)(u8 byte, i32 state, i32 data_index, u32 slot);
    void (*card_command_summary)(u32 slot, u8 command, u16 sector, u8 checksum, i32 data_index, const u8* data);
};

// Replaces the writers (null: none). Entries left null record nothing.
void diag_install_writers(const DiagWriters* writers);
const DiagWriters& diag_writers(void);
