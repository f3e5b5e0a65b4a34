// Upload tracking of the Hashes.ini pack: every upload still showing in
// VRAM with its CRC-32 and the pieces of it not yet overwritten, a grid of
// 32 x 32-halfword cells over VRAM that finds the records near a rectangle,
// and the bounds of everything tracked, which lets writes far from any
// upload return at once.
#include "hd_textures/hashes/hashes_internal.h"

#include "platform/hash_crc32.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <new>

namespace {
// A zeroed UploadRect counts as empty, so UploadRect{} serves as the "nothing yet" value that grow
// replaces with the first real rectangle.
bool empty_rect(const UploadRect& r) { return r.width <= 0 || r.height <= 0; }

void grow(UploadRect* into, const UploadRect& r) {
    if (empty_rect(r)) return;
    if (empty_rect(*into)) {
        *into = r;
        return;
    }
    // Both far edges are taken before x and y move, because width and height are relative to the
    // old origin. Growing {0,0,10,10} by {20,5,4,4} gives x1 = 24 and y1 = 10, so {0,0,24,10}.
    const i32 x1 = std::max(into->x + into->width, r.x + r.width), y1 = std::max(into->y + into->height, r.y + r.height);
    into->x = std::min(into->x, r.x);
    into->y = std::min(into->y, r.y);
    into->width = x1 - into->x;
    into->height = y1 - into->y;
}

// The smallest rectangle around the pieces, which may also cover gaps between them. An upload that
// wraps at the right edge has pieces at both sides of VRAM and so gets bounds 1024 wide.
UploadRect union_of(const std::vector<UploadPiece>& pieces) {
    UploadRect r{};
    for (const UploadPiece& p : pieces) grow(&r, UploadRect{p.x, p.y, p.width, p.height});
    return r;
}

bool meets(const UploadPiece& p, const UploadRect& r) {
    return p.x < r.x + r.width && r.x < p.x + p.width && p.y < r.y + r.height && r.y < p.y + p.height;
}

template <typename F>
void for_each_cell(i32 x, i32 y, i32 w, i32 h, F f) {
    // Shifting by 5 divides by the cell size of 32, and the -1 makes the last column inclusive: x
    // = 40, w = 30 covers halfwords 40 to 69, cells 1 and 2. The far side is clamped to the grid
    // but the near side is not, so x and y must not be negative.
    const i32 c0 = x >> 5, c1 = std::min((x + w - 1) >> 5, HASHES_CELL_COLUMNS - 1);
    const i32 r0 = y >> 5, r1 = std::min((y + h - 1) >> 5, HASHES_CELL_ROWS - 1);
    for (i32 r = r0; r <= r1; ++r)
        for (i32 c = c0; c <= c1; ++c) f((u16)(c + HASHES_CELL_COLUMNS * r));
}

// Enters a record under the cells of its bounds and keeps the same list in rec.cells for
// unindex_record. The record must not be indexed already, or its id would stand twice in those
// cells. by_id stores a position in records, so it holds only until records are moved.
void index_record(HashesIniPack* pack, size_t at) {
    UploadRecord& rec = pack->records[at];
    if (rec.pieces.empty() || empty_rect(rec.bounds)) return;
    pack->by_id[rec.id] = at;
    for_each_cell(rec.bounds.x, rec.bounds.y, rec.bounds.width, rec.bounds.height, [&](u16 cell) {
        pack->cells[cell].push_back(rec.id);
        rec.cells.push_back(cell);
    });
}

// Works from the cells noted at indexing time rather than from the bounds, so it must run before
// rec.cells is lost. It leaves the record itself in pack->records.
void unindex_record(HashesIniPack* pack, UploadRecord& rec) {
    for (u16 cell : rec.cells) {
        std::vector<u64>& ids = pack->cells[cell];
        ids.erase(std::remove(ids.begin(), ids.end(), rec.id), ids.end());
    }
    rec.cells.clear();
    pack->by_id.erase(rec.id);
}

// Derives cells, by_id and tracked_bounds from the records alone, for when the whole list has been
// replaced. Each record's own cell list is cleared first, since index_record appends to it.
void rebuild_index(HashesIniPack* pack) {
    for (auto& cell : pack->cells) cell.clear();
    pack->by_id.clear();
    pack->tracked_bounds = UploadRect{};
    for (size_t i = 0; i < pack->records.size(); ++i) {
        pack->records[i].cells.clear();
        index_record(pack, i);
        grow(&pack->tracked_bounds, pack->records[i].bounds);
    }
}

// The checks shared by saving and restoring.
bool piece_fits(const UploadPiece& p, u32 rec_w, u32 rec_h) {
    // A piece must lie inside VRAM without wrapping, as hashes_split_wrapping produces them, and
    // its source rectangle must lie inside the upload's original width and height.
    return p.width > 0 && p.height > 0 && p.x >= 0 && p.y >= 0 && p.x <= 1023 && p.y <= 511 &&
           p.x + p.width <= 1024 && p.y + p.height <= 512 && p.src_x >= 0 && p.src_y >= 0 &&
           (u32)p.src_x < rec_w && (u32)p.src_y < rec_h && (u32)(p.src_x + p.width) <= rec_w &&
           (u32)(p.src_y + p.height) <= rec_h;
}

// Takes the write pointer by reference and moves it on, so successive calls lay the fields out
// back to back, low byte first as Reader expects.
void put_u16(u8*& at, u32 v) {
    at[0] = (u8)v;
    at[1] = (u8)(v >> 8);
    at += 2;
}
void put_u32(u8*& at, u32 v) {
    put_u16(at, v & 0xFFFF);
    put_u16(at, v >> 16);
}

// A strict little-endian reader: every read checks that enough bytes remain.
struct Reader {
    const u8* at;
    size_t left;
    bool u16v(u32* v) {
        if (left < 2) return false;
        *v = (u32)at[0] | (u32)at[1] << 8;
        at += 2;
        left -= 2;
        return true;
    }
    bool u32v(u32* v) {
        u32 lo = 0, hi = 0;
        // The length is tested for all four bytes up front, so a failed read consumes nothing. The
        // || chain also fixes the order: low half, then high half.
        if (left < 4 || !u16v(&lo) || !u16v(&hi)) return false;
        *v = lo | hi << 16;
        return true;
    }
};

// Parses and checks a whole payload; the records go to `out` when given.
bool parse_payload(const u8* payload, size_t size, u64* next_id_out, std::vector<UploadRecord>* out) {
    // 24 bytes is the fixed header of six 32-bit fields: magic, version, next id in two halves,
    // record count and a reserved zero.
    if (!payload || size < 24 || size > HASHES_MAX_PAYLOAD) return false;
    Reader r{payload, size};
    u32 magic = 0, version = 0, lo = 0, hi = 0, count = 0, reserved = 0;
    if (!r.u32v(&magic) || magic != HASHES_PAYLOAD_MAGIC || !r.u32v(&version) || version != 1) return false;
    if (!r.u32v(&lo) || !r.u32v(&hi)) return false;
    const u64 next_id = (u64)hi << 32 | lo;
    if (next_id == 0 || !r.u32v(&count) || !r.u32v(&reserved) || reserved != 0 || count > HASHES_MAX_RECORDS)
        return false;
    std::vector<UploadRecord> records;
    std::unordered_set<u64> ids;
    u64 total_pieces = 0;
    for (u32 i = 0; i < count; ++i) {
        UploadRecord rec;
        u32 w = 0, h = 0, crc = 0, pieces = 0;
        if (!r.u32v(&lo) || !r.u32v(&hi)) return false;
        rec.id = (u64)hi << 32 | lo;
        // Ids key by_id, so zero and repeated ids are refused; a duplicate would leave one of the
        // two records unreachable.
        if (rec.id == 0 || !ids.insert(rec.id).second) return false;
        if (!r.u32v(&crc) || !r.u16v(&w) || !r.u16v(&h) || w < 1 || w > 1024 || h < 1 || h > 512) return false;
        if (!r.u32v(&pieces) || pieces < 1) return false;
        total_pieces += pieces;
        // The piece count is checked against the bytes left, 12 per piece, before reserve, so a
        // damaged count cannot ask for a huge allocation. The sum is 64-bit and cannot wrap before
        // the limit stops it.
        if (total_pieces > HASHES_MAX_PIECES || (u64)pieces * 12 > r.left) return false;
        rec.crc = crc;
        rec.width = (u16)w;
        rec.height = (u16)h;
        rec.pieces.reserve(pieces);
        for (u32 k = 0; k < pieces; ++k) {
            u32 f[6];
            for (u32& v : f)
                if (!r.u16v(&v)) return false;
            const UploadPiece p{(i32)f[0], (i32)f[1], (i32)f[2], (i32)f[3], (i32)f[4], (i32)f[5]};
            if (!piece_fits(p, w, h)) return false;
            // Pieces of one upload must be disjoint. Each new piece is compared with all earlier
            // ones, so the cost grows with the square of the piece count.
            for (const UploadPiece& q : rec.pieces)
                if (hashes_intersects(p, q)) return false;
            rec.pieces.push_back(p);
        }
        rec.bounds = union_of(rec.pieces);
        if (out) records.push_back(std::move(rec));
    }
    // Trailing bytes make the payload invalid, so its size has to match its counts exactly.
    if (r.left != 0) return false;
    // Later uploads take their ids from next_id upwards; a stored id at or above it would
    // eventually be handed out a second time.
    for (u64 id : ids)
        if (id >= next_id) return false;
    if (next_id_out) *next_id_out = next_id;
    if (out) *out = std::move(records);
    return true;
}
}  // namespace

