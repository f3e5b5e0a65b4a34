/*
 * Keeps snapshots of VRAM in step with uploads, writes and copies, so that lookups and dumps know
 * which pixels still lie intact. An upload first counts as a write, which cuts fragments and drops
 * stale pages and lookups, and then becomes a snapshot with a fragment of its own. Snapshots wait
 * in pending_sources by rising serial; one that no fragment or page snapshot holds any more is
 * dumped and leaves the queue. Code that drops a holder logs the serial in retire_serials or sets
 * retire_due, which is how retire_dropped finds it.
 */
#include "hd_textures/tracking/vram_tracking.h"

#include "hd_textures/names/vram_hash.h"
#include "hd_textures/packs/yaml_pack.h"
#include "hd_textures/tracking/dump_requests.h"
#include "hd_textures/tracking/texture_query.h"
#include "hd_textures/tracking/tracking_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {
VramRect rect_of(const UploadFragment& f) { return VramRect{f.x, f.y, f.width, f.height}; }
VramRect rect_of(const Source& s) { return VramRect{s.x, s.y, s.width, s.height}; }

// Equal rectangles count as contained, so a write exactly over a fragment drops it instead of
// splitting it into nothing.
bool contains(const VramRect& outer, const VramRect& inner) {
    return outer.x <= inner.x && outer.y <= inner.y && outer.x + outer.width >= inner.x + inner.width &&
           outer.y + outer.height >= inner.y + inner.height;
}

// The pieces of f outside r (they overlap and r does not cover f): the
// bands above and below at f's full width, then left and right of r at the
// height of the overlap.
void push_outside(std::vector<UploadFragment>& out, const UploadFragment& f, const VramRect& r) {
    // For f at (0, 0) of 64 x 64 and r at (16, 16) of 16 x 16 the pieces are 64 x 16 above, 64 x
    // 32 below, 16 x 16 left and 32 x 16 right: 3840 halfwords, which is 4096 less the 256
    // overwritten.
    const u32 f_right = f.x + f.width, f_bottom = f.y + f.height;
    const u32 r_right = r.x + r.width, r_bottom = r.y + r.height;
    const u32 top = std::max(f.y, r.y), bottom = std::min(f_bottom, r_bottom);
    auto add = [&](u32 x, u32 y, u32 w, u32 h) {
        // The pieces inherit the count plus one, so it measures how often an area has been cut,
        // not how many pieces exist.
        if (w && h) out.push_back(UploadFragment{f.source, x, y, w, h, f.split_count + 1});
    };
    if (r.y > f.y) add(f.x, f.y, f.width, r.y - f.y);
    if (r_bottom < f_bottom) add(f.x, r_bottom, f.width, f_bottom - r_bottom);
    if (r.x > f.x) add(f.x, top, r.x - f.x, bottom - top);
    if (r_right < f_right) add(r_right, top, f_right - r_right, bottom - top);
}

// Takes what r overwrote out of the fragment list. Most writes touch no
// fragment; a write that only drops fragments closes the gaps in place, one
// that splits rebuilds the list. Nothing here fails half-way: all room is
// reserved first.
void cut_fragments(YamlTexturePack* pack, const VramRect& r) {
    std::vector<UploadFragment>& frags = pack->fragments;
    const u32 max_splits = pack->options.max_vram_write_splits;
    // This pass just counts, so that the room can be reserved before any fragment moves.
    size_t touched = 0, splitting = 0;
    for (const UploadFragment& f : frags)
        if (rects_overlap(rect_of(f), r)) {
            ++touched;
            // A fragment that has reached the split limit is dropped whole at the next touch; with
            // a limit of 0 the first partial write already drops it.
            if (f.split_count < max_splits && !contains(r, rect_of(f))) ++splitting;
        }
    if (!touched) return;
    std::vector<u64>& dropped = pack->retire_serials;
    if (!splitting) {
        // The push_back inside erase_if must not throw while the list is half compacted.
        dropped.reserve(dropped.size() + touched);
        std::erase_if(frags, [&](const UploadFragment& f) {
            if (!rects_overlap(rect_of(f), r)) return false;
            dropped.push_back(f.source->serial);
            return true;
        });
        return;
    }
    dropped.reserve(dropped.size() + frags.size());
    std::vector<UploadFragment>& next = pack->fragment_scratch;
    next.clear();
    // A touched fragment becomes at most four, a net gain of three.
    next.reserve(std::min<size_t>(frags.size() + 3 * touched, TRACKING_MAX_FRAGMENTS));
    for (UploadFragment& f : frags) {
        if (!rects_overlap(rect_of(f), r)) {
            // When the new list is full, even untouched fragments are let go, and logged so that
            // their sources can retire.
            if (next.size() < TRACKING_MAX_FRAGMENTS) next.push_back(std::move(f));
            else dropped.push_back(f.source->serial);
            continue;
        }
        // push_outside may add four pieces, so there has to be room for four before it is called.
        if (f.split_count < max_splits && !contains(r, rect_of(f)) && next.size() <= TRACKING_MAX_FRAGMENTS - 4)
            push_outside(next, f, r);
        else
            dropped.push_back(f.source->serial);
    }
    frags.swap(next);
    // After the swap this holds the old list, whose cut fragments still share their sources.
    // Without the clear those references would keep use counts up and unheld would refuse to
    // retire the sources.
    next.clear();
}

