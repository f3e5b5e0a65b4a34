// The linked-list walker of DMA channel 2: follows a chain of packets in
// guest RAM (header word: count in bits 24-31, link in bits 0-23; 0xFFFFFF
// ends the list), one header, packet start or packet word per cycle. The
// device behind it is a table of operations, so the walk can be driven by
// other consumers (and by tests).
#pragma once
#include "platform/types.h"

constexpr u32 DMA_LIST_END = 0xFFFFFF;
constexpr u32 DMA_LIST_NODE_LIMIT = 0x40000;   // headers before a looping list is cut off

enum DmaListState : u8 { DMA_LIST_IDLE = 0, DMA_LIST_HEADER = 1, DMA_LIST_PACKET = 2, DMA_LIST_WORDS = 3 };

struct DmaListWalker {
    u8 active;
    u8 state;         // DmaListState
    u8 send;          // the packet's words go to the device
    u8 aborted;
    u32 start;        // first node
    u32 node;         // current node address
    u32 next;         // 24-bit link of the current node
    u32 count;        // words in the current packet
    u32 sent;         // packet words done
    u32 wait;         // cycles until the next step
    u32 nodes;        // headers read
    u32 node_limit;
    u32 words;        // headers plus packet words read
    u32 empty_nodes;  // headers with count 0 (starts at 0xFFFFFFFF)
};

// In slot order. Only read_word is required.
struct DmaListOps {
    u32 (*translate)(u32 addr);
    u32 (*read_word)(u32 addr);
    void (*on_header)(u32 addr, u32 header);
    bool (*on_packet)(u32 addr, u32 count);   // true: send the packet's words
    void (*on_word)(u32 addr, u32 word);
    void (*on_end)(bool aborted);
};

void dma_list_walker_begin(DmaListWalker* w, u32 start);
// Spends `cycles` on the walk; a step that is not fully paid keeps the rest
// of its cost in `wait`.
void dma_list_walk_step(DmaListWalker* w, u32 cycles, const DmaListOps* ops);
// Cycles from now to the first step that could end an active walk (the
// last word of a list's final packet, or the next header read), at least
// 1: no step before it can end the walk, whatever the words in RAM say.
u32 dma_list_cycles_to_possible_end(const DmaListWalker* w);
