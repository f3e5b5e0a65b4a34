// Looking at the process itself for crash reports: memory that may not be
// readable, the stack bounds of the calling thread, the loaded modules and
// their code, and the native return addresses on a stack. Everything here
// may run in a fault handler; what cannot says so.
#pragma once
#include <cstddef>
#include <cstdint>

// Copies bytes of this process's memory; false (nothing faults) when any
// of them is not readable.
bool platform_read_own_memory(uintptr_t address, void* out, size_t bytes);

// The calling thread's stack [low, high): recorded when the thread got its
// fault stack; otherwise looked up now unless in_fault (the lookup is not
// safe in a signal handler). False when unknown.
bool platform_thread_stack_bounds(bool in_fault, uintptr_t* low, uintptr_t* high);

struct PlatformModuleInfo {
    const char* path;          // the module's file ("" when unknown)
    uintptr_t base;            // load address
    const char* symbol;        // nearest exported symbol, or null
    uintptr_t symbol_address;
};
// The loaded module that holds address (dynamic symbols only: link with
// -rdynamic to name the executable's functions).
bool platform_module_info(uintptr_t address, PlatformModuleInfo* out);

// The main executable's load base and its executable segment [lo, hi).
// Learned once, outside any fault (platform_install_fault_handler does it).
bool platform_main_code_range(uintptr_t* base, uintptr_t* lo, uintptr_t* hi);
// Takes a list of the executable segments of the loaded modules (through
// the dynamic loader, whose lock it takes) for platform_is_code_address.
void platform_snapshot_code_segments(void);
// True when address lies in an executable segment of the last snapshot.
bool platform_is_code_address(uintptr_t address);
// True when the instruction bytes just before address form a call, so that
// address is a plausible return address (address must be inside the code
// range and at least 7 bytes past its start).
bool platform_follows_call(uintptr_t address);

// Return addresses of the calling thread's stack, innermost first (through
// a signal frame when called in a handler); the count filled.
int platform_backtrace(uintptr_t* frames, int max);
