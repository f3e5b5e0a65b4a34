/* A module-side view of the interface: this file includes nothing but the
 * module header, so it must build as C with gcc -std=c11 -Wall -Werror and
 * with tcc. The test suite also links it, to compare the C compiler's layout
 * with the runtime's. */
#include "core/abi/native_abi.h"

const size_t abi_probe_sizes[4] = {sizeof(CpuContext), sizeof(NativeServiceTable), sizeof(BiosModuleCallbacks),
                                   sizeof(PgxpHookTable)};
const uint32_t abi_probe_tags[6] = {NATIVE_OVERLAY_ABI_TAG, NATIVE_BIOS_MODULE_ABI_TAG, NATIVE_TRANSLATOR_HASH,
                                    NATIVE_CODEGEN_GENERATION, NATIVE_FLAVOUR, NATIVE_BIOS_MODULE_LAYOUT};

/* Slot i as a module reaches it: by index. */
const void* abi_probe_slot(const NativeServiceTable* table, int i) {
    const void* const* slots = (const void* const*)table;
    return slots[i];
}

/* A module's use of the precision hooks behind slot 43. */
void abi_probe_on_store(const NativeServiceTable* table, CpuContext* ctx, uint32_t insn, uint32_t address,
                        uint32_t value) {
    table->pgxp_hooks->on_store(ctx, insn, address, value);
}

/* The context as a module writes it. */
void abi_probe_set_pc(CpuContext* ctx, uint32_t pc) {
    ctx->pc = pc;
    ctx->countdown[32] = 1;
    ctx->load_latency = 2;
}
