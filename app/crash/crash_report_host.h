// The host-side sections of the run report (app/crash/crash_report.h): the
// fault's signal context and the scan of the native stack.
#pragma once
#include "platform/types.h"

struct PlatformFault;

// A fixed piece: written only when all of it fits the report buffer.
void crash_report_put(const char* piece);
// "  \"signal\": {...},\n" for a fault.
void crash_report_fault_section(const PlatformFault* fault);
// "  \"native_stack\": {...},\n": return addresses into the program's code
// found on the stack, from the fault's stack pointer or the caller's frame.
void crash_report_native_stack(const PlatformFault* fault);

// Caps of the native stack scan.
constexpr int NATIVE_STACK_HISTOGRAM = 24;    // distinct return addresses counted
constexpr int NATIVE_STACK_RUNS = 256;        // runs of equal addresses printed
constexpr int NATIVE_STACK_CANDIDATES = 300000;
