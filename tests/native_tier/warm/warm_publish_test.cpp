// The resident preload, the warm loader's slots and thread, and the
// publication of announced modules, over temporary cache trees.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "native_tier/boot/tier_boot.h"
#include "native_tier/exec/native_exec.h"
#include "native_tier/publish/shard_publish.h"
#include "native_tier/warm/warm_loader.h"
#include "platform/switches.h"
#include "tests/native_tier/loader/native_cache_fixture.h"

namespace native_cache_test {
namespace {

// Every test works on process-wide state: the switches, the warm slots with their thread and the
// executor's registrations. SetUp starts from default switches, and TearDown waits for the warm
// thread before it puts the rest back, so one test's modules cannot show up in the counts of the
// next.
class WarmAndPublish : public NativeCache {
protected:
    void SetUp() override {
        NativeCache::SetUp();
        // A test that turns image_warm off would otherwise leave it off for the tests after it.
        runtime_switches = RuntimeSwitches{};
    }
    void TearDown() override {
        // The thread has to end first, because the probe, the delay and the slots reset below are
        // what it works with. The base fixture goes last, the reverse of SetUp.
        wait_for_warm_thread();
        native_warm_set_after_load_probe(nullptr);
        native_warm_set_delay_ms(WARM_DELAY_MS);
        native_warm_reset();
        native_exec_reset();
        NativeCache::TearDown();
    }
    static void wait_for_warm_thread() {
        // Polls up to 2000 times with 5 ms between, about ten seconds, so a stuck thread fails the
        // check instead of hanging the run. The ASSERT leaves only this helper; the calling test
        // goes on.
        for (int i = 0; i < 2000 && native_warm_threads_running() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(native_warm_threads_running(), 0);
    }
    void boot(const std::string& root) { native_tier_boot(root.c_str(), "fixture", 0); }
    // Whether the library at path is mapped in the process now.
    static bool mapped(const std::string& path) {
        // RTLD_NOLOAD gives a handle only if the library is mapped already and never maps it. The
        // handle still counts as a reference, so it is closed at once; otherwise asking would
        // itself keep the module mapped.
        void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h) dlclose(h);
        return h != nullptr;
    }
    static u32 registered() { return native_get_registered_count(); }
};

// Two modules of two functions each are in the cache, but only the first has a .resident file
// beside it when boot scans the folder. Boot therefore loads one module and registers 2 functions,
// and the later rescan brings this to 2 modules and 4 functions.
TEST_F(WarmAndPublish, ResidentModulesArePreloadedOnlyWhenIndexedCompletely) {
    const std::string dir = folder("gcc");
    put(dir, "00012000_00000001", built_module("gcc", "two"), stock_manifest("two"));
    std::ofstream(dir + "/00012000_00000001.resident") << NATIVE_RESIDENT_HEADER;
    put(dir, "00013000_00000001", built_module("gcc", "two"), stock_manifest("two"));
    boot(root_);
    EXPECT_EQ(registered(), 2u) << "only the resident module";
    EXPECT_EQ(native_loaded_module_count(), 1);
    native_preload_resident_shards();   // already loaded: nothing again
    EXPECT_EQ(native_loaded_module_count(), 1);

    // A module becomes resident: the next rescan preloads it.
    std::ofstream(dir + "/00013000_00000001.resident") << NATIVE_RESIDENT_HEADER;
    native_rescan_cache();
    EXPECT_EQ(native_loaded_module_count(), 2);
    EXPECT_EQ(registered(), 4u);
}

TEST_F(WarmAndPublish, AResidentModuleWithAFunctionNotIndexedIsNotPreloaded) {
    const std::string dir = folder("gcc");
    put(dir, "00012000_00000001", built_module("gcc", "two"), stock_manifest("two"));
    std::ofstream(dir + "/00012000_00000001.resident") << NATIVE_RESIDENT_HEADER;
    // The boot flag and the scan are driven by hand instead of through boot, so that the index
    // entry can be changed before anything is preloaded.
    native_candidates_set_booted(true);
    native_scan_cache_inventory();
    ASSERT_EQ(native_cache_index_count(), 1);
    OverlayCacheEntry* e = native_cache_entry(0);
    ASSERT_TRUE(e->resident);
    e->manifest_functions = 3;   // the inventory ran out of room after two
    e->indexed_functions = 2;
    native_preload_resident_shards();
    EXPECT_EQ(native_loaded_module_count(), 0);
    // The counts agree again, so suppression alone holds the module back now. The last call, with
    // both obstacles gone, shows that the entry could be loaded all along.
    e->manifest_functions = 2;
    e->suppressed = 1;
    native_preload_resident_shards();
    EXPECT_EQ(native_loaded_module_count(), 0) << "suppressed";
    e->suppressed = 0;
    native_preload_resident_shards();
    EXPECT_EQ(native_loaded_module_count(), 1);
}

TEST_F(WarmAndPublish, SmallModulesOfTheFirstRegionAreWarmedAndGivenBack) {
    const std::string dir = folder("gcc");
    const std::string eight = put(dir, "00010000_00000008", built_module("gcc", "eight"), stock_manifest("eight"));
    const std::string nine = put(dir, "00010000_00000009", built_module("gcc", "nine"), stock_manifest("nine"));
    const std::string other = put(dir, "00012000_00000001", built_module("gcc", "two"), stock_manifest("two"));
    // Set before boot, since boot starts the warm thread.
    native_warm_set_delay_ms(0);
    boot(root_);
    const i32 e8 = native_cache_index_find(eight.c_str()), e9 = native_cache_index_find(nine.c_str()),
              e2 = native_cache_index_find(other.c_str());
    ASSERT_GE(e8, 0);
    ASSERT_GE(e9, 0);
    // These two slots are never queued, so they can be checked while the thread may still run. The
    // slot of e8 has to wait: with no delay it may be at any stage by now.
    EXPECT_EQ(native_warm_slot_state(e9), WARM_IDLE) << "nine functions are too many";
    EXPECT_EQ(native_warm_slot_state(e2), WARM_IDLE) << "another region";
    wait_for_warm_thread();
    EXPECT_EQ(native_warm_slot_state(e8), WARM_LOADED);
    EXPECT_TRUE(mapped(eight));
    EXPECT_FALSE(mapped(nine));
    EXPECT_EQ(registered(), 0u) << "warming registers nothing";

    // The warm slot holds the only reference to this library, so releasing it also unmaps the
    // file.
    native_warm_release_loaded(e8);
    EXPECT_EQ(native_warm_slot_state(e8), WARM_IDLE);
    EXPECT_FALSE(mapped(eight));
    native_warm_cancel_queued(e8);   // idle stays idle: it is not queued again
    EXPECT_EQ(native_warm_slot_state(e8), WARM_IDLE);
}

// Written on the warm thread and read by the test, hence atomic, and at namespace scope so that
// the probe needs no capture. The start value -1 is no entry's index.
std::atomic<i32> s_cancel_entry{-1};

// The probe runs when the library is mapped but its slot is not yet marked loaded, so the cancel
// falls exactly between the two. The warm thread must then give its handle back instead of marking
// the slot.
TEST_F(WarmAndPublish, ASlotCancelledWhileItsModuleLoadsEndsIdleWithNothingHeld) {
    const std::string eight =
        put(folder("gcc"), "00010000_00000008", built_module("gcc", "eight"), stock_manifest("eight"));
    // The other side wins the race between the warm thread's load and its
    // change of the slot.
    native_warm_set_after_load_probe([](i32 entry) {
        native_warm_cancel_queued(entry);
        s_cancel_entry = entry;
    });
    native_warm_set_delay_ms(0);
    boot(root_);
    const i32 e8 = native_cache_index_find(eight.c_str());
    wait_for_warm_thread();
    // Proves that the probe ran, and for this entry. An idle slot and an unmapped file alone would
    // also fit a module that was never warmed.
    EXPECT_EQ(s_cancel_entry.load(), e8);
    EXPECT_EQ(native_warm_slot_state(e8), WARM_IDLE);
    EXPECT_FALSE(mapped(eight));
}

TEST_F(WarmAndPublish, NothingIsWarmedWhenDisabledOrCancelledWholesale) {
    const std::string eight =
        put(folder("gcc"), "00010000_00000008", built_module("gcc", "eight"), stock_manifest("eight"));
    runtime_switches.native_tier.image_warm = false;
    boot(root_);
    // There is nothing to wait for: with the switch off, boot starts no thread.
    EXPECT_EQ(native_warm_threads_running(), 0);
    EXPECT_EQ(native_warm_slot_state(native_cache_index_find(eight.c_str())), WARM_IDLE);

    // A queued slot cancelled before the thread starts is skipped.
    runtime_switches.native_tier.image_warm = true;
    // Leaves 200 ms to see the slot queued and to cancel it. With a delay of 0 the thread could
    // reach the slot before the checks below.
    native_warm_set_delay_ms(200);
    boot(root_);
    const i32 e8 = native_cache_index_find(eight.c_str());
    EXPECT_EQ(native_warm_slot_state(e8), WARM_QUEUED);
    native_warm_cancel_all();
    EXPECT_EQ(native_warm_slot_state(e8), WARM_CANCELLED);
    EXPECT_TRUE(native_warm_cancelled_wholesale());
    wait_for_warm_thread();
    // The thread has finished and the slot is still cancelled, so it was passed over, neither
    // loaded nor set back to idle.
    EXPECT_EQ(native_warm_slot_state(e8), WARM_CANCELLED);
    EXPECT_FALSE(mapped(eight));
}

// The file name puts the module in the region that is warmed, while its manifest places the
// functions at 0x80012000 and 0x80012100. Warming goes by the name, and the load for PC 0x12000
// goes by the manifest.
TEST_F(WarmAndPublish, AnOnDemandLoadTakesOverTheWarmReference) {
    // A complete bundle for RAM as it stands (zeros), warmed by its name.
    const std::string eight = put(folder("gcc"), "00010000_00000001", built_module("gcc", "two"),
                                  function_lines(0x80012000) + function_lines(0x80012100));
    native_warm_set_delay_ms(0);
    boot(root_);
    wait_for_warm_thread();
    const i32 e = native_cache_index_find(eight.c_str());
    ASSERT_EQ(native_warm_slot_state(e), WARM_LOADED);
    EXPECT_EQ(native_load_for_pc(0x80000000u, 0x12000), 1);
    // The slot gives up its claim when the loader takes the module, so the same reference is not
    // held in two places.
    EXPECT_EQ(native_warm_slot_state(e), WARM_IDLE);
    EXPECT_TRUE(mapped(eight)) << "the loader keeps its own reference";
}

// A module goes through a path check, an open that maps it, and the publication that registers its
// functions. native_publish_shard takes the shard over whatever it returns, so a shard passed to
// it is not released again here.
TEST_F(WarmAndPublish, AnAnnouncedModuleIsPublishedOnlyFromInsideTheCache) {
    const std::string dir = folder("gcc");
    const std::string inside = put(dir, "00012000_00000001", built_module("gcc", "two"), stock_manifest("two"));
    boot(root_);
    char canonical[NATIVE_CACHE_PATH_SIZE];
    ASSERT_TRUE(native_check_publication_path(inside.c_str(), canonical));

    OverlayPublishedShard* shard = autocompile_open_shard(inside.c_str());
    ASSERT_NE(shard, nullptr);
    EXPECT_NE(shard->module, nullptr);
    // Both sides are compared in resolved form, because the temporary folder may itself be reached
    // through a link.
    EXPECT_EQ(fs::path(shard->path), fs::canonical(inside));
    // The result is the number of functions registered, here the two of the module.
    EXPECT_EQ(native_publish_shard(shard), 2);
    EXPECT_EQ(registered(), 2u);

    // The same file again: released with 0.
    EXPECT_EQ(native_publish_shard(autocompile_open_shard(inside.c_str())), 0);
    EXPECT_EQ(native_loaded_module_count(), 1);

    // A link inside the cache to a module outside it.
    const std::string outside_dir = sibling("-outside");
    const std::string outside = put(outside_dir, "00013000_00000001", built_module("gcc", "two"), stock_manifest("two"));
    const std::string link = dir + "/00013000_00000001.so";
    // The link has a valid name in a valid folder, so only following it to its target shows that
    // the module lies outside.
    fs::create_symlink(outside, link);
    EXPECT_FALSE(native_check_publication_path(link.c_str(), canonical));
    EXPECT_EQ(autocompile_open_shard(link.c_str()), nullptr);
    // Opening a library runs its initializers, so the refusal has to come before the load and not
    // after it.
    EXPECT_FALSE(mapped(outside));

    // Names and paths that never publish.
    const std::string bad_name = dir + "/module.so";
    // The content is a real module, which leaves the name as the only reason to refuse it.
    fs::copy_file(built_module("gcc", "two"), bad_name);
    // In turn: a name of the wrong form, a well-formed name without a file, an empty path, and the
    // cache folder itself.
    for (const std::string& p : {bad_name, dir + "/00014000_00000001.so", std::string(""), dir})
        EXPECT_FALSE(native_check_publication_path(p.c_str(), canonical)) << p;
    EXPECT_FALSE(native_check_publication_path(nullptr, canonical));
    // Publishing and releasing both accept null, so the result of a failed open can be passed
    // straight on.
    EXPECT_EQ(native_publish_shard(nullptr), 0);
    autocompile_release_shard(nullptr);
}

TEST_F(WarmAndPublish, ARootWithATrailingSlashTakesFilesDirectlyInsideIt) {
    const std::string direct = put(root_, "00012000_00000001", built_module("gcc", "two"), stock_manifest("two"));
    // A sibling folder whose name begins with the root's is outside it.
    const std::string beside = put(sibling("x"), "00012000_00000001", built_module("gcc", "two"), stock_manifest("two"));
    // With a root of /tmp/c/ the file /tmp/c/m.so is inside and /tmp/cx/m.so is not, although both
    // begin with /tmp/c. The comparison has to end at a folder boundary without expecting a second
    // slash.
    boot(root_ + "/");
    char canonical[NATIVE_CACHE_PATH_SIZE];
    EXPECT_TRUE(native_check_publication_path(direct.c_str(), canonical));
    EXPECT_FALSE(native_check_publication_path(beside.c_str(), canonical));
}

TEST_F(WarmAndPublish, PublicationChangesNothingWhileLoadingIsFrozenOrBeforeBoot) {
    const std::string inside = put(folder("gcc"), "00012000_00000001", built_module("gcc", "two"), stock_manifest("two"));
    boot(root_);
    // Opened before the freeze, so the library is already mapped when its publication is refused.
    OverlayPublishedShard* shard = autocompile_open_shard(inside.c_str());
    ASSERT_NE(shard, nullptr);
    native_set_load_freeze(true);
    // The refused shard is still used up: the checks below find nothing registered and the library
    // unmapped.
    EXPECT_EQ(native_publish_shard(shard), 0);
    native_set_load_freeze(false);
    EXPECT_EQ(registered(), 0u);
    EXPECT_EQ(native_loaded_module_count(), 0);
    EXPECT_FALSE(mapped(inside));

    // With the boot flag cleared, the file that opened above is refused by the path check and by
    // the open.
    native_candidates_set_booted(false);
    char canonical[NATIVE_CACHE_PATH_SIZE];
    EXPECT_FALSE(native_check_publication_path(inside.c_str(), canonical));
    EXPECT_EQ(autocompile_open_shard(inside.c_str()), nullptr);
}

TEST_F(WarmAndPublish, FinalPathsComeFromTheOpenFile) {
    const std::string file = root_ + "/f.txt";
    std::ofstream(file) << "x";
    char out[NATIVE_CACHE_PATH_SIZE];
    ASSERT_TRUE(native_final_path_of_file(file.c_str(), out, sizeof out));
    EXPECT_EQ(fs::path(out), fs::canonical(file));
    ASSERT_TRUE(native_final_path_of_file(root_.c_str(), out, sizeof out)) << "folders too";
    EXPECT_EQ(fs::path(out), fs::canonical(root_));
    // Four bytes cannot hold the path and its terminator; the call fails instead of returning a
    // shortened path.
    char tiny[4];
    EXPECT_FALSE(native_final_path_of_file(file.c_str(), tiny, sizeof tiny));
    EXPECT_FALSE(native_final_path_of_file("", out, sizeof out));
    EXPECT_FALSE(native_final_path_of_file((root_ + "/missing").c_str(), out, sizeof out));
    EXPECT_FALSE(native_final_path(-1, out, sizeof out));
    // A buffer of one byte has room for the terminator only, and a null buffer fails whatever size
    // is given with it.
    EXPECT_FALSE(native_final_path(0, out, 1));
    EXPECT_FALSE(native_final_path(0, nullptr, 8));
}

}  // namespace
}  // namespace native_cache_test