u32 crc32_halfwords(const u16* halfwords, size_t count) {
    if (!halfwords || !count) return 0;
    // The halfwords are hashed in place, without a copy, so their order in memory is the order of
    // the bytes hashed.
    static_assert(std::endian::native == std::endian::little, "halfwords are hashed as their little-endian bytes");
    return crc32_compute(halfwords, count * sizeof(u16));
}

// Cuts a rectangle at the VRAM edges into one, two or four pieces and appends them to out. x =
// 1000, y = 500, w = 100, h = 20 gives w1 = 24 and h1 = 12: 24x12 at (1000,500), 76x12 at (0,500),
// 24x8 at (1000,0) and 76x8 at (0,0). The last two numbers of a piece are its offset inside the
// upload, here (24,12) for the fourth. A size out of range appends nothing.
void hashes_split_wrapping(i32 x, i32 y, i32 w, i32 h, std::vector<UploadPiece>* out) {
    if (w < 1 || w > 1024 || h < 1 || h > 512) return;
    const i32 x0 = x & 1023, y0 = y & 511;
    const i32 w1 = std::min(w, 1024 - x0), h1 = std::min(h, 512 - y0);
    out->push_back({x0, y0, w1, h1, 0, 0});
    if (w > w1) out->push_back({0, y0, w - w1, h1, w1, 0});
    if (h > h1) {
        out->push_back({x0, 0, w1, h - h1, 0, h1});
        if (w > w1) out->push_back({0, 0, w - w1, h - h1, w1, h1});
    }
}

