// Compositions: one RGBA8 image covering exactly the texel area a draw
// samples, made from the guest's own texels (through the palette) with
// every ready replacement candidate drawn over its part, at the highest
// scale any of them offers. Cached by a key naming the sampled area, the
// VRAM and palette contents, the linear-filter option and the candidates,
// together with the mask of candidates that took part; at most 256 of
// them and 64 MiB of pixels, least recently used evicted first.
#pragma once
#include "hd_textures/tracking/tracking_types.h"
#include "hd_textures/workers/image_cache.h"

#include <memory>
#include <vector>

constexpr size_t COMPOSITION_CACHE_MAX = 256;
constexpr u64 COMPOSITION_BYTES_MAX = 0x4000000;
constexpr i32 COMPOSITION_SIDE_MAX = 8192;

struct Composition {
    std::vector<u64> key;
    std::vector<u8> pixels;   // width x height x 4, rows top to bottom
    i32 width = 0, height = 0;
    u64 identity = 0;   // the answers' key: a process-wide count with the top bit set
    u64 stamp = 0;      // cache clock at the last use
    u64 mask = 0;       // bit k: candidate k's image took part
};
using CompositionRef = std::shared_ptr<Composition>;

// The session's cache and its counters.
struct CompositionCache {
    std::vector<CompositionRef> entries;   // insertion order
    u64 bytes = 0;
    u64 clock = 0;
    u64 hits = 0;
    u64 built = 0;
    u64 texels = 0;
    // Drops every entry (answers still holding one keep it alive).
    void drop() {
        entries.clear();
        bytes = 0;
    }
};

// The key of a draw's composition; `palette` (room for 256) receives the
// palette halfwords the key hashed (16 for P4, 256 for P8, none for C16).
std::vector<u64> make_composition_key(const TextureQuery& query, const PageCandidate* candidates, size_t count,
                                      bool linear_filter, u16* palette);
// The cached composition with this key and mask (its use recorded), or null.
CompositionRef find_cached_composition(CompositionCache* cache, const std::vector<u64>& key, u64 mask);
// Builds (or finds) the composition over the candidates whose image is in
// `images` (a zeroed view: still decoding); null when none is ready, the
// area leaves VRAM, or the result would pass 8192 a side or 64 MiB.
CompositionRef build_composition(CompositionCache* cache, const TextureQuery& query,
                                 const PageCandidate* candidates, const ReplacementImageView* images, size_t count,
                                 const std::vector<u64>& key, const u16* palette, bool linear_filter);
// What the lookup does: the composition of all candidates from the cache,
// else their images requested and fetched and a composition built of the
// ready ones. At most PAGE_CANDIDATES_MAX candidates.
CompositionRef compose_candidates(CompositionCache* cache, YamlTexturePack* pack, const TextureQuery& query,
                                  const PageCandidate* candidates, size_t count);
