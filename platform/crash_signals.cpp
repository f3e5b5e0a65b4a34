// Fault and stop signals on Linux: sigaction with SA_ONSTACK on an
// alternate stack per thread for the faults, and a sigwait thread for the
// stop requests.
#include "platform/crash_signals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <execinfo.h>

#include "platform/crash_probe.h"

namespace {

constexpr int k_fault_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// The report writer formats text and asks the dynamic loader for symbols
// on this stack; instrumented builds need far more than SIGSTKSZ.
constexpr size_t ALT_STACK_BYTES = 512 * 1024;

PlatformFaultHandler s_fault_handler;
PlatformStopHandler s_stop_handler;
bool s_stop_thread_started;

const char* signal_name(int signo) {
    switch (signo) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "?";
    }
}

// The kernel sets the fault address and reason only for faults it raised
// itself; a signal sent by kill or raise carries the sender instead.
bool kernel_fault(int signo, const siginfo_t* info) {
    return info && info->si_code > 0 && signo != SIGABRT;
}

void read_context(int signo, const siginfo_t* info, const ucontext_t* uc, PlatformFault* f) {
#if defined(__x86_64__)
    const greg_t* g = uc->uc_mcontext.gregs;
    f->pc = (uintptr_t)g[REG_RIP];
    f->sp = (uintptr_t)g[REG_RSP];
    f->pc_name = "rip";
    f->sp_name = "rsp";
    static const char* const names[] = {"rax", "rdi", "rsi", "rdx", "rcx", "r8", "r9", "rbp"};
    static const int regs[] = {REG_RAX, REG_RDI, REG_RSI, REG_RDX, REG_RCX, REG_R8, REG_R9, REG_RBP};
    f->reg_count = PLATFORM_FAULT_REGS;
    for (int i = 0; i < PLATFORM_FAULT_REGS; ++i) {
        f->reg_names[i] = names[i];
        f->regs[i] = (uintptr_t)g[regs[i]];
    }
    // Page-fault error code: bit 4 an instruction fetch, bit 1 a write.
    if (signo == SIGSEGV && kernel_fault(signo, info)) {
        const greg_t err = g[REG_ERR];
        f->access = (err & 0x10) ? PLATFORM_ACCESS_EXECUTE : (err & 0x2) ? PLATFORM_ACCESS_WRITE : PLATFORM_ACCESS_READ;
    }
#elif defined(__aarch64__)
    f->pc = (uintptr_t)uc->uc_mcontext.pc;
    f->sp = (uintptr_t)uc->uc_mcontext.sp;
    f->pc_name = "pc";
    f->sp_name = "sp";
    static const char* const names[] = {"x0", "x1", "x2", "x3", "x4", "x5", "x29", "x30"};
    static const int regs[] = {0, 1, 2, 3, 4, 5, 29, 30};
    f->reg_count = PLATFORM_FAULT_REGS;
    for (int i = 0; i < PLATFORM_FAULT_REGS; ++i) {
        f->reg_names[i] = names[i];
        f->regs[i] = (uintptr_t)uc->uc_mcontext.regs[regs[i]];
    }
    if (signo == SIGSEGV && kernel_fault(signo, info) && f->fault_address == f->pc) f->access = PLATFORM_ACCESS_EXECUTE;
#else
    (void)signo;
    (void)info;
    (void)uc;
    f->pc_name = "pc";
    f->sp_name = "sp";
#endif
}

void on_fault(int signo, siginfo_t* info, void* context) {
    PlatformFault f = {};
    f.signo = signo;
    f.name = signal_name(signo);
    f.code = info ? info->si_code : 0;
    f.access = PLATFORM_ACCESS_UNKNOWN;
    if (kernel_fault(signo, info)) f.fault_address = (uintptr_t)info->si_addr;
    f.thread_id = (u64)syscall(SYS_gettid);
    if (context) read_context(signo, info, static_cast<const ucontext_t*>(context), &f);
    if (s_fault_handler) s_fault_handler(&f);

    // The default action ends the process when the handler returns: the
    // signal raised now stays pending until then (it is blocked while its
    // handler runs), and a real fault also repeats at the same instruction.
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signo, &dfl, nullptr);
    raise(signo);
}

sigset_t stop_set(void) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

void* stop_thread(void*) {
    const sigset_t set = stop_set();
    for (;;) {
        int signo = 0;
        if (sigwait(&set, &signo) != 0) continue;
        const PlatformStopKind kind = signo == SIGINT    ? PLATFORM_STOP_INTERRUPT
                                      : signo == SIGTERM ? PLATFORM_STOP_TERMINATE
                                                         : PLATFORM_STOP_HANGUP;
        if (PlatformStopHandler h = s_stop_handler) h(kind);
    }
    return nullptr;
}

}  // namespace

bool platform_thread_fault_stack(void) {
    uintptr_t low, high;
    platform_thread_stack_bounds(false, &low, &high);   // cache them while it is safe
    void* mem = mmap(nullptr, ALT_STACK_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return false;
    stack_t ss = {};
    ss.ss_sp = mem;
    ss.ss_size = ALT_STACK_BYTES;
    if (sigaltstack(&ss, nullptr) != 0) {
        munmap(mem, ALT_STACK_BYTES);
        return false;
    }
    return true;
}

bool platform_install_fault_handler(PlatformFaultHandler handler) {
    s_fault_handler = handler;
    // What a fault handler cannot do safely is done once now: the unwinder
    // library is loaded by the first backtrace, the program's code range is
    // looked up through the loader.
    void* frames[2];
    backtrace(frames, 2);
    uintptr_t base, lo, hi;
    platform_main_code_range(&base, &lo, &hi);
    bool ok = platform_thread_fault_stack();
    struct sigaction sa = {};
    sa.sa_sigaction = on_fault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int s : k_fault_signals) sigaddset(&sa.sa_mask, s);   // one fault report at a time
    for (int s : k_fault_signals) ok = sigaction(s, &sa, nullptr) == 0 && ok;
    return ok;
}

bool platform_start_stop_signal_thread(PlatformStopHandler handler) {
    s_stop_handler = handler;
    const sigset_t set = stop_set();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return false;
    if (s_stop_thread_started) return true;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool ok = pthread_create(&thread, &attr, stop_thread, nullptr) == 0;
    pthread_attr_destroy(&attr);
    s_stop_thread_started = ok;
    return ok;
}
