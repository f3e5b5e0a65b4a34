// Sampling another thread's stack on Linux: a real-time signal sent with
// pthread_kill, a handler that walks the stack with the compiler runtime's
// unwinder (which steps through the signal frame into the interrupted
// code), and a semaphore for the answer.
#include "platform/thread_stack.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/host_clock.h"

namespace {

// The handler's slack: frames of the handler itself and of the signal
// trampoline come before the interrupted code.
constexpr int HANDLER_FRAMES = 16;

enum : int { IDLE = 0, REQUESTED = 1, CAPTURING = 2, DONE = 3 };

std::atomic<int> s_state{IDLE};
std::atomic<pid_t> s_target{0};
std::atomic<bool> s_ready{false};
std::mutex s_init_lock;
int s_signal = 0;
sem_t s_answer;
PlatformStackCapture s_capture;   // written only by the handler in CAPTURING
uintptr_t s_walk[PLATFORM_STACK_FRAMES + HANDLER_FRAMES];

pid_t current_tid(void) { return (pid_t)syscall(SYS_gettid); }

struct Walk {
    uintptr_t* frames;
    int max, count;
};

_Unwind_Reason_Code walk_step(_Unwind_Context* context, void* arg) {
    Walk* w = static_cast<Walk*>(arg);
    const uintptr_t ip = (uintptr_t)_Unwind_GetIP(context);
    if (ip == 0 || w->count >= w->max) return _URC_END_OF_STACK;
    w->frames[w->count++] = ip;
    return _URC_NO_REASON;
}

void read_registers(const void* context, PlatformStackCapture* c) {
    c->pc = c->sp = c->fp = 0;
    if (!context) return;
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    c->pc = (uintptr_t)uc->uc_mcontext.gregs[REG_RIP];
    c->sp = (uintptr_t)uc->uc_mcontext.gregs[REG_RSP];
    c->fp = (uintptr_t)uc->uc_mcontext.gregs[REG_RBP];
#elif defined(__aarch64__)
    c->pc = (uintptr_t)uc->uc_mcontext.pc;
    c->sp = (uintptr_t)uc->uc_mcontext.sp;
    c->fp = (uintptr_t)uc->uc_mcontext.regs[29];
#else
    (void)uc;
#endif
}

// Only async-signal-safe work: register copies, the unwinder (whose
// frame-table lock is recursive, so a thread interrupted while holding it
// still gets through), plain stores and sem_post.
void on_sample(int, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    int expected = REQUESTED;
    const bool ours = info && info->si_code == SI_TKILL && info->si_pid == getpid();
    if (ours && s_target.load(std::memory_order_relaxed) == current_tid() &&
        s_state.compare_exchange_strong(expected, CAPTURING, std::memory_order_acquire)) {
        PlatformStackCapture& c = s_capture;
        read_registers(context, &c);
        Walk w{s_walk, PLATFORM_STACK_FRAMES + HANDLER_FRAMES, 0};
        _Unwind_Backtrace(walk_step, &w);
        // The walk starts inside this handler: keep what follows the
        // interrupted PC. Without it in the walk, the PC alone is certain.
        int from = -1;
        for (int i = 0; i < w.count && from < 0; ++i)
            if (s_walk[i] == c.pc) from = i;
        c.count = 0;
        if (c.pc) c.frames[c.count++] = c.pc;
        if (from >= 0)
            for (int i = from + 1; i < w.count && c.count < PLATFORM_STACK_FRAMES; ++i) c.frames[c.count++] = s_walk[i];
        s_state.store(DONE, std::memory_order_release);
        sem_post(&s_answer);
    }
    errno = saved_errno;
}

// Waits for the handler's post until the deadline; false on time-out.
bool wait_answer(const timespec& deadline) {
    for (;;) {
        if (sem_timedwait(&s_answer, &deadline) == 0) return true;
        if (errno != EINTR) return false;
    }
}

void copy_name(char* out, size_t size, const char* text) {
    std::strncpy(out, text, size - 1);
    out[size - 1] = 0;
}

}  // namespace

PlatformThreadRef platform_thread_self(void) { return PlatformThreadRef{pthread_self(), current_tid(), true}; }

bool platform_thread_is_self(const PlatformThreadRef& thread) { return thread.valid && thread.tid == current_tid(); }

bool platform_stack_sampler_init(void) {
    std::lock_guard<std::mutex> hold(s_init_lock);
    if (s_ready.load()) return true;
    if (sem_init(&s_answer, 0, 0) != 0) return false;
    // The unwinder finds its tables on first use: do that here, not in the
    // handler.
    uintptr_t frames[4];
    Walk w{frames, 4, 0};
    _Unwind_Backtrace(walk_step, &w);
    const int signo = SIGRTMIN + 5;
    struct sigaction sa = {};
    sa.sa_sigaction = on_sample;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    if (signo > SIGRTMAX || sigaction(signo, &sa, nullptr) != 0) {
        sem_destroy(&s_answer);
        return false;
    }
    s_signal = signo;
    s_ready.store(true);
    return true;
}

bool platform_capture_thread_stack(const PlatformThreadRef& thread, unsigned timeout_ms, PlatformStackCapture* out) {
    if (!s_ready.load() || !thread.valid || platform_thread_is_self(thread) || !out) return false;
    // A capture that finished after its caller gave up is simply dropped.
    int expected = DONE;
    s_state.compare_exchange_strong(expected, IDLE);
    expected = IDLE;
    if (!s_state.compare_exchange_strong(expected, REQUESTED)) return false;
    while (sem_trywait(&s_answer) == 0) {
    }
    s_target.store(thread.tid, std::memory_order_relaxed);
    if (pthread_kill(thread.thread, s_signal) != 0) {
        s_state.store(IDLE);
        return false;
    }
    wait_answer(clock_realtime_deadline_ms(timeout_ms));
    expected = REQUESTED;
    if (s_state.compare_exchange_strong(expected, IDLE)) return false;   // never answered
    // The handler has started: it finishes in a moment.
    if (s_state.load(std::memory_order_acquire) != DONE) wait_answer(clock_realtime_deadline_ms(timeout_ms));
    if (s_state.load(std::memory_order_acquire) != DONE) return false;
    *out = s_capture;
    s_state.store(IDLE, std::memory_order_release);
    return true;
}

bool platform_describe_code_address(uintptr_t address, PlatformCodeName* out) {
    *out = PlatformCodeName{};
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(address), &info)) return false;
    if (info.dli_fname && info.dli_fname[0]) {
        out->has_module = true;
        copy_name(out->module, sizeof out->module, info.dli_fname);
        out->module_base = (uintptr_t)info.dli_fbase;
    }
    if (info.dli_sname && info.dli_sname[0]) {
        out->has_symbol = true;
        out->symbol_address = (uintptr_t)info.dli_saddr;
        int status = -1;
        char* plain = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        copy_name(out->symbol, sizeof out->symbol, status == 0 && plain ? plain : info.dli_sname);
        std::free(plain);
    }
    return out->has_symbol || out->has_module;
}