bool palette_row_overlaps(const PaletteRecord& rec, const VramRect& r) {
    if (rec.mode == TEXTURE_MODE_C16) return false;
    return rects_overlap(VramRect{rec.clut_x, rec.clut_y, rec.palette_count, 1}, r);
}

void drop_written_pages(YamlTexturePack* pack, const VramRect& r) {
    // A page snapshot goes stale when its pixels are written, but also when a palette that one of
    // its records used is written.
    auto stale = [&](const PageSnapshotRef& page) {
        if (rects_overlap(rect_of(*page.source), r)) return true;
        for (const PaletteRecord& rec : page.source->palette_records)
            if (palette_row_overlaps(rec, r)) return true;
        return false;
    };
    std::vector<u64>& dropped = pack->retire_serials;
    dropped.reserve(dropped.size() + pack->page_snapshots.size());
    std::erase_if(pack->page_snapshots, [&](const PageSnapshotRef& page) {
        if (!stale(page)) return false;
        dropped.push_back(page.source->serial);
        return true;
    });
}

// Drops every fragment and page snapshot of one source.
void forget_source(YamlTexturePack* pack, const Source* source) {
    // No serial is logged here, because the caller takes the source out of the queue itself.
    std::erase_if(pack->fragments, [&](const UploadFragment& f) { return f.source.get() == source; });
    std::erase_if(pack->page_snapshots, [&](const PageSnapshotRef& p) { return p.source.get() == source; });
}

// Copies the w x h rectangle of `rows` (stride halfwords apart) into `out`
// at (x, y) of an image `out_stride` wide.
void blit(u16* out, size_t out_stride, u32 x, u32 y, const u16* rows, size_t stride, u32 w, u32 h) {
    for (u32 row = 0; row < h; ++row)
        std::memcpy(out + (size_t)(y + row) * out_stride + x, rows + (size_t)row * stride, (size_t)w * 2);
}

// An upload that continues the last one (same rows to its right, or same
// columns below it, within the coalescing limits) while that one is
// untouched and undrawn: both become one snapshot. False when it does not
// continue it.
bool coalesce(YamlTexturePack* pack, const VramRect& up, const u16* pixels, bool* recorded) {
    if (pack->fragments.empty()) return false;
    // New fragments are appended and cutting keeps their order, so the back is the latest one
    // left.
    const UploadFragment& last = pack->fragments.back();
    const Source& s = *last.source;
    const YamlPackOptions& o = pack->options;
    // The limit applies to the incoming strip, not to the joined size: strips 16 wide can grow an
    // image step by step as long as 16 is within the limit.
    const bool right =
        s.y == up.y && s.height == up.height && up.x == s.x + s.width && up.width <= o.max_vram_write_coalesce_width;
    const bool down =
        s.x == up.x && s.width == up.width && up.y == s.y + s.height && up.height <= o.max_vram_write_coalesce_height;
    if (last.split_count != 0 || s.used || !(right || down)) return false;
    const VramRect box = right ? VramRect{s.x, s.y, s.width + up.width, s.height}
                               : VramRect{s.x, s.y, s.width, s.height + up.height};
    // The older snapshot is intact in VRAM, so its pixels and the new ones
    // are what VRAM holds over the joined rectangle.
    std::vector<u16> joined((size_t)box.width * box.height);
    blit(joined.data(), box.width, 0, 0, s.pixels.data(), s.width, s.width, s.height);
    blit(joined.data(), box.width, up.x - box.x, up.y - box.y, pixels, up.width, up.width, up.height);
    // The old snapshot retires before the joined one is made, which gives its bytes back to the
    // budget. The joined pixels and box must be complete by now, since retire_dropped may free
    // what s refers to.
    pack->retire_serials.push_back(s.serial);
    pack->fragments.pop_back();
    retire_dropped(pack);
    SourceRef joined_source = snapshot_rows(pack, box, joined.data(), box.width, TEXTURE_KIND_UPLOAD);
    if (joined_source) pack->fragments.push_back(UploadFragment{joined_source, box.x, box.y, box.width, box.height, 0});
    pack->lookup_cache.clear();
    *recorded = joined_source != nullptr;
    // True even if the joined snapshot was refused: the old fragment is gone by then, and recorded
    // tells the caller whether anything is tracked.
    return true;
}

