// BIOS backend registry: the built-in descriptor first, at most eight,
// activation and entry through the active backend.
#include "core/abi/bios_backend.h"

#include <gtest/gtest.h>

namespace {

// The fakes leave their arguments here, which is the only trace that a call went through the
// active backend.
u32 s_entered_pc, s_until_pc, s_until_stop;
void fake_entry(CpuContext*, u32 pc) { s_entered_pc = pc; }
void fake_until(CpuContext*, u32 pc, u32 stop) {
    s_until_pc = pc;
    s_until_stop = stop;
}

// The braces zero the fields that are not set here; builtin = 0 marks the descriptor as a module.
BiosBackendInfo module_info(const char* name) {
    BiosBackendInfo info{};
    info.kernel_start = 0x500;
    info.kernel_end = 0x4BA0;
    info.name = name;
    info.builtin = 0;
    return info;
}

TEST(BiosBackend, BuiltinIsFoundWithoutRegistration) {
    const BiosBackend* b = backend_find_builtin();
    ASSERT_EQ(b, &cpu_builtin_bios_backend);
    EXPECT_EQ(backend_at(0), b);
    EXPECT_STREQ(b->info->name, "STANDIN");   // this program runs on the stand-in BIOS
    EXPECT_EQ(b->function_range_count, 5u);
    EXPECT_EQ(b->patch_range_count, 3u);
    // Holds only while no module is registered, so within one process this test has to run before
    // the one that fills the registry.
    EXPECT_FALSE(backend_has_loaded_module());
}

TEST(BiosBackend, AtMostEightWithTheBuiltinFirst) {
    // Static storage keeps the descriptors valid after the test body ends, since nothing here
    // takes them out of the registry again.
    static BiosBackendInfo infos[8];
    static BiosBackend modules[8];
    for (int i = 0; i < 8; ++i) {
        infos[i] = module_info("module");
        modules[i] = BiosBackend{&infos[i], fake_entry, fake_until, nullptr, 0, nullptr, 0};
    }
    EXPECT_EQ(backend_register(&modules[0]), 1);
    EXPECT_EQ(backend_register(&modules[0]), 1) << "the same descriptor again";
    // The repeated registration succeeded without a second slot: the built-in one plus modules[0]
    // make 2. The six modules of the loop below then bring it to 8.
    EXPECT_EQ(backend_count(), 2u);
    for (int i = 1; i < 7; ++i) EXPECT_EQ(backend_register(&modules[i]), 1) << i;
    EXPECT_EQ(backend_count(), 8u);
    EXPECT_EQ(backend_register(&modules[7]), 0) << "a ninth is refused";
    EXPECT_EQ(backend_at(0), &cpu_builtin_bios_backend);
    EXPECT_TRUE(backend_has_loaded_module());
    EXPECT_EQ(backend_register(nullptr), 0);
}

TEST(BiosBackend, ActivationKeepsThePreviousOnRefusal) {
    static BiosBackendInfo info = module_info("user");
    static const BiosFunctionRange ranges[] = {{0x500, 0x500, 0x510}};
    static BiosBackend module{&info, fake_entry, fake_until, ranges, 1, nullptr, 0};
    static BiosBackend no_info{nullptr, fake_entry, fake_until, nullptr, 0, nullptr, 0};
    EXPECT_EQ(backend_register(&no_info), 0);
    // The module was not registered first; activation accepts the descriptor by itself.
    ASSERT_EQ(backend_activate(&module), 1);
    EXPECT_EQ(backend_activate(&no_info), 0);
    EXPECT_EQ(backend_activate(nullptr), 0);
    EXPECT_EQ(backend_active(), &module);
    info.name = "changed later";   // the runtime keeps its own copy of the info block
    EXPECT_STREQ(backend_active_info()->name, "user");
    u64 count = 0;
    // Unlike the info block, the ranges come back as the descriptor's own array, so that array has
    // to outlive the activation.
    EXPECT_EQ(backend_function_ranges(&count), ranges);
    EXPECT_EQ(count, 1u);

    // A null context is enough because the fakes ignore that argument.
    CpuContext* ctx = nullptr;
    backend_enter(ctx, 0x80010000);
    backend_call_until(ctx, 0x80020000, 0x80030000);
    EXPECT_EQ(s_entered_pc, 0x80010000u);
    EXPECT_EQ(s_until_pc, 0x80020000u);
    EXPECT_EQ(s_until_stop, 0x80030000u);

    // A descriptor without entry operations: guest calls return at once.
    static BiosBackend inert{&info, nullptr, nullptr, nullptr, 0, nullptr, 0};
    ASSERT_EQ(backend_activate(&inert), 1);
    // Clears the 0x80010000 left by the earlier call, so a call that still reached fake_entry
    // would show.
    s_entered_pc = 0;
    backend_enter(ctx, 0x80010000);
    backend_call_until(ctx, 0x80020000, 0x80030000);
    EXPECT_EQ(s_entered_pc, 0u);
}

}  // namespace
