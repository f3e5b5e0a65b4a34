// Crash-report introspection on Linux: memory reads through
// process_vm_readv (a bad address gives an error, not a fault), stack
// bounds from pthread_getattr_np cached per thread, modules through
// dl_iterate_phdr and dladdr, return addresses through backtrace.
#include "platform/crash_probe.h"

#include "platform/types.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>

namespace {

// Plain data, so that a signal handler can read them without a guard.
thread_local uintptr_t t_stack_low = 0, t_stack_high = 0;

// lo and hi bound the program's first executable segment, hi exclusive. base is the address the
// program is mapped at.
struct MainCode {
    bool known;
    uintptr_t base, lo, hi;
};
MainCode s_main;

struct Segment {
    uintptr_t lo, hi;
};
// Fixed storage, so taking the snapshot allocates nothing here. Executable segments beyond the
// 256th are left out, and their addresses do not count as code.
constexpr int MAX_SEGMENTS = 256;
Segment s_segments[MAX_SEGMENTS];
int s_segment_count = 0;

int find_main_code(dl_phdr_info* info, size_t, void* out) {
    // The first object the loader lists is the program itself.
    MainCode* m = static_cast<MainCode*>(out);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
        // Segment addresses are relative to the load bias: bias 0x555555554000 with p_vaddr 0x1000
        // and p_memsz 0x2000 gives 0x555555555000 up to, not including, 0x555555557000.
        m->lo = info->dlpi_addr + ph.p_vaddr;
        m->hi = m->lo + ph.p_memsz;
        m->known = true;
        break;
    }
    // A non-zero result ends dl_iterate_phdr, so later objects cannot overwrite the program's
    // range.
    return 1;
}

int collect_segments(dl_phdr_info* info, size_t, void*) {
    for (int i = 0; i < info->dlpi_phnum && s_segment_count < MAX_SEGMENTS; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
        const uintptr_t lo = info->dlpi_addr + ph.p_vaddr;
        s_segments[s_segment_count++] = {lo, lo + ph.p_memsz};
    }
    return 0;
}

}  // namespace

bool platform_read_own_memory(uintptr_t address, void* out, size_t bytes) {
    if (bytes == 0) return true;
    iovec local = {out, bytes};
    iovec remote = {reinterpret_cast<void*>(address), bytes};
    // A range that runs into unmapped memory can give a short count, which is also reported as
    // false. out may then be partly filled.
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == (ssize_t)bytes;
}

bool platform_thread_stack_bounds(bool in_fault, uintptr_t* low, uintptr_t* high) {
    // pthread_getattr_np is not async-signal-safe, so in a fault only the cached bounds are used.
    // A thread must have called this once with in_fault false to have bounds when it crashes. A
    // high bound of 0 means not yet known.
    if (!t_stack_high && !in_fault) {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* addr = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &addr, &size) == 0 && size) {
                t_stack_low = (uintptr_t)addr;
                t_stack_high = t_stack_low + size;
            }
            pthread_attr_destroy(&attr);
        }
    }
    if (!t_stack_high) return false;
    *low = t_stack_low;
    *high = t_stack_high;
    return true;
}

bool platform_module_info(uintptr_t address, PlatformModuleInfo* out) {
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(address), &info)) return false;
    // dladdr can find the module without finding a symbol, so symbol may be null while path never
    // is. The strings belong to the loader and last only while the module stays loaded.
    out->path = info.dli_fname ? info.dli_fname : "";
    out->base = (uintptr_t)info.dli_fbase;
    out->symbol = info.dli_sname;
    out->symbol_address = (uintptr_t)info.dli_saddr;
    return true;
}

bool platform_main_code_range(uintptr_t* base, uintptr_t* lo, uintptr_t* hi) {
    if (!s_main.known) {
        MainCode m = {};
        dl_iterate_phdr(find_main_code, &m);
        Dl_info info;
        // The base is asked from dladdr because the load bias is not always the mapped address:
        // for a program linked at a fixed address the bias is 0. A failed lookup leaves known
        // false, so the next call tries again.
        if (m.known && dladdr(reinterpret_cast<void*>(m.lo), &info)) m.base = (uintptr_t)info.dli_fbase;
        else m.known = false;
        s_main = m;
    }
    if (!s_main.known) return false;
    *base = s_main.base;
    *lo = s_main.lo;
    *hi = s_main.hi;
    return true;
}

// The snapshot must be taken before platform_is_code_address is of use, and again after modules
// are loaded or unloaded, since the table does not follow such changes.
void platform_snapshot_code_segments(void) {
    s_segment_count = 0;
    dl_iterate_phdr(collect_segments, nullptr);
}

// Reads only the table and calls nothing in the loader, so it takes no loader lock. With no
// snapshot taken, the answer is false for every address.
bool platform_is_code_address(uintptr_t address) {
    for (int i = 0; i < s_segment_count; ++i)
        if (address >= s_segments[i].lo && address < s_segments[i].hi) return true;
    return false;
}

bool platform_follows_call(uintptr_t address) {
#if defined(__x86_64__) || defined(__i386__)
    // The bytes before address are read directly, up to six of them on x86, so the caller must
    // know that they are readable.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(address);
    // A near call is five bytes long: E8 at 0x1000 returns to 0x1005. Instruction lengths vary on
    // x86, so a match is a sign of a call and not proof, as other bytes can look the same.
    if (p[-5] == 0xE8) return true;                                   // call rel32
    if (p[-6] == 0xFF && p[-5] == 0x15) return true;                  // call [rip+disp32]
    if (p[-3] == 0xFF && ((p[-2] & 0xF8) == 0x10 || (p[-2] & 0xF8) == 0xD0)) return true;   // call through a register
    if (p[-4] == 0xFF && (p[-3] & 0xF8) == 0x50) return true;         // call [reg+disp8]
    return false;
#elif defined(__aarch64__)
    u32 insn;
    std::memcpy(&insn, reinterpret_cast<const void*>(address - 4), 4);
    // The first mask drops the 26-bit offset of bl, the second the register field of blr:
    // 0xD63F0100, a blr through x8, becomes 0xD63F0000.
    return (insn & 0xFC000000u) == 0x94000000u || (insn & 0xFFFFFC1Fu) == 0xD63F0000u;   // bl, blr
#else
    // Elsewhere only four-byte alignment is tested, so true says nothing about a call.
    return (address & 3) == 0;
#endif
}

int platform_backtrace(uintptr_t* frames, int max) {
    static_assert(sizeof(void*) == sizeof(uintptr_t));
    // The cast lets backtrace fill the caller's integers directly, which the equal sizes asserted
    // above permit. A result equal to max may mean that the stack was cut short. In glibc the
    // first call may load libgcc and allocate, so one call ahead of any crash avoids that inside a
    // signal handler.
    return backtrace(reinterpret_cast<void**>(frames), max);
}