bool vram_ok(const u16* vram, u64 halfwords) { return vram && halfwords >= VRAM_HALFWORDS; }
}  // namespace

void put_message(char* message, size_t size, const char* text) {
    if (message && size) std::snprintf(message, size, "%s", text);
}

SourceRef snapshot_rows(YamlTexturePack* pack, const VramRect& rect, const u16* first, size_t stride, u8 kind) {
    const u64 bytes = (u64)rect.width * rect.height * 2;
    // No amount of eviction could make room for this one. The first dump error is kept, so a later
    // refusal does not hide it.
    if (pack->hash_cache_bytes_limit < bytes) {
        if (pack->dump_error.empty()) pack->dump_error = "upload snapshot exceeds bounded authoring budget";
        return nullptr;
    }
    // Each round removes the oldest snapshot, even one still intact in VRAM, until bytes,
    // fragments and queue length are all below their limits.
    while (pack->snapshot_bytes + bytes > pack->hash_cache_bytes_limit ||
           pack->fragments.size() >= TRACKING_MAX_FRAGMENTS || pack->pending_sources.size() >= TRACKING_MAX_SOURCES) {
        if (pack->pending_sources.empty()) return nullptr;
        Source* oldest = pack->pending_sources.front().get();
        // A snapshot whose dump cannot be queued is kept, and the new one is refused instead.
        if (!dump_source_records(pack, oldest, false)) return nullptr;
        // Fragments and pages must let go before the queue does, or they would keep an uncounted
        // source alive. The raw pointer stays valid until pop_front.
        forget_source(pack, oldest);
        pack->snapshot_bytes -= source_bytes(*oldest);
        pack->pending_sources.pop_front();
        pack->lookup_cache.clear();
    }
    auto source = std::make_shared<Source>();
    source->x = rect.x;
    source->y = rect.y;
    source->width = rect.width;
    source->height = rect.height;
    source->owner = pack;
    source->kind = kind;
    source->used = 0;
    source->dirty = 0;
    // The pack's serial and byte count change after push_back has succeeded, so an exception
    // leaves both as they were.
    source->serial = pack->source_serial + 1;
    source->pixels.resize((size_t)rect.width * rect.height);
    blit(source->pixels.data(), rect.width, 0, 0, first, stride, rect.width, rect.height);
    // The pixels are hashed closely packed, so the same image gives the same hash wherever it lay
    // in VRAM.
    source->texture_hash = hash_vram_words(source->pixels.data(), source->pixels.size());
    pack->pending_sources.push_back(source);
    pack->source_serial = source->serial;
    pack->snapshot_bytes += bytes;
    return source;
}

SourceRef take_source_snapshot(YamlTexturePack* pack, const VramRect& rect, const u16* vram, u8 kind) {
    if (!pack || !vram || !rect.width || !rect.height || rect.x + rect.width > 1024 || rect.y + rect.height > 512)
        return nullptr;
    return snapshot_rows(pack, rect, vram + (size_t)rect.y * 1024 + rect.x, 1024, kind);
}

