// The linked-list walker: one header, packet start or packet word per step.
#include "devices/dma_list.h"

namespace {

u32 translate(const DmaListOps* ops, u32 addr) { return ops->translate ? ops->translate(addr) : addr; }

void finish(DmaListWalker* w, const DmaListOps* ops, bool aborted) {
    w->aborted = aborted;
    w->active = 0;
    w->state = DMA_LIST_IDLE;
    w->wait = 0;
    if (ops->on_end) ops->on_end(aborted);
}

void read_header(DmaListWalker* w, const DmaListOps* ops) {
    if (w->nodes >= w->node_limit) {   // a list that loops is cut off here
        finish(w, ops, true);
        return;
    }
    w->node = translate(ops, w->node);
    const u32 header = ops->read_word(w->node);
    if (ops->on_header) ops->on_header(w->node, header);
    w->count = header >> 24;
    w->sent = 0;
    w->next = header & DMA_LIST_END;
    ++w->nodes;
    ++w->words;
    if (w->count) {   // the packet starts at once
        w->state = DMA_LIST_PACKET;
        w->send = 1;
        w->wait = 0;
        return;
    }
    ++w->empty_nodes;
    w->send = ops->on_packet ? ops->on_packet(w->node, 0) : 1;
    if (w->next == DMA_LIST_END) {
        finish(w, ops, false);
        return;
    }
    w->node = translate(ops, w->next);
    w->wait = 1;
}

void send_word(DmaListWalker* w, const DmaListOps* ops) {
    const u32 a = translate(ops, w->node + 4 * w->sent + 4);
    if (w->send && ops->on_word) ops->on_word(a, ops->read_word(a));
    ++w->sent;
    ++w->words;
    w->wait = 1;
    if (w->sent < w->count) return;
    if (w->next == DMA_LIST_END) {
        finish(w, ops, false);
        return;
    }
    w->state = DMA_LIST_HEADER;
    w->node = translate(ops, w->next);
}

void step(DmaListWalker* w, const DmaListOps* ops) {
    switch (w->state) {
    case DMA_LIST_HEADER: read_header(w, ops); break;
    case DMA_LIST_PACKET:
        w->send = ops->on_packet ? ops->on_packet(w->node, w->count) : 1;
        w->state = DMA_LIST_WORDS;
        w->wait = 1;
        break;
    case DMA_LIST_WORDS: send_word(w, ops); break;
    default: finish(w, ops, true); break;
    }
}

}  // namespace

void dma_list_walker_begin(DmaListWalker* w, u32 start) {
    *w = DmaListWalker{};
    w->active = 1;
    w->state = DMA_LIST_HEADER;
    w->start = w->node = start;
    w->wait = 1;
    w->node_limit = DMA_LIST_NODE_LIMIT;
    w->empty_nodes = 0xFFFFFFFFu;
}

void dma_list_walk_step(DmaListWalker* w, u32 cycles, const DmaListOps* ops) {
    if (!w->active || cycles == 0 || !ops || !ops->read_word) return;
    u32 budget = cycles;
    while (w->active) {
        if (budget < w->wait) {   // the step is not paid for yet: keep the rest
            w->wait -= budget;
            return;
        }
        budget -= w->wait;
        w->wait = 0;
        step(w, ops);
    }
}

u32 dma_list_cycles_to_possible_end(const DmaListWalker* w) {
    const u32 wait = w->wait > 1 ? w->wait : 1;
    if (w->state != DMA_LIST_WORDS || w->sent >= w->count) return wait;   // a header (or anything else) is next
    // The packet's remaining words come one cycle apart; the header after
    // them is read one cycle after the last.
    const u32 last_word = wait + (w->count - w->sent - 1);
    return w->next == DMA_LIST_END ? last_word : last_word + 1;
}
