/* A hand-written test BIOS module. CMake builds it in variants: the macros
 * choose the ABI tag it answers, whether it leaves out the backend export,
 * what its initialisation answers, whether its descriptor has the
 * call-until operation and whether its info block has a name. Its entry
 * operation runs a small fixture: v0 = a0 + the RAM mask it was given,
 * through the callbacks it copied, and the dispatch-depth cell counts the
 * calls. */
#include <string.h>

#include "core/abi/native_abi.h"

#ifndef MODULE_ABI
#define MODULE_ABI NATIVE_BIOS_MODULE_ABI_TAG
#endif
#ifndef MODULE_INIT_RESULT
#define MODULE_INIT_RESULT 1
#endif

static NativeServiceTable* module_services;
static BiosModuleCallbacks module_callbacks;   /* the copy; the table itself is gone after init */

static void module_entry(CpuContext* ctx, uint32_t pc) {
    (*module_callbacks.dispatch_depth)++;
    ctx->gpr[2] = ctx->gpr[4] + *module_callbacks.ram_mask;
    ctx->pc = pc + 4;
    (*module_callbacks.dispatch_depth)--;
}
void module_entry_until(CpuContext* ctx, uint32_t pc, uint32_t stop) {
    module_entry(ctx, pc);
    ctx->gpr[3] = stop;
}

static const BiosBackendInfo module_info = {
    0x500, 0x4BA0, 0x10000, 0, 0, 0x80000, 0x1234ABCD, 0, "",
#ifdef MODULE_NO_NAME
    0,
#else
    "test bios",
#endif
    0};
BiosBackend module_backend = {&module_info, module_entry,
#ifdef MODULE_NO_UNTIL
                                       0,
#else
                                       module_entry_until,
#endif
                                       0, 0, 0, 0};

uint32_t psx_bios_module_abi(void) { return MODULE_ABI; }
uint32_t psx_bios_module_codegen_hash(void) { return NATIVE_TRANSLATOR_HASH; }
int32_t psx_bios_module_init(NativeServiceTable* services, BiosModuleCallbacks* callbacks) {
    module_services = services;
    memcpy(&module_callbacks, callbacks, sizeof module_callbacks);
    return MODULE_INIT_RESULT;
}
#ifndef MODULE_NO_BACKEND
BiosBackend* psx_bios_module_backend(void) { return &module_backend; }
#endif

/* What the tests read back. */
NativeServiceTable* module_service_table(void) { return module_services; }
const BiosModuleCallbacks* module_callbacks_copy(void) { return &module_callbacks; }