void note_vram_write(YamlTexturePack* pack, i32 x, i32 y, i32 w, i32 h) {
    if (!pack) return;
    // Sizes are cut to 16 bits: 65536 becomes 0 and is ignored, while -1 becomes 65535 and ends in
    // the reset below.
    const u32 w16 = (u16)w, h16 = (u16)h;
    if (!w16 || !h16) return;
    if (w16 > 1024 || h16 > 512) {
        reset_tracking(pack);
        return;
    }
    // A write that runs past the right or bottom edge wraps around VRAM.
    const u32 ux = (u32)x & 1023, uy = (u32)y & 511;
    // A write at x 1000 of width 64 has 24 columns before the edge; the other 40 form a piece
    // starting at column 0.
    const u32 w1 = std::min(w16, 1024 - ux), h1 = std::min(h16, 512 - uy);
    const VramRect pieces[4] = {
        {ux, uy, w1, h1}, {0, uy, w16 - w1, h1}, {ux, 0, w1, h16 - h1}, {0, 0, w16 - w1, h16 - h1}};
    ++pack->tracking_generation;
    try {
        for (const VramRect& r : pieces) {
            if (!r.width || !r.height) continue;
            cut_fragments(pack, r);
            drop_written_pages(pack, r);
            forget_written_lookups(pack, r);
        }
        // Runs once after all pieces, so a source that lost fragments to several of them is
        // examined a single time.
        retire_dropped(pack);
    } catch (const std::exception&) {
        // The work may have stopped between pieces, so the whole memo goes rather than risk
        // answers about old pixels.
        pack->lookup_cache.clear();
    }
}

bool note_vram_upload(YamlTexturePack* pack, i32 x, i32 y, i32 w, i32 h, const u16* pixels) {
    if (!pack) return false;
    // Done before the range check, so an upload that wraps still cuts what it overwrote although
    // it gets no snapshot.
    note_vram_write(pack, x, y, w, h);
    if (!pixels || w <= 0 || h <= 0 || x < 0 || y < 0 || (s64)x + w > 1024 || (s64)y + h > 512)
        return false;   // wraps: untracked
    const VramRect up{(u32)x, (u32)y, (u32)w, (u32)h};
    try {
        bool recorded = false;
        // Once coalesce has taken the upload, a second snapshot of the strip must not follow, even
        // when recorded is false.
        if (coalesce(pack, up, pixels, &recorded)) return recorded;
        SourceRef source = snapshot_rows(pack, up, pixels, up.width, TEXTURE_KIND_UPLOAD);
        if (!source) return false;
        pack->fragments.push_back(UploadFragment{source, up.x, up.y, up.width, up.height, 0});
        pack->lookup_cache.clear();
        return true;
    } catch (const std::exception&) {
        pack->lookup_cache.clear();
        // A snapshot may be in the queue without its fragment, and with no serial logged just a
        // full walk would find it.
        pack->retire_due = 1;
        return false;
    }
}

i32 note_vram_copy(YamlTexturePack* pack, i32 src_x, i32 src_y, i32 dst_x, i32 dst_y, i32 w, i32 h,
                   const u16* vram, u64 vram_halfwords) {
    if (!pack || !vram_ok(vram, vram_halfwords)) return 0;
    // Carries of an earlier copy that was not finished are forgotten.
    pack->copy_carries.clear();
    pack->copy_pending = 0;
    const bool inside = w > 0 && h > 0 && src_x >= 0 && src_y >= 0 && dst_x >= 0 && dst_y >= 0 &&
                        (s64)src_x + w <= 1024 && (s64)dst_x + w <= 1024 && (s64)src_y + h <= 512 &&
                        (s64)dst_y + h <= 512;
    // A copy that leaves VRAM is handled as a plain write, and the answer 0 means there is nothing
    // to finish.
    if (!inside) {
        note_vram_write(pack, dst_x, dst_y, w, h);
        return 0;
    }
    const VramRect dst{(u32)dst_x, (u32)dst_y, (u32)w, (u32)h};
    try {
        if (pack->options.convert_copies_to_writes) {
            // Uploads the copy writes into are dumped now; one that holds
            // the whole destination is snapshot again once the copy landed.
            for (const UploadFragment& f : pack->fragments) {
                if (!rects_overlap(rect_of(f), dst)) continue;
                if (!dump_source_records(pack, f.source.get(), false)) {
                    pack->copy_carries.clear();
                    return 0;
                }
                // Fragments that the destination overlaps in part are not carried; note_vram_write
                // cuts them below.
                if (contains(rect_of(f), dst))
                    pack->copy_carries.push_back(CopyCarry{rect_of(*f.source), rect_of(f), f.split_count});
            }
            pack->retire_serials.reserve(pack->retire_serials.size() + pack->fragments.size());
            // Carried fragments leave the list first, so that the write does not split them. They
            // come back whole, with an unchanged split count, in finish_vram_copies.
            std::erase_if(pack->fragments, [&](const UploadFragment& f) {
                if (!contains(rect_of(f), dst)) return false;
                pack->retire_serials.push_back(f.source->serial);
                return true;
            });
        }
        note_vram_write(pack, dst_x, dst_y, w, h);
        // Set even without carries; finishing then just empties the memo and raises the
        // generation.
        pack->copy_pending = 1;
        return 1;
    } catch (const std::exception&) {
        pack->copy_carries.clear();
        return 0;
    }
}

