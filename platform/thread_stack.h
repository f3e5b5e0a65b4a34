// Native stacks of another thread of this process, taken while it runs:
// the sampler interrupts the thread with a signal of its own; the handler
// (on the thread's alternate signal stack when it has one) copies the
// interrupted registers and the return addresses into a buffer prepared
// beforehand and answers through a semaphore. The thread carries on as soon
// as the handler returns, so whatever the caller does with the addresses
// (symbol lookup, text) happens while the thread runs again.
#pragma once
#include <pthread.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

constexpr int PLATFORM_STACK_FRAMES = 128;

// A thread to sample, as recorded on that thread.
struct PlatformThreadRef {
    pthread_t thread;
    pid_t tid;
    bool valid;
};
PlatformThreadRef platform_thread_self(void);
bool platform_thread_is_self(const PlatformThreadRef& thread);

struct PlatformStackCapture {
    uintptr_t pc, sp, fp;                       // the interrupted registers
    int count;                                  // frames filled, innermost first
    uintptr_t frames[PLATFORM_STACK_FRAMES];    // frames[0] is pc
};

// Installs the sampling signal's handler and loads the unwinder, once.
// False when the handler cannot be installed.
bool platform_stack_sampler_init(void);
// Interrupts thread and waits at most timeout_ms for its stack. False when
// the sampler is not set up, the thread is the caller or is not valid, the
// signal cannot be sent, or no answer came in time (a late answer is
// dropped). One capture at a time; a second caller gets false at once.
bool platform_capture_thread_stack(const PlatformThreadRef& thread, unsigned timeout_ms, PlatformStackCapture* out);

// What is known about a code address: the nearest symbol (demangled when it
// is a C++ name) and the module that holds it.
struct PlatformCodeName {
    bool has_symbol;
    char symbol[512];
    uintptr_t symbol_address;
    bool has_module;
    char module[512];        // the object's path
    uintptr_t module_base;   // its load base
};
// Looks the address up through the dynamic loader (link with -rdynamic to
// name the program's own functions). Not for signal handlers.
bool platform_describe_code_address(uintptr_t address, PlatformCodeName* out);
