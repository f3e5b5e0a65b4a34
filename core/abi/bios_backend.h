// BIOS backends: the descriptor of one translated BIOS implementation and
// the registry's active one. The layouts are shared with BIOS modules.
#pragma once
#include "platform/types.h"

// The descriptor's records are module interface: core/abi/native_abi.h
// holds them, for the runtime and for BIOS modules alike.
#include "core/abi/native_abi.h"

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