void reset_tracking(YamlTexturePack* pack) {
    if (!pack) return;
    // The flush has to come first, since the records live in the sources that are about to be
    // dropped.
    const bool flushed = flush_pending_dumps(pack, nullptr, 0) == 1;
    pack->fragments.clear();
    pack->page_snapshots.clear();
    pack->copy_carries.clear();
    pack->copy_pending = 0;
    if (flushed) {
        pack->pending_sources.clear();
        pack->snapshot_bytes = 0;
        pack->palette_record_count = 0;
    } else {
        // Clearing the lists above left these sources unheld, so the full walk will try to dump
        // them again.
        pack->retire_due = 1;   // kept for a later flush
    }
    // Not needed any more: either the queue is empty or a full walk is due.
    pack->retire_serials.clear();
    pack->region_hash_cache.clear();
    pack->lookup_cache.clear();
    ++pack->tracking_generation;
}

namespace {
// Dumps and drops one unheld pending source; false (with the reason kept)
// when its dump could not be queued.
bool retire_one(YamlTexturePack* pack, SourceRef& source) {
    bool dumped = false;
    try {
        dumped = dump_source_records(pack, source.get(), false);
    } catch (const std::exception&) {
    }
    if (!dumped) {
        if (pack->dump_error.empty()) pack->dump_error = "texture dump could not be finalized";
        return false;
    }
    pack->snapshot_bytes -= source_bytes(*source);
    // Leaves a null slot in the queue, which the caller has to remove before serials are read
    // through it again.
    source.reset();
    return true;
}

// Only the tracking lists and the queue hold sources: a count of one is
// the queue's own.
bool unheld(const SourceRef& source) { return source.use_count() == 1; }
}  // namespace

void retire_sources(YamlTexturePack* pack) {
    if (!pack) return;
    // Cleared before the walk, because a failed source sets it again.
    pack->retire_due = 0;
    pack->retire_serials.clear();
    std::deque<SourceRef>& queue = pack->pending_sources;
    size_t kept = 0;
    for (size_t i = 0; i < queue.size(); ++i) {
        if (unheld(queue[i]) && retire_one(pack, queue[i])) continue;
        if (unheld(queue[i])) pack->retire_due = 1;   // failed: tried again next time
        // Survivors move forward in order, so the queue stays sorted by serial for the binary
        // search in retire_dropped.
        if (kept != i) queue[kept] = std::move(queue[i]);
        ++kept;
    }
    queue.resize(kept);
}

// What retire_sources does, visiting only the sources that lost a holder
// since the last time (in queue order) unless a full walk is due.
void retire_dropped(YamlTexturePack* pack) {
    if (pack->retire_due) {
        retire_sources(pack);
        return;
    }
    std::vector<u64>& serials = pack->retire_serials;
    // A source that lost three fragments is logged three times; sorting and unique reduce that to
    // one visit.
    std::sort(serials.begin(), serials.end());
    serials.erase(std::unique(serials.begin(), serials.end()), serials.end());
    std::deque<SourceRef>& queue = pack->pending_sources;
    for (u64 serial : serials) {
        // The search relies on serials rising through the queue, which appending new sources and
        // order-keeping removal preserve.
        const auto at = std::lower_bound(queue.begin(), queue.end(), serial,
                                         [](const SourceRef& s, u64 v) { return s->serial < v; });
        // Skips a source that has already left the queue, or one that another fragment or page
        // still holds; losing that last holder logs it again.
        if (at == queue.end() || (*at)->serial != serial || !unheld(*at)) continue;
        if (retire_one(pack, *at)) queue.erase(at);
        else pack->retire_due = 1;
    }
    serials.clear();
}

