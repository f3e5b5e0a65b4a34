#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/zero_memory.h"

namespace {
// Static storage as the tables that use it: several pages and ragged ends.
alignas(64) unsigned char s_table[5 * 4096 + 1000];

bool all_zero(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}
}  // namespace

// Whatever the table held, every byte in the range reads zero afterwards
// and the bytes around it are untouched, for a range with whole pages
// inside, one smaller than a page, and one on the heap.
TEST(ZeroMemory, ClearsTheRangeAndNothingElse) {
    struct Case {
        size_t offset, size;
    };
    for (const Case c : {Case{100, 5 * 4096 + 800}, Case{8, 3000}, Case{4096, 2 * 4096}}) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.size));
        std::memset(s_table, 0xAB, sizeof s_table);
        platform_zero_memory(s_table + c.offset, c.size);
        EXPECT_TRUE(all_zero(s_table + c.offset, c.size));
        for (size_t i = 0; i < c.offset; ++i) ASSERT_EQ(s_table[i], 0xAB) << i;
        for (size_t i = c.offset + c.size; i < sizeof s_table; ++i) ASSERT_EQ(s_table[i], 0xAB) << i;
        // The pages handed back are usable again at once.
        s_table[c.offset + c.size / 2] = 7;
        EXPECT_EQ(s_table[c.offset + c.size / 2], 7);
    }
    std::vector<unsigned char> heap(1 << 20, 0x5A);
    platform_zero_memory(heap.data() + 3, heap.size() - 6);
    EXPECT_TRUE(all_zero(heap.data() + 3, heap.size() - 6));
    EXPECT_EQ(heap[2], 0x5A);
    EXPECT_EQ(heap[heap.size() - 3], 0x5A);
}
