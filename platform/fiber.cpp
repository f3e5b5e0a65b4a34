// Fibers on ucontext: makecontext/swapcontext with stacks from mmap and a
// PROT_NONE guard page below each stack. Under AddressSanitizer every switch
// is announced so that it follows the stack change.
#include "platform/fiber.h"

#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define CORVANE_FIBER_ASAN 1
#endif

struct PsxFiber {
    ucontext_t context;
    void* mapping;          // stack mapping including the guard page; null for a converted thread
    size_t mapping_bytes;
    const void* stack_bottom;
    size_t stack_bytes;
    PsxFiberEntry entry;
    void* parameter;
};

namespace {
constexpr size_t k_default_stack = 1u << 20;

thread_local PsxFiber* t_current = nullptr;
thread_local PsxFiber* t_switched_from = nullptr;   // the fiber that switched to the one now running

size_t page_size(void) {
    long p = sysconf(_SC_PAGESIZE);
    return p > 0 ? (size_t)p : 4096;
}

// After control arrives on a fiber: finish the sanitizer's switch and learn
// the stack of the fiber we came from (a converted thread's is unknown until
// then).
void arrived(void* fake_stack) {
#ifdef CORVANE_FIBER_ASAN
    const void* bottom = nullptr;
    size_t size = 0;
    __sanitizer_finish_switch_fiber(fake_stack, &bottom, &size);
    if (t_switched_from && !t_switched_from->mapping) {
        t_switched_from->stack_bottom = bottom;
        t_switched_from->stack_bytes = size;
    }
#else
    (void)fake_stack;
#endif
}

void trampoline(void) {
    arrived(nullptr);
    PsxFiber* self = t_current;
    self->entry(self->parameter);
    std::fprintf(stderr, "corvane: a fiber's entry returned; fibers must switch away instead\n");
    std::abort();
}
}  // namespace

PsxFiber* psx_fiber_convert_thread(void) {
    if (t_current) return t_current;
    PsxFiber* f = static_cast<PsxFiber*>(std::calloc(1, sizeof(PsxFiber)));
    if (!f) return nullptr;
    t_current = f;
    return f;
}

PsxFiber* psx_fiber_current(void) { return t_current; }

bool psx_fiber_stack_range(const PsxFiber* fiber, const void** bottom, size_t* bytes) {
    if (!fiber || !fiber->mapping) return false;
    *bottom = fiber->stack_bottom;
    *bytes = fiber->stack_bytes;
    return true;
}

PsxFiber* psx_fiber_create(size_t stack_bytes, PsxFiberEntry entry, void* parameter) {
    if (!entry) return nullptr;
    size_t page = page_size();
    size_t stack = stack_bytes ? (stack_bytes + page - 1) / page * page : k_default_stack;
    PsxFiber* f = static_cast<PsxFiber*>(std::calloc(1, sizeof(PsxFiber)));
    if (!f) return nullptr;
    f->mapping_bytes = stack + page;
    void* m = mmap(nullptr, f->mapping_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (m == MAP_FAILED) {
        std::free(f);
        return nullptr;
    }
    // The stack grows down: a stray overflow hits the guard page and faults.
    if (mprotect(m, page, PROT_NONE) != 0 || getcontext(&f->context) != 0) {
        munmap(m, f->mapping_bytes);
        std::free(f);
        return nullptr;
    }
    f->mapping = m;
    f->stack_bottom = static_cast<char*>(m) + page;
    f->stack_bytes = stack;
    f->entry = entry;
    f->parameter = parameter;
    f->context.uc_stack.ss_sp = static_cast<char*>(m) + page;
    f->context.uc_stack.ss_size = stack;
    f->context.uc_link = nullptr;
    makecontext(&f->context, trampoline, 0);
    return f;
}

void psx_fiber_switch(PsxFiber* fiber) {
    PsxFiber* from = t_current;
    if (!fiber || !from || fiber == from) return;
    t_current = fiber;
    t_switched_from = from;
#ifdef CORVANE_FIBER_ASAN
    void* fake_stack = nullptr;
    __sanitizer_start_switch_fiber(&fake_stack, fiber->stack_bottom, fiber->stack_bytes);
    swapcontext(&from->context, &fiber->context);
    arrived(fake_stack);
#else
    swapcontext(&from->context, &fiber->context);
#endif
}

void psx_fiber_delete(PsxFiber* fiber) {
    if (!fiber || fiber == t_current) return;
    if (fiber->mapping) munmap(fiber->mapping, fiber->mapping_bytes);
    std::free(fiber);
}