i32 flush_pending_dumps(YamlTexturePack* pack, char* message, size_t size) {
    if (!pack) return -1;
    bool failed = false;
    try {
        // Sources stay in the queue and lose just their records. One failure does not stop the
        // others from being dumped.
        for (const SourceRef& source : pack->pending_sources)
            if (!dump_source_records(pack, source.get(), false)) failed = true;
    } catch (const std::bad_alloc&) {
        put_message(message, size, "texture dump finalization allocation failed");
        return -1;
    } catch (const std::exception& e) {
        put_message(message, size, e.what());
        return -1;
    } catch (...) {
        put_message(message, size, "texture dump finalization allocation failed");
        return -1;
    }
    {
        std::unique_lock<std::mutex> lock(pack->worker_lock);
        // An empty queue is not enough, as the worker may still be writing the job it took last;
        // writer_busy covers that.
        pack->worker_wake.wait(lock, [pack] { return pack->dump_queue.empty() && !pack->writer_busy; });
        // Read under the worker's lock. A write error is reported ahead of a job that could not be
        // queued.
        if (!pack->writer_error.empty()) {
            put_message(message, size, pack->writer_error.c_str());
            return -1;
        }
    }
    if (failed) {
        put_message(message, size, pack->dump_error.c_str());
        return -1;
    }
    return 1;
}

bool carry_tracking(YamlTexturePack* new_pack, YamlTexturePack* old_pack) {
    if (!new_pack || !old_pack) return false;
    if (new_pack == old_pack) return true;
    try {
        const bool same_root = new_pack->root_name == old_pack->root_name;
        // Maps an old source to its clone, so fragments that shared a snapshot still share one.
        // Everything is built in locals first, and old_pack keeps its own sources.
        std::unordered_map<const Source*, SourceRef> clones;
        std::deque<SourceRef> queue;
        u64 bytes = 0, records = 0;
        u64 serial = new_pack->source_serial;
        auto clone = [&](const SourceRef& source) {
            SourceRef& copy = clones[source.get()];
            if (copy) return copy;
            copy = std::make_shared<Source>(*source);
            copy->owner = new_pack;
            // Serials are given in the order sources are first met, fragments before pages, and
            // the clones are queued in that same order, so the new queue is sorted. Pending
            // sources that nothing holds are not carried over.
            copy->serial = ++serial;
            // Another root has its own dumps folder: dump there again.
            if (!same_root && !copy->palette_records.empty()) copy->dirty = 1;
            queue.push_back(copy);
            bytes += source_bytes(*copy);
            records += copy->palette_records.size();
            return copy;
        };
        std::vector<UploadFragment> fragments;
        fragments.reserve(old_pack->fragments.size());
        for (const UploadFragment& f : old_pack->fragments) {
            UploadFragment c = f;
            c.source = clone(f.source);
            fragments.push_back(std::move(c));
        }
        std::vector<PageSnapshotRef> pages;
        pages.reserve(old_pack->page_snapshots.size());
        for (const PageSnapshotRef& p : old_pack->page_snapshots) pages.push_back(PageSnapshotRef{clone(p.source), p.mode, p.clut_x, p.clut_y});
        // The carried snapshots must fit the new pack's budget together; nothing is evicted to
        // make them fit.
        if (new_pack->hash_cache_bytes_limit < bytes) return false;
        // The new pack's own records are written out before its queue is replaced, and if that
        // fails its tracking lists stay in place.
        if (flush_pending_dumps(new_pack, nullptr, 0) != 1) return false;
        new_pack->fragments = std::move(fragments);
        new_pack->page_snapshots = std::move(pages);
        new_pack->pending_sources = std::move(queue);
        new_pack->source_serial = serial;
        // The logged serials belong to the replaced queue and could match unrelated clones.
        new_pack->retire_serials.clear();
        new_pack->retire_due = 0;
        new_pack->snapshot_bytes = bytes;
        new_pack->palette_record_count = records;
        if (same_root) new_pack->dump_history = old_pack->dump_history;
        new_pack->copy_carries.clear();
        new_pack->copy_pending = 0;
        new_pack->region_hash_cache.clear();
        // Answers stored so far were found through the fragments just replaced.
        new_pack->lookup_cache.clear();
        ++new_pack->tracking_generation;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
