// The records of VRAM write tracking as the config.yaml pack holds them:
// snapshots of uploaded or sampled VRAM (Source) with the palettes draws
// used on them, the rectangles where a snapshot still lies intact in VRAM,
// the draw-time question (TextureQuery) and its answers (PageCandidate),
// and the two memos of the lookup. Operations: vram_tracking.h,
// page_candidates.h, dump_requests.h.
#pragma once
#include "hd_textures/names/texture_name.h"

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct YamlTexturePack;

constexpr u32 TRACKING_MAX_FRAGMENTS = 8192;
constexpr u32 TRACKING_MAX_SOURCES = 8192;
constexpr u32 TRACKING_MAX_RECORDS = 8192;
constexpr u32 DUMP_HISTORY_MAX = 8192;
constexpr u32 LOOKUP_MEMO_MAX = 256;
constexpr u32 PAGE_CANDIDATES_MAX = 64;   // what the front's answer array holds

// A VRAM rectangle in halfwords and rows.
struct VramRect {
    u32 x, y, width, height;
};

// One palette (or, for C16, the one direct-colour use) that draws sampled a
// snapshot with, and the part of the snapshot they sampled.
struct PaletteRecord {
    u32 x, y;            // used rectangle, relative to the snapshot's top-left
    u32 width, height;
    u16 palette[256];    // VRAM copy when recorded; zero past palette_count and for C16
    u64 palette_hash;    // XXH3-64 of the first palette_count entries; 0 for C16
    u16 palette_count;   // min(16 or 256, 1024 - clut_x); 0 for C16
    u16 clut_x, clut_y;
    u16 page_x, page_y;
    u8 mode;             // TEXTURE_MODE_*
    u8 semi_transparent;
};

// A copy of VRAM: an upload ("texupload") or a texture page a draw sampled
// ("texpage"). Held by fragments, page snapshots and the pending queue; it
// is freed with the last of them.
struct Source {
    u32 x, y, width, height;   // the VRAM rectangle copied
    u64 texture_hash;          // XXH3-64 of pixels
    std::vector<u16> pixels;   // width x height, row by row
    std::vector<PaletteRecord> palette_records;
    YamlTexturePack* owner;
    u8 kind;    // TEXTURE_KIND_UPLOAD or TEXTURE_KIND_PAGE
    u8 used;    // a draw sampled its area
    u8 dirty;   // records changed since they were last dumped
    u64 serial;   // creation order within the pack: the pending queue is sorted by it
};
using SourceRef = std::shared_ptr<Source>;

// Where an upload's pixels are still intact in VRAM.
struct UploadFragment {
    SourceRef source;
    u32 x, y, width, height;
    u32 split_count;   // writes that cut it so far
};

// A texture-page snapshot taken for dumping, keyed by mode and palette.
struct PageSnapshotRef {
    SourceRef source;
    u8 mode;
    u16 clut_x, clut_y;
};

// An upload a VRAM copy is writing into, to be snapshot again when the copy
// has landed.
struct CopyCarry {
    VramRect source;     // the carried snapshot's rectangle
    VramRect fragment;   // the fragment's rectangle
    u32 split_count;
};

// Names dumped lately: at most DUMP_HISTORY_MAX, oldest forgotten first.
// Shared by the packs of one root across reloads.
struct DumpHistory {
    std::unordered_set<std::string> names;
    std::deque<std::string> order;
};

// The texture area a textured draw samples.
struct TextureQuery {
    u16 page_x;   // texture page, halfwords: multiple of 64
    u16 page_y;   // 0 or 256
    u8 mode;      // TEXTURE_MODE_*
    u8 u_min, u_max;   // inclusive texels in the page, after the texture window
    u8 v_min, v_max;
    u16 clut_x, clut_y;
    const u16* vram;   // 1024 x 512 halfwords
    u64 vram_halfwords;
};

// One replacement covering part of a draw's window.
struct PageCandidate {
    TextureName name;
    u64 order;          // entry position from 1; the image cache's key
    const char* path;   // borrowed from the pack
    i32 origin_u, origin_v;   // page texel of the replacement's texel (0, 0)
    u16 width, height;        // the replacement's texel size
    i32 cover_u, cover_v;     // the covered part of the window, page texels
    s16 cover_width, cover_height;
};

// A memo key: the query without vram_halfwords, plus the blend flag.
struct LookupKey {
    u16 page_x, page_y;
    u8 mode, u_min, u_max, v_min, v_max;
    u8 semi;
    u16 clut_x, clut_y;
    const u16* vram;
    bool operator==(const LookupKey&) const = default;
};
struct LookupKeyHash {
    size_t operator()(const LookupKey& k) const;
};
struct LookupCacheEntry {
    i32 code;
    std::vector<PageCandidate> candidates;   // empty unless code is 1
};
// The answers of the last LOOKUP_MEMO_MAX distinct questions, the oldest
// forgotten first.
struct LookupMemo {
    std::unordered_map<LookupKey, LookupCacheEntry, LookupKeyHash> entries;
    std::deque<LookupKey> order;   // oldest first
    void clear() {
        entries.clear();
        order.clear();
    }
};

// A hashed page rectangle, oldest first in the pack's list.
struct RegionHashEntry {
    u32 x, y, width, height;
    u64 hash;
    const u16* vram;
};
