// The service table as modules see it: one address for the run, the
// targets in slot order, slot 7 null, slot 43 the five precision hooks; and
// the module header laid out alike by the C compiler and the runtime.
#include <gtest/gtest.h>

#include <cstddef>

#include "core/abi/cpu_context.h"
#include "core/cpu/icache.h"
#include "core/dispatch/dispatch.h"
#include "core/exc/exc.h"
#include "core/exc/scheduler.h"
#include "devices/pgxp.h"
#include "gpu/ws_sites/ws_sites.h"
#include "native_tier/abi/native_services.h"
#include "native_tier/exec/native_svc.h"

extern "C" {
// Filled in by C code. The sizes are, in order, CpuContext, two structures checked against literal
// numbers, and PgxpHookTable.
extern const size_t abi_probe_sizes[4];
extern const uint32_t abi_probe_tags[6];
// Reads a slot by number through the C view of the table, so a slot placed differently for C++
// shows up as a wrong pointer.
const void* abi_probe_slot(const NativeServiceTable* table, int i);
void abi_probe_set_pc(CpuContext* ctx, uint32_t pc);
}

namespace {

// Slots hold both functions and data, so function addresses are turned into the same pointer type
// as data for one comparison. The cast relies on the platform allowing function pointers to become
// object pointers, as POSIX systems do.
template <typename F>
const void* addr(F* f) {
    return reinterpret_cast<const void*>(f);
}

// Modules may keep the table's address, so a refresh must fill the same table and not make
// another.
TEST(NativeServiceTable, OneAddressForTheRunAndTheSameSlotsEachRefresh) {
    NativeServiceTable* first = native_refresh_service_table();
    // Copied by value before the second refresh; first and again are the same address, so
    // comparing those two would compare the table with itself.
    NativeServiceTable copy = *first;
    NativeServiceTable* again = native_refresh_service_table();
    EXPECT_EQ(first, again);
    for (int i = 0; i < NATIVE_SVC_SLOT_COUNT; ++i)
        EXPECT_EQ(abi_probe_slot(&copy, i), abi_probe_slot(again, i)) << "slot " << i;
}

TEST(NativeServiceTable, SlotSevenAloneIsNull) {
    const NativeServiceTable* t = native_refresh_service_table();
    for (int i = 0; i < NATIVE_SVC_SLOT_COUNT; ++i) {
        if (i == NATIVE_SVC_RESERVED_7) EXPECT_EQ(abi_probe_slot(t, i), nullptr);
        else EXPECT_NE(abi_probe_slot(t, i), nullptr) << "slot " << i;
    }
}

// Pairs slot numbers with the targets themselves, so two swapped entries fail here although
// neither is null. For a data slot the target is the variable's address, which lets a module see
// its current value.
TEST(NativeServiceTable, SlotsHoldTheirTargetsByIndex) {
    const NativeServiceTable* t = native_refresh_service_table();
    struct Case {
        int slot;
        const void* target;
    };
    const Case cases[] = {
        {NATIVE_SVC_CALL_GUEST, addr(native_svc_call_guest)},
        {NATIVE_SVC_ADD_CYCLES, addr(native_svc_add_cycles)},
        {NATIVE_SVC_SYSCALL, addr(exc_syscall)},
        {NATIVE_SVC_DISPATCH_MISS, addr(cpu_dispatch_miss)},
        {NATIVE_SVC_RETURN_TO_DELIVERY, addr(exc_return_to_delivery)},
        {NATIVE_SVC_BAIL_FLAG, &bios_stop_latch},
        {NATIVE_SVC_BAILS_RAISED, &bios_bails_raised},
        {NATIVE_SVC_BAILS_RESOLVED, &bios_stop_counts[0]},
        {NATIVE_SVC_WS_GET_MARGIN, addr(ws_get_margin)},
        {NATIVE_SVC_REQUEST_FALLBACK, addr(native_svc_request_fallback)},
        {NATIVE_SVC_IFETCH_ENTRY, addr(cpu_ifetch_entry)},
        {NATIVE_SVC_NOTE_RFE, addr(exc_note_rfe)},
        {NATIVE_SVC_WS_APPLY_SCALE_SITE, addr(ws_scale_operand)},
        {NATIVE_SVC_PGXP_HOOKS, &pgxp_hook_table},
        {NATIVE_SVC_LAST_STORE_PC, &last_store_pc},
    };
    for (const Case& c : cases) EXPECT_EQ(abi_probe_slot(t, c.slot), c.target) << "slot " << c.slot;
}

TEST(NativeServiceTable, SlotFortyThreeIsThePrecisionHooksInOrder) {
    const PgxpHookTable* h = native_refresh_service_table()->pgxp_hooks;
    // Stops the test here if the table points elsewhere, before the hooks are read through it.
    ASSERT_EQ(h, &pgxp_hook_table);
    EXPECT_EQ(addr(h->on_load), addr(pgxp_on_load));
    EXPECT_EQ(addr(h->on_store), addr(pgxp_on_store));
    EXPECT_EQ(addr(h->on_alu), addr(pgxp_on_alu));
    EXPECT_EQ(addr(h->on_muldiv), addr(pgxp_on_muldiv));
    EXPECT_EQ(addr(h->on_cop2_move), addr(pgxp_on_cop2_move));
}

TEST(NativeServiceTable, AdaptedSlotsAnswerWholeRegisters) {
    const NativeServiceTable* t = native_refresh_service_table();
    // No game module answers for this address in the test program: 0, not
    // whatever the upper bits of a bool return register held.
    EXPECT_EQ(t->game_entry_valid(0x80010000u), 0);
    EXPECT_EQ(t->function_hooks(nullptr, 0x80010000u), 0);
}

// Two sizes are compared with the runtime's own types and two with fixed numbers. The fixed ones
// also catch a change that both compilers agree on but that would break modules built earlier.
TEST(NativeModuleHeader, TheCCompilerLaysItOutAsTheRuntimeDoes) {
    EXPECT_EQ(abi_probe_sizes[0], sizeof(CpuContext));
    EXPECT_EQ(abi_probe_sizes[1], 416u);
    EXPECT_EQ(abi_probe_sizes[2], 192u);
    EXPECT_EQ(abi_probe_sizes[3], sizeof(PgxpHookTable));
    // Written out here and not taken from the header, so a changed tag has to be changed in this
    // test as well.
    const uint32_t tags[6] = {0x2001E, 0x20002, 0x0BEA7895, 18, 2, 2};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(abi_probe_tags[i], tags[i]) << i;
    CpuContext ctx{};
    // C code writes the field and C++ reads it back, which checks the offset of pc; equal sizes
    // alone would not.
    abi_probe_set_pc(&ctx, 0x80012340u);
    EXPECT_EQ(ctx.pc, 0x80012340u);
    EXPECT_EQ(ctx.countdown[CPU_NO_REG], 1u);
    EXPECT_EQ(ctx.load_latency, 2u);
}

}  // namespace
