// The cache index and the inventory over temporary cache trees: the ABI
// preflight and its marker, ranks of the two compiler trees, page lists,
// the index cap, rescans of an unchanged tree and the listing.
#include <cstdlib>
#include <cstring>
#include <set>
#include <map>

#include "tests/native_tier/loader/native_cache_fixture.h"

namespace native_cache_test {
namespace {

using CacheIndex = NativeCache;

// The marker's name is asked from the code under test, so these tests follow it if the ABI naming
// changes.
std::string marker_in(const std::string& dir) {
    char name[32];
    native_abi_marker_name(name, sizeof name);
    return dir + "/" + name;
}

// The records of one page list, in order.
std::vector<i32> page_records(u32 page) {
    // Nodes are linked by index and a negative index ends the list. A record entered twice on a
    // page would appear twice here, which is what the page test relies on.
    std::vector<i32> out;
    for (i32 node = native_inventory_page_head(page); node >= 0; node = native_inventory_page_node(node)->next)
        out.push_back(native_inventory_page_node(node)->record);
    return out;
}

// The marker records that a whole folder passed the preflight, so one rejected module is enough to
// hold it back, even though the good module beside it is indexed.
TEST_F(CacheIndex, AModuleWithAnotherAbiIsDroppedAndTheMarkerWaitsForItsReplacement) {
    const std::string dir = folder("gcc");
    put(dir, "00012000_00000001", built_module("gcc", "two"), stock_manifest("two"));
    const std::string bad = put(dir, "00013000_00000001", built_module("gcc", "bad_abi"), stock_manifest("two"));
    native_scan_cache_inventory();
    ASSERT_EQ(native_cache_index_count(), 1);
    // The region is taken from the first part of the file name.
    EXPECT_EQ(native_cache_entry(0)->region, 0x12000u);
    EXPECT_FALSE(exists(marker_in(dir)));
    EXPECT_TRUE(exists(bad));   // rejected files stay on disk

    // A good module in its place: the next scan indexes it and writes the marker.
    fs::remove(bad);
    put(dir, "00013000_00000001", built_module("gcc", "two"), stock_manifest("two"));
    native_scan_cache_inventory();
    EXPECT_EQ(native_cache_index_count(), 2);
    EXPECT_TRUE(exists(marker_in(dir)));
    // The marker is empty: its presence and its name carry all the information.
    EXPECT_EQ(fs::file_size(marker_in(dir)), 0u);

    // With the marker present a bad module is no longer preflighted.
    put(dir, "00014000_00000001", built_module("gcc", "bad_abi"), stock_manifest("two"));
    native_scan_cache_inventory();
    // The bad module is now indexed like the others, because the marker makes the scan skip the
    // check that rejected it before.
    EXPECT_EQ(native_cache_index_count(), 3);
}

TEST_F(CacheIndex, OneModuleInBothTreesIsIndexedTwiceWithBothRanks) {
    put(folder("gcc"), "00012000_00000001", built_module("gcc", "two"), stock_manifest("two"));
    // The kuseg manifest is derived from the stock one by moving its entries from 0x8001xxxx to
    // 0x0001xxxx, to agree with the "S 0" line in front.
    put(folder("tcc", "seg-kuseg"), "00012000_00000001", built_module("gcc", "two"), "S 0\n" +
        [] {
            std::string s = stock_manifest("two");
            // The loop ends because each replacement removes the text that is searched for.
            for (size_t at; (at = s.find("F 8001")) != std::string::npos;) s.replace(at, 6, "F 0001");
            return s;
        }());
    // Without tcc a gcc build is put in the tcc folder. The expected ranks still hold, since the
    // rank comes from the folder and not from the compiler that made the file.
    put(folder("tcc"), "00012000_00000001", built_module(have_tcc() ? "tcc" : "gcc", "two"), stock_manifest("two"));
    native_scan_cache_inventory();
    ASSERT_EQ(native_cache_index_count(), 3);
    std::map<std::string, std::pair<u8, u32>> seen;   // folder tail -> rank, segment
    for (i32 i = 0; i < 3; ++i) {
        const OverlayCacheEntry* e = native_cache_entry(i);
        EXPECT_EQ(e->manifest_functions, 2) << e->path;
        EXPECT_EQ(e->indexed_functions, 2) << e->path;
        // No module has been loaded yet, so the memo holds -1 rather than a count.
        EXPECT_EQ(e->loaded_memo_count, -1);
        EXPECT_GT(e->write_time, 0u);
        const std::string p = e->path;
        // The key is the three letters after "/fixture/", which is 9 characters long, with a "u"
        // added for the kuseg folder. That gives "gcc", "tcc" and "tccu" whatever order the
        // entries are in.
        seen[p.substr(p.find("/fixture/") + 9, 3) + (p.find("seg-kuseg") != std::string::npos ? "u" : "")] = {
            e->kind, e->segment};
    }
    EXPECT_EQ(seen["gcc"], std::make_pair(u8{2}, 0x80000000u));
    EXPECT_EQ(seen["tcc"], std::make_pair(u8{1}, 0x80000000u));
    EXPECT_EQ(seen["tccu"], std::make_pair(u8{1}, 0x00000000u));
    // gcc entries come first: that tree is scanned first.
    EXPECT_EQ(native_cache_entry(0)->kind, 2);
    // Three modules with two functions each; identical functions from different modules are not
    // merged.
    EXPECT_EQ(native_inventory_count(), 6);
    EXPECT_TRUE(native_candidates_is_entry(0x80012100u));
}

TEST_F(CacheIndex, ARangeCrossingIntoTheNextPageIsListedOnceOnEach) {
    // The second range starts at 0x80005F00 and is 0x200 long, so it ends at 0x80006100 and
    // reaches page 6. Page 5 is touched by both ranges of the first function and must still list
    // its record once.
    const std::string manifest = "F 80005F00 00000000\nR 80005000 10\nR 80005F00 200\n"   // two ranges in page 5
                                 "F 80007000 00000000\nR 80007000 100\n";
    put(folder("gcc"), "00005000_00000001", built_module("gcc", "two"), manifest);
    native_scan_cache_inventory();
    ASSERT_EQ(native_inventory_count(), 2);
    // Records are numbered in manifest order; the first is the crossing one.
    EXPECT_EQ(page_records(5), std::vector<i32>{0});
    EXPECT_EQ(page_records(6), std::vector<i32>{0});
    EXPECT_EQ(page_records(7), std::vector<i32>{1});
    EXPECT_EQ(page_records(4), std::vector<i32>{});
    // Entry buckets and the same-module list know both.
    EXPECT_EQ(native_inventory_record(native_inventory_bucket_head(0x5F00))->function.entry, 0x80005F00u);
    const i32 head = native_inventory_module_head(0);
    ASSERT_GE(head, 0);
    // The module has two records, so the head of its list must lead on to another.
    EXPECT_EQ(native_inventory_record(head)->next_of_module >= 0, true);
    EXPECT_EQ(native_inventory_record(head)->live, INVENTORY_LIVE_UNCHECKED);
}

TEST_F(CacheIndex, UnusableManifestsLeaveTheirModulesWithoutFunctions) {
    const std::string dir = folder("gcc");
    put(dir, "00012000_00000001", built_module("gcc", "two"), "S 0\nF 00012000 0\nR 80012000 100\n");   // KUSEG in KSEG0
    put(dir, "00013000_00000001", built_module("gcc", "two"), "F 80013000\n");                          // bad
    put(dir, "0001400_000000001", built_module("gcc", "two"), stock_manifest("two"));                  // bad name
    native_scan_cache_inventory();
    // An unusable manifest costs a module its functions but not its place in the index. The third
    // file, whose name splits its digits 7 and 9 instead of 8 and 8, gets no entry at all, hence 2
    // and not 3.
    ASSERT_EQ(native_cache_index_count(), 2);
    for (i32 i = 0; i < 2; ++i) EXPECT_EQ(native_cache_entry(i)->manifest_functions, 0);
    EXPECT_EQ(native_inventory_count(), 0);
}

TEST_F(CacheIndex, TheIndexHoldsAtMost4096Modules) {
    const std::string dir = folder("gcc");
    std::ofstream(marker_in(dir)).flush();   // preflighted already: the files need not load
    // One file more than the cap of 4096. The regions are 16 bytes apart, from 0x10000 for the
    // first to 0x20000 for the last, so no two names coincide.
    for (u32 i = 0; i < 4097; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "/%08x_00000001.so", 0x10000u + 16 * i);
        std::ofstream(dir + name).flush();
    }
    native_index_cache_dir(dir.c_str(), 2);
    EXPECT_EQ(native_cache_index_count(), NATIVE_CACHE_INDEX_CAP);
    native_index_cache_dir(dir.c_str(), 2);   // full: nothing more, nothing twice
    EXPECT_EQ(native_cache_index_count(), NATIVE_CACHE_INDEX_CAP);
}

TEST_F(CacheIndex, ASecondScanOfAnUnchangedTreeChangesNothing) {
    put(folder("gcc"), "00012000_00000001", built_module("gcc", "two"), stock_manifest("two"));
    put(folder("gcc", "seg-kseg1"), "00012000_00000002", built_module("gcc", "nine"),
        "S A0000000\n" + [] {
            std::string s = stock_manifest("nine");
            // Only the first three characters are replaced, turning "F 8001" into "F A001" so that
            // the entries agree with the KSEG1 segment line.
            for (size_t at; (at = s.find("F 8001")) != std::string::npos;) s.replace(at, 3, "F A");
            return s;
        }());
    native_scan_cache_inventory();
    ASSERT_EQ(native_cache_index_count(), 2);
    // Copies are taken because the second scan works on the same tables; pointers into them would
    // compare the new contents with themselves.
    std::vector<OverlayCacheEntry> entries(native_cache_entry(0), native_cache_entry(0) + 2);
    std::vector<OverlayInventoryRecord> records;
    for (i32 i = 0; i < native_inventory_count(); ++i) records.push_back(*native_inventory_record(i));
    // Two functions from one module and nine from the other.
    ASSERT_EQ(records.size(), 11u);
    EXPECT_EQ(entries[1].segment, 0xA0000000u);

    native_scan_cache_inventory();
    ASSERT_EQ(native_cache_index_count(), 2);
    // A byte comparison of both whole entries, so every field counts, as does the order of the two
    // modules.
    EXPECT_EQ(std::memcmp(native_cache_entry(0), entries.data(), sizeof(OverlayCacheEntry) * 2), 0);
    ASSERT_EQ(native_inventory_count(), (i32)records.size());
    for (i32 i = 0; i < native_inventory_count(); ++i) {
        const OverlayInventoryRecord* r = native_inventory_record(i);
        EXPECT_EQ(r->entry, records[i].entry);
        EXPECT_EQ(std::memcmp(&r->function, &records[i].function, sizeof r->function), 0);
        // The links are indices, so equal values mean that the records were numbered and chained
        // in the same order again.
        EXPECT_EQ(r->next_in_bucket, records[i].next_in_bucket);
        EXPECT_EQ(r->next_of_module, records[i].next_of_module);
    }
}

TEST_F(CacheIndex, TheListingIsPrintedOnlyWhenAskedFor) {
    struct Case {
        const char* value;   // null: unset
        bool with_modules;
        std::string expected;
    };
    const std::string head0 = "overlay cache scan: 0 shared library file(s) indexed [arch=linux-x64]\n";
    const Case cases[] = {
        {nullptr, false, ""},
        {"0", false, ""},
        {"", false, ""},
        {"1", false, head0},
        {"yes", true,
         "overlay cache scan: 2 shared library file(s) indexed [arch=linux-x64]\n"
         "  [0] 00012000_00000001.so (region=0x00012000, functions=2)\n"
         "  [1] 8001A000_00000002_00000003.so (region=0x8001A000, functions=9, BIOS-resident)\n"},
    };
    // Only the last case creates modules. The files stay in the tree, so a case with an empty tree
    // has to come before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.with_modules) {
            const std::string dir = folder("gcc");
            put(dir, "00012000_00000001", built_module("gcc", "two"), stock_manifest("two"));
            put(dir, "8001A000_00000002_00000003", built_module("gcc", "nine"), stock_manifest("nine"));
            // The file next to the module with the same stem is what adds "BIOS-resident" to its
            // line in the listing.
            std::ofstream(dir + "/8001A000_00000002_00000003.resident") << "corvane bios resident shard v1\n";
        }
        // Set before the scan, which is what prints the listing. An unset variable, an empty one
        // and "0" all keep it silent, while "yes" works as well as "1".
        if (c.value) setenv("PSX_OVERLAY_CACHE_INVENTORY", c.value, 1);
        else unsetenv("PSX_OVERLAY_CACHE_INVENTORY");
        testing::internal::CaptureStderr();
        native_scan_cache_inventory();
        const std::string out = testing::internal::GetCapturedStderr();
        if (c.with_modules) {
            // Directory order is the file system's: compare the lines as a set.
            auto lines = [](const std::string& s) {
                std::multiset<std::string> l;
                std::stringstream in(s);
                // The index in brackets depends on the directory order, so it is cut off up to the
                // "]". A line without one is kept whole, since npos + 1 wraps to 0. The multiset
                // keeps duplicates, so a line printed twice does not pass.
                for (std::string line; std::getline(in, line);) l.insert(line.substr(line.find(']') + 1));
                return l;
            };
            EXPECT_EQ(lines(out), lines(c.expected));
        } else {
            EXPECT_EQ(out, c.expected);
        }
    }
    // The environment belongs to the whole process, so a value left set would make scans in later
    // tests print.
    unsetenv("PSX_OVERLAY_CACHE_INVENTORY");
}

}  // namespace
}  // namespace native_cache_test
