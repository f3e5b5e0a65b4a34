/* A test overlay module. CMake builds it with gcc and with tcc in several
 * variants: the macros below choose the ABI tag it answers, whether it has
 * a pair id, how many functions it exports and whether it exports one
 * function no manifest lists. Function k (0-based) has the entry
 * 0x80012000 + k * 0x100 and answers 0x100 + k in v0. */
#include "core/abi/native_abi.h"

#ifndef MODULE_ABI
#define MODULE_ABI NATIVE_OVERLAY_ABI_TAG
#endif
#ifndef MODULE_FUNCTIONS
#define MODULE_FUNCTIONS 2
#endif

static NativeServiceTable* module_services;
static int module_inits;

uint32_t overlay_abi(void) { return MODULE_ABI; }
#ifdef MODULE_PAIR_ID
uint64_t overlay_pair_id(void) { return MODULE_PAIR_ID; }
#endif
void overlay_init(NativeServiceTable* services) {
    module_services = services;
    module_inits++;
}
void overlay_flush_cycles(void) {}

/* What the tests read back: how often overlay_init ran and with what. */
int module_init_count(void) { return module_inits; }
NativeServiceTable* module_service_table(void) { return module_services; }

#define MODULE_FUNCTION(entry, value)          \
    void func_##entry(CpuContext* ctx) {       \
        ctx->gpr[2] = (value);                 \
        ctx->pc = ctx->gpr[31];                \
    }

MODULE_FUNCTION(80012000, 0x100)
MODULE_FUNCTION(80012100, 0x101)
#if MODULE_FUNCTIONS >= 8
MODULE_FUNCTION(80012200, 0x102)
MODULE_FUNCTION(80012300, 0x103)
MODULE_FUNCTION(80012400, 0x104)
MODULE_FUNCTION(80012500, 0x105)
MODULE_FUNCTION(80012600, 0x106)
MODULE_FUNCTION(80012700, 0x107)
#endif
#if MODULE_FUNCTIONS >= 9
MODULE_FUNCTION(80012800, 0x108)
#endif
#ifdef MODULE_EXTRA_EXPORT
MODULE_FUNCTION(80013000, 0x1FF)
#endif