bool hashes_intersects(const UploadPiece& a, const UploadPiece& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Appends what is left of p outside cut, as up to four disjoint strips: above and below at full
// width, left and right only on the rows of the cut. A 64x64 piece at (0,0) cut by 32x32 at
// (16,16) leaves 64x16 at rows 0 and 48, and 16x32 at columns 0 and 48. Each strip's source offset
// moves with its corner, so it still names its place in the upload. A fully covered piece leaves
// nothing.
void hashes_piece_minus(const UploadPiece& p, const UploadPiece& cut, std::vector<UploadPiece>* out) {
    if (!hashes_intersects(p, cut)) {
        out->push_back(p);
        return;
    }
    const i32 top = std::max(p.y, cut.y), bottom = std::min(p.y + p.height, cut.y + cut.height);
    const i32 left = std::max(p.x, cut.x), right = std::min(p.x + p.width, cut.x + cut.width);
    if (top > p.y) out->push_back({p.x, p.y, p.width, top - p.y, p.src_x, p.src_y});
    if (bottom < p.y + p.height)
        out->push_back({p.x, bottom, p.width, p.y + p.height - bottom, p.src_x, p.src_y + (bottom - p.y)});
    if (left > p.x) out->push_back({p.x, top, left - p.x, bottom - top, p.src_x, p.src_y + (top - p.y)});
    if (right < p.x + p.width)
        out->push_back({right, top, p.x + p.width - right, bottom - top, p.src_x + (right - p.x), p.src_y + (top - p.y)});
}

// Gathers the ids by cell only, so a result may be near the pieces without touching them and the
// caller still has to test. The pieces must not wrap. A record spanning several cells is found
// several times, hence the sort and unique.
void hashes_candidates(const HashesIniPack* pack, const std::vector<UploadPiece>& pieces, std::vector<u64>* out) {
    out->clear();
    for (const UploadPiece& p : pieces)
        for_each_cell(p.x, p.y, p.width, p.height, [&](u16 cell) {
            out->insert(out->end(), pack->cells[cell].begin(), pack->cells[cell].end());
        });
    std::sort(out->begin(), out->end());
    out->erase(std::unique(out->begin(), out->end()), out->end());
}

void hashes_invalidate_rect(HashesIniPack* pack, i32 x, i32 y, i32 w, i32 h) {
    if (!pack || w < 1 || w > 1024 || h < 1 || h > 512) return;
    if (pack->records.empty()) return;
    const bool wraps = x + w > 1024 || y + h > 512;
    // The quick exit skips wrapping writes, whose raw rectangle does not show the part that lands
    // at the opposite edge. tracked_bounds may be larger than needed, since partial cuts do not
    // shrink it; that costs only a wasted search.
    if (!wraps && !empty_rect(pack->tracked_bounds) &&
        !meets(UploadPiece{x, y, w, h, 0, 0}, pack->tracked_bounds))
        return;
    std::vector<UploadPiece> cuts;
    hashes_split_wrapping(x, y, w, h, &cuts);
    std::vector<u64> candidates;
    hashes_candidates(pack, cuts, &candidates);
    bool emptied = false;
    std::vector<UploadPiece> kept;
    // The candidates are a copy of the ids, so the cell lists may change while the loop runs.
    for (u64 id : candidates) {
        auto found = pack->by_id.find(id);
        if (found == pack->by_id.end()) continue;
        UploadRecord& rec = pack->records[found->second];
        bool changed = false;
        for (const UploadPiece& cut : cuts) {
            // rec.bounds still describes the record before the first cut. It can only be too large
            // by now, so no overlap is missed.
            if (rec.pieces.empty() || !meets(cut, rec.bounds)) continue;
            kept.clear();
            for (const UploadPiece& p : rec.pieces) hashes_piece_minus(p, cut, &kept);
            changed = true;
            rec.pieces.swap(kept);
        }
        if (!changed) continue;
        // The position is copied out because unindex_record erases the entry that found points to.
        const size_t at = found->second;
        unindex_record(pack, rec);
        if (rec.pieces.empty()) {
            rec.bounds = UploadRect{};
            emptied = true;
        } else {
            rec.bounds = union_of(rec.pieces);
            index_record(pack, at);
        }
    }
    if (emptied) {
        // Emptied records stay in place until the loop is over: by_id holds positions, and erasing
        // earlier would shift the records still to be visited.
        pack->records.erase(std::remove_if(pack->records.begin(), pack->records.end(),
                                           [](const UploadRecord& r) { return r.pieces.empty(); }),
                            pack->records.end());
        // The emptied records already left their cells: only the positions
        // of the others and the tracked bounds change.
        pack->tracked_bounds = UploadRect{};
        for (size_t i = 0; i < pack->records.size(); ++i) {
            pack->by_id[pack->records[i].id] = i;
            grow(&pack->tracked_bounds, pack->records[i].bounds);
        }
    }
}

int hashes_record_upload(HashesIniPack* pack, i32 x, i32 y, i32 w, i32 h, const u16* halfwords, size_t count,
                         u32* crc_out) {
    if (crc_out) *crc_out = 0;
    if (!pack || w < 1 || w > 1024 || h < 1 || h > 512 || !halfwords || count < (size_t)w * h) return 0;
    const u32 crc = crc32_halfwords(halfwords, (size_t)w * h);
    // Older uploads lose this area before the new record exists; afterwards the call would cut the
    // new record's own pieces away. Only the first w * h halfwords are hashed, even when count is
    // larger.
    hashes_invalidate_rect(pack, x, y, w, h);
    UploadRecord rec;
    rec.id = pack->next_id++;
    rec.crc = crc;
    rec.width = (u16)w;
    rec.height = (u16)h;
    hashes_split_wrapping(x, y, w, h, &rec.pieces);
    rec.bounds = union_of(rec.pieces);
    pack->records.push_back(std::move(rec));
    // Only the new record joins the index; the others stay where they are.
    index_record(pack, pack->records.size() - 1);
    grow(&pack->tracked_bounds, pack->records.back().bounds);
    if (crc_out) *crc_out = crc;
    return 1;
}

// Leaves next_id as it is, so ids from before the reset are not handed out again.
void hashes_reset_tracking(HashesIniPack* pack) {
    if (!pack) return;
    pack->records.clear();
    pack->by_id.clear();
    for (auto& cell : pack->cells) cell.clear();
    pack->tracked_bounds = UploadRect{};
}

int hashes_save_tracking(const HashesIniPack* pack, u8** data_out, size_t* size_out) {
    if (data_out) *data_out = nullptr;
    if (size_out) *size_out = 0;
    if (!pack || !data_out || !size_out) return 0;
    if (pack->records.size() > HASHES_MAX_RECORDS) return 0;
    u64 total_pieces = 0;
    for (const UploadRecord& rec : pack->records) {
        // Size, count and id limits match those of parse_payload and are tested before anything is
        // allocated.
        if (rec.id < 1 || rec.id >= pack->next_id || rec.width < 1 || rec.width > 1024 || rec.height < 1 ||
            rec.height > 512 || rec.pieces.empty())
            return 0;
        total_pieces += rec.pieces.size();
        if (total_pieces > HASHES_MAX_PIECES) return 0;
        for (const UploadPiece& p : rec.pieces)
            if (!piece_fits(p, rec.width, rec.height)) return 0;
    }
    // Header, 20 bytes per record and 12 per piece, which must equal what the writes below
    // produce. Two records with three pieces in all take 24 + 40 + 36 = 100 bytes.
    const u64 size = 24 + 20 * (u64)pack->records.size() + 12 * total_pieces;
    if (size > HASHES_MAX_PAYLOAD) return 0;
    // On success the buffer passes to the caller, who releases it with std::free.
    u8* data = (u8*)std::malloc((size_t)size);
    if (!data) return 0;
    u8* at = data;
    put_u32(at, HASHES_PAYLOAD_MAGIC);
    put_u32(at, 1);
    put_u32(at, (u32)pack->next_id);
    put_u32(at, (u32)(pack->next_id >> 32));
    put_u32(at, (u32)pack->records.size());
    put_u32(at, 0);
    for (const UploadRecord& rec : pack->records) {
        put_u32(at, (u32)rec.id);
        put_u32(at, (u32)(rec.id >> 32));
        put_u32(at, rec.crc);
        put_u16(at, rec.width);
        put_u16(at, rec.height);
        put_u32(at, (u32)rec.pieces.size());
        for (const UploadPiece& p : rec.pieces)
            for (i32 v : {p.x, p.y, p.width, p.height, p.src_x, p.src_y}) put_u16(at, (u32)v);
    }
    *data_out = data;
    *size_out = (size_t)size;
    return 1;
}

int hashes_validate_tracking(const u8* payload, size_t size) {
    try {
        // Without an output the same checks run in full and the parsed records are dropped.
        return parse_payload(payload, size, nullptr, nullptr) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int hashes_restore_tracking(HashesIniPack* pack, const u8* payload, size_t size) {
    if (!pack) return 0;
    try {
        u64 next_id = 0;
        std::vector<UploadRecord> records;
        // Parsing fills local values, so a payload that fails a check leaves the pack as it was.
        if (!parse_payload(payload, size, &next_id, &records)) return 0;
        pack->next_id = next_id;
        pack->records.swap(records);
        // The payload holds neither cells nor positions, so the index has to be derived anew from
        // the swapped-in records.
        rebuild_index(pack);
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}
