// Least form of the backend registry until the translated built-in BIOS
// exists: descriptors register in order (at most 8) and none is built-in.
#include "core/bios_backend.h"

namespace {
constexpr u32 k_max_backends = 8;
const BiosBackend* s_backends[k_max_backends];
u32 s_count = 0;
}  // namespace

int backend_register(const BiosBackend* desc) {
    if (!desc || !desc->info) return 0;
    for (u32 i = 0; i < s_count; ++i)
        if (s_backends[i] == desc) return 1;
    if (s_count == k_max_backends) return 0;
    s_backends[s_count++] = desc;
    return 1;
}

const BiosBackend* backend_find_builtin(void) {
    for (u32 i = 0; i < s_count; ++i)
        if (s_backends[i]->info->builtin) return s_backends[i];
    return nullptr;
}

bool backend_has_loaded_module(void) {
    for (u32 i = 0; i < s_count; ++i)
        if (!s_backends[i]->info->builtin) return true;
    return false;
}

u32 backend_count(void) { return s_count; }
const BiosBackend* backend_at(u32 index) { return index < s_count ? s_backends[index] : nullptr; }
