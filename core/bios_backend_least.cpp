// Least form until the backend registry lands: activation only.
#include "core/bios_backend.h"

namespace {
const BiosBackend* s_active = nullptr;
}

int backend_activate(const BiosBackend* desc) {
    if (!desc || !desc->info) return 0;
    s_active = desc;
    return 1;
}

const BiosBackend* backend_active(void) { return s_active; }
