#include "disc_audio/chd/chd_read_ahead.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {
constexpr u32 MAX_DEPTH = 16;
// One LZMA hunk decode runs at a few tens of MB/s of sectors: four workers
// keep well ahead of any drive, fast-forwarded or not.
constexpr u32 MAX_WORKERS = 4;

enum class SlotState { Free, Busy, Ready };

struct Slot {
    SlotState state = SlotState::Free;
    u32 hunk = 0;
    ChdError err = CHD_OK;
    std::vector<u8> buf;
};

struct Worker {
    std::thread thread;
    ChdDecoder* decoder = nullptr;
};
}  // namespace

struct ChdReadAhead {
    ChdFile* file = nullptr;
    u32 hunk_bytes = 0;
    u32 hunk_count = 0;
    std::mutex lock;
    std::condition_variable work;   // idle workers wait here for hunks to decode
    std::condition_variable done;   // the reader waits here for a hunk in progress
    Slot slots[MAX_DEPTH];
    u32 depth = 0;
    Worker workers[MAX_WORKERS];
    u32 worker_count = 0;   // threads running
    u32 worker_limit = 0;
    // The hunks wanted ahead: [from, to). Empty while reads are not in order.
    u32 from = 0, to = 0;
    s64 last = -1;   // the hunk of the previous take
    s64 waiting = -1;  // the hunk the reader waits for: its slot stays put
    bool stop = false;
};

namespace {
Slot* slot_of(ChdReadAhead* ra, u32 hunk) {
    for (u32 i = 0; i < ra->depth; ++i)
        if (ra->slots[i].state != SlotState::Free && ra->slots[i].hunk == hunk) return &ra->slots[i];
    return nullptr;
}

bool wanted(const ChdReadAhead* ra, u32 hunk) { return (hunk >= ra->from && hunk < ra->to) || s64(hunk) == ra->waiting; }

// The next hunk to decode ahead and a slot for it, or false when every
// wanted hunk is held or no slot is free. A finished hunk that is no
// longer wanted gives its slot up.
bool next_job(ChdReadAhead* ra, u32* hunk, Slot** slot) {
    Slot* free_slot = nullptr;
    for (u32 i = 0; i < ra->depth && !free_slot; ++i) {
        Slot& s = ra->slots[i];
        if (s.state == SlotState::Free || (s.state == SlotState::Ready && !wanted(ra, s.hunk))) free_slot = &s;
    }
    if (!free_slot) return false;
    for (u32 h = ra->from; h < ra->to && h < ra->hunk_count; ++h) {
        if (slot_of(ra, h)) continue;
        *hunk = h;
        *slot = free_slot;
        return true;
    }
    return false;
}

// Workers take the lowest wanted hunk nobody holds, so the hunks come
// done roughly in the order the reads will want them.
void worker_main(ChdReadAhead* ra, ChdDecoder* decoder) {
    std::unique_lock<std::mutex> hold(ra->lock);
    for (;;) {
        u32 hunk = 0;
        Slot* slot = nullptr;
        ra->work.wait(hold, [&] { return ra->stop || next_job(ra, &hunk, &slot); });
        if (ra->stop) return;
        slot->state = SlotState::Busy;
        slot->hunk = hunk;
        std::vector<u8> buf;
        buf.swap(slot->buf);
        hold.unlock();
        ChdError err = chd_read_hunk_with(ra->file, decoder, hunk, buf.data());
        hold.lock();
        slot->buf.swap(buf);
        slot->err = err;
        slot->state = SlotState::Ready;
        if (ra->waiting == s64(hunk)) ra->done.notify_one();
    }
}

// One more worker, under the lock; false when the limit is reached or the
// system refuses a thread or the memory for its decoder.
bool add_worker(ChdReadAhead* ra) {
    if (ra->worker_count >= ra->worker_limit) return false;
    Worker& w = ra->workers[ra->worker_count];
    if (!w.decoder) w.decoder = chd_decoder_create(ra->file);
    if (!w.decoder) return false;
    try {
        w.thread = std::thread(worker_main, ra, w.decoder);
    } catch (const std::system_error&) {
        return false;
    }
    ++ra->worker_count;
    return true;
}
}  // namespace

ChdReadAhead* chd_read_ahead_create(ChdFile* chd, u32 depth) {
    const ChdHeader* h = chd_get_header(chd);
    if (!h) return nullptr;
    ChdReadAhead* ra = new (std::nothrow) ChdReadAhead;
    if (!ra) return nullptr;
    ra->file = chd;
    ra->hunk_bytes = h->hunk_bytes;
    ra->hunk_count = h->hunk_count;
    ra->depth = depth < 1 ? 1 : depth > MAX_DEPTH ? MAX_DEPTH : depth;
    // The reading thread keeps a core of its own.
    const u32 cores = std::thread::hardware_concurrency();
    u32 limit = cores > 1 ? cores - 1 : 1;
    if (limit > MAX_WORKERS) limit = MAX_WORKERS;
    ra->worker_limit = limit < ra->depth ? limit : ra->depth;
    try {
        for (u32 i = 0; i < ra->depth; ++i) ra->slots[i].buf.resize(ra->hunk_bytes);
    } catch (const std::bad_alloc&) {
        delete ra;
        return nullptr;
    }
    return ra;
}

void chd_read_ahead_destroy(ChdReadAhead* ra) {
    if (!ra) return;
    {
        std::lock_guard<std::mutex> hold(ra->lock);
        ra->stop = true;
    }
    ra->work.notify_all();
    for (Worker& w : ra->workers) {
        if (w.thread.joinable()) w.thread.join();
        chd_decoder_destroy(w.decoder);
    }
    delete ra;
}

ChdError chd_read_ahead_take(ChdReadAhead* ra, u32 hunk, std::vector<u8>* buf) {
    if (!ra) return CHD_ERR_HUNK_RANGE;
    if (buf->size() != ra->hunk_bytes) buf->assign(ra->hunk_bytes, 0);
    std::unique_lock<std::mutex> hold(ra->lock);
    const bool in_order = ra->last >= 0 && u64(hunk) == u64(ra->last) + 1;
    const bool was_ahead = ra->to > ra->from;   // this hunk was wanted ahead
    ra->last = hunk;
    Slot* s = slot_of(ra, hunk);
    if (in_order) {
        ra->from = hunk + 1;
        ra->to = hunk + 1 + ra->depth;
        // The first run in order starts a worker; a hunk wanted ahead and
        // still undone means the workers fall behind the reads.
        if (ra->worker_count == 0 || (was_ahead && (!s || s->state != SlotState::Ready))) add_worker(ra);
        if (ra->worker_count == 0) ra->to = ra->from;   // no thread: every read decodes on its own
        ra->work.notify_all();
    } else {
        ra->from = ra->to = 0;
    }
    if (s) {
        ra->waiting = hunk;
        ra->done.wait(hold, [&] { return s->state == SlotState::Ready; });
        ra->waiting = -1;
        buf->swap(s->buf);
        s->state = SlotState::Free;
        ChdError err = s->err;
        hold.unlock();
        ra->work.notify_one();   // the slot is free for the next hunk ahead
        return err;
    }
    hold.unlock();
    return chd_read_hunk(ra->file, hunk, buf->data());
}

u32 chd_read_ahead_workers(ChdReadAhead* ra) {
    if (!ra) return 0;
    std::lock_guard<std::mutex> hold(ra->lock);
    return ra->worker_count;
}
