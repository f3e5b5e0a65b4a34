// The linked-list walker driven through a recording operation table: what
// it reads and sends, what each step costs, and how lists end.
#include "devices/dma_list.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// A tiny guest memory and a log of every call the walker makes.
struct Fake {
    std::map<u32, u32> mem;
    std::vector<std::string> log;
    bool send = true;
    int ends = 0;
    bool aborted = false;
};
Fake* g_fake;

u32 fake_translate(u32 a) { return a & 0xFFFFFC; }
u32 fake_read(u32 a) { return g_fake->mem.count(a) ? g_fake->mem[a] : 0; }
void fake_header(u32 a, u32 h) { g_fake->log.push_back("H " + std::to_string(a) + " " + std::to_string(h >> 24)); }
bool fake_packet(u32 a, u32 n) {
    g_fake->log.push_back("P " + std::to_string(a) + " " + std::to_string(n));
    return g_fake->send;
}
void fake_word(u32 a, u32 w) { g_fake->log.push_back("W " + std::to_string(a) + " " + std::to_string(w)); }
void fake_end(bool aborted) {
    ++g_fake->ends;
    g_fake->aborted = aborted;
}

const DmaListOps k_ops = {fake_translate, fake_read, fake_header, fake_packet, fake_word, fake_end};

class DmaListWalk : public ::testing::Test {
protected:
    void SetUp() override { g_fake = &fake; }
    void TearDown() override { g_fake = nullptr; }
    // A packet at addr with the given words, linked to next.
    void node(u32 addr, u32 next, std::vector<u32> words) {
        fake.mem[addr] = ((u32)words.size() << 24) | next;
        for (size_t i = 0; i < words.size(); ++i) fake.mem[addr + 4 + 4 * (u32)i] = words[i];
    }
    // Runs to the end one cycle at a time; returns the cycles it took.
    u32 run_by_cycle(u32 start) {
        dma_list_walker_begin(&w, start);
        u32 cycles = 0;
        while (w.active && cycles < 100000) {
            dma_list_walk_step(&w, 1, &k_ops);
            ++cycles;
        }
        return cycles;
    }
    Fake fake;
    DmaListWalker w{};
};

TEST_F(DmaListWalk, SendsPacketsInChainOrderOneWordPerCycle) {
    node(0x100, 0x200, {11, 12});
    node(0x200, 0x180, {});   // empty node in the middle
    node(0x180, DMA_LIST_END, {21});
    const u32 cycles = run_by_cycle(0x100);
    const std::vector<std::string> want = {
        "H 256 2", "P 256 2", "W 260 11", "W 264 12", "H 512 0", "P 512 0", "H 384 1", "P 384 1", "W 388 21",
    };
    EXPECT_EQ(fake.log, want);
    EXPECT_EQ(fake.ends, 1);
    EXPECT_FALSE(fake.aborted);
    EXPECT_EQ(w.words, 6u);   // three headers and three packet words
    EXPECT_EQ(w.nodes, 3u);
    EXPECT_EQ(w.empty_nodes, 0u);   // counted up from all ones
    EXPECT_EQ(cycles, 6u);          // one cycle per header and per word; the packet start is free
    EXPECT_EQ(w.state, DMA_LIST_IDLE);
    EXPECT_EQ(w.wait, 0u);
}

TEST_F(DmaListWalk, BudgetCarriesOverBetweenCalls) {
    node(0x40, DMA_LIST_END, {1, 2, 3, 4});
    dma_list_walker_begin(&w, 0x40);
    dma_list_walk_step(&w, 0, &k_ops);   // nothing for zero cycles
    EXPECT_TRUE(fake.log.empty());
    dma_list_walk_step(&w, 3, &k_ops);   // header + packet start, then two words
    EXPECT_EQ(w.sent, 2u);
    EXPECT_EQ(w.wait, 1u);
    dma_list_walk_step(&w, 100, &k_ops);
    EXPECT_FALSE(w.active);
    EXPECT_EQ(fake.ends, 1);
    EXPECT_EQ(w.words, 5u);
}

TEST_F(DmaListWalk, RefusedPacketIsWalkedButNotSent) {
    node(0x40, DMA_LIST_END, {7, 8, 9});
    fake.send = false;
    run_by_cycle(0x40);
    const std::vector<std::string> want = {"H 64 3", "P 64 3"};
    EXPECT_EQ(fake.log, want);
    EXPECT_EQ(w.words, 4u);   // the words still cost their cycles
}

TEST_F(DmaListWalk, LoopingListStopsAtTheNodeLimit) {
    node(0x80, 0x90, {});
    node(0x90, 0x80, {});
    dma_list_walker_begin(&w, 0x80);
    dma_list_walk_step(&w, 0xFFFFFFFFu, &k_ops);
    EXPECT_FALSE(w.active);
    EXPECT_TRUE(w.aborted);
    EXPECT_TRUE(fake.aborted);
    EXPECT_EQ(w.nodes, DMA_LIST_NODE_LIMIT);
    EXPECT_EQ(w.node, 0x80u);   // where the next header would have been read
}

TEST_F(DmaListWalk, UnknownStateAbortsAndMissingReaderDoesNothing) {
    dma_list_walker_begin(&w, 0x10);
    w.state = 7;
    dma_list_walk_step(&w, 1, &k_ops);
    EXPECT_FALSE(w.active);
    EXPECT_TRUE(fake.aborted);

    DmaListOps no_reader = k_ops;
    no_reader.read_word = nullptr;
    dma_list_walker_begin(&w, 0x10);
    dma_list_walk_step(&w, 10, &no_reader);
    EXPECT_TRUE(w.active);
    EXPECT_EQ(w.wait, 1u);
}

}  // namespace
