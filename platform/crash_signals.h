// Process signals for the crash handling.
//
// Faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) run one handler on an
// alternate signal stack, so that a stack overflow can still be reported;
// when it returns, the signal's default action ends the process.
//
// Stop requests (SIGINT, SIGTERM, SIGHUP) never interrupt a thread: they are
// blocked in every thread and one thread waits for them, so the work they
// start runs in an ordinary thread context, never inside a signal handler.
#pragma once
#include <cstdint>

#include "platform/types.h"

enum PlatformAccess : int {
    PLATFORM_ACCESS_UNKNOWN = -1,   // not a memory access fault
    PLATFORM_ACCESS_READ = 0,
    PLATFORM_ACCESS_WRITE = 1,
    PLATFORM_ACCESS_EXECUTE = 2,
};

constexpr int PLATFORM_FAULT_REGS = 8;

// What the signal context says about a fault.
struct PlatformFault {
    int signo;
    const char* name;              // "SIGSEGV", ...
    int code;                      // the kernel's reason code for the signal
    uintptr_t fault_address;       // the address the access failed on (0 when none)
    int access;                    // PlatformAccess
    uintptr_t pc, sp;              // of the interrupted code
    const char* pc_name;           // register names of pc and sp ("rip", "rsp")
    const char* sp_name;
    int reg_count;
    const char* reg_names[PLATFORM_FAULT_REGS];
    uintptr_t regs[PLATFORM_FAULT_REGS];
    u64 thread_id;
};

typedef void (*PlatformFaultHandler)(const PlatformFault* fault);
// Installs the handler for the five fault signals and gives the calling
// thread its alternate stack (other threads call platform_thread_fault_stack).
// After the handler returns the default disposition is restored and the
// signal raised again.
bool platform_install_fault_handler(PlatformFaultHandler handler);
// An alternate signal stack for the calling thread (a thread without one
// dies silently on a stack overflow). Also records the thread's stack
// bounds for platform_thread_stack_bounds.
bool platform_thread_fault_stack(void);

enum PlatformStopKind : int { PLATFORM_STOP_INTERRUPT = 0, PLATFORM_STOP_TERMINATE = 1, PLATFORM_STOP_HANGUP = 2 };
typedef void (*PlatformStopHandler)(PlatformStopKind kind);
// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread (threads it starts
// later inherit the mask, so call it before any thread exists) and starts
// the thread that takes them; it calls handler for each one, on itself.
bool platform_start_stop_signal_thread(PlatformStopHandler handler);
