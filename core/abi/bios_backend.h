// BIOS backends: the descriptor of one translated BIOS implementation and
// the registry's active one. The layouts are shared with BIOS modules.
#pragma once
#include <cstddef>

#include "platform/types.h"

extern "C" {
struct CpuContext;

struct BiosBackendInfo {
    u32 kernel_start;        // first RAM offset of the kernel window
    u32 kernel_end;          // end of the kernel window
    u32 kernel_rom_offset;   // ROM offset of the image copied to the window
    u32 shell_entry;         // 0 = none
    u32 deliver_event_ret;   // 0 = the event fast path stays off
    u32 rom_size;
    u32 image_crc32;
    u32 image_check2;
    const char* image_sha256;
    const char* name;
    u64 builtin;
};
static_assert(sizeof(BiosBackendInfo) == 56 && offsetof(BiosBackendInfo, image_sha256) == 32 &&
              offsetof(BiosBackendInfo, builtin) == 48);

// A kernel function by RAM offsets, sorted by entry.
struct BiosFunctionRange {
    u32 entry;
    u32 start;
    u32 end;
};
static_assert(sizeof(BiosFunctionRange) == 12);

// RAM the BIOS itself patches after copying the kernel: sorted, disjoint.
struct BiosPatchRange {
    u32 start;
    u32 end;
};
static_assert(sizeof(BiosPatchRange) == 8);

struct BiosBackend {
    const BiosBackendInfo* info;
    void (*entry)(CpuContext* ctx, u32 pc);
    void (*entry_until)(CpuContext* ctx, u32 pc, u32 stop);
    const BiosFunctionRange* function_ranges;
    u64 function_range_count;
    const BiosPatchRange* patch_ranges;
    u64 patch_range_count;
};
static_assert(sizeof(BiosBackend) == 56 && offsetof(BiosBackend, function_range_count) == 32 &&
              offsetof(BiosBackend, patch_ranges) == 40);
}  // extern "C"

// The descriptor the translated BIOS module carries (built in). It is
// registered while the program starts (by the registration object the
// build makes, generated/rules.cmake); the runtime reaches it only through
// the registry.
extern "C" const BiosBackend cpu_builtin_bios_backend;
extern "C" void backend_register_builtin(const BiosBackend* desc);   // the first one counts

// Registry: at most 8 descriptors, the built-in one always first.
constexpr u32 BACKEND_MAX = 8;
int backend_register(const BiosBackend* desc);   // 1 registered (or already), 0 refused
const BiosBackend* backend_find_builtin(void);
// The built-in descriptor (null when no BIOS module registered one).
const BiosBackend* backend_builtin(void);
bool backend_has_loaded_module(void);
u32 backend_count(void);
const BiosBackend* backend_at(u32 index);
// 0 for a null descriptor or one without info; else it becomes active.
int backend_activate(const BiosBackend* desc);
// The active descriptor, null before the first activation, and the
// runtime's copies of its info block and range tables.
const BiosBackend* backend_active(void);
const BiosBackendInfo* backend_active_info(void);
const BiosFunctionRange* backend_function_ranges(u64* count);
const BiosPatchRange* backend_patch_ranges(u64* count);
// Enter guest code through the active backend; nothing without one.
void backend_enter(CpuContext* ctx, u32 pc);
void backend_call_until(CpuContext* ctx, u32 pc, u32 stop);
