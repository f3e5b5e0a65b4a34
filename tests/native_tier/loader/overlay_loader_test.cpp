// Loading one overlay module: whole or not at all, the checks that refuse
// it, unlisted exports, duplicate pairs, reservations and suppression,
// ranks from paths, and registration over guest RAM that does not match.
#include <dlfcn.h>

#include <cstring>

#include "native_tier/abi/native_services.h"
#include "platform/dynlib.h"
#include "tests/native_tier/loader/native_cache_fixture.h"

namespace native_cache_test {
namespace {

// Whether the module at path is mapped in this process.
bool mapped(const std::string& path) {
    // RTLD_NOLOAD yields a handle only for a module that is already mapped, and that handle adds a
    // reference. It is dropped at once, or asking would itself keep the module in the process.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

using OverlayLoader = NativeCache;

TEST_F(OverlayLoader, AGoodModuleRegistersEveryFunctionAndIsInitialisedOnce) {
    for (const char* compiler : {"gcc", "tcc"}) {
        if (std::string(compiler) == "tcc" && !have_tcc()) continue;
        SCOPED_TRACE(compiler);
        const std::string path =
            put(folder(compiler), std::string("00012000_0000000") + (compiler[0] == 'g' ? "1" : "2"),
                built_module(compiler, "two"), stock_manifest("two"));
        // The gcc module's candidates stay registered while the tcc one loads, so the second round
        // starts at index 2 instead of 0.
        const i32 before = native_candidate_count();
        const u32 load_gen = native_load_generation();
        ASSERT_EQ(native_load_dll(path.c_str(), nullptr), 2);
        ASSERT_EQ(native_candidate_count(), before + 2);
        EXPECT_NE(native_load_generation(), load_gen);
        EXPECT_TRUE(native_loaded_module_find(path.c_str()));
        for (i32 k = 0; k < 2; ++k) {
            const OverlayCandidate* c = native_candidate(before + k);
            // Candidates follow the order of the manifest and keep the address apart from its
            // segment: 0x80012100 becomes addr 0x12100 with seg 0x80000000.
            EXPECT_EQ(c->addr, 0x12000u + 0x100u * (u32)k);
            EXPECT_EQ(c->seg, 0x80000000u);
            EXPECT_EQ(c->state, CANDIDATE_VALID);
            // The rank comes from the compiler's folder, 2 for gcc and 1 for tcc.
            EXPECT_EQ(c->kind, compiler[0] == 'g' ? 2 : 1);
            EXPECT_NE(native_owner_flush_cycles(c->dll), nullptr);
            // Running the registered pointer shows that it belongs to the right export: function k
            // leaves 0x100 + k in register 2 and continues at the return address held in register
            // 31.
            CpuContext ctx{};
            ctx.gpr[31] = 0x80010000u;
            c->function(&ctx);
            EXPECT_EQ(ctx.gpr[2], 0x100u + (u32)k);
            EXPECT_EQ(ctx.pc, 0x80010000u);
        }
        // This reaches the instance the loader mapped, so the counter and the table pointer read
        // below are the ones the loader set up. The extra reference is given back at the end of
        // the round.
        void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(h, nullptr);
        auto inits = reinterpret_cast<int (*)(void)>(dlsym(h, "module_init_count"));
        auto table = reinterpret_cast<NativeServiceTable* (*)(void)>(dlsym(h, "module_service_table"));
        EXPECT_EQ(inits(), 1);
        // The module holds the runtime's own table, not a copy, since the pointers themselves are
        // compared.
        EXPECT_EQ(table(), native_refresh_service_table());
        dlclose(h);
    }
    // Loads are counted by module, not by function: two modules with four functions give 2.
    EXPECT_EQ(loader_stats().loads, have_tcc() ? 2u : 1u);
    EXPECT_EQ(loader_stats().unregistered_exports, 0u);
}

TEST_F(OverlayLoader, ARefusedModuleLeavesNothingLoadedOrRegistered) {
    const std::string two = stock_manifest("two");
    struct Case {
        const char* what;
        const char* variant;
        std::string manifest;
        const char* sub;   // segment folder, "" for the build folder
    };
    // The case with a missing export is the one that tests "whole or not at all": its manifest
    // lists three functions and the module exports the first two, yet the candidate count must be
    // 0 and not 2.
    const Case cases[] = {
        {"a P line without overlay_pair_id", "two", stock_manifest("pair"), ""},
        {"overlay_pair_id without a P line", "pair", two, ""},
        {"a pair id that differs", "pair", "P 1122334455667789\n" + two, ""},
        {"a listed function without its export", "two", two + function_lines(0x80012200), ""},
        {"another overlay_abi value", "bad_abi", two, ""},
        {"seg-kseg1 without an S line", "two", two, "seg-kseg1"},
        {"a manifest that does not parse", "two", "F 80012000\n", ""},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char name[32];
        // A new file name for each case, 00012000_00000001 to 00012000_00000007, keeps the mapping
        // or the records of one case from answering for the next.
        std::snprintf(name, sizeof name, "00012000_%08x", ++serial);
        const std::string path = put(folder("gcc", c.sub), name, built_module("gcc", c.variant), c.manifest);
        const u32 load_gen = native_load_generation();
        EXPECT_EQ(native_load_dll(path.c_str(), nullptr), 0);
        EXPECT_EQ(native_candidate_count(), 0);
        EXPECT_FALSE(native_loaded_module_find(path.c_str()));
        EXPECT_FALSE(mapped(path));
        // A refusal leaves the generation as it was, unlike a duplicate pair, which moves it
        // although it adds no candidates.
        EXPECT_EQ(native_load_generation(), load_gen);
        EXPECT_TRUE(exists(path));   // never deleted
    }
    EXPECT_EQ(loader_stats().loads, 0u);
    // No refused module may leave an owner behind, so even the first owner number has no flush
    // function.
    EXPECT_EQ(native_owner_flush_cycles(0), nullptr);

    // The same module with the export answering its P value loads.
    const std::string path = put(folder("gcc"), "00012000_000000ff", built_module("gcc", "pair"), stock_manifest("pair"));
    EXPECT_EQ(native_load_dll(path.c_str(), nullptr), 2);
}

TEST_F(OverlayLoader, AHandlePassedInIsUsedAndReleasedWhenRefused) {
    const std::string refused = put(folder("gcc"), "00012000_00000001", built_module("gcc", "two"), stock_manifest("pair"));
    DynLib* handle = dynlib_open(refused.c_str(), nullptr, 0);
    ASSERT_NE(handle, nullptr);
    // The call takes over the handle whatever its outcome. The test never closes it, so the module
    // can be unmapped afterwards only if the loader released it.
    EXPECT_EQ(native_load_dll(refused.c_str(), handle), 0);   // a P line without the export
    EXPECT_FALSE(mapped(refused));
    const std::string kept = put(folder("gcc"), "00012000_00000002", built_module("gcc", "two"), stock_manifest("two"));
    handle = dynlib_open(kept.c_str(), nullptr, 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(native_load_dll(kept.c_str(), handle), 2);
    // After a successful load the module must stay mapped, because the candidates point into its
    // code.
    EXPECT_TRUE(mapped(kept));
}

TEST_F(OverlayLoader, AnUnlistedFunctionExportOnlyCountsAsUnregistered) {
    const std::string path = put(folder("gcc"), "00012000_00000001", built_module("gcc", "extra"), stock_manifest("two"));
    // The extra export, func_80013000, does not stop the load. The reverse, a listed function
    // without its export, refuses the whole module.
    EXPECT_EQ(native_load_dll(path.c_str(), nullptr), 2);
    EXPECT_EQ(native_candidate_count(), 2);
    EXPECT_EQ(native_candidate_first(0x13000), -1);
    EXPECT_EQ(loader_stats().unregistered_exports, 1u);
}

TEST_F(OverlayLoader, ASecondCopyOfARegisteredPairAnswersMinusOne) {
    const std::string first = put(folder("gcc"), "00012000_00000001", built_module("gcc", "pair"), stock_manifest("pair"));
    // The copy lies below the same gcc folder, so it has the same rank and pair id and differs
    // only in its path.
    const std::string second =
        put(folder("gcc", "elsewhere"), "00012000_00000001", built_module("gcc", "pair"), stock_manifest("pair"));
    ASSERT_EQ(native_load_dll(first.c_str(), nullptr), 2);
    const u32 load_gen = native_load_generation();
    // -1 sets a duplicate apart from a refusal, which answers 0. The copy's path still joins the
    // loaded list and the generation moves, but the load and pair counts stay at 1.
    EXPECT_EQ(native_load_dll(second.c_str(), nullptr), -1);
    EXPECT_EQ(native_candidate_count(), 2);
    EXPECT_NE(native_load_generation(), load_gen);
    ASSERT_EQ(native_loaded_module_count(), 2);
    EXPECT_STREQ(native_loaded_module_path(1), second.c_str());
    EXPECT_EQ(loader_stats().loads, 1u);
    EXPECT_EQ(loader_stats().pairs, 1);

    // Another rank is another pair.
    const std::string tcc = put(root_ + "/tcc", "00012000_00000001", built_module("gcc", "pair"), stock_manifest("pair"));
    EXPECT_EQ(native_load_dll(tcc.c_str(), nullptr), 2);
}

TEST_F(OverlayLoader, AModuleThatCannotFitIsRefusedAndSuppressed) {
    // 32,760 one-word candidates far from the modules' code.
    for (u32 i = 0; i < 32760; ++i) {
        // The words run from 0x80100000 to 0x8011FFDC, clear of the modules' functions. Their
        // function pointer is null, which is enough for entries that only fill the table.
        const u32 start = 0x80100000u + 4 * i, length = 4;
        ASSERT_GE(native_register_candidate(start, nullptr, &start, &length, 1, 0, 0, 0), 0);
    }
    const std::string dir = folder("gcc");
    const std::string nine = put(dir, "00012000_00000009", built_module("gcc", "nine"), stock_manifest("nine"));
    const std::string eight = put(dir, "00012000_00000008", built_module("gcc", "eight"), stock_manifest("eight"));
    // The folder is indexed before any load because suppression is recorded in a module's index
    // entry.
    native_index_cache_dir(dir.c_str(), 2);
    ASSERT_EQ(native_cache_index_count(), 2);
    const i32 nine_entry = native_cache_index_find(nine.c_str());

    // Eight places are left. Nine functions would need 32,769 entries, so the module is refused as
    // a whole and takes none of them; the eight tried next then bring the table to exactly 32,768.
    EXPECT_EQ(native_load_dll(nine.c_str(), nullptr), 0);
    EXPECT_EQ(native_cache_entry(nine_entry)->suppressed, 1);
    EXPECT_FALSE(mapped(nine));
    EXPECT_EQ(native_load_dll(eight.c_str(), nullptr), 8);
    EXPECT_EQ(native_candidate_count(), NATIVE_CANDIDATE_CAP);
    EXPECT_EQ(native_cache_entry(native_cache_index_find(eight.c_str()))->suppressed, 0);
    // A suppressed module stays refused even where it would fit now.
    EXPECT_TRUE(native_reserve_candidates(nine_entry, 1));
}

TEST_F(OverlayLoader, RanksOfModulesOutsideTheIndexComeFromThePath) {
    struct Case {
        const char* dir;
        u8 rank;
    };
    // A folder name counts only as a whole and in either case: GCC gives 2 and Tcc gives 1, while
    // gccx gives 0. It need not be the last folder, as GCC/any shows.
    const Case cases[] = {{"GCC/any", 2}, {"x/Tcc", 1}, {"tcc/gcc", 2}, {"gccx", 0}, {"plain", 0}};
    i32 next = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        const std::string path = put(root_ + "/" + c.dir, "00012000_00000001", built_module("gcc", "two"),
                                     stock_manifest("two"));
        ASSERT_EQ(native_load_dll(path.c_str(), nullptr), 2);
        EXPECT_EQ(native_candidate(next)->kind, c.rank);
        // Each module adds two candidates, so the five modules begin at 0, 2, 4, 6 and 8.
        next += 2;
    }
}

TEST_F(OverlayLoader, CodeThatDoesNotMatchYetIsRegisteredStale) {
    // Written before the load, since the CRCs are compared during registration. Offset 0x12010
    // lies in the first function's range, 0x12000 to 0x120FF, so the second one still matches.
    mem_get_ram()[0x12010] = 0x5A;   // the first function's bytes differ from its CRC
    const std::string path = put(folder("gcc"), "00012000_00000001", built_module("gcc", "two"), stock_manifest("two"));
    ASSERT_EQ(native_load_dll(path.c_str(), nullptr), 2);
    EXPECT_EQ(native_candidate(0)->state, CANDIDATE_STALE);
    EXPECT_EQ(native_candidate(1)->state, CANDIDATE_VALID);
    NativeCandidateStats s;
    native_candidates_get_stats(&s);
    // The load answered 2, but this counter leaves out the candidate that was registered stale.
    EXPECT_EQ(s.registered, 1);
    // Restored bytes make it valid at its next check.
    mem_get_ram()[0x12010] = 0;
    // The byte was put back through the raw RAM pointer and not with mem_write8, so the test
    // itself asks for the candidates to be checked again.
    native_candidates_invalidate_all();
    EXPECT_TRUE(native_candidate_check(0));
}

}  // namespace
}  // namespace native_cache_test
