// DMA controller: save-state chunk 12.
//
// 253 bytes, little-endian, packed:
//     0  84  seven channels: madr, bcr, chcr (u32 each), channel 0 first
//    84   4  dpcr
//    88   4  dicr (as stored)
//    92  18  channel 0 paced transfer: active u8, started u8,
//            total_words, remaining_words, credit, aux (u32)
//   110  18  channel 1 paced transfer
//   128  18  channel 3 paced transfer
//   146  44  list walker: active, state, send, aborted (u8); start, node,
//            next, count, sent, wait, nodes, node_limit, words,
//            empty_nodes (u32)
//   190  63  seven completion timers: active u8, words u32, remaining u32
#include "devices/dma_internal.h"
#include "platform/le_bytes.h"

namespace {

constexpr u32 OFF_DPCR = 84, OFF_DICR = 88, OFF_PACED = 92, PACED_SIZE = 18;
constexpr u32 OFF_WALKER = 146, OFF_TIMERS = 190, TIMER_SIZE = 9;
constexpr u32 MAX_PACKET_WORDS = 0xFF;   // a header's count field

void put_paced(u8* p, const DmaPacedTransfer& t) {
    p[0] = t.active;
    p[1] = t.started;
    le_put_u32(p + 2, t.total_words);
    le_put_u32(p + 6, t.remaining_words);
    le_put_u32(p + 10, t.credit);
    le_put_u32(p + 14, t.aux);
}

DmaPacedTransfer get_paced(const u8* p) {
    return DmaPacedTransfer{p[0], p[1], le_get_u32(p + 2), le_get_u32(p + 6), le_get_u32(p + 10), le_get_u32(p + 14)};
}

void put_walker(u8* p, const DmaListWalker& w) {
    p[0] = w.active;
    p[1] = w.state;
    p[2] = w.send;
    p[3] = w.aborted;
    const u32 fields[10] = {w.start, w.node, w.next, w.count, w.sent, w.wait, w.nodes, w.node_limit, w.words, w.empty_nodes};
    for (int i = 0; i < 10; ++i) le_put_u32(p + 4 + 4 * i, fields[i]);
}

DmaListWalker get_walker(const u8* p) {
    u32 f[10];
    for (int i = 0; i < 10; ++i) f[i] = le_get_u32(p + 4 + 4 * i);
    return DmaListWalker{p[0], p[1], p[2], p[3], f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9]};
}

bool flag_ok(u8 v) { return v <= 1; }

// Every count must be one the controller itself could have produced: a
// damaged chunk must not leave a walk or transfer that runs past its packet
// or its RAM.
bool paced_ok(const DmaPacedTransfer& t, bool cdrom) {
    if (!flag_ok(t.active) || !flag_ok(t.started)) return false;
    if (t.total_words > DMA_INSANE_WORDS || t.remaining_words > t.total_words) return false;
    return !cdrom || ((t.aux & 3) == 0 && t.aux < 0x800000);
}

bool walker_ok(const DmaListWalker& w) {
    if (!flag_ok(w.active) || !flag_ok(w.send) || !flag_ok(w.aborted)) return false;
    if (w.state > DMA_LIST_WORDS) return false;
    if (w.count > MAX_PACKET_WORDS || w.sent > w.count) return false;
    return w.node_limit <= DMA_LIST_NODE_LIMIT && w.nodes <= w.node_limit;
}

}  // namespace

u32 dma_state_size(void) { return DMA_STATE_SIZE; }

void dma_save_state(u8* out) {
    for (int ch = 0; ch < DMA_CHANNELS; ++ch) {
        le_put_u32(out + 12 * ch + 0, g_dma.ch[ch].madr);
        le_put_u32(out + 12 * ch + 4, g_dma.ch[ch].bcr);
        le_put_u32(out + 12 * ch + 8, g_dma.ch[ch].chcr);
    }
    le_put_u32(out + OFF_DPCR, g_dma.dpcr);
    le_put_u32(out + OFF_DICR, g_dma.dicr);
    for (int i = 0; i < 3; ++i) put_paced(out + OFF_PACED + PACED_SIZE * i, g_dma.paced[i]);
    put_walker(out + OFF_WALKER, g_dma.walker);
    for (int ch = 0; ch < DMA_CHANNELS; ++ch) {
        u8* p = out + OFF_TIMERS + TIMER_SIZE * ch;
        p[0] = g_dma.timer[ch].active;
        le_put_u32(p + 1, g_dma.timer[ch].words);
        le_put_u32(p + 5, g_dma.timer[ch].remaining);
    }
}

bool dma_load_state(const u8* in, u32 size) {
    if (!in || size != DMA_STATE_SIZE) return false;
    DmaState next = g_dma;   // keeps the diagnostic source PC
    for (int ch = 0; ch < DMA_CHANNELS; ++ch)
        next.ch[ch] = DmaChannelRegs{le_get_u32(in + 12 * ch), le_get_u32(in + 12 * ch + 4), le_get_u32(in + 12 * ch + 8)};
    next.dpcr = le_get_u32(in + OFF_DPCR);
    next.dicr = le_get_u32(in + OFF_DICR);
    for (int i = 0; i < 3; ++i) {
        next.paced[i] = get_paced(in + OFF_PACED + PACED_SIZE * i);
        if (!paced_ok(next.paced[i], i == 2)) return false;
    }
    next.walker = get_walker(in + OFF_WALKER);
    if (!walker_ok(next.walker)) return false;
    for (int ch = 0; ch < DMA_CHANNELS; ++ch) {
        const u8* p = in + OFF_TIMERS + TIMER_SIZE * ch;
        next.timer[ch] = DmaCompletionTimer{p[0], le_get_u32(p + 1), le_get_u32(p + 5)};
        if (!flag_ok(p[0])) return false;
    }
    g_dma = next;
    if (g_dma.walker.active) g_dma_ports.list_index(g_dma.walker.start);
    return true;
}
